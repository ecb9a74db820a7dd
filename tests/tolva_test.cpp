// tolva end to end: the command line, the picture of the towers in colour and
// without, moves typed by hand and those refused, games won on the second
// and the third peg, the automatic solution, small and changing screens and
// the end of input. Pauses run on a sped-up clock where the wait is not the
// point.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

using harness::Key;
using harness::Options;
using harness::Session;

namespace {

constexpr const char *prompt = "Next move ('q' to quit) from ";
constexpr int prompt_line = 21;  // on 24 lines
constexpr std::array<int, 3> peg_centre = {{19, 39, 59}};
// palette indexes of the backgrounds of pairs 1 to 9
constexpr std::array<int, 9> tile_colour = {{2, 5, 1, 4, 6, 3, 2, 5, 1}};

constexpr const char *fast_clock = "+0 x10";

// The tile widths on each peg, from the bottom up.
using Towers = std::array<std::vector<int>, 3>;

Towers start_towers(int n)
{
    Towers t;
    for (int w = 2 * n + 1; w >= 3; w -= 2)
        t[0].push_back(w);
    return t;
}

Towers stacked_on(int peg, int n)
{
    Towers t;
    t[peg] = start_towers(n)[0];
    return t;
}

Options screen(int rows = 24, int cols = 80, const std::string &faketime = "",
               const std::string &term = "xterm-256color")
{
    Options o;
    o.rows = rows;
    o.cols = cols;
    o.faketime = faketime;
    o.term = term;
    return o;
}

std::string rtrim(std::string s)
{
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// What a cell of the picture should be: a plain cell, a reverse-video post or
// base cell, or a tile (reverse video without colours).
enum Look { PLAIN, REVERSED, TILE };

// The differences between the screen and the picture of towers after moves
// moves, lines 0 to 20 as far as the screen reaches (a smaller screen shows
// the part of the picture that fits, and its own prompt line); "" when there
// are none.
std::string differences(const Session &s, const Towers &t, int moves, bool colour = true)
{
    int cols = s.cols();
    int width_all = std::max(cols, 80);
    std::vector<std::string> text(21, std::string(width_all, ' '));
    std::vector<std::vector<Look>> look(21, std::vector<Look>(width_all, PLAIN));
    std::vector<std::vector<int>> width(21, std::vector<int>(width_all, 0));
    text[1].replace(24, 29, "T O W E R S   O F   T O L V A");
    text[3].replace(34, 8, "TMV 1990");
    std::string counter = "Moves : " + std::to_string(moves);
    text[19].replace(5, counter.size(), counter);
    for (int c = 8; c <= 70; ++c)
        look[16][c] = REVERSED;
    for (int p = 0; p < 3; ++p) {
        text[16][peg_centre[p]] = static_cast<char>('1' + p);
        for (int line = 6; line <= 15; ++line)
            look[line][peg_centre[p]] = REVERSED;
        for (std::size_t j = 0; j < t[p].size(); ++j) {
            int w = t[p][j];
            for (int c = peg_centre[p] - w / 2; c <= peg_centre[p] + w / 2; ++c) {
                look[15 - j][c] = TILE;
                width[15 - j][c] = w;
            }
        }
    }

    std::string out;
    for (int r = 0; r <= 20 && r < s.rows(); ++r) {
        if (s.rows() < 24 && r == s.rows() - 3)
            continue;
        std::string expected = text[r].substr(0, cols);
        if (s.row(r) != expected)
            out += "line " + std::to_string(r) + " reads \"" + rtrim(s.row(r)) + "\", not \"" +
                   rtrim(expected) + "\"\n";
        for (int c = 0; c < cols; ++c) {
            harness::Cell cell = s.cell(r, c);
            bool reverse = look[r][c] == REVERSED || (look[r][c] == TILE && !colour);
            int bg = look[r][c] == TILE && colour ? tile_colour[(width[r][c] - 1) / 2 - 1] : -1;
            if (cell.reverse != reverse || cell.bg != bg || cell.fg != -1)
                out += "cell " + std::to_string(r) + "," + std::to_string(c) +
                       (cell.reverse ? " reverse" : " plain") + " fg " +
                       std::to_string(cell.fg) + " bg " + std::to_string(cell.bg) + ", not" +
                       (reverse ? " reverse" : " plain") + " bg " + std::to_string(bg) + "\n";
        }
    }
    return out;
}

testing::AssertionResult wait_towers(Session &s, const Towers &t, int moves, bool colour = true)
{
    testing::AssertionResult shown = s.wait_for(
        [&] { return differences(s, t, moves, colour).empty(); }, "the towers");
    if (!shown)
        shown << differences(s, t, moves, colour);
    return shown;
}

bool prompting(const Session &s, int line = prompt_line)
{
    return rtrim(s.row(line)) == rtrim(prompt) && s.cursor_row() == line &&
           s.cursor_col() == 29;
}

testing::AssertionResult wait_prompt(Session &s, int line = prompt_line)
{
    return s.wait_for([&] { return prompting(s, line); }, "the move prompt");
}

std::string counter_of(const Session &s)
{
    return rtrim(s.row(19));
}

// One move typed as its two keys, accepted: the counter shows moves and the
// prompt comes back.
testing::AssertionResult play(Session &s, const char *keys, int moves)
{
    s.type(keys);
    std::string counter = "     Moves : " + std::to_string(moves);
    testing::AssertionResult done = s.wait_for(
        [&] { return counter_of(s) == counter && prompting(s); },
        std::string("move ") + keys + " counted");
    return done;
}

// The shortest solution for three tiles onto peg to (1 or 2, counted from 0).
std::vector<const char *> three_tiles_onto(int to)
{
    if (to == 1)
        return {"12", "13", "23", "12", "31", "32", "12"};
    return {"13", "12", "32", "13", "21", "23", "13"};
}

}  // namespace

TEST(Tolva, RefusesBadArgumentsBeforeTouchingTheTerminal)
{
    const std::string range = "Range 3 to 9\n";
    const std::string usage =
        "Usage: tolva [<No Of Tiles>] [a]\n"
        "The 'a' option causes the tower to be solved automatically\n";
    struct Case {
        std::vector<std::string> args;
        const std::string &message;
    };
    const std::vector<Case> cases = {
        {{"2"}, range},
        {{"10"}, range},
        {{"x"}, range},
        {{"-3"}, range},
        {{""}, range},
        // beyond an int: not wrapped round to 3
        {{"4294967299"}, range},
        {{"99999999999999999999"}, range},
        // the a is right, so the count is tested
        {{"12", "a"}, range},
        {{"x", "a"}, range},
        // the a is tested first
        {{"12", "b"}, usage},
        {{"3", "A"}, usage},
        {{"3", "ab"}, usage},
        {{"3", "a", "a"}, usage},
        {{"x", "y", "z", "w"}, usage},
    };
    for (const Case &c : cases) {
        std::string name;
        for (const std::string &a : c.args)
            name += "\"" + a + "\" ";
        SCOPED_TRACE(name);
        harness::Batch b = harness::run_batch("tolva", c.args);
        EXPECT_FALSE(b.timed_out);
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_EQ(b.err, c.message);
        EXPECT_EQ(b.out, "");
        EXPECT_FALSE(b.touched_terminal);
    }
}

TEST(Tolva, FirstPictureInColourAndWithout)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int tiles;
        Options options;
        bool colour;
    };
    const std::vector<Case> cases = {
        {"default", {}, 7, screen(), true},
        {"3 tiles", {"3"}, 3, screen(), true},
        // the widest tile, 19 wide, spans columns 10 to 28, inside the base,
        // on the narrowest screen there is room for
        {"9 tiles on 71 columns", {"9"}, 9, screen(24, 71, "", "suite-tolva-norep"), true},
        // a number with text after it counts as the number
        {"4tiles", {"4tiles"}, 4, screen(30, 100), true},
        {"no colours", {"9"}, 9, screen(24, 80, "", "suite-mono"), false},
    };
    std::vector<std::unique_ptr<Session>> sessions;
    for (const Case &c : cases)
        sessions.push_back(std::make_unique<Session>("tolva", c.args, c.options));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        Session &s = *sessions[i];
        ASSERT_TRUE(wait_towers(s, start_towers(c.tiles), 0, c.colour));
        ASSERT_TRUE(wait_prompt(s, c.options.rows - 3));
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
        EXPECT_EQ(s.bells(), 0);
    }
}

