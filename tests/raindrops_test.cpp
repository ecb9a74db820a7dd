// raindrops end to end: the program never seeds its generator, so a model of
// the pond driven by the same generator knows every frame. The tests stop
// the animation with 's', find the frame shown among the model's, and then
// check each stepped frame cell by cell: the pieces of every stage, their
// colours, the bounds of the drops at several sizes, a resize and a terminal
// without colours. Then the keys that quit and the signals that end it.
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support.h"

using harness::Generator;
using harness::Options;
using harness::Session;

namespace {

// What the program draws, frame by frame, on a screen of the model's size:
// it draws on a canvas as large as the largest screen so far, and the screen
// shows the canvas's top left part.
struct Pond {
    int rows;
    int cols;
    int canvas_rows;
    int canvas_cols;
    bool colors;
    Generator random;
    float col_span = 0;
    float row_span = 0;
    std::array<int, 5> drop_col{};
    std::array<int, 5> drop_row{};
    int j = 0;
    int z = 0;                      // colour of what is drawn next: 0 plain, 1 blue, 2 cyan
    std::vector<std::string> text;  // the canvas's characters
    std::vector<std::vector<int>> colour;
    int frames = 0;

    Pond(int r, int c, bool with_colors)
        : rows(r), cols(c), canvas_rows(r), canvas_cols(c), colors(with_colors)
    {
        text.assign(rows, std::string(cols, ' '));
        colour.assign(rows, std::vector<int>(cols, 0));
        spans();
        for (int k = 4; k >= 0; --k) {
            drop_col[k] = random_col();
            drop_row[k] = random_row();
        }
    }

    void spans()
    {
        col_span = static_cast<float>(cols - 4);
        row_span = static_cast<float>(rows - 4);
    }
    int random_col() { return 2 + static_cast<int>(random.unit() * col_span); }
    int random_row() { return 2 + static_cast<int>(random.unit() * row_span); }

    int step_back(int k)
    {
        if (colors)
            z = static_cast<int>(random.unit() * 3.0f);
        return k == 0 ? 4 : k - 1;
    }

    // Characters past the canvas's right margin go on at the start of the
    // next row; none is written past its bottom row.
    void put(int r, int c, const std::string &s)
    {
        if (r < 0 || r >= canvas_rows || c < 0 || c >= canvas_cols)
            return;
        for (char ch : s) {
            if (r >= canvas_rows)
                break;
            text[r][c] = ch;
            colour[r][c] = z;
            if (++c == canvas_cols) {
                c = 0;
                ++r;
            }
        }
    }

    void frame()
    {
        int x = random_col();
        int y = random_row();
        put(y, x, ".");
        put(drop_row[j], drop_col[j], "o");
        j = step_back(j);
        put(drop_row[j], drop_col[j], "O");
        j = step_back(j);
        int r = drop_row[j], c = drop_col[j];
        put(r - 1, c, "-");
        put(r, c - 1, "|.|");
        put(r + 1, c, "-");
        j = step_back(j);
        r = drop_row[j];
        c = drop_col[j];
        put(r - 2, c, "-");
        put(r - 1, c - 1, "/ \\");
        put(r, c - 2, "| O |");
        put(r + 1, c - 1, "\\ /");
        put(r + 2, c, "-");
        j = step_back(j);
        r = drop_row[j];
        c = drop_col[j];
        put(r - 2, c, " ");
        put(r - 1, c - 1, "   ");
        put(r, c - 2, "     ");
        put(r + 1, c - 1, "   ");
        put(r + 2, c, " ");
        drop_col[j] = x;
        drop_row[j] = y;
        ++frames;
    }

