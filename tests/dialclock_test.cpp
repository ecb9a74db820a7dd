// dialclock end to end: the face at known times and sizes, the rebuild on a
// resize, the beeps, the cost of a pass and the exit on a key. The clock is
// frozen or sped up, and TZ fixed, so that every picture is exact.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support.h"

using harness::Key;
using harness::Options;
using harness::Session;

namespace {

constexpr const char *credit = "ASCII Clock by Brannick (dialclock@example.org),1994";

struct Place {
    int row;
    int col;
};

// Where the numbers 1 to 12 start.
const std::vector<Place> numbers_80x24 = {
    {3, 50}, {7, 58}, {12, 61}, {16, 58}, {20, 50}, {21, 39},
    {20, 29}, {16, 21}, {12, 18}, {7, 21}, {3, 29}, {2, 39},
};
const std::vector<Place> numbers_132x50 = {
    {8, 87}, {15, 103}, {25, 109}, {34, 103}, {41, 87}, {44, 65},
    {41, 44}, {34, 28}, {25, 22}, {15, 28}, {8, 44}, {5, 65},
};

// The screen expected, row by row.
using Picture = std::vector<std::string>;

void put(Picture &pic, int row, int col, std::string_view text)
{
    pic[row].replace(col, text.size(), text);
}

// Cells from (row, col) for count cells in the direction (dr, dc).
void put_run(Picture &pic, int row, int col, int dr, int dc, int count, char ch)
{
    for (int i = 0; i < count; ++i)
        pic[row + i * dr][col + i * dc] = ch;
}

// A freshly built dial without hands: numbers, credit line and date.
Picture dial(int rows, int cols, const std::vector<Place> &numbers, std::string_view date)
{
    Picture pic(rows, std::string(cols, ' '));
    for (std::size_t n = 0; n < numbers.size(); ++n)
        put(pic, numbers[n].row, numbers[n].col, std::to_string(n + 1));
    put(pic, 0, 0, credit);
    put(pic, rows - 2, 0, date);
    return pic;
}

bool shows(const Session &s, const Picture &pic)
{
    if (s.rows() != static_cast<int>(pic.size()))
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
        out += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
    return out;
}

testing::AssertionResult wait_picture(Session &s, const Picture &pic)
{
    testing::AssertionResult shown = s.wait_for([&] { return shows(s, pic); }, "the picture");
    if (!shown)
        shown << "\nexpected:\n" << as_text(pic);
    return shown;
}

Options clock_at(const std::string &faketime, int rows = 24, int cols = 80,
                 const std::string &term = "xterm-256color")
{
    Options o;
    o.rows = rows;
    o.cols = cols;
    o.term = term;
    o.faketime = faketime;
    o.env = {"TZ=UTC"};
    return o;
}

// The seconds shown on the date line of an 80x24 screen, -1 before any.
int seconds_shown(const Session &s)
{
    std::string date = s.row(22);
    if (date.compare(0, 14, "Thu Dec 24 03:") != 0)
        return -1;
    return std::stoi(date.substr(14, 2)) * 60 + std::stoi(date.substr(17, 2));
}

// The face at 3:00:00 on 80x24: the minute hand straight up, the hour hand
// straight right, the marker at radius 8 on the minute hand.
Picture three_oclock_80x24()
{
    Picture pic = dial(24, 80, numbers_80x24, "Thu Dec 24 03:00:00 2026");
    put_run(pic, 3, 39, 1, 0, 9, '#');
    put_run(pic, 12, 39, 0, 1, 14, '.');
    pic[4][39] = 'O';
    return pic;
}

Picture three_oclock_132x50()
{
    Picture pic = dial(50, 132, numbers_132x50, "Thu Dec 24 03:00:00 2026");
    put_run(pic, 7, 65, 1, 0, 18, '#');
    put_run(pic, 25, 65, 0, 1, 27, '.');
    pic[17][65] = 'O';
    return pic;
}

}  // namespace

