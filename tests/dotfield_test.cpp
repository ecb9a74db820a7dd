// dotfield end to end: the exact stream of dots for each kind of terminal
// description (the random draws in their order, the colour branch against
// the monochrome one), every cursor address inside the field at any size,
// the restore on a signal as the very last output, and the terminals it
// refuses.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support.h"

#include <curses.h>
#include <term.h>

using harness::Batch;
using harness::Options;
using harness::Session;

namespace {

// The strings dotfield sends, as terminfo holds them ("" when absent).
struct Description {
    std::string clear;
    std::string civis;
    std::string cnorm;
    std::string cup;
    std::string setaf;
    std::string setab;
    std::string oc;
    std::string op;
    std::string rev;
    std::string sgr0;
};

Description load(const std::string &term)
{
    auto caps = harness::string_capabilities(
        term, {"clear", "civis", "cnorm", "cup", "setaf", "setab", "oc", "op", "rev", "sgr0"});
    Description d;
    d.clear = caps["clear"];
    d.civis = caps["civis"];
    d.cnorm = caps["cnorm"];
    d.cup = caps["cup"];
    d.setaf = caps["setaf"];
    d.setab = caps["setab"];
    d.oc = caps["oc"];
    d.op = caps["op"];
    d.rev = caps["rev"];
    d.sgr0 = caps["sgr0"];
    return d;
}

std::string with(const std::string &cap, long a, long b = 0)
{
    return tparm(cap.c_str(), a, b);
}

float fraction()
{
    return static_cast<float>(std::rand() & 0x7fff) / 32768.0f;
}

enum class Branch { colour, reverse, plain };

// The clear, the hidden cursor and the first steps that dotfield sends
// after srand(seed), with colours chosen among `colours`: the model the
// tests hold the program to.
std::string expected_start(const Description &d, Branch branch, int colours, unsigned seed,
                           int rows, int cols, int steps)
{
    std::srand(seed);
    std::string out = d.clear + d.civis;
    auto place = [](float span, int size) {
        return std::clamp(static_cast<int>(fraction() * span) + 2, 0, size - 1);
    };
    for (int i = 0; i < steps; ++i) {
        int x = place(static_cast<float>(cols - 4), cols);
        int y = place(static_cast<float>(rows - 4), rows);
        char ch = fraction() > 0.9f ? '*' : ' ';
        out += with(d.cup, y, x);
        if (branch == Branch::colour) {
            int colour = static_cast<int>(fraction() * static_cast<float>(colours));
            out += with(fraction() > 0.01f ? d.setaf : d.setab, colour);
        } else if (branch == Branch::reverse && fraction() <= 0.01f) {
            out += fraction() > 0.6f ? d.rev : d.sgr0;
        }
        out += ch;
    }
    return out;
}

std::string restore_of(const Description &d)
{
    return d.sgr0 + (d.oc.empty() ? d.op : d.oc) + d.clear + d.cnorm;
}

Options on(const std::string &term, int rows = 24, int cols = 80)
{
    Options o;
    o.term = term;
    o.rows = rows;
    o.cols = cols;
    return o;
}

// Cursor addresses "ESC [ row ; col H" in the output, 0-based.
std::vector<std::pair<int, int>> addresses(const std::string &raw)
{
    std::vector<std::pair<int, int>> found;
    for (std::size_t at = raw.find("\x1b["); at != std::string::npos;
         at = raw.find("\x1b[", at + 2)) {
        std::size_t i = at + 2;
        int row = 0, col = 0;
        std::size_t digits = 0;
        while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9')
            row = row * 10 + (raw[i++] - '0'), ++digits;
        if (digits == 0 || i >= raw.size() || raw[i++] != ';')
            continue;
        digits = 0;
        while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9')
            col = col * 10 + (raw[i++] - '0'), ++digits;
        if (digits > 0 && i < raw.size() && raw[i] == 'H')
            found.emplace_back(row - 1, col - 1);
    }
    return found;
}

struct Stream {
    const char *what;
    std::string term;
    Branch branch;
    int colours;
    int sig;  // what ends the run
};

TEST(DotField, DrawsTheRandomStreamAndRestoresLastOnASignal)
{
    constexpr int steps = 2000;
    const std::vector<Stream> streams = {
        {"eight colours", "suite-dotfield-full", Branch::colour, 8, SIGTERM},
        {"colours put back by the default pair", "suite-dotfield-oponly", Branch::colour, 8,
         SIGINT},
        {"colours without oc and op: monochrome", "suite-dotfield-noreset", Branch::reverse, 0,
         SIGHUP},
        {"monochrome with reverse video", "suite-dotfield-mono", Branch::reverse, 0, SIGQUIT},
        {"monochrome without reverse video", "suite-dotfield-plain", Branch::plain, 0, SIGUSR1},
        {"a single colour: monochrome", "suite-dotfield-onecolour", Branch::reverse, 0,
         SIGALRM},
    };
    for (const Stream &c : streams) {
        SCOPED_TRACE(c.what);
        Description d = load(c.term);
        auto first = static_cast<unsigned>(std::time(nullptr));
        Session s("dotfield", {}, on(c.term));
        ASSERT_TRUE(s.wait_for([&] { return s.raw().size() > 100000; }, "a few thousand dots"));
        auto last = static_cast<unsigned>(std::time(nullptr));
        s.signal(c.sig);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        const std::string &raw = s.raw();

        // the seed is the time of the start: one second of those around it
        std::string expected;
        for (unsigned seed = first - 1; seed <= last + 1; ++seed) {
            std::string start = expected_start(d, c.branch, c.colours, seed, 24, 80, 20);
            if (raw.compare(0, start.size(), start) == 0) {
                expected = expected_start(d, c.branch, c.colours, seed, 24, 80, steps);
                break;
            }
        }
        ASSERT_FALSE(expected.empty()) << "no seed explains the start\n" << s.dump();
        EXPECT_EQ(raw.substr(0, expected.size()), expected);

        // what each branch sends, and what it never sends
        std::size_t foreground = s.count_raw(with(d.setaf, 1));
        std::size_t reverse = s.count_raw(d.rev);
        EXPECT_EQ(foreground > 0, c.branch == Branch::colour);
        EXPECT_EQ(reverse > 0, c.branch == Branch::reverse);

        // the restore closes the output, right after a whole step
        std::string restore = restore_of(d);
        ASSERT_GT(raw.size(), restore.size());
        EXPECT_EQ(raw.substr(raw.size() - restore.size()), restore) << s.dump();
        char dot = raw[raw.size() - restore.size() - 1];
        EXPECT_TRUE(dot == '*' || dot == ' ') << int(dot);
        EXPECT_EQ(s.text(), std::string(24, '\n'));
        EXPECT_TRUE(s.modes_restored());
    }
}

struct Size {
    int rows;
    int cols;
};

TEST(DotField, EveryAddressStaysInsideTheFieldAtAnySize)
{
    const std::vector<Size> sizes = {{24, 80}, {7, 9}, {5, 5}, {4, 4}, {3, 3}, {2, 7}, {1, 1}};
    for (const Size &size : sizes) {
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
        Session s("dotfield", {}, on("suite-dotfield-full", size.rows, size.cols));
        ASSERT_TRUE(s.wait_for([&] { return addresses(s.raw()).size() >= 3000; },
                               "three thousand dots"));
        s.signal(SIGTERM);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);

        // inside the two-cell border; a screen too small for one keeps
        // every dot on its one nearest line or column
        auto span = [](int n) {
            return n < 5 ? std::make_pair(std::min(2, n - 1), std::min(2, n - 1))
                         : std::make_pair(2, n - 3);
        };
        auto [top, bottom] = span(size.rows);
        auto [left, right] = span(size.cols);
        int min_row = size.rows, max_row = -1, min_col = size.cols, max_col = -1;
        for (auto [r, c] : addresses(s.raw())) {
            min_row = std::min(min_row, r);
            max_row = std::max(max_row, r);
            min_col = std::min(min_col, c);
            max_col = std::max(max_col, c);
        }
        EXPECT_EQ(min_row, top);
        EXPECT_EQ(max_row, bottom);
        EXPECT_EQ(min_col, left);
        EXPECT_EQ(max_col, right);
    }
}

