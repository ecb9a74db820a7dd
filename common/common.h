// The few helpers that several programs of the suite share.
#pragma once

#include <array>
#include <csignal>
#include <cstddef>
// the C library's CTRL comes with the terminal headers; taking it first
// keeps the one below from being a second, different definition
#include <sys/ttydefaults.h>

#include <curses.h>

// The table of programs, for --help and --version, and the suite's name
// and version.
#include "program_table.h"

// The code a control key sends: CTRL('N') is 14.
#ifndef CTRL
#define CTRL(x) ((x) & 037)
#endif

// ---- the life cycle ----
//
// Every program starts and ends here, so that a main states only its own
// choices:
//
//     int main(int argc, char **argv)
//     {
//         start_program("raindrops", argc, argv, {NOTE_FIRST_SIGNALS});
//         initscr();
//         screen_started();
//         ...
//         switch (read_frame_key(stdscr)) {  // blank, 's', signals, input gone
//         case 'q': leave(0);
//         }
//     }

// What a program asks of start_program, or-ed together.
enum Start_flags : unsigned {
    NOTE_SIGINT = 1u << 0,         // SIGINT is noted for the loop
    NOTE_SIGTERM = 1u << 1,        // SIGTERM is noted for the loop
    NOTE_FIRST_SIGNALS = 1u << 2,  // each of SIGHUP to SIGTERM is noted
    WORD_ARGUMENTS = 1u << 3,      // operands are words or file names: a
                                   // first "--" is passed over, so that
                                   // "-- --help" names a file
    OWN_TERMINAL_SET_UP = 1u << 4, // tgetent or setupterm, not a curses
                                   // screen: the program checks the type
    NO_TERMINAL = 1u << 5,         // the terminal is never used (keycodes)
};

// A program's choices for its whole life.
struct Life_cycle {
    unsigned flags = 0;                  // Start_flags
    // Gives the terminal back; called once, by every way out. nullptr: the
    // cursor made visible and endwin.
    void (*restore)() = nullptr;
    // How a noted signal ends the program, after the restore; it must not
    // return. nullptr: status 1, no message.
    void (*signal_ending)(int sig) = nullptr;
};

// The first thing main does. Notes the program's name (for every message)
// and its choices; answers --help and --version, when one of them is the
// only argument, on standard output with status 0 before anything else;
// refuses a terminal type that cannot move the cursor; notes the terminal's
// modes, to be given back after a crash; and installs the signals:
//   - those the flags ask for are noted for the loop (caught_signal), each
//     without SA_RESTART so that a blocked key read returns;
//   - SIGHUP and SIGQUIT (when not noted) and the crash signals give the
//     terminal back and then end the program as that signal does;
//   - a signal that was ignored when the program started stays ignored.
// Returns the index in argv of the first operand: 1, or 2 after a "--"
// when the flags say WORD_ARGUMENTS.
int start_program(const char *name, int argc, char **argv, Life_cycle life = {});

// Once the terminal description is loaded (after initscr, newterm, setupterm
// or tgetent): prepares the bytes a crash sends to give the terminal back,
// and, on a curses screen, defines the keypad's other sequences
// (define_keypad_sequences).
void screen_started();

// Gives the terminal back (once, however often it is called) and ends with
// status.
[[noreturn]] void leave(int status);