TEST(Dialclock, NumbersAndHandsAtKnownTimes)
{
    struct Case {
        const char *time;
        Picture picture;
    };
    std::vector<Case> cases;
    cases.push_back({"2026-12-24 03:00:00", three_oclock_80x24()});
    {
        // half past the minute: the marker straight down
        Picture pic = dial(24, 80, numbers_80x24, "Thu Dec 24 03:00:30 2026");
        put_run(pic, 3, 39, 1, 0, 9, '#');
        put_run(pic, 12, 39, 0, 1, 14, '.');
        pic[19][39] = 'O';
        cases.push_back({"2026-12-24 03:00:30", pic});
    }
    {
        // a flat hour hand stepping down twice
        Picture pic = dial(24, 80, numbers_80x24, "Thu Dec 24 04:00:00 2026");
        put_run(pic, 3, 39, 1, 0, 9, '#');
        put_run(pic, 12, 39, 0, 1, 3, '.');
        put_run(pic, 13, 42, 0, 1, 6, '.');
        put_run(pic, 14, 48, 0, 1, 3, '.');
        pic[4][39] = 'O';
        cases.push_back({"2026-12-24 04:00:00", pic});
    }
    {
        // half past twelve: a steep hour hand, the minute hand straight down
        // to just above the six
        Picture pic = dial(24, 80, numbers_80x24, "Thu Dec 24 12:30:00 2026");
        put_run(pic, 12, 39, 1, 0, 9, '#');
        for (Place p : {Place{12, 39}, {11, 40}, {10, 40}, {9, 41}, {8, 41}, {7, 42}, {6, 42}})
            pic[p.row][p.col] = '.';
        pic[4][39] = 'O';
        cases.push_back({"2026-12-24 12:30:00", pic});
    }

    // the clocks run side by side: each first pass takes a second
    std::vector<std::unique_ptr<Session>> sessions;
    for (const Case &c : cases)
        sessions.push_back(std::make_unique<Session>("dialclock", std::vector<std::string>{},
                                                     clock_at(c.time)));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].time);
        Session &s = *sessions[i];
        EXPECT_TRUE(wait_picture(s, cases[i].picture));
    }

    // colours: green minutes, magenta hours, a red marker, default background
    Session &s = *sessions[0];
    harness::Cell minute = s.cell(3, 39);
    EXPECT_EQ(minute.fg, 2);
    EXPECT_EQ(minute.bg, -1);
    for (int col : {39, 45, 52}) {
        harness::Cell hour = s.cell(12, col);
        EXPECT_EQ(hour.fg, 5) << col;
        EXPECT_EQ(hour.bg, -1) << col;
        EXPECT_FALSE(hour.reverse) << col;
    }
    harness::Cell marker = s.cell(4, 39);
    EXPECT_EQ(marker.fg, 1);
    EXPECT_EQ(marker.bg, -1);
    harness::Cell number = s.cell(12, 61);
    EXPECT_EQ(number.fg, -1);
    EXPECT_EQ(s.cell(22, 0).fg, -1);
}

TEST(Dialclock, HourHandInReverseWithoutColours)
{
    Session s("dialclock", {}, clock_at("2026-12-24 03:00:00", 24, 80, "suite-mono"));
    ASSERT_TRUE(wait_picture(s, three_oclock_80x24()));
    for (int col = 39; col <= 52; ++col) {
        harness::Cell hour = s.cell(12, col);
        EXPECT_TRUE(hour.reverse) << col;
        EXPECT_EQ(hour.fg, -1) << col;
    }
    for (Place p : {Place{3, 39}, {11, 39}, {4, 39}, {12, 53}, {12, 61}, {0, 0}, {22, 0}}) {
        harness::Cell plain = s.cell(p.row, p.col);
        EXPECT_FALSE(plain.reverse) << p.row << "," << p.col;
        EXPECT_EQ(plain.fg, -1) << p.row << "," << p.col;
    }
}

TEST(Dialclock, ResizeRebuildsTheDialAndKeepsTheBeepSecond)
{
    Session s("dialclock", {}, clock_at("2026-12-24 03:00:00"));
    ASSERT_TRUE(wait_picture(s, three_oclock_80x24()));

    // the numbers and hands scale with the screen, the marker does not
    s.resize(50, 132);
    ASSERT_TRUE(wait_picture(s, three_oclock_132x50()));

    s.resize(24, 80);
    ASSERT_TRUE(wait_picture(s, three_oclock_80x24()));

    // three passes and two rebuilds on second 0 of a frozen clock: one beep
    s.settle();
    EXPECT_EQ(s.bells(), 1);
    EXPECT_TRUE(s.running());
}

