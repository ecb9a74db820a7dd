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
// many stages. Nothing typed is echoed. A resize is no key: both windows are
// made again at their places, cut to what a smaller screen holds, and the
// stages so far are drawn again, so the stage shows once more at the new
// size and the pause goes on.
//
// The program ends after the fifth pause with status 0, or with status 1 and
// a message when the terminal gives no more input.
#include <algorithm>
#include <array>
#include <cstddef>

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

WINDOW *large_window;  // the filled window below; nullptr when none of it fits
WINDOW *small_window;  // the window over the middle of it; likewise

// A window at its designed place, cut to what the screen holds right and
// below of it; nullptr when none of it fits.
WINDOW *placed_window(int lines, int cols, int top, int left)
{
    int fit_lines = std::min(lines, LINES - top);
    int fit_cols = std::min(cols, COLS - left);
    if (fit_lines <= 0 || fit_cols <= 0)
        return nullptr;
    return newwin(fit_lines, fit_cols, top, left);
}

// Makes both windows again for the screen as it now is: at their designed
// size wherever the screen holds it, so that a screen grown back after a
// shrink gets the whole picture back.
void lay_out_windows()
{
    if (large_window != nullptr)
        delwin(large_window);
    if (small_window != nullptr)
        delwin(small_window);
    large_window = placed_window(large_lines, large_cols, large_top, large_left);
    small_window = placed_window(small_lines, small_cols, small_top, small_left);
}

// A resize that the library takes in the middle of a refresh cuts the
// windows to the new size but leaves them where they were, beyond the edge
// of a narrower or shorter screen, until they are laid out again; a window
// there is not refreshed, since its cells would be copied outside the
// screen.
void refresh_window(WINDOW *win)
{
    if (win != nullptr && getbegy(win) + getmaxy(win) <= LINES &&
        getbegx(win) + getmaxx(win) <= COLS)
        wrefresh(win);
}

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
    refresh_window(large_window);
}

void write_test_string(const char *text)
{
    mvwaddnstr(small_window, test_line, test_col, text, -1);
    refresh_window(small_window);
}

// ---- the stages, each ending where its pause comes ----

void first_stage()
{
    wrefresh(stdscr);
    refresh_window(large_window);
    refresh_window(small_window);
    write_test_string(first_test);
}

// The small window still holds the first string; only the cells written
// now are marked as changed, so only they are sent.
void second_stage()
{
    redraw_large_window();
    write_test_string(second_test);
}

void third_stage()
{
    werase(stdscr);
    wrefresh(stdscr);
}

void fourth_stage()
{
    werase(small_window);
    refresh_window(small_window);
    redraw_large_window();
    mvwaddstr(small_window, test_line, 0, eol_marker);
    wclrtoeol(small_window);
    refresh_window(small_window);
}

void fifth_stage()
{
    werase(small_window);
    refresh_window(small_window);
    redraw_large_window();
    mvwaddstr(small_window, test_line, 3, bottom_marker);
    wclrtobot(small_window);
    refresh_window(small_window);
}

constexpr std::array<void (*)(), 5> stages = {
    {first_stage, second_stage, third_stage, fourth_stage, fifth_stage}};

// After a resize: both windows made again and the stages up to this one
// drawn once more on a cleared screen, so that it shows what this stage
// showed, as much of it as the screen holds.
void draw_again(std::size_t stage)
{
    lay_out_windows();
    fill_window(large_window, fill_text);
    werase(stdscr);
    clearok(curscr, TRUE);
    for (std::size_t i = 0; i <= stage; ++i)
        stages[i]();
}

// A key ends the pause; a resize is no key: the stage is drawn again for
// the new size and the pause goes on.
void pause_for_key(std::size_t stage)
{
    while (read_key(stdscr) == KEY_RESIZE)
        draw_again(stage);
}

}  // namespace

int main(int argc, char **argv)
{
    start_program("overlap", argc, argv);
    initscr();
    screen_started();
    require_screen(min_lines, min_cols);
    noecho();
    lay_out_windows();

    fill_window(large_window, fill_text);
    for (std::size_t i = 0; i < stages.size(); ++i) {
        stages[i]();
        pause_for_key(i);
    }
    leave(0);
}
