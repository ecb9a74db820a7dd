// gapfill: a gap-filling patience. The 52 cards are shuffled and dealt into
// four rows of 14 places; the aces go to the left end of the rows, leaving
// four spaces. A space may take only the card one higher, in the same suit,
// than its left neighbour, so a space right of a king is dead. When nothing
// can move, every card out of sequence is gathered, shuffled and dealt again
// after the rows' runs, each run followed by one space. The game ends when all
// four rows run from ace to king; the fewer deals, the better the score.
//
// Command line: gapfill [seed]. One argument seeds the card shuffle with its
// number (text that is not a number gives 0), so a seed repeats its game;
// none, or more than one, seeds from the clock. A first argument "--" is
// refused with the usage line and status 1. --help and --version, alone,
// say what it is and end at once.
//
// Keys: a, b, c or d fills the space of that letter (the letters stand under
// the cards that may move; a letter with no card beeps); r redraws the
// screen; q or the interrupt character quits. A move that is the only one
// possible plays itself after a second. At the end of a deal any key goes on.
// A change of screen size draws the screen again, as r does.
//
// The game ends with its score, or at q or the interrupt character, always
// with the terminal restored and status 0; when the terminal gives no more
// input, with status 1 and a message. Typed keys are echoed.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include <curses.h>

#include "common.h"