TEST(Tolva, PromptEchoesTheMoveAndClearsAfterIt)
{
    Session s("tolva", {"3"});
    ASSERT_TRUE(wait_prompt(s));
    s.type("1");
    ASSERT_TRUE(s.wait_for(
        [&] {
            return rtrim(s.row(prompt_line)) == std::string(prompt) + "1 to" &&
                   s.cursor_col() == 34;
        },
        "the first key echoed"));
    s.type("2");
    // the move stays on show for half a second before the tile moves
    ASSERT_TRUE(s.wait_row(prompt_line, std::string(prompt) + "1 to 2"));
    EXPECT_EQ(counter_of(s), "     Moves : 0");
    ASSERT_TRUE(s.wait_for([&] { return counter_of(s) == "     Moves : 1"; }, "the move"));
    Towers t = start_towers(3);
    t[0].pop_back();
    t[1].push_back(3);
    ASSERT_TRUE(wait_towers(s, t, 1));
    ASSERT_TRUE(wait_prompt(s));
    EXPECT_EQ(s.bells(), 0);

    // q as the second key ends the game as well
    s.type("3q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

TEST(Tolva, RefusedMovesBeepAndChangeNothing)
{
    Session s("tolva", {"3"}, screen(24, 80, fast_clock));
    ASSERT_TRUE(wait_prompt(s));
    ASSERT_TRUE(play(s, "13", 1));
    Towers t = start_towers(3);
    t[0].pop_back();
    t[2].push_back(3);
    ASSERT_TRUE(wait_towers(s, t, 1));

    struct Case {
        const char *name;
        std::string keys;
    };
    const std::vector<Case> cases = {
        {"from an empty peg", "21"},
        {"onto the same peg", "11"},
        {"wider onto narrower", "13"},
        {"from peg 4", "42"},
        {"onto peg 4", "14"},
        {"from peg 0", "02"},
        {"a letter", "1x"},
        {"Enter first", "\r2"},
        {"Enter second", "1\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int bells = s.bells();
        std::size_t from = s.raw().size();
        s.type(c.keys);
        ASSERT_TRUE(s.wait_for([&] { return s.bells() == bells + 1; }, "a beep"));
        ASSERT_TRUE(wait_prompt(s));
        s.settle();
        EXPECT_EQ(s.bells(), bells + 1);
        EXPECT_EQ(s.count_raw("Invalid Move !!", from), 1u);
        EXPECT_EQ(differences(s, t, 1), "");
    }

    // moving onto an empty peg is always allowed
    ASSERT_TRUE(play(s, "12", 2));
    t[0].pop_back();
    t[1].push_back(5);
    ASSERT_TRUE(wait_towers(s, t, 2));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

TEST(Tolva, TowerRebuiltOnTheSecondOrThirdPegWins)
{
    struct Case {
        const char *name;
        std::vector<const char *> moves;
        int peg;
    };
    std::vector<Case> cases = {
        {"second peg", three_tiles_onto(1), 1},
        {"third peg", three_tiles_onto(2), 2},
    };
    // a tile moved there and back counts its two moves
    cases[1].moves.insert(cases[1].moves.begin(), {"12", "21"});

    std::vector<std::unique_ptr<Session>> sessions;
    for (std::size_t i = 0; i < cases.size(); ++i)
        sessions.push_back(
            std::make_unique<Session>("tolva", std::vector<std::string>{"3"},
                                      screen(24, 80, fast_clock)));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        Session &s = *sessions[i];
        ASSERT_TRUE(wait_prompt(s));
        int n = static_cast<int>(c.moves.size());
        for (int k = 0; k < n - 1; ++k)
            ASSERT_TRUE(play(s, c.moves[k], k + 1));
        s.type(c.moves.back());
        std::string won = "Well Done !! You did it in " + std::to_string(n) + " moves";
        ASSERT_TRUE(s.wait_row(prompt_line, won));
        EXPECT_EQ(rtrim(s.row(prompt_line)), won);
        EXPECT_EQ(differences(s, stacked_on(c.peg, 3), n), "");
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Session &s = *sessions[i];
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
        EXPECT_EQ(s.bells(), 0);
    }
}

// The five seconds after a win are kept whole: a change of size in them,
// which the library catches as a signal, does not end the program early.
TEST(Tolva, ResizeDoesNotCutTheClosingPauseShort)
{
    // five times fast: the pause is a second of real time
    Session s("tolva", {"3"}, screen(24, 80, "+0 x5"));
    ASSERT_TRUE(wait_prompt(s));
    std::vector<const char *> moves = three_tiles_onto(2);
    for (std::size_t k = 0; k + 1 < moves.size(); ++k)
        ASSERT_TRUE(play(s, moves[k], static_cast<int>(k) + 1));
    s.type(moves.back());
    // the moment the line is first seen: the wait reads on a little after
    std::optional<std::chrono::steady_clock::time_point> won;
    ASSERT_TRUE(s.wait_for(
        [&] {
            if (rtrim(s.row(prompt_line)) != "Well Done !! You did it in 7 moves")
                return false;
            if (!won)
                won = std::chrono::steady_clock::now();
            return true;
        },
        "the win"));
    s.resize(30, 90);
    ASSERT_TRUE(s.wait_exit());
    double paused = std::chrono::duration<double>(std::chrono::steady_clock::now() - *won).count();
    EXPECT_GE(paused, 0.6) << "the pause after the win ended early";
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

TEST(Tolva, SolvesItselfWithoutReadingKeys)
{
    struct Case {
        int tiles;
        int moves;
    };
    const std::vector<Case> cases = {{3, 7}, {4, 15}};
    std::vector<std::unique_ptr<Session>> sessions;
    for (const Case &c : cases)
        sessions.push_back(std::make_unique<Session>(
            "tolva", std::vector<std::string>{std::to_string(c.tiles), "a"},
            screen(24, 80, fast_clock)));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.tiles);
        Session &s = *sessions[i];
        ASSERT_TRUE(s.wait_row(19, "Moves : "));
        // keys mean nothing while it solves
        s.type("q");
        std::vector<int> counts;
        std::string last = "     Moves : " + std::to_string(c.moves);
        ASSERT_TRUE(s.wait_for(
            [&] {
                std::string counter = counter_of(s);
                if (counter.rfind("     Moves : ", 0) == 0) {
                    int k = std::stoi(counter.substr(13));
                    if (counts.empty() || counts.back() != k)
                        counts.push_back(k);
                }
                return counter == last;
            },
            "the last move"));
        ASSERT_TRUE(wait_towers(s, stacked_on(2, c.tiles), c.moves));
        for (std::size_t k = 1; k < counts.size(); ++k)
            EXPECT_LT(counts[k - 1], counts[k]);
        EXPECT_EQ(rtrim(s.row(prompt_line)), "");
        EXPECT_EQ(s.text().find("q"), std::string::npos) << "a typed key echoed";
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].tiles);
        Session &s = *sessions[i];
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
        EXPECT_GE(s.count_raw("\x1b[?25l"), 1u) << "cursor hidden";
    }
}

