// Reading back the terminal's screen; see readback.h.
#include "readback.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <wchar.h>

#include "screen/screen_svg.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *style_letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr const char *skipped_row_text = "~ not compared: it moves on its own";

// DEC's special graphics for 0x60..0x7e, as the emulator library shows
// them, for the cells tmux captures in that set.
constexpr std::array<char32_t, 31> dec_graphics = {{
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
    0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
    0x2534, 0x252C, 0x2502, 0x2A7D, 0x2A7E, 0x03C0, 0x2260, 0x00A3, 0x00B7,
}};

// xterm's own checksum extension again after a read.
constexpr const char *checksum_reset = "\x1b[0#y";

// Checksum requests written at a time.
constexpr std::size_t checksum_batch = 128;

// What xterm keeps as the character of a wide character's right half.
constexpr unsigned wide_right_half = 0xFFFF;

// xterm's own list of window operations refused by default, which leaves
// the checksum allowed whatever the user's resources say.
constexpr const char *xterm_disallowed_ops =
    "XTerm*disallowedWindowOps: 1,2,3,4,5,6,7,8,9,11,13,14,18,19,20,21,GetSelection,"
    "SetSelection,SetWinLines,SetXprop";

int milliseconds_left(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

Clock::time_point deadline_after(double seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(seconds));
}

void pause_ms(int ms)
{
    poll(nullptr, 0, ms);
}

