// knightmove played as a person would: keys and clicks on a 24x80 xterm,
// checked against what the board, the message line and the help show.
#include "harness.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

using harness::Key;
using harness::Options;
using harness::Session;

namespace {

struct Square {
    int row;
    int col;
};

bool operator==(Square a, Square b)
{
    return a.row == b.row && a.col == b.col;
}

// A whole tour from the top left corner.
constexpr std::array<Square, 64> tour = {{
    {0, 0}, {2, 1}, {4, 0}, {6, 1}, {7, 3}, {6, 5}, {7, 7}, {5, 6}, {7, 5}, {6, 7}, {4, 6},
    {2, 7}, {0, 6}, {1, 4}, {0, 2}, {1, 0}, {3, 1}, {5, 0}, {7, 1}, {5, 2}, {6, 0}, {7, 2},
    {6, 4}, {7, 6}, {5, 7}, {3, 6}, {1, 7}, {0, 5}, {2, 6}, {0, 7}, {1, 5}, {0, 3}, {1, 1},
    {3, 0}, {5, 1}, {7, 0}, {6, 2}, {7, 4}, {6, 6}, {4, 7}, {5, 5}, {6, 3}, {4, 4}, {2, 3},
    {4, 2}, {5, 4}, {3, 5}, {4, 3}, {2, 2}, {0, 1}, {2, 0}, {4, 1}, {5, 3}, {3, 4}, {1, 3},
    {3, 2}, {2, 4}, {4, 5}, {3, 7}, {1, 6}, {0, 4}, {2, 5}, {3, 3}, {1, 2},
}};

// Twenty moves that end in the top right corner with both its targets used.
constexpr std::array<Square, 20> dead_end = {{
    {0, 0}, {2, 1}, {4, 0}, {6, 1}, {7, 3}, {6, 5}, {7, 7}, {5, 6}, {7, 5}, {6, 7},
    {4, 6}, {2, 7}, {0, 6}, {1, 4}, {0, 2}, {2, 3}, {1, 5}, {3, 4}, {2, 6}, {0, 7},
}};

constexpr int cyan = 6;
constexpr int red = 1;
constexpr int green = 2;

int centre_line(int r)
{
    return 2 * r + 3;
}

int centre_column(int c)
{
    return 4 * c + 2;
}

std::string rtrim(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The text of the cells [from, to) of screen line r.
std::string cells(const Session &s, int r, int from, int to)
{
    std::string out;
    for (int c = from; c < to; ++c)
        out += s.cell(r, c).text;
    return out;
}

std::string message(const Session &s)
{
    return rtrim(cells(s, 21, 0, 34));
}

// The three cells of a square, e.g. "###", " - ", "   ".
std::string square_text(const Session &s, Square q)
{
    return cells(s, centre_line(q.row), centre_column(q.col) - 1, centre_column(q.col) + 2);
}

harness::Cell centre(const Session &s, Square q)
{
    return s.cell(centre_line(q.row), centre_column(q.col));
}

bool is_knight_move(Square a, Square b)
{
    int dr = std::abs(a.row - b.row);
    int dc = std::abs(a.col - b.col);
    return (dr == 1 && dc == 2) || (dr == 2 && dc == 1);
}

testing::AssertionResult wait_message(Session &s, const std::string &text)
{
    return s.wait_for([&] { return message(s) == text; }, "the message \"" + text + "\"");
}

// q gives the game up and shows the score, n leaves: status 0, the modes
// as before.
testing::AssertionResult gives_up_and_leaves(Session &s, int squares)
{
    s.type("q");
    testing::AssertionResult asked =
        wait_message(s, std::to_string(squares) + " squares filled.  Try again?");
    if (!asked)
        return asked;
    s.type("n");
    testing::AssertionResult ended = s.wait_exit();
    if (!ended)
        return ended;
    if (s.exit_code() != 0)
        return testing::AssertionFailure() << "exit status " << s.exit_code() << "\n" << s.dump();
    return s.modes_restored();
}

testing::AssertionResult wait_bells(Session &s, int n)
{
    return s.wait_for([&] { return s.bells() == n; }, std::to_string(n) + " bells");
}

testing::AssertionResult wait_cursor(Session &s, Square q)
{
    return s.wait_for(
        [&] {
            return s.cursor_row() == centre_line(q.row) &&
                   s.cursor_col() == centre_column(q.col) && centre(s, q).ch == U'+';
        },
        "the cursor on square " + std::to_string(q.row) + "," + std::to_string(q.col));
}

// Every centre shows '-' except the cursor's, which shows '+'.
testing::AssertionResult wait_fresh_board(Session &s, Square cursor)
{
    return s.wait_for(
        [&] {
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) {
                    Square q{r, c};
                    std::string want = q == cursor ? " + " : " - ";
                    if (square_text(s, q) != want)
                        return false;
                }
            }
            return true;
        },
        "a board of targets only");
}

