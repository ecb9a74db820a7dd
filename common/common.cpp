// The shared helpers; each is small enough to read at a glance.
#include "common.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <curses.h>

volatile std::sig_atomic_t in_signal = 0;

float unit_random()
{
    return static_cast<float>(std::rand() & 0x7fff) / 32768.0f;
}

int emit_char(int c)
{
    if (in_signal) {
        // inside a handler stdio may be halfway through its buffer
        char byte = static_cast<char>(c);
        ssize_t ignored = write(1, &byte, 1);
        (void)ignored;
    } else {
        std::putc(c, stdout);
    }
    return 0;
}

short setup_colors()
{
    if (!has_colors())
        return COLOR_BLACK;
    start_color();
    return use_default_colors() == OK ? -1 : COLOR_BLACK;
}

void trap_signals(void (*handler)(int))
{
    for (int sig = SIGHUP; sig <= SIGTERM; ++sig) {
        void (*old)(int) = std::signal(sig, handler);
        if (old == SIG_IGN)
            std::signal(sig, SIG_IGN);
    }
}

void print_lines(const char *const *lines, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        std::fprintf(stderr, "%s\n", lines[i]);
}

void require_screen(const char *program, int lines, int columns)
{
    if (LINES >= lines && COLS >= columns)
        return;
    int have_lines = LINES;
    int have_columns = COLS;
    endwin();
    std::fprintf(stderr,
                 "%s: the screen must be at least %d lines by %d columns "
                 "(this one is %d by %d)\n",
                 program, lines, columns, have_lines, have_columns);
    std::exit(1);
}
