// redrawbench end to end: the usage text and the range checks, every screen
// of a single-stepped run (header, body, footer, the corner), the number of
// screens each option gives, the summary line and its byte count, the
// interrupt, and screens of any size.
#include <csignal>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "screens_round_trip.h"

using harness::Options;
using harness::Session;

namespace {

const std::string usage =
    "Usage: redrawbench [options]\n"
    "\n"
    "Options:\n"
    "  -c      continuous (don't reset between refresh's)\n"
    "  -f num  leave 'num' lines constant for footer\n"
    "  -h num  leave 'num' lines constant for header\n"
    "  -l num  repeat test 'num' times\n"
    "  -n      test the normal optimizer\n"
    "  -o      test the hashed optimizer\n"
    "  -r      reverse the loops\n"
    "  -s      single-step\n"
    "  -x      assume lower-right corner extension\n";

using Picture = std::vector<std::string>;

// What a run was asked for, as the tests see it.
struct Layout {
    int rows = 6;
    int cols = 12;
    int header = 1;
    int footer = 1;
    bool corner = false;
};

char ruler_char(int k)
{
    return k % 8 == 0 ? static_cast<char>('A' + k / 8) : '-';
}

std::string ruler(int width, int cols)
{
    std::string row(cols, ' ');
    for (int k = 0; k < width; ++k)
        row[k] = ruler_char(k);
    return row;
}

// The screen of pattern p: rulers, body rows, and the cells never written
// (the last column of the bottom rows without -x) blank.
Picture screen_of(const Layout &z, int p)
{
    Picture pic;
    for (int i = 0; i < z.rows; ++i) {
        bool bottom = i == z.rows - 1;
        int full = bottom && !z.corner ? z.cols - 1 : z.cols;
        if (i < z.header) {
            pic.push_back(ruler(full, z.cols));
        } else if (i < z.rows - z.footer) {
            std::string row(z.cols, ' ');
            row.replace(0, full, full, static_cast<char>((p + i - 32) % 95 + 32));
            pic.push_back(row);
        } else {
            pic.push_back(ruler(z.corner ? z.cols : z.cols - 1, z.cols));
        }
    }
    return pic;
}

// The patterns of one pass, base patterns included.
std::vector<int> pass_patterns(int rows, bool continuous, bool reverse)
{
    int low = continuous ? 32 : std::max(32, 'a' - rows);
    int high = continuous ? 126 : std::min(126, 'a' + rows);
    std::vector<int> out;
    for (int k = 0; k <= high - low; ++k) {
        int p = reverse ? high - k : low + k;
        if (continuous) {
            out.push_back(p);
        } else if (p != 'a') {
            out.push_back('a');
            out.push_back(p);
        }
    }
    return out;
}

std::string as_text(const Picture &pic)
{
    std::string out;
    for (const std::string &row : pic)
        out += "|" + row + "|\n";
    return out;
}

bool shows(const Session &s, const Picture &pic)
{
    for (int r = 0; r < static_cast<int>(pic.size()); ++r) {
        if (s.row(r) != pic[r])
            return false;
    }
    return true;
}

testing::AssertionResult wait_picture(Session &s, const Picture &pic)
{
    testing::AssertionResult shown = s.wait_for([&] { return shows(s, pic); }, "the picture");
    if (!shown)
        shown << "\nexpected:\n" << as_text(pic);
    return shown;
}

// Waits for each screen of the list in turn and answers it with a key, the
// last one excepted. A key typed as soon as its screen shows only waits in
// the input until the program reads it, so each key still brings exactly
// one screen.
testing::AssertionResult step_through(Session &s, const Layout &z, const std::vector<int> &patterns)
{
    std::size_t shown = 0;
    testing::AssertionResult all = s.wait_for(
        [&] {
            while (shown < patterns.size() && shows(s, screen_of(z, patterns[shown]))) {
                if (++shown < patterns.size())
                    s.type("k");
            }
            return shown == patterns.size();
        },
        "every screen", harness::deadline(10));
    if (!all && shown < patterns.size())
        all << "\nscreens shown: " << shown << "; the next, of pattern '"
            << static_cast<char>(patterns[shown]) << "':\n"
            << as_text(screen_of(z, patterns[shown]));
    return all;
}

Options sized(int rows, int cols, const std::string &term = "suite-redrawbench")
{
    Options o;
    o.rows = rows;
    o.cols = cols;
    o.term = term;
    return o;
}

// The summary line the program wrote after restoring the terminal, and
// where in its output it starts.
struct Summary {
    std::size_t at = std::string::npos;
    std::string line;
};

Summary find_summary(const Session &s)
{
    Summary sum;
    sum.at = s.raw().find("redrawbench: ");
    if (sum.at != std::string::npos) {
        std::size_t end = s.raw().find_first_of("\r\n", sum.at);
        sum.line = s.raw().substr(sum.at, end - sum.at);
    }
    return sum;
}

}  // namespace

