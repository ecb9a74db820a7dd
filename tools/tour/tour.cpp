// tour: every program of the suite run unattended, one after another, each
// from a short script, and a verdict on what it drew. Each program runs on a
// pseudo-terminal the tour owns; its output goes into an in-memory terminal
// emulator (libvterm) and, unless headless, is copied to this terminal as it
// comes, so the whole suite plays here. At each checkpoint of a script the
// emulator's screen (every cell's character, attributes and colours) is
// compared with the expected screen kept in the tree; when the program has
// ended, the tour checks its exit status and that it gave the terminal back.
// At the end a table: for each program its result, seconds, bytes written,
// write calls, bytes per second and checkpoints compared.
//
// Command line: tour [--headless] [--json file] [--record dir] [--bless]
//                    [--scripts file] [--bin dir] [--pictures dir] [name ...]
//               tour --replay file
//   --headless      nothing is shown while the programs run; the terminal is
//                   80x24 of type xterm-256color (also when standard output
//                   is not a terminal)
//   --json file     the table, and every difference, as JSON
//   --record dir    each program's output as an asciicast v2 file, dir/NAME.cast
//   --bless         the expected screens are written anew from this run
//   --scripts file  the scripts (default: tour.txt among the suite's data,
//                   beside the table of programs; a maintainer blesses the
//                   tree's own, tools/tour/tour.txt)
//   --bin dir       where the programs are (default: beside the tour)
//   --pictures dir  each program's picture, dir/NAME.svg, from its shots:
//                   the frames of its animation, the shot marked as its
//                   picture, or its first (only on a run that compares);
//                   and, when every script ran, the tour's own, dir/tour.svg,
//                   every program in turn
//   --replay file   plays a recorded file back on this terminal at its pace
//   name ...        only these programs, in the scripts' order
//
// Keys, while the tour plays in a terminal: q or ^C ends the tour (and the
// program running), the terminal restored; space pauses and goes on.
//
// TOUR_WAIT_SCALE in the environment multiplies every deadline (a slow or
// busy machine, a sanitizer build).
//
// Screens are compared only on a run of the expected size and type (80x24,
// xterm-256color: every headless run); another size still plays every
// script and checks statuses and the terminal given back.
//
// Exit status: 0 when every program's result is ok, 1 otherwise or on a
// usage error, a script that cannot be read, or a program that cannot start.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <curses.h>
#include <vterm.h>

#include "common.h"
#include "screen/screen_svg.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int expected_rows = 24;
constexpr int expected_cols = 80;
constexpr const char *expected_term = "xterm-256color";
constexpr double wait_seconds = 10.0;   // a wait or an exit, at most
constexpr double run_seconds = 30.0;    // a whole script, at most
constexpr double shot_seconds = 3.0;    // for a screen to become the expected one
constexpr int quiet_ms = 150;           // "settle": this long without output
constexpr const char *faketime_library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// ---- the scripts ----

enum Step_kind { STEP_WAIT, STEP_GONE, STEP_TYPE, STEP_RESIZE, STEP_SIGNAL, STEP_SHOT, STEP_SETTLE };

struct Step {
    Step_kind kind;
    std::string text;  // what to wait for or type (escapes undone), a shot's name
    int rows = 0;      // resize
    int cols = 0;
    int sig = 0;
    bool cursor = false;  // a shot that compares the cursor's place too
    int skip_from = -1;   // rows of a shot left out of the comparison, for
    int skip_to = -1;     // what moves on its own
    long at_bytes = -1;   // a shot of the screen after exactly this many bytes
                          // of output: the same on every run for a program
                          // whose output is, however fast it comes
    bool picture = false; // this shot is the program's picture
    bool frame = false;   // a frame of the program's animated picture
};

struct Script {
    std::string name;
    std::vector<std::string> args;  // "%PTY%" and "%FILE%" replaced at the start
    std::vector<std::string> env;
    std::string clock;              // FAKETIME, "" for the real clock
    std::string file;               // a sample copied to a temporary file, %FILE%
    bool pty = false;               // a second terminal for the program, %PTY%
    std::vector<Step> steps;
    int status = 0;                 // the exit status expected
    int killed_by = 0;              // or the signal expected to end it
};

// ---- a run ----

struct Difference {
    std::string shot;
    int row = 0;
    int col = 0;
    std::string expected;
    std::string got;
};

struct Result {
    std::string name;
    std::string verdict = "ok";   // ok, differs, wrong status, terminal not given back, timed out
    std::string why;              // a line on what went wrong
    double seconds = 0;
    long long bytes = 0;
    long long write_calls = 0;
    int compared = 0;
    std::vector<Difference> differences;  // the first few of each shot
    std::string picture;                  // the program's picture (SVG), or ""
    std::string still;                    // its still picture as a frame, for the tour's own
};

// The terminal a program runs on, and the emulator that reads it.
struct Run {
    int master = -1;
    int slave = -1;        // kept open: its modes are read after the program ends
    int other_master = -1; // a second terminal, drained so that writes to it never block
    int other_slave = -1;
    std::string other_path;
    pid_t pid = -1;
    bool exited = false;
    int status = 0;
    long long write_calls = 0;
    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    std::string raw;       // every byte the program wrote
    termios before{};
    Clock::time_point started;
    Clock::time_point last_output;
    std::FILE *cast = nullptr;  // the asciicast file, when recording
    bool alt_screen = false;
};

struct Options {
    bool headless = false;
    bool bless = false;
    std::string json;
    std::string record;
    std::string scripts;
    std::string bin;
    std::string pictures;
    std::vector<std::string> names;
};

