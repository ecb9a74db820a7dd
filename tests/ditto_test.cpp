// ditto end to end: the usage text and the refused operands, keys copied to
// the own terminal and to named terminals (each read by an emulator of its
// own), keys typed on the named terminals left unread, resizes not copied,
// the terminal type of every screen, and the end at Control-D or when the
// own input ends or goes away, with every terminal given back.
#include "harness.h"
#include "support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <string>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using harness::Options;
using harness::Pty;
using harness::Session;

constexpr const char *usage_line = "usage: ditto [terminal1 ...]\n";
constexpr const char *xterm_enter = "\x1b[?1049h";  // smcup of xterm-256color
constexpr const char *xterm_leave = "\x1b[?1049l";  // rmcup

// A directory of the test's own, with a regular file and a FIFO in it.
struct Scratch {
    harness::Temp_dir made{"ditto-test"};
    const std::string &dir = made.path;
    std::string file;
    std::string fifo;
    Scratch()
    {
        if (dir.empty()) {
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
            return;
        }
        file = dir + "/plain";
        fifo = dir + "/fifo";
        if (FILE *f = std::fopen(file.c_str(), "w")) {
            std::fputs("kept\n", f);
            std::fclose(f);
        }
        if (mkfifo(fifo.c_str(), 0600) != 0)
            ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
    }
};

std::string file_text(const std::string &path)
{
    std::string out;
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            out += static_cast<char>(c);
        std::fclose(f);
    }
    return out;
}

// Waits until ditto has made its screen on every named terminal and set the
// own terminal's modes.
testing::AssertionResult wait_screens(Session &s, std::vector<Pty *> named)
{
    for (Pty *p : named) {
        testing::AssertionResult ready = p->wait_ready();
        if (!ready)
            return ready << s.dump();
    }
    return s.wait_ready();
}

}  // namespace

TEST(Ditto, NoOperandGivesTheUsage)
{
    harness::Batch b = harness::run_batch("ditto");
    EXPECT_EQ(b.err, usage_line);
    EXPECT_EQ(b.out, "");
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_FALSE(b.touched_terminal);
}

TEST(Ditto, OperandsThatAreNoTerminalAreRefusedBeforeAnyScreen)
{
    Scratch scratch;
    Pty good;
    const std::string not_a_tty = std::strerror(ENOTTY);
    const std::string missing = scratch.dir + "/missing";
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{scratch.file}, "", scratch.file + ": " + not_a_tty + "\n"},
        {{scratch.dir}, "", scratch.dir + ": " + not_a_tty + "\n"},
        // a FIFO is never opened: the open would wait for a writer
        {{scratch.fifo}, "", scratch.fifo + ": " + not_a_tty + "\n"},
        // a character device, but no terminal
        {{"/dev/null"}, "", "/dev/null: " + not_a_tty + "\n"},
        {{missing}, "", missing + ": " + std::strerror(ENOENT) + "\n"},
        // every operand is opened before any screen: the terminal named
        // first is opened and then left untouched
        {{good.path(), "/dev/null"}, "opened " + good.path() + "\n",
         "/dev/null: " + not_a_tty + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        harness::Batch b = harness::run_batch("ditto", c.args);
        EXPECT_FALSE(b.timed_out);
        EXPECT_EQ(b.err, c.err);
        EXPECT_EQ(b.out, c.out);
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_FALSE(b.touched_terminal);
    }
    good.pump();
    EXPECT_EQ(good.raw(), "");
    EXPECT_TRUE(good.modes_restored());
    // nothing was created or written to
    EXPECT_EQ(access(missing.c_str(), F_OK), -1);
    EXPECT_EQ(file_text(scratch.file), "kept\n");

    // on the own terminal too, nothing but the message
    Session s("ditto", {"/dev/null"});
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_EQ(s.raw(), "/dev/null: " + not_a_tty + "\r\n");
    EXPECT_TRUE(s.modes_restored());
}

