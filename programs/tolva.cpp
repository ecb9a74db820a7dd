// tolva: the towers puzzle. A stack of tiles, each narrower than the one
// beneath it, stands on the first of three pegs; it is to be moved onto
// another peg one tile at a time, never putting a tile on a narrower one.
// The tiles are blanks in colour (in reverse video without colours), centred
// on their posts above a reverse-video base; the number of moves made is
// shown below the base, and the whole picture is drawn again after each move.
//
// Command line: tolva [<No Of Tiles>] [a]. 3 to 9 tiles, 7 by default; with a the
// program solves the puzzle itself, showing each move for half a second, and
// ends 2 seconds after the last. Any other argument is refused on standard
// error with status 1 before the screen is touched. --help and --version,
// alone, say what it is and end at once.
//
// Keys (by hand): each move is two keys, echoed on the prompt line: the peg
// to take the top tile from, then the peg to put it on ('1', '2' or '3'). Any
// other key names no peg, and the move is refused with "Invalid Move !!" and
// a beep, as is a move from an empty peg, onto the same peg or onto a
// narrower tile. q as either key ends the program. A change of screen size is
// no key: the picture is drawn again and the move goes on. Nor does it cut a
// pause short: the picture and the message line come back within it, by
// hand and in the automatic solution.
//
// The game ends 5 seconds after the tower stands whole on the second or the
// third peg, or at q, with status 0. A screen under 24 lines or under 71
// columns is refused with a message on standard error and status 1, as is a
// terminal that gives no more input. No signal is trapped: each one ends the
// program with the terminal given back.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <curses.h>

#include "common.h"

