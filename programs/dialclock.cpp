// dialclock: an analogue clock face drawn with characters. The numbers 1 to
// 12 stand on a circle centred on the screen, the minute hand is a line of
// '#', the hour hand a line of '.', and a single 'O' circles for the seconds;
// a credit line sits in the top left corner and the full date and time near
// the bottom. Once a second the hands move, and every fifth second beeps.
//
// Command line: dialclock (arguments are ignored; --help and --version
// answer on standard output).
// Keys: a resize rebuilds the dial for the new size, with the hands drawn
// again at once (it is no key); any other key ends the
// program with status 0, the cursor made visible again. When the terminal
// gives no more input, it ends with status 1 and "dialclock: no more input
// from the terminal".
//
// Only the cells of the old and new hands, the marker and the date line
// change from one second to the next: the old hands are blanked in the window
// and the new ones drawn before a single refresh, so the library sends just
// the cells that really differ.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <curses.h>

#include "common.h"

namespace {

// A full turn, to nine decimals.
constexpr double full_turn = 6.283185308;
// Cells are taller than wide: horizontal offsets are stretched by this.
constexpr double aspect = 2.2;
// The seconds marker keeps this radius whatever the screen size.
constexpr double seconds_radius = 8;

constexpr const char *credit_text = "ASCII Clock by Brannick (";
constexpr const char *credit_address = "dialclock@example.org";
constexpr const char *credit_tail = "),1994";

enum Pair : short {
    PAIR_ERASE = 0,    // plain blanks
    PAIR_SECONDS = 1,  // the marker 'O'
    PAIR_HOUR = 2,     // the hour hand '.'
    PAIR_MINUTE = 3,   // the minute hand '#'
};

// An offset from the dial centre: columns to the right, rows upwards.
struct Offset {
    int dx;
    int dy;
};

int centre_col;         // column of the dial centre
int centre_row;         // row of the dial centre
double number_radius;   // rows from the centre to the numbers
double minute_radius;   // length of the minute hand in rows
double hour_radius;     // length of the hour hand in rows
Offset minute_end;      // end of the minute hand drawn in this pass
Offset hour_end;        // end of the hour hand drawn in this pass
Offset seconds_place;   // where the marker stands in this pass
int beep_second = -1;   // the seconds value of the last beep

// The offset of the point at angle (radians, clockwise from twelve) and
// radius; the conversion truncates toward zero, also for negative values.
Offset offset_at(double angle, double radius)
{
    Offset o;
    o.dx = static_cast<int>(std::sin(angle) * (radius * aspect) + 0.5);
    o.dy = static_cast<int>(std::cos(angle) * radius + 0.5);
    return o;
}

// A Bresenham line from (x1, y1) to (x2, y2), both ends drawn, in colour
// pair (pair 0 blanks plainly) when the terminal has colours.
void draw_line(short pair, int x1, int y1, int x2, int y2, chtype ch)
{
    if (has_colors())
        wattrset(stdscr, COLOR_PAIR(pair));
    int dx = x2 - x1;
    int dy = y2 - y1;
    int ax = std::abs(2 * dx);
    int ay = std::abs(2 * dy);
    int sx = dx < 0 ? -1 : 1;
    int sy = dy < 0 ? -1 : 1;
    int x = x1;
    int y = y1;

    if (ax > ay) {
        int d = ay - ax / 2;
        for (;;) {
            mvwaddch(stdscr, y, x, ch);
            if (x == x2)
                return;
            if (d >= 0) {
                y += sy;
                d -= ax;
            }
            x += sx;
            d += ay;
        }
    }
    int d = ax - ay / 2;
    for (;;) {
        mvwaddch(stdscr, y, x, ch);
        if (y == y2)
            return;
        if (d >= 0) {
            x += sx;
            d -= ay;
        }
        y += sy;
        d += ax;
    }
}

// Lays out the dial for the current LINES and COLS: the numbers and the
// credit line. Hands crossing them later blank them until the next build.
void build_dial()
{
    wattrset(stdscr, A_NORMAL);
    centre_col = (COLS - 1) / 2;
    centre_row = LINES / 2;
    number_radius = (5 * centre_row) / 6;
    minute_radius = (3 * centre_row) / 4;
    hour_radius = centre_row / 2;

    for (int n = 1; n <= 12; ++n) {
        Offset o = offset_at(n * full_turn / 12, number_radius);
        char text[4];
        std::snprintf(text, sizeof text, "%d", n);
        mvwaddnstr(stdscr, centre_row - o.dy, centre_col + o.dx, text, -1);
    }
    if (wmove(stdscr, 0, 0) != ERR) {
        waddstr(stdscr, credit_text);
        waddstr(stdscr, credit_address);
        waddstr(stdscr, credit_tail);
    }
}

// Draws the hands, the marker and the date for the time now, and refreshes.
void draw_time(std::time_t now)
{
    const std::tm *tm = std::localtime(&now);
    if (tm == nullptr)
        return;

    double hours = tm->tm_hour + tm->tm_min / 60.0;
    if (hours > 12.0)
        hours -= 12.0;
    minute_end = offset_at(tm->tm_min * full_turn / 60, minute_radius);
    hour_end = offset_at(hours * full_turn / 12, hour_radius);
    seconds_place = offset_at(tm->tm_sec * full_turn / 60, seconds_radius);

    // The hour hand is drawn over the minute hand, and the marker over both.
    draw_line(PAIR_MINUTE, centre_col, centre_row, centre_col + minute_end.dx,
              centre_row - minute_end.dy, '#');
    // Without colours the hour hand stands out in reverse; with colours its
    // pair replaces the reverse attribute.
    wattrset(stdscr, A_REVERSE);
    draw_line(PAIR_HOUR, centre_col, centre_row, centre_col + hour_end.dx,
              centre_row - hour_end.dy, '.');
    wattr_off(stdscr, A_REVERSE, nullptr);

    if (has_colors())
        wattrset(stdscr, COLOR_PAIR(PAIR_SECONDS));
    mvwaddch(stdscr, centre_row - seconds_place.dy, centre_col + seconds_place.dx, 'O');
    if (has_colors())
        wattrset(stdscr, A_NORMAL);

    const char *date = std::ctime(&now);
    if (date != nullptr)
        mvwaddstr(stdscr, LINES - 2, 0, date);
    wrefresh(stdscr);
}

// Beeps on a fifth second not beeped for yet.
void beep_if_due(std::time_t now)
{
    const std::tm *tm = std::localtime(&now);
    if (tm != nullptr && tm->tm_sec % 5 == 0 && tm->tm_sec != beep_second) {
        beep_second = tm->tm_sec;
        beep();
    }
}

// Blanks the marker and the hands of this pass in the window; the terminal
// sees the change only with the next pass's refresh, so cells the new hands
// cover again are never sent.
void erase_hands()
{
    mvwaddch(stdscr, centre_row - seconds_place.dy, centre_col + seconds_place.dx, ' ');
    draw_line(PAIR_ERASE, centre_col, centre_row, centre_col + hour_end.dx,
              centre_row - hour_end.dy, ' ');
    draw_line(PAIR_ERASE, centre_col, centre_row, centre_col + minute_end.dx,
              centre_row - minute_end.dy, ' ');
}

}  // namespace

int main(int argc, char *argv[])
{
    start_program("dialclock", argc, argv);
    initscr();
    screen_started();
    noecho();
    cbreak();
    nodelay(stdscr, TRUE);
    curs_set(0);
    // the cursor is hidden and never needed anywhere: it is left where the
    // last change put it, with no move to place it after each refresh
    leaveok(stdscr, TRUE);
    if (has_colors()) {
        short background = setup_colors();
        init_pair(PAIR_SECONDS, COLOR_RED, background);
        init_pair(PAIR_HOUR, COLOR_MAGENTA, background);
        init_pair(PAIR_MINUTE, COLOR_GREEN, background);
    }
    keypad(stdscr, TRUE);

    build_dial();
    for (;;) {
        napms(1000);
        std::time_t now = std::time(nullptr);
        draw_time(now);
        beep_if_due(now);
        int key;
        while ((key = read_key_within(stdscr, 0)) == KEY_RESIZE) {
            werase(stdscr);
            build_dial();
            draw_time(now);
        }
        if (key != ERR)
            leave(0);
        erase_hands();
    }
}