TEST(Dialclock, BeepsOnceOnEveryFifthSecond)
{
    Session s("dialclock", {}, clock_at("@2026-12-24 02:59:58 x10"));
    // the bell of a pass follows its refresh, so a new bell arrives while
    // the second that rang it is on the screen
    std::vector<int> rang;       // the seconds shown when a bell arrived
    std::vector<int> fifths;     // multiples of five seconds shown
    int bells = 0;
    int shown = -1;
    bool doubled = false;
    ASSERT_TRUE(s.wait_for(
        [&] {
            int now = seconds_shown(s);
            if (now != shown && now >= 0 && now % 5 == 0)
                fifths.push_back(now);
            shown = now;
            if (s.bells() > bells + 1)
                doubled = true;
            if (s.bells() > bells)
                rang.push_back(shown);
            bells = s.bells();
            return shown >= 21;
        },
        "the clock at 03:00:21", harness::deadline(10)));
    s.settle();

    EXPECT_FALSE(doubled) << "two bells in one read";
    std::string heard;
    for (int sec : rang)
        heard += std::to_string(sec) + " ";
    for (std::size_t i = 0; i < rang.size(); ++i) {
        EXPECT_EQ(rang[i] % 5, 0) << "bells on the seconds: " << heard;
        if (i > 0) {
            EXPECT_NE(rang[i], rang[i - 1]) << "bells on the seconds: " << heard;
        }
    }
    // every fifth second drawn rang (a skipped second may lose one)
    EXPECT_EQ(rang, fifths) << "bells on the seconds: " << heard;
    EXPECT_GE(rang.size(), 3u) << "bells on the seconds: " << heard;
}

TEST(Dialclock, PassOfTheSecondsSendsOnlyTheChangedCells)
{
    Session s("dialclock", {}, clock_at("@2026-12-24 03:00:01 x10"));
    // the first pass paints the whole face
    ASSERT_TRUE(s.wait_row(22, "03:00:0"));
    EXPECT_NE(s.raw().find(credit), std::string::npos);
    ASSERT_TRUE(s.wait_row(22, "03:00:04"));
    std::size_t from = s.raw().size();
    ASSERT_TRUE(s.wait_row(22, "03:00:05"));
    s.settle(30);
    // the marker moves from (5, 46) to (5, 48); the hands stay
    EXPECT_EQ(s.cell(5, 48).ch, U'O');
    EXPECT_EQ(s.cell(5, 46).ch, U' ');

    std::string pass = s.raw().substr(from);
    // pass 5 (and maybe the start of 6): each a blank, an 'O', one digit of
    // the date and the moves and colours between them
    EXPECT_LT(pass.size(), 120u) << testing::PrintToString(pass);
    EXPECT_EQ(s.count_raw("\x1b[2J", from), 0u);
    EXPECT_EQ(s.count_raw("\x1b[J", from), 0u);
    EXPECT_EQ(s.count_raw("#", from), 0u) << testing::PrintToString(pass);
    EXPECT_EQ(s.count_raw(".", from), 0u) << testing::PrintToString(pass);
    EXPECT_EQ(s.count_raw("Clock", from), 0u);
    EXPECT_EQ(s.count_raw("Dec", from), 0u);
    EXPECT_GE(s.count_raw("O", from), 1u);
}

TEST(Dialclock, AnyOtherKeyEndsWithTheCursorShown)
{
    struct Case {
        const char *name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"q", "q"},
        {"space", " "},
        {"return", "\r"},
        {"F1", harness::key_bytes(Key::F1)},
        {"up", harness::key_bytes(Key::Up)},
    };
    // the clocks run side by side: each waits a second before reading a key
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<std::size_t> from;
    // arguments mean nothing to the clock: the first one is started with some
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<std::string> args;
        if (i == 0)
            args = {"-x", "extra"};
        sessions.push_back(std::make_unique<Session>("dialclock", args,
                                                     clock_at("2026-12-24 03:00:00")));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(wait_picture(*sessions[i], three_oclock_80x24()));
        from.push_back(sessions[i]->raw().size());
        sessions[i]->type(cases[i].bytes);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Session &s = *sessions[i];
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
        EXPECT_GE(s.count_raw("\x1b[?25h", from[i]), 1u) << "cursor made visible";
    }
}