TEST(DotField, CrashSignalRestoresAndCrashesAsBefore)
{
    Session s("dotfield", {}, on("suite-dotfield-full"));
    ASSERT_TRUE(s.wait_for([&] { return s.raw().size() > 1000; }, "dots"));
    s.signal(SIGSEGV);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.term_signal(), SIGSEGV);
    std::string tail = s.raw().substr(s.raw().rfind('H'));
    EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos) << s.dump();
}

// An interactive shell on the terminal, with job control as a person has
// it: ^Z stops the program it runs in the foreground, fg continues it.
Options shell_on(const std::string &term)
{
    Options o = on(term);
    o.env = {"PS1=$ "};
    return o;
}

const std::vector<std::string> interactive_shell = {"--norc", "--noprofile", "-i"};

// The cursor's last word in the output from `from` on: shown or hidden.
bool cursor_shown_last(const std::string &raw, std::size_t from)
{
    std::size_t hidden = raw.rfind("\x1b[?25l");
    std::size_t shown = raw.rfind("\x1b[?25h");
    return shown != std::string::npos && shown >= from &&
           (hidden == std::string::npos || hidden < shown);
}

// ^Z gives the terminal back as the program's end does (attributes off, the
// terminal's colours, the screen cleared, the cursor shown), so the shell's
// report and prompt stand alone on the screen in its own colours; fg takes
// it again (cleared, cursor hidden) and the dots go on; ^C still ends it.
TEST(DotField, SuspendGivesTheTerminalBackAndFgTakesItAgain)
{
    Description d = load("suite-dotfield-full");
    Session s("/bin/bash", interactive_shell, shell_on("suite-dotfield-full"));
    ASSERT_TRUE(s.wait_row(0, "$"));
    s.type(harness::program_path("dotfield") + "\r");
    ASSERT_TRUE(s.wait_for([&] { return s.raw().size() > 20000 && s.contains("*"); }, "dots"));

    std::size_t stop_at = s.raw().size();
    s.type(harness::ctrl('Z'));
    ASSERT_TRUE(s.wait_text("Stopped"));
    ASSERT_TRUE(s.wait_for([&] { return s.trimmed(s.cursor_row()) == "$"; }, "the prompt"));
    EXPECT_NE(s.raw().find(restore_of(d), stop_at), std::string::npos) << s.dump();
    EXPECT_FALSE(s.contains("*")) << "the prompt among the dots\n" << s.dump();
    EXPECT_TRUE(cursor_shown_last(s.raw(), stop_at)) << s.dump();
    for (int c = 0; c < 4; ++c) {
        harness::Cell cell = s.cell(s.cursor_row() - 1, c);
        EXPECT_EQ(cell.fg, -1) << c;
        EXPECT_EQ(cell.bg, -1) << c;
        EXPECT_FALSE(cell.reverse) << c;
    }

    std::size_t fg_at = s.raw().size();
    s.type("fg\r");
    ASSERT_TRUE(s.wait_for(
        [&] {
            std::size_t taken = s.raw().find(d.clear + d.civis, fg_at);
            return taken != std::string::npos && s.raw().find('*', taken) != std::string::npos &&
                   s.contains("*");
        },
        "the field again"));
    EXPECT_FALSE(cursor_shown_last(s.raw(), fg_at));

    s.type(harness::ctrl('C'));
    ASSERT_TRUE(s.wait_for([&] { return s.trimmed(s.cursor_row()) == "$"; }, "the prompt"));
    s.type("echo status=$?\r");
    ASSERT_TRUE(s.wait_text("status=1"));
    s.type("exit\r");
    ASSERT_TRUE(s.wait_exit());
}

