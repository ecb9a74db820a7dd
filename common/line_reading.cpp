// A line read with the library's line editor, as oneline's commands and
// numprompt's numbers are read.
#include <cerrno>

#include <curses.h>

#include "internal.h"

namespace {

// With the keypad on, a read cut short by a signal (errno EINTR) leaves an
// ERR in the library's queue of keys, and the next read on win returns it
// at once, with errno 0, as if the input had ended. Called after such a
// read: the stale ERR is taken out, and a key that had come meanwhile is
// kept.
void forget_interrupted_read(WINDOW *win)
{
    nodelay(win, TRUE);
    int key = wgetch(win);
    nodelay(win, FALSE);
    if (key != ERR)
        ungetch(key);
}

}  // namespace

Line_result read_line(WINDOW *win, char *buffer, int limit)
{
    resume_if_continued();
    buffer[0] = '\0';
    errno = 0;
    int result = wgetnstr(win, buffer, limit);
    if (result == OK)
        return LINE_READ;
    if (result == KEY_RESIZE)
        return LINE_CUT;
    if (errno == EINTR) {
        forget_interrupted_read(win);
        return LINE_CUT;
    }
    return LINE_GONE;
}
