// gapfill end to end: the deal a seed gives, the move letters and the prompt,
// forced moves, the redraw, the exits, the two suit tables, and whole games
// played from the screen alone.
#include "harness.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using harness::Options;
using harness::Session;

constexpr int place_count = 56;
constexpr int prompt_line = 11;

constexpr std::array<const char *, 11> rules_text = {{
    "   This 52-card solitaire starts with  the entire deck shuffled and dealt",
    "out in four rows.  The aces are then moved to the left end of the layout,",
    "making 4 initial free spaces.  You may move to a space only the card that",
    "matches the left neighbor in suit, and is one greater in rank.  Kings are",
    "high, so no cards may be placed to their right (they create dead spaces).",
    "  When no moves can be made,  cards still out of sequence are  reshuffled",
    "and dealt face up after the ends of the partial sequences, leaving a card",
    "space after each sequence, so that each row looks like a partial sequence",
    "followed by a space, followed by enough cards to make a row of 14.       ",
    "  A moment's reflection will show that this game cannot take more than 13",
    "deals. A good score is 1-3 deals, 4-7 is average, 8 or more is poor.     ",
}};

constexpr std::array<const char *, 13> rank_cells = {
    {" A", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", "10", " J", " Q", " K"}};
constexpr const char *suit_letters = "hsdc";

using Layout = std::array<int, place_count>;

// ---- a seed's first deal, worked out here from the C library's rand() ----

struct Deal {
    Layout layout;
    std::array<int, 4> gaps;  // space j, by letter
};

Deal first_deal(unsigned seed)
{
    std::srand(seed);
    std::array<int, 52> deck;
    for (int i = 0; i < 52; ++i)
        deck[i] = i;
    for (int i = 0; i < 520; ++i) {
        int a = std::rand() % 52;
        int b = std::rand() % 52;
        std::swap(deck[a], deck[b]);
    }
    Deal d;
    int k = 0;
    for (int r = 0; r < 4; ++r) {
        d.layout[14 * r] = -1;
        for (int c = 1; c < 14; ++c)
            d.layout[14 * r + c] = deck[k++];
    }
    for (int s = 0; s < 4; ++s) {
        int p = static_cast<int>(std::find(d.layout.begin(), d.layout.end(), 13 * s) -
                                 d.layout.begin());
        d.layout[p] = -1;
        d.layout[14 * s] = 13 * s;
        d.gaps[s] = p;
    }
    return d;
}

// The place of the card that may fill each space, or -1.
std::array<int, 4> candidates(const Deal &d)
{
    std::array<int, 4> out;
    for (int j = 0; j < 4; ++j) {
        int left = d.layout[d.gaps[j] - 1];
        out[j] = -1;
        if (left >= 0 && left % 13 != 12)
            out[j] = static_cast<int>(
                std::find(d.layout.begin(), d.layout.end(), left + 1) - d.layout.begin());
    }
    return out;
}

// A place as the letter table draws it: blank, rank, suit, blank.
std::string place_text(int card)
{
    if (card < 0)
        return "     ";
    return std::string(" ") + rank_cells[card % 13] + suit_letters[card / 13] + " ";
}

std::string padded(std::string text, int width = 80)
{
    text.resize(static_cast<std::size_t>(width), ' ');
    return text;
}

std::string expected_card_row(const Layout &layout, int r, int width = 80)
{
    std::string row = " ";
    for (int c = 0; c < 14; ++c)
        row += place_text(layout[14 * r + c]);
    return padded(row, width);
}

std::string prompt_for(const std::string &letters)
{
    return "Type [" + letters + "] to move, r to redraw, q or INTR to quit: ";
}

std::string banner_for(int deal)
{
    return "Gapfill 2.1 - by Varnell & Quenby - Deal " + std::to_string(deal) + ".";
}

// ---- reading the screen ----

// The card a place shows, -1 for a space, -2 for anything else.
int read_place(const Session &s, int p)
{
    std::string cells = s.row((p / 14) * 2 + 3).substr(static_cast<std::size_t>((p % 14) * 5 + 1), 5);
    if (cells == "     ")
        return -1;
    if (cells[0] != ' ' || cells[4] != ' ')
        return -2;
    const char *suit = std::strchr(suit_letters, cells[3]);
    auto rank = std::find_if(rank_cells.begin(), rank_cells.end(),
                             [&](const char *t) { return cells.compare(1, 2, t) == 0; });
    if (suit == nullptr || cells[3] == '\0' || rank == rank_cells.end())
        return -2;
    return static_cast<int>(suit - suit_letters) * 13 + static_cast<int>(rank - rank_cells.begin());
}

Layout read_layout(const Session &s)
{
    Layout out;
    for (int p = 0; p < place_count; ++p)
        out[p] = read_place(s, p);
    return out;
}

// The letter standing under place p, or a blank.
char label_at(const Session &s, int p)
{
    return s.row((p / 14) * 2 + 4)[static_cast<std::size_t>((p % 14) * 5 + 3)];
}

// The letters of the move prompt when the program waits at it (the prompt
// whole, the cursor after it and its blank), else "".
std::string waiting_prompt(const Session &s)
{
    std::string row = s.row(prompt_line);
    if (row.compare(0, 6, "Type [") != 0)
        return "";
    std::string letters = row.substr(6, row.find(']') - 6);
    std::string prompt = prompt_for(letters);
    if (row != padded(prompt, s.cols()) || s.cursor_row() != prompt_line ||
        s.cursor_col() != static_cast<int>(prompt.size()) + 1)
        return "";
    return letters;
}

std::string finished_message(int deal)
{
    return "Finished deal " + std::to_string(deal) + " - type any character to continue...";
}

// The deal of the banner, or 0 when row 0 is no banner.
int banner_deal(const Session &s)
{
    std::string row = s.row(0);
    for (int deal = 1; deal <= 20; ++deal) {
        if (row == padded(banner_for(deal), s.cols()))
            return deal;
    }
    return 0;
}

bool waiting_after_deal(const Session &s)
{
    int deal = banner_deal(s);
    std::string message = finished_message(deal);
    return deal > 0 && s.row(prompt_line) == padded(message, s.cols()) &&
           s.cursor_row() == prompt_line && s.cursor_col() == static_cast<int>(message.size());
}

// Rows 0 to 11 and the cursor: what changes when the program takes a key.
std::string signature(const Session &s)
{
    std::string out;
    for (int r = 0; r <= prompt_line; ++r)
        out += s.row(r) + "\n";
    return out + std::to_string(s.cursor_row()) + "," + std::to_string(s.cursor_col());
}

// The length of each row's leading run from the ace in column 0.
std::array<int, 4> run_lengths(const Layout &layout)
{
    std::array<int, 4> out;
    for (int r = 0; r < 4; ++r) {
        int k = 1;
        while (k < 14 && layout[14 * r + k] >= 0 && layout[14 * r + k] == layout[14 * r + k - 1] + 1)
            ++k;
        out[r] = k;
    }
    return out;
}

// Every card once, four spaces, each ace at the head of its suit's row.
testing::AssertionResult sound_layout(const Layout &layout)
{
    std::array<int, 52> seen{};
    int spaces = 0;
    for (int p = 0; p < place_count; ++p) {
        if (layout[p] == -1) {
            ++spaces;
        } else if (layout[p] < 0) {
            return testing::AssertionFailure() << "place " << p << " cannot be read";
        } else if (seen[layout[p]]++) {
            return testing::AssertionFailure() << "card " << layout[p] << " twice";
        }
    }
    if (spaces != 4)
        return testing::AssertionFailure() << spaces << " spaces";
    for (int r = 0; r < 4; ++r) {
        if (layout[14 * r] != 13 * r)
            return testing::AssertionFailure() << "row " << r << " starts with " << layout[14 * r];
    }
    return testing::AssertionSuccess();
}

// Text with the escape sequences taken out.
std::string without_escapes(const std::string &bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\x1b') {
            out += bytes[i];
        } else if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
            i += 2;
            while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7e))
                ++i;
        } else {
            i += 2;  // a character-set choice such as ESC ( B
        }
    }
    return out;
}

