// oneline: the library's filter mode, in which it manages the terminal's
// current line only. A bold prompt "Command: " is shown on that line, a
// command is read with the library's line editor (echoed bold, and cyan, or
// underlined without colours), handed to the shell, and once it has finished
// the line is repainted and the next prompt follows. The terminal is put in
// shell mode around each command and back in program mode after it. Watch
// that nothing outside the one line is touched but what the commands print:
// the terminal stays in its normal screen (no alternate screen, no scroll
// region), so the commands' output is still there after the end.
//
// Command line: oneline (arguments are ignored).
// Keys: the line editor's own; a command holds at most 79 characters. Enter
// on an empty line, or a failed read, prints "done" and ends with status 0.
// A resize, or a stop and continue (the terminal's modes put back), while a
// command is being typed discards it and shows the prompt again on a clean
// line. A terminal type that cannot be set up is reported with status 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <curses.h>

// before term.h, whose capability macros (lines, columns...) would rewrite
// its parameter names
#include "common.h"

#include <term.h>

namespace {

constexpr int command_limit = 79;  // characters the line editor takes

enum Pair : short { PAIR_INPUT = 1 };

attr_t input_attr;  // the typed command's attribute beside A_BOLD

// Shows the prompt and reads one command into buffer with the library's
// line editor.
Line_result read_command(char *buffer)
{
    wattr_on(stdscr, A_BOLD, nullptr);
    printw("Command: ");
    wattr_on(stdscr, input_attr, nullptr);
    Line_result result = read_line(stdscr, buffer, command_limit);
    wattr_off(stdscr, input_attr, nullptr);
    wattr_off(stdscr, A_BOLD, nullptr);
    printw("\n");
    return result;
}

void run_command(const char *command)
{
    reset_shell_mode();
    // the command's output starts on a fresh line
    std::printf("\n");
    std::fflush(stdout);
    int ignored = std::system(command);
    (void)ignored;
    reset_prog_mode();
    touchwin(stdscr);
    werase(stdscr);
    wrefresh(stdscr);
}

// The terminal's string for the capability called name, where the library
// keeps it (its own table, which tigetstr hands out), or nullptr.
char *terminal_string(const char *name)
{
    char *s = tigetstr(name);
    return s != reinterpret_cast<char *>(-1) ? s : nullptr;
}

// Makes the capability called name send nothing from now on: the string is
// emptied where it lies.
void send_nothing_for(const char *name)
{
    if (char *s = terminal_string(name))
        s[0] = '\0';
}

// On a screen of one line, clearing to the end of the screen must clear to
// the end of the line and no further. The library believes the line blank
// after it, so a string that sent nothing would leave a dropped command
// standing on the terminal, to be typed over. Clearing to the end of the
// line is written over it where it lies, when it fits there; else nothing
// is sent, and nothing below the line is wiped either way.
void clear_to_end_of_line_only()
{
    char *screen = terminal_string("ed");
    if (screen == nullptr)
        return;
    const char *line = terminal_string("el");
    if (line != nullptr && std::strlen(line) <= std::strlen(screen))
        std::memmove(screen, line, std::strlen(line) + 1);
    else
        screen[0] = '\0';
}

// The library enters the alternate screen and sets a scroll region even in
// filter mode: the prompt would stand on a blank screen of its own, and the
// commands' output vanish at the end; where the terminal does not erase
// with the background colour it also clears to the end of the screen,
// wiping what stands below the line. What it queued while the screen was
// made goes nowhere (its first refresh is sent to the null device), those
// capabilities send nothing from then on (at the end, or around a ^Z), the
// clear to the end of the screen clears the line only, and the line is
// painted afresh.
void keep_to_the_line()
{
    std::fflush(stdout);
    int terminal = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (terminal >= 0 && nowhere >= 0 && dup2(nowhere, STDOUT_FILENO) >= 0) {
        wrefresh(stdscr);
        dup2(terminal, STDOUT_FILENO);
    }
    if (nowhere >= 0)
        close(nowhere);
    if (terminal >= 0)
        close(terminal);
    for (const char *name : {"smcup", "rmcup", "csr"})
        send_nothing_for(name);
    clear_to_end_of_line_only();
    clearok(curscr, TRUE);
}

// The half-typed line is dropped: the line is repainted empty for the next
// prompt.
void discard_command()
{
    werase(stdscr);
    wrefresh(stdscr);
}

}  // namespace

int main(int argc, char **argv)
{
    start_program("oneline", argc, argv);
    filter();
    // the terminal type was checked at the start
    if (newterm(nullptr, stdout, stdin) == nullptr)
        die("cannot make a screen on the terminal");
    keep_to_the_line();
    screen_started();
    cbreak();
    keypad(stdscr, TRUE);
    if (has_colors()) {
        short background = setup_colors();
        init_pair(PAIR_INPUT, COLOR_CYAN, background);
        input_attr = COLOR_PAIR(PAIR_INPUT);
    } else {
        input_attr = A_UNDERLINE;
    }

    char buffer[command_limit + 1];
    for (;;) {
        Line_result result = read_command(buffer);
        // a resize, or a stop and continue, cuts the line short: it is
        // dropped and asked for again; any other failed read is the end
        if (result == LINE_CUT) {
            discard_command();
            continue;
        }
        if (result == LINE_GONE || buffer[0] == '\0')
            break;
        run_command(buffer);
    }

    printw("done");
    wrefresh(stdscr);
    leave(0);
}
