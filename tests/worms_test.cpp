// worms end to end: the command line, the crawl step by step in
// single-step mode (the generator is never seeded, so every run crawls the
// same way), trails, the field, crossings, resizes, screens of one line or
// one column, the interrupt and the out-of-memory exits.
//
// The clock runs at a tenth of its speed, so that a step's pause lasts
// about 100 ms: the 's' typed as the program starts is read within the
// first steps, and the test finds which one the screen shows.
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support.h"

using harness::Options;
using harness::Session;

namespace {

constexpr const char *slow_clock = "+0 x0.1";

// The screen expected, row by row.
using Picture = std::vector<std::string>;

// Three worms of length 4 on 7x12, with -trail; every step is a key in
// single-step mode. After step 9 the screen shrinks to 4x4, which is no
// step: step 10 is the key there, where the second worm's head is pulled
// onto the right edge heading down-left and no listed direction is left to
// it. The growth back to 7x12 is no step either: entry 11 is the whole
// picture again, where the tails that left cells beyond the small screen
// blanked them all the same; steps 11 to 13 follow.
const std::vector<Picture> crawl_7x12 = {
    {"            ", "            ", "            ", "            ", "            ",
     "#O          ", "#           "},
    {"            ", "            ", "            ", "            ", " #O         ",
     "#O          ", "#           "},
    {"            ", "            ", "            ", " #O         ", " #*         ",
     "#O          ", "#           "},
    {"            ", "            ", "  #O        ", " #O         ", " #*         ",
     "#O *        ", ".           "},
    {"            ", "  # O       ", "  #O        ", " #O         ", " #*         ",
     ".. **       ", ".           "},
    // the first worm's tail leaves (2, 4) while the second still covers it
    {"   #        ", "  # OO      ", "  #O        ", " #O         ", " .*  *      ",
     ".. **       ", ".           "},
    {"   ## O     ", "  # OO      ", "  #O        ", " ..  *      ", " ..  *      ",
     ".. **       ", ".           "},
    {"   ## OO    ", "  # O#      ", "  ..*       ", " ..  *      ", " ..  *      ",
     ".. .*       ", ".           "},
    {"   ## OO    ", "  .*.## O   ", "  ..*       ", " ..  *      ", " ..  *      ",
     ".. ..       ", ".           "},
    {"   *", "  .*", "  .#", " .. "},
    {"   *# OO    ", "  .*.## O   ", "  .#*       ", " ..  *      ", " ..  .      ",
     ".. ..       ", ".           "},
    {"  **. .O    ", "  .*.## O   ", "  .#*       ", " .O# .      ", " ..  .      ",
     ".. ..       ", ".           "},
    {" ***. ..    ", "  .*..# O   ", "  .#.       ", " OO# .      ", " .. #.      ",
     ".. ..       ", ".           "},
    {"****. ..    ", "  ..... .   ", "O .#.       ", " OO# .      ", " .. #.      ",
     ".. ..#      ", ".           "},
};
constexpr int crawl_resize_step = 10;

// One worm of length 5 on one line of 12 columns, with -trail. It starts in
// the corner heading up-right, where no listed direction is left, and turns
// right; it bounces at both ends. After step 9 the screen shrinks to 1x4
// (no step) and step 10 is taken there; entry 11 is the growth back to 1x12,
// no step: the body beyond the small screen is still shown, and its cells
// are blanked as its tail leaves them.
const std::vector<std::string> line_1x12 = {
    "OO          ", "OOO         ", "OOOO        ", "OOOOO       ", ".OOOOO      ",
    "..OOOOO     ", "...OOOOO    ", "....OOOOO   ", ".....OOOOO  ", "..O.",
    "..O...OOOO  ", ".OO....OOO  ", "OOO.....OO  ", "OOO......O  ", "OOO.......  ",
    "OOOO......  ", "OOOOO.....  ", ".OOOOO....  ", "..OOOOO...  ", "...OOOOO..  ",
    "....OOOOO.  ", ".....OOOOO  ", "......OOOOO ", ".......OOOOO", "........OOOO",
    ".........OOO", "........OOOO", ".......OOOOO", "......OOOOO.", ".....OOOOO..",
};
constexpr int line_shrink_step = 10;

// Two worms of length 3 on six lines of one column, with -trail; each
// string is the column from top to bottom.
const std::vector<std::string> column_6x1 = {
    "    **", "   ***", "  ***.", " ***..", "***...", "**....", "***...",
    ".***..", "..***.", "...***", "....**", "...***", "..***.", ".***..",
};

Picture column_picture(const std::string &column)
{
    Picture pic;
    for (char c : column)
        pic.push_back(std::string(1, c));
    return pic;
}

// The picture without -trail, or with -field (valid before any resize): the
// cells never reached show the repeating "WORM" on all but the bottom line.
Picture variant(Picture pic, bool trail, bool field)
{
    int rows = static_cast<int>(pic.size());
    for (int r = 0; r < rows; ++r) {
        int cols = static_cast<int>(pic[r].size());
        for (int c = 0; c < cols; ++c) {
            char &ch = pic[r][c];
            if (field && ch == ' ' && r < rows - 1)
                ch = "WORM"[(r * cols + c) % 4];
            if (!trail && ch == '.')
                ch = ' ';
        }
    }
    return pic;
}

// The top left rows x cols of a picture: what a smaller screen shows of it.
Picture crop(const Picture &pic, int rows, int cols)
{
    Picture part;
    for (int r = 0; r < rows; ++r)
        part.push_back(pic[r].substr(0, cols));
    return part;
}

bool shows(const Session &s, const Picture &pic)
{
    if (s.rows() != static_cast<int>(pic.size()) || s.cols() != static_cast<int>(pic[0].size()))
        return false;
    for (int r = 0; r < s.rows(); ++r) {
        if (s.row(r) != pic[r])
            return false;
    }
    return true;
}

std::string as_text(const Picture &pic)
{
    std::string out;
    for (const std::string &row : pic)
        out += "|" + row + "|\n";
    return out;
}

testing::AssertionResult wait_picture(Session &s, const Picture &pic)
{
    testing::AssertionResult shown = s.wait_for([&] { return shows(s, pic); }, "the picture");
    if (!shown)
        shown << "\nexpected:\n" << as_text(pic);
    return shown;
}

Options screen(int rows, int cols, const std::string &term = "xterm-256color")
{
    Options o;
    o.rows = rows;
    o.cols = cols;
    o.term = term;
    o.faketime = slow_clock;
    return o;
}

// Types 's' as soon as the program has set its modes.
testing::AssertionResult type_single_step(Session &s)
{
    testing::AssertionResult ready = s.wait_ready();
    if (ready)
        s.type("s");
    return ready;
}

// The step (1-based) the screen shows once the program has stopped after
// the 's', or 0 when it is none of the steps given.
int stopped_step(Session &s, const std::vector<Picture> &steps)
{
    auto shown = [&] {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            if (shows(s, steps[k]))
                return static_cast<int>(k + 1);
        }
        return 0;
    };
    if (!s.wait_for([&] { return shown() != 0; }, "one of the first steps"))
        return 0;
    // the step that read the 's' still ends in its pause and refresh
    s.settle(400);
    return shown();
}