// Decodes the UTF-8 character at s[i], advancing i; malformed bytes give
// U+FFFD one byte at a time.
char32_t next_code_point(const std::string &s, std::size_t &i)
{
    unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        unsigned char f = static_cast<unsigned char>(s[i + k]);
        if ((f & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (f & 0x3F);
    }
    i += n;
    return c;
}

char32_t first_code_point(const std::string &s)
{
    std::size_t i = 0;
    return s.empty() ? 0 : next_code_point(s, i);
}

std::string utf8_of(char32_t c)
{
    std::string out;
    append_utf8(out, static_cast<std::uint32_t>(c));
    return out;
}

std::string hex4(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

bool starts_with(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

// ---- looks in words ----

std::string colour_word(int colour, bool foreground)
{
    if (colour == colour_default)
        return "";
    char buf[32];
    if (colour & colour_rgb)
        std::snprintf(buf, sizeof buf, "%s#%06x", foreground ? "fg" : "bg", colour & 0xFFFFFF);
    else
        std::snprintf(buf, sizeof buf, "%s%d", foreground ? "fg" : "bg", colour);
    return buf;
}

bool colour_from_word(const std::string &w, int &colour)
{
    if (w.size() == 7 && w[0] == '#') {
        char *end = nullptr;
        long v = std::strtol(w.c_str() + 1, &end, 16);
        if (*end != '\0')
            return false;
        colour = colour_rgb | static_cast<int>(v);
        return true;
    }
    if (w.empty() || w.size() > 3 || w.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int v = std::atoi(w.c_str());
    if (v > 255)
        return false;
    colour = v;
    return true;
}

// Sets the cell's look from words as cell_style writes them.
bool style_from_words(const std::string &words, Cell &cell)
{
    std::istringstream in(words);
    std::string w;
    while (in >> w) {
        if (w == "bold")
            cell.bold = true;
        else if (w == "underline")
            cell.underline = true;
        else if (w == "italic")
            cell.italic = true;
        else if (w == "blink")
            cell.blink = true;
        else if (w == "reverse")
            cell.reverse = true;
        else if (starts_with(w, "fg") && colour_from_word(w.substr(2), cell.fg))
            ;
        else if (starts_with(w, "bg") && colour_from_word(w.substr(2), cell.bg))
            ;
        else
            return false;
    }
    return true;
}

// Appends to a row the cells of its characters: a wide character takes a
// second, empty cell, a combining one joins the cell before it.
void append_character(std::vector<Cell> &row, char32_t c, const Cell &look)
{
    int width = character_width(c);
    if (width == 0 && !row.empty()) {
        std::size_t at = row.size() - 1;
        if (row[at].text.empty() && at > 0)
            --at;
        row[at].text += utf8_of(c);
        return;
    }
    Cell cell = look;
    cell.text = utf8_of(c);
    row.push_back(cell);
    if (width == 2) {
        cell.text.clear();
        row.push_back(cell);
    }
}

// ---- the expected screens' text ----

bool parse_header(const std::string &line, Grid &grid, std::string &why)
{
    int cols = 0;
    int rows = 0;
    int consumed = 0;
    if (std::sscanf(line.c_str(), "screen %dx%d%n", &cols, &rows, &consumed) != 2 || cols < 1 ||
        rows < 1) {
        why = "not a screen: the first line is \"" + line + "\"";
        return false;
    }
    grid = blank_grid(rows, cols);
    std::string rest = line.substr(static_cast<std::size_t>(consumed));
    int r = 0;
    int c = 0;
    if (rest.empty())
        return true;
    if (std::sscanf(rest.c_str(), " cursor %d,%d", &r, &c) == 2) {
        grid.cursor_row = r;
        grid.cursor_col = c;
        return true;
    }
    why = "an unknown header \"" + line + "\"";
    return false;
}

// The row's characters, each with the combining ones after it.
std::vector<std::string> row_characters(const std::string &row)
{
    std::vector<std::string> out;
    std::size_t end = row.size() >= 2 && row.back() == '|' ? row.size() - 1 : row.size();
    for (std::size_t i = 1; i < end;) {
        std::size_t from = i;
        char32_t c = next_code_point(row, i);
        if (character_width(c) == 0 && !out.empty())
            out.back() += row.substr(from, i - from);
        else
            out.push_back(row.substr(from, i - from));
    }
    return out;
}

bool fill_row(Grid &grid, int r, const std::string &text, const std::string &looks,
              const std::vector<std::pair<char, std::string>> &legend, std::string &why)
{
    std::vector<std::string> characters = row_characters(text);
    std::vector<Cell> row;
    for (std::size_t k = 0; k < characters.size(); ++k) {
        Cell look;
        char letter = k < looks.size() ? looks[k] : '.';
        if (letter == '?') {
            look.look_known = false;
        } else if (letter != '.') {
            auto at = std::find_if(legend.begin(), legend.end(),
                                   [letter](const auto &e) { return e.first == letter; });
            if (at == legend.end() || !style_from_words(at->second, look)) {
                why = "row " + std::to_string(r) + ": no style for '" + std::string(1, letter) + "'";
                return false;
            }
        }
        const std::string &ch = characters[k];
        for (std::size_t i = 0; i < ch.size();)
            append_character(row, next_code_point(ch, i), look);
    }
    if (static_cast<int>(row.size()) != grid.cols) {
        why = "row " + std::to_string(r) + " has " + std::to_string(row.size()) + " cells for " +
              std::to_string(grid.cols) + " columns";
        return false;
    }
    grid.cells[static_cast<std::size_t>(r)] = row;
    return true;
}

void add_word(std::string &out, const std::string &w)
{
    if (w.empty())
        return;
    if (!out.empty())
        out += ' ';
    out += w;
}

std::string describe_cell(const Cell &cell)
{
    std::string style = cell.look_known ? cell_style(cell) : "";
    return "'" + cell.text + "'" + (style.empty() ? "" : " " + style);
}

unsigned low_byte(const Cell &cell)
{
    return cell.text.empty() ? 0xFF : first_code_point(cell.text) & 0xFF;
}

std::string describe_byte(unsigned b)
{
    if (b >= 0x20 && b < 0x7F)
        return "'" + std::string(1, static_cast<char>(b)) + "'";
    char buf[16];
    std::snprintf(buf, sizeof buf, "byte 0x%02x", b);
    return buf;
}

std::string cursor_words(int r, int c)
{
    return "cursor " + std::to_string(r) + "," + std::to_string(c);
}

// ---- other programs ----

std::string seconds_text(double s)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

struct Program_output {
    bool ran = false;  // it ran to its end in time
    int status = -1;
    std::string out;
    std::string err;
};

void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

bool drain(int fd, std::string &into)
{
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// argv for execvp, made before a fork: the child only calls what is safe
// after one.
std::vector<char *> exec_args(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// Runs argv (found on PATH), its input empty, and collects what it writes,
// for timeout_seconds at most (then it is killed).
Program_output run_program(const std::vector<std::string> &argv, double timeout_seconds)
{
    Program_output result;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        result.err = std::string("pipe: ") + std::strerror(errno);
        close_fd(out_pipe[0]);
        close_fd(out_pipe[1]);
        return result;
    }
    std::vector<char *> args = exec_args(argv);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    if (pid < 0) {
        result.err = std::string("fork: ") + std::strerror(errno);
        close_fd(out_pipe[0]);
        close_fd(err_pipe[0]);
        return result;
    }
    Clock::time_point deadline = deadline_after(timeout_seconds);
    int out_fd = out_pipe[0];
    int err_fd = err_pipe[0];
    while ((out_fd >= 0 || err_fd >= 0) && milliseconds_left(deadline) > 0) {
        std::array<pollfd, 2> fds = {{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), milliseconds_left(deadline)) < 0 && errno != EINTR)
            break;
        if (fds[0].revents != 0 && !drain(out_fd, result.out))
            close_fd(out_fd);
        if (fds[1].revents != 0 && !drain(err_fd, result.err))
            close_fd(err_fd);
    }
    bool in_time = out_fd < 0 && err_fd < 0;
    close_fd(out_fd);
    close_fd(err_fd);
    int status = 0;
    pid_t done = 0;
    while (in_time && (done = waitpid(pid, &status, WNOHANG)) == 0 && milliseconds_left(deadline) > 0)
        pause_ms(5);
    if (done < 0) {
        result.err += argv[0] + ": its status was lost";
        return result;
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.err += argv[0] + " did not end within " + seconds_text(timeout_seconds) + " s";
        return result;
    }
    result.ran = true;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && result.err.empty())
        result.err = argv[0] + " could not be run";
    return result;
}

std::string first_line(const std::string &s)
{
    std::string line = s.substr(0, s.find('\n'));
    return line.empty() ? "no message" : line;
}

bool read_whole_file(const std::string &path, std::string &content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    content = all.str();
    return true;
}

// A directory of this process's own under TMPDIR (or /tmp), "" on failure.
std::string private_directory()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/readback.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) == nullptr ? "" : std::string(buf.data());
}

void remove_directory(const std::string &dir)
{
    if (dir.empty())
        return;
    for (const char *name : {"status", "status.part", "tmux.conf", "screenrc", "hardcopy", "xterm.err"})
        unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
}

// ---- tmux's capture ----

struct Pen {
    Cell look;
    bool graphics = false;  // DEC special graphics (SO)
};

int sgr_colour(const std::vector<std::vector<int>> &params, std::size_t &k)
{
    const std::vector<int> &p = params[k];
    // the colon form keeps its parts in one parameter: 38:5:n, 38:2::r:g:b
    if (p.size() >= 3 && p[1] == 5)
        return std::clamp(p[2], 0, 255);
    if (p.size() >= 5 && p[1] == 2) {
        std::size_t at = p.size() >= 6 ? 3 : 2;
        return colour_rgb | (std::clamp(p[at], 0, 255) << 16) | (std::clamp(p[at + 1], 0, 255) << 8) |
               std::clamp(p[at + 2], 0, 255);
    }
    if (k + 2 < params.size() && params[k + 1][0] == 5) {
        k += 2;
        return std::clamp(params[k][0], 0, 255);
    }
    if (k + 4 < params.size() && params[k + 1][0] == 2) {
        int v = colour_rgb | (std::clamp(params[k + 2][0], 0, 255) << 16) |
                (std::clamp(params[k + 3][0], 0, 255) << 8) | std::clamp(params[k + 4][0], 0, 255);
        k += 4;
        return v;
    }
    return colour_default;
}

void apply_sgr(const std::string &body, Pen &pen)
{
    std::vector<std::vector<int>> params;
    std::istringstream in(body);
    std::string part;
    while (std::getline(in, part, ';')) {
        std::vector<int> sub;
        std::istringstream subs(part);
        std::string s;
        while (std::getline(subs, s, ':'))
            sub.push_back(s.empty() ? 0 : std::atoi(s.c_str()));
        if (sub.empty())
            sub.push_back(0);
        params.push_back(sub);
    }
    if (params.empty())
        params.push_back({0});
    Cell &l = pen.look;
    for (std::size_t k = 0; k < params.size(); ++k) {
        int v = params[k][0];
        if (v == 0) {
            l = Cell{};
        } else if (v == 1) {
            l.bold = true;
        } else if (v == 3) {
            l.italic = true;
        } else if (v == 4) {
            l.underline = params[k].size() < 2 || params[k][1] != 0;
        } else if (v == 5 || v == 6) {
            l.blink = true;
        } else if (v == 7) {
            l.reverse = true;
        } else if (v == 21) {
            l.underline = true;
        } else if (v == 22) {
            l.bold = false;
        } else if (v == 23) {
            l.italic = false;
        } else if (v == 24) {
            l.underline = false;
        } else if (v == 25) {
            l.blink = false;
        } else if (v == 27) {
            l.reverse = false;
        } else if (v >= 30 && v <= 37) {
            l.fg = v - 30;
        } else if (v == 38) {
            l.fg = sgr_colour(params, k);
        } else if (v == 39) {
            l.fg = colour_default;
        } else if (v >= 40 && v <= 47) {
            l.bg = v - 40;
        } else if (v == 48) {
            l.bg = sgr_colour(params, k);
        } else if (v == 49) {
            l.bg = colour_default;
        } else if (v >= 90 && v <= 97) {
            l.fg = v - 90 + 8;
        } else if (v >= 100 && v <= 107) {
            l.bg = v - 100 + 8;
        }
    }
}

// The end of the escape sequence starting at s[i] (ESC), or npos when it
// is cut off.
std::size_t escape_end(const std::string &s, std::size_t i)
{
    if (i + 1 >= s.size())
        return std::string::npos;
    char kind = s[i + 1];
    if (kind == '[') {
        for (std::size_t j = i + 2; j < s.size(); ++j) {
            if (s[j] >= 0x40 && s[j] <= 0x7E)
                return j + 1;
        }
        return std::string::npos;
    }
    if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
        for (std::size_t j = i + 2; j < s.size(); ++j) {
            if (s[j] == '\a')
                return j + 1;
            if (s[j] == '\x1b' && j + 1 < s.size() && s[j + 1] == '\\')
                return j + 2;
        }
        return std::string::npos;
    }
    return i + 2;
}

