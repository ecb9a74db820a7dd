// What the files of common/ share among themselves and no program calls.
// Each file calls only files listed before it here, so no two call each
// other: crash_restore, signals, program_table, endings, terminal,
// key_reading, line_reading, canvas, start (suspend, numbers and colours
// call none).
#pragma once

#include <curses.h>

#include "common.h"

// ---- crash_restore.cpp ----

// Notes the modes of the terminal on standard input (or standard output
// when input is not a terminal), to be given back after a crash. Call
// before the screen is set up.
void save_terminal_modes();

// Notes the bytes that leave program mode on the terminal in use (attributes
// off, cursor visible, keypad off, alternate screen left, the mouse off),
// for the crash handler. Call once the terminal description is loaded.
void prepare_crash_restore();

// ---- signals.cpp ----

// Installs the signals as start_program describes, for its flags.
void install_signals(unsigned flags);

// True once, after a SIGCONT that installs_signals noted; the next call
// answers false until another comes.
bool take_continued();

// ---- endings.cpp ----

// The program's name for messages and its choices, as start_program was
// told them.
void note_life(const char *name, const Life_cycle &life);
const char *program_name();

// True once the terminal has been given back for good.
bool terminal_restored();

// ---- key_reading.cpp ----

// For a program that reads keys with the keypad on: the sequences a keypad
// sends in application mode (ESC O q to ESC O y, ESC O E, ESC O M) become
// the library's keypad keys where the terminal description names none of
// them (tmux's and screen's do not), so that a keypad key never arrives as
// ESC, 'O' and a letter. Keypad 7, 9, 5, 1, 3 are KEY_A1, KEY_A3, KEY_B2,
// KEY_C1, KEY_C3; 8, 2, 4, 6 the arrows; ESC O E KEY_B2; ESC O M KEY_ENTER.
// The cursor keys as the terminal's normal mode sends them (ESC [ A and so
// on) are keys too.
void define_keypad_sequences();