int enter_single_step(Session &s, const std::vector<Picture> &steps)
{
    if (!type_single_step(s))
        return 0;
    return stopped_step(s, steps);
}

// Any key advances one step; a second key would show a second step.
testing::AssertionResult next_step(Session &s, const Picture &pic)
{
    s.type("n");
    testing::AssertionResult shown = wait_picture(s, pic);
    if (!shown)
        return shown;
    s.settle(150);
    if (!shows(s, pic))
        return testing::AssertionFailure() << "a key took more than one step\n" << s.dump();
    return shown;
}

struct Look {
    char32_t ch;
    int fg;
};
// Worm n's character and colour (palette index) are entry n % 7.
const std::vector<Look> looks = {
    {U'O', 2}, {U'*', 1}, {U'#', 6}, {U'$', 7}, {U'%', 5}, {U'0', 4}, {U'@', 3},
};

// Every worm cell on the screen (a worm character in bare, the picture
// without the field) is bold in its worm's colour on the default
// background, or plain without colours; every other cell is plain.
testing::AssertionResult colours_right(const Session &s, const Picture &bare, bool colours)
{
    for (int r = 0; r < s.rows(); ++r) {
        for (int c = 0; c < s.cols(); ++c) {
            harness::Cell cell = s.cell(r, c);
            int fg = -1;
            bool worm = false;
            for (const Look &l : looks) {
                if (static_cast<char32_t>(bare[r][c]) == l.ch) {
                    fg = l.fg;
                    worm = true;
                }
            }
            bool bold = worm && colours;
            if (!colours)
                fg = -1;
            if (cell.fg != fg || cell.bold != bold || cell.bg != -1)
                return testing::AssertionFailure()
                       << "cell " << r << "," << c << " fg " << cell.fg << " bg " << cell.bg
                       << " bold " << cell.bold << "\n" << s.dump();
        }
    }
    return testing::AssertionSuccess();
}