// A game in progress, with the square the test has steered the cursor to.
struct Player {
    Session &s;
    Square at{0, 0};

    testing::AssertionResult started()
    {
        if (auto r = s.wait_ready(); !r)
            return r;
        return wait_cursor(s, at);
    }

    // The 'j' and 'l' keys that steer the cursor to a square, wrapping round.
    std::string steer(Square to)
    {
        std::string keys(static_cast<std::size_t>((to.row - at.row + 8) % 8), 'j');
        keys.append(static_cast<std::size_t>((to.col - at.col + 8) % 8), 'l');
        at = to;
        return keys;
    }

    testing::AssertionResult go(Square to)
    {
        std::string keys = steer(to);
        if (!keys.empty())
            s.type(keys);
        return wait_cursor(s, to);
    }

    // Moves the knight to q with the given select key; the message that
    // follows must be want.
    testing::AssertionResult play(Square q, const std::string &want, const std::string &key = " ")
    {
        s.type(steer(q));
        s.type(key);
        return wait_message(s, want);
    }

    testing::AssertionResult play_moves(const Square *moves, int count)
    {
        for (int i = 0; i < count; ++i) {
            std::string want = "Move " + std::to_string(i + 1);
            if (i == count - 1 && count == 64)
                want = "You won.  Care to try again?";
            if (auto r = play(moves[i], want); !r)
                return r << "at move " << i + 1;
        }
        return testing::AssertionSuccess();
    }
};

}  // namespace

TEST(Knightmove, FirstMoveOnAnySquareLeavesOnlyItsTargets)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            Square k{r, c};
            SCOPED_TRACE("first move on " + std::to_string(r) + "," + std::to_string(c));
            ASSERT_TRUE(p.play(k, "Move 1"));
            int targets = 0;
            for (int tr = 0; tr < 8; ++tr) {
                for (int tc = 0; tc < 8; ++tc) {
                    Square q{tr, tc};
                    std::string want = q == k ? "#+#" : is_knight_move(k, q) ? " - " : "   ";
                    EXPECT_EQ(square_text(s, q), want) << tr << "," << tc;
                    targets += want == " - ";
                }
            }
            bool corner = (r == 0 || r == 7) && (c == 0 || c == 7);
            bool middle = r >= 2 && r <= 5 && c >= 2 && c <= 5;
            if (corner) {
                EXPECT_EQ(targets, 2);
            }
            if (middle) {
                EXPECT_EQ(targets, 8);
            }
            // give up and answer the question at once
            s.type("qy");
            ASSERT_TRUE(wait_fresh_board(s, k));
        }
    }
    EXPECT_EQ(s.bells(), 0);
}

TEST(Knightmove, RefusedMovesSayWhyAndRing)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.play({0, 0}, "Move 1", "\r"));  // Return arrives as a newline
    ASSERT_TRUE(p.play({1, 2}, "Move 2", harness::key_bytes(Key::B2)));
    ASSERT_TRUE(p.play({0, 4}, "Move 3"));

    struct Refusal {
        const char *what;
        Square where;
        const char *text;
    };
    const Refusal refusals[] = {
        {"the knight's own square", {0, 4}, "You've already been there."},
        {"visited and not a knight's move away", {0, 0}, "You've already been there."},
        {"visited and a knight's move away", {1, 2}, "You've already been there."},
        {"free but not a knight's move away", {0, 1}, "That's not a legal knight's move."},
        {"free, two squares straight down", {2, 4}, "That's not a legal knight's move."},
    };
    int bells = 0;
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(p.go(r.where));
        s.type(" ");
        ASSERT_TRUE(wait_bells(s, ++bells));
        ASSERT_TRUE(wait_message(s, r.text));
        // the message lasts until the next key
        s.type("l");
        p.at.col = (p.at.col + 1) % 8;
        ASSERT_TRUE(wait_message(s, ""));
        ASSERT_TRUE(wait_cursor(s, p.at));
    }
    // nothing moved: the knight is still on its square and may go on
    EXPECT_EQ(cells(s, centre_line(0), centre_column(4) - 1, centre_column(4)), "#");
    ASSERT_TRUE(p.play({1, 6}, "Move 4"));
    EXPECT_EQ(s.bells(), bells);
}