std::vector<Cell> capture_row(const std::string &line, Pen &pen, int cols)
{
    std::vector<Cell> row;
    for (std::size_t i = 0; i < line.size();) {
        char b = line[i];
        if (b == '\x1b') {
            std::size_t end = escape_end(line, i);
            if (end == std::string::npos)
                break;
            if (line[i + 1] == '[' && line[end - 1] == 'm')
                apply_sgr(line.substr(i + 2, end - i - 3), pen);
            i = end;
        } else if (b == '\x0e' || b == '\x0f') {
            pen.graphics = b == '\x0e';
            ++i;
        } else {
            char32_t c = next_code_point(line, i);
            if (pen.graphics && c >= 0x60 && c <= 0x7E)
                c = dec_graphics[c - 0x60];
            if (c >= 0x20)
                append_character(row, c, pen.look);
        }
    }
    if (static_cast<int>(row.size()) > cols)
        row.resize(static_cast<std::size_t>(cols));
    Cell unread;
    unread.look_known = false;
    row.resize(static_cast<std::size_t>(cols), unread);
    return row;
}

// ---- checksum answers ----

struct Answer_reader {
    std::vector<long> &sums;
    int &cursor_row;
    int &cursor_col;
    bool want_cursor = true;
    std::string pending;
    std::size_t answered = 0;
};

// Takes an answer out of the sequence seq, true when it was one.
bool take_answer(const std::string &seq, Answer_reader &reader)
{
    if (starts_with(seq, "\x1bP") && seq.size() >= 4) {
        std::string body = seq.substr(2, seq.size() - 4);
        unsigned id = 0;
        unsigned sum = 0;
        int consumed = 0;
        if (std::sscanf(body.c_str(), "%u!~%4x%n", &id, &sum, &consumed) == 2 &&
            static_cast<std::size_t>(consumed) == body.size() && id >= 1 && id <= reader.sums.size() &&
            reader.sums[id - 1] < 0) {
            reader.sums[id - 1] = static_cast<long>(sum);
            ++reader.answered;
            return true;
        }
        return false;
    }
    if (reader.want_cursor && starts_with(seq, "\x1b[") && seq.back() == 'R') {
        int r = 0;
        int c = 0;
        int consumed = 0;
        std::string body = seq.substr(2, seq.size() - 3);
        if (std::sscanf(body.c_str(), "%d;%d%n", &r, &c, &consumed) == 2 &&
            static_cast<std::size_t>(consumed) == body.size()) {
            reader.cursor_row = r - 1;
            reader.cursor_col = c - 1;
            reader.want_cursor = false;
            return true;
        }
    }
    return false;
}

// Moves the answers out of what has been read, the rest to other_input;
// a sequence cut off stays pending.
void sort_input(Answer_reader &reader, std::string &other_input)
{
    std::string &s = reader.pending;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t esc = s.find('\x1b', i);
        if (esc == std::string::npos) {
            other_input += s.substr(i);
            i = s.size();
            break;
        }
        other_input += s.substr(i, esc - i);
        std::size_t end = escape_end(s, esc);
        if (end == std::string::npos) {
            i = esc;
            break;
        }
        std::string seq = s.substr(esc, end - esc);
        if (!take_answer(seq, reader))
            other_input += seq;
        i = end;
    }
    s.erase(0, i);
}

