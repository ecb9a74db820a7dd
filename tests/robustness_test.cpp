// Every program of the suite held to the same promise, whatever a user or
// the system throws at it:
//   - screens narrow but tall and wide but short (4x24, 8x24, 80x2, 200x3)
//     are survived, and the picture is back at 80x24;
//   - SIGQUIT gives the terminal back and ends the program as the signal
//     does; a stop it did not see (kill -STOP) then SIGCONT puts its modes
//     back and redraws its screen;
//   - a storm of seeded random input (printable and control keys, the
//     terminal's function and arrow keys, stray escape sequences, mouse
//     clicks) with resizes from 1x1 up to 60x200 mixed in, after which it
//     still ends on its own quit keys (or on SIGTERM) in good time;
//   - however it ends (its quit keys, SIGINT, SIGTERM, SIGHUP, its input at
//     end of file, the terminal hung up) it ends, and the terminal is given
//     back: modes, alternate screen, cursor, attributes; SIGINT and SIGTERM
//     end it with its own status where it notes them, as the signal does
//     where it does not;
//   - while it waits for a key it uses no processor time;
//   - a key read from a window that a resize, taken in by a refresh between
//     two reads, has left beyond the smaller screen gives that resize, and
//     nothing is drawn outside the screen.
// The programs are those listed in programs/index.txt, each of which must be
// built; one added later is covered by its row there. The suite-wide table
// (tests/harness/programs.cpp) says how a program is started and ended
// where the defaults do not fit.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "programs.h"
#include "support.h"

using harness::Key;
using harness::Options;
using harness::Session;

