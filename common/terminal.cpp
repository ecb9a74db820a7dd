// The terminal a program runs on: its type checked before any screen is
// set up, its description loaded for a program without a curses screen,
// the output routine of tputs, and the screen's size checked.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <curses.h>

#include "internal.h"

// term.h names every capability as a macro (lines, columns...), so it comes
// after every header that might use such names for its own.
#include <term.h>

namespace {

// the most lines or columns the library's screen holds: its sizes are shorts
constexpr int largest_screen_side = 32767;

}  // namespace

void require_usable_terminal(const char *refusal)
{
    const char *type = std::getenv("TERM");
    bool unset = type == nullptr || *type == '\0';
    int found = 0;
    if (unset || setupterm(nullptr, STDOUT_FILENO, &found) != OK) {
        if (refusal != nullptr)
            die_verbatim("%s", refusal);
        if (unset)
            die("no terminal type: TERM is not set");
        // setupterm's answer says why: 1 found but unusable, -1 no database
        if (found == 1)
            die("cannot set up terminal type \"%s\": a hardcopy terminal, with no screen", type);
        if (found == -1)
            die("cannot set up terminal type \"%s\": no terminal database found", type);
        die("cannot set up terminal type \"%s\"", type);
    }
    const char *cup = tigetstr("cup");
    bool moves = cup != nullptr && cup != reinterpret_cast<char *>(-1);
    // a size past the library's 32767 (from LINES, COLUMNS or the terminal)
    // wraps round below 1, and the screen set-up then fails with a message
    // that blames the type
    bool sized = lines > 0 && columns > 0;
    // the screen set-up loads the description again for itself
    del_curterm(cur_term);
    if (!moves)
        die("the terminal type %s cannot move the cursor", type);
    if (!sized && refusal != nullptr)
        die_verbatim("%s", refusal);
    if (!sized)
        die("cannot set up a screen of more than %d lines or columns (LINES, COLUMNS or the "
            "terminal's size)",
            largest_screen_side);
}

// rows and cols, since term.h makes lines and columns macros
void require_screen(int rows, int cols)
{
    if (LINES >= rows && COLS >= cols)
        return;
    int have_lines = LINES;
    int have_columns = COLS;
    die("the screen must be at least %d lines by %d columns (this one is %d by %d)", rows, cols,
        have_lines, have_columns);
}

bool load_terminal_description()
{
    int found = 0;
    return setupterm(nullptr, STDOUT_FILENO, &found) == OK;
}

int emit_char(int c)
{
    std::putc(c, stdout);
    return 0;
}
