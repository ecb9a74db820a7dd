// numprompt: the library's formatted input. A number is asked for again and
// again on a scrolling standard screen until the answer is 0. Each answer is
// read as scanw reads it: a line typed with echo in the library's line
// editor, then the number at its start converted. Once the prompts reach the
// bottom line the screen scrolls.
//
// Command line: numprompt [line] [-k], the arguments taken in order:
//   an argument starting with a digit  the prompts begin on that screen line
//                                      (a line off the screen is ignored;
//                                      the last such argument wins);
//   -k                                 keypad translation on, so that the
//                                      arrow keys edit the line;
//   anything else                      ignored.
//
// Keys: a number and Enter. An answer that does not begin with a number (an
// empty line, letters) asks again; at most 20 characters of a number are
// taken, and one beyond the range of a long counts as the nearest long.
// A change of screen size while a number is being typed takes nothing and
// asks again; one while the answer waits untyped draws the screen again as
// it was, and a screen that grows back shows all of it again.
//
// The program ends at the answer 0 with status 0, or with status 1 and a
// message when the terminal gives no more input.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <curses.h>

#include "common.h"

namespace {

constexpr const char *prompt_text = "Enter a number (0 to quit):\n";
constexpr const char *answer_text = "--> ";

// At most this many characters of a typed number are converted.
constexpr std::size_t number_width = 20;

// The typed line, with room for far more than any number.
std::array<char, BUFSIZ> typed_line;

// The screen as it stood when the answer was asked for, to be drawn again
// when a resize (which cuts the library's windows to a smaller screen) or a
// stop cuts the answer short.
struct Picture {
    WINDOW *cells = nullptr;  // a pad of the screen's size then
    int row = 0;              // the cursor then
    int col = 0;
};

Picture picture;

// The screen line an argument names, or -1 when it names none an int holds.
int line_argument(const char *arg)
{
    errno = 0;
    long line = std::strtol(arg, nullptr, 10);
    if (errno == ERANGE || line > INT_MAX)
        return -1;
    return static_cast<int>(line);
}

void take_arguments(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::isdigit(static_cast<unsigned char>(arg[0]))) {
            int line = line_argument(arg);
            // a line off the screen leaves the cursor where it was
            if (line >= 0)
                wmove(stdscr, line, 0);
        } else if (std::strcmp(arg, "-k") == 0) {
            keypad(stdscr, TRUE);
        }
    }
}

// Converts the number at the start of text as "%20ld" does (leading blanks
// skipped, then at most 20 characters), but saturating at the range of a
// long. Returns false, leaving number alone, when text holds no number there.
bool convert_number(const char *text, long *number)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    std::array<char, number_width + 1> field{};
    for (std::size_t i = 0; i < number_width && text[i] != '\0'; ++i)
        field[i] = text[i];
    char *end = nullptr;
    long value = std::strtol(field.data(), &end, 10);
    if (end == field.data())
        return false;
    *number = value;
    return true;
}

void keep_picture()
{
    if (picture.cells == nullptr || getmaxy(picture.cells) != LINES ||
        getmaxx(picture.cells) != COLS) {
        if (picture.cells != nullptr)
            delwin(picture.cells);
        picture.cells = newpad(LINES, COLS);
    }
    if (picture.cells != nullptr)
        copywin(stdscr, picture.cells, 0, 0, 0, 0, LINES - 1, COLS - 1, FALSE);
    getyx(stdscr, picture.row, picture.col);
}

// As much of the kept picture as the screen holds now, the cursor where it
// was (or as near as the screen allows).
void show_picture()
{
    werase(stdscr);
    if (picture.cells != nullptr) {
        int rows = std::min(getmaxy(picture.cells), LINES);
        int cols = std::min(getmaxx(picture.cells), COLS);
        copywin(picture.cells, stdscr, 0, 0, 0, 0, rows - 1, cols - 1, FALSE);
    }
    wmove(stdscr, std::min(picture.row, LINES - 1), std::min(picture.col, COLS - 1));
}

// Reads one typed line and converts it into number. A line that is not a
// number leaves number as it was. A resize or a stop and continue while
// the answer waits draws the screen again as it was; what had been typed
// by then is taken as nothing, shown, and the prompt comes again on the
// next line. When the terminal gives no more input the program ends with
// status 1, rather than ask for ever. (scanw itself answers ERR both for an
// empty line and for a failed read, so the line is read and converted
// here.)
void read_number(long *number)
{
    keep_picture();
    for (;;) {
        Line_result got =
            read_line(stdscr, typed_line.data(), static_cast<int>(typed_line.size() - 1));
        if (got == LINE_READ) {
            convert_number(typed_line.data(), number);
            return;
        }
        if (got == LINE_GONE)
            die("no more input from the terminal");
        show_picture();
        if (typed_line[0] == '\0') {
            wrefresh(stdscr);
            continue;
        }
        waddstr(stdscr, typed_line.data());
        waddch(stdscr, '\n');
        return;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    start_program("numprompt", argc, argv);
    initscr();
    screen_started();
    scrollok(stdscr, TRUE);
    idlok(stdscr, TRUE);
    echo();
    take_arguments(argc, argv);

    long number = 1;
    while (number != 0) {
        printw("%s", prompt_text);
        printw("%s", answer_text);
        read_number(&number);
    }
    leave(0);
}