    // The screen now has new_rows x new_cols cells; the canvas grows to hold
    // it, keeping every cell; the spans follow.
    void resize(int new_rows, int new_cols)
    {
        canvas_rows = std::max(canvas_rows, new_rows);
        canvas_cols = std::max(canvas_cols, new_cols);
        text.resize(canvas_rows, std::string(canvas_cols, ' '));
        colour.resize(canvas_rows, std::vector<int>(canvas_cols, 0));
        for (int r = 0; r < canvas_rows; ++r) {
            text[r].resize(canvas_cols, ' ');
            colour[r].resize(canvas_cols, 0);
        }
        rows = new_rows;
        cols = new_cols;
        spans();
    }
};

// Pair 1 is blue and pair 2 cyan, both bold; pair 0 plain.
constexpr std::array<int, 3> pair_fg = {-1, 4, 6};

// The screen shows the model's frame: every character, and the colour and
// boldness of every drawn cell.
bool shows(const Session &s, const Pond &p)
{
    if (s.rows() != p.rows || s.cols() != p.cols)
        return false;
    for (int r = 0; r < p.rows; ++r) {
        if (s.row(r) != p.text[r].substr(0, p.cols))
            return false;
    }
    for (int r = 0; r < p.rows; ++r) {
        for (int c = 0; c < p.cols; ++c) {
            if (p.text[r][c] == ' ')
                continue;
            harness::Cell cell = s.cell(r, c);
            int z = p.colour[r][c];
            if (cell.fg != pair_fg[z] || cell.bold != (z != 0))
                return false;
        }
    }
    return true;
}

std::string picture(const Pond &p)
{
    std::string out;
    for (int r = 0; r < p.rows; ++r) {
        std::string row = p.text[r].substr(0, p.cols);
        out += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
    }
    return out;
}

Options screen(int rows, int cols, const std::string &term = "xterm-256color")
{
    Options o;
    o.rows = rows;
    o.cols = cols;
    o.term = term;
    return o;
}

// Types 's' at once (usually before the first frame reads it), waits until
// the frames stop, and brings the model to the frame shown.
testing::AssertionResult stop_and_find(Session &s, Pond &p)
{
    s.type("s");
    if (testing::AssertionResult r = s.wait_ready(); !r)
        return r;
    s.settle(300);
    for (int k = 0; k < 5000; ++k) {
        p.frame();
        if (shows(s, p))
            return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "no frame of the model is on the screen\n" << s.dump();
}

// One key, one frame: the next frame of the model comes, and no other after it.
testing::AssertionResult step(Session &s, Pond &p, const char *key = "x")
{
    p.frame();
    s.type(key);
    testing::AssertionResult r = s.wait_for([&] { return shows(s, p); },
                                            "frame " + std::to_string(p.frames));
    if (!r)
        return r << "\nexpected:\n" << picture(p);
    s.settle(150);
    if (!shows(s, p))
        return testing::AssertionFailure() << "the frames ran on after frame " << p.frames
                                           << "\n" << s.dump();
    return r;
}

// The cursor was made visible again after it was last hidden.
bool cursor_shown(const Session &s)
{
    std::size_t shown = s.raw().rfind("\x1b[?25h");
    std::size_t hidden = s.raw().rfind("\x1b[?25l");
    return shown != std::string::npos && (hidden == std::string::npos || shown > hidden);
}

}  // namespace

// Every stage in its place and colour, frame after frame, at sizes where the
// drops have room, where they have none across (four rows: all on row 2) and
// where the largest stage just fits.
TEST(Raindrops, SteppedFramesAreExact)
{
    struct Size {
        int rows;
        int cols;
    };
    for (const Size &size : {Size{24, 80}, Size{4, 80}, Size{9, 7}, Size{5, 5}}) {
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
        Session s("raindrops", {}, screen(size.rows, size.cols));
        Pond p(size.rows, size.cols, true);
        ASSERT_TRUE(stop_and_find(s, p));
        for (int n = 0; n < 6; ++n)
            ASSERT_TRUE(step(s, p));
        int top = 2;
        int bottom = std::max(2, size.rows - 3);
        int left = 2;
        int right = std::max(2, size.cols - 3);
        for (int r = 0; r < size.rows; ++r) {
            for (int c = 0; c < size.cols; ++c) {
                if (s.cell(r, c).ch != U'.' || (c > 0 && s.cell(r, c - 1).ch == U'|'))
                    continue;
                EXPECT_TRUE(r >= top && r <= bottom && c >= left && c <= right)
                    << "a drop at " << r << "," << c << "\n" << s.text();
            }
        }
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
}

// Blank lets the frames run on by themselves again; 's' stops them again.
TEST(Raindrops, BlankRunsOnAndSStopsAgain)
{
    Session s("raindrops");
    Pond p(24, 80, true);
    ASSERT_TRUE(stop_and_find(s, p));
    // frames a few on from the stopped one, which only running on reaches
    std::vector<Pond> later;
    Pond ahead = p;
    for (int n = 0; n < 40; ++n) {
        ahead.frame();
        if (n >= 3)
            later.push_back(ahead);
    }
    s.type(" ");
    ASSERT_TRUE(s.wait_for(
        [&] {
            return std::any_of(later.begin(), later.end(),
                               [&](const Pond &f) { return shows(s, f); });
        },
        "frames running on by themselves"));
    s.type("s");
    s.settle(300);
    bool found = false;
    for (int k = 0; k < 2000 && !found; ++k) {
        p.frame();
        found = shows(s, p);
    }
    ASSERT_TRUE(found) << s.dump();
    ASSERT_TRUE(step(s, p));
    s.type("Q");
    ASSERT_TRUE(s.wait_exit());
}

// A resize draws no frame; new drops fall inside the new size, the old ones
// keep their places, and their pieces off the new screen are not seen (nor
// carried onto the next row).
TEST(Raindrops, ResizeMovesNewDropsInside)
{
    struct Case {
        int rows;
        int cols;
    };
    for (const Case &c : {Case{12, 30}, Case{30, 100}}) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
        Session s("raindrops");
        Pond p(24, 80, true);
        ASSERT_TRUE(stop_and_find(s, p));
        ASSERT_TRUE(step(s, p));
        // the size change is no key: the same frame, cut or widened
        s.resize(c.rows, c.cols);
        p.resize(c.rows, c.cols);
        ASSERT_TRUE(s.wait_for([&] { return shows(s, p); }, "the frame at the new size"))
            << "expected:\n" << picture(p);
        s.settle(200);
        ASSERT_TRUE(shows(s, p)) << "a resize drew a frame\n" << s.dump();
        for (int n = 0; n < 6; ++n)
            ASSERT_TRUE(step(s, p));
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
}

// Without colours no random number picks a colour, so the drops fall
// elsewhere, all in the plain attribute.
TEST(Raindrops, WithoutColoursFewerRandomNumbers)
{
    Session s("raindrops", {}, screen(24, 80, "suite-mono"));
    Pond p(24, 80, false);
    ASSERT_TRUE(stop_and_find(s, p));
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(step(s, p));
    Pond coloured(24, 80, true);
    while (coloured.frames < p.frames)
        coloured.frame();
    EXPECT_NE(coloured.text, p.text);
    EXPECT_EQ(s.raw().find("\x1b[1m"), std::string::npos);
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

TEST(Raindrops, QuitKeys)
{
    for (const char *key : {"q", "Q"}) {
        for (bool stepping : {false, true}) {
            SCOPED_TRACE(std::string(key) + (stepping ? " single-stepping" : " running"));
            Session s("raindrops");
            if (stepping)
                s.type("s");
            ASSERT_TRUE(s.wait_text("O"));
            s.type(key);
            ASSERT_TRUE(s.wait_exit());
            EXPECT_EQ(s.exit_code(), 0);
            EXPECT_TRUE(s.modes_restored());
            EXPECT_TRUE(cursor_shown(s));
        }
    }
}

// Screens too small for any drop: nothing is drawn off the screen, and 'q'
// still quits.
TEST(Raindrops, TinyScreens)
{
    struct Size {
        int rows;
        int cols;
    };
    for (const Size &size : {Size{1, 1}, Size{2, 3}, Size{3, 2}, Size{4, 4}, Size{1, 80}}) {
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
        Session s("raindrops", {}, screen(size.rows, size.cols));
        s.type("s");
        ASSERT_TRUE(s.wait_ready());
        for (int n = 0; n < 20; ++n)
            s.type("x");
        s.settle(200);
        ASSERT_TRUE(s.running());
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
}

// Each trapped signal ends the program with status 1, the cursor visible
// and the terminal restored: while the frames run on, and while a frame
// waits for its key.
namespace {

void end_by_signal(int sig, bool stepping)
{
    SCOPED_TRACE(std::to_string(sig) + (stepping ? " single-stepping" : " running"));
    Session s("raindrops");
    if (stepping)
        s.type("s");
    ASSERT_TRUE(s.wait_text("O"));
    s.signal(sig);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_TRUE(s.modes_restored());
    EXPECT_TRUE(cursor_shown(s));
}

}  // namespace

TEST(Raindrops, SignalsEndWithStatusOne)
{
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGPIPE, SIGALRM, SIGTERM})
        end_by_signal(sig, false);
}

TEST(Raindrops, SignalsEndASingleStep)
{
    for (int sig : {SIGHUP, SIGINT, SIGTERM})
        end_by_signal(sig, true);
}

// A crash signal gives the terminal back and still ends as that signal.
TEST(Raindrops, CrashSignalRestoresTheTerminal)
{
    if (harness::sanitized())
        GTEST_SKIP() << "the sanitizers report a segmentation fault of their own";
    Session s("raindrops");
    ASSERT_TRUE(s.wait_text("O"));
    s.signal(SIGSEGV);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.term_signal(), SIGSEGV);
    EXPECT_TRUE(s.modes_restored());
}

// A signal ignored when the program starts stays ignored.
TEST(Raindrops, IgnoredSignalStaysIgnored)
{
    Session s("/bin/sh", {"-c", "trap '' USR1; exec \"$0\"", harness::program_path("raindrops")});
    ASSERT_TRUE(s.wait_text("O"));
    s.signal(SIGUSR1);
    s.type("s");
    s.settle(200);
    ASSERT_TRUE(s.running());
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// Single-stepped: a resize through tiny, narrow, short and large sizes back
// to 80x24 draws no frame and brings back every drop as it was, in its
// colour; the next key draws the next frame and 'q' still quits.
TEST(Raindrops, RoundTripBringsBackThePond)
{
    struct Size {
        int rows;
        int cols;
    };
    Session s("raindrops");
    Pond p(24, 80, true);
    ASSERT_TRUE(stop_and_find(s, p));
    ASSERT_TRUE(step(s, p));
    for (Size z : {Size{1, 1}, Size{3, 5}, Size{10, 20}, Size{60, 200}, Size{24, 80}, Size{24, 4},
                   Size{24, 8}, Size{2, 80}, Size{3, 200}, Size{24, 80}}) {
        SCOPED_TRACE(std::to_string(z.rows) + "x" + std::to_string(z.cols));
        s.resize(z.rows, z.cols);
        p.resize(z.rows, z.cols);
        ASSERT_TRUE(s.wait_for([&] { return shows(s, p); }, "the pond at the new size"))
            << "expected:\n" << picture(p);
    }
    s.settle(200);
    ASSERT_TRUE(shows(s, p)) << "a resize drew a frame\n" << s.dump();
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(step(s, p));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// kill -STOP then SIGCONT, single-stepped: the screen is painted again
// whole, the signal draws no frame, and the keys still work.
TEST(Raindrops, StopAndContinuePaintsAgainWithoutAFrame)
{
    Session s("raindrops");
    Pond p(24, 80, true);
    ASSERT_TRUE(stop_and_find(s, p));
    ASSERT_TRUE(harness::stop_and_continue(s));
    s.settle(200);
    ASSERT_TRUE(shows(s, p)) << "the signal drew a frame\n" << s.dump();
    ASSERT_TRUE(step(s, p));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// The cursor is hidden and never needed: each frame, exact as the model's,
// sends its changed cells and no move to place the cursor after them (it
// costs bytes on every frame).
TEST(Raindrops, AFrameLeavesTheCursorWhereItIs)
{
    Session s("raindrops");
    Pond p(24, 80, true);
    ASSERT_TRUE(stop_and_find(s, p));
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n + 1));
        std::size_t from = s.raw().size();
        ASSERT_TRUE(step(s, p));
        std::string frame = s.raw().substr(from);
        EXPECT_FALSE(harness::ends_placing_the_cursor(frame))
            << testing::PrintToString(frame.substr(frame.size() > 80 ? frame.size() - 80 : 0));
    }
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
}
