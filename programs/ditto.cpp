// ditto: several curses screens in one process. Besides its own terminal it
// opens every terminal device named on its command line, makes one screen
// per terminal with newterm, all of the program's own TERM type, and copies
// each key typed on its own terminal to every screen, its own included,
// switching between them with set_term. Watch the typed text appear on all
// terminals at once, with the library's handling of newline, tab, backspace
// and the other control characters on each, and the screens scroll.
//
// Command line: ditto terminal [terminal ...], each the path of a terminal
// device ("--" first lets a path begin with "-"). Every device is opened,
// and "opened PATH" printed, before any screen exists.
//
// Keys: only the own terminal is read; keypad mode is off, so a function key
// arrives as its separate bytes. Control-D ends every screen, the last first,
// and the program with status 0. Keys typed on the named terminals are never
// read. A resize is not copied, and every screen keeps the size it was made
// with (the size signal is caught only to keep the library's resizing out).
//
// Status 1: no operand (the usage text), an operand that is missing, not a
// terminal or cannot be opened (its path and the reason), a screen that
// cannot be made, or the own terminal's input ending or going away (the
// screens made are ended first).
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curses.h>

#include "common.h"

namespace {

constexpr std::array<const char *, 1> usage_text = {{
    "usage: ditto [terminal1 ...]",
}};

constexpr int end_key = CTRL('D');

// One terminal: its streams and the screen made on them.
struct terminal_record {
    FILE *input;
    FILE *output;
    SCREEN *screen;
};

terminal_record *records;  // record 0 is the own terminal, then the operands
int record_count;          // records allocated, one per command-line word
int screens_made;          // records from 0 up whose screen exists

// The failures of the command line and the set-up, each told as the system
// tells it: the path (or what failed) and the reason.
[[noreturn]] void fail(const char *what)
{
    std::perror(what);
    leave(1);
}

// Opens the terminal device at path for reading and writing, or ends the
// program with the path and the reason. The path is examined first, so a
// missing file, a regular file, a directory or a FIFO get their messages
// without being opened; the open descriptor is then checked again, since
// the path may name something else by the time it is opened.
FILE *open_terminal(const char *path)
{
    struct stat checked {};
    if (stat(path, &checked) != 0)
        fail(path);
    if ((checked.st_mode & S_IFMT) != S_IFCHR) {
        errno = ENOTTY;
        fail(path);
    }

    // O_NOCTTY: a named terminal must not become the controlling terminal,
    // or an interrupt typed there would end ditto. O_NONBLOCK: a line
    // waiting for a carrier must not hang the open; it is cleared at once.
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        fail(path);
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
        fail(path);

    // Only terminals: other character devices (the null device, memory)
    // would take the screen output silently or worse.
    struct stat opened {};
    if (fstat(fd, &opened) != 0)
        fail(path);
    if (opened.st_dev != checked.st_dev || opened.st_ino != checked.st_ino ||
        (opened.st_mode & S_IFMT) != S_IFCHR || !isatty(fd)) {
        errno = ENOTTY;
        fail(path);
    }

    FILE *stream = fdopen(fd, "r+");
    if (stream == nullptr)
        fail(path);
    std::printf("opened %s\n", path);
    std::fflush(stdout);
    return stream;
}

// Ends every screen made so far, the last first.
void end_screens()
{
    for (int i = screens_made - 1; i >= 0; --i) {
        set_term(records[i].screen);
        endwin();
    }
    screens_made = 0;
}

void make_screens()
{
    for (int i = 0; i < record_count; ++i) {
        // the terminal type of every screen is the own TERM
        SCREEN *screen = newterm(nullptr, records[i].output, records[i].input);
        if (screen == nullptr) {
            int saved = errno;
            end_screens();
            errno = saved;
            fail("newterm");
        }
        records[i].screen = screen;
        screens_made = i + 1;
        cbreak();
        noecho();
        scrollok(stdscr, TRUE);
    }
}

void copy_key(int key)
{
    for (int i = 0; i < record_count; ++i) {
        set_term(records[i].screen);
        waddch(stdscr, static_cast<chtype>(key));
        wrefresh(stdscr);
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    int first = start_program("ditto", argc, argv, {WORD_ARGUMENTS, end_screens});
    if (first >= argc) {
        print_usage(usage_text);
        leave(1);
    }

    record_count = argc - first + 1;
    records = static_cast<terminal_record *>(
        std::calloc(static_cast<std::size_t>(record_count), sizeof(terminal_record)));
    if (records == nullptr)
        fail("calloc data");
    records[0].input = stdin;
    records[0].output = stdout;
    for (int i = 1; i < record_count; ++i) {
        FILE *stream = open_terminal(argv[first + i - 1]);
        records[i].input = stream;
        records[i].output = stream;
    }

    // The library's own handling of the size signal resizes the windows of
    // every screen to the size of the one terminal that changed, and the
    // next refresh of a named screen then crashes. A handler that does
    // nothing keeps the library's out (ignoring the signal would not): the
    // signal only interrupts the key read, and each screen keeps the size it
    // was made with.
    interrupt_only(SIGWINCH);
    make_screens();
    screen_started();

    for (;;) {
        set_term(records[0].screen);
        int key = read_key(stdscr);
        if (key == end_key)
            leave(0);
        // typed bytes only: a resize of the own terminal is no character
        if (key >= 0 && key <= 255)
            copy_key(key);
    }
}
