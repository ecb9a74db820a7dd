// A key read of the library's that a signal cut short.
#include "probes_reads.h"

#include <curses.h>

void forget_interrupted_read(WINDOW *win)
{
    nodelay(win, TRUE);
    int key = wgetch(win);
    nodelay(win, FALSE);
    if (key != ERR)
        ungetch(key);
}