Options options;
std::string tour_dir;      // the directory of the scripts and expected screens
std::string bin_dir;       // where the programs are
std::string data_dir;      // the suite's data: the table, the samples, the scripts
int rows = expected_rows;  // the size every program gets
int cols = expected_cols;
std::string term = expected_term;
bool comparing = true;     // the size and type of the expected screens
bool user_tty = false;     // the tour plays on this terminal
termios user_modes{};
bool stop_requested = false;  // q or ^C typed here
volatile std::sig_atomic_t resized = 0;  // this terminal's size changed
bool paused = false;
double wait_scale = 1.0;   // TOUR_WAIT_SCALE: every deadline times this

// q or ^C typed here, or SIGINT or SIGTERM: the tour ends, and the
// program it runs
bool stopping()
{
    return stop_requested || caught_signal != 0;
}

double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// ---- reading the scripts ----

// Undoes the escapes of a script's text: \e \r \n \t \\ \xHH, and ^X for a
// control character.
std::string unescape(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '^' && i + 1 < s.size() && s[i + 1] >= '?' && s[i + 1] <= '_') {
            out += static_cast<char>(s[i + 1] == '?' ? 0x7f : s[i + 1] & 037);
            ++i;
        } else if (c == '\\' && i + 1 < s.size()) {
            char e = s[++i];
            switch (e) {
            case 'e': out += '\033'; break;
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 's': out += ' '; break;
            case 'x':
                if (i + 2 < s.size() + 0 && i + 2 <= s.size() - 1) {
                    out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
                    i += 2;
                }
                break;
            default: out += e; break;
            }
        } else {
            out += c;
        }
    }
    return out;
}

int signal_number(const std::string &name)
{
    static constexpr std::array<std::pair<const char *, int>, 7> names = {{
        {"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"QUIT", SIGQUIT},
        {"WINCH", SIGWINCH}, {"STOP", SIGSTOP}, {"CONT", SIGCONT},
    }};
    for (const auto &[n, sig] : names) {
        if (name == n)
            return sig;
    }
    return 0;
}

[[noreturn]] void bad_script(const std::string &path, int line, const std::string &what)
{
    die("%s:%d: %s", path.c_str(), line, what.c_str());
}

// Reads every script. A block starts with "program NAME [ARGS ...]"; each
// line after it is one step or setting (see the head of tour.txt).
std::vector<Script> read_scripts(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        die("%s:", path.c_str());
    std::vector<Script> scripts;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t blank = line.find(' ');
        std::string word = line.substr(0, blank);
        std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (word == "program") {
            Script s;
            std::istringstream words(rest);
            words >> s.name;
            for (std::string a; words >> a;)
                s.args.push_back(unescape(a));
            if (s.name.empty())
                bad_script(path, number, "a program with no name");
            scripts.push_back(s);
            continue;
        }
        if (scripts.empty())
            bad_script(path, number, "a step before the first program");
        Script &s = scripts.back();
        Step step{};
        if (word == "env") {
            s.env.push_back(rest);
        } else if (word == "clock") {
            s.clock = rest;
        } else if (word == "file") {
            s.file = rest;
        } else if (word == "pty") {
            s.pty = true;
        } else if (word == "exit") {
            s.status = std::atoi(rest.c_str());
        } else if (word == "killed") {
            s.killed_by = signal_number(rest);
            if (s.killed_by == 0)
                bad_script(path, number, "no such signal: " + rest);
        } else if (word == "wait" || word == "gone" || word == "type") {
            step.kind = word == "wait" ? STEP_WAIT : word == "gone" ? STEP_GONE : STEP_TYPE;
            step.text = unescape(rest);
            s.steps.push_back(step);
        } else if (word == "resize") {
            step.kind = STEP_RESIZE;
            if (std::sscanf(rest.c_str(), "%dx%d", &step.cols, &step.rows) != 2 || step.rows < 1 ||
                step.cols < 1)
                bad_script(path, number, "a size is COLSxROWS: " + rest);
            s.steps.push_back(step);
        } else if (word == "signal") {
            step.kind = STEP_SIGNAL;
            step.sig = signal_number(rest);
            if (step.sig == 0)
                bad_script(path, number, "no such signal: " + rest);
            s.steps.push_back(step);
        } else if (word == "shot") {
            step.kind = STEP_SHOT;
            std::istringstream words(rest);
            words >> step.text;
            for (std::string flag; words >> flag;) {
                if (flag == "cursor") {
                    step.cursor = true;
                } else if (flag == "picture") {
                    step.picture = true;
                } else if (flag == "frame") {
                    step.frame = true;
                } else if (flag == "at" && words >> step.at_bytes && step.at_bytes > 0) {
                    continue;
                } else if (flag == "skip" && words >> flag &&
                           std::sscanf(flag.c_str(), "%d-%d", &step.skip_from, &step.skip_to) >= 1) {
                    if (step.skip_to < step.skip_from)
                        step.skip_to = step.skip_from;
                } else {
                    bad_script(path, number,
                               "a shot takes cursor, skip ROW[-ROW], at BYTES, picture and frame: " +
                                   rest);
                }
            }
            if (step.text.empty())
                bad_script(path, number, "a shot with no name");
            s.steps.push_back(step);
        } else if (word == "settle") {
            step.kind = STEP_SETTLE;
            s.steps.push_back(step);
        } else {
            bad_script(path, number, "no such step: " + word);
        }
    }
    return scripts;
}

// ---- the emulator ----

void write_all(int fd, const char *s, std::size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, s, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        s += n;
        len -= static_cast<std::size_t>(n);
    }
}

void on_vterm_output(const char *s, size_t len, void *user)
{
    // the emulator's answers to the program's queries
    write_all(static_cast<Run *>(user)->master, s, len);
}

int on_vterm_prop(VTermProp prop, VTermValue *val, void *user)
{
    if (prop == VTERM_PROP_ALTSCREEN)
        static_cast<Run *>(user)->alt_screen = val->boolean != 0;
    return 1;
}

