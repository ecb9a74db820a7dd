// Every program once in a real terminal multiplexer: tmux, on a server of
// the test's own (its own socket and an empty configuration, never the
// user's), at 80x24 under its own terminal type tmux-256color:
//   - the screen at the program's steady moment has the text the emulator
//     library shows for the same run (where the moment is the same from run
//     to run);
//   - its keys reach it, knightmove's keypad through tmux's own keypad keys;
//   - the resize round trip (1x1, 5x3, 20x10, 200x60, back to 80x24) brings
//     the same screen back;
//   - it ends as usual, and tmux's pane flags show the terminal given back:
//     the alternate screen left, the cursor shown, keypad, mouse, insert and
//     origin modes off, wrapping on; the pane's terminal is in line modes.
// Without tmux installed the tests are skipped, saying so.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <ostream>
#include <utility>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"
#include "harness.h"
#include "programs.h"
#include "support.h"

using harness::Session;

namespace {

using Program = harness::Suite_program;

constexpr const char *tmux_path = "/usr/bin/tmux";
constexpr const char *tmux_term = "tmux-256color";

// The character DEC's special graphics set shows for a letter, as the
// emulator library shows it (the letter itself where the set has none).
std::string line_drawing(char c)
{
    switch (c) {
    case 'j': return "┘";
    case 'k': return "┐";
    case 'l': return "┌";
    case 'm': return "└";
    case 'n': return "┼";
    case 'q': return "─";
    case 't': return "├";
    case 'u': return "┤";
    case 'v': return "┴";
    case 'w': return "┬";
    case 'x': return "│";
    case '`': return "◆";
    case 'a': return "▒";
    case 'f': return "°";
    case 'g': return "±";
    case '~': return "·";
    case 'o': return "⎺";
    case 'p': return "⎻";
    case 'r': return "⎼";
    case 's': return "⎽";
    case '0': return "█";
    case 'y': return "≤";
    case 'z': return "≥";
    case '{': return "π";
    case '|': return "≠";
    case '}': return "£";
    default: return std::string(1, c);
    }
}

// A tmux server of the test's own, with one session "t" of one pane.
class Tmux {
public:
    Tmux() : dir_("tmux-test")
    {
        socket_ = dir_.file("socket");
        dir_.write("tmux.conf",
                   std::string("set -g default-terminal ") + tmux_term + "\n"
                   "set -g status off\n"          // the pane is the whole 80x24
                   "set -g remain-on-exit on\n"   // the pane's flags outlive the program
                   "set -g escape-time 0\n"
                   "set -g history-limit 0\n");
    }
    ~Tmux() { run({"kill-server"}); }
    Tmux(const Tmux &) = delete;
    Tmux &operator=(const Tmux &) = delete;

    struct Result {
        int status = -1;
        std::string out;
        std::string err;
    };

    // tmux -S socket -f conf ARGS, its output collected.
    Result run(const std::vector<std::string> &args) const
    {
        Result r;
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return r;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, 0);
            for (int fd : {out[0], out[1], err[0], err[1], null_fd})
                close(fd);
            setenv("LC_ALL", "C.UTF-8", 1);
            unsetenv("TMUX");
            std::vector<std::string> all = {tmux_path, "-S", socket_, "-f",
                                            dir_.file("tmux.conf")};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char *> argv;
            for (std::string &a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(tmux_path, argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string *sinks[2] = {&r.out, &r.err};
        int open_count = 2;
        while (open_count > 0) {
            if (poll(fds, 2, 1000) < 0 && errno != EINTR)
                break;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buf[4096];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<std::size_t>(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_count;
                }
            }
        }
        int st = 0;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    }