TEST(Knightmove, KeysWithoutAMeaningOnlyRing)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    s.key(Key::Backspace);
    ASSERT_TRUE(wait_message(s, "No previous move."));
    ASSERT_TRUE(wait_bells(s, 1));
    s.type(harness::ctrl('H'));
    ASSERT_TRUE(wait_bells(s, 2));
    EXPECT_EQ(message(s), "No previous move.");
    s.type("5");
    ASSERT_TRUE(wait_bells(s, 3));
    s.key(Key::KeypadEnter);
    ASSERT_TRUE(wait_bells(s, 4));
    s.type("Z");
    ASSERT_TRUE(wait_bells(s, 5));
    EXPECT_EQ(message(s), "");
    ASSERT_TRUE(wait_fresh_board(s, {0, 0}));
}

TEST(Knightmove, TrailAndTargetMarksWithTheirColours)
{
    struct Setting {
        const char *term;
        int trail, target, cursor;
    };
    const Setting settings[] = {
        {"xterm-256color", cyan, green, red},
        {"suite-mono", -1, -1, -1},
    };
    for (const Setting &t : settings) {
        SCOPED_TRACE(t.term);
        Options o;
        o.term = t.term;
        Session s("knightmove", {}, o);
        Player p{s};
        ASSERT_TRUE(p.started());
        EXPECT_EQ(centre(s, {0, 0}).fg, t.cursor);
        EXPECT_EQ(centre(s, {4, 4}).fg, t.target);
        ASSERT_TRUE(p.play({0, 0}, "Move 1"));
        ASSERT_TRUE(p.play({2, 1}, "Move 2"));

        // the square left behind: three plain '#'
        EXPECT_EQ(square_text(s, {0, 0}), "###");
        for (int c = 1; c <= 3; ++c) {
            harness::Cell cell = s.cell(centre_line(0), c);
            EXPECT_EQ(cell.fg, -1) << c;
            EXPECT_FALSE(cell.bold || cell.reverse || cell.underline) << c;
        }
        // the knight's square: '#' in the trail colour around the cursor
        EXPECT_EQ(square_text(s, {2, 1}), "#+#");
        EXPECT_EQ(s.cell(centre_line(2), 5).fg, t.trail);
        EXPECT_EQ(s.cell(centre_line(2), 7).fg, t.trail);
        EXPECT_EQ(centre(s, {2, 1}).fg, t.cursor);
        // its targets, and nothing else marked
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
                Square q{r, c};
                if (q == Square{0, 0} || q == Square{2, 1})
                    continue;
                bool target = is_knight_move({2, 1}, q);
                EXPECT_EQ(square_text(s, q), target ? " - " : "   ") << r << "," << c;
                if (target) {
                    EXPECT_EQ(centre(s, q).fg, t.target) << r << "," << c;
                }
            }
        }
        // once the cursor leaves, the knight's centre shows the trail mark;
        // an earlier square the cursor passed over shows it between plain '#'
        ASSERT_TRUE(p.go({0, 0}));
        EXPECT_EQ(square_text(s, {2, 1}), "###");
        EXPECT_EQ(centre(s, {2, 1}).fg, t.trail);
        ASSERT_TRUE(p.go({0, 1}));
        EXPECT_EQ(square_text(s, {0, 0}), "###");
        EXPECT_EQ(centre(s, {0, 0}).fg, t.trail);
        EXPECT_EQ(s.cell(centre_line(0), 1).fg, -1);
        // a blank square the cursor passed over is blank again
        EXPECT_EQ(square_text(s, {0, 1}), " + ");
        ASSERT_TRUE(p.go({0, 2}));
        EXPECT_EQ(square_text(s, {0, 1}), "   ");
        EXPECT_EQ(square_text(s, {0, 2}), " + ");
        ASSERT_TRUE(p.go({0, 3}));
        EXPECT_EQ(square_text(s, {0, 2}), " - ");
        EXPECT_EQ(centre(s, {0, 2}).fg, t.target);
    }
}