// One JSON string, every byte that is not printable ASCII escaped; bytes
// that are not UTF-8 at all are written as the code points of their values.
std::string json_string(const std::string &s)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else if (c < 0x80) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            // a whole UTF-8 sequence passes as it is
            int more = c >= 0xf0 && c < 0xf5 ? 3 : c >= 0xe0 ? 2 : c >= 0xc2 && c < 0xe0 ? 1 : -1;
            bool whole = more > 0 && i + static_cast<std::size_t>(more) < s.size() + 0 &&
                         i + static_cast<std::size_t>(more) <= s.size() - 1;
            for (int k = 1; whole && k <= more; ++k)
                whole = (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xc0) == 0x80;
            if (whole) {
                out.append(s, i, static_cast<std::size_t>(more) + 1);
                i += static_cast<std::size_t>(more);
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
        }
    }
    return out + "\"";
}

// Reads what the program wrote within timeout_ms; false when its side is
// closed. Also drains the second terminal and, when the tour plays here,
// reads this terminal's keys.
bool pump(Run &run, int timeout_ms)
{
    if (resized && user_tty) {
        resized = 0;
        // the program follows this terminal's size, and the screens are
        // compared only at the expected one
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            rows = ws.ws_row;
            cols = ws.ws_col;
            comparing = rows == expected_rows && cols == expected_cols && term == expected_term;
            vterm_set_size(run.vt, rows, cols);
            ioctl(run.master, TIOCSWINSZ, &ws);
        }
    }
    std::array<pollfd, 3> fds{};
    fds[0] = {run.master, POLLIN, 0};
    fds[1] = {run.other_master, POLLIN, 0};
    fds[2] = {user_tty ? STDIN_FILENO : -1, POLLIN, 0};
    if (poll(fds.data(), fds.size(), timeout_ms) <= 0)
        return true;
    std::array<char, 65536> buf{};
    if (fds[1].revents & POLLIN) {
        ssize_t ignored = read(run.other_master, buf.data(), buf.size());
        (void)ignored;
    }
    if (fds[2].revents & POLLIN) {
        ssize_t n = read(STDIN_FILENO, buf.data(), buf.size());
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[static_cast<std::size_t>(i)] == 'q' || buf[static_cast<std::size_t>(i)] == CTRL('C'))
                stop_requested = true;
            else if (buf[static_cast<std::size_t>(i)] == ' ')
                paused = !paused;
        }
    }
    if (fds[0].revents == 0)
        return true;
    ssize_t n = read(run.master, buf.data(), buf.size());
    if (n <= 0)
        return !(n == 0 || (errno != EINTR && errno != EAGAIN));
    std::size_t got = static_cast<std::size_t>(n);
    run.raw.append(buf.data(), got);
    vterm_input_write(run.vt, buf.data(), got);
    run.last_output = Clock::now();
    if (!options.headless)
        write_all(STDOUT_FILENO, buf.data(), got);
    if (run.cast != nullptr)
        std::fprintf(run.cast, "[%.6f, \"o\", %s]\n", seconds_since(run.started),
                     json_string(std::string(buf.data(), got)).c_str());
    return true;
}

std::string cell_text(const VTermScreenCell &cell)
{
    std::string out;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        append_utf8(out, cell.chars[i]);
    return out.empty() ? " " : out;
}

std::string colour_name(const VTermColor &c, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return "";
    char buf[32];
    if (VTERM_COLOR_IS_INDEXED(&c))
        std::snprintf(buf, sizeof buf, "%s%d", foreground ? "fg" : "bg", c.indexed.idx);
    else
        std::snprintf(buf, sizeof buf, "%s#%02x%02x%02x", foreground ? "fg" : "bg", c.rgb.red,
                      c.rgb.green, c.rgb.blue);
    return buf;
}

// A cell's look in words: "bold underline reverse fg1 bg4", "" when plain.
std::string cell_style(const VTermScreenCell &cell)
{
    std::string out;
    auto add = [&out](const std::string &w) {
        if (w.empty())
            return;
        if (!out.empty())
            out += ' ';
        out += w;
    };
    if (cell.attrs.bold)
        add("bold");
    if (cell.attrs.underline)
        add("underline");
    if (cell.attrs.italic)
        add("italic");
    if (cell.attrs.blink)
        add("blink");
    if (cell.attrs.reverse)
        add("reverse");
    add(colour_name(cell.fg, true));
    add(colour_name(cell.bg, false));
    return out;
}

// The screen in its plain text form: a header line, every row between bars,
// then the same rows with a letter for each cell's style ('.' plain) and the
// letters' meanings. Made so that it reads well in a diff.
std::string screen_text(VTerm *vt, const Step &shot)
{
    VTermScreen *screen = vterm_obtain_screen(vt);
    bool with_cursor = shot.cursor;
    int r = 0;
    int c = 0;
    vterm_get_size(vt, &r, &c);
    std::ostringstream text;
    std::ostringstream looks;
    std::vector<std::string> styles;
    for (int y = 0; y < r; ++y) {
        if (y >= shot.skip_from && y <= shot.skip_to) {
            text << "~ not compared: it moves on its own\n";
            looks << "~\n";
            continue;
        }
        text << '|';
        looks << '|';
        for (int x = 0; x < c; ++x) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{y, x}, &cell);
            text << cell_text(cell);
            std::string style = cell_style(cell);
            if (style.empty()) {
                looks << '.';
            } else {
                auto at = std::find(styles.begin(), styles.end(), style);
                if (at == styles.end()) {
                    styles.push_back(style);
                    at = styles.end() - 1;
                }
                std::size_t k = static_cast<std::size_t>(at - styles.begin());
                constexpr const char *letters =
                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
                looks << (k < std::strlen(letters) ? letters[k] : '?');
            }
            if (cell.width > 1)
                x += cell.width - 1;
        }
        text << "|\n";
        looks << "|\n";
    }
    std::ostringstream out;
    out << "screen " << c << "x" << r;
    if (with_cursor) {
        VTermPos p{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
        out << " cursor " << p.row << "," << p.col;
    }
    out << "\n" << text.str() << "styles\n" << looks.str();
    constexpr const char *letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (std::size_t k = 0; k < styles.size() && k < std::strlen(letters); ++k)
        out << letters[k] << " " << styles[k] << "\n";
    return out.str();
}

