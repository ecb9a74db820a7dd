// The end-to-end harness: a pseudo-terminal, libvterm reading what the
// program writes to it, and the waits and checks the tests are made of.
#include "harness.h"
#include "engine.h"
#include "screen/screen_svg.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include <vterm.h>

#include <curses.h>
#include <term.h>
// term.h names every capability as a macro; the emulator has a member "bell"
#undef bell
#undef clear_screen

#ifndef SUITE_SANITIZED
#define SUITE_SANITIZED 0
#endif

extern char **environ;

namespace harness {

std::string read_file(const std::string &path)
{
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

namespace {

using Clock = std::chrono::steady_clock;

std::string terminfo_dirs()
{
    return std::string(SUITE_TERMINFO_DIR) +
           ":/etc/terminfo:/lib/terminfo:/usr/share/terminfo";
}

// Bytes shown with C escapes, for failure messages.
std::string visible(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == 0x1b) {
            out += "\\e";
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int color_index(const VTermColor &col, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&col) : VTERM_COLOR_IS_DEFAULT_BG(&col))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&col))
        return col.indexed.idx;
    return -2;  // a direct RGB colour
}

// Sanitizer reports go to files in a directory of the session's own, so
// that a report fails the test that caused it.
std::string make_log_dir()
{
    char tmpl[] = "/tmp/suite-san-XXXXXX";
    char *dir = mkdtemp(tmpl);
    return dir ? dir : "";
}

void check_and_remove_logs(const std::string &dir, const std::string &program)
{
    if (dir.empty())
        return;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::string path = dir + "/" + e->d_name;
            std::string report = read_file(path);
            if (!report.empty())
                ADD_FAILURE() << "sanitizer report from " << program << ":\n" << report;
            unlink(path.c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

// The child's environment: a small fixed one (C locale, no inherited
// LINES or COLUMNS), then the test's own settings.
std::vector<std::string> child_environment(const Options &options,
                                           const std::string &log_dir)
{
    std::vector<std::string> env;
    for (const char *name : {"PATH", "HOME", "USER", "TMPDIR"}) {
        if (const char *v = std::getenv(name))
            env.push_back(std::string(name) + "=" + v);
    }
    env.push_back("TERM=" + options.term);
    env.push_back("TERMINFO_DIRS=" + terminfo_dirs());
    std::string asan = "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0";
    std::string ubsan = "UBSAN_OPTIONS=print_stacktrace=1";
    if (!log_dir.empty()) {
        asan += ":log_path=" + log_dir + "/asan";
        ubsan += ":log_path=" + log_dir + "/ubsan";
    }
    env.push_back(asan);
    env.push_back(ubsan);
    for (const std::string &setting : options.env) {
        std::string name = setting.substr(0, setting.find('='));
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string &e) {
                                     return e.compare(0, name.size() + 1, name + "=") == 0;
                                 }),
                  env.end());
        if (setting.find('=') != std::string::npos)
            env.push_back(setting);
    }
    return env;
}

// How the engine starts a program for a test: its environment, and the
// limits and directory the options ask for; no core file.
engine::Launch launch(const std::string &program, const std::vector<std::string> &args,
                      const Options &options, const std::string &log_dir)
{
    engine::Launch l;
    l.path = program_path(program);
    l.args = args;
    l.env = child_environment(options, log_dir);
    l.cwd = options.cwd;
    l.faketime = options.faketime;
    l.stdin_path = options.stdin_path;
    l.file_size_limit = options.file_size_limit;
    l.no_core = true;
    return l;
}

