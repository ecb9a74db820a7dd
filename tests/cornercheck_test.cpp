// cornercheck end to end: the marks frame by frame in single-step mode,
// running on again after a blank, the messages under terminals with and
// without the capabilities, the top edge after many corner writes, the
// resize, the ways out, and screens of any size.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <curses.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "support.h"
#include "screens_round_trip.h"

using harness::Options;
using harness::Session;

namespace {

const std::vector<std::string> able_lines = {
    "This is a test of access to the lower right corner.",
    "If the top of the box is missing, the test failed.",
    "Please report this (with a copy of your terminfo entry).",
};

const std::vector<std::string> lacking_lines = {
    "Your terminal lacks the capabilities needed to address the",
    "lower-right-hand corner of the screen.",
};

// The fourth line names the library the program runs with, as its own
// version string gives it.
std::string report_line()
{
    std::string version = curses_version();
    return "to the " + version.substr(0, version.find(' ')) +
           " maintainers, at curses-reports@example.org.";
}

// ---- the screen worked out from the rules ----

struct Mark {
    int row;
    int col;
    int vertical;
    int turn;
    int step;
    std::string glyph;
};

std::vector<Mark> start_marks()
{
    return {
        {0, 0, 0, -1, 1, "+"}, {0, 0, 1, +1, 2, "X"}, {0, 0, 1, -1, 3, "Y"},
        {0, 8, 0, -1, 1, "+"}, {0, 9, 0, -1, 1, "+"}, {1, 0, 1, +1, 1, "*"},
        {2, 0, 1, +1, 1, "*"},
    };
}

using Grid = std::vector<std::vector<std::string>>;  // cell texts, row by row

struct Model {
    int rows;
    int cols;
    bool able;
    std::vector<Mark> marks = start_marks();
    Grid grid;
};

void put_text(Model &m, int row, const std::string &text)
{
    for (std::size_t i = 0; i < text.size() && 4 + i < static_cast<std::size_t>(m.cols); ++i)
        m.grid[row][4 + i] = std::string(1, text[i]);
    // the newline clears the rest of the row
    for (int c = 4 + static_cast<int>(text.size()); c < m.cols; ++c)
        m.grid[row][c] = " ";
}

// The erased screen with its messages.
void start_screen(Model &m)
{
    m.grid.assign(m.rows, std::vector<std::string>(m.cols, " "));
    int h = m.rows / 2;
    std::vector<std::string> lines = m.able ? able_lines : lacking_lines;
    if (m.able)
        lines.push_back(report_line());
    for (std::size_t i = 0; i < lines.size(); ++i)
        put_text(m, h - 1 + static_cast<int>(i), lines[i]);
}

Model new_model(int rows, int cols, bool able)
{
    Model m{rows, cols, able, start_marks(), {}};
    start_screen(m);
    return m;
}

void frame(Model &m)
{
    Grid &g = m.grid;
    int bottom = m.rows - 1;
    int right = m.cols - 1;
    for (int c = 1; c < right; ++c) {
        g[0][c] = "─";
        g[bottom][c] = "─";
    }
    for (int r = 1; r < bottom; ++r) {
        g[r][0] = "│";
        g[r][right] = "│";
    }
    g[0][0] = "┌";
    g[0][right] = "┐";
    g[bottom][0] = "└";
    g[bottom][right] = "┘";
    for (Mark &k : m.marks) {
        if (k.row >= 0 && k.row < m.rows && k.col >= 0 && k.col < m.cols)
            g[k.row][k.col] = k.glyph;
        if (k.vertical == 0) {
            k.col += k.step;
            if (k.col >= m.cols || k.col < 0) {
                k.col = k.col < 0 ? 0 : m.cols - 1;
                k.step = -k.turn * k.step;
                k.row += k.step;
                k.vertical = 1;
            }
        } else {
            k.row += k.step;
            if (k.row >= m.rows || k.row < 0) {
                k.row = k.row < 0 ? 0 : m.rows - 1;
                k.step = k.turn * k.step;
                k.col += k.step;
                k.vertical = 0;
            }
        }
    }
}

bool shows(const Session &s, const Grid &g)
{
    for (int r = 0; r < static_cast<int>(g.size()); ++r) {
        for (int c = 0; c < static_cast<int>(g[r].size()); ++c) {
            if (s.cell(r, c).text != g[r][c])
                return false;
        }
    }
    return true;
}

std::string as_text(const Grid &g)
{
    std::string out;
    for (const auto &row : g) {
        for (const std::string &cell : row)
            out += cell;
        out += "\n";
    }
    return out;
}

// The text of cells from..to-1 of a row.
std::string cells(const Session &s, int row, int from, int to)
{
    std::string out;
    for (int c = from; c < to; ++c)
        out += s.cell(row, c).text;
    return out;
}

bool is_mark(const std::string &t)
{
    return t == "+" || t == "X" || t == "Y" || t == "*";
}

// The text stands on the row from column 4; marks that came inside the
// screen with a resize may cover some of it.
bool line_shown(const Session &s, int row, const std::string &text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string t = s.cell(row, 4 + static_cast<int>(i)).text;
        if (t != std::string(1, text[i]) && !is_mark(t))
            return false;
    }
    return true;
}