// ---- comparing ----

struct Parsed_screen {
    std::string header;
    std::vector<std::vector<std::string>> cells;  // characters by row
    std::vector<std::string> looks;               // style letters by row
    std::vector<std::pair<char, std::string>> legend;
};

// Splits a row "|...|" into its cells, one UTF-8 character each.
std::vector<std::string> split_cells(const std::string &row)
{
    std::vector<std::string> out;
    std::size_t end = row.size() >= 1 && row.back() == '|' ? row.size() - 1 : row.size();
    for (std::size_t i = 1; i < end;) {
        unsigned char c = static_cast<unsigned char>(row[i]);
        std::size_t n = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
        out.push_back(row.substr(i, n));
        i += n;
    }
    return out;
}

Parsed_screen parse_screen(const std::string &s)
{
    Parsed_screen p;
    std::istringstream in(s);
    std::string line;
    std::getline(in, p.header);
    int part = 0;
    while (std::getline(in, line)) {
        if (line == "styles") {
            part = 1;
        } else if (part == 0 && !line.empty() && (line[0] == '|' || line[0] == '~')) {
            p.cells.push_back(line[0] == '~' ? std::vector<std::string>{} : split_cells(line));
        } else if (part == 1 && !line.empty() && (line[0] == '|' || line[0] == '~')) {
            p.looks.push_back(line[0] == '~' ? "" : line.substr(1, line.size() >= 2 ? line.size() - 2 : 0));
        } else if (part == 1 && line.size() >= 2) {
            p.legend.emplace_back(line[0], line.substr(2));
        }
    }
    return p;
}

std::string style_of(const Parsed_screen &p, std::size_t r, std::size_t c)
{
    if (r >= p.looks.size() || c >= p.looks[r].size() || p.looks[r][c] == '.')
        return "";
    for (const auto &[letter, style] : p.legend) {
        if (letter == p.looks[r][c])
            return style;
    }
    return "?";
}

std::string describe_cell(const Parsed_screen &p, std::size_t r, std::size_t c)
{
    std::string ch = r < p.cells.size() && c < p.cells[r].size() ? p.cells[r][c] : "";
    std::string style = style_of(p, r, c);
    return "'" + ch + "'" + (style.empty() ? "" : " " + style);
}

std::string read_expected(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return "";
    std::ostringstream kept;
    kept << in.rdbuf();
    return kept.str();
}

// Notes the first cells in which a shot differs from its expected screen.
void compare_shot(const std::string &name, const std::string &got, const std::string &path,
                  const std::string &expected, Result &result)
{
    if (expected.empty()) {
        result.verdict = "differs";
        result.differences.push_back({name, -1, -1, "a screen in " + path, "none kept"});
        return;
    }
    ++result.compared;
    std::ostringstream kept;
    kept << expected;
    if (kept.str() == got)
        return;
    Parsed_screen e = parse_screen(kept.str());
    Parsed_screen g = parse_screen(got);
    result.verdict = "differs";
    if (e.header != g.header)
        result.differences.push_back({name, -1, -1, e.header, g.header});
    std::size_t listed = 0;
    std::size_t max_rows = std::max(e.cells.size(), g.cells.size());
    for (std::size_t r = 0; r < max_rows && listed < 5; ++r) {
        std::size_t width = std::max(r < e.cells.size() ? e.cells[r].size() : 0,
                                     r < g.cells.size() ? g.cells[r].size() : 0);
        for (std::size_t c = 0; c < width && listed < 5; ++c) {
            std::string want = describe_cell(e, r, c);
            std::string have = describe_cell(g, r, c);
            if (want != have) {
                result.differences.push_back(
                    {name, static_cast<int>(r), static_cast<int>(c), want, have});
                ++listed;
            }
        }
    }
}

// ---- running one program ----

std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