bool write_all(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string rectangle_request(std::size_t id, const Rectangle &r)
{
    return "\x1b[" + std::to_string(id) + ";1;" + std::to_string(r.top + 1) + ";" +
           std::to_string(r.left + 1) + ";" + std::to_string(r.bottom + 1) + ";" +
           std::to_string(r.right + 1) + "*y";
}

// ---- the terminals started ----

std::string unique_name()
{
    static int count = 0;
    return "tour-" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

bool write_text_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

// The command's argv: the command line in a shell, then its status into
// the status file, whole or not at all.
std::vector<std::string> wrapped_command(const std::string &command, const std::string &status)
{
    return {"sh", "-c", "sh -c \"$1\"; echo $? > \"$2.part\" && mv \"$2.part\" \"$2\"", "sh",
            command, status};
}

bool read_status(const std::string &path, int &status)
{
    std::string text;
    if (!read_whole_file(path, text) || text.empty())
        return false;
    status = std::atoi(text.c_str());
    return true;
}

// Waits for the status file while child (when above 0) runs, reading
// master (when open) so that the terminal never blocks on its output.
// Returns 1 with the status, 0 when the time ran out, -1 when the child
// ended first.
int wait_for_status(const std::string &path, pid_t child, int master, Clock::time_point deadline,
                    int &status)
{
    for (;;) {
        if (read_status(path, status))
            return 1;
        if (child > 0) {
            int ws = 0;
            if (waitpid(child, &ws, WNOHANG) == child)
                return read_status(path, status) ? 1 : -1;
        }
        if (milliseconds_left(deadline) == 0)
            return 0;
        if (master >= 0) {
            pollfd p{master, POLLIN, 0};
            std::string ignored;
            if (poll(&p, 1, 20) > 0 && !drain(master, ignored))
                pause_ms(20);
        } else {
            pause_ms(20);
        }
    }
}

// Waits for child to end, reading master, and kills it past the grace.
void end_child(pid_t child, int master, double grace_seconds)
{
    if (child <= 0)
        return;
    Clock::time_point deadline = deadline_after(grace_seconds);
    int ws = 0;
    for (;;) {
        if (waitpid(child, &ws, WNOHANG) != 0)
            return;
        if (milliseconds_left(deadline) == 0)
            break;
        if (master >= 0) {
            pollfd p{master, POLLIN, 0};
            std::string ignored;
            if (poll(&p, 1, 20) > 0 && !drain(master, ignored))
                pause_ms(20);
        } else {
            pause_ms(20);
        }
    }
    kill(child, SIGTERM);
    Clock::time_point hard = deadline_after(1.0);
    while (waitpid(child, &ws, WNOHANG) == 0) {
        if (milliseconds_left(hard) == 0) {
            kill(child, SIGKILL);
            waitpid(child, &ws, 0);
            return;
        }
        pause_ms(10);
    }
}

Through_run finished(int got, int status, const std::string &name, double timeout_seconds)
{
    Through_run run;
    if (got == 1) {
        run.ran = true;
        run.status = status;
        run.why = "the command ended with status " + std::to_string(status) + " in " + name;
    } else if (got == 0) {
        run.why = "the command did not end within " + seconds_text(timeout_seconds) + " s in " + name;
    } else {
        run.why = name + " ended without the command's status";
    }
    return run;
}

Through_run run_in_tmux(const std::string &dir, const std::string &command, int rows, int cols,
                        double timeout_seconds, const std::string &term)
{
    std::string name = unique_name();
    std::string conf = dir + "/tmux.conf";
    std::string settings = "set -g status off\n";
    if (!term.empty())
        settings += "set -g default-terminal " + term + "\n";
    Through_run run;
    if (!write_text_file(conf, settings)) {
        run.why = "could not write " + conf;
        return run;
    }
    Clock::time_point deadline = deadline_after(timeout_seconds);
    std::vector<std::string> argv = {"tmux", "-L", name, "-f", conf, "new-session", "-d",
                                     "-x", std::to_string(cols), "-y", std::to_string(rows)};
    for (const std::string &a : wrapped_command(command, dir + "/status"))
        argv.push_back(a);
    Program_output started = run_program(argv, timeout_seconds);
    if (!started.ran || started.status != 0) {
        run.why = "tmux did not start: " + first_line(started.err);
        return run;
    }
    int status = -1;
    int got = wait_for_status(dir + "/status", -1, -1, deadline, status);
    run_program({"tmux", "-L", name, "kill-server"}, 5);
    return finished(got, status, "tmux", timeout_seconds);
}

Through_run run_in_screen(const std::string &dir, const std::string &command, int rows, int cols,
                          double timeout_seconds, const std::string &term)
{
    std::string name = unique_name();
    std::string rc = dir + "/screenrc";
    std::string settings = "startup_message off\ndefutf8 on\n";
    if (!term.empty())
        settings += "term " + term + "\n";
    Through_run run;
    if (!write_text_file(rc, settings)) {
        run.why = "could not write " + rc;
        return run;
    }
    std::vector<std::string> argv = {"screen", "-U", "-c", rc, "-S", name};
    for (const std::string &a : wrapped_command(command, dir + "/status"))
        argv.push_back(a);
    std::vector<char *> args = exec_args(argv);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    int master = -1;
    Clock::time_point deadline = deadline_after(timeout_seconds);
    // screen takes its size from the terminal it is attached to: a
    // pseudo-terminal of ours, whose output is read and dropped
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("SYSSCREENRC", "/dev/null", 1);
        unsetenv("STY");
        execvp(args[0], args.data());
        _exit(127);
    }
    if (pid < 0) {
        run.why = std::string("could not start screen: ") + std::strerror(errno);
        return run;
    }
    int status = -1;
    int got = wait_for_status(dir + "/status", pid, master, deadline, status);
    // the command has ended, or is given up on; screen 4.9 keeps a session
    // that was queried (-Q) five seconds after its last window closed
    run_program({"screen", "-S", name, "-X", "quit"}, 5);
    end_child(pid, master, 5);
    close(master);
    return finished(got, status, "screen", timeout_seconds);
}

Through_run run_in_xterm(const std::string &dir, const std::string &command, int rows, int cols,
                         double timeout_seconds, const std::string &term)
{
    Through_run run;
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        run.why = "no X display: DISPLAY is not set";
        return run;
    }
    std::vector<std::string> argv = {"xterm", "-geometry", std::to_string(cols) + "x" + std::to_string(rows),
                                     // UTF-8 whatever the locale, and the checksum allowed
                                     "-xrm", "XTerm*locale: UTF-8", "-xrm", xterm_disallowed_ops};
    if (!term.empty()) {
        argv.push_back("-tn");
        argv.push_back(term);
    }
    argv.push_back("-e");
    for (const std::string &a : wrapped_command(command, dir + "/status"))
        argv.push_back(a);
    std::vector<char *> args = exec_args(argv);
    std::string err = dir + "/xterm.err";
    Clock::time_point deadline = deadline_after(timeout_seconds);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        int log = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
        }
        if (log >= 0)
            dup2(log, STDERR_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (pid < 0) {
        run.why = std::string("could not start xterm: ") + std::strerror(errno);
        return run;
    }
    int status = -1;
    int got = wait_for_status(dir + "/status", pid, -1, deadline, status);
    end_child(pid, -1, got == 1 ? 5 : 0);
    run = finished(got, status, "xterm", timeout_seconds);
    std::string message;
    if (got == -1 && read_whole_file(err, message))
        run.why += ": " + first_line(message);
    return run;
}

}  // namespace