    // Starts the program in the session's one pane, in its directory, with
    // the environment the harness gives a program.
    testing::AssertionResult start(const Program &p, const harness::Scratch &scratch,
                                   const std::vector<std::string> &args,
                                   const std::string &faketime)
    {
        // The program runs under a shell that keeps the pane open after it,
        // touching nothing, so that the pane's flags are what the program
        // left (tmux resets them for a pane whose process is gone).
        std::string script = "cd " + harness::shell_quoted(scratch.path) + " || exit 126\nenv";
        std::vector<std::string> env = {
            "TERMINFO_DIRS=" + std::string(SUITE_BIN_DIR) +
                "/terminfo:/etc/terminfo:/lib/terminfo:/usr/share/terminfo",
            "ESCDELAY=25", "TZ=UTC", "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0",
            "LC_ALL=C"};
        if (!faketime.empty()) {
            env.push_back(std::string("LD_PRELOAD=") + engine::faketime_library);
            env.push_back("FAKETIME=" + faketime);
            env.push_back("FAKETIME_NO_CACHE=1");
        }
        env.insert(env.end(), p.env.begin(), p.env.end());
        for (const std::string &e : env)
            script += " " + harness::shell_quoted(e);
        script += " " + harness::shell_quoted(harness::program_path(p.name));
        for (const std::string &a : args)
            script += " " + harness::shell_quoted(a);
        script += "\necho $? > " + harness::shell_quoted(dir_.file("status")) +
                  "\nexec sleep 100000\n";
        dir_.write("run.sh", script);
        Result r = run({"new-session", "-d", "-x", "80", "-y", "24", "-s", "t",
                        "/bin/sh " + harness::shell_quoted(dir_.file("run.sh"))});
        if (r.status != 0)
            return testing::AssertionFailure() << "tmux new-session: " << r.err;
        return testing::AssertionSuccess();
    }

    // An interactive shell with job control in the session's one pane, with
    // the environment the harness gives a program and the prompt "$ ".
    testing::AssertionResult start_shell()
    {
        std::string command = "env -i PATH=/usr/bin:/bin 'PS1=$ '";
        for (const std::string &e :
             {"TERMINFO_DIRS=" + std::string(SUITE_BIN_DIR) +
                  "/terminfo:/etc/terminfo:/lib/terminfo:/usr/share/terminfo",
              std::string("TERM=") + tmux_term, std::string("LC_ALL=C"),
              std::string("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0")})
            command += " " + harness::shell_quoted(e);
        command += " /bin/bash --norc --noprofile -i";
        Result r = run({"new-session", "-d", "-x", "80", "-y", "24", "-s", "t", command});
        if (r.status != 0)
            return testing::AssertionFailure() << "tmux new-session: " << r.err;
        return testing::AssertionSuccess();
    }