bool screen_contains(Run &run, const std::string &needle)
{
    int r = 0;
    int c = 0;
    vterm_get_size(run.vt, &r, &c);
    for (int y = 0; y < r; ++y) {
        std::string row;
        for (int x = 0; x < c; ++x) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(run.screen, VTermPos{y, x}, &cell);
            row += cell_text(cell);
        }
        if (row.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

// Notes the program's end without reaping it, so that its write calls can
// still be read.
void check_exit(Run &run)
{
    if (run.exited)
        return;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != run.pid)
        return;
    std::ifstream io("/proc/" + std::to_string(run.pid) + "/io");
    for (std::string key; io >> key;) {
        long long value = 0;
        io >> value;
        if (key == "syscw:")
            run.write_calls = value;
    }
    int st = 0;
    waitpid(run.pid, &st, 0);
    run.exited = true;
    run.status = st;
}

// Reads output until done() or the deadline; false at the deadline.
template <class Done>
bool wait_until(Run &run, Done done, double seconds)
{
    Clock::time_point start = Clock::now();
    while (!done()) {
        if (stopping())
            return false;
        if (seconds_since(start) > seconds)
            return false;
        bool open = pump(run, 20);
        if (!open && !run.exited)
            open = true;  // the program may still be ending
        check_exit(run);
        if (!open && run.exited)
            return done();
    }
    return true;
}

void settle(Run &run)
{
    // a blessed screen must be the finished one
    double quiet = quiet_ms * (options.bless ? 4 : 1) * wait_scale;
    run.last_output = Clock::now();
    wait_until(
        run, [&] { return seconds_since(run.last_output) * 1000 >= quiet || run.exited; },
        2.0 * wait_scale);
}

void type_bytes(Run &run, const std::string &bytes)
{
    pump(run, 0);
    write_all(run.master, bytes.data(), bytes.size());
}

// What was left of program mode when the program ended; "" when nothing.
std::string not_given_back(Run &run)
{
    std::string why;
    termios after{};
    if (tcgetattr(run.slave, &after) == 0 &&
        (after.c_lflag != run.before.c_lflag || after.c_iflag != run.before.c_iflag ||
         after.c_oflag != run.before.c_oflag))
        why += " the terminal modes are not as before;";
    if (run.alt_screen)
        why += " the alternate screen is still shown;";
    auto last = [&run](const char *on, const char *off) {
        std::size_t a = run.raw.rfind(on);
        std::size_t b = run.raw.rfind(off);
        return a != std::string::npos && (b == std::string::npos || b < a);
    };
    if (last("\033[?25l", "\033[?25h"))
        why += " the cursor is hidden;";
    if (last("\033[?1h", "\033[?1l") || last("\033=", "\033>"))
        why += " the keypad is left in application mode;";
    VTermValue mouse{};
    vterm_state_get_penattr(vterm_obtain_state(run.vt), VTERM_ATTR_BOLD, &mouse);
    if (mouse.boolean)
        why += " bold is still on;";
    for (const char *on : {"\033[?1000h", "\033[?1002h", "\033[?1003h"}) {
        std::string off = on;
        off.back() = 'l';
        if (last(on, off.c_str()))
            why += " the mouse is still reported;";
    }
    VTermValue fg{};
    VTermValue bg{};
    vterm_state_get_penattr(vterm_obtain_state(run.vt), VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(vterm_obtain_state(run.vt), VTERM_ATTR_BACKGROUND, &bg);
    if (!VTERM_COLOR_IS_DEFAULT_FG(&fg.color) || !VTERM_COLOR_IS_DEFAULT_BG(&bg.color))
        why += " a colour is still set;";
    return why;
}

// A directory of the run's own, removed after it; the program runs there.
std::string make_run_dir()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tour-XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        die("%s:", path.c_str());
    return name.data();
}

// Copies a sample into the run's directory under its own name, which is
// what the program is given: the same name on every run.
std::string copy_sample(const std::string &sample, const std::string &dir)
{
    std::ifstream in(tour_dir + "/" + sample, std::ios::binary);
    if (!in)
        in.open(data_dir + "/" + sample, std::ios::binary);
    if (!in)
        die("%s/%s:", data_dir.c_str(), sample.c_str());
    std::string base = sample.substr(sample.rfind('/') + 1);
    std::ofstream out(dir + "/" + base, std::ios::binary);
    out << in.rdbuf();
    if (!out)
        die("%s/%s:", dir.c_str(), base.c_str());
    return base;
}

void remove_run_dir(const std::string &dir)
{
    // only what the programs of the tour write there: plain files
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlink((dir + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

void start_child(Run &run, const Script &script, const std::vector<std::string> &args,
                 const std::string &dir)
{
    std::string path = bin_dir + "/" + script.name;
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "TERM=", 5) != 0 && std::strncmp(*e, "LINES=", 6) != 0 &&
            std::strncmp(*e, "COLUMNS=", 8) != 0)
            env.emplace_back(*e);
    }
    env.push_back("TERM=" + term);
    if (!script.clock.empty()) {
        env.push_back(std::string("LD_PRELOAD=") + faketime_library);
        env.push_back("FAKETIME=" + script.clock);
    }
    for (const std::string &e : script.env)
        env.push_back(e);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    run.pid = fork();
    if (run.pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setsid();
        ioctl(run.slave, TIOCSCTTY, 0);
        dup2(run.slave, 0);
        dup2(run.slave, 1);
        dup2(run.slave, 2);
        if (run.slave > 2)
            close(run.slave);
        close(run.master);
        if (run.other_master >= 0) {
            close(run.other_master);
            close(run.other_slave);
        }
        for (int sig = 1; sig < NSIG; ++sig)
            std::signal(sig, SIG_DFL);
        execve(path.c_str(), argv.data(), envp.data());
        std::fprintf(stderr, "tour: %s: %s\n", path.c_str(), std::strerror(errno));
        _exit(127);
    }
}

void end_child(Run &run)
{
    check_exit(run);
    if (run.exited || run.pid <= 0)
        return;
    kill(run.pid, SIGTERM);
    if (!wait_until(run, [&run] { return run.exited; }, 1.0)) {
        kill(run.pid, SIGKILL);
        int st = 0;
        waitpid(run.pid, &st, 0);
        run.exited = true;
        run.status = st;
    }
}

std::string shot_path(const std::string &name, const std::string &shot)
{
    return tour_dir + "/screens/" + name + "." + shot + ".screen";
}

// What the pictures of a program are made of, shot by shot.
struct Pictures {
    std::string first;                // the first shot's picture
    std::string chosen;               // the one marked "picture"
    std::vector<std::string> frames;  // those marked "frame"
    std::string first_frame;          // the first shot, and the one marked
    std::string chosen_frame;         // "picture", as frames
};

// A terminal emulator of the run's size, fed the first bytes of the output.
VTerm *replayed(const Run &run, long bytes)
{
    int r = 0;
    int c = 0;
    vterm_get_size(run.vt, &r, &c);
    VTerm *vt = vterm_new(r, c);
    vterm_set_utf8(vt, 1);
    VTermScreen *screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, run.raw.data(), static_cast<std::size_t>(bytes));
    return vt;
}

