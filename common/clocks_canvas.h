// A picture that comes back whole after the screen has been smaller.
//
// The library cuts stdscr down to every smaller size and gives blanks where
// the screen grows again, so a picture drawn on stdscr alone is lost in a
// round trip through a small size. A program that must show it again draws
// into the canvas instead: a pad never smaller than any screen the program
// has had, which show_canvas copies onto stdscr before each refresh (the
// library still sends only the cells that differ).
#pragma once

#include <curses.h>

// Makes the canvas, at least lines x columns and at least the screen's size,
// and returns it; nullptr when it cannot be made.
WINDOW *open_canvas(int lines, int columns);

// After a resize: the canvas grows to hold the new screen, keeping what it
// holds, and the next refresh of stdscr paints the whole screen again (after
// a resize a terminal may show anything). False when it cannot grow.
bool fit_canvas();

// Copies onto stdscr the part of the canvas the screen shows.
void show_canvas();

// The key read of a frame loop drawn on the canvas, with read_frame_key's
// policy (blank, 's', signals, input gone): the canvas is shown first. A
// resize is no key: follow_resize is called (it grows the canvas with
// fit_canvas and lays the program out again) and the read goes on; while
// single-stepping, a read that a signal cut short (SIGCONT after a stop the
// library did not see) is no key either. Returns the key, or ERR when the
// frames run on and none was typed.
int read_canvas_key(void (*follow_resize)());