Options on(const std::string &term, int rows = 24, int cols = 80)
{
    Options o;
    o.term = term;
    o.rows = rows;
    o.cols = cols;
    return o;
}

// The screens of frames 1 to count of a run that nothing disturbs.
std::vector<Grid> frames(int rows, int cols, int count)
{
    Model m = new_model(rows, cols, true);
    std::vector<Grid> out = {m.grid};
    for (int n = 1; n <= count; ++n) {
        frame(m);
        out.push_back(m.grid);
    }
    return out;
}

// Waits until the program has stopped drawing (frames come every 50 ms while
// it runs).
void wait_still(Session &s)
{
    s.settle(300);
}

// Waits for done and types 's' at once, so that the frames stop right after
// (a wait settles before it returns, which a running program never lets it
// do); then waits until they have stopped.
testing::AssertionResult stop_when(Session &s, const std::function<bool()> &done,
                                   const std::string &what, double seconds = harness::deadline())
{
    bool typed = false;
    testing::AssertionResult result = s.wait_for(
        [&] {
            if (!typed && done()) {
                s.type("s");
                typed = true;
            }
            return typed;
        },
        what, seconds);
    if (result)
        wait_still(s);
    return result;
}

// The frame numbers whose screen the session shows.
std::vector<int> matching(const Session &s, const std::vector<Grid> &all, int from = 1)
{
    std::vector<int> found;
    for (int n = from; n < static_cast<int>(all.size()); ++n) {
        if (shows(s, all[n]))
            found.push_back(n);
    }
    return found;
}

}  // namespace

// 's' stops the marks; each key then moves every mark by one step, as the
// rules say; blank lets them run on; 'q' ends.
TEST(Cornercheck, SingleStepsFollowTheRules)
{
    const int rows = 24;
    const int cols = 80;
    std::vector<Grid> all = frames(rows, cols, 1500);
    Session s("cornercheck", {}, on("suite-cornercheck"));
    ASSERT_TRUE(stop_when(s, [&] { return s.contains("This is a test"); }, "the messages"));
    // frames may have run for a while before the 's' was read
    std::vector<int> now = matching(s, all);
    ASSERT_FALSE(now.empty()) << s.dump();
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        s.type("k");
        std::vector<int> next;
        ASSERT_TRUE(s.wait_for(
            [&] {
                next.clear();
                for (int n : now) {
                    if (n + 1 < static_cast<int>(all.size()) && shows(s, all[n + 1]))
                        next.push_back(n + 1);
                }
                return !next.empty();
            },
            "the next frame"))
            << "expected:\n" << as_text(all[now.front() + 1]);
        now = next;
        wait_still(s);
        ASSERT_TRUE(shows(s, all[now.front()])) << "more than one frame for a key";
    }

    // the glyphs' attributes, wherever the marks stand now
    int bold = 0;
    int reverse = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            harness::Cell cell = s.cell(r, c);
            if (cell.text == "+") {
                EXPECT_TRUE(cell.bold) << r << "," << c;
                ++bold;
            } else if (cell.text == "*") {
                EXPECT_TRUE(cell.reverse) << r << "," << c;
                ++reverse;
            } else {
                EXPECT_FALSE(cell.bold || cell.reverse) << r << "," << c;
            }
        }
    }
    EXPECT_EQ(bold, 3);
    EXPECT_EQ(reverse, 2);

    // a blank lets the frames run on by themselves
    int stopped = now.front();
    s.type(" ");
    ASSERT_TRUE(s.wait_for(
        [&] {
            std::vector<int> later = matching(s, all, stopped + 3);
            return !later.empty();
        },
        "frames running on"));

    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
    EXPECT_NE(s.raw().rfind("\x1b[?25h"), std::string::npos) << "cursor shown again";
}