// A checkpoint: the screen (or the screen after exactly at_bytes of output)
// compared with the expected one, kept anew when blessing, and its picture.
void take_shot(Run &run, const std::string &name, const Step &step, Result &result,
               Pictures &pictures)
{
    std::string path = shot_path(name, step.text);
    VTerm *vt = run.vt;
    if (step.at_bytes > 0) {
        std::size_t want = static_cast<std::size_t>(step.at_bytes);
        if (!wait_until(run, [&] { return run.raw.size() >= want; }, wait_seconds * wait_scale)) {
            result.verdict = "timed out";
            result.why = "waited for " + std::to_string(want) + " bytes of output";
            return;
        }
        vt = replayed(run, step.at_bytes);
    }
    if (options.bless && comparing) {
        if (step.at_bytes <= 0)
            settle(run);
        std::ofstream out(path);
        out << screen_text(vt, step);
        if (!out)
            die("%s:", path.c_str());
    } else if (comparing) {
        // the screen is given its time to become the expected one: a busy
        // machine may be slow, never different
        std::string expected = read_expected(path);
        std::string got = screen_text(vt, step);
        if (step.at_bytes <= 0)
            wait_until(
                run, [&] { return (got = screen_text(vt, step)) == expected; },
                shot_seconds * wait_scale);
        compare_shot(step.text, got, path, expected, result);
    }
    if (comparing && !options.pictures.empty()) {
        int r = 0;
        int c = 0;
        vterm_get_size(vt, &r, &c);
        VTermScreen *screen = vterm_obtain_screen(vt);
        if (pictures.first.empty()) {
            pictures.first = screen_svg(screen, r, c);
            pictures.first_frame = screen_svg_frame(screen, r, c);
        }
        if (step.picture) {
            pictures.chosen = screen_svg(screen, r, c);
            pictures.chosen_frame = screen_svg_frame(screen, r, c);
        }
        if (step.frame)
            pictures.frames.push_back(screen_svg_frame(screen, r, c));
    }
    if (vt != run.vt)
        vterm_free(vt);
}

Result run_script(const Script &script)
{
    Pictures pictures;
    Result result;
    result.name = script.name;
    Run run;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&run.master, &run.slave, nullptr, nullptr, &ws) != 0)
        die("openpty:");
    tcgetattr(run.slave, &run.before);
    std::vector<std::string> args = script.args;
    std::string run_dir = make_run_dir();
    std::string temp_file;
    if (script.pty) {
        // the slave stays open here, so that the terminal outlives the program
        if (openpty(&run.other_master, &run.other_slave, nullptr, nullptr, &ws) != 0)
            die("openpty:");
        run.other_path = ttyname(run.other_slave);
        fcntl(run.other_master, F_SETFL, fcntl(run.other_master, F_GETFL) | O_NONBLOCK);
    }
    if (!script.file.empty())
        temp_file = copy_sample(script.file, run_dir);
    for (std::string &a : args) {
        a = replace_all(a, "%PTY%", run.other_path);
        a = replace_all(a, "%FILE%", temp_file);
    }

    run.vt = vterm_new(rows, cols);
    vterm_set_utf8(run.vt, 1);
    vterm_output_set_callback(run.vt, on_vterm_output, &run);
    run.screen = vterm_obtain_screen(run.vt);
    static VTermScreenCallbacks callbacks{};
    callbacks.settermprop = on_vterm_prop;
    vterm_screen_set_callbacks(run.screen, &callbacks, &run);
    vterm_screen_enable_altscreen(run.screen, 1);
    vterm_screen_reset(run.screen, 1);

    if (!options.record.empty()) {
        std::string cast_path = options.record + "/" + script.name + ".cast";
        run.cast = std::fopen(cast_path.c_str(), "w");
        if (run.cast == nullptr)
            die("%s:", cast_path.c_str());
        std::fprintf(run.cast,
                     "{\"version\": 2, \"width\": %d, \"height\": %d, \"timestamp\": %lld, "
                     "\"title\": %s, \"env\": {\"TERM\": %s}}\n",
                     cols, rows, static_cast<long long>(std::time(nullptr)),
                     json_string(script.name).c_str(), json_string(term).c_str());
    }

    if (!options.headless) {
        // a clean page for every program, at the top of this terminal
        constexpr std::string_view clear = "\033[H\033[2J";
        write_all(STDOUT_FILENO, clear.data(), clear.size());
    }
    run.started = Clock::now();
    run.last_output = run.started;
    start_child(run, script, args, run_dir);

    for (const Step &step : script.steps) {
        while (paused && !stopping())
            pump(run, 100);
        if (stopping() || seconds_since(run.started) > run_seconds * wait_scale)
            break;
        // what is left of the screen can still be looked at
        if (run.exited && step.kind != STEP_SHOT && step.kind != STEP_SETTLE &&
            step.kind != STEP_WAIT)
            break;
        switch (step.kind) {
        case STEP_WAIT:
            if (!wait_until(run, [&] { return screen_contains(run, step.text); },
                            wait_seconds * wait_scale)) {
                result.verdict = "timed out";
                result.why = "waited for \"" + step.text + "\"";
            }
            break;
        case STEP_GONE:
            if (!wait_until(run, [&] { return !screen_contains(run, step.text); },
                            wait_seconds * wait_scale)) {
                result.verdict = "timed out";
                result.why = "waited for \"" + step.text + "\" to go";
            }
            break;
        case STEP_TYPE:
            type_bytes(run, step.text);
            break;
        case STEP_RESIZE: {
            winsize w{};
            w.ws_row = static_cast<unsigned short>(step.rows);
            w.ws_col = static_cast<unsigned short>(step.cols);
            vterm_set_size(run.vt, step.rows, step.cols);
            ioctl(run.master, TIOCSWINSZ, &w);
            settle(run);
            break;
        }
        case STEP_SIGNAL:
            kill(run.pid, step.sig);
            break;
        case STEP_SHOT:
            take_shot(run, script.name, step, result, pictures);
            break;
        case STEP_SETTLE:
            settle(run);
            break;
        }
        if (result.verdict == "timed out")
            break;
        if (!options.headless)
            wait_until(run, [] { return false; }, 0.15);  // time to watch each step
    }
    if (!stopping() && result.verdict != "timed out" &&
        !wait_until(run, [&run] { return run.exited; }, wait_seconds * wait_scale)) {
        result.verdict = "timed out";
        result.why = "the program did not end";
    }
    end_child(run);
    // what the program wrote last, after its exit
    while (pump(run, 0) && !run.raw.empty()) {
        pollfd p{run.master, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            break;
    }
    result.seconds = seconds_since(run.started);
    result.bytes = static_cast<long long>(run.raw.size());
    result.write_calls = run.write_calls;

    if (result.verdict == "ok" || result.verdict == "differs") {
        bool status_ok = script.killed_by != 0
                             ? WIFSIGNALED(run.status) && WTERMSIG(run.status) == script.killed_by
                             : WIFEXITED(run.status) && WEXITSTATUS(run.status) == script.status;
        std::string left = not_given_back(run);
        if (!status_ok) {
            result.verdict = "wrong status";
            result.why = WIFSIGNALED(run.status)
                             ? "ended by signal " + std::to_string(WTERMSIG(run.status))
                             : "exit status " + std::to_string(WEXITSTATUS(run.status));
        } else if (!left.empty()) {
            result.verdict = "terminal not given back";
            result.why = left.substr(1);
        } else if (result.verdict == "differs" && !result.differences.empty()) {
            const Difference &d = result.differences.front();
            result.why = d.shot + " " + (d.row < 0 ? std::string("header")
                                                  : "row " + std::to_string(d.row) + " column " +
                                                        std::to_string(d.col)) +
                         ": expected " + d.expected + ", got " + d.got;
        }
    }
    if (stopping())
        result.verdict = "stopped";
    if (pictures.frames.size() > 1)
        result.picture = animated_svg(pictures.frames, rows, cols, 0.5);
    else
        result.picture = !pictures.chosen.empty() ? pictures.chosen : pictures.first;
    result.still = !pictures.chosen_frame.empty() ? pictures.chosen_frame
                   : !pictures.frames.empty()     ? pictures.frames.front()
                                                  : pictures.first_frame;

    if (run.cast != nullptr)
        std::fclose(run.cast);
    remove_run_dir(run_dir);
    vterm_free(run.vt);
    close(run.master);
    close(run.slave);
    if (run.other_master >= 0) {
        close(run.other_master);
        close(run.other_slave);
    }
    return result;
}