Options fast_clock(Options options = {})
{
    options.faketime = "+0 x50";
    return options;
}

// Starts a game and waits for its first move prompt.
void start_at_prompt(Session &s)
{
    ASSERT_TRUE(s.wait_for([&] { return !waiting_prompt(s).empty(); }, "the move prompt"));
}

// ---- the first deal ----

// The first screen of a seed: banner, the dealt rows with the aces moved to
// the front, each candidate's letter under it, the prompt and the rules.
TEST(Gapfill, FirstDealOfASeed)
{
    struct Case {
        std::vector<std::string> args;
        unsigned seed;
        int cols;
    };
    const Case cases[] = {
        {{"7"}, 7u, 80},
        {{"48"}, 48u, 73},  // the narrowest screen that holds it all
        {{"xyz"}, 0u, 80},  // no number: seed 0
        {{"12abc"}, 12u, 80},
        {{"-5"}, static_cast<unsigned>(-5), 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        Options o;
        o.cols = c.cols;
        Session s("gapfill", c.args, o);
        ASSERT_NO_FATAL_FAILURE(start_at_prompt(s));
        Deal d = first_deal(c.seed);
        std::array<int, 4> cand = candidates(d);
        // an ace dealt into another suit's row still heads its own row, and
        // the space it leaves has its suit's letter
        bool ace_elsewhere = false;
        for (int j = 0; j < 4; ++j)
            ace_elsewhere = ace_elsewhere || d.gaps[j] / 14 != j;
        ASSERT_TRUE(ace_elsewhere);

        EXPECT_EQ(s.row(0), padded(banner_for(1), c.cols));
        std::string letters;
        std::array<std::string, 4> label_rows;
        label_rows.fill(std::string(static_cast<std::size_t>(c.cols), ' '));
        for (int j = 0; j < 4; ++j) {
            if (cand[j] < 0)
                continue;
            letters += static_cast<char>('a' + j);
            label_rows[cand[j] / 14][(cand[j] % 14) * 5 + 3] = static_cast<char>('a' + j);
        }
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(s.row(2 * r + 3), expected_card_row(d.layout, r, c.cols)) << "row " << r;
            EXPECT_EQ(s.row(2 * r + 4), label_rows[r]) << "labels under row " << r;
        }
        EXPECT_EQ(waiting_prompt(s), letters);
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(s.row(13 + i), padded(rules_text[i], c.cols)) << "rules line " << i;
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
}

// Every cell of a first deal: ranks blue on white, suits red or black on
// white, the blanks around them and the spaces plain.
TEST(Gapfill, CardCellsAndColours)
{
    Session s("gapfill", {"7"});
    ASSERT_NO_FATAL_FAILURE(start_at_prompt(s));
    Deal d = first_deal(7);
    for (int p = 0; p < place_count; ++p) {
        SCOPED_TRACE("place " + std::to_string(p));
        int line = (p / 14) * 2 + 3;
        int col = (p % 14) * 5 + 1;
        int card = d.layout[p];
        // the blanks around a card, and a space, are plain ones
        harness::Cell plain = s.cell(1, 0);
        for (int k = 0; k < 5; ++k) {
            if (card >= 0 && k > 0 && k < 4)
                continue;
            EXPECT_EQ(s.cell(line, col + k).fg, plain.fg);
            EXPECT_EQ(s.cell(line, col + k).bg, plain.bg);
        }
        if (card < 0)
            continue;
        for (int k : {1, 2}) {
            EXPECT_EQ(s.cell(line, col + k).fg, 4);  // blue on white
            EXPECT_EQ(s.cell(line, col + k).bg, 7);
        }
        int suit = card / 13;
        EXPECT_EQ(s.cell(line, col + 3).fg, suit % 2 == 0 ? 1 : 0);  // red or black
        EXPECT_EQ(s.cell(line, col + 3).bg, 7);
    }
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
}

// With no seed, or two arguments, the clock seeds the shuffle.
TEST(Gapfill, ClockSeedsWithoutOneArgument)
{
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 24;
    when.tm_hour = 3;
    unsigned seed = static_cast<unsigned>(timegm(&when));
    Deal d = first_deal(seed);
    Options frozen;
    frozen.faketime = "2026-12-24 03:00:00";
    frozen.env = {"TZ=UTC"};
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, std::vector<std::string>{"7", "8"}}) {
        SCOPED_TRACE(std::to_string(args.size()) + " arguments");
        Session s("gapfill", args, frozen);
        ASSERT_TRUE(s.wait_for([&] { return read_layout(s) == d.layout; }, "the deal of the clock"));
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(s.row(2 * r + 3), expected_card_row(d.layout, r)) << "row " << r;
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
}