void expect_quits(Session &s)
{
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

}  // namespace

TEST(Worms, CommandLine)
{
    struct Case {
        std::vector<std::string> args;
        const char *error;  // after "PROGRAM: "; nullptr: accepted
    };
    const std::string usage = "usage: " + harness::program_path("worms") +
                              " [-field] [-length #] [-number #] [-trail]\n";
    const std::vector<Case> cases = {
        {{"-length", "1"}, "Invalid length\n"},
        {{"-length", "1025"}, "Invalid length\n"},
        {{"-length", "4294967299"}, "Invalid length\n"},  // not wrapped round to 3
        {{"-l", "many"}, "Invalid length\n"},
        {{"-length", "2"}, nullptr},
        {{"length", "1024"}, nullptr},
        {{"-number", "0"}, "Invalid number of worms\n"},
        {{"-number", "41"}, "Invalid number of worms\n"},
        {{"-number", "4294967300"}, "Invalid number of worms\n"},
        {{"-n", "40"}, nullptr},
        {{"nothing", "1", "-f", "-t"}, nullptr},
        // left to right: the bad length is met before the usage error
        {{"-length", "0", "-x"}, "Invalid length\n"},
        {{"-number", "2", "-length"}, ""},
        {{"-number"}, ""},
        {{"x"}, ""},
        {{"-x"}, ""},
        {{"--trail"}, ""},
        {{"-"}, ""},
        {{""}, ""},
    };
    std::vector<std::unique_ptr<Session>> running;
    for (const Case &c : cases) {
        std::string name;
        for (const std::string &a : c.args)
            name += "'" + a + "' ";
        SCOPED_TRACE(name);
        if (c.error == nullptr) {
            running.push_back(std::make_unique<Session>("worms", c.args, screen(24, 80)));
            continue;
        }
        harness::Batch b = harness::run_batch("worms", c.args);
        EXPECT_EQ(b.exit_code, 1);
        std::string expected = *c.error == '\0'
                                   ? usage
                                   : harness::program_path("worms") + ": " + c.error;
        EXPECT_EQ(b.err, expected);
        EXPECT_EQ(b.out, "");
        EXPECT_FALSE(b.touched_terminal);
    }
    for (auto &s : running) {
        ASSERT_TRUE(s->wait_ready());
        ASSERT_TRUE(s->wait_for([&] { return s->contains("O"); }, "a worm"));
        expect_quits(*s);
    }
}

