// The harness's own checks: that it reads what a curses program shows and
// hands it keys, clicks, resizes and signals the way a terminal would.
#include "harness.h"
#include "support.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>

using harness::Key;
using harness::Session;


TEST(Harness, ReadsTextColoursAttributesAndLineDrawing)
{
    Session s("harness_probe");
    ASSERT_TRUE(s.wait_text("probe 24x80"));
    EXPECT_EQ(s.row(1).substr(0, 7), "red BUR");
    EXPECT_EQ(s.cell(1, 0).fg, 1);  // COLOR_RED
    EXPECT_EQ(s.cell(1, 0).bg, -1);
    EXPECT_EQ(s.cell(1, 4).fg, -1);
    EXPECT_TRUE(s.cell(1, 4).bold);
    EXPECT_TRUE(s.cell(1, 5).underline);
    EXPECT_TRUE(s.cell(1, 6).reverse);
    EXPECT_FALSE(s.cell(1, 6).bold);
    EXPECT_EQ(s.row(2).substr(0, 9), "┌─┐");
    EXPECT_EQ(s.cell(2, 1).ch, U'─');
}

TEST(Harness, MonochromeTerminalHasNoColours)
{
    harness::Options o;
    o.term = "suite-mono";
    Session s("harness_probe", {}, o);
    ASSERT_TRUE(s.wait_text("probe"));
    EXPECT_EQ(s.cell(1, 0).fg, -1);
}

TEST(Harness, KeysClicksAndBells)
{
    Session s("harness_probe");
    ASSERT_TRUE(s.wait_ready());
    ASSERT_TRUE(s.wait_text("probe"));
    s.key(Key::Up);
    EXPECT_TRUE(s.wait_row(4, "key KEY_UP"));
    s.key(Key::F5);
    EXPECT_TRUE(s.wait_row(4, "key KEY_F(5)"));
    s.key(Key::B2);
    EXPECT_TRUE(s.wait_row(4, "key KEY_B2"));
    s.key(Key::Backspace);
    EXPECT_TRUE(s.wait_row(4, "key KEY_BACKSPACE"));
    s.type(harness::ctrl('L'));
    EXPECT_TRUE(s.wait_row(4, "key ^L"));
    s.click(7, 12);
    EXPECT_TRUE(s.wait_row(3, "click 7,12"));
    s.type("b");
    EXPECT_TRUE(s.wait_for([&] { return s.bells() == 1; }, "one bell"));
    s.type("3");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 3);
    EXPECT_TRUE(s.modes_restored());
}

TEST(Harness, X10MouseEncoding)
{
    harness::Options o;
    o.term = "suite-x10mouse";
    Session s("harness_probe", {}, o);
    ASSERT_TRUE(s.wait_text("probe"));
    s.click(0, 0);
    EXPECT_TRUE(s.wait_row(3, "click 0,0"));
}

TEST(Harness, ResizeReachesTheProgram)
{
    Session s("harness_probe", {}, harness::Options{});
    ASSERT_TRUE(s.wait_text("probe 24x80"));
    s.resize(30, 100);
    EXPECT_TRUE(s.wait_text("probe 30x100"));
    EXPECT_EQ(s.cols(), 100);
}

TEST(Harness, SignalStatusAndModesLeftChanged)
{
    Session s("harness_probe");
    ASSERT_TRUE(s.wait_ready());
    s.signal(SIGKILL);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), -1);
    EXPECT_EQ(s.term_signal(), SIGKILL);
    // killed without endwin, the terminal is left in the program's modes
    EXPECT_FALSE(s.modes_restored());
}

TEST(Harness, BatchRunWithoutTerminal)
{
    harness::Batch plain = harness::run_batch("/bin/echo", {"hello"});
    EXPECT_EQ(plain.out, "hello\n");
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_FALSE(plain.touched_terminal);

    // a curses program started on a pipe sends its screen set-up there
    harness::Batch probe = harness::run_batch("harness_probe");
    EXPECT_FALSE(probe.timed_out);
    EXPECT_TRUE(probe.touched_terminal);
    EXPECT_EQ(probe.exit_code, 9);
}