// ---- screens ----

Grid blank_grid(int rows, int cols)
{
    Grid g;
    g.rows = std::max(rows, 0);
    g.cols = std::max(cols, 0);
    g.cells.assign(static_cast<std::size_t>(g.rows), std::vector<Cell>(static_cast<std::size_t>(g.cols)));
    g.skipped.assign(static_cast<std::size_t>(g.rows), false);
    return g;
}

std::string cell_style(const Cell &cell)
{
    std::string out;
    if (cell.bold)
        add_word(out, "bold");
    if (cell.underline)
        add_word(out, "underline");
    if (cell.italic)
        add_word(out, "italic");
    if (cell.blink)
        add_word(out, "blink");
    if (cell.reverse)
        add_word(out, "reverse");
    add_word(out, colour_word(cell.fg, true));
    add_word(out, colour_word(cell.bg, false));
    return out;
}

int character_width(char32_t c)
{
    if (c < 0x80)
        return c >= 0x20 && c != 0x7F ? 1 : 0;
    static locale_t utf8 = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        return l != nullptr ? l : newlocale(LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
    }();
    if (utf8 == nullptr)
        return 1;
    locale_t was = uselocale(utf8);
    int w = wcwidth(static_cast<wchar_t>(c));
    uselocale(was);
    return w < 0 ? 1 : w;
}

bool grid_from_screen_text(const std::string &text, Grid &grid, std::string &why)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) {
        why = "an empty screen";
        return false;
    }
    if (!parse_header(line, grid, why))
        return false;
    std::vector<std::string> rows;
    std::vector<std::string> looks;
    std::vector<std::pair<char, std::string>> legend;
    int part = 0;
    while (std::getline(in, line)) {
        bool row = !line.empty() && (line[0] == '|' || line[0] == '~');
        if (line == "styles")
            part = 1;
        else if (part == 0 && row)
            rows.push_back(line);
        else if (part == 1 && row)
            looks.push_back(line[0] == '~' ? "" : line.substr(1, line.size() >= 2 ? line.size() - 2 : 0));
        else if (part == 1 && line.size() >= 2)
            legend.emplace_back(line[0], line.substr(2));
    }
    if (static_cast<int>(rows.size()) != grid.rows) {
        why = std::to_string(rows.size()) + " rows for " + std::to_string(grid.rows);
        return false;
    }
    for (int r = 0; r < grid.rows; ++r) {
        const std::string &row = rows[static_cast<std::size_t>(r)];
        if (row[0] == '~') {
            grid.skipped[static_cast<std::size_t>(r)] = true;
            continue;
        }
        std::string look = static_cast<std::size_t>(r) < looks.size() ? looks[static_cast<std::size_t>(r)] : "";
        if (!fill_row(grid, r, row, look, legend, why))
            return false;
    }
    return true;
}

std::string screen_text_from_grid(const Grid &grid)
{
    std::ostringstream text;
    std::ostringstream looks;
    std::vector<std::string> styles;
    std::size_t letters = std::strlen(style_letters);
    for (int r = 0; r < grid.rows; ++r) {
        std::size_t ri = static_cast<std::size_t>(r);
        if (ri < grid.skipped.size() && grid.skipped[ri]) {
            text << skipped_row_text << "\n";
            looks << "~\n";
            continue;
        }
        text << '|';
        looks << '|';
        for (const Cell &cell : grid.cells[ri]) {
            if (cell.text.empty())
                continue;
            text << cell.text;
            std::string style = cell_style(cell);
            if (!cell.look_known) {
                looks << '?';
            } else if (style.empty()) {
                looks << '.';
            } else {
                auto at = std::find(styles.begin(), styles.end(), style);
                if (at == styles.end())
                    at = styles.insert(styles.end(), style);
                std::size_t k = static_cast<std::size_t>(at - styles.begin());
                looks << (k < letters ? style_letters[k] : '?');
            }
        }
        text << "|\n";
        looks << "|\n";
    }
    std::ostringstream out;
    out << "screen " << grid.cols << "x" << grid.rows;
    if (grid.cursor_row >= 0)
        out << " cursor " << grid.cursor_row << "," << grid.cursor_col;
    out << "\n" << text.str() << "styles\n" << looks.str();
    for (std::size_t k = 0; k < styles.size() && k < letters; ++k)
        out << style_letters[k] << " " << styles[k] << "\n";
    return out.str();
}

// ---- comparing ----