TEST(Redrawbench, UsageForBadOptionsAndNegativeRulers)
{
    struct Case {
        std::vector<std::string> args;
        const char *diagnostic;  // what getopt says first, "" for nothing
    };
    const std::vector<Case> cases = {
        {{"-z"}, "invalid option -- 'z'"},
        {{"-s", "-f"}, "option requires an argument -- 'f'"},
        {{"-h", "-1"}, ""},
        {{"-f", "-3", "-s"}, ""},
        {{"-h", "2", "-f", "-2000000000"}, ""},
        {{"-h", "-4294967295"}, ""},  // not wrapped round to 1
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        harness::Batch b = harness::run_batch("redrawbench", c.args);
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_EQ(b.out, "");
        EXPECT_FALSE(b.touched_terminal);
        if (*c.diagnostic == '\0') {
            EXPECT_EQ(b.err, usage);
        } else {
            ASSERT_GE(b.err.size(), usage.size());
            EXPECT_EQ(b.err.substr(b.err.size() - usage.size()), usage);
            EXPECT_NE(b.err.find(c.diagnostic), std::string::npos) << b.err;
        }
    }
}

// Rulers that do not fit end the program at once, however large the numbers.
TEST(Redrawbench, RulersLargerThanTheScreen)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-h", "6", "-f", "5"},
        {"-h", "11", "-f", "0"},
        {"-f", "2000000000"},
        {"-h", "2000000000", "-f", "2000000000"},
        {"-f", "4294967297"},  // not wrapped round to 1
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        Session s("redrawbench", args, sized(10, 40));
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(s.modes_restored());
        EXPECT_NE(s.raw().find("screen of 10 lines; together they may take at most 10\r\n"),
                  std::string::npos)
            << s.dump();
        EXPECT_EQ(find_summary(s).line.find("screens"), std::string::npos);
    }
}

// Every screen of a single-stepped run in turn, a key after each, until the
// program ends on its own after the last one.
TEST(Redrawbench, SingleStepShowsEveryScreen)
{
    struct Case {
        std::vector<std::string> args;
        Layout setup;
        bool continuous;
        bool reverse;
        int passes;
    };
    Layout plain;
    Layout bare = plain;
    bare.header = 0;
    bare.footer = 0;
    Layout bare_corner = bare;
    bare_corner.corner = true;
    Layout corner = plain;
    corner.corner = true;
    Layout thick = plain;
    thick.header = 2;
    thick.footer = 3;
    Layout wide = plain;
    wide.rows = 4;
    wide.cols = 20;
    wide.corner = true;
    const std::vector<Case> cases = {
        {{"-s"}, plain, false, false, 2},
        {{"-s", "-n"}, plain, false, false, 1},
        {{"-o", "-s"}, plain, false, false, 1},
        {{"-s", "-n", "-o", "-l", "2"}, plain, false, false, 4},
        {{"-s", "-r", "-o"}, plain, false, true, 1},
        {{"-s", "-c", "-n"}, plain, true, false, 1},
        {{"-s", "-c", "-r", "-o"}, plain, true, true, 1},
        {{"-s", "-l", "0"}, plain, false, false, 0},
        {{"-s", "-l", "-4"}, plain, false, false, 0},
        {{"-s", "-n", "-h", "0", "-f", "0"}, bare, false, false, 1},
        {{"-s", "-n", "-x", "-h", "0", "-f", "0"}, bare_corner, false, false, 1},
        {{"-s", "-n", "-x"}, corner, false, false, 1},
        {{"-s", "-n", "-h", "2", "-f", "3"}, thick, false, false, 1},
        {{"-s", "-c", "-x", "-o"}, wide, true, false, 1},
    };

    std::vector<std::unique_ptr<Session>> sessions;
    for (const Case &c : cases) {
        sessions.push_back(std::make_unique<Session>(
            "redrawbench", c.args, sized(c.setup.rows, c.setup.cols)));
    }
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case &c = cases[n];
        SCOPED_TRACE(testing::PrintToString(c.args));
        Session &s = *sessions[n];
        std::vector<int> patterns;
        for (int k = 0; k < c.passes; ++k) {
            std::vector<int> one = pass_patterns(c.setup.rows, c.continuous, c.reverse);
            patterns.insert(patterns.end(), one.begin(), one.end());
        }
        if (!patterns.empty()) {
            ASSERT_TRUE(step_through(s, c.setup, patterns));
            // the last screen waits for its key too
            ASSERT_TRUE(s.running());
            s.type("k");
        }
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
        std::string screens = std::to_string(patterns.size()) +
                              (patterns.size() == 1 ? " screen, " : " screens, ");
        EXPECT_EQ(find_summary(s).line.rfind("redrawbench: " + screens, 0), 0u)
            << find_summary(s).line;
    }
}

