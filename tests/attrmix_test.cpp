// attrmix end to end: every cell of the seventeen lines (character, bold,
// reverse, colours) on a colour terminal and on one without colours, worked
// out here from the library's rules for combining a background, window
// attributes and a character's own attributes; the end at the first key;
// the end of input; tiny screens.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "screens_round_trip.h"

using harness::Cell;
using harness::Options;
using harness::Session;

namespace {

constexpr std::string_view test_text = "Test string with spaces ->   <-";

// One source of attributes: a character (the background's only), bold,
// reverse, and a colour pair (0 for none).
struct Source {
    char ch = ' ';
    bool bold = false;
    bool reverse = false;
    int pair = 0;
};

struct Expected {
    char ch;
    bool bold;
    bool reverse;
    int pair;
};

// The colours of pairs 0 to 4 as the emulator reports them: with colours
// started and no default colours asked for, pair 0 is white on black.
constexpr int pair_fg[] = {7, 7, 7, 0, 0};
constexpr int pair_bg[] = {0, 4, 1, 5, 2};

// The terminal descriptions leave out the repeat sequence, which the
// emulator misplaces at the right margin.
constexpr const char *colour_term = "suite-attrmix-norep";
constexpr const char *mono_term = "suite-attrmix-mono";

// The library's rules: a plain blank written becomes the background
// character with the window's and the background's attributes; any other
// character keeps itself and takes both sets of attributes. The colour pair
// is the character's own, else the window's, else the background's.
Expected written(char c, const Source &bg, const Source &win, int char_pair)
{
    bool plain_blank = c == ' ' && char_pair == 0;
    int pair = char_pair != 0 ? char_pair : win.pair != 0 ? win.pair : bg.pair;
    return {plain_blank ? bg.ch : c, win.bold || bg.bold, win.reverse || bg.reverse, pair};
}

// The rest of a line a newline ends: the background alone.
Expected cleared(const Source &bg)
{
    return {bg.ch, bg.bold, bg.reverse, bg.pair};
}

using Row = std::vector<Expected>;

// Line i of a block whose sources, when their bit of i is set, are these.
Row test_row(int i, const Source &bg_set, const Source &win_set, int char_pair, int cols)
{
    Source bg = (i & 1) != 0 ? bg_set : Source{};
    Source win = (i & 2) != 0 ? win_set : Source{};
    int cp = (i & 4) != 0 ? char_pair : 0;
    Row row;
    for (char c : test_text)
        row.push_back(written(c, bg, win, cp));
    while (static_cast<int>(row.size()) < cols)
        row.push_back(cleared(bg));
    return row;
}

std::vector<Row> expected_screen(int rows, int cols)
{
    Source bold_b{'B', true, false, 0};
    Source reverse{' ', false, true, 0};
    Source bold_b_pair{'B', true, false, 1};
    Source reverse_pair{' ', false, true, 2};
    std::vector<Row> screen;
    for (int i = 0; i < 8; ++i)
        screen.push_back(test_row(i, bold_b, reverse, 4, cols));
    // the line between the blocks is cleared under the last background set
    screen.push_back(Row(cols, cleared(bold_b)));
    for (int i = 0; i < 8; ++i)
        screen.push_back(test_row(i, bold_b_pair, reverse_pair, 4, cols));
    while (static_cast<int>(screen.size()) < rows)
        screen.push_back(Row(cols, cleared(Source{})));
    return screen;
}

std::string describe(const Cell &c)
{
    return "'" + c.text + "'" + (c.bold ? " bold" : "") + (c.reverse ? " reverse" : "") +
           " fg " + std::to_string(c.fg) + " bg " + std::to_string(c.bg);
}

// The first cell that differs, or "" when the screen is as expected.
std::string first_difference(const Session &s, const std::vector<Row> &screen, bool colours)
{
    for (int r = 0; r < static_cast<int>(screen.size()); ++r) {
        for (int c = 0; c < static_cast<int>(screen[r].size()); ++c) {
            const Expected &e = screen[r][c];
            Cell got = s.cell(r, c);
            int fg = colours ? pair_fg[e.pair] : -1;
            int bg = colours ? pair_bg[e.pair] : -1;
            if (got.ch != static_cast<char32_t>(e.ch) || got.bold != e.bold ||
                got.reverse != e.reverse || got.fg != fg || got.bg != bg || got.underline ||
                got.blink) {
                return "row " + std::to_string(r) + " col " + std::to_string(c) + ": got " +
                       describe(got) + ", expected '" + std::string(1, e.ch) + "'" +
                       (e.bold ? " bold" : "") + (e.reverse ? " reverse" : "") + " fg " +
                       std::to_string(fg) + " bg " + std::to_string(bg);
            }
        }
    }
    return "";
}

testing::AssertionResult wait_screen(Session &s, bool colours)
{
    std::vector<Row> screen = expected_screen(s.rows(), s.cols());
    testing::AssertionResult shown = s.wait_for(
        [&] { return first_difference(s, screen, colours).empty(); }, "the seventeen lines");
    if (!shown)
        shown << "\nfirst difference: " << first_difference(s, screen, colours);
    return shown;
}

}  // namespace