Comparison compare_grids(const Grid &expected, const Grid &got, std::size_t limit)
{
    Comparison cmp;
    if (expected.rows != got.rows || expected.cols != got.cols) {
        cmp.what = "not compared: the terminal's screen is " + std::to_string(got.cols) + "x" +
                   std::to_string(got.rows) + ", the expected one " + std::to_string(expected.cols) +
                   "x" + std::to_string(expected.rows);
        return cmp;
    }
    cmp.compared = true;
    bool bytes = got.detail == Detail::LOW_BYTES;
    std::size_t unread_looks = 0;
    if (expected.cursor_row >= 0 && got.cursor_row >= 0 &&
        (expected.cursor_row != got.cursor_row || expected.cursor_col != got.cursor_col)) {
        cmp.differences.push_back({-1, -1, cursor_words(expected.cursor_row, expected.cursor_col),
                                   cursor_words(got.cursor_row, got.cursor_col)});
    }
    for (int r = 0; r < expected.rows; ++r) {
        std::size_t ri = static_cast<std::size_t>(r);
        if (expected.skipped[ri])
            continue;
        for (int c = 0; c < expected.cols; ++c) {
            const Cell &e = expected.cells[ri][static_cast<std::size_t>(c)];
            const Cell &g = got.cells[ri][static_cast<std::size_t>(c)];
            ++cmp.cells_compared;
            bool looks = e.look_known && g.look_known;
            if (!looks)
                ++unread_looks;
            bool same = bytes ? low_byte(e) == low_byte(g) : e.text == g.text;
            if (same && looks)
                same = cell_style(e) == cell_style(g);
            if (same)
                continue;
            ++cmp.cells_differing;
            if (cmp.differences.size() >= limit)
                continue;
            std::string want = describe_cell(e);
            std::string have = describe_cell(g);
            if (bytes) {
                if (e.text.empty() || first_code_point(e.text) >= 0x80)
                    want += " (" + describe_byte(low_byte(e)) + ")";
                have = describe_byte(low_byte(g));
            } else if (!g.look_known) {
                have += " (look not read)";
            }
            cmp.differences.push_back({r, c, want, have});
        }
    }
    cmp.what = bytes ? "characters only, as the low byte of each"
                     : "characters, attributes and colours";
    if (!bytes && unread_looks > 0)
        cmp.what += "; the look of " + std::to_string(unread_looks) + " cells not read";
    if (expected.cursor_row >= 0 && got.cursor_row < 0)
        cmp.what += "; the cursor not read";
    return cmp;
}

// ---- which terminal ----

Terminal_env terminal_env()
{
    Terminal_env env;
    auto get = [](const char *name) {
        const char *v = std::getenv(name);
        return std::string(v != nullptr ? v : "");
    };
    env.tmux = get("TMUX");
    env.tmux_pane = get("TMUX_PANE");
    env.sty = get("STY");
    env.window = get("WINDOW");
    env.xterm_version = get("XTERM_VERSION");
    env.term = get("TERM");
    pid_t pid = getppid();
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        std::string stat;
        if (!read_whole_file("/proc/" + std::to_string(pid) + "/stat", stat))
            break;
        // the name may hold blanks and parentheses; the last ')' ends it
        std::size_t open = stat.find('(');
        std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            break;
        env.ancestors.push_back(stat.substr(open + 1, close - open - 1));
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) != 1)
            break;
        pid = parent;
    }
    return env;
}

Readback_choice choose_readback(const Terminal_env &env)
{
    Readback_choice choice;
    bool tmux = !env.tmux.empty() && !env.tmux_pane.empty();
    bool screen = !env.sty.empty();
    Readback_kind found = Readback_kind::NONE;
    for (const std::string &name : env.ancestors) {
        if (tmux && starts_with(name, "tmux"))
            found = Readback_kind::TMUX;
        else if (screen && (name == "screen" || name == "SCREEN"))
            found = Readback_kind::SCREEN;
        else if (name == "xterm")
            found = Readback_kind::CHECKSUM;
        if (found != Readback_kind::NONE)
            break;
    }
    if (found == Readback_kind::NONE)
        found = tmux ? Readback_kind::TMUX
                : screen ? Readback_kind::SCREEN
                : !env.xterm_version.empty() ? Readback_kind::CHECKSUM
                : Readback_kind::NONE;
    choice.kind = found;
    switch (found) {
    case Readback_kind::TMUX:
        choice.target = env.tmux.substr(0, env.tmux.find(','));
        choice.pane = env.tmux_pane;
        choice.why = "tmux (pane " + env.tmux_pane + "): capture-pane, with attributes and colours";
        break;
    case Readback_kind::SCREEN:
        choice.target = env.sty;
        choice.pane = env.window;
        choice.why = "GNU screen (" + env.sty + "): its hardcopy, characters only";
        break;
    case Readback_kind::CHECKSUM:
        choice.why = "xterm" + (env.xterm_version.empty() ? "" : " (" + env.xterm_version + ")") +
                     ": DECRQCRA checksums of characters and attributes, no colours";
        break;
    case Readback_kind::NONE:
        choice.why = "not read back: the terminal (TERM=" + (env.term.empty() ? "unset" : env.term) +
                     ") is neither tmux (no TMUX), GNU screen (no STY) nor xterm (no XTERM_VERSION)";
        break;
    }
    return choice;
}

// ---- tmux and screen ----

Readback read_tmux(const std::string &socket, const std::string &pane, double wait_seconds)
{
    Readback rb;
    std::vector<std::string> argv = {"tmux"};
    if (!socket.empty()) {
        argv.push_back("-S");
        argv.push_back(socket);
    }
    // one command line, so that the size, the cursor and the cells are of
    // one moment
    for (const char *a : {"display-message", "-p", "-t"})
        argv.push_back(a);
    argv.push_back(pane);
    argv.push_back("#{pane_width} #{pane_height} #{cursor_x} #{cursor_y}");
    for (const char *a : {";", "capture-pane", "-p", "-e", "-N", "-t"})
        argv.push_back(a);
    argv.push_back(pane);
    Program_output out = run_program(argv, wait_seconds);
    if (!out.ran || out.status != 0) {
        rb.why = "not read back: tmux capture-pane failed: " + first_line(out.err);
        return rb;
    }
    std::istringstream in(out.out);
    std::string line;
    int cols = 0;
    int rows = 0;
    int x = 0;
    int y = 0;
    if (!std::getline(in, line) || std::sscanf(line.c_str(), "%d %d %d %d", &cols, &rows, &x, &y) != 4 ||
        cols < 1 || rows < 1) {
        rb.why = "not read back: tmux gave no pane size (\"" + line + "\")";
        return rb;
    }
    rb.grid = blank_grid(rows, cols);
    rb.grid.cursor_row = y;
    rb.grid.cursor_col = x;
    Pen pen;  // tmux carries the look from one line to the next
    for (int r = 0; r < rows; ++r) {
        if (!std::getline(in, line))
            line.clear();
        rb.grid.cells[static_cast<std::size_t>(r)] = capture_row(line, pen, cols);
    }
    rb.read = true;
    rb.why = "tmux capture-pane: characters, attributes and colours";
    return rb;
}

