// The few helpers that several programs of the suite share.
#pragma once

#include <array>
#include <csignal>
#include <cstddef>

// A random fraction from 0 up to but not including 1, from rand().
float unit_random();

// Set by a program's signal handler, so that emit_char stops using stdio.
extern volatile std::sig_atomic_t in_signal;

// The one-character output routine handed to tputs: stdio normally, a raw
// write(2) of the byte once in_signal is set. Returns 0.
int emit_char(int c);

// The common colour set-up: when the terminal has colours, start_color and
// use_default_colors. Returns the background every pair should take: -1 (the
// terminal's own) when use_default_colors succeeded, COLOR_BLACK otherwise.
short setup_colors();

// Installs handler for each of the first fifteen signals (SIGHUP to SIGTERM)
// whose disposition is not already to ignore it.
void trap_signals(void (*handler)(int));

// Prints each line of a usage text on standard error with "%s\n".
void print_lines(const char *const *lines, std::size_t count);

template <std::size_t N>
void print_usage(const std::array<const char *, N> &lines)
{
    print_lines(lines.data(), lines.size());
}

// When the curses screen is smaller than lines x columns: restores the
// terminal, says on standard error what size program needs, exits with 1.
void require_screen(const char *program, int lines, int columns);
