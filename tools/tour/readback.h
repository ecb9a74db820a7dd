// The screen of the terminal the tour plays on, read back from that
// terminal, to be compared with the tour's expected screens:
//   - tmux: capture-pane with attributes and colours, cell by cell;
//   - GNU screen: its hardcopy, characters only (one byte per cell, the low
//     eight bits of its character);
//   - xterm and the terminals that answer DECRQCRA: checksums of rows, then
//     of single cells to narrow a differing row down, computed for the
//     expected screen the same way;
//   - anything else: not read back, with the reason.
// Also the terminals under test started for the tour itself: a private tmux
// server, a screen session, an xterm on $DISPLAY, each running one command
// line unattended at a given size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// ---- screens ----

constexpr int colour_default = -1;       // the terminal's own colour
constexpr int colour_rgb = 0x1000000;    // or'ed with 0xRRGGBB: a direct colour

// One cell, as the expected screens describe it.
struct Cell {
    std::string text = " ";   // UTF-8, combining characters included; "" for
                              // the right half of a wide character
    bool bold = false;
    bool underline = false;
    bool italic = false;
    bool blink = false;
    bool reverse = false;
    int fg = colour_default;  // colour_default, 0..255, or colour_rgb | 0xRRGGBB
    int bg = colour_default;
    bool look_known = true;   // false: only the character was read back
};

// What a read-back grid holds of each character.
enum class Detail {
    CELLS,      // the characters themselves
    LOW_BYTES,  // the low eight bits of each character's code point only
};

struct Grid {
    int rows = 0;
    int cols = 0;
    std::vector<std::vector<Cell>> cells;  // rows of cols cells each
    std::vector<bool> skipped;             // rows an expected screen leaves out
    int cursor_row = -1;                   // 0-based; -1: not known
    int cursor_col = -1;
    Detail detail = Detail::CELLS;
};

// A grid of rows x cols blank cells.
Grid blank_grid(int rows, int cols);

// A cell's look in the expected screens' words ("bold underline reverse
// fg1 bg4"), "" when plain.
std::string cell_style(const Cell &cell);

// Reads the text of an expected screen (the tour's .screen files). False,
// with why, when it is not one.
bool grid_from_screen_text(const std::string &text, Grid &grid, std::string &why);

// The same text back: a grid read from a screen's text gives that text.
// Cells whose look was not read are marked '?' among the styles.
std::string screen_text_from_grid(const Grid &grid);

// The width a character takes on a terminal (0 combining, 1, 2), by the
// UTF-8 locale's table whatever this process's locale.
int character_width(char32_t c);

// ---- comparing ----

struct Cell_difference {
    int row = -1;   // -1 with col -1: the screen as a whole (size, cursor)
    int col = -1;
    std::string expected;  // "'A' bold fg1", as the tour names cells
    std::string got;
};

struct Comparison {
    bool compared = false;  // false: nothing was compared, why says why
    std::string what;       // what was compared, or why not
    std::size_t cells_compared = 0;
    std::size_t cells_differing = 0;
    std::vector<Cell_difference> differences;  // the first ones, up to the limit
};

// The terminal's grid against the expected one, row by row; rows the
// expected screen skips are left out, and so is the look of cells whose
// look was not read; a grid of low bytes is compared byte by byte.
Comparison compare_grids(const Grid &expected, const Grid &got, std::size_t limit = 5);

// ---- which terminal ----

enum class Readback_kind { NONE, TMUX, SCREEN, CHECKSUM };

// What decides the read-back: the variables terminals set, and the names
// of this process's ancestors, nearest first (a tmux run inside an xterm,
// or an xterm started from a tmux pane, passes both sets of variables on).
struct Terminal_env {
    std::string tmux;           // TMUX: socket,pid,session
    std::string tmux_pane;      // TMUX_PANE
    std::string sty;            // STY: pid.name of the screen session
    std::string window;         // WINDOW: screen's window number
    std::string xterm_version;  // XTERM_VERSION
    std::string term;           // TERM, for the reason given
    std::vector<std::string> ancestors;  // process names, parent first
};

