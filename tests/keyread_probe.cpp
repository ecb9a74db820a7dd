// A curses program for the tests of common/'s key reads. It shows a window
// over the middle of the screen and waits for a byte read past the library,
// so that a resize meanwhile goes unseen by it, as one that comes while a
// program works on a key does. Then it writes in the window and refreshes
// it, which takes the resize in, and shows the name of the key read_key
// gives for the window ("key KEY_RESIZE"), again after every resize, until
// another key ends it.
#include <cerrno>
#include <unistd.h>

#include <curses.h>

#include "common.h"

int main(int argc, char **argv)
{
    start_program("keyread_probe", argc, argv);
    initscr();
    screen_started();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    WINDOW *win = newwin(LINES / 2, COLS / 2, LINES / 4, COLS / 4);
    if (win == nullptr)
        die("no room for the window");
    keypad(win, TRUE);
    refresh();
    box(win, 0, 0);
    mvwaddstr(win, 1, 1, "waiting");
    wrefresh(win);
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
    mvwaddstr(win, 1, 1, "reading");
    wrefresh(win);
    int key = read_key(win);
    delwin(win);
    // shown again after each resize, so that a screen too small for it
    // shows it once it grows
    for (int next = KEY_RESIZE; next == KEY_RESIZE; next = read_key(stdscr)) {
        erase();
        mvprintw(0, 0, "key %s", keyname(key));
        refresh();
    }
    leave(0);
}
