// dotfield: a never-ending field of random dots, drawn straight through the
// terminfo interface (setupterm, tparm, tputs; no curses screen). Each step
// moves the cursor to a random cell inside a border two cells wide and
// writes an asterisk (one time in ten) or a blank. On a colour terminal the
// foreground colour, or about one step in a hundred the background colour,
// changes at random before each write, so blanks paint coloured patches; on
// a monochrome terminal reverse video goes on or off now and then. There is
// no delay: the speed is the terminal's.
//
// Command line: dotfield (arguments are ignored); TERM names the terminal.
//
// Keys: none; nothing is read.
//
// Only a signal ends it: attributes off, the terminal's own colours back,
// the screen cleared, the cursor shown, status 1. ^Z leaves the terminal
// the same way before the program stops, so the shell's prompt stands on a
// clean screen; fg (any SIGCONT) clears it again, hides the cursor and
// starts a fresh field. A terminal type without an entry ends it with the
// library's message, one that cannot move the cursor with a message naming
// the type, and output that fails for good with a message: each before
// anything more is drawn, status 1.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <signal.h>

#include <curses.h>

// before term.h, whose capability macros (lines, columns...) would rewrite
// its parameter names
#include "common.h"

#include <term.h>

namespace {

// Thresholds for the random fractions.
constexpr float star_above = 0.9f;          // an asterisk, else a blank
constexpr float foreground_above = 0.01f;   // the foreground, else the background
constexpr float attribute_at_most = 0.01f;  // monochrome: a step that sets one
constexpr float reverse_above = 0.6f;       // ... reverse, else all off

constexpr int edge = 2;  // cells kept clear on each side (the border)

bool drawing = false;    // the screen has been cleared for the field
int colour_count = 0;    // colours to choose from; 0 or less: monochrome
int field_lines = 1;     // the screen size, taken at start
int field_columns = 1;
float row_span = 0;      // rows the field spans (lines - 4)
float column_span = 0;   // columns it spans (columns - 4)


bool present(const char *s)
{
    return s != nullptr && s != reinterpret_cast<const char *>(-1);
}

// Sends s when the terminal has it; the answer says whether it did.
bool put_cap(const char *s)
{
    if (!present(s))
        return false;
    tputs(s, 1, emit_char);
    return true;
}

// Once the field has begun: attributes off, the terminal's own colours,
// the screen cleared, the cursor shown. Before that nothing was sent, and
// nothing is.
void restore_terminal()
{
    if (!drawing)
        return;
    // a write cut short or failed must not keep the restore from being sent
    std::clearerr(stdout);
    put_cap(exit_attribute_mode);
    if (!put_cap(orig_colors))
        put_cap(orig_pair);
    put_cap(clear_screen);
    put_cap(cursor_normal);
    std::fflush(stdout);
}

// The screen cleared for the field and the cursor hidden, as at the start;
// the field begins afresh, since whatever the shell wrote meanwhile is gone.
void take_terminal()
{
    put_cap(clear_screen);
    put_cap(cursor_invisible);
    std::fflush(stdout);
}

// Colours only when the description can both set them and put the
// terminal's own back; a single colour is no colour.
int choose_colour_count()
{
    if (max_colors <= 1)
        return -1;
    if (!present(set_a_foreground) || !present(set_a_background) ||
        (!present(orig_colors) && !present(orig_pair)))
        return -1;
    return max_colors;
}

// A random place in the field. On a screen of fewer than five lines or
// columns the field has no room inside its border, and the place is kept
// on the screen.
int random_place(float span, int size)
{
    int place = static_cast<int>(unit_random() * span) + edge;
    return std::clamp(place, 0, size - 1);
}

void change_colour()
{
    int colour = static_cast<int>(unit_random() * static_cast<float>(colour_count));
    const char *cap = unit_random() > foreground_above ? set_a_foreground : set_a_background;
    tputs(tparm(cap, static_cast<long>(colour)), 1, emit_char);
}

void change_attribute()
{
    if (!present(enter_reverse_mode) || !present(exit_attribute_mode))
        return;
    if (unit_random() > attribute_at_most)
        return;
    put_cap(unit_random() > reverse_above ? enter_reverse_mode : exit_attribute_mode);
}

// One dot; the random fractions are drawn in this order: column, row,
// character, then colour and foreground-or-background, or attribute.
void step()
{
    int x = random_place(column_span, field_columns);
    int y = random_place(row_span, field_lines);
    int ch = unit_random() > star_above ? '*' : ' ';
    tputs(tparm(cursor_address, static_cast<long>(y), static_cast<long>(x)), 1, emit_char);
    if (colour_count > 0)
        change_colour();
    else
        change_attribute();
    emit_char(ch);
    if (std::fflush(stdout) != 0) {
        // a signal (a closed pipe's among them) cuts the write short and is
        // dealt with by the loop; anything else will fail again for ever
        if (errno != EINTR && caught_signal == 0)
            die("cannot write to standard output:");
        std::clearerr(stdout);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    start_program("dotfield", argc, argv,
                  {OWN_TERMINAL_SET_UP | NOTE_FIRST_SIGNALS, restore_terminal});
    trap_stop_and_continue();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    setupterm(nullptr, 1, nullptr);
    screen_started();
    if (!present(cursor_address)) {
        const char *type = std::getenv("TERM");
        die("the terminal type %s cannot move the cursor", type != nullptr ? type : "");
    }

    drawing = true;
    put_cap(clear_screen);
    put_cap(cursor_invisible);
    colour_count = choose_colour_count();
    field_lines = std::max(static_cast<int>(lines), 1);
    field_columns = std::max(static_cast<int>(columns), 1);
    row_span = static_cast<float>(field_lines - 2 * edge);
    column_span = static_cast<float>(field_columns - 2 * edge);

    // A noted signal ends the program after the step it came in, so that
    // the restore is the last thing sent; a stop waits for the step too.
    for (;;) {
        end_if_signalled();
        stop_or_continue_if_noted(restore_terminal, take_terminal);
        step();
    }
}
