// The start every program shares: its name and choices noted, --help and
// --version answered, the terminal type checked, the terminal's modes
// noted and the signals installed; then, once the screen is up, the crash
// restore and the keypad's keys prepared.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <curses.h>

#include "internal.h"

namespace {

constexpr int help_width = 80;  // the columns of the narrowest usual terminal

// Prints label and text, wrapped at blanks to help_width columns, the
// lines after the first indented by indent blanks; a word wider than a
// line stands alone on one.
void print_wrapped(const char *label, const char *text, int indent)
{
    std::fputs(label, stdout);
    int column = static_cast<int>(std::strlen(label));
    bool first = true;
    for (const char *w = text; *w != '\0';) {
        const int n = static_cast<int>(std::strcspn(w, " "));
        if (!first && column + 1 + n > help_width) {
            std::printf("\n%*s", indent, "");
            column = indent;
        } else if (!first) {
            std::putchar(' ');
            ++column;
        }
        std::fwrite(w, 1, static_cast<std::size_t>(n), stdout);
        column += n;
        first = false;
        w += n;
        while (*w == ' ')
            ++w;
    }
    std::putchar('\n');
}

void print_help(const Program_row *row)
{
    // the lines after a first one indented, so that each part reads as one
    print_wrapped("usage: ", row->synopsis, 7);
    print_wrapped("", row->line, 2);
    print_wrapped("keys: ", row->keys, 6);
}

// --help and --version, alone on the command line, answer and end.
void answer_help_and_version(int argc, char **argv)
{
    if (argc != 2)
        return;
    bool help = std::strcmp(argv[1], "--help") == 0;
    bool version = std::strcmp(argv[1], "--version") == 0;
    if (!help && !version)
        return;
    const Program_row *row = find_program_row(program_name());
    if (help && row != nullptr)
        print_help(row);
    else
        std::printf("%s (%s) %s\n", program_name(), suite_name, suite_version);
    // a full disk must not look like a text written; nothing to give back
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program_name(),
                     std::strerror(errno));
        std::exit(1);
    }
    std::exit(0);
}

}  // namespace

int start_program(const char *name, int argc, char **argv, Life_cycle life)
{
    note_life(name, life);
    answer_help_and_version(argc, argv);
    if ((life.flags & NO_TERMINAL) == 0) {
        if ((life.flags & (OWN_TERMINAL_SET_UP | TYPE_CHECKED_LATER)) == 0)
            require_usable_terminal();
        save_terminal_modes();
        install_signals(life.flags);
    }
    if ((life.flags & WORD_ARGUMENTS) != 0 && argc > 1 && std::strcmp(argv[1], "--") == 0)
        return 2;
    return 1;
}

void screen_started()
{
    prepare_crash_restore();
    if (stdscr != nullptr)
        define_keypad_sequences();
}