namespace {

// ---- the cards and the layout ----

// A card is 0 to 51: suit = value / 13 (hearts, spades, diamonds, clubs),
// rank = value % 13 (ace to king); value + 1 is the next card of the suit.
constexpr int card_count = 52;
constexpr int rank_count = 13;
constexpr int king = 12;
constexpr int row_count = 4;
constexpr int row_length = 14;
constexpr int place_count = row_count * row_length;
constexpr int space_count = 4;
constexpr int empty_place = -1;

// ---- the screen ----

constexpr int first_card_line = 3;
constexpr int prompt_line = 11;
constexpr int rules_line = 13;

enum Pair : short { PAIR_RED = 1, PAIR_BLACK, PAIR_RANK };

constexpr std::array<const char *, rank_count> rank_cells = {
    {" A", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", "10", " J", " Q", " K"}};

struct Suit_cell {
    char letter;  // for terminals without the PC character set
    chtype glyph; // the suit symbol in the PC character set (code page 437)
    Pair pair;
};

constexpr std::array<Suit_cell, row_count> suit_cells = {{
    {'h', 3, PAIR_RED},
    {'s', 6, PAIR_BLACK},
    {'d', 4, PAIR_RED},
    {'c', 5, PAIR_BLACK},
}};

// Long enough to cover the longest prompt and the key echoed after it.
constexpr const char *forced_message =
    "Making forced moves...                                 ";
static_assert(std::string_view(forced_message).size() == 55);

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

constexpr bool all_of_width(std::size_t width)
{
    for (const char *line : rules_text) {
        if (std::string_view(line).size() != width)
            return false;
    }
    return true;
}
static_assert(all_of_width(73));

// ---- the game ----

std::array<int, place_count> layout;  // card or empty_place, row-major
// In play: the place of each space, by letter. Between deals: the place in
// each row where the next deal leaves that row's space.
std::array<int, space_count> gaps;
std::array<int, card_count> deck;  // the cards the next deal shuffles and deals
int deck_count;                     // how many of deck count
int deal_count;                     // the deal under way, from 1
bool pc_glyphs;                     // suits drawn from the PC character set
int drawn_lines;                    // the screen size the layout was last drawn for
int drawn_cols;

// The interrupt character quits as q does, with status 0. It is only noted,
// so that the next key read (or the pause of a forced move, which it cuts
// short) ends the game.
[[noreturn]] void end_by_interrupt(int)
{
    std::exit(0);
}

// ---- the model: deck, deal, moves ----

void init_game()
{
    deck_count = card_count;
    for (int i = 0; i < card_count; ++i)
        deck[i] = i;
    for (int r = 0; r < row_count; ++r)
        gaps[r] = row_length * r;
}

// Ten random exchanges per card; rand() is the only source of chance, so a
// seed repeats its deals.
void shuffle_deck(int n)
{
    for (int i = 0; i < 10 * n; ++i) {
        int a = std::rand() % n;
        int b = std::rand() % n;
        int card = deck[a];
        deck[a] = deck[b];
        deck[b] = card;
    }
}

// Deals deck into each row after the place gaps gives for it. On the first
// deal gaps holds column 0 of every row; the aces then move there, each to
// its own suit's row, and the places they leave are the four spaces, space j
// being the one the ace of suit j left.
void deal_layout()
{
    std::array<int, row_count> ace_place = {{empty_place, empty_place, empty_place, empty_place}};
    int k = 0;
    for (int r = 0; r < row_count; ++r) {
        int g = gaps[r];
        layout[g] = empty_place;
        for (int p = g + 1; p <= row_length * r + row_length - 1; ++p) {
            int card = deck[k++];
            layout[p] = card;
            if (card % rank_count == 0)
                ace_place[card / rank_count] = p;
        }
    }
    if (deal_count != 1)
        return;
    for (int s = 0; s < row_count; ++s) {
        layout[row_length * s] = rank_count * s;
        layout[ace_place[s]] = empty_place;
        gaps[s] = ace_place[s];
    }
}

// The first place holding card c, or -1 when none does or c is no card.
int locate_card(int c)
{
    if (c < 0 || c >= card_count)
        return -1;
    for (int p = 0; p < place_count; ++p) {
        if (layout[p] == c)
            return p;
    }
    return -1;
}

// For each space, the place of the card that may fill it, or -1: a space
// right of another space or of a king takes nothing.
void find_candidates(std::array<int, space_count> &candidate)
{
    for (int j = 0; j < space_count; ++j) {
        int left = layout[gaps[j] - 1];
        if (left == empty_place || left % rank_count == king)
            candidate[j] = -1;
        else
            candidate[j] = locate_card(left + 1);
    }
}

void move_into_space(int from, int to)
{
    layout[to] = layout[from];
    layout[from] = empty_place;
}

// Keeps each row's leading run, sets gaps to the place where each run
// breaks, and gathers every card from the break onward into deck, top row
// first. Returns how many were gathered: 0 when every row is complete.
int gather_out_of_sequence()
{
    int n = 0;
    for (int r = 0; r < row_count; ++r) {
        bool broken = false;
        for (int k = 1; k < row_length; ++k) {
            int i = row_length * r + k;
            if (!broken && layout[i] != layout[i - 1] + 1) {
                broken = true;
                gaps[r] = i;
            }
            if (broken && layout[i] != empty_place)
                deck[n++] = layout[i];
        }
    }
    return n;
}

// ---- the screen ----

// A string capability of the terminal, or nullptr when it has none.
const char *capability(const char *name)
{
    const char *s = tigetstr(name);
    return s == reinterpret_cast<char *>(-1) ? nullptr : s;
}

bool same_capability(const char *a, const char *b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// Whether the suit glyphs of the PC character set can be shown. A_ALTCHARSET
// makes curses send the alternate-set strings, so the glyph codes reach the
// PC set only where those strings are the PC set's own; elsewhere (the Linux
// console's alternate set is the line-drawing one) curses draws them as
// blanks, and the letters are the only way to show the suits.
bool pc_charset_reachable()
{
    const char *enter = capability("smpch");
    if (enter == nullptr)
        return false;
    return same_capability(enter, capability("smacs")) &&
           same_capability(capability("rmpch"), capability("rmacs"));
}

// A place in five cells at the cursor: blank, rank, suit, blank; a space is
// five blanks.
void draw_card(int card)
{
    waddch(stdscr, ' ');
    if (card == empty_place) {
        waddstr(stdscr, "   ");
    } else {
        const char *rank = rank_cells[card % rank_count];
        const Suit_cell &suit = suit_cells[card / rank_count];
        waddch(stdscr, static_cast<chtype>(rank[0]) | COLOR_PAIR(PAIR_RANK));
        waddch(stdscr, static_cast<chtype>(rank[1]) | COLOR_PAIR(PAIR_RANK));
        if (pc_glyphs)
            waddch(stdscr, suit.glyph | A_ALTCHARSET | COLOR_PAIR(suit.pair));
        else
            waddch(stdscr, static_cast<chtype>(suit.letter) | COLOR_PAIR(suit.pair));
    }
    waddch(stdscr, ' ');
}

// Writes are made only where the cursor could go, so that a small screen
// loses pieces of the picture.
void draw_place(int p)
{
    if (wmove(stdscr, (p / row_length) * 2 + first_card_line, (p % row_length) * 5 + 1) == OK)
        draw_card(layout[p]);
}

void draw_screen(int deal)
{
    drawn_lines = LINES;
    drawn_cols = COLS;
    wclear(stdscr);
    printw("Gapfill 2.1 - by Varnell & Quenby - Deal %d.\n", deal);
    for (int r = 0; r < row_count; ++r) {
        if (wmove(stdscr, 2 * r + first_card_line, 1) == ERR)
            continue;
        for (int c = 0; c < row_length; ++c)
            draw_card(layout[row_length * r + c]);
    }
    if (wmove(stdscr, rules_line, 0) == OK)
        wrefresh(stdscr);
    // each line placed on its own row: a newline after a line that fills
    // the screen's width would leave a blank row after it
    for (std::size_t i = 0; i < rules_text.size(); ++i)
        mvprintw(rules_line + static_cast<int>(i), 0, "%s", rules_text[i]);
    wrefresh(stdscr);
}

// The label line and column of the letter under the card at place m.
int label_line(int m)
{
    return (m / row_length) * 2 + first_card_line + 1;
}

int label_column(int m)
{
    return (m % row_length) * 5;
}

// The letter of each space with a candidate under that card, or blanks
// over it.
void write_labels(const std::array<int, space_count> &candidate, bool shown)
{
    for (int j = 0; j < space_count; ++j) {
        int m = candidate[j];
        if (m < 0)
            continue;
        if (shown)
            mvprintw(label_line(m), label_column(m), "   %c ", 'a' + j);
        else
            mvprintw(label_line(m), label_column(m), "     ");
    }
}

void show_forced_move()
{
    mvprintw(prompt_line, 0, "%s", forced_message);
    wrefresh(stdscr);
}

// Whether the screen has changed size since the layout was drawn. The
// library takes in a change at a refresh or a key read; a pause has
// neither, so it refreshes to find out.
bool resized_since_drawn()
{
    doupdate();
    return LINES != drawn_lines || COLS != drawn_cols;
}

// The second a forced move stands on the screen, whole. The library catches
// a change of screen size as a signal, which cuts a sleep short: the screen
// is then drawn again at the new size and the sleep goes on for the rest of
// the second. An interrupt ends the game at once.
void pause_for_forced_move(const std::array<int, space_count> &candidate)
{
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += 1;
    do {
        // a stop and continue (kill -STOP) cuts the sleep short too
        resume_if_continued();
        end_if_signalled();
        if (resized_since_drawn()) {
            draw_screen(deal_count);
            write_labels(candidate, true);
            show_forced_move();
        }
    } while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR);
    end_if_signalled();
}

void show_finished_deal()
{
    if (wmove(stdscr, prompt_line, 0) == OK) {
        wattrset(stdscr, A_STANDOUT);
        printw("Finished deal %d - type any character to continue...", deal_count);
        wattrset(stdscr, A_NORMAL);
    }
}

// Plays one deal: offers the moves, makes forced ones itself, until no space
// can be filled; then waits for a key. A change of screen size draws the
// screen again, as r does.
void play_deal()
{
    for (;;) {
        std::array<int, space_count> candidate;
        find_candidates(candidate);

        char offered[space_count + 1] = {};
        int offered_count = 0;
        for (int j = 0; j < space_count; ++j) {
            if (candidate[j] >= 0)
                offered[offered_count++] = static_cast<char>('a' + j);
        }
        if (offered_count == 0)
            break;
        write_labels(candidate, true);

        int key;
        if (offered_count == 1) {
            show_forced_move();
            pause_for_forced_move(candidate);
            key = offered[0];
        } else {
            char prompt[80];
            int length = std::snprintf(prompt, sizeof prompt,
                                       "Type [%s] to move, r to redraw, q or INTR to quit: ",
                                       offered);
            do {
                mvprintw(prompt_line, 0, "%s", prompt);
                if (wmove(stdscr, prompt_line, length) == OK) {
                    wclrtoeol(stdscr);
                    waddch(stdscr, ' ');
                }
                key = read_key(stdscr);
                if (key == KEY_RESIZE)
                    key = 'r';
            } while (!((key >= 'a' && key <= 'd') || key == 'r' || key == 'q'));
        }

        write_labels(candidate, false);

        if (key == 'r') {
            draw_screen(deal_count);
        } else if (key == 'q') {
            leave(0);
        } else {
            int j = key - 'a';
            int from = candidate[j];
            if (from < 0) {
                beep();
            } else {
                move_into_space(from, gaps[j]);
                draw_place(gaps[j]);
                draw_place(from);
                wrefresh(stdscr);
                gaps[j] = from;
            }
        }
    }

    show_finished_deal();
    // a change of screen size is no answer
    while (read_key(stdscr) == KEY_RESIZE) {
        draw_screen(deal_count);
        show_finished_deal();
    }
}

const char *score_word(int deals)
{
    if (deals <= 1)
        return "excellent";
    if (deals <= 3)
        return "good";
    if (deals <= 7)
        return "average";
    return "poor";
}

void show_final_score(int deals)
{
    wclear(stdscr);
    printw("You finished the game in %d deals. This is ", deals);
    wattrset(stdscr, A_STANDOUT);
    printw("%s", score_word(deals));
    wattrset(stdscr, A_NORMAL);
    printw(".         ");
    wrefresh(stdscr);
}

// Restores the terminal and says the score again where it stays readable: a
// terminal with an alternate screen takes the curses screen away at once.
[[noreturn]] void end_game(int deals)
{
    restore_terminal_now();
    std::printf("You finished the game in %d deals. This is %s.\n", deals, score_word(deals));
    leave(0);
}

}  // namespace

int main(int argc, char **argv)
{
    start_program("gapfill", argc, argv, {NOTE_SIGINT, nullptr, end_by_interrupt});
    // with no options there is nothing for a "--" to end: what follows it
    // (a "--help" meant as a word) is no seed
    if (argc > 1 && std::strcmp(argv[1], "--") == 0)
        die_usage();
    // strtol rather than atoi: the same seed for every number in range, and
    // a defined one for numbers beyond it
    if (argc == 2)
        std::srand(static_cast<unsigned>(std::strtol(argv[1], nullptr, 10)));
    else
        std::srand(static_cast<unsigned>(std::time(nullptr)));

    initscr();
    screen_started();
    // no test for colours: without them these calls fail and the cards
    // carry their pairs to no effect
    start_color();
    init_pair(PAIR_RED, COLOR_RED, COLOR_WHITE);
    init_pair(PAIR_RANK, COLOR_BLUE, COLOR_WHITE);
    init_pair(PAIR_BLACK, COLOR_BLACK, COLOR_WHITE);
    pc_glyphs = pc_charset_reachable();
    cbreak();

    init_game();
    do {
        ++deal_count;
        shuffle_deck(deck_count);
        deal_layout();
        draw_screen(deal_count);
        play_deal();
        deck_count = gather_out_of_sequence();
    } while (deck_count != 0);

    show_final_score(deal_count);
    end_game(deal_count);
}
