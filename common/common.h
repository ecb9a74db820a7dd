// What the programs of the suite share: the one header they include. What
// the files of common/ share among themselves stays in internal.h.
#pragma once

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdio>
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

// ---- the life cycle (start.cpp) ----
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
    TYPE_CHECKED_LATER = 1u << 6,  // the program calls require_usable_terminal
                                   // itself, once its command line is read
};

// A program's choices for its whole life.
struct Life_cycle {
    unsigned flags = 0;                  // Start_flags
    // Gives the terminal back; called once, by every way out. nullptr: the
    // cursor made visible and endwin.
    void (*restore)() = nullptr;
    // How a noted signal ends the program, after the restore; it must not
    // return. nullptr: status 1, no message. end_by_signal: as the signal
    // itself does.
    void (*signal_ending)(int sig) = nullptr;
};

// The first thing main does. Notes the program's name (for every message)
// and its choices; answers --help and --version, when one of them is the
// only argument, on standard output with status 0 before anything else;
// refuses a terminal type that cannot be used (require_usable_terminal);
// notes the terminal's modes, to be given back after a crash; and installs
// the signals:
//   - those the flags ask for are noted for the loop (caught_signal), each
//     without SA_RESTART so that a blocked key read returns;
//   - each of the others from SIGHUP to SIGTERM that the library or a
//     default would end the program on (SIGHUP, SIGINT, SIGQUIT, SIGTERM),
//     and the crash signals, give the terminal back and then end the
//     program as that signal does, so that its caller sees the signal;
//   - a signal that was ignored when the program started stays ignored.
// Returns the index in argv of the first operand: 1, or 2 after a "--"
// when the flags say WORD_ARGUMENTS.
int start_program(const char *name, int argc, char **argv, Life_cycle life = {});

// Once the terminal description is loaded (after initscr, newterm, setupterm
// or tgetent): prepares the bytes a crash sends to give the terminal back,
// and, on a curses screen, makes the keypad's application-mode sequences
// and the cursor keys of the terminal's normal mode into keys (ESC O x as
// KEY_A1 to KEY_C3 and the arrows, ESC O M as KEY_ENTER), where the
// terminal description names none of them.
void screen_started();

// ---- the terminal it runs on (terminal.cpp) ----

// Before the screen is set up, with the program's name noted: a terminal
// type the library cannot set up (TERM unset, no entry, a hardcopy
// terminal, no terminal database), one that cannot move the cursor (such
// as "dumb") and a size the library's screen cannot hold (LINES, COLUMNS
// or the terminal's own past 32767) are refused with one message each, on
// standard error with status 1, before anything reaches the terminal. Where a program's
// description fixes a text of its own for a terminal that cannot be set
// up, it is given as refusal and said instead (not for the cursor). The
// check start_program makes, unless the flags say TYPE_CHECKED_LATER.
void require_usable_terminal(const char *refusal = nullptr);

// When the curses screen is smaller than lines x columns: restores the
// terminal, says on standard error what size the program needs, exits with 1.
void require_screen(int lines, int columns);

// Loads the description of TERM's type for standard output, as setupterm
// does; false when there is none. For a program that drives a terminal
// without a curses screen of its own (the tour), before screen_started.
bool load_terminal_description();

// The one-character output routine handed to tputs, on standard output's
// stdio. Returns 0.
int emit_char(int c);

// ---- ways out and messages (endings.cpp) ----
//
// The suite's one form of a message is "NAME: message" on standard error,
// one line, the terminal given back first: die ends with it, warn goes on.
// The texts the programs' descriptions fix word for word have forms of
// their own; they are listed below ("the fixed texts").

// Gives the terminal back (once, however often it is called) and ends with
// status.
[[noreturn]] void leave(int status);

