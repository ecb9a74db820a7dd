// raindrops: raindrops landing on a pond, for ever. Every frame a new drop
// lands at a random place as a dot; in the four frames after it becomes a
// small 'o', a capital 'O', a small ring and a large ring, and in the next it
// is wiped away. Five drops are in flight at once, held in a ring of five
// places, and each stage is drawn in a colour picked at random (blue or cyan,
// bold, or plain). The generator is never seeded, so every run shows the same
// drops; without colours fewer random numbers are drawn, and the drops fall
// elsewhere.
//
// Watch the update optimiser: a frame changes a few dozen cells around five
// places, and nothing else on the screen should be sent again.
//
// Command line: raindrops (arguments are not looked at; --help and
// --version, alone, answer on standard output)
//
// Keys: blank lets the frames run on by themselves (the state at start);
// 's' single-steps, each key then drawing one frame; 'q' or 'Q' quits. A
// resize makes new drops fall inside the new size; it draws no frame, and
// the screen grown back shows the whole pond again (the drops are drawn on a
// canvas as large as the largest screen so far).
//
// Ends with status 0 after 'q' or 'Q', and with status 1 after any of the
// first fifteen signals (SIGHUP to SIGTERM, unless already ignored) or when
// the keyboard is lost (input at its end, or the terminal gone), running
// or single-stepping, with "raindrops: no more input from the terminal";
// the terminal is restored first. A
// crash signal (SIGSEGV and the like) gives the terminal back and then ends
// the program as that signal.
#include <array>

#include <curses.h>

#include "common.h"

namespace {

constexpr int ring_size = 5;
constexpr int frame_ms = 50;

enum Pair : short {
    PAIR_BLUE = 1,
    PAIR_CYAN = 2,
};

std::array<int, ring_size> drop_col{};  // the drops in flight, newest at the
std::array<int, ring_size> drop_row{};  // index a frame starts with
float col_span = 0;                     // COLS - 4: columns a drop may take
float row_span = 0;                     // LINES - 4: rows a drop may take
bool colors = false;                    // has_colors(), looked at once
WINDOW *canvas = nullptr;               // the pond, as large as the largest screen so far

void compute_spans()
{
    col_span = static_cast<float>(COLS - 4);
    row_span = static_cast<float>(LINES - 4);
}

// With a span of 0 or less (a screen of four columns or rows, or fewer) the
// product is cut toward zero and the place ends up at 2 or before it.
int random_col()
{
    return 2 + static_cast<int>(unit_random() * col_span);
}

int random_row()
{
    return 2 + static_cast<int>(unit_random() * row_span);
}

void fill_ring()
{
    for (int j = ring_size - 1; j >= 0; --j) {
        drop_col[j] = random_col();
        drop_row[j] = random_row();
    }
}

// The ring index one step back; also sets the attribute of what is drawn
// next. Without colours no random number is drawn for it.
int step_back(int j)
{
    int back = j == 0 ? ring_size - 1 : j - 1;
    if (colors) {
        int z = static_cast<int>(unit_random() * 3.0f);
        attr_t attr = COLOR_PAIR(z);
        if (z != 0)
            attr |= A_BOLD;
        wattrset(canvas, attr);
    }
    return back;
}

// New drops fall inside the new size; the old ones keep their places.
void follow_resize()
{
    compute_spans();
    if (!fit_canvas())
        die("out of memory");
}

// Reads one key (bringing the screen up to date) and acts on it ('s' and
// blank are the frame read's own; a resize is no key, only followed).
void handle_key()
{
    int key = read_canvas_key(follow_resize);
    if (key == 'q' || key == 'Q')
        leave(0);
}

// One frame, starting at ring index j; returns the index of the slot that
// now holds the newest drop. A piece is left out when its first cell is off
// the canvas.
int draw_frame(int j)
{
    int x = random_col();
    int y = random_row();
    mvwaddch(canvas, y, x, '.');
    mvwaddch(canvas, drop_row[j], drop_col[j], 'o');

    j = step_back(j);
    mvwaddch(canvas, drop_row[j], drop_col[j], 'O');

    j = step_back(j);
    int row = drop_row[j];
    int col = drop_col[j];
    mvwaddch(canvas, row - 1, col, '-');
    mvwaddnstr(canvas, row, col - 1, "|.|", -1);
    mvwaddch(canvas, row + 1, col, '-');

    j = step_back(j);
    row = drop_row[j];
    col = drop_col[j];
    mvwaddch(canvas, row - 2, col, '-');
    mvwaddnstr(canvas, row - 1, col - 1, "/ \\", -1);
    mvwaddnstr(canvas, row, col - 2, "| O |", -1);
    mvwaddnstr(canvas, row + 1, col - 1, "\\ /", -1);
    mvwaddch(canvas, row + 2, col, '-');

    j = step_back(j);
    row = drop_row[j];
    col = drop_col[j];
    mvwaddch(canvas, row - 2, col, ' ');
    mvwaddnstr(canvas, row - 1, col - 1, "   ", -1);
    mvwaddnstr(canvas, row, col - 2, "     ", -1);
    mvwaddnstr(canvas, row + 1, col - 1, "   ", -1);
    mvwaddch(canvas, row + 2, col, ' ');
    drop_col[j] = x;
    drop_row[j] = y;
    return j;
}

void start_screen()
{
    initscr();
    screen_started();
    colors = has_colors();
    if (colors) {
        short background = setup_colors();
        init_pair(PAIR_BLUE, COLOR_BLUE, background);
        init_pair(PAIR_CYAN, COLOR_CYAN, background);
    }
    nl();
    noecho();
    curs_set(0);
    // the cursor is hidden and never needed anywhere: it is left where the
    // last change put it, with no move to place it after each refresh
    leaveok(stdscr, TRUE);
    wtimeout(stdscr, 0);
    canvas = open_canvas(LINES, COLS);
    if (canvas == nullptr)
        die("out of memory");
}

}  // namespace

int main(int argc, char *argv[])
{
    start_program("raindrops", argc, argv, {NOTE_FIRST_SIGNALS});
    start_screen();
    compute_spans();
    fill_ring();
    int j = 0;
    for (;;) {
        j = draw_frame(j);
        handle_key();
        napms(frame_ms);
    }
}