namespace {

using Program = harness::Suite_program;
using harness::Scratch;
using harness::options_for;

// Processor time (user and system) the process has used, in seconds.
double cpu_seconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::atol(field.c_str());
        if (i == 15) {
            stime = std::atol(field.c_str());
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---- the storm ----

constexpr std::array<Key, 21> named_keys = {
    Key::Up,  Key::Down, Key::Left, Key::Right, Key::Home,     Key::End, Key::PageUp,
    Key::PageDown, Key::Insert, Key::Delete, Key::Backspace, Key::Enter, Key::KeypadEnter,
    Key::A1,  Key::C3,   Key::B2,   Key::F1,    Key::F2,       Key::F5,  Key::F10, Key::F12,
};

constexpr std::array<const char *, 7> stray_sequences = {
    "\x1b[", "\x1b[99~", "\x1bO", "\x1b[1;2", "\x1b[<0;500;500M", "\x1b[M   ", "\x1b\x1b[A",
};

// The control characters that the terminal itself turns into signals or
// flow control; the storm leaves them to the endings.
bool is_terminal_special(char c)
{
    return c == 3 || c == 17 || c == 19 || c == 26 || c == 28;
}

struct Storm {
    std::mt19937 random;
    const Program &program;

    bool allowed(char c) const
    {
        if (c == '\x1b' && !program.stray_escapes)
            return false;
        return !is_terminal_special(c) && program.quit.find(c) == std::string::npos &&
               program.never_typed.find(c) == std::string::npos;
    }

    bool allowed(const std::string &bytes) const
    {
        if (bytes.size() == 1 && bytes[0] == '\x1b' && !program.stray_escapes)
            return false;
        return std::all_of(bytes.begin(), bytes.end(), [this](char c) {
            return c == '\x1b' || allowed(c);
        });
    }

    std::string some_keys(char lowest, char highest)
    {
        std::string keys;
        int n = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < n; ++i) {
            char c = static_cast<char>(lowest + random() % (highest - lowest + 1));
            if (allowed(c))
                keys += c;
        }
        return keys;
    }

    // One event sent to the session.
    void step(Session &s)
    {
        unsigned kind = random() % 100;
        if (kind < 40) {
            s.type(some_keys(' ', '~'));
        } else if (kind < 52) {
            s.type(some_keys(1, 31));
        } else if (kind < 70) {
            Key key = named_keys[random() % named_keys.size()];
            std::string bytes = harness::key_bytes(key);
            bool kept_out = std::find(program.never_keys.begin(), program.never_keys.end(),
                                      key) != program.never_keys.end();
            if (!bytes.empty() && allowed(bytes) && !kept_out)
                s.type(bytes);
        } else if (kind < 78) {
            if (program.stray_escapes)
                s.type(stray_sequences[random() % stray_sequences.size()]);
        } else if (kind < 88) {
            s.click(static_cast<int>(random() % static_cast<unsigned>(s.rows())),
                    static_cast<int>(random() % static_cast<unsigned>(s.cols())));
        } else {
            // the corners of the range, and screens narrow but tall and
            // wide but short, where windows laid out for 80x24 end up
            // beyond an edge
            static constexpr std::array<std::pair<int, int>, 8> sizes = {
                {{1, 1}, {2, 3}, {60, 200}, {24, 80}, {24, 4}, {24, 8}, {2, 80}, {3, 200}}};
            auto [r, c] = kind < 96 ? sizes[random() % sizes.size()]
                                    : std::pair<int, int>{1 + static_cast<int>(random() % 60),
                                                          1 + static_cast<int>(random() % 200)};
            s.resize(r, c);
        }
        s.pump();
    }
};

// The process ended as a program of the suite may: not by a crash signal.
testing::AssertionResult ended_cleanly(const Session &s)
{
    int sig = s.term_signal();
    if (sig == 0 || sig == SIGHUP || sig == SIGINT || sig == SIGTERM)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "killed by signal " << sig << "\n" << s.dump();
}

// Waits until the program has set up its terminal, or for its first output
// where it sets no modes of its own.
testing::AssertionResult started(Session &s, const Program &p)
{
    if (p.curses_screen)
        return s.wait_ready();
    return s.wait_for([&] { return !s.raw().empty() || !s.running(); }, "the first output");
}

// Types the quit keys, and again every half second while the program goes
// on: a prompt, a stage or a pass under way may take them one at a time, and
// a prompt that gives way after some seconds must not be missed.
void quit(Session &s, const Program &p)
{
    auto start = std::chrono::steady_clock::now();
    s.type(p.quit);
    while (!s.wait_exit(0.5)) {
        std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (spent.count() > harness::deadline(10.0))
            return;
        s.type(p.quit);
    }
}

class Robustness : public testing::TestWithParam<Program> {
protected:
    void SetUp() override { ASSERT_TRUE(harness::is_built(GetParam())); }
};

TEST_P(Robustness, StormThenQuit)
{
    const Program &p = GetParam();
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (replay: this program, this seed)");
        Scratch dir(p);
        Session s(p.name, p.args, options_for(dir, p));
        ASSERT_TRUE(started(s, p));
        Storm storm{std::mt19937(seed), p};
        for (int i = 0; i < 150 && s.running(); ++i)
            storm.step(s);
        if (s.running()) {
            s.resize(24, 80);
            s.settle();
        }
        // keys of the storm still queued may end a program of a few steps
        if (s.running()) {
            if (p.quit.empty() || p.ends_by_itself || p.slow_to_drain)
                s.signal(SIGTERM);
            else
                quit(s, p);
        }
        ASSERT_TRUE(s.wait_exit());
        EXPECT_TRUE(ended_cleanly(s));
        EXPECT_TRUE(s.given_back());
    }
}

// The end a signal brought: the status a program that notes it ends with
// (status), or, where it does not (status -1), the signal itself, as it
// would end any program, so that the shell or the launcher sees it.
testing::AssertionResult ended_by(const Session &s, int sig, int status)
{
    if (status < 0 && s.term_signal() == sig)
        return testing::AssertionSuccess();
    if (status >= 0 && s.term_signal() == 0 && s.exit_code() == status)
        return testing::AssertionSuccess();
    testing::AssertionResult r = testing::AssertionFailure();
    if (status < 0)
        r << "not ended by signal " << sig;
    else
        r << "not ended with status " << status;
    return r << " (status " << s.exit_code() << ", signal " << s.term_signal() << ")\n"
             << s.dump();
}

