// ^Z for a program whose curses library lost its own handling of it: each
// newterm after the first puts the default action of SIGTSTP back, so a
// program of several screens would stop with its terminal left raw on the
// alternate screen and come back with a stale picture.
#pragma once

// Notes SIGTSTP instead (unless it is ignored), without SA_RESTART, so
// that a blocked key read returns ERR and the program can act on it.
void note_suspend();

// When a ^Z was noted: the current screen is left as endwin leaves it, the
// program stops as ^Z stops any other, and once continued its modes and
// its picture are put back. Answers whether that happened.
bool suspend_if_noted();