namespace {

// The hardcopy screen is writing to path, as cells of rows x cols, read
// once it has every row.
Readback hardcopy_grid(const std::string &path, int rows, int cols, Clock::time_point deadline)
{
    Readback rb;
    std::string text;
    while ((!read_whole_file(path, text) ||
            std::count(text.begin(), text.end(), '\n') < rows) && milliseconds_left(deadline) > 0)
        pause_ms(10);
    if (std::count(text.begin(), text.end(), '\n') < rows) {
        rb.why = "not read back: screen's hardcopy has " +
                 std::to_string(std::count(text.begin(), text.end(), '\n')) + " lines for " +
                 std::to_string(rows) + " rows";
        return rb;
    }
    rb.grid = blank_grid(rows, cols);
    rb.grid.detail = Detail::LOW_BYTES;
    std::size_t at = 0;
    for (int r = 0; r < rows; ++r) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        std::vector<Cell> &row = rb.grid.cells[static_cast<std::size_t>(r)];
        for (int c = 0; c < cols; ++c) {
            Cell &cell = row[static_cast<std::size_t>(c)];
            cell.look_known = false;
            // each byte is the low eight bits of the cell's code point
            if (static_cast<std::size_t>(c) < line.size())
                cell.text = utf8_of(static_cast<unsigned char>(line[static_cast<std::size_t>(c)]));
        }
    }
    rb.read = true;
    rb.why = "screen's hardcopy: characters only, the low byte of each";
    return rb;
}

std::vector<std::string> screen_command(const std::string &session, const std::string &window)
{
    std::vector<std::string> base = {"screen", "-S", session};
    if (!window.empty()) {
        base.push_back("-p");
        base.push_back(window);
    }
    return base;
}

}  // namespace

Readback read_screen(const std::string &session, const std::string &window, double wait_seconds)
{
    Readback rb;
    std::string dir = private_directory();
    if (dir.empty()) {
        rb.why = std::string("not read back: no directory for screen's hardcopy: ") + std::strerror(errno);
        return rb;
    }
    std::string path = dir + "/hardcopy";
    std::vector<std::string> copy = screen_command(session, window);
    copy.insert(copy.end(), {"-X", "hardcopy", path});
    std::vector<std::string> info = screen_command(session, window);
    info.insert(info.end(), {"-Q", "info"});
    Clock::time_point deadline = deadline_after(wait_seconds);
    Program_output copied = run_program(copy, wait_seconds);
    // a query waits for its answer, which screen gives after the hardcopy
    // asked before it
    Program_output asked = run_program(info, wait_seconds);
    int x = 0;
    int y = 0;
    int cols = 0;
    int rows = 0;
    if (!copied.ran || copied.status != 0 || !asked.ran ||
        std::sscanf(asked.out.c_str(), "(%d,%d)/(%d,%d)", &x, &y, &cols, &rows) != 4 || cols < 1 ||
        rows < 1) {
        rb.why = "not read back: screen's hardcopy failed: " +
                 first_line(copied.err.empty() ? copied.out + asked.out : copied.err);
        remove_directory(dir);
        return rb;
    }
    rb = hardcopy_grid(path, rows, cols, deadline);
    remove_directory(dir);
    rb.grid.cursor_row = y - 1;
    rb.grid.cursor_col = x - 1;
    return rb;
}

Readback read_screen_hardcopy(const std::string &session, const std::string &window, int rows,
                              int cols, double wait_seconds)
{
    Readback rb;
    std::string dir = private_directory();
    if (dir.empty()) {
        rb.why = std::string("not read back: no directory for screen's hardcopy: ") + std::strerror(errno);
        return rb;
    }
    std::string path = dir + "/hardcopy";
    std::vector<std::string> copy = screen_command(session, window);
    copy.insert(copy.end(), {"-X", "hardcopy", path});
    Clock::time_point deadline = deadline_after(wait_seconds);
    Program_output copied = run_program(copy, wait_seconds);
    if (!copied.ran || copied.status != 0) {
        rb.why = "not read back: screen's hardcopy failed: " +
                 first_line(copied.err.empty() ? copied.out : copied.err);
        remove_directory(dir);
        return rb;
    }
    rb = hardcopy_grid(path, rows, cols, deadline);
    remove_directory(dir);
    return rb;
}

// ---- DECRQCRA ----

unsigned cell_checksum(const Cell &cell)
{
    unsigned sum = cell.text.empty() ? wide_right_half : first_code_point(cell.text);
    if (cell.bold)
        sum += 0x80;
    if (cell.blink)
        sum += 0x40;
    if (cell.reverse)
        sum += 0x20;
    if (cell.underline)
        sum += 0x10;
    return sum;
}