TEST(Tolva, RefusesTooSmallScreens)
{
    struct Case {
        int rows;
        int cols;
        const char *message;
    };
    const std::vector<Case> cases = {
        {23, 80, "Min screen length 24 lines"},
        {10, 200, "Min screen length 24 lines"},
        {1, 1, "Min screen length 24 lines"},
        {24, 70, "Min screen width 71 columns"},
        {60, 1, "Min screen width 71 columns"},
    };
    for (const Case &c : cases) {
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{}, std::vector<std::string>{"3", "a"}}) {
            SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols) +
                         (args.empty() ? "" : " a"));
            Session s("tolva", args, screen(c.rows, c.cols));
            ASSERT_TRUE(s.wait_exit());
            EXPECT_EQ(s.exit_code(), 1);
            EXPECT_NE(s.raw().find(std::string(c.message) + "\r\n"), std::string::npos);
            EXPECT_EQ(s.raw().find("Moves"), std::string::npos);
            EXPECT_TRUE(s.modes_restored());
        }
    }
}

TEST(Tolva, ChangesOfSizeRedrawAndAreNoKeys)
{
    Session s("tolva", {"3"}, screen(24, 80, "", "suite-tolva-norep"));
    ASSERT_TRUE(wait_prompt(s));
    ASSERT_TRUE(play(s, "13", 1));
    Towers t = start_towers(3);
    t[0].pop_back();
    t[2].push_back(3);

    for (auto [rows, cols] :
         {std::pair{10, 30}, std::pair{1, 1}, std::pair{24, 12}, std::pair{30, 50}}) {
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
        s.resize(rows, cols);
        // the picture cut at the edges, no piece of it wrapped onto the next
        // line, and the prompt on the new third line from the bottom
        ASSERT_TRUE(wait_towers(s, t, 1));
        if (rows >= 3 && cols >= 29) {
            ASSERT_TRUE(wait_prompt(s, rows - 3));
        }
    }
    s.resize(24, 80);
    ASSERT_TRUE(wait_towers(s, t, 1));
    ASSERT_TRUE(wait_prompt(s));

    // halfway through a move: the prompt comes back with the first key
    s.type("1");
    ASSERT_TRUE(s.wait_row(prompt_line, std::string(prompt) + "1 to "));
    s.resize(30, 90);
    ASSERT_TRUE(s.wait_for(
        [&] {
            return rtrim(s.row(27)) == std::string(prompt) + "1 to" && s.cursor_row() == 27 &&
                   s.cursor_col() == 34;
        },
        "the half move at 30x90"));
    ASSERT_TRUE(wait_towers(s, t, 1));
    s.type("2");
    ASSERT_TRUE(s.wait_row(19, "Moves : 2"));
    t[0].pop_back();
    t[1].push_back(5);
    ASSERT_TRUE(wait_towers(s, t, 2));
    ASSERT_TRUE(wait_prompt(s, 27));
    EXPECT_EQ(s.bells(), 0);
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

TEST(Tolva, InterruptGivesTheTerminalBack)
{
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        Session s("tolva");
        ASSERT_TRUE(wait_prompt(s));
        s.signal(sig);
        ASSERT_TRUE(s.wait_exit());
        // the program traps nothing: the terminal is given back, and the
        // signal ends it as it ends any program
        EXPECT_EQ(s.term_signal(), sig) << s.dump();
        EXPECT_TRUE(s.modes_restored());
    }
}