// Step by step, exactly: the worms leave the corner, reach their length and
// keep it, a crossing cell stays until the last worm on it has left, the
// trail is a dot or a blank, the field is eaten away; a resize is no step,
// a step on a screen that leaves a head no listed direction carries on, and
// the screen grown back shows the whole picture.
TEST(Worms, CrawlStepByStep)
{
    struct Variant {
        const char *name;
        bool trail;
        bool field;
        bool colours;
    };
    const std::vector<Variant> variants = {
        {"plain", false, false, true},
        {"trail", true, false, true},
        {"field", false, true, true},
        {"field and trail, no colours", true, true, false},
    };
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<std::vector<Picture>> steps;
    for (const Variant &v : variants) {
        std::vector<std::string> args = {"-length", "4"};
        if (v.trail)
            args.push_back("-trail");
        if (v.field)
            args.push_back("-f");
        sessions.push_back(std::make_unique<Session>(
            "worms", args, screen(7, 12, v.colours ? "xterm-256color" : "suite-mono")));
        std::vector<Picture> pics;
        for (int k = 0; k < crawl_resize_step - 1; ++k)
            pics.push_back(variant(crawl_7x12[k], v.trail, v.field));
        steps.push_back(pics);
    }
    for (std::size_t i = 0; i < variants.size(); ++i)
        ASSERT_TRUE(type_single_step(*sessions[i]));
    std::vector<int> shown;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(variants[i].name);
        int k = stopped_step(*sessions[i], steps[i]);
        ASSERT_GT(k, 0) << sessions[i]->dump();
        shown.push_back(k);
    }
    for (int step = 2; step < crawl_resize_step; ++step) {
        for (std::size_t i = 0; i < variants.size(); ++i) {
            SCOPED_TRACE(std::string(variants[i].name) + ", step " + std::to_string(step));
            if (shown[i] >= step)
                continue;
            ASSERT_TRUE(next_step(*sessions[i], steps[i][step - 1]));
            EXPECT_TRUE(colours_right(*sessions[i], crawl_7x12[step - 1], variants[i].colours));
        }
    }

    // the resizes, none of them a step
    for (std::size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(variants[i].name);
        Session &s = *sessions[i];
        bool trail = variants[i].trail;
        if (!variants[i].field) {
            s.resize(4, 4);
            Picture before = variant(crawl_7x12[crawl_resize_step - 2], trail, false);
            ASSERT_TRUE(wait_picture(s, crop(before, 4, 4)));
            ASSERT_TRUE(next_step(s, variant(crawl_7x12[crawl_resize_step - 1], trail, false)));
            s.resize(7, 12);
            ASSERT_TRUE(wait_picture(s, variant(crawl_7x12[crawl_resize_step], trail, false)));
            s.settle(150);
            ASSERT_TRUE(shows(s, variant(crawl_7x12[crawl_resize_step], trail, false)))
                << "the growth took a step\n" << s.dump();
            for (std::size_t k = crawl_resize_step + 1; k < crawl_7x12.size(); ++k)
                ASSERT_TRUE(next_step(s, variant(crawl_7x12[k], trail, false)));
        }
        expect_quits(s);
    }
}

TEST(Worms, OneLineBouncesAndSurvivesAShrink)
{
    Session s("worms", {"-trail", "-n", "1", "-l", "5"}, screen(1, 12));
    std::vector<Picture> steps;
    for (const std::string &line : line_1x12)
        steps.push_back({line});
    int k = enter_single_step(s, steps);
    ASSERT_GT(k, 0) << s.dump();
    for (int step = k + 1; step < line_shrink_step; ++step)
        ASSERT_TRUE(next_step(s, steps[step - 1])) << "step " << step;
    s.resize(1, 4);
    ASSERT_TRUE(wait_picture(s, crop(steps[line_shrink_step - 2], 1, 4)));
    ASSERT_TRUE(next_step(s, steps[line_shrink_step - 1]));
    s.resize(1, 12);
    ASSERT_TRUE(wait_picture(s, steps[line_shrink_step]));
    for (std::size_t step = line_shrink_step + 2; step <= steps.size(); ++step)
        ASSERT_TRUE(next_step(s, steps[step - 1])) << "step " << step;

    // space runs freely again
    std::size_t from = s.raw().size();
    s.type(" ");
    ASSERT_TRUE(s.wait_for([&] { return s.raw().size() > from + 100; }, "worms running"));
    expect_quits(s);
}

TEST(Worms, OneColumnAndOneCell)
{
    Session column("worms", {"-t", "-n", "2", "-l", "3"}, screen(6, 1));
    std::vector<Picture> steps;
    for (const std::string &c : column_6x1)
        steps.push_back(column_picture(c));
    int k = enter_single_step(column, steps);
    ASSERT_GT(k, 0) << column.dump();
    for (std::size_t step = k + 1; step <= steps.size(); ++step)
        ASSERT_TRUE(next_step(column, steps[step - 1])) << "step " << step;

    // on a single cell every worm stays where it is, the last one drawn on top
    Options one = screen(1, 1);
    one.faketime.clear();
    Session cell("worms", {"-n", "40", "-l", "1024"}, one);
    ASSERT_TRUE(cell.wait_for([&] { return cell.row(0) == "%"; }, "the 40th worm"));
    // a larger screen again: the worms crawl out of the corner
    cell.resize(10, 30);
    ASSERT_TRUE(cell.wait_for([&] { return cell.row(0).find_first_not_of(' ') != std::string::npos; },
                              "a worm at the top"));
    expect_quits(column);
    expect_quits(cell);
}