struct Readback_choice {
    Readback_kind kind = Readback_kind::NONE;
    std::string target;  // tmux: the server's socket; screen: the session
    std::string pane;    // tmux: the pane; screen: the window
    std::string why;     // which terminal, or why none can be read back
};

// This process's environment and ancestors.
Terminal_env terminal_env();

// The innermost terminal that can be read back. A terminal of no known
// kind gives NONE: probe_checksum may still find that it answers.
Readback_choice choose_readback(const Terminal_env &env);

// ---- tmux and screen ----

struct Readback {
    bool read = false;  // false: not read back, why says why
    std::string why;    // what was read, or why not
    Grid grid;
};

// The pane's screen: characters, attributes and colours of every cell up
// to each line's last written one (tmux keeps no look for the cells past
// it, erased ones included), and the cursor.
Readback read_tmux(const std::string &socket, const std::string &pane, double wait_seconds = 5);

// The window's screen from its hardcopy: characters only, as low bytes
// (screen writes one byte per cell), and the cursor.
Readback read_screen(const std::string &session, const std::string &window,
                     double wait_seconds = 5);

// The same without asking screen for the size and the cursor, for a caller
// inside the window that knows them: after a query (-Q) screen holds the
// window's input, a cursor report's answer included, for five seconds.
Readback read_screen_hardcopy(const std::string &session, const std::string &window, int rows,
                              int cols, double wait_seconds = 5);

// ---- DECRQCRA ----

// The checksum extension (xterm's XTCHECKSUM) asked for before reading:
// blanks counted like any character (bit 2), whole code points (bit 4), so
// that an erased cell and a written blank sum the same. It is set back to
// xterm's default, 0, after each read.
constexpr int checksum_extension = 20;

// What one cell adds to a checksum under that extension: its code point
// (a blank 0x20, the right half of a wide character 0xFFFF, combining
// characters nothing) plus 0x80 bold, 0x40 blink, 0x20 reverse, 0x10
// underline. Colours and italics add nothing.
unsigned cell_checksum(const Cell &cell);

// The answer a terminal gives for the rectangle (0-based, inclusive): the
// cells' sum, negated, in 16 bits.
unsigned rectangle_checksum(const Grid &grid, int top, int left, int bottom, int right);

struct Rectangle {
    int top = 0;  // 0-based, inclusive
    int left = 0;
    int bottom = 0;
    int right = 0;
};

struct Checksum_answers {
    bool answered = false;       // false: why says why
    std::string why;
    std::vector<long> sums;      // per rectangle, -1 where no answer came
    int cursor_row = -1;         // from the cursor report asked with them
    int cursor_col = -1;
};

// Asks the terminal on out_fd for the rectangles' checksums and the cursor
// position, and reads the answers from in_fd until all have come or
// wait_ms has passed. Input that is not an answer (keys typed meanwhile) is
// appended to other_input. The terminal's modes are left as they were.
Checksum_answers ask_checksums(int in_fd, int out_fd, const std::vector<Rectangle> &rectangles,
                               int wait_ms, std::string &other_input);

// True when the terminal answers one checksum request within wait_ms.
bool probe_checksum(int in_fd, int out_fd, int wait_ms, std::string &other_input);

// The terminal's screen against the expected one by checksums: each row,
// then each cell of a differing row until limit differences are named.
// Characters, bold, underline, blink and reverse are compared; colours and
// italics are not (the checksum carries none).
Comparison compare_by_checksum(int in_fd, int out_fd, const Grid &expected, int wait_ms,
                               std::string &other_input, std::size_t limit = 5);

// ---- terminals started for the tour ----

enum class Through { TMUX, SCREEN, XTERM };

// "tmux", "screen" or "xterm"; false for another name.
bool through_from_name(const std::string &name, Through &through);

struct Through_run {
    bool ran = false;  // false: the terminal or the command did not run to its end
    int status = -1;   // the command's exit status
    std::string why;
};

// Runs command (a shell command line) in a terminal of its own of rows x
// cols: a private tmux server, a screen session, or an xterm on $DISPLAY.
// Waits for the command to end, at most timeout_seconds, and returns its
// exit status. term, when not empty, is the terminal type the command sees.
Through_run run_through(Through through, const std::string &command, int rows, int cols,
                        double timeout_seconds, const std::string &term = "");
