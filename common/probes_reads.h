// A key read of the library's that a signal cut short.
#pragma once

#include <curses.h>

// With the keypad on, a read cut short by a signal (errno EINTR) leaves an
// ERR in the library's queue of keys, and the next read on win returns it
// at once, with errno 0, as if the input had ended. Call after such a read:
// the stale ERR is taken out, and a key that had come meanwhile is kept.
void forget_interrupted_read(WINDOW *win);