// The first screen of the default run, written out: the base pattern 'a'
// begins on row 0, so row 1 holds 'b'.
TEST(Redrawbench, BasePatternAsWritten)
{
    Session s("redrawbench", {"-s"}, sized(6, 12));
    EXPECT_TRUE(wait_picture(s, {
                                    "A-------B---",
                                    "bbbbbbbbbbbb",
                                    "cccccccccccc",
                                    "dddddddddddd",
                                    "eeeeeeeeeeee",
                                    "A-------B-- ",
                                }));
    // then the first pattern of the range, 'a' - 6 = '['
    s.type(" ");
    EXPECT_TRUE(wait_picture(s, {
                                    "A-------B---",
                                    "\\\\\\\\\\\\\\\\\\\\\\\\",
                                    "]]]]]]]]]]]]",
                                    "^^^^^^^^^^^^",
                                    "____________",
                                    "A-------B-- ",
                                }));
    EXPECT_EQ(s.cursor_row(), 5);
    EXPECT_EQ(s.cursor_col(), 0);
}

// The header filling the whole screen keeps to the corner rule too.
TEST(Redrawbench, HeaderOverTheWholeScreen)
{
    struct Case {
        std::vector<std::string> args;
        std::string bottom;
    };
    const std::vector<Case> cases = {
        {{"-h", "3", "-f", "0", "-n", "-s"}, "A-------B-- "},
        {{"-h", "3", "-f", "0", "-n", "-s", "-x"}, "A-------B---"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Session s("redrawbench", c.args, sized(3, 12));
        ASSERT_TRUE(wait_picture(s, {"A-------B---", "A-------B---", c.bottom}));
        // the 12 screens ('^' to 'd' but 'a', each after the base) all look
        // alike: the keys are counted instead
        s.type(std::string(11, 'k'));
        s.settle(200);
        ASSERT_TRUE(s.running()) << s.dump();
        s.type("k");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_EQ(find_summary(s).line.rfind("redrawbench: 12 screens, ", 0), 0u)
            << find_summary(s).line;
    }
}

// The summary's byte count is what reached the terminal before it.
TEST(Redrawbench, SummaryCountsTheBytesSent)
{
    struct Case {
        std::vector<std::string> args;
        long screens;
    };
    const std::vector<Case> cases = {
        {{}, 192},  // 'I' to 'y' with the base before each but 'a', twice
        {{"-n"}, 96},
        {{"-o"}, 96},
        {{"-c"}, 190},
        {{"-c", "-r", "-n", "-l", "3"}, 285},
        {{"-x", "-h", "3", "-f", "4", "-l", "2"}, 384},
        {{"-l", "0"}, 0},
    };
    std::vector<std::unique_ptr<Session>> sessions;
    for (const Case &c : cases)
        sessions.push_back(std::make_unique<Session>("redrawbench", c.args, sized(24, 80)));
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case &c = cases[n];
        SCOPED_TRACE(testing::PrintToString(c.args));
        Session &s = *sessions[n];
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());

        Summary sum = find_summary(s);
        ASSERT_NE(sum.at, std::string::npos) << s.dump();
        long screens = -1;
        long long bytes = -1;
        long long ms = -1;
        int used = 0;
        ASSERT_EQ(std::sscanf(sum.line.c_str(), "redrawbench: %ld screens, %lld bytes, %lld ms%n",
                              &screens, &bytes, &ms, &used),
                  3)
            << sum.line;
        EXPECT_EQ(screens, c.screens);
        EXPECT_EQ(bytes, static_cast<long long>(sum.at)) << sum.line;
        EXPECT_GE(ms, 0);
        std::string rest = sum.line.substr(used);
        if (c.screens == 0) {
            EXPECT_EQ(rest, "");
        } else {
            char per[64];
            std::snprintf(per, sizeof per, ", %.1f bytes per screen",
                          static_cast<double>(bytes) / static_cast<double>(c.screens));
            EXPECT_EQ(rest, per);
        }
        // the line is the last thing written
        EXPECT_EQ(s.raw().substr(sum.at + sum.line.size()), "\r\n");
    }
}