// Free running, many worms, sizes that pull heads onto every edge and
// corner: the animation goes on through all of them.
TEST(Worms, ResizesNeverEndTheCrawl)
{
    struct Size {
        int rows;
        int cols;
    };
    const std::vector<Size> sizes = {{10, 20}, {3, 3}, {1, 40}, {30, 1},
                                     {2, 2},   {1, 1}, {5, 60}, {24, 80}};
    Options o;
    Session s("worms", {"-n", "40", "-l", "50", "-trail"}, o);
    ASSERT_TRUE(s.wait_for([&] { return s.contains("%"); }, "the 40th worm"));
    for (Size z : sizes) {
        SCOPED_TRACE(std::to_string(z.rows) + "x" + std::to_string(z.cols));
        std::size_t from = s.raw().size();
        s.resize(z.rows, z.cols);
        // several steps; once worms cover every cell (40 of length 50 soon
        // fill a small screen) a step may change nothing, and nothing is
        // written: then the picture redrawn at the new size will do
        auto covered_all = [&] {
            if (s.raw().size() == from || s.rows() != z.rows || s.cols() != z.cols)
                return false;
            for (int r = 0; r < s.rows(); ++r) {
                if (s.row(r).find_first_of(" .") != std::string::npos)
                    return false;
            }
            return true;
        };
        ASSERT_TRUE(s.wait_for([&] { return s.raw().size() > from + 300 || covered_all() || !s.running(); },
                               "steps at the new size"));
        if (s.raw().size() <= from + 300)
            s.settle(200);
        ASSERT_TRUE(s.running()) << s.dump();
    }
    // no worm covers more than its length: no cell is left behind for good
    s.type("s");
    s.settle(200);
    int covered = 0;
    for (int r = 0; r < s.rows(); ++r) {
        for (char c : s.row(r))
            covered += c != ' ' && c != '.';
    }
    EXPECT_LE(covered, 40 * 50) << s.dump();
    expect_quits(s);
}

TEST(Worms, InterruptEndsWithStatus1)
{
    // running freely, and waiting for a key in single-step mode
    for (bool stepping : {false, true}) {
        SCOPED_TRACE(stepping ? "single-step" : "running");
        Options o;
        Session s("worms", {}, o);
        ASSERT_TRUE(s.wait_for([&] { return s.contains("#"); }, "the worms"));
        if (stepping) {
            s.type("s");
            s.settle(200);
        }
        s.signal(SIGINT);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(s.modes_restored());
        EXPECT_GE(s.count_raw("\x1b[?25h"), 1u) << "cursor made visible";
    }
}

// Each allocation of the counters and the rings fails in turn: the terminal
// is given back first, then the message, status 1.
TEST(Worms, OutOfMemoryRestoresTheTerminalFirst)
{
    if (harness::sanitized())
        GTEST_SKIP() << "the failing allocator would bypass the sanitizers' own";
    struct Case {
        const char *what;
        int rows;
        int cols;
        std::vector<std::string> args;
        std::size_t size;  // the allocation that fails
        int resize_rows;   // 0: none
        int resize_cols;
    };
    const std::vector<Case> cases = {
        {"a row of counters", 24, 77, {}, 77 * 2, 0, 0},
        {"the table of rows", 47, 80, {}, 47 * 8, 0, 0},
        {"a ring", 24, 80, {"-l", "1013"}, 1013 * 2, 0, 0},
        {"a row widened", 24, 80, {}, 83 * 2, 24, 83},
        {"the table lengthened", 24, 80, {}, 41 * 8, 41, 80},
    };
    const std::string message = harness::program_path("worms") + ": out of memory";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        o.rows = c.rows;
        o.cols = c.cols;
        o.env = {"LD_PRELOAD=" + harness::failing_alloc_library(),
                 "SUITE_FAIL_ALLOC_SIZE=" + std::to_string(c.size)};
        Session s("worms", c.args, o);
        if (c.resize_rows > 0) {
            ASSERT_TRUE(s.wait_for([&] { return s.contains("O"); }, "the worms"));
            ASSERT_TRUE(s.running());
            s.resize(c.resize_rows, c.resize_cols);
        }
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(s.modes_restored());
        std::size_t said = s.raw().find(message);
        ASSERT_NE(said, std::string::npos) << s.dump();
        // after the screen was left and the cursor shown
        std::size_t left = s.raw().rfind("\x1b[?1049l");
        std::size_t cursor = s.raw().rfind("\x1b[?25h");
        ASSERT_NE(left, std::string::npos);
        ASSERT_NE(cursor, std::string::npos);
        EXPECT_LT(left, said);
        EXPECT_LT(cursor, said);
        EXPECT_TRUE(s.contains("out of memory")) << s.dump();
    }
}