// Every way a program can be ended, with the terminal given back after each.
TEST_P(Robustness, EveryEndingGivesTheTerminalBack)
{
    const Program &p = GetParam();
    struct Ending {
        const char *name;
        std::function<void(Session &)> act;
        bool applies;
        bool terminal_left;  // false once the terminal itself is gone
        int sig;             // the signal sent, 0 for none
        int status;          // its status after sig, as ended_by takes it
    };
    const Ending endings[] = {
        {"its quit keys", [&](Session &s) { quit(s, p); }, !p.quit.empty(), true, 0, 0},
        {"SIGINT", [](Session &s) { s.signal(SIGINT); }, true, true, SIGINT, p.interrupt_status},
        {"SIGTERM", [](Session &s) { s.signal(SIGTERM); }, true, true, SIGTERM,
         p.terminate_status},
        {"SIGHUP", [](Session &s) { s.signal(SIGHUP); }, true, true, 0, 0},
        {"the terminal hung up", [](Session &s) { s.hang_up(); }, true, false, 0, 0},
    };
    for (const Ending &e : endings) {
        if (!e.applies)
            continue;
        SCOPED_TRACE(e.name);
        Scratch dir(p);
        Session s(p.name, p.args, options_for(dir, p));
        ASSERT_TRUE(started(s, p));
        s.settle();
        e.act(s);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_TRUE(ended_cleanly(s));
        // one that ends by itself may be gone before the signal comes
        if (e.sig != 0 && !p.ends_by_itself) {
            EXPECT_TRUE(ended_by(s, e.sig, e.status));
        }
        if (e.terminal_left) {
            EXPECT_TRUE(s.given_back());
        }
    }
}

// Input at its end from the start: a program that reads keys ends instead
// of waiting for ever or spinning.
TEST_P(Robustness, InputAtItsEndEndsIt)
{
    const Program &p = GetParam();
    if (!p.reads_keys)
        GTEST_SKIP() << p.name << " reads no keys";
    Scratch dir(p);
    Options o = options_for(dir, p);
    o.stdin_path = "/dev/null";
    Session s(p.name, p.args, o);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_TRUE(ended_cleanly(s));
    EXPECT_TRUE(s.given_back());
}

// While it waits for a key, a program uses no processor time.
TEST_P(Robustness, WaitingForAKeyCostsNothing)
{
    const Program &p = GetParam();
    if (!p.waits_idle)
        GTEST_SKIP() << p.name << " runs on while it waits";
    Scratch dir(p);
    Session s(p.name, p.args, options_for(dir, p));
    ASSERT_TRUE(started(s, p));
    s.settle(200);
    double before = cpu_seconds(s.pid());
    // a real wait while the program is meant to sleep in its key read
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double used = cpu_seconds(s.pid()) - before;
    EXPECT_LT(used, 0.1) << p.name << " used " << used << " s of processor in 0.5 s of waiting";
    s.signal(SIGKILL);
}

testing::AssertionResult given_back(const Session &s, const Program &p)
{
    return p.curses_screen ? s.given_back() : s.modes_restored();
}

// From 80x24 to a screen narrow but tall or wide but short, and back: no
// crash (the sanitizer build reports any read out of bounds), and at a
// steady moment the same picture again.
TEST_P(Robustness, NarrowAndShortScreensAndBack)
{
    const Program &p = GetParam();
    struct Size {
        int rows;
        int cols;
    };
    for (Size size : {Size{24, 4}, Size{24, 8}, Size{2, 80}, Size{3, 200}}) {
        SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
        Scratch dir(p);
        const bool steady = !p.moment.empty();
        Session s(p.name, steady ? harness::moment_args(p) : p.args,
                  steady ? harness::moment_options(dir, p) : options_for(dir, p));
        if (steady) {
            ASSERT_TRUE(harness::reach_moment(s, p));
        } else {
            ASSERT_TRUE(started(s, p));
            s.settle();
        }
        harness::Screen_shot before = harness::shot_of(s);
        s.resize(size.rows, size.cols);
        s.settle(200);
        s.resize(24, 80);
        if (steady) {
            EXPECT_TRUE(harness::wait_screen(s, before, "the picture of " + p.moment + " again"));
            EXPECT_TRUE(harness::end_from_moment(s, p));
        } else {
            s.settle();
            if (s.running())
                s.signal(SIGTERM);
            ASSERT_TRUE(s.wait_exit());
            EXPECT_TRUE(ended_cleanly(s));
        }
        EXPECT_TRUE(given_back(s, p));
    }
}