TEST(Knightmove, TakeBackMoveFiveAndFour)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.play_moves(tour.data(), 5));
    s.key(Key::Backspace);
    ASSERT_TRUE(wait_message(s, "Move 5"));
    ASSERT_TRUE(wait_cursor(s, tour[3]));
    p.at = tour[3];
    EXPECT_EQ(square_text(s, tour[3]), "#+#");
    EXPECT_EQ(s.cell(centre_line(tour[3].row), centre_column(tour[3].col) - 1).fg, cyan);
    EXPECT_EQ(square_text(s, tour[4]), " - ");
    EXPECT_EQ(centre(s, tour[4]).fg, green);
    EXPECT_EQ(square_text(s, tour[2]), "###");
    // the targets of move 5 that move 4 cannot reach are blank again
    EXPECT_EQ(square_text(s, {5, 4}), "   ");
    EXPECT_EQ(square_text(s, {6, 5}), "   ");
    EXPECT_EQ(square_text(s, {5, 3}), " - ");
    EXPECT_EQ(s.bells(), 0);

    s.type(harness::ctrl('H'));
    ASSERT_TRUE(wait_message(s, "Move 4"));
    ASSERT_TRUE(wait_cursor(s, tour[2]));
    p.at = tour[2];
    EXPECT_EQ(square_text(s, tour[3]), " - ");
    EXPECT_EQ(square_text(s, tour[4]), "   ");
    // and play goes on from there
    ASSERT_TRUE(p.play({2, 1}, "You've already been there."));
    ASSERT_TRUE(p.play({6, 1}, "Move 4"));
    ASSERT_TRUE(p.play({7, 3}, "Move 5"));
}

TEST(Knightmove, TakeBackWithTheCursorElsewhereLeavesNoStrayMark)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.play({0, 0}, "Move 1"));
    ASSERT_TRUE(p.play({2, 1}, "Move 2"));
    ASSERT_TRUE(p.go({7, 7}));  // far from both squares and their targets
    s.key(Key::Backspace);
    ASSERT_TRUE(wait_message(s, "Move 2"));
    ASSERT_TRUE(wait_cursor(s, {0, 0}));
    EXPECT_EQ(square_text(s, {7, 7}), "   ");
    EXPECT_EQ(square_text(s, {2, 1}), " - ");
    EXPECT_EQ(square_text(s, {1, 2}), " - ");
    EXPECT_EQ(square_text(s, {4, 2}), "   ");
}

TEST(Knightmove, TakingBackTheOnlyMoveFreesTheWholeBoard)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.play({3, 3}, "Move 1"));
    s.key(Key::Backspace);
    ASSERT_TRUE(wait_message(s, "Move 1"));
    ASSERT_TRUE(wait_fresh_board(s, {3, 3}));
    ASSERT_TRUE(wait_cursor(s, {3, 3}));
    s.key(Key::Backspace);
    ASSERT_TRUE(wait_message(s, "No previous move."));
    ASSERT_TRUE(wait_bells(s, 1));

    // the next move may go anywhere again
    ASSERT_TRUE(p.play({7, 7}, "Move 1"));
    EXPECT_EQ(square_text(s, {7, 7}), "#+#");
    EXPECT_EQ(square_text(s, {3, 3}), "   ");
    // taken back with the cursor away, the cursor goes to the freed square
    ASSERT_TRUE(p.go({0, 0}));
    s.key(Key::Backspace);
    ASSERT_TRUE(wait_fresh_board(s, {7, 7}));
    ASSERT_TRUE(wait_cursor(s, {7, 7}));
    EXPECT_EQ(message(s), "Move 1");
    EXPECT_EQ(s.bells(), 1);
}

TEST(Knightmove, DeadEndAfterTwentySquares)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.play_moves(dead_end.data(), 19));
    ASSERT_TRUE(p.play(dead_end[19], "20 squares filled.  Try again?"));
    EXPECT_EQ(square_text(s, dead_end[19]), "###");
    EXPECT_EQ(square_text(s, {3, 3}), "   ");
    s.type("n");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
    EXPECT_EQ(s.bells(), 0);
}

TEST(Knightmove, WholeTourWinsAndAnArrowKeyEnds)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.play_moves(tour.data(), 64));
    // the last move shows while the question waits
    ASSERT_TRUE(s.wait_for([&] { return square_text(s, tour[63]) == "###"; }, "the last knight"));
    EXPECT_EQ(centre(s, tour[63]).fg, cyan);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(square_text(s, {r, c}), "###") << r << "," << c;
    }
    // read without keypad translation, an arrow key is not 'y'
    s.key(Key::Up);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
    EXPECT_EQ(s.bells(), 0);
}