// The first frames, written out: the bold '+' marks run along the top row
// at columns 0, 8 and 9 and on, the others down the left column.
TEST(Cornercheck, FirstFramesAsWritten)
{
    Session s("cornercheck", {}, on("suite-cornercheck", 12, 120));
    ASSERT_TRUE(stop_when(s, [&] { return s.contains("This is a test"); }, "the messages"));
    std::vector<Grid> all = frames(12, 120, 400);
    std::vector<int> now = matching(s, all);
    ASSERT_FALSE(now.empty()) << s.dump();
    // from frame 2 on, before the first '+' reaches the far corner
    ASSERT_GE(now.front(), 2);
    ASSERT_LT(now.front(), 100) << "the 's' was read late";
    int n = now.front();
    for (int c : {n - 1, n + 7, n + 8}) {
        harness::Cell cell = s.cell(0, c);
        EXPECT_EQ(cell.text, "+") << c << "\n" << s.dump();
        EXPECT_TRUE(cell.bold) << c;
    }
}

TEST(Cornercheck, MessagesForEachKindOfTerminal)
{
    struct Case {
        const char *term;
        bool able;
    };
    const std::vector<Case> cases = {
        {"suite-cornercheck", true},
        {"suite-cornercheck-am", true},
        {"suite-cornercheck-ic", true},
        {"suite-cornercheck-amswitch", true},
        {"suite-cornercheck-lacking", false},
    };
    std::vector<std::unique_ptr<Session>> sessions;
    for (const Case &c : cases)
        sessions.push_back(std::make_unique<Session>("cornercheck", std::vector<std::string>{},
                                                     on(c.term)));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].term);
        Session &s = *sessions[i];
        std::vector<std::string> lines = cases[i].able ? able_lines : lacking_lines;
        if (cases[i].able)
            lines.push_back(report_line());
        ASSERT_TRUE(stop_when(s, [&] { return s.row(11).find(lines[0]) != std::string::npos; },
                              "the messages"));
        // rows 11 to 14 (or 11 and 12) from column 4, blank around them
        for (int r = 9; r <= 16; ++r) {
            std::string expected;
            if (r >= 11 && r < 11 + static_cast<int>(lines.size()))
                expected = lines[r - 11];
            expected.resize(78 - 4, ' ');
            EXPECT_EQ(cells(s, r, 1, 4), "   ") << r;
            EXPECT_EQ(cells(s, r, 4, 78), expected) << r << "\n" << s.dump();
        }
        s.type("q");
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].term);
        ASSERT_TRUE(sessions[i]->wait_exit());
        EXPECT_EQ(sessions[i]->exit_code(), 0);
        EXPECT_TRUE(sessions[i]->modes_restored());
    }
}