bool same_modes(const termios &a, const termios &b, std::string &why)
{
    std::ostringstream out;
    if (a.c_iflag != b.c_iflag)
        out << " iflag " << std::hex << a.c_iflag << " -> " << b.c_iflag;
    if (a.c_oflag != b.c_oflag)
        out << " oflag " << std::hex << a.c_oflag << " -> " << b.c_oflag;
    if (a.c_cflag != b.c_cflag)
        out << " cflag " << std::hex << a.c_cflag << " -> " << b.c_cflag;
    if (a.c_lflag != b.c_lflag)
        out << " lflag " << std::hex << a.c_lflag << " -> " << b.c_lflag;
    for (int i : {VINTR, VQUIT, VERASE, VKILL, VEOF, VSTART, VSTOP, VSUSP}) {
        if (a.c_cc[i] != b.c_cc[i])
            out << " c_cc[" << std::dec << i << "] " << int(a.c_cc[i]) << " -> " << int(b.c_cc[i]);
    }
    if ((a.c_lflag & ICANON) == 0 || (b.c_lflag & ICANON) == 0) {
        for (int i : {VMIN, VTIME}) {
            if (a.c_cc[i] != b.c_cc[i])
                out << " c_cc[" << std::dec << i << "] " << int(a.c_cc[i]) << " -> " << int(b.c_cc[i]);
        }
    }
    why = out.str();
    return why.empty();
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A string capability of a terminal type, "" when it has none.
std::string capability(const std::string &term, const char *name)
{
    static std::map<std::pair<std::string, std::string>, std::string> cache;
    auto found = cache.find({term, name});
    if (found != cache.end())
        return found->second;

    setenv("TERMINFO_DIRS", terminfo_dirs().c_str(), 1);
    std::string bytes;
    int err = 0;
    TERMINAL *saved = cur_term;
    if (setupterm(term.c_str(), 1, &err) == OK) {
        const char *s = tigetstr(name);
        if (s != nullptr && s != reinterpret_cast<char *>(-1))
            bytes = s;
        del_curterm(cur_term);
    }
    if (saved)
        set_curterm(saved);
    cache[{term, name}] = bytes;
    return bytes;
}

}  // namespace

std::string ctrl(char letter)
{
    return std::string(1, static_cast<char>(letter & 0x1f));
}

std::string key_bytes(Key key, const std::string &term)
{
    switch (key) {
    case Key::Enter:
        return "\r";
    case Key::Escape:
        return "\x1b";
    default:
        break;
    }
    static const std::map<Key, const char *> caps = {
        {Key::Up, "kcuu1"},     {Key::Down, "kcud1"},   {Key::Left, "kcub1"},
        {Key::Right, "kcuf1"},  {Key::Home, "khome"},   {Key::End, "kend"},
        {Key::PageUp, "kpp"},   {Key::PageDown, "knp"}, {Key::Insert, "kich1"},
        {Key::Delete, "kdch1"}, {Key::Backspace, "kbs"}, {Key::KeypadEnter, "kent"},
        {Key::A1, "ka1"},       {Key::A3, "ka3"},       {Key::B2, "kb2"},
        {Key::C1, "kc1"},       {Key::C3, "kc3"},       {Key::F1, "kf1"},
        {Key::F2, "kf2"},       {Key::F3, "kf3"},       {Key::F4, "kf4"},
        {Key::F5, "kf5"},       {Key::F6, "kf6"},       {Key::F7, "kf7"},
        {Key::F8, "kf8"},       {Key::F9, "kf9"},       {Key::F10, "kf10"},
        {Key::F11, "kf11"},     {Key::F12, "kf12"},
    };
    return capability(term, caps.at(key));
}

std::string program_path(const std::string &program)
{
    if (!program.empty() && program[0] == '/')
        return program;
    std::string top = std::string(SUITE_BIN_DIR) + "/" + program;
    if (access(top.c_str(), X_OK) == 0)
        return top;
    return std::string(SUITE_BIN_DIR) + "/tests/" + program;
}

bool sanitized()
{
    return SUITE_SANITIZED;
}

double deadline(double base_seconds)
{
    double scale = 1.0;
    if (const char *ci = std::getenv("CI"); ci && *ci)
        scale *= 3.0;
    if (SUITE_SANITIZED)
        scale *= 2.0;
    return base_seconds * scale;
}

namespace {

// The modes of an ordinary interactive terminal, set on a slave side.
void set_interactive_modes(int slave)
{
    termios t{};
    tcgetattr(slave, &t);
    t.c_iflag = ICRNL | IXON | IUTF8;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS8 | CREAD;
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = 28;
    t.c_cc[VERASE] = 127;
    t.c_cc[VKILL] = 21;
    t.c_cc[VEOF] = 4;
    t.c_cc[VSUSP] = 26;
    tcsetattr(slave, TCSANOW, &t);
}

}  // namespace

// One terminal's emulator: the master side of a pseudo-terminal read into
// libvterm, every byte kept, and the screen read back as text and cells.
// A Session and a Pty each are one, with what is their own beside it.
struct Emulator {
    engine::Terminal term;             // the pseudo-terminal and the emulator reading it
    std::string title;                 // for messages: whose terminal this is
    const char *inputs_label = "last input";
    // true once whoever writes to the terminal is gone for good
    std::function<bool()> gone;
    // more for messages after the screen (an exit status)
    std::function<void(std::ostream &)> epilogue;
    std::vector<std::string> inputs;  // the last few writes, for messages
    bool end_seen = false;            // after_read has been told of the end
    // called after every read, with true when the end of the output is first seen
    std::function<void(bool ended)> after_read;