// kill -STOP and SIGCONT, with no ^Z to give the terminal back first: the
// continued field clears whatever the shell wrote over it and hides the
// cursor again, then goes on.
TEST(DotField, ContinueTakesTheTerminalAgain)
{
    Description d = load("suite-dotfield-full");
    Session s("dotfield", {}, on("suite-dotfield-full"));
    ASSERT_TRUE(s.wait_for([&] { return s.raw().size() > 1000; }, "dots"));
    ASSERT_TRUE(harness::stop_and_continue(s, d.clear + d.civis));
    std::size_t taken = s.raw().rfind(d.clear + d.civis);
    ASSERT_TRUE(s.wait_for([&] { return s.raw().find('*', taken) != std::string::npos; },
                           "dots again"));
    s.signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_TRUE(s.given_back());
}

struct Refusal {
    const char *what;
    std::vector<std::string> env;
    std::string message;  // part of what standard error says
};

TEST(DotField, RefusesTerminalsItCannotDrawOnBeforeSendingAnything)
{
    const std::vector<Refusal> cases = {
        {"no cursor addressing", {"TERM=suite-dotfield-nocup"}, "suite-dotfield-nocup"},
        {"dumb", {"TERM=dumb"}, "dumb"},
        {"unknown type", {"TERM=suite-no-such-terminal"}, "suite-no-such-terminal"},
        {"TERM unset", {"TERM"}, "TERM"},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        o.env = c.env;
        Batch b = harness::run_batch("dotfield", {}, o);
        EXPECT_FALSE(b.timed_out);
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_EQ(b.out, "");
        EXPECT_NE(b.err.find(c.message), std::string::npos) << b.err;
    }
}

}  // namespace