TEST(Knightmove, QuitAsksAndYesStartsAFreshGame)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    s.type("q");
    ASSERT_TRUE(wait_message(s, "0 squares filled.  Try again?"));
    s.type("Y");
    ASSERT_TRUE(wait_message(s, ""));
    ASSERT_TRUE(wait_fresh_board(s, {0, 0}));

    ASSERT_TRUE(p.play({3, 4}, "Move 1"));
    ASSERT_TRUE(p.play({5, 5}, "Move 2"));
    s.type("?");
    ASSERT_TRUE(s.wait_text("Possible moves are shown"));
    s.type("x");
    ASSERT_TRUE(wait_message(s, "2 squares filled.  Try again?"));
    s.type("Y");
    // a fresh board, the cursor where it was and the first help page
    ASSERT_TRUE(wait_fresh_board(s, {5, 5}));
    ASSERT_TRUE(wait_cursor(s, {5, 5}));
    ASSERT_TRUE(s.wait_text("Knight's move is a solitaire puzzle."));
    EXPECT_FALSE(s.contains("Possible moves are shown"));
    EXPECT_EQ(message(s), "");
    // the first move of the new game may go anywhere
    ASSERT_TRUE(p.play({0, 0}, "Move 1"));

    ASSERT_TRUE(gives_up_and_leaves(s, 1));
}

TEST(Knightmove, CursorKeysWrapAroundTheEdges)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    struct Step {
        const char *name;
        std::string bytes;
        Square to;
    };
    auto key = [](Key k) { return harness::key_bytes(k); };
    const Step steps[] = {
        {"h from column 0", "h", {0, 7}},  {"l from column 7", "l", {0, 0}},
        {"k from row 0", "k", {7, 0}},     {"j from row 7", "j", {0, 0}},
        {"y", "y", {7, 7}},                {"n from the far corner", "n", {0, 0}},
        {"u", "u", {7, 1}},                {"b", "b", {0, 0}},
        {"7", "7", {7, 7}},                {"3", "3", {0, 0}},
        {"9", "9", {7, 1}},                {"1", "1", {0, 0}},
        {"8", "8", {7, 0}},                {"2", "2", {0, 0}},
        {"4", "4", {0, 7}},                {"6", "6", {0, 0}},
        {"up", key(Key::Up), {7, 0}},      {"down", key(Key::Down), {0, 0}},
        {"left", key(Key::Left), {0, 7}},  {"right", key(Key::Right), {0, 0}},
        {"keypad A1", key(Key::A1), {7, 7}}, {"keypad C3", key(Key::C3), {0, 0}},
        {"keypad A3", key(Key::A3), {7, 1}}, {"keypad C1", key(Key::C1), {0, 0}},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.name);
        s.type(st.bytes);
        ASSERT_TRUE(wait_cursor(s, st.to));
    }
    // every square the cursor left shows its target mark again
    ASSERT_TRUE(wait_fresh_board(s, {0, 0}));
    EXPECT_EQ(s.bells(), 0);
}

TEST(Knightmove, MouseClicksMapToSquares)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    struct Click {
        const char *what;
        int line, column;
        bool selects;
        Square square;
    };
    const Click clicks[] = {
        {"centre of the top left square", 3, 2, true, {0, 0}},
        {"line 1, above the grid", 1, 6, true, {0, 1}},
        {"column 33, right of the grid", 5, 33, true, {1, 0}},
        {"column 34", 7, 34, true, {2, 0}},
        {"bottom right square", 17, 30, true, {7, 7}},
        {"the grid's top edge", 2, 14, true, {0, 3}},
        {"line 18, the grid's bottom edge", 18, 10, false, {}},
        {"column 0", 10, 0, false, {}},
        {"column 1", 10, 1, false, {}},
        {"line 0", 0, 10, false, {}},
        {"column 35, in the help", 10, 35, false, {}},
        {"the message line", 21, 5, false, {}},
    };
    int bells = 0;
    for (const Click &k : clicks) {
        SCOPED_TRACE(k.what);
        s.click(k.line, k.column);
        if (k.selects) {
            ASSERT_TRUE(wait_message(s, "Move 1"));
            ASSERT_TRUE(s.wait_for([&] { return square_text(s, k.square) == "#+#"; },
                                   "the knight on the clicked square"));
            p.at = k.square;
            s.type("q");
            ASSERT_TRUE(wait_message(s, "1 squares filled.  Try again?"));
            s.type("y");
            ASSERT_TRUE(wait_fresh_board(s, p.at));
        } else {
            ASSERT_TRUE(wait_bells(s, ++bells));
            EXPECT_EQ(message(s), "");
            ASSERT_TRUE(wait_fresh_board(s, p.at));
        }
    }
    EXPECT_EQ(s.bells(), bells);

    // a click on a square the knight cannot reach moves the cursor, then refuses
    s.click(3, 2);
    ASSERT_TRUE(wait_message(s, "Move 1"));
    s.click(3, 6);
    ASSERT_TRUE(wait_bells(s, ++bells));
    ASSERT_TRUE(wait_message(s, "That's not a legal knight's move."));
    ASSERT_TRUE(wait_cursor(s, {0, 1}));
    s.click(5, 10);
    ASSERT_TRUE(wait_message(s, "Move 2"));
    EXPECT_EQ(square_text(s, {1, 2}), "#+#");
    EXPECT_EQ(square_text(s, {0, 0}), "###");
}

