// overlap: how the library refreshes two overlapping windows, and how
// clearing to the end of a line and to the bottom of a window shows through.
// A large window (20 lines by 60 columns at line 2, column 10) is filled with
// "LargeWindow" over and over; a small one (10 by 30 at line 7, column 25)
// lies over its middle. The stages, each ending in a pause for a key:
//
//   1. the large window's text, the small window's area blank over it, and a
//      test string written into the small window, wrapping onto its next line;
//   2. the large window redrawn in full, then a second test string in the
//      same place: only its 35 cells reach the screen, the rest of the small
//      window's area keeps showing the large window's text;
//   3. the whole screen cleared;
//   4. the large window redrawn, and in the small window a marker followed by
//      a clear to the end of its line: only that one line of the small window
//      is sent;
//   5. the same with a clear to the bottom: the small window's area is blank
//      after the marker and on every line below it.
//
// Command line: overlap (arguments are ignored; --help or --version alone
// answers on standard output and ends). The screen must be at least
// 22 lines by 70 columns; a smaller one ends the program at once with the
// size it needs on standard error, status 1.
//
// Keys: any key goes on to the next stage; several typed at once go on by as
// many stages. Nothing typed is echoed.
//
// The program ends after the fifth pause with status 0, or with status 1 and
// a message when the terminal gives no more input.
#include <curses.h>

#include "common.h"

namespace {

constexpr int large_lines = 20;
constexpr int large_cols = 60;
constexpr int large_top = 2;
constexpr int large_left = 10;

constexpr int small_lines = 10;
constexpr int small_cols = 30;
constexpr int small_top = 7;
constexpr int small_left = 25;

// Both windows fit below and right of these.
constexpr int min_lines = large_top + large_lines;
constexpr int min_cols = large_left + large_cols;

constexpr const char *fill_text = "LargeWindow";
constexpr const char *first_test = "   Test <place to change> String   ";
constexpr const char *second_test = "   Test <***************> String   ";
constexpr const char *eol_marker = " clrtoeol>";
constexpr const char *bottom_marker = " clrtobot>";

// Where the test strings start in the small window: 25 columns are left on
// that line, so a string of 35 wraps onto the next.
constexpr int test_line = 5;
constexpr int test_col = 5;

WINDOW *large_window;  // the filled window below
WINDOW *small_window;  // the window over the middle of it

// Writes text into win again and again from its first character, until the
// window is full and the cursor cannot advance past its last cell; then
// puts the cursor back at the top left.
void fill_window(WINDOW *win, const char *text)
{
    const char *p = text;
    while (waddch(win, static_cast<unsigned char>(*p)) != ERR) {
        if (*++p == '\0')
            p = text;
    }
    wmove(win, 0, 0);
}

// Marks every line of the large window as changed and sends it whole, so it
// covers the small window's area too.
void redraw_large_window()
{
    touchwin(large_window);
    wrefresh(large_window);
}

void write_test_string(const char *text)
{
    mvwaddnstr(small_window, test_line, test_col, text, -1);
    wrefresh(small_window);
}

}  // namespace

int main(int argc, char **argv)
{
    start_program("overlap", argc, argv);
    initscr();
    screen_started();
    require_screen(min_lines, min_cols);
    noecho();
    large_window = newwin(large_lines, large_cols, large_top, large_left);
    small_window = newwin(small_lines, small_cols, small_top, small_left);

    fill_window(large_window, fill_text);
    wrefresh(stdscr);
    wrefresh(large_window);
    wrefresh(small_window);
    write_test_string(first_test);
    read_key(stdscr);

    redraw_large_window();
    // The small window still holds the first string; only the cells written
    // now are marked as changed, so only they are sent.
    write_test_string(second_test);
    read_key(stdscr);

    werase(stdscr);
    wrefresh(stdscr);
    read_key(stdscr);

    werase(small_window);
    wrefresh(small_window);
    redraw_large_window();
    mvwaddstr(small_window, test_line, 0, eol_marker);
    wclrtoeol(small_window);
    wrefresh(small_window);
    read_key(stdscr);

    werase(small_window);
    wrefresh(small_window);
    redraw_large_window();
    mvwaddstr(small_window, test_line, 3, bottom_marker);
    wclrtobot(small_window);
    wrefresh(small_window);
    read_key(stdscr);

    leave(0);
}