TEST(Ditto, KeysShowOnEveryTerminalUntilControlD)
{
    Pty first(12, 40);
    Pty second(24, 80);
    Session s("ditto", {first.path(), second.path()});
    ASSERT_TRUE(wait_screens(s, {&first, &second}));
    EXPECT_EQ(s.count_raw("opened " + first.path() + "\r\nopened " + second.path() + "\r\n"),
              1u);

    // typed on a named terminal: never read
    first.type("zz");
    second.type("yy");

    // newline, tab and backspace as waddch treats them; a function key
    // arrives as its bytes, the escape shown as ^[
    s.type("hello\r");
    s.type("a\tb\r");
    s.type("xy\bz\r");
    s.type(harness::key_bytes(harness::Key::F1) + "\r");
    const std::vector<std::string> expected = {"hello", "a       b", "xz", "^[OP"};
    auto shows_keys = [&](auto &t) {
        for (std::size_t r = 0; r < expected.size(); ++r) {
            std::string row = t.row(static_cast<int>(r));
            if (row.substr(0, row.find_last_not_of(' ') + 1) != expected[r])
                return false;
        }
        return true;
    };
    for (Pty *p : {&first, &second}) {
        SCOPED_TRACE(p->path());
        ASSERT_TRUE(p->wait_for([&] { return shows_keys(*p); }, "the keys typed"));
        EXPECT_FALSE(p->contains("zz"));
        EXPECT_FALSE(p->contains("yy"));
    }
    ASSERT_TRUE(s.wait_for([&] { return shows_keys(s); }, "the keys typed"));
    EXPECT_FALSE(s.contains("zz"));
    EXPECT_EQ(first.unread_input(), 2);
    EXPECT_EQ(second.unread_input(), 2);

    // the screens scroll at the bottom
    std::string lines;
    for (int i = 1; i <= 12; ++i)
        lines += "line " + std::to_string(i) + "\r";
    s.type(lines);
    ASSERT_TRUE(first.wait_row(10, "line 12"));
    EXPECT_EQ(first.row(0).substr(0, 7), "line 2 ");
    ASSERT_TRUE(second.wait_row(15, "line 12"));
    EXPECT_EQ(second.row(0).substr(0, 5), "hello");

    s.type(harness::ctrl('D'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
    for (Pty *p : {&first, &second}) {
        SCOPED_TRACE(p->path());
        p->pump();
        EXPECT_TRUE(p->modes_restored());
        EXPECT_EQ(p->count_raw(xterm_leave), 1u);
        EXPECT_EQ(p->unread_input(), 2);
    }
}

TEST(Ditto, ResizeOfTheOwnTerminalIsNotCopied)
{
    Pty other;
    Session s("ditto", {other.path()});
    ASSERT_TRUE(wait_screens(s, {&other}));
    s.type("a");
    ASSERT_TRUE(other.wait_row(0, "a"));
    // larger, then smaller than the named terminal: nothing shows for the
    // resize, and the named screen goes on at its own size
    for (auto [rows, cols, key] : {std::tuple{30, 100, "b"}, std::tuple{10, 20, "c"}}) {
        SCOPED_TRACE(key);
        s.resize(rows, cols);
        s.type(key);
        std::string shown = std::string("abc").substr(0, key[0] - 'a' + 1);
        ASSERT_TRUE(other.wait_row(0, shown)) << s.dump();
        EXPECT_EQ(other.row(0), shown + std::string(80 - shown.size(), ' '));
        ASSERT_TRUE(s.wait_row(0, shown));
    }
    s.type("\r" + std::string(30, 'x'));
    ASSERT_TRUE(other.wait_row(1, std::string(30, 'x')));
    s.type(harness::ctrl('D'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
    EXPECT_TRUE(other.modes_restored());
}

TEST(Ditto, EveryScreenTakesTheOwnTerminalType)
{
    struct Case {
        const char *term;
        const char *clear;    // the type's clear sequence
        bool alternate;       // enters the alternate screen
    };
    const std::vector<Case> cases = {
        {"xterm-256color", "\x1b[H\x1b[2J", true},
        {"vt100", "\x1b[H\x1b[J", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.term);
        Pty other;
        Options o;
        o.term = c.term;
        Session s("ditto", {other.path()}, o);
        ASSERT_TRUE(wait_screens(s, {&other}));
        s.type("k");
        ASSERT_TRUE(other.wait_row(0, "k"));
        EXPECT_GE(other.count_raw(c.clear), 1u);
        EXPECT_EQ(other.count_raw(xterm_enter) > 0, c.alternate);
        s.type(harness::ctrl('D'));
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
}

TEST(Ditto, OwnInputEndingEndsEveryScreen)
{
    // ditto's own input comes from elsewhere than its screen: the null
    // device (input ends at once), or a terminal that is hung up
    struct Case {
        const char *name;
        bool hang_up;
    };
    for (Case c : {Case{"end of file", false}, Case{"terminal gone", true}}) {
        SCOPED_TRACE(c.name);
        Pty other;
        Pty input;
        std::string from = c.hang_up ? input.path() : "/dev/null";
        Session s("/bin/sh",
                  {"-c", "exec \"$0\" \"$1\" < \"$2\"", harness::program_path("ditto"),
                   other.path(), from});
        if (c.hang_up) {
            ASSERT_TRUE(wait_screens(s, {&other}));
            input.type("k\r");
            ASSERT_TRUE(other.wait_row(0, "k"));
            input.hang_up();
        }
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(s.contains("ditto: no more input from the terminal"));
        EXPECT_EQ(s.count_raw("ditto: "), 1u);
        EXPECT_EQ(s.count_raw(xterm_leave), 1u);
        EXPECT_TRUE(s.modes_restored());
        other.pump();
        EXPECT_EQ(other.count_raw(xterm_enter), 1u);
        EXPECT_EQ(other.count_raw(xterm_leave), 1u);
        EXPECT_TRUE(other.modes_restored());
    }
}

// ^S typed on a named terminal stops its output: the own terminal goes on
// at once, the named one gets everything once ^Q lets it take output again,
// without another key, and ^C still ends the program with every terminal
// given back.
TEST(Ditto, StoppedTerminalHoldsNothingUp)
{
    Pty other;
    Session s("ditto", {other.path()});
    ASSERT_TRUE(wait_screens(s, {&other}));
    s.type("a");
    ASSERT_TRUE(other.wait_row(0, "a"));
    other.type("\x13");  // ^S
    const std::string line(60, 'b');
    s.type(line + "\rc");
    ASSERT_TRUE(s.wait_row(1, "c"));
    ASSERT_TRUE(s.wait_row(0, "a" + line));
    other.pump();
    EXPECT_FALSE(other.contains("c")) << other.dump();
    other.type("\x11");  // ^Q
    ASSERT_TRUE(other.wait_row(1, "c"));
    EXPECT_EQ(other.row(0).substr(0, 61), "a" + line);

    other.type("\x13");
    s.type("d");
    ASSERT_TRUE(s.wait_row(1, "cd"));
    s.signal(SIGINT);
    ASSERT_TRUE(s.wait_exit());
    // every screen ended, then the end the signal brings
    EXPECT_EQ(s.term_signal(), SIGINT) << s.dump();
    EXPECT_TRUE(s.given_back());
    EXPECT_TRUE(other.modes_restored());
    other.type("\x11");
}

// A terminal whose reader has stopped reading fills up: ditto drops it,
// with a message at the end, and goes on with the others at full speed.
TEST(Ditto, TerminalThatTakesNothingIsDropped)
{
    Pty stuck;
    Pty other;
    Session s("ditto", {stuck.path(), other.path()});
    ASSERT_TRUE(wait_screens(s, {&stuck, &other}));
    // nothing reads the stuck terminal from here on; well over what the
    // system and ditto hold for it is typed
    const std::string line = std::string(70, 'x') + "\r";
    std::string page;
    for (int i = 0; i < 40; ++i)
        page += line;
    for (int round = 0; round < 80; ++round) {
        std::string mark = "round " + std::to_string(round);
        s.type(page + mark + "\r");
        ASSERT_TRUE(s.wait_text(mark));
        other.pump();
    }
    s.type("end\r");
    ASSERT_TRUE(other.wait_text("end"));
    ASSERT_TRUE(s.wait_text("end"));
    s.type(harness::ctrl('D'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.contains("ditto: " + stuck.path() +
                           ": took no output for too long; no longer copied to"))
        << s.dump();
    EXPECT_EQ(s.count_raw("ditto: "), 1u);
    EXPECT_TRUE(s.given_back());
    EXPECT_TRUE(stuck.modes_restored());
    stuck.pump();
    EXPECT_FALSE(stuck.contains("end"));
    other.pump();
    EXPECT_TRUE(other.modes_restored());
    EXPECT_EQ(other.count_raw(xterm_leave), 1u);
}

TEST(Ditto, RefusesTerminalMastersAndNamesAnUnknownType)
{
    harness::Batch b = harness::run_batch("ditto", {"/dev/ptmx"});
    EXPECT_FALSE(b.timed_out);
    EXPECT_EQ(b.err, "/dev/ptmx: the master side of a pseudo-terminal, not a terminal\n");
    EXPECT_EQ(b.out, "");
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_FALSE(b.touched_terminal);

    Pty other;
    Options o;
    o.term = "suite-no-such-terminal";
    Session s("ditto", {other.path()}, o);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 1);
    // the type is checked before any device is opened
    EXPECT_EQ(s.raw(), "ditto: cannot set up terminal type \"suite-no-such-terminal\"\r\n");
    EXPECT_TRUE(s.modes_restored());
    other.pump();
    EXPECT_EQ(other.raw(), "");
    EXPECT_TRUE(other.modes_restored());
}

// A terminal whose output is stopped before ditto starts could not have its
// modes set without waiting for ever: it is refused, before any screen.
TEST(Ditto, TerminalStoppedAtTheStartIsRefused)
{
    Pty stopped;
    stopped.type("\x13");  // ^S
    harness::Batch b = harness::run_batch("ditto", {stopped.path()});
    EXPECT_FALSE(b.timed_out);
    EXPECT_EQ(b.err, stopped.path() + ": the terminal takes no output\n");
    EXPECT_EQ(b.out, "");
    EXPECT_EQ(b.exit_code, 1);
    stopped.type("\x11");  // ^Q
    stopped.pump();
    EXPECT_EQ(stopped.raw(), "");
    EXPECT_TRUE(stopped.modes_restored());
}

// ^Z gives the own terminal back as every program does (the alternate
// screen left, the shell's modes), and fg takes it again with the picture
// drawn anew. (Started here without a shell's job control, the stop itself
// passes at once.)
TEST(Ditto, SuspendAndResume)
{
    Pty other;
    Session s("ditto", {other.path()});
    ASSERT_TRUE(wait_screens(s, {&other}));
    s.type("before");
    ASSERT_TRUE(s.wait_row(0, "before"));
    ASSERT_TRUE(other.wait_row(0, "before"));
    std::size_t typed_at = s.raw().size();
    s.type(harness::ctrl('Z'));
    ASSERT_TRUE(s.wait_for(
        [&] {
            std::size_t left = s.raw().find(xterm_leave, typed_at);
            return left != std::string::npos &&
                   s.raw().find(xterm_enter, left) != std::string::npos &&
                   s.row(0).find("before") == 0;
        },
        "the screen left and taken again"));
    ASSERT_TRUE(s.wait_ready());
    s.type(" after");
    ASSERT_TRUE(other.wait_row(0, "before after"));
    ASSERT_TRUE(s.wait_row(0, "before after"));
    EXPECT_FALSE(other.contains("^Z"));
    s.type(harness::ctrl('D'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.given_back());
}

namespace {

// Sizes (rows, columns) a terminal goes through: down to one cell and up
// to 200x60, then narrow but tall and wide but short, each time back to
// 80x24.
const std::vector<std::pair<int, int>> resize_storm = {
    {1, 1}, {3, 5}, {10, 20}, {60, 200}, {24, 80}, {24, 4}, {24, 80}, {24, 8},
    {24, 80}, {2, 80}, {24, 80}, {3, 200}, {24, 80},
};

}  // namespace

// The own terminal shrinks and grows back: the own screen shows all it
// showed before, in step with the named terminal, and keys go on.
TEST(Ditto, OwnScreenKeepsItsPictureThroughResizes)
{
    Pty other;
    Session s("ditto", {other.path()});
    ASSERT_TRUE(wait_screens(s, {&other}));
    const std::string wide(75, 'w');
    s.type("first line\rsecond\tline\r" + wide);
    ASSERT_TRUE(s.wait_row(2, wide));
    ASSERT_TRUE(other.wait_row(2, wide));
    const std::string before = s.text();
    ASSERT_TRUE(harness::resizes_keep_the_screen(s, resize_storm, before, 2, 75));
    s.type("!");
    ASSERT_TRUE(other.wait_row(2, wide + "!"));
    ASSERT_TRUE(s.wait_row(2, wide + "!"));
    EXPECT_EQ(s.row(0).substr(0, 10), "first line");
    s.type(harness::ctrl('D'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.given_back());
    EXPECT_TRUE(other.modes_restored());
}

// kill -STOP, then SIGCONT, with the shell's modes and a cleared screen in
// between on the own terminal: its modes come back and its screen is drawn
// again, and keys are copied on.
TEST(Ditto, StopAndContinuePutsModesAndScreenBack)
{
    Scratch scratch;
    const std::string tty_file = scratch.dir + "/tty";
    Pty other;
    Session s("/bin/sh", {"-c", "tty > \"$0\"; exec \"$1\" \"$2\"", tty_file,
                          harness::program_path("ditto"), other.path()});
    ASSERT_TRUE(wait_screens(s, {&other}));
    s.type("kept");
    ASSERT_TRUE(s.wait_row(0, "kept"));
    ASSERT_TRUE(other.wait_row(0, "kept"));
    s.signal(SIGSTOP);
    ASSERT_TRUE(s.wait_for([&] { return harness::stopped(s.pid()); }, "the program stopped"));
    std::string tty;
    std::ifstream(tty_file) >> tty;
    ASSERT_FALSE(tty.empty());
    ASSERT_EQ(std::system(("stty sane < " + tty + " && printf '\\033[H\\033[2J' > " + tty).c_str()),
              0);
    ASSERT_TRUE(s.wait_gone("kept"));
    s.signal(SIGCONT);
    ASSERT_TRUE(s.wait_ready());
    ASSERT_TRUE(s.wait_row(0, "kept"));
    s.type("!");
    ASSERT_TRUE(s.wait_row(0, "kept!"));
    ASSERT_TRUE(other.wait_row(0, "kept!"));
    s.type(harness::ctrl('D'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.given_back());
}

// A hang-up, a quit or a crash gives the named terminals back too, not only
// the own one: their modes as before, the alternate screen left.
TEST(Ditto, SignalsThatEndAtOnceGiveEveryTerminalBack)
{
    for (int sig : {SIGHUP, SIGQUIT, SIGSEGV}) {
        SCOPED_TRACE(sig);
        Pty other;
        Session s("ditto", {other.path()});
        ASSERT_TRUE(wait_screens(s, {&other}));
        s.type("k");
        ASSERT_TRUE(other.wait_row(0, "k"));
        s.signal(sig);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.term_signal(), sig);
        ASSERT_TRUE(other.wait_for([&] { return other.modes_restored(); }, "the modes back"));
        other.pump();
        std::size_t entered = other.raw().rfind("\x1b[?1049h");
        std::size_t left = other.raw().rfind("\x1b[?1049l");
        EXPECT_TRUE(entered == std::string::npos || (left != std::string::npos && left > entered))
            << other.dump();
    }
}