TEST(Knightmove, MouseInTheOlderEncoding)
{
    Options o;
    o.term = "suite-x10mouse";
    Session s("knightmove", {}, o);
    Player p{s};
    ASSERT_TRUE(p.started());
    s.click(9, 22);
    ASSERT_TRUE(wait_message(s, "Move 1"));
    EXPECT_EQ(square_text(s, {3, 5}), "#+#");
}

namespace {

const std::vector<std::string> game_page = {
    "Knight's move is a solitaire puzzle.  Your",
    "objective is to visit each square of the",
    "chessboard exactly once by making knight's",
    "moves (one square right or left followed",
    "by two squares up or down, or two squares",
    "right or left followed by one square up or",
    "down).  You may start anywhere.",
    "",
    "Use arrow keys to move the cursor around.",
    "When you want to move your knight to the",
    "cursor location, press <space> or Enter.",
    "Illegal moves will be rejected with an",
    "audible beep.",
    "",
    "The program will detect if you solve the",
    "puzzle; also inform you when you run out",
    "of legal moves.",
    "",
    "",
    "Press `?' to go to keystroke help.",
};

const std::vector<std::string> key_page = {
    "Possible moves are shown with `-'.",
    "",
    "You can move around with the arrow keys or",
    "with the rogue/hack movement keys.  Other",
    "commands allow you to undo moves or redraw.",
    "Your mouse may work; try left-button to",
    "move to the square under the pointer.",
    "",
    "x,q -- exit             y k u    7 8 9",
    "r -- redraw screen       \\|/      \\|/",
    "bksp -- undo move       h-+-l    4-+-6",
    "                         /|\\      /|\\",
    "                        b j n    1 2 3",
    "",
    "You can place your knight on the selected",
    "square with spacebar, Enter, or the keypad",
    "center key.  You can quit with `x' or `q'.",
    "",
    "",
    "Press `?' to go to game explanation",
};

bool shows_page(const Session &s, const std::vector<std::string> &page)
{
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (rtrim(cells(s, 2 + static_cast<int>(i), 35, s.cols())) != page[i])
            return false;
    }
    return rtrim(cells(s, 22, 35, s.cols())).empty();
}

}  // namespace

TEST(Knightmove, HelpPagesSwitch)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(s.wait_for([&] { return shows_page(s, game_page); }, "the game explanation"));
    EXPECT_EQ(rtrim(cells(s, 0, 0, 80)), std::string(20, ' ') + "KNIGHT'S MOVE -- a logical solitaire");
    s.type("?");
    ASSERT_TRUE(s.wait_for([&] { return shows_page(s, key_page); }, "the keystroke help"));
    s.type("?");
    ASSERT_TRUE(s.wait_for([&] { return shows_page(s, game_page); }, "the game explanation again"));
    // the board and the game are untouched by the switch
    ASSERT_TRUE(wait_fresh_board(s, {0, 0}));
    EXPECT_EQ(s.bells(), 0);
}

TEST(Knightmove, RedrawRepaintsTheWholeScreen)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.play({2, 2}, "Move 1"));
    ASSERT_TRUE(p.go({0, 0}));
    const std::string clear = "\x1b[H\x1b[2J";
    const harness::Screen before = s.screen();
    for (const std::string &key : {harness::ctrl('L'), std::string("r")}) {
        SCOPED_TRACE(key);
        std::size_t from = s.raw().size();
        s.type(key);
        ASSERT_TRUE(s.wait_for([&] { return s.count_raw(clear, from) == 1; }, "a clear screen"));
        ASSERT_TRUE(wait_cursor(s, {0, 0}));
        EXPECT_TRUE(harness::same_screen(before, s.screen(), harness::Looks::characters));
        EXPECT_EQ(centre(s, {0, 1}).fg, green);
        EXPECT_EQ(s.cell(centre_line(2), centre_column(2)).fg, cyan);
    }
    EXPECT_EQ(s.bells(), 0);
}

TEST(Knightmove, RefusesATooSmallScreen)
{
    struct Size {
        int rows, cols;
    };
    for (Size z : {Size{21, 80}, Size{22, 35}, Size{10, 20}, Size{1, 1}}) {
        SCOPED_TRACE(std::to_string(z.rows) + "x" + std::to_string(z.cols));
        Options o;
        o.rows = z.rows;
        o.cols = z.cols;
        Session s("knightmove", {}, o);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_NE(s.raw().find("knightmove: the screen must be at least 22 lines by 36 columns"),
                  std::string::npos);
        EXPECT_TRUE(s.modes_restored());
    }
}

