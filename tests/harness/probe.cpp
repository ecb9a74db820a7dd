// A tiny curses program for the harness's own tests: it shows colours,
// attributes, line drawing, the screen size, clicks and key names, rings
// the bell on 'b', and exits with the status of a digit key.
// "harness_probe alloc N" shows instead which allocations of N bytes fail:
// the probe's own, and one the C library makes for it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <curses.h>

#include "common.h"

namespace {

void draw()
{
    erase();
    mvprintw(0, 0, "probe %dx%d", LINES, COLS);
    short bg = setup_colors();
    if (has_colors())
        init_pair(1, COLOR_RED, bg);
    mvaddstr(1, 0, "red");
    mvchgat(1, 0, 3, A_NORMAL, 1, nullptr);
    mvaddch(1, 4, 'B' | A_BOLD);
    mvaddch(1, 5, 'U' | A_UNDERLINE);
    mvaddch(1, 6, 'R' | A_REVERSE);
    move(2, 0);
    addch(ACS_ULCORNER);
    addch(ACS_HLINE);
    addch(ACS_URCORNER);
    refresh();
}

// Prints "own failed" or "own ok", then "library failed" or "library ok".
int try_allocations(std::size_t size)
{
    void *volatile own = std::malloc(size);
    std::string text(size - 1, 'x');
    char *volatile copied = strdup(text.c_str());  // the library's malloc
    std::printf("own %s, library %s\n", own ? "ok" : "failed",
                copied ? "ok" : "failed");
    std::free(own);
    std::free(copied);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "alloc") == 0)
        return try_allocations(std::strtoul(argv[2], nullptr, 10));
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    mousemask(BUTTON1_CLICKED, nullptr);
    draw();
    for (;;) {
        int ch = getch();
        if (ch == ERR) {  // no terminal to read from
            endwin();
            return 9;
        }
        if (ch >= '0' && ch <= '9') {
            endwin();
            return ch - '0';
        }
        if (ch == 'b') {
            beep();
        } else if (ch == 'o') {
            // a deliberate heap overflow for the sanitizer check
            // sizes the compiler cannot see through, so only the sanitizer finds it
            volatile std::size_t size = 4;
            char *p = static_cast<char *>(std::malloc(size));
            std::memset(p, 'x', size + 1);
            mvaddnstr(5, 0, p, 1);
            std::free(p);
        } else if (ch == KEY_RESIZE) {
            draw();
        } else if (ch == KEY_MOUSE) {
            MEVENT ev;
            if (getmouse(&ev) == OK)
                mvprintw(3, 0, "click %d,%d  ", ev.y, ev.x);
        } else {
            mvprintw(4, 0, "key %s", keyname(ch));
            clrtoeol();
        }
        refresh();
    }
}