    Emulator() = default;
    Emulator(const Emulator &) = delete;
    Emulator &operator=(const Emulator &) = delete;

    // Reads what is there within timeout_ms; returns true if anything came.
    bool read_output(int timeout_ms)
    {
        bool got = engine::pump(term, timeout_ms);
        bool ended_now = term.ended && !end_seen;
        end_seen = term.ended;
        if (after_read)
            after_read(ended_now);
        return got;
    }

    // until no output has come for quiet_ms
    void settle(int quiet_ms)
    {
        auto start = Clock::now();
        term.last_output = Clock::now();
        // a program that never stops drawing is cut off after a second
        while (!term.ended && seconds_since(start) < 1.0) {
            if (seconds_since(term.last_output) * 1000.0 >= quiet_ms)
                break;
            read_output(5);
        }
    }

    void pump()
    {
        while (read_output(0)) {
        }
    }

    // the bytes go to the terminal at once as far as it takes them, the
    // rest with the reads that follow, so that neither side blocks
    void type(std::string_view bytes)
    {
        inputs.emplace_back(bytes);
        if (inputs.size() > 50)
            inputs.erase(inputs.begin());
        read_output(0);
        engine::type(term, bytes);
    }

    void hang_up()
    {
        pump();
        engine::hang_up(term);
        inputs.push_back("<hang-up>");
    }

    // canonical mode is off: a program has set its own modes
    bool modes_set() const
    {
        termios t{};
        return term.master >= 0 && tcgetattr(term.master, &t) == 0 && !(t.c_lflag & ICANON);
    }

    int rows() const
    {
        int r = 0, c = 0;
        vterm_get_size(term.vt, &r, &c);
        return r;
    }

    int cols() const
    {
        int r = 0, c = 0;
        vterm_get_size(term.vt, &r, &c);
        return c;
    }

    VTermPos cursor() const
    {
        VTermPos p;
        vterm_state_get_cursorpos(vterm_obtain_state(term.vt), &p);
        return p;
    }

    std::string row_text(int r) const { return engine::row_text(term, r); }

    std::string text() const
    {
        std::string out;
        for (int r = 0; r < rows(); ++r) {
            std::string t = row_text(r);
            t.erase(t.find_last_not_of(' ') + 1);
            out += t + "\n";
        }
        return out;
    }

    Cell cell(int r, int c) const
    {
        Cell out;
        VTermScreenCell vc;
        std::memset(&vc, 0, sizeof vc);
        if (r < 0 || c < 0 || r >= rows() || c >= cols())
            return out;
        vterm_screen_get_cell(term.screen, VTermPos{r, c}, &vc);
        if (vc.chars[0] != 0 && vc.chars[0] != static_cast<uint32_t>(-1))
            out.ch = vc.chars[0];
        out.text = engine::cell_text(vc);
        out.bold = vc.attrs.bold;
        out.italic = vc.attrs.italic;
        out.underline = vc.attrs.underline != 0;
        out.reverse = vc.attrs.reverse;
        out.blink = vc.attrs.blink;
        out.fg = color_index(vc.fg, true);
        out.bg = color_index(vc.bg, false);
        return out;
    }

    bool contains(std::string_view needle) const { return engine::screen_contains(term, needle); }

    std::size_t count_raw(std::string_view seq, std::size_t from) const
    {
        std::size_t n = 0;
        std::string_view all(term.raw);
        if (seq.empty())
            return 0;
        for (std::size_t at = all.find(seq, from); at != std::string_view::npos;
             at = all.find(seq, at + seq.size()))
            ++n;
        return n;
    }

    std::string dump() const
    {
        std::ostringstream out;
        describe(out);
        if (epilogue)
            epilogue(out);
        return out.str();
    }

    // the screen, the last inputs and the output tail, for messages
    void describe(std::ostream &out) const
    {
        int rows = 0, cols = 0;
        vterm_get_size(term.vt, &rows, &cols);
        VTermPos at = cursor();
        out << "--- " << title << ": screen " << rows << "x" << cols << ", cursor at "
            << at.row << "," << at.col << "\n";
        for (int r = 0; r < rows; ++r) {
            std::string t = row_text(r);
            t.erase(t.find_last_not_of(' ') + 1);
            char num[16];
            std::snprintf(num, sizeof num, "%2d|", r);
            out << num << t << "\n";
        }
        out << "--- " << inputs_label << ":";
        size_t first = inputs.size() > 10 ? inputs.size() - 10 : 0;
        for (size_t i = first; i < inputs.size(); ++i)
            out << " [" << visible(inputs[i]) << "]";
        std::string_view tail(term.raw);
        out << "\n--- output tail: " << visible(tail.substr(tail.size() > 600 ? tail.size() - 600 : 0))
            << "\n";
    }
};

