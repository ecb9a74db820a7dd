// The common colour set-up.
#include <curses.h>

#include "common.h"

short setup_colors()
{
    if (!has_colors())
        return COLOR_BLACK;
    start_color();
    return use_default_colors() == OK ? -1 : COLOR_BLACK;
}