// ---- the summary ----

std::string today()
{
    std::time_t now = std::time(nullptr);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", std::localtime(&now));
    return buf;
}

void print_table(const std::vector<Result> &results)
{
    std::printf("\n%s on %s, %dx%d, %s%s\n", curses_version(), term.c_str(), cols, rows,
                today().c_str(), comparing ? "" : " (screens compared at 80x24 xterm-256color only)");
    std::printf("%-12s %-24s %8s %10s %8s %10s %9s\n", "program", "result", "seconds", "bytes",
                "writes", "bytes/s", "compared");
    double seconds = 0;
    long long bytes = 0;
    long long writes = 0;
    int compared = 0;
    int ok = 0;
    for (const Result &r : results) {
        std::printf("%-12s %-24s %8.2f %10lld %8lld %10.0f %9d\n", r.name.c_str(), r.verdict.c_str(),
                    r.seconds, r.bytes, r.write_calls, r.seconds > 0 ? r.bytes / r.seconds : 0.0,
                    r.compared);
        if (!r.why.empty())
            std::printf("%-12s   %s\n", "", r.why.c_str());
        seconds += r.seconds;
        bytes += r.bytes;
        writes += r.write_calls;
        compared += r.compared;
        ok += r.verdict == "ok";
    }
    std::printf("%-12s %-24s %8.2f %10lld %8lld %10.0f %9d\n", "total",
                (std::to_string(ok) + " of " + std::to_string(results.size()) + " ok").c_str(),
                seconds, bytes, writes, seconds > 0 ? bytes / seconds : 0.0, compared);
}

void write_json(const std::vector<Result> &results)
{
    std::FILE *f = std::fopen(options.json.c_str(), "w");
    if (f == nullptr)
        die("%s:", options.json.c_str());
    std::fprintf(f, "{\n  \"library\": %s,\n  \"term\": %s,\n  \"rows\": %d,\n  \"cols\": %d,\n"
                    "  \"date\": %s,\n  \"programs\": [\n",
                 json_string(curses_version()).c_str(), json_string(term).c_str(), rows, cols,
                 json_string(today()).c_str());
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Result &r = results[i];
        std::fprintf(f,
                     "    {\"name\": %s, \"result\": %s, \"why\": %s, \"seconds\": %.3f, "
                     "\"bytes\": %lld, \"writes\": %lld, \"compared\": %d, \"differences\": [",
                     json_string(r.name).c_str(), json_string(r.verdict).c_str(),
                     json_string(r.why).c_str(), r.seconds, r.bytes, r.write_calls, r.compared);
        for (std::size_t k = 0; k < r.differences.size(); ++k) {
            const Difference &d = r.differences[k];
            std::fprintf(f, "%s{\"shot\": %s, \"row\": %d, \"col\": %d, \"expected\": %s, \"got\": %s}",
                         k == 0 ? "" : ", ", json_string(d.shot).c_str(), d.row, d.col,
                         json_string(d.expected).c_str(), json_string(d.got).c_str());
        }
        std::fprintf(f, "]}%s\n", i + 1 < results.size() ? "," : "");
    }
    std::fprintf(f, "  ]\n}\n");
    if (std::fclose(f) != 0)
        die("%s:", options.json.c_str());
}

// ---- replay ----

// Undoes json_string for one recorded event's data.
std::string json_unstring(const std::string &s, std::size_t &at)
{
    std::string out;
    for (++at; at < s.size() && s[at] != '"'; ++at) {
        if (s[at] != '\\') {
            out += s[at];
            continue;
        }
        char e = s[++at];
        if (e == 'u') {
            unsigned long code = std::strtoul(s.substr(at + 1, 4).c_str(), nullptr, 16);
            out += static_cast<char>(code);
            at += 4;
        } else if (e == 'n') {
            out += '\n';
        } else if (e == 'r') {
            out += '\r';
        } else if (e == 't') {
            out += '\t';
        } else {
            out += e;
        }
    }
    return out;
}

