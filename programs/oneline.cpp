// oneline: the library's filter mode, in which it manages the terminal's
// current line only. A bold prompt "Command: " is shown on that line, a
// command is read with the library's line editor (echoed bold, and cyan, or
// underlined without colours), handed to the shell, and once it has finished
// the line is repainted and the next prompt follows. The terminal is put in
// shell mode around each command and back in program mode after it. Watch
// that nothing outside the one line is touched but what the commands print.
//
// Command line: none (arguments are ignored).
// Keys: the line editor's own; a command holds at most 79 characters. Enter
// on an empty line, or a failed read, prints "done" and ends with status 0.
// A resize while a command is being typed discards it and shows the prompt
// again. A terminal type that cannot be set up is reported with status 1.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <curses.h>

#include "common.h"

namespace {

constexpr int command_limit = 79;  // characters the line editor takes

constexpr short pair_input = 1;

attr_t input_attr;  // the typed command's attribute beside A_BOLD

// Shows the prompt and reads one command into buffer. Returns the line
// editor's result: OK, ERR, or KEY_RESIZE when a resize cut the line short.
int read_command(char *buffer)
{
    wattr_on(stdscr, A_BOLD, nullptr);
    printw("Command: ");
    wattr_on(stdscr, input_attr, nullptr);
    int result = wgetnstr(stdscr, buffer, command_limit);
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

// The half-typed line is dropped: the line is repainted empty for the next
// prompt.
void discard_command()
{
    werase(stdscr);
    wrefresh(stdscr);
}

}  // namespace

int main()
{
    before_screen("oneline");
    filter();
    if (newterm(nullptr, stdout, stdin) == nullptr) {
        const char *type = std::getenv("TERM");
        if (type == nullptr || *type == '\0')
            std::fprintf(stderr, "oneline: no terminal type: TERM is not set\n");
        else
            std::fprintf(stderr, "oneline: cannot set up terminal type \"%s\"\n", type);
        return 1;
    }
    prepare_crash_restore();
    cbreak();
    keypad(stdscr, TRUE);
    if (has_colors()) {
        short background = setup_colors();
        init_pair(pair_input, COLOR_CYAN, background);
        input_attr = COLOR_PAIR(pair_input);
    } else {
        input_attr = A_UNDERLINE;
    }

    char buffer[command_limit + 1];
    for (;;) {
        int result = read_command(buffer);
        if (result == KEY_RESIZE) {
            discard_command();
            continue;
        }
        if (result == ERR || buffer[0] == '\0')
            break;
        run_command(buffer);
    }

    printw("done");
    wrefresh(stdscr);
    endwin();
    return 0;
}