// ^\ (SIGQUIT): the terminal given back, then the end the signal brings
// (a program that notes its first signals ends with status 1 as on the
// others).
TEST_P(Robustness, QuitSignalGivesTheTerminalBack)
{
    const Program &p = GetParam();
    if (!p.curses_screen && p.ends_by_itself && !p.notes_quit)
        GTEST_SKIP() << p.name << " sets up no terminal and ends as soon as it has written";
    Scratch dir(p);
    // one that ends by itself is caught where it waits for a key
    bool at_moment = p.ends_by_itself && !p.moment_args.empty();
    Session s(p.name, at_moment ? p.moment_args : p.args, options_for(dir, p));
    ASSERT_TRUE(started(s, p));
    s.settle();
    ASSERT_TRUE(s.running());
    s.signal(SIGQUIT);
    ASSERT_TRUE(s.wait_exit());
    if (p.notes_quit) {
        EXPECT_EQ(s.term_signal(), 0) << s.dump();
        EXPECT_EQ(s.exit_code(), 1) << s.dump();
    } else {
        EXPECT_EQ(s.term_signal(), SIGQUIT) << s.dump();
    }
    EXPECT_TRUE(given_back(s, p));
    // a program that asked for the mouse leaves it off: clicks must not type
    // at the shell
    std::size_t on = s.raw().rfind("\x1b[?1000h");
    std::size_t off = s.raw().rfind("\x1b[?1000l");
    EXPECT_TRUE(on == std::string::npos || (off != std::string::npos && off > on))
        << "mouse reporting left on\n" << s.dump();
}

// kill -STOP, then SIGCONT, with the shell's modes and a cleared screen in
// between (as a shell that took the terminal back leaves them): the
// program's modes come back and its picture is drawn again, all of it.
TEST_P(Robustness, StopAndContinueRedraws)
{
    const Program &p = GetParam();
    if (!p.curses_screen)
        GTEST_SKIP() << p.name << " sets up no curses screen: it keeps no modes or picture of its own";
    ASSERT_FALSE(p.moment.empty()) << p.name << ": " << p.no_moment;
    Scratch dir(p);
    Session s(p.name, harness::moment_args(p), harness::moment_options(dir, p));
    ASSERT_TRUE(harness::reach_moment(s, p));
    harness::Screen_shot before = harness::shot_of(s);
    termios program_modes = s.modes();
    s.signal(SIGSTOP);
    ASSERT_TRUE(s.wait_for([&] { return harness::stopped(s.pid()); }, "the program stopped"));
    s.set_modes(s.first_modes());
    s.clear_screen();
    s.signal(SIGCONT);
    EXPECT_TRUE(s.wait_for(
        [&] { return harness::same_modes(program_modes, s.modes()); }, "its modes back"))
        << harness::same_modes(program_modes, s.modes()).message();
    EXPECT_TRUE(harness::wait_screen(s, before, "the picture of " + p.moment + " again"));
    if (!p.key_after.empty()) {
        s.type(p.key_after);
        EXPECT_TRUE(s.wait_text(p.key_shows));
    }
    EXPECT_TRUE(harness::end_from_moment(s, p));
    EXPECT_TRUE(s.given_back());
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, Robustness, testing::ValuesIn(harness::suite_programs()),
                         [](const testing::TestParamInfo<Program> &param) {
                             return param.param.name;
                         });

// A program that opens a window for a key (a help box, a message) and reads
// the next key from it: a resize that comes meanwhile is taken in by the
// window's refresh, and the read refreshes the window once more, now placed
// beyond the screen's edges (it crashed there). The probe reads the resize
// as its key and shows it once the screen has grown back.
TEST(KeyReads, WindowLeftBeyondAShrunkScreenGivesTheResize)
{
    // from 60x200 the window lies at rows 15 to 44, columns 50 to 149
    static constexpr std::array<std::pair<int, int>, 6> sizes = {
        {{60, 8}, {24, 60}, {10, 200}, {12, 40}, {2, 3}, {1, 1}}};
    for (auto [rows, cols] : sizes) {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        Session s("keyread_probe", {}, Options::screen(60, 200));
        ASSERT_TRUE(s.wait_text("waiting"));
        s.resize(rows, cols);
        s.type("x");
        // the first letter of what it shows fits any screen
        ASSERT_TRUE(s.wait_for([&] { return s.cells(0, 0, 1) == "k"; }, "the key shown"));
        s.resize(24, 80);
        EXPECT_TRUE(s.wait_text("key KEY_RESIZE"));
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.given_back());
    }
}

}  // namespace