// ---- comparing screens ----

namespace {

// Colours as seen: reverse applied, the two defaults kept apart.
constexpr int seen_default_fg = -1;
constexpr int seen_default_bg = -3;

int seen_fg(const Cell &c)
{
    int v = c.reverse ? c.bg : c.fg;
    return v == -1 ? (c.reverse ? seen_default_bg : seen_default_fg) : v;
}

int seen_bg(const Cell &c)
{
    int v = c.reverse ? c.fg : c.bg;
    return v == -1 ? (c.reverse ? seen_default_fg : seen_default_bg) : v;
}

bool look_alike(const Cell &a, const Cell &b, Looks looks)
{
    if (a.text != b.text)
        return false;
    if (looks == Looks::characters)
        return true;
    if (seen_bg(a) != seen_bg(b) || a.underline != b.underline)
        return false;
    if (a.text == " " && !a.underline)
        return true;
    return seen_fg(a) == seen_fg(b) && a.bold == b.bold && a.italic == b.italic &&
           a.blink == b.blink;
}

std::string describe(const Cell &c, Looks looks)
{
    std::string out = "'" + c.text + "'";
    if (looks == Looks::characters)
        return out;
    for (auto [on, name] : {std::pair{c.bold, "bold"}, std::pair{c.italic, "italic"},
                            std::pair{c.underline, "underline"}, std::pair{c.reverse, "reverse"},
                            std::pair{c.blink, "blink"}}) {
        if (on)
            out += std::string(" ") + name;
    }
    if (c.fg != -1)
        out += " fg " + std::to_string(c.fg);
    if (c.bg != -1)
        out += " bg " + std::to_string(c.bg);
    return out;
}

std::string row_of(const Screen &s, int r)
{
    std::string out;
    for (int c = 0; c < s.cols; ++c)
        out += s.at(r, c).text;
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

// The rows listed, with their numbers, "..." where rows are left out.
void show_rows(std::ostream &out, const Screen &s, const std::vector<int> &rows)
{
    int last = -1;
    for (int r : rows) {
        if (last >= 0 && r > last + 1)
            out << "  ...\n";
        char num[16];
        std::snprintf(num, sizeof num, "%3d|", r);
        out << num << row_of(s, r) << "\n";
        last = r;
    }
}

// The screen row an SVG line of screen_svg draws ("" when it names none).
std::string picture_row(const std::string &line)
{
    std::size_t at = line.find(" y=\"");
    if (at == std::string::npos)
        return "";
    int y = std::atoi(line.c_str() + at + 4);
    // texts stand on their baseline, rectangles from the top of the cell
    return "row " + std::to_string(line.compare(0, 5, "<text") == 0 ? (y - 14) / 18 : y / 18);
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

}  // namespace

testing::AssertionResult same_screen(const Screen &expected, const Screen &got, Looks looks)
{
    if (expected.rows != got.rows || expected.cols != got.cols)
        return testing::AssertionFailure()
               << "expected a screen of " << expected.rows << "x" << expected.cols
               << " (rows by columns), got " << got.rows << "x" << got.cols;
    constexpr int listed_at_most = 12;
    constexpr int rows_around = 2;
    int differing = 0;
    std::ostringstream cells;
    std::vector<int> shown;  // the rows to show, in order
    for (int r = 0; r < got.rows; ++r) {
        for (int c = 0; c < got.cols; ++c) {
            if (look_alike(expected.at(r, c), got.at(r, c), looks))
                continue;
            if (++differing > listed_at_most)
                continue;
            cells << "  row " << r << " column " << c << ": expected "
                  << describe(expected.at(r, c), looks) << ", got " << describe(got.at(r, c), looks)
                  << "\n";
            for (int n = std::max(0, r - rows_around); n <= std::min(got.rows - 1, r + rows_around);
                 ++n) {
                if (shown.empty() || n > shown.back())
                    shown.push_back(n);
            }
        }
    }
    if (differing == 0)
        return testing::AssertionSuccess();
    std::ostringstream out;
    out << "the screens differ in " << differing << (differing == 1 ? " cell" : " cells") << ":\n"
        << cells.str();
    if (differing > listed_at_most)
        out << "  and " << differing - listed_at_most << " more\n";
    out << "expected, around them:\n";
    show_rows(out, expected, shown);
    out << "got:\n";
    show_rows(out, got, shown);
    return testing::AssertionFailure() << out.str();
}

testing::AssertionResult same_picture(const std::string &expected, const std::string &got)
{
    if (expected == got)
        return testing::AssertionSuccess();
    const std::vector<std::string> want = lines_of(expected);
    const std::vector<std::string> have = lines_of(got);
    // the lines alike at the start and at the end are left out
    const std::size_t both = std::min(want.size(), have.size());
    std::size_t head = 0;
    while (head < both && want[head] == have[head])
        ++head;
    std::size_t tail = 0;
    while (tail < both - head && want[want.size() - 1 - tail] == have[have.size() - 1 - tail])
        ++tail;
    constexpr std::size_t told_at_most = 6;
    auto tell = [&](std::ostream &out, const std::vector<std::string> &text, const char *mark) {
        std::size_t end = text.size() - tail;
        if (end == head)
            out << "  " << mark << " nothing\n";
        for (std::size_t i = head; i < end && i < head + told_at_most; ++i) {
            std::string row = picture_row(text[i]);
            out << "  " << mark << " " << text[i].substr(0, 300)
                << (row.empty() ? "" : "   (" + row + ")") << "\n";
        }
        if (end > head + told_at_most)
            out << "  " << mark << " and " << end - head - told_at_most << " lines more\n";
    };
    std::ostringstream out;
    out << "the pictures differ after their first " << head << " lines and before their last "
        << tail << "; expected there:\n";
    tell(out, want, "-");
    out << "got there:\n";
    tell(out, have, "+");
    return testing::AssertionFailure() << out.str();
}

// ---- what a Session and a Pty share ----

const char *const default_term = "suite-xterm";

Options Options::screen(int rows, int cols, const std::string &term)
{
    Options o;
    o.rows = rows;
    o.cols = cols;
    o.term = term;
    return o;
}

int Terminal::rows() const
{
    return emulator_->rows();
}

int Terminal::cols() const
{
    return emulator_->cols();
}

std::string Terminal::row(int r) const
{
    return emulator_->row_text(r);
}

std::string Terminal::trimmed(int r) const
{
    std::string t = row(r);
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

std::string Terminal::cells(int r, int from, int to) const
{
    std::string out;
    for (int c = std::max(from, 0); c < std::min(to, cols()); ++c) {
        VTermScreenCell vc;
        std::memset(&vc, 0, sizeof vc);
        if (r < 0 || r >= rows())
            break;
        vterm_screen_get_cell(emulator_->term.screen, VTermPos{r, c}, &vc);
        if (vc.chars[0] == static_cast<uint32_t>(-1))
            continue;  // the right half of a wide character
        out += cell(r, c).text;
    }
    return out;
}

std::string Terminal::text() const
{
    return emulator_->text();
}

Cell Terminal::cell(int r, int c) const
{
    return emulator_->cell(r, c);
}

int Terminal::cursor_row() const
{
    return emulator_->cursor().row;
}

int Terminal::cursor_col() const
{
    return emulator_->cursor().col;
}

bool Terminal::contains(std::string_view needle) const
{
    return emulator_->contains(needle);
}

Screen Terminal::screen() const
{
    Screen out;
    out.rows = rows();
    out.cols = cols();
    out.cells.reserve(static_cast<std::size_t>(out.rows * out.cols));
    for (int r = 0; r < out.rows; ++r) {
        for (int c = 0; c < out.cols; ++c)
            out.cells.push_back(cell(r, c));
    }
    return out;
}

void Terminal::type(std::string_view bytes)
{
    emulator_->type(bytes);
}

testing::AssertionResult Terminal::wait_for(const std::function<bool()> &done,
                                            const std::string &what, double seconds)
{
    Emulator &e = *emulator_;
    auto start = Clock::now();
    for (;;) {
        e.read_output(0);
        if (done()) {
            e.settle(50);
            return testing::AssertionSuccess();
        }
        if (e.gone && e.gone())
            return testing::AssertionFailure()
                   << "the program ended before " << what << "\n" << dump();
        if (seconds_since(start) > seconds)
            return testing::AssertionFailure()
                   << "no " << what << " within " << seconds << " s\n" << dump();
        if (e.term.ended)
            usleep(10000);  // nothing more can come: only the clock moves
        else
            e.read_output(20);
    }
}

testing::AssertionResult Terminal::wait_screen(const Screen &expected, const std::string &what,
                                               Looks looks, double seconds)
{
    testing::AssertionResult shown = wait_for(
        [&] { return static_cast<bool>(same_screen(expected, screen(), looks)); }, what, seconds);
    if (!shown)
        return testing::AssertionFailure()
               << same_screen(expected, screen(), looks).message() << "\n"
               << shown.message();
    return shown;
}

testing::AssertionResult Terminal::wait_text(std::string_view needle, double seconds)
{
    std::string n(needle);
    return wait_for([&] { return contains(n); }, "\"" + n + "\" on the screen", seconds);
}

testing::AssertionResult Terminal::wait_gone(std::string_view needle, double seconds)
{
    std::string n(needle);
    return wait_for([&] { return !contains(n); }, "end of \"" + n + "\" on the screen",
                    seconds);
}

testing::AssertionResult Terminal::wait_row(int r, std::string_view needle, double seconds)
{
    std::string n(needle);
    return wait_for([&] { return row(r).find(n) != std::string::npos; },
                    "\"" + n + "\" on row " + std::to_string(r), seconds);
}

testing::AssertionResult Terminal::wait_ready(double seconds)
{
    return wait_for([&] { return emulator_->modes_set(); }, "terminal modes set by a program",
                    seconds);
}

void Terminal::settle(int quiet_ms)
{
    emulator_->settle(quiet_ms);
}

void Terminal::pump()
{
    emulator_->pump();
}

const std::string &Terminal::raw() const
{
    return emulator_->term.raw;
}

std::size_t Terminal::count_raw(std::string_view seq, std::size_t from) const
{
    return emulator_->count_raw(seq, from);
}

void Terminal::hang_up()
{
    emulator_->hang_up();
}

std::string Terminal::dump() const
{
    return emulator_->dump();
}

// ---- a program on its terminal ----

struct Session::Impl : Emulator {
    std::string program;
    Options options;
    engine::Child child;
    std::chrono::steady_clock::time_point started;
    termios before{};
    termios after{};
    bool have_after = false;
    std::string log_dir;

    Impl()
    {
        after_read = [this](bool ended) {
            // the end of the output: the program and its children are gone
            if (ended && !have_after && tcgetattr(term.master, &after) == 0)
                have_after = true;
            reap(false);
        };
        gone = [this] { return term.ended && child.ended; };
        epilogue = [this](std::ostream &out) {
            if (!child.ended)
                return;
            if (WIFEXITED(child.status))
                out << "--- exited with status " << WEXITSTATUS(child.status) << "\n";
            else if (WIFSIGNALED(child.status))
                out << "--- killed by signal " << WTERMSIG(child.status) << "\n";
        };
    }

    void reap(bool block)
    {
        bool was_ended = child.ended;
        if (engine::reap(child, block) && !was_ended && !have_after && term.master >= 0 &&
            tcgetattr(term.master, &after) == 0)
            have_after = true;
    }
};

Session::Session(const std::string &program, std::vector<std::string> args, Options options)
    : Terminal(nullptr), impl_(new Impl)
{
    emulator_ = impl_;
    Impl &s = *impl_;
    s.program = program;
    s.title = program;
    s.options = options;
    s.log_dir = make_log_dir();

    std::string why;
    if (!engine::open_terminal(s.term, options.rows, options.cols, options.utf8, why)) {
        ADD_FAILURE() << why;
        return;
    }
    set_interactive_modes(s.term.slave);
    s.term.takes_resize_requests = options.takes_resize_requests;
    tcgetattr(s.term.master, &s.before);
    // keys typed before the program starts wait in the terminal's input, so
    // the program finds them at its first read, however late that comes
    if (!options.typed_ahead.empty())
        s.type(options.typed_ahead);
    engine::Launch l = launch(program, args, options, s.log_dir);
    s.started = std::chrono::steady_clock::now();
    bool started = engine::start_on_terminal(s.child, s.term, l, why);
    // the end of the output is then the end of the program and its children
    engine::close_slave(s.term);
    if (!started)
        ADD_FAILURE() << why;
}

Session::~Session()
{
    Impl &s = *impl_;
    engine::kill_and_reap(s.child);
    check_and_remove_logs(s.log_dir, s.program);
    delete impl_;
}

void Session::key(Key k, int times)
{
    std::string bytes = key_bytes(k, impl_->options.term);
    if (bytes.empty()) {
        ADD_FAILURE() << "terminal " << impl_->options.term << " has no such key";
        return;
    }
    for (int i = 0; i < times; ++i)
        type(bytes);
}

void Session::click(int r, int c)
{
    std::string kmous = capability(impl_->options.term, "kmous");
    std::string bytes;
    if (kmous == "\x1b[<") {
        std::string pos = std::to_string(c + 1) + ";" + std::to_string(r + 1);
        bytes = "\x1b[<0;" + pos + "M" + "\x1b[<0;" + pos + "m";
    } else {
        auto code = [](int v) { return std::string(1, static_cast<char>(v)); };
        bytes = "\x1b[M" + code(32) + code(33 + c) + code(33 + r) + "\x1b[M" + code(35) +
                code(33 + c) + code(33 + r);
    }
    type(bytes);
}

void Session::resize(int r, int c)
{
    Impl &s = *impl_;
    pump();
    engine::resize(s.term, r, c);
    s.inputs.push_back("<resize " + std::to_string(r) + "x" + std::to_string(c) + ">");
}

void Session::signal(int sig)
{
    Impl &s = *impl_;
    engine::send_signal(s.child, sig);
    s.inputs.push_back("<signal " + std::to_string(sig) + ">");
}

testing::AssertionResult Session::wait_exit(double seconds)
{
    Impl &s = *impl_;
    auto start = Clock::now();
    while (!(s.child.ended && s.term.ended)) {
        if (seconds_since(start) > seconds)
            return testing::AssertionFailure()
                   << "the program did not end within " << seconds << " s\n" << s.dump();
        s.read_output(20);
        if (s.child.ended && !s.term.ended && seconds_since(start) > seconds / 2)
            break;  // a child of the program keeps the terminal open
    }
    check_and_remove_logs(s.log_dir, s.program);
    s.log_dir.clear();
    return testing::AssertionSuccess();
}

bool Session::running()
{
    impl_->reap(false);
    return impl_->child.pid > 0 && !impl_->child.ended;
}

int Session::exit_code() const
{
    const engine::Child &c = impl_->child;
    return c.ended && WIFEXITED(c.status) ? WEXITSTATUS(c.status) : -1;
}

int Session::term_signal() const
{
    const engine::Child &c = impl_->child;
    return c.ended && WIFSIGNALED(c.status) ? WTERMSIG(c.status) : 0;
}

pid_t Session::pid() const
{
    return impl_->child.pid;
}

std::chrono::steady_clock::time_point Session::started() const
{
    return impl_->started;
}

int Session::bells() const
{
    return impl_->term.bells;
}

int Session::flashes() const
{
    return impl_->term.flashes;
}

testing::AssertionResult Session::modes_restored() const
{
    const Impl &s = *impl_;
    termios now{};
    if (s.have_after) {
        now = s.after;
    } else if (s.term.master < 0 || tcgetattr(s.term.master, &now) != 0) {
        return testing::AssertionFailure() << "cannot read the terminal modes";
    }
    std::string why;
    if (same_modes(s.before, now, why))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "terminal modes changed:" << why << "\n" << s.dump();
}

termios Session::modes() const
{
    termios now{};
    if (impl_->term.master >= 0)
        tcgetattr(impl_->term.master, &now);
    return now;
}

termios Session::first_modes() const
{
    return impl_->before;
}

void Session::set_modes(const termios &modes)
{
    if (impl_->term.master >= 0)
        tcsetattr(impl_->term.master, TCSANOW, &modes);
    impl_->inputs.push_back("<modes set>");
}

void Session::clear_screen()
{
    pump();
    static constexpr char clear[] = "\x1b[m\x1b[H\x1b[2J";
    vterm_input_write(impl_->term.vt, clear, sizeof clear - 1);
    impl_->inputs.push_back("<screen cleared>");
}

testing::AssertionResult same_modes(const termios &expected, const termios &actual)
{
    std::string why;
    if (same_modes(expected, actual, why))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "terminal modes differ:" << why;
}

testing::AssertionResult Session::given_back() const
{
    const Impl &s = *impl_;
    testing::AssertionResult modes = modes_restored();
    if (!modes)
        return modes;
    std::string why;
    if (s.term.alt_screen)
        why += " the alternate screen is still shown;";
    // The emulator keeps the cursor's visibility with a saved cursor (ESC 7)
    // and brings it back with the saved one, which a real terminal does not:
    // so what counts is the program's last word on it.
    std::size_t hidden = s.term.raw.rfind("\x1b[?25l");
    std::size_t shown = s.term.raw.rfind("\x1b[?25h");
    if (hidden != std::string::npos && (shown == std::string::npos || shown < hidden))
        why += " the cursor is hidden;";
    VTermState *state = vterm_obtain_state(s.term.vt);
    for (auto [attr, name] : {std::pair{VTERM_ATTR_BOLD, "bold"},
                              {VTERM_ATTR_UNDERLINE, "underline"},
                              {VTERM_ATTR_REVERSE, "reverse"},
                              {VTERM_ATTR_BLINK, "blink"},
                              {VTERM_ATTR_ITALIC, "italic"}}) {
        VTermValue v{};
        vterm_state_get_penattr(state, attr, &v);
        if (attr == VTERM_ATTR_UNDERLINE ? v.number != 0 : v.boolean != 0)
            why += std::string(" ") + name + " is still on;";
    }
    for (auto [attr, name] : {std::pair{VTERM_ATTR_FOREGROUND, "foreground"},
                              {VTERM_ATTR_BACKGROUND, "background"}}) {
        VTermValue v{};
        vterm_state_get_penattr(state, attr, &v);
        bool is_default = attr == VTERM_ATTR_FOREGROUND ? VTERM_COLOR_IS_DEFAULT_FG(&v.color)
                                                        : VTERM_COLOR_IS_DEFAULT_BG(&v.color);
        if (!is_default)
            why += std::string(" a ") + name + " colour is still set;";
    }
    if (why.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the terminal is not given back:" << why << "\n"
                                       << s.dump();
}

// ---- the screen as a picture (common/screen) ----

std::string Session::svg() const
{
    return screen_svg(impl_->term.screen, rows(), cols());
}

Batch run_batch(const std::string &program, std::vector<std::string> args, Options options,
                double seconds)
{
    Batch out;
    std::string log_dir = make_log_dir();
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return out;
    }
    engine::Child child;
    std::string why;
    if (!engine::start_detached(child, launch(program, args, options, log_dir), out_pipe[1],
                                err_pipe[1], why))
        ADD_FAILURE() << why;
    close(out_pipe[1]);
    close(err_pipe[1]);

    auto start = Clock::now();
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&out.out, &out.err};
    int open_count = 2;
    while (open_count > 0) {
        if (seconds_since(start) > seconds) {
            out.timed_out = true;
            engine::send_signal(child, SIGKILL);
            break;
        }
        if (poll(fds, 2, 50) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (pollfd &p : fds)
        if (p.fd >= 0)
            close(p.fd);
    if (engine::reap(child, true)) {
        if (WIFEXITED(child.status))
            out.exit_code = WEXITSTATUS(child.status);
        if (WIFSIGNALED(child.status))
            out.term_signal = WTERMSIG(child.status);
    }
    for (const std::string *sink : {&out.out, &out.err})
        if (sink->find('\x1b') != std::string::npos || sink->find('\a') != std::string::npos)
            out.touched_terminal = true;
    check_and_remove_logs(log_dir, program);
    return out;
}

// ---- a second terminal ----

struct Pty::Impl : Emulator {
    termios opened{};
};

Pty::Pty(int rows, int cols, bool utf8) : Terminal(nullptr), impl_(new Impl)
{
    emulator_ = impl_;
    Impl &p = *impl_;
    std::string why;
    if (!engine::open_terminal(p.term, rows, cols, utf8, why))
        ADD_FAILURE() << why;
    p.title = "terminal " + p.term.path;
    p.inputs_label = "typed there";
    if (p.term.slave < 0)
        return;
    // The modes of an ordinary interactive terminal, as a Session's.
    set_interactive_modes(p.term.slave);
    tcgetattr(p.term.master, &p.opened);
}

Pty::~Pty()
{
    delete impl_;
}

const std::string &Pty::path() const
{
    return impl_->term.path;
}

int Pty::unread_input() const
{
    int n = 0;
    if (impl_->term.slave < 0 || ioctl(impl_->term.slave, FIONREAD, &n) != 0)
        return -1;
    return n;
}

testing::AssertionResult Pty::modes_restored() const
{
    const Impl &p = *impl_;
    termios now{};
    if (p.term.master < 0 || tcgetattr(p.term.master, &now) != 0)
        return testing::AssertionFailure() << "cannot read the modes of " << p.term.path;
    std::string why;
    if (same_modes(p.opened, now, why))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "modes of " << p.term.path << " changed:" << why << "\n"
                                       << dump();
}

std::string failing_alloc_library()
{
    return SUITE_FAILING_ALLOC;
}

}  // namespace harness