TEST(Attrmix, EveryCellOnColourAndMonochromeTerminals)
{
    struct Case {
        const char *term;
        bool colours;
    };
    for (Case c : {Case{colour_term, true}, Case{mono_term, false}}) {
        SCOPED_TRACE(c.term);
        Options o;
        o.term = c.term;
        Session s("attrmix", {}, o);
        ASSERT_TRUE(wait_screen(s, c.colours));
        // the first line is the test line in the terminal's normal rendition
        EXPECT_EQ(s.row(0), std::string(test_text) + std::string(80 - test_text.size(), ' '));
        s.type("\r");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
}

// The one read takes a single key, whatever it is: the modes the library
// sets up at the start already hand the program each key as it is typed.
TEST(Attrmix, EndsAtTheFirstKey)
{
    Options o;
    o.term = colour_term;
    Session s("attrmix", {}, o);
    ASSERT_TRUE(wait_screen(s, true));
    ASSERT_TRUE(s.wait_ready());
    std::size_t drawn = s.raw().size();
    s.type("x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
    // echo is left on, so the key is shown before the screen is given back
    EXPECT_NE(s.raw().find('x', drawn), std::string::npos);
}

// Lines wrap and run off the bottom of a tiny screen; the program still
// waits for its key and ends as usual.
TEST(Attrmix, TinyScreensLoseLinesButNothingElse)
{
    struct Case {
        int rows;
        int cols;
    };
    for (Case c : {Case{1, 1}, Case{5, 20}}) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
        Options o;
        o.rows = c.rows;
        o.cols = c.cols;
        Session s("attrmix", {}, o);
        ASSERT_TRUE(s.wait_ready());
        s.type("\r");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
}

// A resize is no key: the lines come back the same after a round trip
// through tiny and huge sizes, and the key still ends the program.
TEST(Attrmix, ResizeRoundTripKeepsTheLinesAndTheKey)
{
    Options o;
    o.term = colour_term;
    Session s("attrmix", {}, o);
    ASSERT_TRUE(wait_screen(s, true));
    ASSERT_TRUE(s.wait_ready());
    ASSERT_TRUE(screens::resize_round_trip(s));
    EXPECT_TRUE(wait_screen(s, true));
    ASSERT_TRUE(s.running());
    s.type("x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// Narrow and tall, wide and short, from 80x24 and back: no crash, no end,
// and the picture back at 80x24.
TEST(Attrmix, NarrowAndShortScreensAndBack)
{
    Options o;
    o.term = colour_term;
    Session s("attrmix", {}, o);
    ASSERT_TRUE(wait_screen(s, true));
    for (screens::Size z : screens::narrow_and_short) {
        SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows));
        s.resize(z.rows, z.cols);
        s.settle(100);
        ASSERT_TRUE(s.running());
        s.resize(24, 80);
        ASSERT_TRUE(wait_screen(s, true));
    }
    s.type("x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}