// Only the program's own allocations of the size fail: the libraries ask
// for sizes that hang on paths and the environment.
TEST(Harness, FailingAllocationsAreTheProgramsOwn)
{
    if (harness::sanitized())
        GTEST_SKIP() << "the failing allocator would bypass the sanitizers' own";
    harness::Options o;
    o.env = {"LD_PRELOAD=" + harness::failing_alloc_library(),
             "SUITE_FAIL_ALLOC_SIZE=77"};
    harness::Batch b = harness::run_batch("harness_probe", {"alloc", "77"}, o);
    EXPECT_EQ(b.out, "own failed, library ok\n");
    b = harness::run_batch("harness_probe", {"alloc", "78"}, o);
    EXPECT_EQ(b.out, "own ok, library ok\n");
}

TEST(Harness, FakeClockIsFrozen)
{
    harness::Options o;
    o.faketime = "2026-12-24 03:00:00";
    o.env = {"TZ=UTC"};
    harness::Batch b = harness::run_batch("/bin/date", {"+%H:%M:%S"}, o);
    EXPECT_EQ(b.out, "03:00:00\n");
}

static void run_overflowing_probe()
{
    Session s("harness_probe");
    ASSERT_TRUE(s.wait_text("probe"));
    s.type("o");
    s.type("0");
    ASSERT_TRUE(s.wait_exit());
}

TEST(Harness, SanitizerReportFailsTheTest)
{
    if (!harness::sanitized())
        GTEST_SKIP() << "only the sanitizer build reports";
    EXPECT_NONFATAL_FAILURE(run_overflowing_probe(), "sanitizer report from harness_probe");
}

TEST(Harness, SecondTerminalShowsWhatIsWrittenToItsPath)
{
    harness::Pty other(10, 40);
    ASSERT_EQ(other.path().compare(0, 9, "/dev/pts/"), 0) << other.path();
    // a line typed there is echoed by the terminal and waits for a reader
    other.type("zz\r");
    ASSERT_TRUE(other.wait_row(0, "zz"));
    EXPECT_EQ(other.unread_input(), 3);
    // a program opens the terminal by path; what it writes shows there
    Session s("/bin/sh", {"-c", "printf 'hello\\033[3;3Hthere' > \"$0\"; printf done", other.path()});
    ASSERT_TRUE(other.wait_row(2, "  there"));
    EXPECT_EQ(other.row(1).substr(0, 5), "hello");
    EXPECT_EQ(other.cell(2, 2).ch, U't');
    ASSERT_TRUE(s.wait_exit());
    EXPECT_TRUE(s.contains("done"));
    EXPECT_FALSE(s.contains("hello"));
    EXPECT_TRUE(other.modes_restored());

    // a hung-up terminal fails writes for whoever opens it
    other.hang_up();
    Session late("/bin/sh", {"-c", "printf x > \"$0\" && echo written || echo failed", other.path()});
    ASSERT_TRUE(late.wait_text("failed"));
}

