// overlap end to end: the picture of each of the five stages, cell by cell,
// worked out here from the window places and the fill text; the size check
// before any window is drawn; the end of input; a screen shrunk while the
// stages run.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "screens_round_trip.h"

using harness::Options;
using harness::Session;

namespace {

constexpr std::string_view fill_text = "LargeWindow";

// The screen expected, row by row, 24 by 80.
using Picture = std::vector<std::string>;

Picture blank_screen()
{
    return Picture(24, std::string(80, ' '));
}

// The large window's text: its cells read the fill text on and on, row
// after row, from its top left corner (line 2, column 10).
void put_large_window(Picture &pic)
{
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 60; ++c)
            pic[2 + r][10 + c] = fill_text[(r * 60 + c) % fill_text.size()];
}

// Blanks a rectangle of the screen.
void blank(Picture &pic, int top, int left, int lines, int cols)
{
    for (int r = top; r < top + lines; ++r)
        pic[r].replace(left, cols, cols, ' ');
}

// A test string written at line 5, column 5 of the small window: 25
// characters to its line's end (screen line 12 from column 30), the other 10
// from the start of its next line (line 13 from column 25).
void put_test_string(Picture &pic, std::string_view text)
{
    pic[12].replace(30, 25, text.substr(0, 25));
    pic[13].replace(25, 10, text.substr(25));
}

std::string as_text(const Picture &pic)
{
    std::string out;
    for (const std::string &row : pic)
        out += row + "|\n";
    return out;
}

testing::AssertionResult wait_picture(Session &s, const Picture &pic, const std::string &what)
{
    testing::AssertionResult shown = s.wait_for(
        [&] {
            for (int r = 0; r < 24; ++r)
                if (s.row(r) != pic[r])
                    return false;
            return true;
        },
        what);
    if (!shown)
        shown << "\nexpected:\n" << as_text(pic);
    return shown;
}

std::vector<Picture> stage_pictures()
{
    std::vector<Picture> stages;

    Picture first = blank_screen();
    put_large_window(first);
    blank(first, 7, 25, 10, 30);
    put_test_string(first, "   Test <place to change> String   ");
    stages.push_back(first);

    // Only the 35 cells just written differ from the large window's text.
    Picture second = blank_screen();
    put_large_window(second);
    put_test_string(second, "   Test <***************> String   ");
    stages.push_back(second);

    stages.push_back(blank_screen());

    Picture fourth = blank_screen();
    put_large_window(fourth);
    blank(fourth, 12, 25, 1, 30);
    fourth[12].replace(25, 10, " clrtoeol>");
    stages.push_back(fourth);

    Picture fifth = blank_screen();
    put_large_window(fifth);
    blank(fifth, 12, 38, 1, 17);
    blank(fifth, 13, 25, 4, 30);
    fifth[12].replace(28, 10, " clrtobot>");
    stages.push_back(fifth);

    return stages;
}

}  // namespace