// The last screen stays, without its bottom line, and the summary follows.
TEST(Redrawbench, LastScreenStaysBehind)
{
    // wide enough for the summary on one row
    const Layout z = {6, 80, 2, 1, false};
    Session s("redrawbench", {"-s", "-n", "-r", "-h", "2"},
              sized(z.rows, z.cols, "suite-redrawbench-nocup"));
    std::vector<int> patterns = pass_patterns(z.rows, false, true);
    ASSERT_TRUE(step_through(s, z, patterns));
    s.type("k");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    s.settle();
    // the summary's newline on the bottom row moved everything up by one
    Picture last = screen_of(z, patterns.back());
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(s.row(r), last[r + 1]) << s.dump();
    EXPECT_EQ(s.row(4).rfind("redrawbench: 24 screens, ", 0), 0u) << s.dump();
    EXPECT_EQ(s.row(5), std::string(z.cols, ' '));
}

TEST(Redrawbench, InterruptRestoresAndEndsWithStatusOne)
{
    // waiting for a key
    {
        Session s("redrawbench", {"-s"}, sized(6, 80, "suite-redrawbench-nocup"));
        ASSERT_TRUE(s.wait_row(1, std::string(80, 'b')));
        s.settle();
        s.signal(SIGINT);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_EQ(s.term_signal(), 0);
        EXPECT_TRUE(s.modes_restored());
        EXPECT_EQ(find_summary(s).line.rfind("redrawbench: 1 screen, ", 0), 0u)
            << find_summary(s).line;
        // the base pattern stays, its footer cleared
        s.settle();
        EXPECT_EQ(s.row(0), std::string(80, 'b')) << s.dump();
        EXPECT_EQ(s.row(3), std::string(80, 'e'));
        EXPECT_EQ(s.row(4).rfind("redrawbench: 1 screen, ", 0), 0u);
    }
    // drawing as fast as it can, for much longer than the test waits
    {
        Session s("redrawbench", {"-c", "-l", "100000000"}, sized(24, 80));
        ASSERT_TRUE(s.wait_for([&] { return s.raw().size() > 20000; }, "a few screens"));
        s.signal(SIGINT);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(s.modes_restored());
        Summary sum = find_summary(s);
        long screens = 0;
        long long bytes = 0;
        ASSERT_EQ(std::sscanf(sum.line.c_str(), "redrawbench: %ld screens, %lld bytes", &screens,
                              &bytes),
                  2)
            << sum.line;
        EXPECT_GT(screens, 1);
        EXPECT_EQ(bytes, static_cast<long long>(sum.at));
    }
}