// The probe's screen as a picture: each attribute drawn where the probe put
// it, on the 9 by 18 grid, and the characters XML treats specially escaped.
TEST(Harness, PictureOfTheScreen)
{
    Session s("harness_probe");
    ASSERT_TRUE(s.wait_text("probe 24x80"));
    std::string svg = s.svg();
    EXPECT_EQ(svg.compare(0, 4, "<svg"), 0) << svg.substr(0, 200);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    const char *drawn[] = {
        "width=\"720\" height=\"432\"",
        // the whole screen in the default background
        "<rect x=\"0\" y=\"0\" width=\"720\" height=\"432\" fill=\"#000000\"/>",
        // red on the default background, each letter in its own column
        "<text x=\"0 9 18\" y=\"32\" fill=\"#cd0000\">red</text>",
        "<text x=\"36\" y=\"32\" fill=\"#d0d0d0\" font-weight=\"bold\">B</text>",
        // underline: a line under the cell, the letter as it is
        "<rect x=\"45\" y=\"34\" width=\"9\" height=\"1\" fill=\"#d0d0d0\"/>",
        "<text x=\"45\" y=\"32\" fill=\"#d0d0d0\">U</text>",
        // reverse: the colours swapped
        "<rect x=\"54\" y=\"18\" width=\"9\" height=\"18\" fill=\"#d0d0d0\"/>",
        "<text x=\"54\" y=\"32\" fill=\"#000000\">R</text>",
        "<text x=\"0 9 18\" y=\"50\" fill=\"#d0d0d0\">┌─┐</text>",
        "font-family=\"monospace\"",
    };
    for (const char *want : drawn)
        EXPECT_NE(svg.find(want), std::string::npos) << want << "\n" << svg;
    // nothing fetched from anywhere
    EXPECT_EQ(svg.find("href"), std::string::npos);
    EXPECT_EQ(svg.find("url("), std::string::npos);

    // the probe names each key typed on row 4, column 4 on
    const std::pair<const char *, const char *> escaped[] = {
        {"<", "&lt;"}, {">", "&gt;"}, {"&", "&amp;"}, {"\"", "&quot;"}, {"'", "&apos;"},
    };
    for (auto [key, xml] : escaped) {
        SCOPED_TRACE(key);
        s.type(key);
        ASSERT_TRUE(s.wait_row(4, std::string("key ") + key));
        svg = s.svg();
        EXPECT_NE(svg.find(std::string("<text x=\"36\" y=\"86\" fill=\"#d0d0d0\">") + xml +
                           "</text>"),
                  std::string::npos)
            << svg;
    }
    s.type("0");
    ASSERT_TRUE(s.wait_exit());
}

TEST(Harness, RowAndCellReaders)
{
    Session s("harness_probe");
    ASSERT_TRUE(s.wait_text("probe 24x80"));
    EXPECT_EQ(s.trimmed(0), "probe 24x80");
    EXPECT_EQ(s.row(0).size(), 80u);
    EXPECT_EQ(s.cells(0, 0, 5), "probe");
    EXPECT_EQ(s.cells(0, 6, 11), "24x80");
    EXPECT_EQ(s.cells(2, 0, 3), "┌─┐");
    EXPECT_EQ(s.cells(0, 78, 90), "  ");  // columns past the edge are none
    EXPECT_EQ(s.cells(30, 0, 5), "");
}

TEST(Harness, TempDirWritesReadsAndGoes)
{
    std::string path;
    {
        harness::Temp_dir dir("harness-test");
        ASSERT_FALSE(dir.path.empty());
        path = dir.path;
        const std::string bytes("one\0two\n", 8);
        EXPECT_EQ(dir.write("deeper/file", bytes), path + "/deeper/file");
        EXPECT_TRUE(dir.exists("deeper/file"));
        EXPECT_EQ(dir.read("deeper/file"), bytes);
        EXPECT_EQ(dir.read("none"), "");
        EXPECT_FALSE(dir.exists("none"));
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0) << path << " is left behind";
}

// What a shell does to a stopped program's terminal, done from outside.
TEST(Harness, ModesAndScreenChangedBehindTheProgram)
{
    Session s("harness_probe", {}, harness::Options::screen(10, 40));
    ASSERT_TRUE(s.wait_text("probe 10x40"));
    EXPECT_EQ(s.cols(), 40);
    termios own = s.modes();
    EXPECT_FALSE(harness::same_modes(s.first_modes(), own));
    s.set_modes(s.first_modes());
    EXPECT_TRUE(harness::same_modes(s.first_modes(), s.modes()));
    s.clear_screen();
    EXPECT_EQ(s.text(), std::string(10, '\n'));
    s.set_modes(own);
    s.type("3");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 3);
}