    // The pane's rows as text, its line drawing as the characters shown,
    // trailing blanks cut.
    std::vector<std::string> screen() const
    {
        Result r = run({"capture-pane", "-e", "-p", "-t", "t"});
        std::vector<std::string> rows;
        std::string row;
        bool drawing = false;
        const std::string &s = r.out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            if (c == '\n') {
                // the character set carries on into the next row
                row.erase(row.find_last_not_of(' ') + 1);
                rows.push_back(row);
                row.clear();
            } else if (c == '\016') {
                drawing = true;
            } else if (c == '\017') {
                drawing = false;
            } else if (c == '\x1b') {
                // a control sequence: its parameters up to its final byte
                if (i + 1 < s.size() && s[i + 1] == '[') {
                    i += 2;
                    while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7e))
                        ++i;
                } else if (i + 2 < s.size() && (s[i + 1] == '(' || s[i + 1] == ')')) {
                    drawing = s[i + 2] == '0';
                    i += 2;
                } else {
                    ++i;
                }
            } else {
                row += drawing ? line_drawing(c) : std::string(1, c);
            }
        }
        return rows;
    }

    std::string text() const
    {
        std::string all;
        for (const std::string &row : screen())
            all += row + "\n";
        return all;
    }

    // the needle on a row, its trailing blanks aside (the rows have none)
    bool contains(std::string needle) const
    {
        needle.erase(needle.find_last_not_of(' ') + 1);
        return text().find(needle) != std::string::npos;
    }

    std::string format(const std::string &f) const
    {
        std::string out = run({"display-message", "-p", "-t", "t", f}).out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    // the program has ended: the shell after it has written its status
    bool dead() const { return !dir_.read("status").empty(); }

    // its exit status; 128 + the signal when a signal ended it
    std::string status() const
    {
        std::string st = dir_.read("status");
        while (!st.empty() && st.back() == '\n')
            st.pop_back();
        return st;
    }

    // canonical mode is off on the pane's terminal: the program has set
    // its own modes
    bool program_modes_set() const
    {
        std::string tty = format("#{pane_tty}");
        int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        termios t{};
        bool set = tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) == 0;
        close(fd);
        return set;
    }

    // the pane's terminal is back in the modes of a shell's line: canonical
    // input, echo and signals on
    bool line_modes() const
    {
        std::string tty = format("#{pane_tty}");
        int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        termios t{};
        const tcflag_t wanted = ICANON | ECHO | ISIG;
        bool back = tcgetattr(fd, &t) == 0 && (t.c_lflag & wanted) == wanted;
        close(fd);
        return back;
    }

    // the pane's terminal is rows by cols, and the program has taken that
    // size: no resize signal is pending for it and it sleeps, waiting
    bool waiting_at(int rows, int cols) const
    {
        std::string tty = format("#{pane_tty}");
        int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        winsize ws{};
        bool sized = ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row == rows && ws.ws_col == cols;
        close(fd);
        pid_t pid = program_pid();
        if (!sized || pid <= 0)
            return false;
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        const unsigned long long winch = 1ull << (SIGWINCH - 1);
        bool sleeping = false;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("State:\tS", 0) == 0)
                sleeping = true;
            if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
                if (std::stoull(line.substr(7), nullptr, 16) & winch)
                    return false;
            }
        }
        return sleeping;
    }

    // the program's process: the one child of the pane's shell
    pid_t program_pid() const
    {
        std::string shell = format("#{pane_pid}");
        std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
        long pid = 0;
        children >> pid;
        return static_cast<pid_t>(pid);
    }

    testing::AssertionResult wait_for(const std::function<bool()> &done, const std::string &what,
                                      double seconds = harness::deadline())
    {
        auto start = std::chrono::steady_clock::now();
        while (!done()) {
            std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            if (spent.count() > seconds)
                return testing::AssertionFailure() << "no " << what << " in tmux within "
                                                   << seconds << " s\n" << text();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return testing::AssertionSuccess();
    }

    testing::AssertionResult wait_text(const std::string &needle)
    {
        return wait_for([&] { return contains(needle); }, "\"" + needle + "\"");
    }

    // until the screen has stayed the same for quiet_ms (or the deadline)
    void settle(int quiet_ms = 300)
    {
        auto start = std::chrono::steady_clock::now();
        auto since = start;
        std::vector<std::string> last = screen();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            auto now = std::chrono::steady_clock::now();
            std::vector<std::string> shown = screen();
            if (shown != last) {
                last = shown;
                since = now;
            }
            if (std::chrono::duration<double>(now - since).count() * 1000 >= quiet_ms ||
                std::chrono::duration<double>(now - start).count() > 2.0)
                return;
        }
    }

    void type(const std::string &keys) { run({"send-keys", "-t", "t", "-l", "--", keys}); }
    void key(const std::string &name) { run({"send-keys", "-t", "t", name}); }
    void resize(int rows, int cols)
    {
        run({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
    }

private:
    harness::Temp_dir dir_;
    std::string socket_;
};

// equal texts, row by row, or the first that differs
testing::AssertionResult same_rows(const std::vector<std::string> &expected,
                                   const std::vector<std::string> &shown)
{
    std::size_t n = std::max(expected.size(), shown.size());
    for (std::size_t r = 0; r < n; ++r) {
        std::string a = r < expected.size() ? expected[r] : "";
        std::string b = r < shown.size() ? shown[r] : "";
        if (a != b)
            return testing::AssertionFailure() << "row " << r << " differs:\n  expected \"" << a
                                               << "\"\n  shown    \"" << b << "\"";
    }
    return testing::AssertionSuccess();
}

// The emulator library's screen for the same run to the same moment.
std::vector<std::string> emulator_rows(const Program &p)
{
    harness::Scratch dir(p);
    Session s(p.name, harness::moment_args(p), harness::moment_options(dir, p, 24, 80, tmux_term));
    EXPECT_TRUE(harness::reach_moment(s, p));
    std::vector<std::string> rows;
    for (int r = 0; r < s.rows(); ++r)
        rows.push_back(s.trimmed(r));
    return rows;
}

// Programs whose steady moment is a different frame from run to run: the
// frames before 's' is read depend on the clock.
bool moment_repeats(const Program &p)
{
    for (const harness::Step &step : p.to_moment) {
        if (step.keys == "s")
            return false;
    }
    return true;
}

class InTmux : public testing::TestWithParam<Program> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TOOL(tmux_path) << " (the set-up's test packages need tmux)";
        ASSERT_TRUE(harness::is_built(GetParam()));
    }
};