// Gives the terminal back, says "NAME: message" on standard error and ends
// with status 1. A format that ends with ':' is followed by the system's
// error text (errno as it was when die was called).
[[noreturn]] void die(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Says "NAME: message" on standard error as die does, and goes on.
void warn(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Gives the terminal back (once) without ending; for a program that must
// print after it.
void restore_terminal_now();

// When a signal has been noted, ends the program as its Life_cycle says.
void end_if_signalled();

// Waits for a key on win and returns it. A noted signal ends the program; a
// read cut short by any other signal is tried again; when the terminal
// gives no more input, the program ends with "NAME: no more input from the
// terminal", status 1, rather than spin on the reads.
int read_key(WINDOW *win);

// The key read of a frame loop, which waits for nothing while the frames
// run on: ' ' lets them run on (nodelay on win), 's' single-steps (each
// read then waits for a key); both are also returned. ERR means no key.
// A signal noted before or during the read ends the program, and so does
// input that has ended, running or single-stepping, with the one message.
int read_frame_key(WINDOW *win);

// After a SIGCONT (a stop the library did not handle, such as kill -STOP):
// puts the program's terminal modes back and paints the screen again. The
// key reads above call it; a program with key reads of its own calls it
// before each.
void resume_if_continued();

// True after 's', until ' '.
bool single_stepping();

// A key read with a timeout of ms milliseconds on win; ERR when none came
// in time. A noted signal and input that has ended end the program as in
// read_key.
int read_key_within(WINDOW *win, int ms);

// Installs for sig a handler that does nothing but cut a blocked read
// short: it keeps the library's own handler out (ditto's size signal).
void interrupt_only(int sig);

// For a program that reads keys with the keypad on: the sequences a keypad
// sends in application mode (ESC O q to ESC O y, ESC O E, ESC O M) become
// the library's keypad keys where the terminal description names none of
// them (tmux's and screen's do not), so that a keypad key never arrives as
// ESC, 'O' and a letter. Keypad 7, 9, 5, 1, 3 are KEY_A1, KEY_A3, KEY_B2,
// KEY_C1, KEY_C3; 8, 2, 4, 6 the arrows; ESC O E KEY_B2; ESC O M KEY_ENTER.
// The cursor keys as the terminal's normal mode sends them (ESC [ A and so
// on) are keys too. screen_started calls it.
void define_keypad_sequences();

// A random fraction from 0 up to but not including 1, from rand().
float unit_random();

// The one-character output routine handed to tputs, on standard output's
// stdio. Returns 0.
int emit_char(int c);

// The common colour set-up: when the terminal has colours, start_color and
// use_default_colors. Returns the background every pair should take: -1 (the
// terminal's own) when use_default_colors succeeded, COLOR_BLACK otherwise.
short setup_colors();

// ---- signals noted for the main loop ----
//
// A handler may not call curses, stdio or exit, so the usual way to end on a
// signal is: the handler notes it, and the loop, seeing caught_signal set,
// restores the terminal and exits as the program always does
// (end_if_signalled and the key reads above).

// The last signal noted for the loop; 0 while none has come.
extern volatile std::sig_atomic_t caught_signal;

// Notes the modes of the terminal on standard input (or standard output
// when input is not a terminal), to be given back after a crash. Call
// before the screen is set up.
void save_terminal_modes();

// Notes the bytes that leave program mode on the terminal in use (attributes
// off, cursor visible, keypad off, alternate screen left), for the crash
// handler. Call once the terminal description is loaded (after initscr,
// newterm, setupterm or tgetent).
void prepare_crash_restore();

// For a program that drives other terminals besides its own (ditto): the
// crash restore gives this one back too, with the modes it has now and the
// same leaving bytes. Call before the program changes its modes.
void note_other_terminal(int fd);

// What the crash handler does before it raises the signal again; usable from
// any handler that must restore the terminal and _exit on the spot.
void restore_terminal_in_signal();

// For a frame loop, whose key read waits for nothing: after its wgetch on
// win gave ERR, tells whether that is because input has ended (end of file,
// or the terminal gone) rather than because no key was typed. A key that
// arrived meanwhile is kept for the next read.
bool input_gone(WINDOW *win);

// Reads a number from text as atoi does (blanks, a sign, digits, the rest
// ignored, 0 without digits), except that a number beyond the range of an
// int gives INT_MAX or INT_MIN instead of wrapping round into range, so that
// a range check refuses it.
int int_from_text(const char *text);

// Prints each line of a usage text on standard error with "%s\n".
void print_lines(const char *const *lines, std::size_t count);

template <std::size_t N>
void print_usage(const std::array<const char *, N> &lines)
{
    print_lines(lines.data(), lines.size());
}

// When the curses screen is smaller than lines x columns: restores the
// terminal, says on standard error what size the program needs, exits with 1.
void require_screen(int lines, int columns);

// Loads the description of TERM's type for standard output, as setupterm
// does; false when there is none. For a program that drives a terminal
// without a curses screen of its own (the tour), before screen_started.
bool load_terminal_description();

// Before the screen is set up: when TERM names a terminal type that cannot
// move the cursor (such as "dumb"), says so on standard error and exits
// with 1, before anything reaches the terminal. A type with no entry is
// left to initscr or newterm, which report it themselves.
void require_cursor_motion(const char *program);