namespace {

constexpr int min_tiles = 3;
constexpr int max_tiles = 9;
constexpr int default_tiles = 7;
constexpr int peg_count = 3;

// ---- the picture ----

constexpr std::array<int, peg_count> peg_centre = {{19, 39, 59}};

// The backgrounds of colour pairs 1 to 9; a tile of width w takes pair
// (w - 1) / 2.
constexpr std::array<short, max_tiles> tile_colours = {{
    COLOR_GREEN, COLOR_MAGENTA, COLOR_RED, COLOR_BLUE, COLOR_CYAN,
    COLOR_YELLOW, COLOR_GREEN, COLOR_MAGENTA, COLOR_RED,
}};

constexpr int title_line = 1;
constexpr int title_column = 24;
constexpr const char *title_text = "T O W E R S   O F   T O L V A";
constexpr int author_line = 3;
constexpr int author_column = 34;
constexpr const char *author_text = "TMV 1990";
constexpr int base_line = 16;
constexpr int base_column = 8;
constexpr int base_width = 63;
constexpr int post_top = 6;
constexpr int post_bottom = 15;
constexpr int counter_line = 19;
constexpr int counter_column = 5;

// The picture reaches line 19 and column 70; the messages go on the third
// line from the bottom.
constexpr int min_lines = 24;
constexpr int min_columns = 71;

constexpr std::array<char, base_width + 1> blank_run = [] {
    std::array<char, base_width + 1> a{};
    for (int i = 0; i < base_width; ++i)
        a[i] = ' ';
    return a;
}();

// ---- play ----

constexpr const char *prompt_text = "Next move ('q' to quit) from ";
constexpr const char *to_text = " to ";
constexpr const char *invalid_text = "Invalid Move !!";
constexpr int move_pause_ms = 500;
constexpr int won_pause_ms = 5000;
constexpr int solved_pause_ms = 2000;
// The longest text the message line holds: the win with 511 moves.
constexpr int message_length = 40;
constexpr int no_key = -1;

constexpr std::array<const char *, 2> usage_text = {{
    "Usage: tolva [<No Of Tiles>] [a]",
    "The 'a' option causes the tower to be solved automatically",
}};

struct Peg {
    std::array<int, max_tiles> tiles;  // widths from the bottom up
    int count;                         // how many of tiles count
};

std::array<Peg, peg_count> pegs;  // shown as '1', '2' and '3'
int moves;                        // tile moves made since the start
bool colour_tiles;                // tiles in colour pairs, else reverse video
int drawn_lines;                  // the screen size the picture was last drawn for
int drawn_cols;

// ---- the command line ----

// The tile count of an argument. strtol reads a number as atoi would, text
// that is no number as 0, and numbers beyond an int as themselves, so that
// every one of them outside 3 to 9 is refused rather than wrapped round.
int tile_count(const char *arg)
{
    long n = std::strtol(arg, nullptr, 10);
    if (n < min_tiles || n > max_tiles)
        die_verbatim(tolva_range_format, min_tiles, max_tiles);
    return static_cast<int>(n);
}

// ---- the towers ----

void init_towers(int n)
{
    for (Peg &peg : pegs)
        peg.count = 0;
    for (int i = 0; i < n; ++i)
        pegs[0].tiles[i] = 2 * (n - i) + 1;
    pegs[0].count = n;
}

// Whether the top tile of peg from may go onto peg to; pegs 0 to 2, any
// other number names no peg.
bool move_is_valid(int from, int to)
{
    if (from < 0 || from >= peg_count || to < 0 || to >= peg_count)
        return false;
    if (from == to || pegs[from].count == 0)
        return false;
    if (pegs[to].count == 0)
        return true;
    return pegs[from].tiles[pegs[from].count - 1] < pegs[to].tiles[pegs[to].count - 1];
}

// A tower rebuilt on the middle peg counts as much as one on the third.
bool is_solved(int n)
{
    return pegs[1].count == n || pegs[2].count == n;
}

// ---- the screen ----

// How much of a text of length characters from column fits on the line: a
// string that ran past the right edge would go on at the start of the next
// line, where it belongs to no part of the picture. (Where column is off the
// screen the move fails and nothing is written.)
int fitting(int column, int length)
{
    return std::min(length, COLS - column);
}

void draw_towers()
{
    drawn_lines = LINES;
    drawn_cols = COLS;
    werase(stdscr);
    wattrset(stdscr, A_NORMAL);
    int title_length = static_cast<int>(std::strlen(title_text));
    mvwaddnstr(stdscr, title_line, title_column, title_text, fitting(title_column, title_length));
    int author_length = static_cast<int>(std::strlen(author_text));
    mvwaddnstr(stdscr, author_line, author_column, author_text,
               fitting(author_column, author_length));
    std::array<char, 32> counter{};
    int length = std::snprintf(counter.data(), counter.size(), "Moves : %d", moves);
    mvwaddnstr(stdscr, counter_line, counter_column, counter.data(),
               fitting(counter_column, length));

    wattrset(stdscr, A_REVERSE);
    mvwaddnstr(stdscr, base_line, base_column, blank_run.data(), fitting(base_column, base_width));
    for (int p = 0; p < peg_count; ++p) {
        for (int line = post_top; line <= post_bottom; ++line)
            mvwaddch(stdscr, line, peg_centre[p], ' ');
        mvwaddch(stdscr, base_line, peg_centre[p], static_cast<chtype>('1' + p));
    }

    for (int p = 0; p < peg_count; ++p) {
        for (int j = 0; j < pegs[p].count; ++j) {
            int w = pegs[p].tiles[j];
            int left = peg_centre[p] - w / 2;
            wattrset(stdscr, colour_tiles ? COLOR_PAIR((w - 1) / 2) : A_REVERSE);
            mvwaddnstr(stdscr, post_bottom - j, left, blank_run.data(), fitting(left, w));
        }
    }
    wattrset(stdscr, A_NORMAL);
    wrefresh(stdscr);
}

void move_tile(int from, int to)
{
    Peg &source = pegs[from];
    Peg &target = pegs[to];
    --source.count;
    target.tiles[target.count] = source.tiles[source.count];
    ++target.count;
    ++moves;
    draw_towers();
}

// Whether the screen has changed size since the picture was drawn. The
// library takes in a change at a refresh or a key read; a pause has
// neither, so it refreshes to find out.
bool resized_since_drawn()
{
    doupdate();
    return LINES != drawn_lines || COLS != drawn_cols;
}

// Sleeps the whole of ms milliseconds. A sleep ends early when a signal is
// caught, and the library catches the change of screen size, so a resize
// would otherwise cut a pause short (and end the program at once in a
// closing one); the sleep goes on until the clock says the time is up.
// After a change of size the picture is drawn again at the new size, and
// the message line as it stood, with the cursor where it was on it.
void pause_ms(int ms)
{
    std::array<char, message_length + 1> message{};
    int cursor_line;
    int cursor_col;
    getyx(stdscr, cursor_line, cursor_col);
    if (mvwinnstr(stdscr, LINES - 3, 0, message.data(), message_length) == ERR)
        message[0] = '\0';
    wmove(stdscr, cursor_line, cursor_col);

    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    long nanoseconds = end.tv_nsec + (ms % 1000) * 1000000L;
    end.tv_sec += ms / 1000 + nanoseconds / 1000000000L;
    end.tv_nsec = nanoseconds % 1000000000L;
    do {
        // a stop and continue (kill -STOP) cuts the sleep short too
        resume_if_continued();
        if (resized_since_drawn()) {
            draw_towers();
            int length = static_cast<int>(std::strlen(message.data()));
            mvwaddnstr(stdscr, LINES - 3, 0, message.data(), fitting(0, length));
            wmove(stdscr, LINES - 3, cursor_col);
            wrefresh(stdscr);
        }
    } while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR);
}