TEST_P(InTmux, ScreenKeysRoundTripAndTheTerminalGivenBack)
{
    const Program &p = GetParam();
    const bool steady = !p.moment.empty();
    harness::Scratch dir(p);
    Tmux tmux;
    ASSERT_TRUE(tmux.start(p, dir, steady ? harness::moment_args(p) : p.args,
                           steady ? p.moment_clock : ""));
    ASSERT_EQ(tmux.format("#{pane_width}x#{pane_height}"), "80x24");
    if (steady) {
        SCOPED_TRACE("at " + p.moment);
        // its modes set, so that its keys reach its key reads
        if (p.curses_screen) {
            ASSERT_TRUE(tmux.wait_for([&] { return tmux.program_modes_set(); },
                                      "the program's terminal modes"));
        }
        tmux.settle();
        ASSERT_TRUE(harness::take_steps(tmux, p.to_moment));
        if (!p.moment_text.empty()) {
            ASSERT_TRUE(tmux.wait_text(p.moment_text));
        }
        tmux.settle();
        std::vector<std::string> before = tmux.screen();
        if (moment_repeats(p)) {
            EXPECT_TRUE(same_rows(emulator_rows(p), before))
                << "the emulator library and tmux show the moment differently";
        }
        const std::vector<std::pair<int, int>> trip = {{1, 1}, {3, 5}, {10, 20}, {60, 200}};
        for (auto [rows, cols] : trip) {
            tmux.resize(rows, cols);
            tmux.settle(100);
        }
        tmux.resize(24, 80);
        EXPECT_TRUE(tmux.wait_for([&] { return same_rows(before, tmux.screen()); },
                                  "the same screen after the round trip"))
            << same_rows(before, tmux.screen()).message();
        if (p.name == "knightmove") {
            // the last size may reach the program after the picture is back,
            // and its signal, coming in the middle of a key's sequence, would
            // cut the sequence short
            ASSERT_TRUE(tmux.wait_for([&] { return tmux.waiting_at(24, 80); },
                                      "the program waiting at 24x80"));
            // tmux's keypad in application mode: keypad 1 moves, keypad 5 selects
            tmux.key("KP1");
            tmux.key("KP5");
            EXPECT_TRUE(tmux.wait_text("Move 1"));
            EXPECT_FALSE(tmux.dead()) << "a keypad key ended the game";
        } else if (!p.key_after.empty()) {
            // the last size may reach the program after the picture is
            // already back (oneline then drops what is being typed)
            tmux.settle(300);
            tmux.type(p.key_after);
            EXPECT_TRUE(tmux.wait_text(p.key_shows));
        }
        for (const harness::Step &step : p.from_moment) {
            if (!step.wait.empty()) {
                EXPECT_TRUE(tmux.wait_text(step.wait));
            }
            tmux.type(step.keys);
        }
        if (p.repeat_last && !p.from_moment.empty()) {
            for (int i = 0; i < 40 && !tmux.wait_for([&] { return tmux.dead(); }, "its end", 0.5);
                 ++i)
                tmux.type(p.from_moment.back().keys);
        }
    } else {
        SCOPED_TRACE(p.no_moment);
        ASSERT_TRUE(tmux.wait_for([&] { return !tmux.text().empty() || tmux.dead(); },
                                  "the first output"));
        if (p.ends_on_signal) {
            tmux.settle(200);
            pid_t pid = tmux.program_pid();
            ASSERT_GT(pid, 0);
            kill(pid, SIGTERM);
        }
    }
    ASSERT_TRUE(tmux.wait_for([&] { return tmux.dead(); }, "the program's end",
                              harness::deadline(20)));
    EXPECT_EQ(tmux.status(), std::to_string(p.status));
    // the terminal given back, as tmux keeps it
    EXPECT_EQ(tmux.format("alternate #{alternate_on} cursor #{cursor_flag} keypad "
                          "#{keypad_flag} keypad-cursor #{keypad_cursor_flag} mouse "
                          "#{mouse_any_flag} insert #{insert_flag} origin #{origin_flag} "
                          "wrap #{wrap_flag}"),
              "alternate 0 cursor 1 keypad 0 keypad-cursor 0 mouse 0 insert 0 origin 0 wrap 1")
        << tmux.text();
    EXPECT_TRUE(tmux.line_modes()) << "the pane's terminal is left in the program's modes";
}

// The pane's screen, its colours included (the big digits are coloured
// blanks), stays the same for this long: a clock that stands.
testing::AssertionResult stands_still(Tmux &tmux, int quiet_ms)
{
    auto styled = [&] { return tmux.run({"capture-pane", "-e", "-p", "-t", "t"}).out; };
    return tmux.wait_for(
        [&] {
            std::string before = styled();
            std::this_thread::sleep_for(std::chrono::milliseconds(quiet_ms));
            return styled() == before;
        },
        "the screen standing still");
}

