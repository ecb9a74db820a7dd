// fireworks: rockets for ever. Each rocket climbs diagonally from the bottom
// of the screen as a trail of '/' (going right) or '\' (going left), seen two
// characters at a time, and bursts into six frames of '-', '+' and '#' whose
// colour changes at random from frame to frame; then the screen is cleared
// and the next rocket goes up.
//
// Watch the colour changes: the one colour pair is defined anew before each
// burst frame after the first, so the whole burst already on the screen takes
// the new colour; on a terminal without colours only bold comes and goes.
//
// Command line: fireworks (arguments are not looked at; --help and
// --version, alone, answer on standard output)
//
// Keys, read at every pause: blank lets the pauses run on by themselves (the
// state at start); 's' single-steps, each key then ending one pause; 'q'
// quits ('Q' does not). A resize ends no pause: the screen shows the same
// sky at the new size, and the rockets go on in it. The sky is drawn on a
// canvas as large as the largest screen so far, so that a screen grown back
// shows it whole.
//
// A rocket needs a screen of 8 columns and 5 lines at least; on a smaller one
// the program waits as in a pause, reading keys, until the screen grows.
//
// Ends with status 0 after 'q', and with status 1 after any of the first
// fifteen signals (SIGHUP to SIGTERM, unless already ignored) or when the
// keyboard is lost (input at its end, or the terminal gone), running or
// single-stepping, with "fireworks: no more input from the terminal"; the
// terminal is restored first. A crash
// signal (SIGSEGV and the like) gives the terminal back and then ends the
// program as that signal.
#include <array>
#include <cstdlib>
#include <ctime>

#include <curses.h>

#include "common.h"

namespace {

constexpr int pause_ms = 120;
constexpr short burst_pair = 1;
constexpr int min_cols = 8;   // two columns 2 apart within 2 .. COLS - 4
constexpr int min_lines = 5;  // a height of 2 below LINES - 2

using Picture = std::array<const char *, 5>;

// The burst frames 3 to 6, each covering the whole five-by-five area.
constexpr std::array<Picture, 4> burst_frames = {{
    {" --- ", "-+++-", "-+#+-", "-+++-", " --- "},
    {" +++ ", "++#++", "+# #+", "++#++", " +++ "},
    {"  #  ", "## ##", "#   #", "## ##", "  #  "},
    {" # # ", "#   #", "     ", "#   #", " # # "},
}};

short pair_background = COLOR_BLACK;  // -1 once the terminal's own is usable
int step_count = 0;                   // launch steps drawn since the last pause
WINDOW *canvas = nullptr;             // the sky, as large as the largest screen so far

// The rockets after a resize take their places from the new size; the sky
// already drawn stays.
void follow_resize()
{
    if (!fit_canvas())
        die("out of memory");
}

// Sleeps, then reads one key (bringing the screen up to date) and acts on it
// ('s' and blank are the frame read's own; a resize is no key, only
// followed).
void pause_and_key()
{
    napms(pause_ms);
    if (read_canvas_key(follow_resize) == 'q')
        leave(0);
}

// Redefines the burst's pair with a random colour, plain or bold, and draws
// in it from now on. Colour 8 is refused by a terminal of eight colours, and
// without colours every init_pair is refused: the pair keeps its colour and
// only the bold changes.
void colour_step()
{
    int v = std::rand() % 16 + 1;
    short colour = static_cast<short>(v <= 8 ? v : v & 7);
    attr_t attr = v <= 8 ? A_NORMAL : A_BOLD;
    init_pair(burst_pair, colour, pair_background);
    wattrset(canvas, COLOR_PAIR(burst_pair) | attr);
}

// Rows off the canvas are refused by mvwprintw and leave nothing.
void draw_picture(int y, int x, const Picture &rows)
{
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        mvwprintw(canvas, y - 2 + r, x - 2, "%s", rows[r]);
}

void explode(int y, int x)
{
    werase(canvas);
    mvwprintw(canvas, y, x, "-");
    pause_and_key();

    colour_step();
    mvwprintw(canvas, y - 1, x - 1, " - ");
    mvwprintw(canvas, y, x - 1, "-+-");
    mvwprintw(canvas, y + 1, x - 1, " - ");
    pause_and_key();

    for (const Picture &frame : burst_frames) {
        colour_step();
        draw_picture(y, x, frame);
        pause_and_key();
    }
}

// Two columns at least 2 apart inside 2 .. COLS - 4, and a height below
// LINES - 2, for the start s, the end e and the height h. On a screen too
// small for any rocket it waits as in a pause until the screen has grown.
void choose_rocket(int &s, int &e, int &h)
{
    for (;;) {
        if (COLS < min_cols || LINES < min_lines) {
            pause_and_key();
            continue;
        }
        s = std::rand() % (COLS - 3);
        e = std::rand() % (COLS - 3);
        if (s < 2)
            s = 2;
        if (e < 2)
            e = 2;
        h = s > e ? s - e : e - s;
        if (h > 1 && h < LINES - 2)
            return;
    }
}

// Climbs from below the bottom row, diagonally towards e, then bursts where
// the trail would have gone on.
void launch_rocket()
{
    int s = 0;
    int e = 0;
    int h = 0;
    choose_rocket(s, e, h);
    int d = s > e ? -1 : 1;
    const char *trail = d < 0 ? "\\" : "/";

    wattrset(canvas, A_NORMAL);
    for (int i = 0; i < h; ++i) {
        // step 0 falls on row LINES, below the screen (and the canvas, but
        // after a smaller screen)
        mvwprintw(canvas, LINES - i, s + i * d, "%s", trail);
        if (++step_count == 2) {
            pause_and_key();
            werase(canvas);
            step_count = 0;
        }
    }
    if (++step_count == 2) {
        pause_and_key();
        step_count = 0;
    }

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    explode(LINES - h, e);
    werase(canvas);
    pause_and_key();
}

void start_screen()
{
    initscr();
    screen_started();
    noecho();
    cbreak();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    pair_background = setup_colors();
    curs_set(0);
    // the cursor is hidden and never needed anywhere: it is left where the
    // last change put it, with no move to place it after each refresh
    leaveok(stdscr, TRUE);
    canvas = open_canvas(LINES, COLS);
    if (canvas == nullptr)
        die("out of memory");
}

}  // namespace

int main(int argc, char *argv[])
{
    start_program("fireworks", argc, argv, {NOTE_FIRST_SIGNALS});
    start_screen();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (;;)
        launch_rocket();
}