// Marks pass the lower-right corner lap after lap; on terminals that can
// write it, the top edge and the messages stay where they are.
TEST(Cornercheck, TopEdgeIntactAfterManyCornerWrites)
{
    const int rows = 8;
    const int cols = 60;
    const std::vector<std::string> terms = {"suite-cornercheck", "suite-cornercheck-amswitch",
                                            "suite-cornercheck-am", "suite-cornercheck-ic"};
    std::vector<std::unique_ptr<Session>> sessions;
    for (const std::string &term : terms) {
        Options o = on(term, rows, cols);
        o.faketime = "+0 x20";  // the 50 ms pause between frames made short
        sessions.push_back(
            std::make_unique<Session>("cornercheck", std::vector<std::string>{}, o));
    }
    for (std::size_t n = 0; n < terms.size(); ++n) {
        SCOPED_TRACE(terms[n]);
        Session &s = *sessions[n];
        // a bold '+' on the bottom row, then on the left column, then on
        // the top row again: it has passed the lower-right corner
        int phase = 0;
        ASSERT_TRUE(stop_when(
            s,
            [&] {
                for (int i = 0; i < (phase == 0 ? cols : rows); ++i) {
                    harness::Cell cell = phase == 0   ? s.cell(rows - 1, i)
                                         : phase == 1 ? s.cell(i, 0)
                                                      : s.cell(0, i + 10);
                    if (cell.text == "+" && cell.bold && (phase != 1 || (i > 0 && i < rows - 1))) {
                        ++phase;
                        break;
                    }
                }
                return phase == 3;
            },
            "a '+' round the lower-right corner", harness::deadline(10)));
        // only the edge and the marks on it
        for (int c = 0; c < cols; ++c) {
            std::string t = s.cell(0, c).text;
            std::string edge = c == 0 ? "┌" : c == cols - 1 ? "┐" : "─";
            EXPECT_TRUE(t == edge || is_mark(t))
                << "column " << c << "\n" << s.dump();
        }
        EXPECT_EQ(cells(s, 3, 4, 4 + 20), "This is a test of ac") << s.dump();
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
}

// A resize erases the screen and draws the messages for the new size; the
// frames go on with the marks where they were.
TEST(Cornercheck, ResizeRedrawsTheMessages)
{
    Session s("cornercheck", {}, on("suite-cornercheck"));
    ASSERT_TRUE(stop_when(s, [&] { return s.row(11).find(able_lines[0]) != std::string::npos; },
                          "the messages"));

    // single-stepping, the resize brings one redraw and one frame
    s.resize(30, 100);
    ASSERT_TRUE(s.wait_for([&] { return line_shown(s, 14, able_lines[0]); },
                           "the messages around row 15"));
    EXPECT_TRUE(line_shown(s, 15, able_lines[1]));
    EXPECT_TRUE(line_shown(s, 16, able_lines[2]));
    EXPECT_TRUE(line_shown(s, 17, report_line()));
    // the old rows erased
    for (int r : {11, 12, 13})
        EXPECT_EQ(cells(s, r, 1, 70), std::string(69, ' ')) << r << "\n" << s.dump();
    // the box at the new edges, marks allowed over it
    auto edge_or_mark = [&](int r, int c, const std::string &edge) {
        std::string t = s.cell(r, c).text;
        return t == edge || is_mark(t);
    };
    EXPECT_TRUE(edge_or_mark(0, 99, "┐")) << s.dump();
    EXPECT_TRUE(edge_or_mark(29, 0, "└"));
    EXPECT_TRUE(edge_or_mark(29, 99, "┘"));
    EXPECT_TRUE(edge_or_mark(20, 99, "│"));
    EXPECT_TRUE(edge_or_mark(29, 50, "─"));

    // smaller: the long lines wrap, the marks come back to the edges
    s.type(" ");
    s.resize(10, 40);
    ASSERT_TRUE(s.wait_for([&] { return cells(s, 4, 4, 4 + 14) == "This is a test"; },
                           "the messages around row 5"));
    // every glyph is seen on the new edges again (marks may now share a cell)
    std::string seen;
    ASSERT_TRUE(s.wait_for(
        [&] {
            for (int r = 0; r < 10; ++r) {
                for (int c = 0; c < 40; ++c) {
                    std::string t = s.cell(r, c).text;
                    bool edge = r == 0 || r == 9 || c == 0 || c == 39;
                    if (edge && is_mark(t) && seen.find(t) == std::string::npos)
                        seen += t;
                }
            }
            return seen.size() == 4;
        },
        "each glyph on the edge", harness::deadline(10)))
        << "seen: " << seen;
    EXPECT_TRUE(s.running());
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// Only 'q' ends it; an interrupt is left to the library, which gives the
// terminal back.
TEST(Cornercheck, OtherKeysAndTheInterrupt)
{
    Session s("cornercheck", {"-q", "anything"}, on("suite-cornercheck"));
    ASSERT_TRUE(stop_when(s, [&] { return s.row(11).find(able_lines[0]) != std::string::npos; },
                          "the messages"));
    // single-stepping, each only lets the next frame come
    s.type("xQ\r\x1b");
    s.key(harness::Key::F1);
    s.key(harness::Key::Up);
    s.settle(200);
    EXPECT_TRUE(s.running());
    s.signal(SIGINT);
    ASSERT_TRUE(s.wait_exit());
    // it traps nothing: after the terminal is given back the interrupt ends
    // it, so that a shell loop around it stops too
    EXPECT_EQ(s.term_signal(), SIGINT) << s.dump();
    EXPECT_TRUE(s.modes_restored());
}

// Any size from 1x1 up, and resizes between them: no crash, and the screen
// comes back whole at a usual size.
TEST(Cornercheck, ScreensOfAnySize)
{
    struct Size {
        int rows;
        int cols;
    };
    const std::vector<Size> sizes = {{1, 1}, {2, 2}, {1, 80}, {24, 1}, {3, 12}, {5, 70}};
    std::vector<std::unique_ptr<Session>> sessions;
    for (Size z : sizes) {
        Options o = on("suite-cornercheck", z.rows, z.cols);
        sessions.push_back(
            std::make_unique<Session>("cornercheck", std::vector<std::string>{}, o));
    }
    // single-stepping, so that each resize brings one redraw and one frame
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(std::to_string(sizes[i].rows) + "x" + std::to_string(sizes[i].cols));
        Session &s = *sessions[i];
        // the first refresh clears the screen
        ASSERT_TRUE(stop_when(s, [&] { return s.count_raw("\x1b[2J") > 0; }, "the first frame"));
        Size next = sizes[(i + 1) % sizes.size()];
        s.resize(next.rows, next.cols);
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        sessions[i]->settle();
        sessions[i]->resize(24, 80);
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(std::to_string(sizes[i].rows) + "x" + std::to_string(sizes[i].cols));
        Session &s = *sessions[i];
        ASSERT_TRUE(s.wait_for(
            [&] {
                return line_shown(s, 11, able_lines[0]) && line_shown(s, 14, report_line()) &&
                       s.cell(23, 79).text == "┘";
            },
            "the messages and the box"));
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
}

// Narrow and tall, wide and short, from 80x24 and back, while the frames run:
// no crash, and the messages and the box come back at 80x24.
TEST(Cornercheck, NarrowAndShortScreensAndBack)
{
    Options o = on("suite-cornercheck");
    o.faketime = "+0 x20";  // many frames at each size
    Session s("cornercheck", {}, o);
    ASSERT_TRUE(s.wait_for([&] { return line_shown(s, 11, able_lines[0]); }, "the messages"));
    for (screens::Size z : screens::narrow_and_short) {
        SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows));
        s.resize(z.rows, z.cols);
        s.settle(200);
        ASSERT_TRUE(s.running());
        s.resize(24, 80);
        ASSERT_TRUE(s.wait_for(
            [&] {
                return line_shown(s, 11, able_lines[0]) && line_shown(s, 14, report_line());
            },
            "the messages at 80x24 again"));
    }
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// Single-stepping, a resize is no key: a round trip through tiny and huge
// sizes shows the same frame again, marks where they were; the next key
// brings the next frame, and 'q' ends as usual.
TEST(Cornercheck, ResizeRoundTripWhileSingleStepping)
{
    std::vector<Grid> all = frames(24, 80, 1500);
    Session s("cornercheck", {}, on("suite-cornercheck"));
    ASSERT_TRUE(stop_when(s, [&] { return s.contains("This is a test"); }, "the messages"));
    std::vector<int> now = matching(s, all);
    ASSERT_FALSE(now.empty()) << s.dump();
    ASSERT_TRUE(screens::resize_round_trip(s));
    ASSERT_TRUE(shows(s, all[now.front()])) << s.dump();
    s.type("k");
    ASSERT_TRUE(s.wait_for(
        [&] {
            for (int n : now) {
                if (n + 1 < static_cast<int>(all.size()) && shows(s, all[n + 1]))
                    return true;
            }
            return false;
        },
        "the next frame"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// On a terminal whose description names no keypad keys (tmux's), the keypad
// in application mode sends ESC O and a letter; each is one key, so keypad 1
// (ESC O q) only brings a frame and never ends the program as 'q'.
TEST(Cornercheck, KeypadKeysAreKeysNotLetters)
{
    Session s("cornercheck", {}, on("tmux-256color"));
    ASSERT_TRUE(stop_when(s, [&] { return s.contains("This is a test"); }, "the messages"));
    for (const char *key : {"\x1bOq", "\x1bOs", "\x1bOw", "\x1bOy", "\x1bOu", "\x1bOE"}) {
        s.type(key);
        s.settle(100);
        ASSERT_TRUE(s.running()) << "after keypad " << key + 1;
    }
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// The cursor is hidden and never needed in its place, so the screen is left
// with the cursor where the update ends: the same frames, single-stepped, as
// in a run in which leaveok is made to do nothing (a library preloaded for
// the comparison), cost fewer bytes, and the screen is the same.
TEST(Cornercheck, HiddenCursorIsLeftWhereTheUpdateEnds)
{
    if (harness::sanitized())
        GTEST_SKIP() << "a preloaded library cannot come before the sanitizers' runtime";
    harness::Temp_dir dir("cornercheck-leaveok");
    ASSERT_FALSE(dir.path.empty());
    const std::string source = dir.path + "/keep_placing.c";
    const std::string library = dir.path + "/keep_placing.so";
    std::ofstream(source) << "#include <dlfcn.h>\n"
                             "#include <stdbool.h>\n"
                             "struct _win_st;\n"
                             "int leaveok(struct _win_st *win, bool flag)\n"
                             "{\n"
                             "    int (*real)(struct _win_st *, bool) =\n"
                             "        (int (*)(struct _win_st *, bool))dlsym(RTLD_NEXT, \"leaveok\");\n"
                             "    (void)flag;\n"
                             "    return real(win, false);\n"
                             "}\n";
    SKIP_WITHOUT_TOOL("cc") << " (for the comparison library)";
    std::string build = "cc -shared -fPIC -o '" + library + "' '" + source + "' -ldl 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0) << "the comparison library not built";

    struct Run {
        std::size_t bytes = 0;
        harness::Screen screen;
    };
    // the first frame is drawn before the first key is read: the 's' typed
    // ahead stops the marks at the second, and twenty keys bring the 22nd
    const std::vector<Grid> all = frames(24, 80, 22);
    auto run = [&](bool placing) {
        Run r;
        Options o = on("suite-cornercheck");
        o.typed_ahead = "s";
        if (placing)
            o.env.push_back("LD_PRELOAD=" + library);
        Session s("cornercheck", {}, o);
        EXPECT_TRUE(s.wait_for([&] { return shows(s, all[2]); }, "the second frame"))
            << "expected:\n" << as_text(all[2]);
        std::size_t from = s.raw().size();
        // twenty frames, a key each, typed ahead: the count does not hang on
        // how soon each frame comes; they take a second, at 50 ms a frame,
        // so only the last frame's screen says they are done
        s.type(std::string(20, 'k'));
        EXPECT_TRUE(s.wait_for([&] { return shows(s, all[22]); }, "the 22nd frame"))
            << "expected:\n" << as_text(all[22]);
        // the update's last bytes (a placed cursor) may follow its last cell
        s.settle(200);
        r.bytes = s.raw().size() - from;
        r.screen = s.screen();
        s.type("q");
        EXPECT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        return r;
    };
    Run left = run(false);
    Run placed = run(true);
    EXPECT_TRUE(harness::same_screen(left.screen, placed.screen));
    EXPECT_LT(left.bytes, placed.bytes);
    RecordProperty("bytes_for_20_frames", std::to_string(left.bytes));
    RecordProperty("bytes_for_20_frames_cursor_placed", std::to_string(placed.bytes));
}