// digiclock stopped with 's', then one resize, then 'q': the 'q' ends it
// with status 0, with no second key.
TEST(Tmux, DigiclockStoppedEndsOnQAfterAResize)
{
    SKIP_WITHOUT_TOOL(tmux_path) << " (the set-up's test packages need tmux)";
    Program p = harness::suite_program("digiclock");
    ASSERT_TRUE(harness::is_built(p));
    harness::Scratch dir(p);
    Tmux tmux;
    ASSERT_TRUE(tmux.start(p, dir, {}, ""));
    ASSERT_TRUE(tmux.wait_for([&] { return tmux.program_modes_set(); },
                              "the program's terminal modes"));
    ASSERT_TRUE(tmux.wait_text("┌"));
    tmux.type("s");
    // a running clock changes its seconds every pass, about once a second
    ASSERT_TRUE(stands_still(tmux, 1500));
    tmux.resize(20, 70);
    ASSERT_TRUE(tmux.wait_for([&] { return tmux.format("#{pane_width}x#{pane_height}") == "70x20"; },
                              "the smaller pane"));
    ASSERT_TRUE(stands_still(tmux, 300));
    tmux.type("q");
    ASSERT_TRUE(tmux.wait_for([&] { return tmux.dead(); }, "the program's end"))
        << "'q' after the resize did not end the clock";
    EXPECT_EQ(tmux.status(), "0");
}

// The two programs that drive the terminal themselves, run by a shell with
// job control: ^Z gives the pane back (cursor shown, attributes and colours
// off, the shell's report and prompt on a screen of their own for dotfield,
// which clears it), fg takes it again (cursor hidden) and the program goes
// on to its end.
struct Suspended {
    const char *program;
    const char *command;       // typed at the prompt
    const char *shows;         // on the screen while it runs
    const char *end_keys;      // after fg, what ends it ("" it ends itself)
    const char *status;        // then
};

void PrintTo(const Suspended &c, std::ostream *out)
{
    *out << c.program;
}

class SuspendInTmux : public testing::TestWithParam<Suspended> {};

TEST_P(SuspendInTmux, GivesThePaneBackAndTakesItAgain)
{
    const Suspended &c = GetParam();
    SKIP_WITHOUT_TOOL(tmux_path) << " (the set-up's test packages need tmux)";
    Tmux tmux;
    ASSERT_TRUE(tmux.start_shell());
    ASSERT_TRUE(tmux.wait_text("$"));
    tmux.type(harness::program_path(c.program) + " " + c.command);
    tmux.key("Enter");
    ASSERT_TRUE(tmux.wait_text(c.shows));
    ASSERT_TRUE(tmux.wait_for([&] { return tmux.format("#{cursor_flag}") == "0"; },
                              "the cursor hidden"));
    tmux.key("C-z");
    ASSERT_TRUE(tmux.wait_text("Stopped"));
    ASSERT_TRUE(tmux.wait_for([&] { return tmux.format("#{cursor_flag}") == "1"; },
                              "the cursor shown"));
    if (std::string(c.program) == "dotfield") {
        EXPECT_FALSE(tmux.contains("*")) << "the prompt among the dots\n" << tmux.text();
    }
    // the shell's prompt is written with no attribute or colour in force
    std::string styled = tmux.run({"capture-pane", "-e", "-p", "-t", "t"}).out;
    std::size_t report = styled.find("[1]+");
    ASSERT_NE(report, std::string::npos) << styled;
    EXPECT_EQ(styled.find("\x1b[", report), std::string::npos) << styled;
    tmux.type("fg");
    tmux.key("Enter");
    ASSERT_TRUE(tmux.wait_for([&] { return tmux.format("#{cursor_flag}") == "0"; },
                              "the cursor hidden again"));
    if (*c.end_keys != '\0')
        tmux.key(c.end_keys);
    ASSERT_TRUE(tmux.wait_for([&] { return tmux.format("#{cursor_flag}") == "1"; },
                              "the end", harness::deadline(20)));
    tmux.type("echo status=$?");
    tmux.key("Enter");
    EXPECT_TRUE(tmux.wait_text(std::string("status=") + c.status));
}

INSTANTIATE_TEST_SUITE_P(
    DrivenDirectly, SuspendInTmux,
    testing::Values(Suspended{"dotfield", "", "*", "C-c", "1"},
                    Suspended{"slidetext", "sli", "s", "", "0"}),
    [](const testing::TestParamInfo<Suspended> &param) {
        return std::string(param.param.program);
    });

INSTANTIATE_TEST_SUITE_P(EveryProgram, InTmux, testing::ValuesIn(harness::suite_programs()),
                         [](const testing::TestParamInfo<Program> &param) {
                             return param.param.name;
                         });

}  // namespace