// ---- the two suit tables ----

// The suits in the order the first screen draws them, as the PC character
// set codes them: hearts 3, spades 6, diamonds 4, clubs 5.
std::string glyph_sequence(const Layout &layout)
{
    const char codes[] = {3, 6, 4, 5};
    std::string out;
    for (int card : layout) {
        if (card >= 0)
            out += codes[card / 13];
    }
    return out;
}

bool is_glyph(char c)
{
    return c >= 3 && c <= 6;
}

// Letters where the terminal has no PC character set, or has one that its
// alternate character set does not reach (the Linux console's is the
// line-drawing set); the PC set's own codes where it does.
TEST(Gapfill, SuitTableFollowsTheTerminal)
{
    Deal d = first_deal(7);
    for (const char *term : {"xterm-256color", "linux"}) {
        SCOPED_TRACE(term);
        Options o;
        o.term = term;
        Session s("gapfill", {"7"}, o);
        ASSERT_NO_FATAL_FAILURE(start_at_prompt(s));
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(s.row(2 * r + 3), expected_card_row(d.layout, r)) << "row " << r;
        EXPECT_EQ(std::count_if(s.raw().begin(), s.raw().end(), is_glyph), 0);
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }

    // The emulator shows nothing for these codes, so the bytes are what counts.
    Options o;
    o.term = "ansi";  // its alternate set is the PC set: both entered by \E[11m
    Session s("gapfill", {"7"}, o);
    ASSERT_TRUE(s.wait_for([&] { return s.raw().find("Type [") != std::string::npos; },
                           "the move prompt"));
    std::string raw = s.raw().substr(0, s.raw().find("Type ["));
    std::string sent;
    bool pc_set = false;  // as SGR 11 enters the PC character set and 10 or 0 leaves it
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw.compare(i, 2, "\x1b[") == 0) {
            std::size_t end = raw.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ`abcdefghijklmnopqrstuvwxyz", i + 2);
            ASSERT_NE(end, std::string::npos);
            if (raw[end] == 'm') {
                std::string params = raw.substr(i + 2, end - i - 2) + ";";
                for (std::size_t at = 0, semi; (semi = params.find(';', at)) != std::string::npos;
                     at = semi + 1) {
                    std::string p = params.substr(at, semi - at);
                    if (p.empty() || p == "0" || p == "10")
                        pc_set = false;
                    else if (p == "11")
                        pc_set = true;
                }
            }
            i = end;
        } else if (is_glyph(raw[i])) {
            sent += raw[i];
            EXPECT_TRUE(pc_set) << "glyph " << sent.size() << " outside the PC character set";
        }
    }
    EXPECT_FALSE(pc_set) << "the PC character set is left on";
    EXPECT_EQ(sent, glyph_sequence(d.layout));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// ---- keys at the prompt ----

// Seed 48 offers only a and b at first: d and c have no card and beep, A
// and Enter are no moves and only bring the prompt back, a moves.
TEST(Gapfill, OnlyOfferedLettersMove)
{
    Session s("gapfill", {"48"});
    ASSERT_NO_FATAL_FAILURE(start_at_prompt(s));
    ASSERT_EQ(waiting_prompt(s), "ab");
    const std::string before = signature(s);

    // each line of keys, then a d: the bell of the d shows they were all read
    for (const char *keys : {"d", "A", "\r", "c", "A\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(keys)));
        std::string typed = std::string(keys) + "d";
        int bells = s.bells() + static_cast<int>(std::count_if(typed.begin(), typed.end(), [](char c) {
                        return c == 'c' || c == 'd';
                    }));
        s.type(typed);
        ASSERT_TRUE(s.wait_for([&] { return s.bells() >= bells; }, "a bell"));
        ASSERT_TRUE(s.wait_for([&] { return signature(s) == before; }, "the same prompt again"));
        EXPECT_EQ(s.bells(), bells);
        EXPECT_EQ(s.row(prompt_line), padded(prompt_for("ab")));
    }
    int bells = s.bells();

    Deal d = first_deal(48);
    int card = d.layout[candidates(d)[0]];
    s.type("a");
    ASSERT_TRUE(s.wait_for([&] { return read_place(s, d.gaps[0]) == card; }, "the move of a"));
    EXPECT_EQ(s.bells(), bells);
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// A lone candidate moves by itself after a second, with no key read.
TEST(Gapfill, ForcedMovePlaysItself)
{
    Deal d = first_deal(92);  // only space a has a card at first
    std::array<int, 4> cand = candidates(d);
    ASSERT_GE(cand[0], 0);
    ASSERT_EQ(std::count(cand.begin(), cand.end(), -1), 3);
    int card = d.layout[cand[0]];

    Session s("gapfill", {"92"});  // the real clock: the message stands for a second
    ASSERT_TRUE(s.wait_row(prompt_line, "Making forced moves..."));
    EXPECT_EQ(s.row(prompt_line), padded("Making forced moves..."));
    EXPECT_EQ(read_layout(s), d.layout);
    EXPECT_EQ(label_at(s, cand[0]), 'a');

    ASSERT_TRUE(s.wait_for([&] { return read_place(s, d.gaps[0]) == card; }, "the forced move"));
    EXPECT_EQ(read_place(s, cand[0]), -1);
    EXPECT_EQ(label_at(s, cand[0]), ' ');
    EXPECT_EQ(s.bells(), 0);

    // the interrupt character ends it whatever it is doing
    s.type(harness::ctrl('C'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// r clears and draws everything again, the move made included, and offers
// the same letters.
TEST(Gapfill, RedrawShowsTheSameGame)
{
    Session s("gapfill", {"7"});
    ASSERT_NO_FATAL_FAILURE(start_at_prompt(s));
    std::string first = signature(s);
    s.type("b");
    ASSERT_TRUE(s.wait_for([&] { return !waiting_prompt(s).empty() && signature(s) != first; },
                           "the prompt after a move"));
    std::vector<std::string> rows;
    for (int r = 0; r < s.rows(); ++r)
        rows.push_back(s.row(r));
    std::string letters = waiting_prompt(s);

    const std::string clear = "\x1b[H\x1b[2J";
    std::size_t mark = s.raw().size();
    s.type("r");
    ASSERT_TRUE(s.wait_for(
        [&] { return s.count_raw(clear, mark) == 1 && waiting_prompt(s) == letters; },
        "the screen drawn again"));
    for (int r = 0; r < s.rows(); ++r)
        EXPECT_EQ(s.row(r), rows[static_cast<std::size_t>(r)]) << "row " << r;
    std::string again = s.raw().substr(mark);
    EXPECT_NE(again.find(banner_for(1)), std::string::npos);
    for (const char *line : rules_text) {
        std::string text(line);
        text.erase(text.find_last_not_of(' ') + 1);
        text.erase(0, text.find_first_not_of(' '));
        EXPECT_NE(again.find(text), std::string::npos) << line;
    }
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// ---- the ways out ----

TEST(Gapfill, QuitAndInterruptEndCleanly)
{
    struct Case {
        const char *name;
        std::function<void(Session &)> act;
    };
    const Case cases[] = {
        {"q", [](Session &s) { s.type("q"); }},
        {"the interrupt character", [](Session &s) { s.type(harness::ctrl('C')); }},
        {"SIGINT", [](Session &s) { s.signal(SIGINT); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s("gapfill", {"7"});
        ASSERT_NO_FATAL_FAILURE(start_at_prompt(s));
        c.act(s);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_EQ(s.term_signal(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
}

// Too small for the layout: pieces go missing, but the keys still work.
TEST(Gapfill, SmallScreensSurvive)
{
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 10}, {8, 30}, {12, 80}, {24, 60}};
    for (auto [rows, cols] : sizes) {
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
        Options o = fast_clock();
        o.rows = rows;
        o.cols = cols;
        Session s("gapfill", {"7"}, o);
        ASSERT_TRUE(s.wait_ready());
        s.type("a");
        s.type("r");
        s.type("b");
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
}

// Shrunk and grown again, r brings the whole screen back.
TEST(Gapfill, RedrawAfterResize)
{
    Session s("gapfill", {"7"});
    ASSERT_NO_FATAL_FAILURE(start_at_prompt(s));
    std::string letters = waiting_prompt(s);
    s.resize(6, 30);
    s.type("r");
    s.resize(24, 80);
    auto whole_screen = [&] {
        return waiting_prompt(s) == letters && s.row(0) == padded(banner_for(1)) &&
               s.row(23) == padded(rules_text[10]);
    };
    // The library takes in a size change when a key read finds no key: an r
    // that is there before the program reads again is drawn at the old size,
    // and the change waits for the next key. So r is typed again until the
    // screen is whole; a redraw that never comes still fails.
    s.type("r");
    for (int i = 0; i < 3 && !s.wait_for(whole_screen, "", harness::deadline(2.0)); ++i)
        s.type("r");
    ASSERT_TRUE(s.wait_for(whole_screen, "the whole screen again"));
    Deal d = first_deal(7);
    EXPECT_EQ(read_layout(s), d.layout);
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// ---- whole games ----

struct Game {
    const char *seed;
    int deals;         // what this seed comes to, always taking the first letter
    const char *word;  // the score word for that many deals
};

// Plays a game to its end from the screen alone, always taking the first
// letter offered; checks the layout at every question, the end of every
// deal, and the score.
void play_whole_game(const Game &g)
{
    Session s("gapfill", {g.seed}, fast_clock());
    std::string last;        // the screen when the last key went
    int moved = -1;          // the card the last letter moved
    int moved_after = -1;    // the place right of its predecessor, where it went
    int deal = 0;
    Layout kept{};           // the layout at the end of the previous deal
    std::array<int, 4> kept_runs{};

    for (int step = 0;; ++step) {
        ASSERT_LT(step, 3000) << "no end to the game";
        auto asking = [&] {
            return !s.running() ||
                   ((!waiting_prompt(s).empty() || waiting_after_deal(s)) && signature(s) != last);
        };
        ASSERT_TRUE(s.wait_for(asking, "the next question", harness::deadline(10)));
        if (!asking())
            continue;  // it went on while settling
        if (!s.running())
            break;

        Layout now = read_layout(s);
        ASSERT_TRUE(sound_layout(now)) << s.dump();
        int shown = banner_deal(s);
        ASSERT_TRUE(shown == deal || shown == deal + 1) << "deal " << shown << " after " << deal;
        ASSERT_LE(shown, 13);
        deal = shown;
        if (deal > 1) {
            // the runs kept at the end of the last deal have not moved
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < kept_runs[r]; ++k)
                    ASSERT_EQ(now[14 * r + k], kept[14 * r + k]) << "row " << r << s.dump();
        }
        if (moved >= 0 && now[moved_after - 1] == moved - 1) {
            // the card the letter chose follows its predecessor, unless a
            // forced move has taken that one on since
            ASSERT_EQ(now[moved_after], moved) << s.dump();
        }

        std::string letters = waiting_prompt(s);
        if (!letters.empty()) {
            // a letter under each card that may move, and only there
            std::string labels;
            int chosen = -1;
            for (int p = 0; p < place_count; ++p) {
                char l = label_at(s, p);
                if (l == ' ')
                    continue;
                labels += l;
                int card = now[p];
                int pred = static_cast<int>(std::find(now.begin(), now.end(), card - 1) - now.begin());
                ASSERT_TRUE(card % 13 != 0 && pred + 1 < place_count && now[pred + 1] == -1 &&
                            (pred + 1) % 14 != 0)
                    << "letter " << l << " under card " << card << s.dump();
                if (l == letters[0]) {
                    chosen = card;
                    moved_after = pred + 1;
                }
            }
            std::sort(labels.begin(), labels.end());
            ASSERT_EQ(labels, letters) << s.dump();
            moved = chosen;
            last = signature(s);
            s.type(std::string(1, letters[0]));
        } else {
            // nothing can move: every space follows a space or a king
            for (int p = 0; p < place_count; ++p) {
                if (now[p] == -1) {
                    ASSERT_TRUE(now[p - 1] == -1 || now[p - 1] % 13 == 12) << s.dump();
                }
            }
            EXPECT_TRUE(s.cell(prompt_line, 0).reverse);
            std::array<int, 4> runs = run_lengths(now);
            if (deal > 1) {
                // every deal after the first lengthens every unfinished run
                for (int r = 0; r < 4; ++r)
                    EXPECT_TRUE(kept_runs[r] == 13 || runs[r] > kept_runs[r])
                        << "row " << r << " in deal " << deal;
            }
            kept = now;
            kept_runs = runs;
            moved = -1;
            last = signature(s);
            s.type("x");
        }
    }

    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(kept_runs[r], 13) << "row " << r;
    EXPECT_EQ(deal, g.deals);

    // the score as curses drew it, the word in standout, and as it stays
    // on the terminal afterwards
    std::string head = "You finished the game in " + std::to_string(deal) + " deals. This is ";
    std::size_t at = s.raw().find(head);
    ASSERT_NE(at, std::string::npos) << s.dump();
    std::string tail = s.raw().substr(at + head.size(), 60);
    std::size_t word_at = tail.find(g.word);
    ASSERT_NE(word_at, std::string::npos) << testing::PrintToString(tail);
    std::size_t word_end = word_at + std::strlen(g.word);
    std::size_t dot = tail.find('.', word_end);
    ASSERT_NE(dot, std::string::npos) << testing::PrintToString(tail);
    EXPECT_EQ(without_escapes(tail.substr(0, dot + 1)), std::string(g.word) + ".");
    EXPECT_NE(tail.substr(0, word_at).find("7m"), std::string::npos)
        << "standout on: " << testing::PrintToString(tail);
    EXPECT_NE(tail.substr(word_end, dot - word_end).find('\x1b'), std::string::npos)
        << "standout off: " << testing::PrintToString(tail);
    EXPECT_TRUE(s.contains(head + g.word + ".")) << s.dump();
}

TEST(Gapfill, WholeGameGood)
{
    play_whole_game({"101", 2, "good"});
}

TEST(Gapfill, WholeGameAverage)
{
    play_whole_game({"20", 4, "average"});
}

TEST(Gapfill, WholeGamePoor)
{
    play_whole_game({"13", 8, "poor"});
}

}  // namespace

namespace {

// Every row and the cursor.
std::string whole_screen(const Session &s)
{
    return s.text() + std::to_string(s.cursor_row()) + "," + std::to_string(s.cursor_col());
}

// After a change of size the whole screen is drawn again, as r draws it:
// through the sizes of a round trip and back, through narrow and short
// ones and back, at the move prompt and at the end of a deal; the keys then
// still play, and the game ends as usual.
TEST(Gapfill, ResizesDrawTheScreenAgain)
{
    struct Size {
        int cols, rows;
    };
    const std::vector<std::vector<Size>> trips = {
        {{1, 1}, {5, 3}, {20, 10}, {200, 60}},
        {{4, 24}}, {{8, 24}}, {{80, 2}}, {{200, 3}}, {{1, 1}},
    };
    Session s("gapfill", {"7"});
    ASSERT_NO_FATAL_FAILURE(start_at_prompt(s));
    std::string letters = waiting_prompt(s);
    const std::string before = whole_screen(s);
    for (const std::vector<Size> &trip : trips) {
        std::string name;
        for (Size z : trip) {
            name += std::to_string(z.cols) + "x" + std::to_string(z.rows) + " ";
            s.resize(z.rows, z.cols);
            s.settle();
        }
        SCOPED_TRACE(name);
        s.resize(24, 80);
        ASSERT_TRUE(s.wait_for([&] { return whole_screen(s) == before; }, "the same screen again"));
    }
    // the keys still play: the first letter fills its space
    Deal d = first_deal(7);
    int j = letters[0] - 'a';
    int card = d.layout[candidates(d)[j]];
    s.type(letters.substr(0, 1));
    ASSERT_TRUE(s.wait_for([&] { return read_place(s, d.gaps[j]) == card; }, "the move"));
    EXPECT_EQ(s.bells(), 0);
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

TEST(Gapfill, ResizeAtTheEndOfADealDrawsItAgain)
{
    Session s("gapfill", {"101"}, fast_clock());
    // the first letter every time, until the deal is over
    for (int step = 0; step < 300; ++step) {
        ASSERT_TRUE(s.wait_for(
            [&] { return !waiting_prompt(s).empty() || waiting_after_deal(s); }, "a question"));
        if (waiting_after_deal(s))
            break;
        std::string before = signature(s);
        s.type(waiting_prompt(s).substr(0, 1));
        ASSERT_TRUE(s.wait_for([&] { return signature(s) != before; }, "the move made"));
    }
    ASSERT_TRUE(waiting_after_deal(s));
    const std::string before = whole_screen(s);
    EXPECT_TRUE(s.cell(prompt_line, 0).reverse);
    for (auto [cols, rows] : {std::pair{1, 1}, std::pair{20, 10}, std::pair{200, 60}})
        s.resize(rows, cols);
    s.resize(24, 80);
    ASSERT_TRUE(s.wait_for([&] { return whole_screen(s) == before; }, "the same screen again"));
    EXPECT_TRUE(s.cell(prompt_line, 0).reverse);
    // still waiting for its key, which goes on to the next deal
    s.type("x");
    ASSERT_TRUE(s.wait_for([&] { return banner_deal(s) == 2 && !waiting_prompt(s).empty(); },
                           "the second deal"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// A change of size while a forced move waits its second draws the screen
// again, letter and message included, and does not make the move early.
// The program's clock runs four times slow, so the second lasts four.
TEST(Gapfill, ResizeDuringAForcedMoveKeepsItsSecond)
{
    Deal d = first_deal(92);  // only space a has a card at first
    int from = candidates(d)[0];
    Options o;
    o.faketime = "+0 x0.25";
    Session s("gapfill", {"92"}, o);
    ASSERT_TRUE(s.wait_row(prompt_line, "Making forced moves..."));
    const std::string before = whole_screen(s);
    s.resize(1, 1);
    s.settle();
    s.resize(24, 80);
    ASSERT_TRUE(s.wait_for([&] { return whole_screen(s) == before; }, "the same screen again"));
    EXPECT_EQ(read_layout(s), d.layout);
    EXPECT_EQ(label_at(s, from), 'a');
    // and the move is made once the second is over
    ASSERT_TRUE(s.wait_for([&] { return read_place(s, from) == -1; }, "the forced move",
                           harness::deadline(30)));
    // no key is read while forced moves play; the interrupt character ends
    // even the pause at once
    s.type(harness::ctrl('C'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

}  // namespace