int replay(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        die("%s:", path.c_str());
    std::string line;
    std::getline(in, line);  // the header
    double shown = 0;
    while (std::getline(in, line)) {
        double when = std::strtod(line.c_str() + 1, nullptr);
        std::size_t at = line.find('"', line.find("\"o\"") + 3);
        if (at == std::string::npos)
            continue;
        std::string data = json_unstring(line, at);
        if (when > shown) {
            napms(static_cast<int>((when - shown) * 1000));
            shown = when;
        }
        write_all(STDOUT_FILENO, data.data(), data.size());
    }
    return 0;
}

// ---- the command line and the terminal ----

void note_resize(int)
{
    resized = 1;
}

[[noreturn]] void usage()
{
    const Program_row *row = find_program_row("tour");
    std::fprintf(stderr,
                 "usage: %s\n"
                 "options: --headless, --json file, --record dir, --bless, --scripts file,\n"
                 "         --bin dir, --pictures dir; or alone: --replay file\n",
                 row != nullptr ? row->synopsis : "tour [options] [name ...]");
    std::exit(1);
}


void restore_user_terminal()
{
    if (!user_tty)
        return;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &user_modes);
    // whatever program mode the last program left on this terminal
    constexpr std::string_view leave_modes = "\033[?1049l\033[?25h\033[?1l\033>\033[0m\033[?1000l";
    write_all(STDOUT_FILENO, leave_modes.data(), leave_modes.size());
}

std::string directory_of_self()
{
    std::array<char, PATH_MAX> buf{};
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return ".";
    std::string self(buf.data(), static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/'));
}

}  // namespace

int main(int argc, char **argv)
{
    // a hang-up, a quit or a crash gives this terminal back too
    start_program("tour", argc, argv,
                  {OWN_TERMINAL_SET_UP | NOTE_SIGINT | NOTE_SIGTERM, restore_user_terminal});
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--headless")
            options.headless = true;
        else if (a == "--bless")
            options.bless = true;
        else if (a == "--json" && has_value)
            options.json = argv[++i];
        else if (a == "--record" && has_value)
            options.record = argv[++i];
        else if (a == "--scripts" && has_value)
            options.scripts = argv[++i];
        else if (a == "--bin" && has_value)
            options.bin = argv[++i];
        else if (a == "--pictures" && has_value)
            options.pictures = argv[++i];
        else if (a == "--replay" && has_value)
            return replay(argv[++i]);
        else if (a.size() > 1 && a[0] == '-')
            usage();
        else
            options.names.push_back(a);
    }
    bin_dir = options.bin.empty() ? directory_of_self() : options.bin;
    if (const char *scale = std::getenv("TOUR_WAIT_SCALE"))
        wait_scale = std::max(1.0, std::strtod(scale, nullptr));
    // the build tree's copy beside the tour, else the installed one
    data_dir = directory_of_self() + "/share/" + SUITE_DIR_NAME;
    struct stat st {};
    if (stat((data_dir + "/tour/tour.txt").c_str(), &st) != 0)
        data_dir = directory_of_self() + "/" + SUITE_DATA_FROM_PROGRAMS;
    if (options.scripts.empty())
        options.scripts = data_dir + "/tour/tour.txt";
    tour_dir = options.scripts.substr(0, options.scripts.rfind('/'));
    std::vector<Script> scripts = read_scripts(options.scripts);
    for (const std::string *dir : {&options.record, &options.pictures}) {
        if (!dir->empty() && mkdir(dir->c_str(), 0755) != 0 && errno != EEXIST)
            die("%s:", dir->c_str());
    }
    for (const std::string &n : options.names) {
        if (std::none_of(scripts.begin(), scripts.end(), [&n](const Script &s) { return s.name == n; }))
            die("there is no script for %s", n.c_str());
    }

    if (!isatty(STDOUT_FILENO) || !isatty(STDIN_FILENO))
        options.headless = true;
    if (!options.headless) {
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            rows = ws.ws_row;
            cols = ws.ws_col;
        }
        const char *t = std::getenv("TERM");
        if (t != nullptr && *t != '\0')
            term = t;
        user_tty = tcgetattr(STDIN_FILENO, &user_modes) == 0;
        if (load_terminal_description())
            screen_started();
        if (user_tty) {
            termios raw = user_modes;
            cfmakeraw(&raw);
            raw.c_oflag = user_modes.c_oflag;  // the programs' own output as they send it
            tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
        }
    }
    comparing = rows == expected_rows && cols == expected_cols && term == expected_term;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = note_resize;
    sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);

    std::vector<Result> results;
    for (const Script &s : scripts) {
        if (!options.names.empty() &&
            std::find(options.names.begin(), options.names.end(), s.name) == options.names.end())
            continue;
        results.push_back(run_script(s));
        if (stopping())
            break;
        const Result &r = results.back();
        if (!options.pictures.empty() && !r.picture.empty()) {
            std::string path = options.pictures + "/" + r.name + ".svg";
            std::ofstream out(path);
            out << r.picture;
            if (!out)
                die("%s:", path.c_str());
        }
    }
    // the tour's own picture: the whole suite, a program a second
    if (!options.pictures.empty() && options.names.empty() && !stopping() && comparing) {
        std::vector<std::string> stills;
        for (const Result &r : results) {
            if (!r.still.empty())
                stills.push_back(r.still);
        }
        std::string path = options.pictures + "/tour.svg";
        std::ofstream out(path);
        out << animated_svg(stills, rows, cols, 1.0);
        if (!out)
            die("%s:", path.c_str());
    }
    restore_terminal_now();
    print_table(results);
    if (!options.json.empty())
        write_json(results);
    bool all_ok = !stopping() && std::all_of(results.begin(), results.end(),
                                                 [](const Result &r) { return r.verdict == "ok"; });
    return all_ok ? 0 : 1;
}