TEST(Knightmove, PlaysOnTheSmallestScreen)
{
    Options o;
    o.rows = 22;
    o.cols = 36;
    Session s("knightmove", {}, o);
    Player p{s};
    ASSERT_TRUE(p.started());
    // the title is cut at the edge instead of running onto the next line
    EXPECT_EQ(rtrim(cells(s, 0, 0, 36)), std::string(20, ' ') + "KNIGHT'S MOVE --");
    EXPECT_EQ(rtrim(cells(s, 1, 0, 36)), "");
    EXPECT_EQ(s.cell(2, 35).text, "K");  // the help is one column wide
    ASSERT_TRUE(p.play({7, 7}, "Move 1"));
    ASSERT_TRUE(p.play({5, 6}, "Move 2"));
    ASSERT_TRUE(gives_up_and_leaves(s, 2));
}

TEST(Knightmove, SurvivesResizesAndGoesOn)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.play({4, 4}, "Move 1"));
    int bells = s.bells();
    for (auto [rows, cols] : {std::pair{10, 20}, std::pair{1, 1}, std::pair{24, 80}}) {
        s.resize(rows, cols);
        // the resize arrives as a key without a meaning
        ASSERT_TRUE(wait_bells(s, ++bells)) << rows << "x" << cols;
    }
    // back at full size, the game is all there again
    ASSERT_TRUE(s.wait_for([&] { return shows_page(s, game_page); }, "the help again"));
    ASSERT_TRUE(wait_cursor(s, {4, 4}));
    EXPECT_EQ(square_text(s, {4, 4}), "#+#");
    EXPECT_EQ(square_text(s, {6, 5}), " - ");
    EXPECT_EQ(square_text(s, {0, 0}), "   ");
    EXPECT_EQ(s.cell(2, 0).text, "┌");
    EXPECT_TRUE(s.contains("KNIGHT'S MOVE -- a logical solitaire"));
    ASSERT_TRUE(p.play({6, 5}, "Move 2"));
    EXPECT_EQ(square_text(s, {4, 4}), "###");
    s.type("q");
    ASSERT_TRUE(wait_message(s, "2 squares filled.  Try again?"));
    // a resize while the question waits is no answer
    s.resize(30, 90);
    ASSERT_TRUE(wait_message(s, "2 squares filled.  Try again?"));
    ASSERT_TRUE(s.wait_for([&] { return shows_page(s, game_page); }, "the help at 30x90"));
    EXPECT_TRUE(s.running());
    s.type("n");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// Narrow and tall, wide and short, and back: the windows the library cut or
// left beyond the edges are never refreshed there, and the whole game comes
// back at full size.
TEST(Knightmove, NarrowAndShortScreensAndBack)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.play({4, 4}, "Move 1"));
    ASSERT_TRUE(p.go({0, 0}));
    const std::string before = s.text();
    struct Size {
        int cols, rows;
    };
    for (Size z : {Size{4, 24}, Size{8, 24}, Size{80, 2}, Size{200, 3}, Size{1, 1}, Size{9, 24},
                   Size{35, 24}, Size{80, 21}}) {
        SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows));
        int bells = s.bells();
        s.resize(z.rows, z.cols);
        ASSERT_TRUE(wait_bells(s, bells + 1));
        s.resize(24, 80);
        ASSERT_TRUE(wait_bells(s, bells + 2));
        ASSERT_TRUE(s.wait_for([&] { return s.text() == before; }, "the same screen again"));
        ASSERT_TRUE(wait_cursor(s, {0, 0}));
    }
    // the keys still work, and the game ends as usual
    ASSERT_TRUE(p.play({6, 5}, "Move 2"));
    ASSERT_TRUE(gives_up_and_leaves(s, 2));
}