// Narrow and tall, wide and short, and back: no crash, the same screen again
// at full size, and the keys still play.
TEST(Tolva, NarrowAndShortScreensAndBack)
{
    Session s("tolva", {"3"}, screen(24, 80, fast_clock));
    ASSERT_TRUE(wait_prompt(s));
    ASSERT_TRUE(play(s, "13", 1));
    Towers t = start_towers(3);
    t[0].pop_back();
    t[2].push_back(3);
    const std::string before = s.text();
    struct Size {
        int cols, rows;
    };
    for (Size z : {Size{4, 24}, Size{8, 24}, Size{80, 2}, Size{200, 3}, Size{1, 1}}) {
        SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows));
        s.resize(z.rows, z.cols);
        ASSERT_TRUE(wait_towers(s, t, 1));
        s.resize(24, 80);
        ASSERT_TRUE(s.wait_for([&] { return s.text() == before && prompting(s); },
                               "the same screen again"));
    }
    ASSERT_TRUE(play(s, "12", 2));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
    EXPECT_EQ(s.bells(), 0);
}

// A round trip through 1x1, 5x3, 20x10 and 200x60 back to 80x24 at the
// prompt: the same screen, the keys still play, q still ends it.
TEST(Tolva, ResizeRoundTripGivesTheSameScreen)
{
    Session s("tolva", {"3"}, screen(24, 80, fast_clock));
    ASSERT_TRUE(wait_prompt(s));
    ASSERT_TRUE(play(s, "12", 1));
    s.type("1");
    ASSERT_TRUE(s.wait_row(prompt_line, std::string(prompt) + "1 to "));
    const std::string before = s.text();
    for (auto [cols, rows] :
         {std::pair{1, 1}, std::pair{5, 3}, std::pair{20, 10}, std::pair{200, 60}}) {
        s.resize(rows, cols);
        s.settle();
    }
    s.resize(24, 80);
    ASSERT_TRUE(s.wait_for([&] { return s.text() == before && s.cursor_col() == 34; },
                           "the same screen again"));
    s.type("3");
    ASSERT_TRUE(s.wait_row(19, "Moves : 2"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
    EXPECT_EQ(s.bells(), 0);
}

// The pauses are kept whole through a change of size, and the picture and
// the message line come back within them: the half second a typed move
// stands before the tile moves (on a clock five times slow), the seconds
// after a win, and the end of the automatic solution.
TEST(Tolva, ResizesInPausesDrawThePictureAgain)
{
    auto round_trip = [](Session &s) {
        s.resize(1, 1);
        s.settle();
        s.resize(24, 80);
    };
    {
        SCOPED_TRACE("a typed move");
        Session s("tolva", {"3"}, screen(24, 80, "+0 x0.2"));
        ASSERT_TRUE(wait_prompt(s));
        s.type("13");
        ASSERT_TRUE(s.wait_row(prompt_line, std::string(prompt) + "1 to 3"));
        round_trip(s);
        ASSERT_TRUE(wait_towers(s, start_towers(3), 0));
        ASSERT_TRUE(s.wait_for(
            [&] { return rtrim(s.row(prompt_line)) == std::string(prompt) + "1 to 3"; },
            "the move on the prompt line again"));
        Towers t = start_towers(3);
        t[0].pop_back();
        t[2].push_back(3);
        ASSERT_TRUE(wait_towers(s, t, 1, true));
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
    {
        SCOPED_TRACE("the win");
        Session s("tolva", {"3"}, screen(24, 80, "+0 x2"));
        ASSERT_TRUE(wait_prompt(s));
        std::vector<const char *> moves = three_tiles_onto(2);
        for (std::size_t k = 0; k + 1 < moves.size(); ++k)
            ASSERT_TRUE(play(s, moves[k], static_cast<int>(k) + 1));
        s.type(moves.back());
        const std::string won = "Well Done !! You did it in 7 moves";
        ASSERT_TRUE(s.wait_row(prompt_line, won));
        round_trip(s);
        ASSERT_TRUE(s.wait_for(
            [&] {
                return rtrim(s.row(prompt_line)) == won &&
                       differences(s, stacked_on(2, 3), 7).empty();
            },
            "the win again"));
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
    {
        SCOPED_TRACE("the automatic solution");
        Session s("tolva", {"3", "a"}, screen(24, 80, "+0 x2"));
        ASSERT_TRUE(s.wait_row(19, "Moves : 7"));
        round_trip(s);
        ASSERT_TRUE(wait_towers(s, stacked_on(2, 3), 7));
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
}

namespace {

// Whether bytes end by moving the cursor: their last sequence that is not
// a change of attributes or character set is a cursor motion (an address, a
// relative move, a backspace, a carriage return or a newline).
bool ends_with_a_motion(const std::string &bytes)
{
    std::string last;  // the last sequence or character that counts
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t start = i;
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            i += 2;
            while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7e))
                ++i;
            ++i;
            if (bytes[i - 1] == 'm')
                continue;
        } else if (bytes[i] == '\x1b') {
            i += bytes[i + 1] == '(' || bytes[i + 1] == ')' ? 3 : 2;
            continue;
        } else {
            ++i;
        }
        last = bytes.substr(start, i - start);
    }
    if (last == "\b" || last == "\r" || last == "\n")
        return true;
    return last.size() > 2 && last.compare(0, 2, "\x1b[") == 0 &&
           std::string_view("HfdGABCDe`").find(last.back()) != std::string_view::npos;
}

}  // namespace

// The automatic solution hides the cursor and never needs it placed, so its
// screen is left with the cursor wherever the last change put it: every
// move's update ends with what it draws, and no bytes go to moving a cursor
// nobody sees back to its place (without that, each update ended with a
// cursor address: 59 of the 1091 bytes of three tiles). The screen is the
// same: every move shows, and the tower stands whole at the end.
TEST(Tolva, AutomaticSolutionSendsNoBytesForTheHiddenCursor)
{
    // four times fast: a pause is an eighth of a second, far longer than
    // the wait for an update to arrive whole
    Session s("tolva", {"3", "a"}, screen(24, 80, "+0 x4"));
    // the first move follows the first picture at once; a pause follows each
    std::size_t from = 0;
    for (int move = 1; move <= 7; ++move) {
        SCOPED_TRACE("move " + std::to_string(move));
        ASSERT_TRUE(s.wait_row(19, "Moves : " + std::to_string(move)));
        s.settle(30);
        std::string update = s.raw().substr(from);
        from = s.raw().size();
        EXPECT_FALSE(ends_with_a_motion(update)) << testing::PrintToString(update);
    }
    ASSERT_TRUE(wait_towers(s, stacked_on(2, 3), 7));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.given_back());
}
