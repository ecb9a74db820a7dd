// The canvas: a pad that keeps a picture through smaller screens.
#include <algorithm>

#include <curses.h>

#include "common.h"

namespace {

WINDOW *canvas = nullptr;  // the picture, at the largest size so far

}  // namespace

WINDOW *open_canvas(int lines, int columns)
{
    canvas = newpad(std::max({lines, LINES, 1}), std::max({columns, COLS, 1}));
    return canvas;
}

bool fit_canvas()
{
    clearok(stdscr, TRUE);
    int lines = getmaxy(canvas);
    int columns = getmaxx(canvas);
    if (LINES <= lines && COLS <= columns)
        return true;
    return wresize(canvas, std::max(LINES, lines), std::max(COLS, columns)) == OK;
}

void show_canvas()
{
    int lines = std::min(getmaxy(stdscr), getmaxy(canvas));
    int columns = std::min(getmaxx(stdscr), getmaxx(canvas));
    if (lines > 0 && columns > 0)
        copywin(canvas, stdscr, 0, 0, 0, 0, lines - 1, columns - 1, FALSE);
}

int read_canvas_key(void (*follow_resize)())
{
    for (;;) {
        show_canvas();
        int key = read_frame_key(stdscr);
        if (key == KEY_RESIZE) {
            follow_resize();
            continue;
        }
        return key;
    }
}