TEST(Dialclock, SurvivesTinyScreens)
{
    struct Size {
        int rows;
        int cols;
    };
    const std::vector<Size> sizes = {{1, 1}, {2, 2}, {1, 80}, {24, 1}, {3, 12}, {6, 30}};
    std::vector<std::unique_ptr<Session>> sessions;
    for (Size z : sizes)
        sessions.push_back(std::make_unique<Session>(
            "dialclock", std::vector<std::string>{}, clock_at("2026-12-24 03:00:00", z.rows, z.cols)));
    auto name = [&](std::size_t i) {
        return std::to_string(sizes[i].rows) + "x" + std::to_string(sizes[i].cols);
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(name(i));
        Session &s = *sessions[i];
        // the beep of second 0 comes at the end of the first pass
        ASSERT_TRUE(s.wait_for([&] { return s.bells() == 1; }, "the first pass"));
        Size next = sizes[(i + 1) % sizes.size()];
        s.resize(next.rows, next.cols);
    }
    for (std::size_t i = 0; i < sizes.size(); ++i)
        sessions[i]->resize(24, 80);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(name(i));
        Session &s = *sessions[i];
        ASSERT_TRUE(wait_picture(s, three_oclock_80x24()));
        s.type("q");
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(name(i));
        Session &s = *sessions[i];
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
}

// A resize through tiny, narrow, short and large sizes back to 80x24: the
// dial comes back exactly, hands included, and any key still ends it.
TEST(Dialclock, RoundTripBringsBackTheDial)
{
    struct Size {
        int rows;
        int cols;
    };
    Session s("dialclock", {}, clock_at("2026-12-24 03:00:00"));
    ASSERT_TRUE(wait_picture(s, three_oclock_80x24()));
    for (Size z : {Size{1, 1}, Size{3, 5}, Size{10, 20}, Size{60, 200}, Size{24, 80}, Size{24, 4},
                   Size{24, 8}, Size{2, 80}, Size{3, 200}, Size{24, 80}}) {
        SCOPED_TRACE(std::to_string(z.rows) + "x" + std::to_string(z.cols));
        s.resize(z.rows, z.cols);
        s.settle(150);
        ASSERT_TRUE(s.running()) << s.dump();
    }
    ASSERT_TRUE(wait_picture(s, three_oclock_80x24()));
    s.type("x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// kill -STOP then SIGCONT: the screen is painted again whole at the next
// pass, and any key still ends the clock.
TEST(Dialclock, StopAndContinuePaintsAgain)
{
    Session s("dialclock", {}, clock_at("2026-12-24 03:00:00"));
    ASSERT_TRUE(wait_picture(s, three_oclock_80x24()));
    ASSERT_TRUE(harness::stop_and_continue(s));
    ASSERT_TRUE(wait_picture(s, three_oclock_80x24()));
    s.type("x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// The cursor is hidden and never needed: a pass sends the cells of the
// hands, the marker and the date and no move to place the cursor after them
// (it costs bytes every second).
TEST(Dialclock, APassLeavesTheCursorWhereItIs)
{
    Session s("dialclock", {}, clock_at("@2026-12-24 03:00:00"));
    ASSERT_TRUE(s.wait_text("Thu Dec 24 03:00:0"));
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE("pass " + std::to_string(n + 1));
        s.settle(300);
        std::size_t from = s.raw().size();
        ASSERT_TRUE(s.wait_for([&] { return s.raw().size() > from; }, "a pass"));
        s.settle(300);
        std::string pass = s.raw().substr(from);
        EXPECT_FALSE(harness::ends_placing_the_cursor(pass))
            << testing::PrintToString(pass.substr(pass.size() > 80 ? pass.size() - 80 : 0));
    }
    s.type("x");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}