// The keypad as terminals send it. tmux's and screen's descriptions name no
// keypad key, so in application mode its keys come as ESC O and a letter
// (once split into ESC, 'O' and 'q', keypad 1 ended the game); with NumLock
// off the corners are Home, Page Up, End and Page Down, and the centre
// xterm's ESC O E; with keypad mode off (after a stop and a continue, until
// the library sends it again) the arrows come as ESC [ and a letter. Every
// key moves the cursor or selects as the keypad does,
// the rest of the keypad only beeps, and none of them ends the game.
TEST(Knightmove, KeypadInEveryFormATerminalSendsIt)
{
    for (const char *term : {"tmux-256color", "screen", "xterm-256color"}) {
        SCOPED_TRACE(term);
        Options o;
        o.term = term;
        Session s("knightmove", {}, o);
        Player p{s};
        ASSERT_TRUE(p.started());
        auto key = [&](Key k) { return harness::key_bytes(k, term); };
        struct Step {
            const char *name;
            std::string bytes;
            Square to;
        };
        const Step steps[] = {
            {"keypad 7", "\x1bOw", {7, 7}},  {"keypad 3", "\x1bOs", {0, 0}},
            {"keypad 9", "\x1bOy", {7, 1}},  {"keypad 1", "\x1bOq", {0, 0}},
            {"keypad 8", "\x1bOx", {7, 0}},  {"keypad 2", "\x1bOr", {0, 0}},
            {"keypad 4", "\x1bOt", {0, 7}},  {"keypad 6", "\x1bOv", {0, 0}},
            {"Home", key(Key::Home), {7, 7}}, {"Page Down", key(Key::PageDown), {0, 0}},
            {"Page Up", key(Key::PageUp), {7, 1}}, {"End", key(Key::End), {0, 0}},
            // the cursor keys with keypad mode off, as after ^Z and fg
            {"Up, keypad mode off", "\x1b[A", {7, 0}},
            {"Down, keypad mode off", "\x1b[B", {0, 0}},
            {"Left, keypad mode off", "\x1b[D", {0, 7}},
            {"Right, keypad mode off", "\x1b[C", {0, 0}},
        };
        for (const Step &st : steps) {
            SCOPED_TRACE(st.name);
            ASSERT_FALSE(st.bytes.empty());
            s.type(st.bytes);
            ASSERT_TRUE(wait_cursor(s, st.to));
        }
        EXPECT_EQ(s.bells(), 0);

        // the keypad centre in both its forms selects
        ASSERT_TRUE(p.go({2, 2}));
        s.type("\x1bOu");
        ASSERT_TRUE(wait_message(s, "Move 1"));
        ASSERT_TRUE(p.go({3, 4}));
        s.type("\x1bOE");
        ASSERT_TRUE(wait_message(s, "Move 2"));
        EXPECT_EQ(square_text(s, {3, 4}), "#+#");

        // the rest of the keypad: 0, the point, * + - /, the comma, = and Enter
        int bells = s.bells();
        for (const char *other : {"\x1bOp", "\x1bOn", "\x1bOj", "\x1bOk", "\x1bOm", "\x1bOo",
                                  "\x1bOl", "\x1bOX", "\x1bOM"}) {
            SCOPED_TRACE(testing::PrintToString(std::string(other)));
            s.type(other);
            ASSERT_TRUE(wait_bells(s, ++bells));
            s.settle();
            EXPECT_EQ(s.bells(), bells);
            ASSERT_TRUE(wait_cursor(s, {3, 4}));
            EXPECT_TRUE(s.running());
        }
        // still the same game, which ends as usual
        ASSERT_TRUE(gives_up_and_leaves(s, 2));
    }
}

// A round trip through 1x1, 5x3, 20x10 and 200x60 back to 80x24, with the
// keystroke help showing: the same screen, and the keys still play.
TEST(Knightmove, ResizeRoundTripGivesTheSameScreen)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.play({4, 4}, "Move 1"));
    ASSERT_TRUE(p.go({1, 2}));
    s.type("?");
    ASSERT_TRUE(s.wait_for([&] { return shows_page(s, key_page); }, "the keystroke help"));
    const std::string before = s.text();
    for (auto [cols, rows] :
         {std::pair{1, 1}, std::pair{5, 3}, std::pair{20, 10}, std::pair{200, 60}}) {
        s.resize(rows, cols);
        s.settle();
    }
    s.resize(24, 80);
    ASSERT_TRUE(s.wait_for([&] { return s.text() == before; }, "the same screen again"));
    ASSERT_TRUE(wait_cursor(s, {1, 2}));
    EXPECT_EQ(centre(s, {4, 4}).fg, cyan);
    ASSERT_TRUE(p.play({2, 3}, "Move 2"));
    ASSERT_TRUE(gives_up_and_leaves(s, 2));
}

TEST(Knightmove, SuspendedAndResumedGoesOn)
{
    Session s("knightmove");
    Player p{s};
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.play({4, 4}, "Move 1"));
    s.signal(SIGTSTP);
    s.settle(100);
    s.signal(SIGCONT);
    ASSERT_TRUE(s.wait_ready());
    ASSERT_TRUE(p.play({6, 5}, "Move 2"));
    EXPECT_EQ(s.bells(), 0);
    s.type("q");
    ASSERT_TRUE(wait_message(s, "2 squares filled.  Try again?"));
    s.type("n");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}