// Any size from 1x1 up, also shrinking in the middle of a run: no crash, and
// the run ends as usual.
TEST(Redrawbench, ScreensOfAnySize)
{
    struct Case {
        int rows;
        int cols;
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {1, 1, {"-h", "0", "-f", "0"}, 0},
        {1, 1, {"-h", "0", "-f", "0", "-x"}, 0},
        {1, 1, {}, 1},
        {2, 2, {"-x"}, 0},
        {1, 80, {"-f", "0", "-c"}, 0},
        {24, 1, {"-c"}, 0},
        {3, 300, {"-x", "-h", "0"}, 0},
    };
    std::vector<std::unique_ptr<Session>> sessions;
    for (const Case &c : cases)
        sessions.push_back(std::make_unique<Session>("redrawbench", c.args, sized(c.rows, c.cols)));
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(std::to_string(cases[n].rows) + "x" + std::to_string(cases[n].cols) + " " +
                     testing::PrintToString(cases[n].args));
        Session &s = *sessions[n];
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), cases[n].status);
        EXPECT_TRUE(s.modes_restored());
    }

    // single-stepping through a shrink to 1x1 and a growth to 30x90
    Session s("redrawbench", {"-s"}, sized(10, 30));
    ASSERT_TRUE(s.wait_row(1, std::string(30, 'b')));
    s.resize(1, 1);
    s.type(std::string(30, 'k'));
    s.settle();
    s.resize(30, 90);
    s.settle();
    // far more keys than the screens left; those not read are dropped
    s.type(std::string(400, 'k'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// Narrow and tall, wide and short, from 80x24 and back, single-stepping and
// drawing as fast as it can: no crash, and the run ends as usual.
TEST(Redrawbench, NarrowAndShortScreensAndBack)
{
    {
        Session s("redrawbench", {"-s", "-n"}, sized(24, 80));
        ASSERT_TRUE(s.wait_row(1, std::string(80, 'b')));
        for (screens::Size z : screens::narrow_and_short) {
            SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows));
            s.resize(z.rows, z.cols);
            s.settle(100);
            s.type("kk");
            s.settle(100);
            ASSERT_TRUE(s.running());
            s.resize(24, 80);
            s.settle(100);
        }
        s.type(std::string(200, 'k'));
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
    {
        // all body and the corner written, so that every screen differs from
        // the one before, even at 1x1
        Session s("redrawbench", {"-c", "-x", "-h", "0", "-f", "0", "-l", "100000000"},
                  sized(24, 80));
        for (screens::Size z : screens::narrow_and_short) {
            SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows));
            std::size_t before = s.raw().size();
            s.resize(z.rows, z.cols);
            ASSERT_TRUE(s.wait_for([&] { return s.raw().size() > before + 2000; },
                                   "screens at the small size"));
            s.resize(24, 80);
        }
        ASSERT_TRUE(s.running());
        s.signal(SIGINT);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(s.modes_restored());
    }
}

// Single-stepping, a resize is no key: a round trip through tiny and huge
// sizes shows the same screen again, and it is not counted; the keys then
// step through the rest as usual.
TEST(Redrawbench, ResizeRoundTripWhileSingleStepping)
{
    Session s("redrawbench", {"-s", "-n"}, sized(24, 80));
    ASSERT_TRUE(s.wait_row(1, std::string(80, 'b')));
    ASSERT_TRUE(screens::resize_round_trip(s));
    Layout z;
    z.rows = 24;
    z.cols = 80;
    std::vector<int> patterns = pass_patterns(24, false, false);
    ASSERT_TRUE(step_through(s, z, patterns));
    s.type("k");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(find_summary(s).line.rfind("redrawbench: 96 screens, ", 0), 0u)
        << find_summary(s).line;
}

// On a terminal whose description names no keypad keys (tmux's), a keypad
// key in application mode (ESC O and a letter) is one key: one screen each.
TEST(Redrawbench, AKeypadKeyIsOneKey)
{
    // twelve screens, '^' to 'd' but 'a', each after the base
    Session s("redrawbench", {"-h", "3", "-f", "0", "-n", "-s"}, sized(3, 12, "tmux-256color"));
    ASSERT_TRUE(s.wait_row(0, "A-------B---"));
    for (int i = 0; i < 11; ++i)
        s.type("\x1bOq");
    s.settle(200);
    ASSERT_TRUE(s.running()) << s.dump();
    s.type("\x1bOu");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(find_summary(s).line.rfind("redrawbench: 12 screens, ", 0), 0u)
        << find_summary(s).line;
}