// Gives the terminal back, says "NAME: message" on standard error and ends
// with status 1. A format that ends with ':' is followed by the system's
// error text (errno as it was when die was called).
[[noreturn]] void die(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Says "NAME: message" on standard error, as die does, and goes on.
void warn(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Gives the terminal back, says the message as it is given (no name before
// it) and ends with status 1: for the fixed texts below.
[[noreturn]] void die_verbatim(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Gives the terminal back, then says "WHAT: " and the system's error text
// as perror(what) does, and ends with status 1: for the programs whose
// descriptions report failed system calls with perror (view, ditto).
[[noreturn]] void die_perror(const char *what);

// Prints each line of a usage text on standard error with "%s\n".
template <std::size_t N>
void print_usage(const std::array<const char *, N> &lines)
{
    for (const char *line : lines)
        std::fprintf(stderr, "%s\n", line);
}

// Prints the usage text and ends with status 1.
template <std::size_t N>
[[noreturn]] void die_usage(const std::array<const char *, N> &lines)
{
    print_usage(lines);
    leave(1);
}

// For a program whose description gives it no usage text: says "usage: "
// and its synopsis, as --help does, and ends with status 1.
[[noreturn]] void die_usage();

// Gives the terminal back (once) without ending; for a program that must
// print after it.
void restore_terminal_now();

// ---- the fixed texts ----
//
// The messages that do not take the form "NAME: message", because a
// program's description gives them word for word (or, for the few a
// program adds, gives the form they follow): the reason for each is beside
// it. The numbers in them come from the program's own constants, given to
// the format, so that a text cannot say another limit than the one checked.

// worms names itself as it was invoked (argv[0], path and all), the first
// %s of each.
constexpr const char *worms_usage_format = "usage: %s [-field] [-length #] [-number #] [-trail]";
constexpr const char *worms_bad_length_format = "%s: Invalid length";
constexpr const char *worms_bad_number_format = "%s: Invalid number of worms";
constexpr const char *worms_no_memory_format = "%s: out of memory";

// tolva says its limits with no name before them: the tile range (its
// least and most tiles), and the least screen height, in lines; the least
// width, in columns, which its picture needs besides, in the same words.
constexpr const char *tolva_range_format = "Range %d to %d";
constexpr const char *tolva_short_screen_format = "Min screen length %d lines";
constexpr const char *tolva_narrow_screen_format = "Min screen width %d columns";

// digiclock ends on a noted signal with its number in a sentence of its
// own; and with -n, where it opens the terminal itself, says this, with no
// name, for a terminal type it cannot open.
constexpr const char *digiclock_signal_format = "digiclock terminated by signal %d";
constexpr const char *digiclock_no_terminal_text = "cannot open terminal";

// ditto's failures are perror's (die_perror): the path of the terminal, or
// what failed, then the reason. Its records, and a screen that cannot be
// made for some other reason than the terminal type (checked before):
constexpr const char *ditto_records_what = "calloc data";
constexpr const char *ditto_screen_what = "newterm";
// and, in the same form, the terminals it refuses for reasons of its own
constexpr const char *ditto_pty_master_format =
    "%s: the master side of a pseudo-terminal, not a terminal";
constexpr const char *ditto_takes_no_output_format = "%s: the terminal takes no output";

// view, too, reports a file it cannot open as perror(path) does: the path,
// then the reason (die_perror).

// ---- signals (signals.cpp; the ending in endings.cpp, the crash restore
// in crash_restore.cpp) ----
//
// A handler may not call curses, stdio or exit, so the usual way to end on a
// signal is: the handler notes it, and the loop, seeing caught_signal set,
// restores the terminal and exits as the program always does
// (end_if_signalled and the key reads below).

// The last signal noted for the loop; 0 while none has come.
extern volatile std::sig_atomic_t caught_signal;

// When a signal has been noted, gives the terminal back and ends the
// program as its Life_cycle says.
void end_if_signalled();

// Ends the program by sig with its default action, so that its caller sees
// the signal: as Life_cycle.signal_ending, for a program whose description
// traps no signal but which notes one to end its screens itself (ditto).
[[noreturn]] void end_by_signal(int sig);

// Installs for sig a handler that does nothing but cut a blocked read
// short: it keeps the library's own handler out (ditto's size signal).
void interrupt_only(int sig);

// What the crash handler does before it raises the signal again, usable
// from any handler that must restore the terminal and _exit on the spot:
// the leaving bytes and the modes noted at the start (crash_restore.cpp).
void restore_terminal_in_signal();

// For a program that drives other terminals besides its own (ditto): the
// crash restore gives this one back too, with the modes it has now and the
// same leaving bytes. Call before the program changes its modes.
void note_other_terminal(int fd);

// ---- key reads (key_reading.cpp) ----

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

// True after 's', until ' '.
bool single_stepping();

// A key read with a timeout of ms milliseconds on win; ERR when none came
// in time. A noted signal and input that has ended end the program as in
// read_key.
int read_key_within(WINDOW *win, int ms);

// After a SIGCONT (a stop the library did not handle, such as kill -STOP):
// puts the program's terminal modes back and paints the screen again. The
// key reads here call it; a program with key reads of its own calls it
// before each.
void resume_if_continued();

// ---- line reads (line_reading.cpp) ----

enum Line_result {
    LINE_READ,  // a line, ended by Enter, is in the buffer
    LINE_CUT,   // a resize or a signal (a stop and continue) cut it short;
                // what had been typed by then is in the buffer
    LINE_GONE,  // the terminal gives no more input
};

// Reads a line into buffer (at most limit characters; buffer holds limit +
// 1) with the library's line editor on win, after putting the program's
// modes and screen back if it was stopped (resume_if_continued).
Line_result read_line(WINDOW *win, char *buffer, int limit);

// ---- the canvas (canvas.cpp) ----
//
// A picture that comes back whole after the screen has been smaller. The
// library cuts stdscr down to every smaller size and gives blanks where the
// screen grows again, so a picture drawn on stdscr alone is lost in a round
// trip through a small size. A program that must show it again draws into
// the canvas instead: a pad never smaller than any screen the program has
// had, which show_canvas copies onto stdscr before each refresh (the
// library still sends only the cells that differ).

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

// ---- ^Z carried out by the program (suspend.cpp) ----
//
// For a program whose curses library lost its own handling of ^Z: each
// newterm after the first puts the default action of SIGTSTP back, so a
// program of several screens would stop with its terminal left raw on the
// alternate screen and come back with a stale picture.

// Notes SIGTSTP instead (unless it is ignored), without SA_RESTART, so
// that a blocked key read returns ERR and the program can act on it.
void note_suspend();

// When a ^Z was noted: the current screen is left as endwin leaves it, the
// program stops as ^Z stops any other, and once continued its modes and
// its picture are put back. Answers whether that happened.
bool suspend_if_noted();

// For a program that drives the terminal itself (termcap, terminfo): ^Z
// (unless it is ignored) and SIGCONT are noted for the loop, which acts on
// them between two steps, so that a stop never cuts a capability string in
// two.
void trap_stop_and_continue();

// Between two steps: after a noted ^Z, give_back() gives the terminal back
// as at the end, and the program stops as ^Z stops any other; once
// continued, or after a SIGCONT alone (kill -STOP, then fg), take_again()
// takes it again. Answers whether the terminal was taken again.
bool stop_or_continue_if_noted(void (*give_back)(), void (*take_again)());

// ---- numbers and colours (numbers.cpp, colours.cpp) ----

// A random fraction from 0 up to but not including 1, from rand().
float unit_random();

// Reads a number from text as atoi does (blanks, a sign, digits, the rest
// ignored, 0 without digits), except that a number beyond the range of an
// int gives INT_MAX or INT_MIN instead of wrapping round into range, so that
// a range check refuses it.
int int_from_text(const char *text);

// The common colour set-up: when the terminal has colours, start_color and
// use_default_colors. Returns the background every pair should take: -1 (the
// terminal's own) when use_default_colors succeeded, COLOR_BLACK otherwise.
short setup_colors();