TEST(Overlap, EachStageShowsExactlyWhatItsRefreshesSent)
{
    std::vector<Picture> stages = stage_pictures();
    Session s("overlap");
    for (std::size_t i = 0; i < stages.size(); ++i) {
        SCOPED_TRACE("stage " + std::to_string(i + 1));
        ASSERT_TRUE(wait_picture(s, stages[i], "stage " + std::to_string(i + 1)));
        s.settle();
        ASSERT_TRUE(s.running());
        s.type("\r");
    }
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// Each pause takes one key, whichever it is: three typed at once end three
// pauses, and none of them is echoed.
TEST(Overlap, EachKeyEndsOnePause)
{
    std::vector<Picture> stages = stage_pictures();
    Session s("overlap");
    ASSERT_TRUE(wait_picture(s, stages[0], "stage 1"));
    s.type("ab\r");
    ASSERT_TRUE(wait_picture(s, stages[3], "stage 4"));
    s.type("\r");
    ASSERT_TRUE(wait_picture(s, stages[4], "stage 5"));
    s.type("\r");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

TEST(Overlap, SmallScreensAreRefusedBeforeAnyWindowIsDrawn)
{
    struct Case {
        int rows;
        int cols;
    };
    for (Case c : {Case{21, 80}, Case{24, 69}, Case{1, 1}}) {
        std::string size = std::to_string(c.rows) + " by " + std::to_string(c.cols);
        SCOPED_TRACE(size);
        Options o;
        o.rows = c.rows;
        o.cols = c.cols;
        Session s("overlap", {}, o);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(s.modes_restored());
        EXPECT_EQ(s.raw().find("Larg"), std::string::npos);
        EXPECT_NE(s.raw().find("overlap: the screen must be at least 22 lines by 70 columns "
                               "(this one is " + size + ")\r\n"),
                  std::string::npos)
            << s.dump();
    }
}

// Shrinking the screen under the windows while a stage waits, then going on
// through every stage: nothing breaks, and the end is the usual one.
TEST(Overlap, SurvivesTheScreenShrinkingUnderTheWindows)
{
    std::vector<Picture> stages = stage_pictures();
    Session s("overlap");
    ASSERT_TRUE(wait_picture(s, stages[0], "stage 1"));
    s.resize(5, 12);
    s.settle(100);
    s.resize(1, 1);
    s.settle(100);
    for (int i = 0; i < 6 && s.running(); ++i) {
        s.type("\r");
        s.settle(100);
    }
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// Narrow and tall, wide and short: the windows left beyond the screen's edge
// are never refreshed, so nothing is read outside the screen, and the stages
// go on to the usual end.
TEST(Overlap, NarrowAndShortScreensLeaveNoWindowOutside)
{
    // 9 columns, the widest that once read outside the screen
    const std::vector<screens::Size> sizes = screens::narrow_and_short_and({{24, 9}});
    std::vector<Picture> stages = stage_pictures();
    for (screens::Size z : sizes) {
        SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows));
        Session s("overlap");
        ASSERT_TRUE(wait_picture(s, stages[0], "stage 1"));
        s.resize(z.rows, z.cols);
        s.settle(100);
        // each stage drawn at the small size
        s.type("\r");
        s.settle(100);
        s.type("\r");
        s.settle(100);
        ASSERT_TRUE(s.running());
        s.resize(24, 80);
        s.settle(100);
        s.type("\r\r\r");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
}

// A resize is never the pause's key: at every stage a round trip through tiny
// and huge sizes brings the same stage back, whole, and the next key still
// goes on by one stage.
TEST(Overlap, ResizeRoundTripAtEveryStage)
{
    std::vector<Picture> stages = stage_pictures();
    Session s("overlap");
    for (std::size_t i = 0; i < stages.size(); ++i) {
        SCOPED_TRACE("stage " + std::to_string(i + 1));
        ASSERT_TRUE(wait_picture(s, stages[i], "the stage"));
        ASSERT_TRUE(screens::resize_round_trip(s));
        ASSERT_TRUE(wait_picture(s, stages[i], "the same stage after the round trip"));
        ASSERT_TRUE(s.running());
        s.type("\r");
    }
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// Stages drawn while the screen was 20x10 are whole once it is 80x24 again:
// the windows are not left cut to the small screen.
TEST(Overlap, LaterStagesAtFullSizeAfterASmallScreen)
{
    std::vector<Picture> stages = stage_pictures();
    Session s("overlap");
    ASSERT_TRUE(wait_picture(s, stages[0], "stage 1"));
    s.resize(10, 20);
    s.settle(100);
    s.type("\r");  // the second stage, drawn at 20x10
    s.settle(100);
    s.resize(24, 80);
    ASSERT_TRUE(wait_picture(s, stages[1], "stage 2 at full size"));
    for (std::size_t i = 2; i < stages.size(); ++i) {
        s.type("\r");
        ASSERT_TRUE(wait_picture(s, stages[i], "stage " + std::to_string(i + 1)));
    }
    s.type("\r");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}