// ---- play by hand ----

// The prompt line as read_move left it: the prompt, and after a first key
// that key as curses echoed it and " to ".
void show_prompt(int first_key)
{
    if (mvwaddstr(stdscr, LINES - 3, 0, prompt_text) == ERR)
        return;
    if (first_key != no_key) {
        waddch(stdscr, static_cast<chtype>(first_key));
        waddstr(stdscr, to_text);
    }
    wclrtoeol(stdscr);
}

// A key for the half of the move that first_key (no_key before the first
// key) says; q ends the program. A change of screen size draws the picture
// and the prompt again and reads on.
int read_peg_key(int first_key)
{
    for (;;) {
        int key = read_key(stdscr);
        if (key == 'q')
            leave(0);
        if (key != KEY_RESIZE)
            return key;
        draw_towers();
        show_prompt(first_key);
    }
}

// Reads one move as two peg numbers from 0 up; keys other than '1' to '3'
// give numbers outside 0 to 2. q ends the program.
void read_move(int &from, int &to)
{
    if (mvwaddstr(stdscr, LINES - 3, 0, prompt_text) == OK)
        wclrtoeol(stdscr);
    wrefresh(stdscr);

    int first = read_peg_key(no_key);
    from = first - '1';
    // curses has echoed the key, so " to " follows it
    waddstr(stdscr, to_text);
    wclrtoeol(stdscr);
    wrefresh(stdscr);

    to = read_peg_key(first) - '1';
    wrefresh(stdscr);
    pause_ms(move_pause_ms);
    if (wmove(stdscr, LINES - 3, 0) == OK)
        wclrtoeol(stdscr);
    wrefresh(stdscr);
}

[[noreturn]] void play_by_hand(int n)
{
    for (;;) {
        int from;
        int to;
        read_move(from, to);
        if (!move_is_valid(from, to)) {
            mvwaddstr(stdscr, LINES - 3, 0, invalid_text);
            wrefresh(stdscr);
            beep();
            continue;
        }
        move_tile(from, to);
        if (is_solved(n)) {
            mvprintw(LINES - 3, 0, "Well Done !! You did it in %d moves", moves);
            wrefresh(stdscr);
            pause_ms(won_pause_ms);
            leave(0);
        }
    }
}

// ---- the automatic solution ----

// Moves k tiles from peg from to peg to by way of the third peg, each move
// shown for half a second.
void solve(int from, int to, int k)
{
    int other = peg_count - from - to;
    if (k == 1) {
        move_tile(from, to);
        pause_ms(move_pause_ms);
        return;
    }
    solve(from, other, k - 1);
    move_tile(from, to);
    pause_ms(move_pause_ms);
    solve(other, to, k - 1);
}

void solve_all(int n)
{
    noecho();
    solve(0, 2, n);
    pause_ms(solved_pause_ms);
}

// ---- start-up ----

void setup_colours()
{
    colour_tiles = has_colors();
    if (!colour_tiles)
        return;
    // tiles are blanks, so only the background of a pair shows
    short foreground = setup_colors();
    for (short i = 1; i <= max_tiles; ++i)
        init_pair(i, foreground, tile_colours[i - 1]);
}

}  // namespace

int main(int argc, char **argv)
{
    start_program("tolva", argc, argv);
    int n = default_tiles;
    bool automatic = false;
    if (argc == 2) {
        n = tile_count(argv[1]);
    } else if (argc == 3) {
        if (std::strcmp(argv[2], "a") != 0)
            die_usage(usage_text);
        n = tile_count(argv[1]);
        automatic = true;
    } else if (argc > 3) {
        die_usage(usage_text);
    }

    initscr();
    screen_started();
    setup_colours();
    cbreak();
    if (LINES < min_lines)
        die_verbatim(tolva_short_screen_format, min_lines);
    if (COLS < min_columns)
        die_verbatim(tolva_narrow_screen_format, min_columns);
    if (automatic) {
        curs_set(0);
        leaveok(stdscr, TRUE);
    }

    init_towers(n);
    draw_towers();
    if (automatic) {
        solve_all(n);
        leave(0);
    }
    echo();
    play_by_hand(n);
}