unsigned rectangle_checksum(const Grid &grid, int top, int left, int bottom, int right)
{
    unsigned sum = 0;
    for (int r = std::max(top, 0); r <= bottom && r < grid.rows; ++r) {
        for (int c = std::max(left, 0); c <= right && c < grid.cols; ++c)
            sum += cell_checksum(grid.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
    }
    return (0u - sum) & 0xFFFF;
}

Checksum_answers ask_checksums(int in_fd, int out_fd, const std::vector<Rectangle> &rectangles,
                               int wait_ms, std::string &other_input)
{
    Checksum_answers answers;
    answers.sums.assign(rectangles.size(), -1);
    // answers are read as they come, never echoed nor held for a line
    termios modes{};
    bool restore = tcgetattr(in_fd, &modes) == 0 && (modes.c_lflag & (ICANON | ECHO)) != 0;
    if (restore) {
        termios raw = modes;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(in_fd, TCSANOW, &raw);
    }
    Answer_reader reader{answers.sums, answers.cursor_row, answers.cursor_col, true, "", 0};
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    std::string request = "\x1b[" + std::to_string(checksum_extension) + "#y";
    bool reset = false;
    // a batch at a time, its answers read before the next, so that neither
    // side's buffer fills with what the other does not read yet
    for (std::size_t from = 0; from < rectangles.size() || reader.want_cursor;) {
        std::size_t to = std::min(rectangles.size(), from + checksum_batch);
        for (std::size_t k = from; k < to; ++k)
            request += rectangle_request(k + 1, rectangles[k]);
        bool last = to == rectangles.size();
        if (last)
            request += "\x1b[6n" + std::string(checksum_reset);
        if (!write_all(out_fd, request)) {
            answers.why = std::string("the checksum requests could not be written: ") + std::strerror(errno);
            break;
        }
        reset = last;
        request.clear();
        while ((reader.answered < to || (last && reader.want_cursor)) &&
               milliseconds_left(deadline) > 0) {
            pollfd p{in_fd, POLLIN, 0};
            int ready = poll(&p, 1, milliseconds_left(deadline));
            if (ready < 0 && errno != EINTR)
                break;
            if (ready > 0 && !drain(in_fd, reader.pending))
                break;
            sort_input(reader, other_input);
        }
        if (reader.answered < to || last)
            break;
        from = to;
    }
    if (!reset)
        write_all(out_fd, checksum_reset);
    other_input += reader.pending;
    if (restore)
        tcsetattr(in_fd, TCSANOW, &modes);
    answers.answered = reader.answered == rectangles.size();
    if (!answers.answered && answers.why.empty())
        answers.why = "the terminal answered " + std::to_string(reader.answered) + " of " +
                      std::to_string(rectangles.size()) + " checksum requests (DECRQCRA) within " +
                      std::to_string(wait_ms) + " ms";
    return answers;
}

bool probe_checksum(int in_fd, int out_fd, int wait_ms, std::string &other_input)
{
    return ask_checksums(in_fd, out_fd, {Rectangle{}}, wait_ms, other_input).answered;
}

Comparison compare_by_checksum(int in_fd, int out_fd, const Grid &expected, int wait_ms,
                               std::string &other_input, std::size_t limit)
{
    Comparison cmp;
    winsize size{};
    if (ioctl(out_fd, TIOCGWINSZ, &size) == 0 && (size.ws_row != expected.rows || size.ws_col != expected.cols)) {
        cmp.what = "not compared: the terminal is " + std::to_string(size.ws_col) + "x" +
                   std::to_string(size.ws_row) + ", the expected screen " + std::to_string(expected.cols) +
                   "x" + std::to_string(expected.rows);
        return cmp;
    }
    std::vector<Rectangle> rows;
    std::vector<int> row_of;
    for (int r = 0; r < expected.rows; ++r) {
        if (!expected.skipped[static_cast<std::size_t>(r)]) {
            rows.push_back({r, 0, r, expected.cols - 1});
            row_of.push_back(r);
        }
    }
    Checksum_answers answers = ask_checksums(in_fd, out_fd, rows, wait_ms, other_input);
    if (!answers.answered) {
        cmp.what = "not compared: " + answers.why;
        return cmp;
    }
    cmp.compared = true;
    cmp.what = "characters, bold, underline, blink and reverse by DECRQCRA checksums (no colours)";
    if (answers.cursor_row < 0 && expected.cursor_row >= 0)
        cmp.what += "; the cursor not read";
    if (expected.cursor_row >= 0 && answers.cursor_row >= 0 &&
        (expected.cursor_row != answers.cursor_row || expected.cursor_col != answers.cursor_col)) {
        cmp.differences.push_back({-1, -1, cursor_words(expected.cursor_row, expected.cursor_col),
                                   cursor_words(answers.cursor_row, answers.cursor_col)});
    }
    cmp.cells_compared = rows.size() * static_cast<std::size_t>(expected.cols);
    std::vector<Rectangle> cells;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        int r = row_of[k];
        if (answers.sums[k] == static_cast<long>(rectangle_checksum(expected, r, 0, r, expected.cols - 1)))
            continue;
        for (int c = 0; c < expected.cols; ++c)
            cells.push_back({r, c, r, c});
    }
    if (cells.empty())
        return cmp;
    Checksum_answers each = ask_checksums(in_fd, out_fd, cells, wait_ms, other_input);
    if (!each.answered) {
        cmp.cells_differing = cells.size();
        cmp.differences.push_back({-1, -1, "rows as expected",
                                   std::to_string(cells.size() / static_cast<std::size_t>(expected.cols)) +
                                       " rows differ; narrowing them down failed: " + each.why});
        return cmp;
    }
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const Rectangle &at = cells[k];
        const Cell &e = expected.cells[static_cast<std::size_t>(at.top)][static_cast<std::size_t>(at.left)];
        unsigned want = rectangle_checksum(expected, at.top, at.left, at.top, at.left);
        if (each.sums[k] == static_cast<long>(want))
            continue;
        ++cmp.cells_differing;
        if (cmp.differences.size() < limit)
            cmp.differences.push_back(
                {at.top, at.left, describe_cell(e) + " (sum " + hex4(0u - want) + ")",
                 "sum " + hex4(0u - static_cast<unsigned>(each.sums[k]))});
    }
    return cmp;
}

// ---- terminals started for the tour ----

bool through_from_name(const std::string &name, Through &through)
{
    if (name == "tmux")
        through = Through::TMUX;
    else if (name == "screen")
        through = Through::SCREEN;
    else if (name == "xterm")
        through = Through::XTERM;
    else
        return false;
    return true;
}

Through_run run_through(Through through, const std::string &command, int rows, int cols,
                        double timeout_seconds, const std::string &term)
{
    Through_run run;
    if (rows < 1 || cols < 1) {
        run.why = "no terminal of " + std::to_string(cols) + "x" + std::to_string(rows);
        return run;
    }
    std::string dir = private_directory();
    if (dir.empty()) {
        run.why = std::string("no directory for the terminal's files: ") + std::strerror(errno);
        return run;
    }
    switch (through) {
    case Through::TMUX:
        run = run_in_tmux(dir, command, rows, cols, timeout_seconds, term);
        break;
    case Through::SCREEN:
        run = run_in_screen(dir, command, rows, cols, timeout_seconds, term);
        break;
    case Through::XTERM:
        run = run_in_xterm(dir, command, rows, cols, timeout_seconds, term);
        break;
    }
    remove_directory(dir);
    return run;
}