// Single-stepped, with the field half eaten: a resize through tiny, narrow,
// short and large sizes back to 80x24 takes no step and brings back every
// cell as it was; the next key then takes a step and 'q' still quits.
TEST(Worms, RoundTripBringsBackThePicture)
{
    struct Size {
        int rows;
        int cols;
    };
    Options o;
    Session s("worms", {"-field", "-trail", "-n", "7", "-l", "30"}, o);
    ASSERT_TRUE(s.wait_for([&] { return s.contains("@"); }, "the seventh worm"));
    s.type("s");
    s.settle(300);
    const harness::Screen before = s.screen();
    for (Size z : {Size{1, 1}, Size{3, 5}, Size{10, 20}, Size{60, 200}, Size{24, 80}, Size{24, 4},
                   Size{24, 8}, Size{2, 80}, Size{3, 200}, Size{24, 80}}) {
        SCOPED_TRACE(std::to_string(z.rows) + "x" + std::to_string(z.cols));
        s.resize(z.rows, z.cols);
        s.settle(200);
        ASSERT_TRUE(s.running()) << s.dump();
    }
    ASSERT_TRUE(s.wait_screen(before, "the picture as it was"));
    s.settle(200);
    EXPECT_TRUE(harness::same_screen(before, s.screen())) << "a resize took a step";
    s.type("n");
    ASSERT_TRUE(s.wait_for([&] { return !harness::same_screen(before, s.screen()); }, "a step"));
    expect_quits(s);
}

// kill -STOP then SIGCONT, single-stepped: the screen is painted again
// whole, the signal is no key (no step is taken), and the keys still work.
TEST(Worms, StopAndContinuePaintsAgainWithoutAStep)
{
    Options o;
    Session s("worms", {"-field", "-n", "5"}, o);
    ASSERT_TRUE(s.wait_for([&] { return s.contains("%"); }, "the fifth worm"));
    s.type("s");
    s.settle(300);
    const harness::Screen before = s.screen();
    ASSERT_TRUE(harness::stop_and_continue(s));
    s.settle(200);
    EXPECT_TRUE(harness::same_screen(before, s.screen())) << "the signal took a step";
    s.type("n");
    ASSERT_TRUE(s.wait_for([&] { return !harness::same_screen(before, s.screen()); }, "a step"));
    expect_quits(s);
}

// The cursor is hidden and never needed: a step sends its changed cells and
// no move to place the cursor after them (it costs bytes on every refresh).
TEST(Worms, AStepLeavesTheCursorWhereItIs)
{
    Options o;
    Session s("worms", {"-n", "5"}, o);
    ASSERT_TRUE(s.wait_for([&] { return s.contains("%"); }, "the fifth worm"));
    s.type("s");
    s.settle(300);
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE("step " + std::to_string(n + 1));
        harness::Screen before = s.screen();
        std::size_t from = s.raw().size();
        s.type("n");
        ASSERT_TRUE(s.wait_for([&] { return !harness::same_screen(before, s.screen()); }, "a step"));
        s.settle(100);
        std::string step = s.raw().substr(from);
        EXPECT_FALSE(harness::ends_placing_the_cursor(step))
            << testing::PrintToString(step.substr(step.size() > 80 ? step.size() - 80 : 0));
    }
    expect_quits(s);
}