// A screen that differs is told by its cells, row, column, expected and got,
// and the rows around them on both screens, never by the whole screens; what
// cannot be seen (a blank's colour, reverse on swapped colours) is no
// difference.
TEST(Harness, DifferingScreensAreToldByTheirCells)
{
    Session s("harness_probe");
    ASSERT_TRUE(s.wait_text("probe 24x80"));
    const harness::Screen before = s.screen();
    EXPECT_TRUE(harness::same_screen(before, s.screen()));
    s.type("x");
    ASSERT_TRUE(s.wait_row(4, "key x"));
    testing::AssertionResult same = harness::same_screen(before, s.screen());
    ASSERT_FALSE(same);
    std::string told = same.message();
    EXPECT_EQ(told.rfind("the screens differ in 4 cells:\n"
                         "  row 4 column 0: expected ' ', got 'k'\n",
                         0),
              0u)
        << told;
    EXPECT_NE(told.find("  row 4 column 4: expected ' ', got 'x'\n"), std::string::npos) << told;
    EXPECT_NE(told.find("got:\n  2|┌─┐\n  3|\n  4|key x\n  5|\n  6|\n"), std::string::npos) << told;
    EXPECT_EQ(told.find("  7|"), std::string::npos) << "rows far from the cells shown";
    EXPECT_EQ(told.find("  0|"), std::string::npos) << "rows far from the cells shown";
    EXPECT_FALSE(s.wait_screen(before, "the screen before", harness::Looks::all, 0.2));

    // cells drawn alike in other ways
    harness::Cell blank;
    blank.text = " ";
    harness::Screen a{1, 4, std::vector<harness::Cell>(4, blank)};
    harness::Screen b = a;
    b.cells[0].fg = 3;          // a blank's colour does not show
    b.cells[1].bold = true;     // nor its boldness
    a.cells[2].text = b.cells[2].text = "R";  // red on grey, and grey on red reversed
    a.cells[2].fg = b.cells[2].bg = 1;
    a.cells[2].bg = b.cells[2].fg = 7;
    b.cells[2].reverse = true;
    EXPECT_TRUE(harness::same_screen(a, b));
    b.cells[3].underline = true;  // a blank's underline does
    EXPECT_FALSE(harness::same_screen(a, b));
    EXPECT_TRUE(harness::same_screen(a, b, harness::Looks::characters));
    b.cells[3].text = "u";
    testing::AssertionResult text = harness::same_screen(a, b, harness::Looks::characters);
    EXPECT_NE(std::string(text.message()).find("row 0 column 3: expected ' ', got 'u'"),
              std::string::npos)
        << text.message();
    EXPECT_EQ(std::string(harness::same_screen(a, harness::Screen{2, 4, {}}).message()),
              "expected a screen of 1x4 (rows by columns), got 2x4");
}

// Pictures that differ are told by their first differing lines and the
// screen rows those draw.
TEST(Harness, DifferingPicturesAreToldByTheirLines)
{
    Session s("harness_probe");
    ASSERT_TRUE(s.wait_text("probe 24x80"));
    const std::string before = s.svg();
    EXPECT_TRUE(harness::same_picture(before, s.svg()));
    s.type("x");
    ASSERT_TRUE(s.wait_row(4, "key x"));
    testing::AssertionResult same = harness::same_picture(before, s.svg());
    ASSERT_FALSE(same);
    std::string told = same.message();
    EXPECT_EQ(told, "the pictures differ after their first 14 lines and before their last 2; "
                    "expected there:\n"
                    "  - nothing\n"
                    "got there:\n"
                    "  + <text x=\"0 9 18\" y=\"86\" fill=\"#d0d0d0\">key</text>   (row 4)\n"
                    "  + <text x=\"36\" y=\"86\" fill=\"#d0d0d0\">x</text>   (row 4)\n");
}
