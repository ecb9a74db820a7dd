// A terminal emulator's screen (libvterm) as an SVG picture, still or
// animated, for the suite's gallery and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vterm.h>

// Appends the UTF-8 bytes of code point c.
void append_utf8(std::string &out, std::uint32_t c);

// The screen as it stands, on a grid of 9 by 18 pixel cells: each cell's
// character, its colours (the 16 ANSI colours and the 256-colour palette as
// fixed RGB values, the defaults light grey on black), bold, italic,
// underline and reverse. Every character has its cell's x position, so
// columns line up in any monospace font; nothing outside the picture is
// referred to, and the same screen always gives the same bytes.
std::string screen_svg(VTermScreen *screen, int rows, int cols);

// What screen_svg draws inside its frame, for a picture of several frames.
std::string screen_svg_frame(VTermScreen *screen, int rows, int cols);

// Frames made by screen_svg_frame, shown one after another for
// seconds_per_frame each, for ever. Where nothing animates it, the picture
// shows its first frame alone.
std::string animated_svg(const std::vector<std::string> &frames, int rows, int cols,
                         double seconds_per_frame);
