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
// and "opened PATH" printed, before any screen exists. The master side of
// a pseudo-terminal (/dev/ptmx) is no terminal to copy to and is refused.
//
// Keys: only the own terminal is read; keypad mode is off, so a function key
// arrives as its separate bytes. Control-D ends every screen, the last first,
// and the program with status 0. Keys typed on the named terminals are never
// read. A resize is not copied, and every screen keeps the size it was made
// with: the own screen is drawn again in full whenever its terminal has
// room for it again (the size signal is caught only to keep the library's
// resizing of every screen out).
//
// A named terminal never holds the program up: what it cannot take at once
// (its output stopped with ^S, or nobody reading it) waits, and is sent
// when it can take it; a terminal that takes nothing for too long, or fails,
// is no longer copied to, and said so at the end. ^Z suspends the program
// as any other; ^C and a termination signal end every screen, and then the
// program as the signal does.
//
// Status 1: no operand (the usage text), an operand that is missing, not a
// terminal or cannot be opened (its path and the reason), a terminal type
// that cannot be used (before any device is opened), a screen that cannot
// be made, or the own terminal's input ending or going away (the screens
// made are ended first).
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>

#include "common.h"

namespace {

constexpr std::array<const char *, 1> usage_text = {{
    "usage: ditto [terminal1 ...]",
}};

constexpr int end_key = CTRL('D');

// Output a named terminal has not taken yet, beyond which it is dropped.
constexpr off_t waiting_limit = 64 * 1024;
// How often output that waits is offered again while no key comes.
constexpr int retry_ms = 100;
// How long a named terminal may take, at the start, to take the output
// queued for it: tries of a pause each.
constexpr int takes_output_tries = 100;
constexpr int takes_output_pause_ms = 10;

// One terminal: its streams and the screen made on them. The screen of a
// named terminal writes into a memory file in place of the device, and the
// program passes that on to the device without ever waiting for it.
struct terminal_record {
    FILE *input;
    FILE *output;
    SCREEN *screen;
    const char *path;  // the operand (named terminals)
    int device;        // the terminal itself, non-blocking; -1: none
    off_t sent;        // bytes of the memory file already on the device
    termios modes;     // the device's modes before its screen was made
    bool dropped;      // no longer copied to
    int failure;       // why it was dropped: errno, 0 when it took nothing
};

terminal_record *records;  // record 0 is the own terminal, then the operands
int record_count;          // records allocated, one per command-line word
int screens_made;          // records from 0 up whose screen exists
// The own terminal's size as last seen (its screen keeps the size it was
// made with: see keep_own_in_step).
int own_rows;
int own_cols;

// The failures of the command line and the set-up, each told as the system
// tells it: the path (or what failed) and the reason.
[[noreturn]] void fail(const char *what)
{
    die_perror(what);
}

// Setting a screen's modes waits until the terminal has taken the output
// queued before: a terminal that can take output, and takes what is queued
// within a second, is one whose screen can be made without waiting for
// ever.
bool takes_output(int fd)
{
    for (int tries = 0; tries < takes_output_tries; ++tries) {
        pollfd p{fd, POLLOUT, 0};
        int queued = 0;
        bool room = poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
        if (room && (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0))
            return true;
        poll(nullptr, 0, takes_output_pause_ms);
    }
    return false;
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

    // the master side of a pseudo-terminal is a terminal only to the
    // program behind it, and blocks once that program stops reading
    int unit = 0;
    if (ioctl(fd, TIOCGPTN, &unit) == 0)
        die_verbatim(ditto_pty_master_format, path);
    if (!takes_output(fd))
        die_verbatim(ditto_takes_no_output_format, path);

    FILE *stream = fdopen(fd, "r+");
    if (stream == nullptr)
        fail(path);
    std::printf("opened %s\n", path);
    std::fflush(stdout);
    return stream;
}

// Sends the device what its screen wrote and it has not taken yet, as much
// as it takes now. A terminal with too much waiting, or whose writes fail,
// is dropped.
void pass_on(terminal_record &t)
{
    if (t.device < 0 || t.dropped)
        return;
    int fd = fileno(t.output);
    off_t end = lseek(fd, 0, SEEK_CUR);
    std::array<char, 4096> chunk{};
    while (t.sent < end) {
        std::size_t want = static_cast<std::size_t>(
            std::min<off_t>(end - t.sent, static_cast<off_t>(chunk.size())));
        ssize_t got = pread(fd, chunk.data(), want, t.sent);
        if (got <= 0)
            break;
        ssize_t put = write(t.device, chunk.data(), static_cast<std::size_t>(got));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN) {
            t.dropped = true;
            t.failure = errno;
            return;
        }
        if (put > 0)
            t.sent += put;
        if (put < got)
            break;
    }
    if (t.sent == end) {
        // all taken: the memory file starts again empty
        if (ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0)
            t.sent = 0;
    } else if (end - t.sent > waiting_limit) {
        t.dropped = true;
        t.failure = 0;
    }
}

// True while a named terminal has output waiting.
bool output_waiting()
{
    for (int i = 1; i < screens_made; ++i) {
        const terminal_record &t = records[i];
        if (!t.dropped && t.device >= 0 && lseek(fileno(t.output), 0, SEEK_CUR) > t.sent)
            return true;
    }
    return false;
}

void pass_on_all()
{
    for (int i = 1; i < screens_made; ++i)
        pass_on(records[i]);
}

// Ends every screen made so far, the last first, gives each named terminal
// the modes it had, and says which terminals were dropped on the way.
void end_screens()
{
    for (int i = screens_made - 1; i >= 0; --i) {
        terminal_record &t = records[i];
        set_term(t.screen);
        endwin();
        if (t.device < 0)
            continue;
        pass_on(t);
        // the library's own restore went to the memory file; this one must
        // not wait for output the terminal does not take
        tcsetattr(t.device, TCSANOW, &t.modes);
    }
    for (int i = 1; i < screens_made; ++i) {
        const terminal_record &t = records[i];
        if (t.dropped && t.failure != 0)
            warn("%s: %s; no longer copied to", t.path, std::strerror(t.failure));
        else if (t.dropped)
            warn("%s: took no output for too long; no longer copied to", t.path);
    }
    screens_made = 0;
}

// From here on the screen of t writes into a memory file in the place of
// its device, and the device itself is written to without waiting.
void divert_output(terminal_record &t)
{
    int fd = fileno(t.output);
    int device = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    int memory = memfd_create("ditto", MFD_CLOEXEC);
    if (device < 0 || memory < 0 || dup2(memory, fd) < 0) {
        int saved = errno;
        end_screens();
        errno = saved;
        fail(t.path);
    }
    close(memory);
    int flags = fcntl(device, F_GETFL);
    if (flags >= 0)
        fcntl(device, F_SETFL, flags | O_NONBLOCK);
    t.device = device;
}

void make_screens()
{
    for (int i = 0; i < record_count; ++i) {
        terminal_record &t = records[i];
        if (i > 0)
            tcgetattr(fileno(t.output), &t.modes);
        // the terminal type of every screen is the own TERM
        // the type was checked at the start: what is left is the system's
        SCREEN *screen = newterm(nullptr, t.output, t.input);
        if (screen == nullptr)
            fail(ditto_screen_what);
        t.screen = screen;
        screens_made = i + 1;
        cbreak();
        noecho();
        scrollok(stdscr, TRUE);
        if (i > 0)
            divert_output(t);
    }
}

// After the own terminal changed its size. The library would resize the
// windows of every screen to the new size, not those of the own screen
// alone (the named screens would lose their text and their cursor), so the
// own screen keeps the size it was made with: while the terminal is
// smaller it shows what it can of it, and whenever the terminal holds it
// again it is drawn again in full, in step with the named ones.
void keep_own_in_step()
{
    winsize size{};
    set_term(records[0].screen);
    if (ioctl(fileno(records[0].output), TIOCGWINSZ, &size) != 0 || size.ws_row == 0 ||
        size.ws_col == 0)
        return;
    if (size.ws_row == own_rows && size.ws_col == own_cols)
        return;
    own_rows = size.ws_row;
    own_cols = size.ws_col;
    if (own_rows >= LINES && own_cols >= COLS) {
        clearok(curscr, TRUE);
        wrefresh(stdscr);
    }
}

void copy_key(int key)
{
    for (int i = 0; i < record_count; ++i) {
        terminal_record &t = records[i];
        if (t.dropped)
            continue;
        set_term(t.screen);
        waddch(stdscr, static_cast<chtype>(key));
        wrefresh(stdscr);
        pass_on(t);
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    // the signals are noted, so that every screen is ended, and then end it
    // as they would have
    int first = start_program("ditto", argc, argv,
                              {WORD_ARGUMENTS | NOTE_SIGINT | NOTE_SIGTERM, end_screens,
                               end_by_signal});
    if (first >= argc)
        die_usage(usage_text);

    record_count = argc - first + 1;
    records = static_cast<terminal_record *>(
        std::calloc(static_cast<std::size_t>(record_count), sizeof(terminal_record)));
    if (records == nullptr)
        fail(ditto_records_what);
    for (int i = 0; i < record_count; ++i)
        records[i].device = -1;
    records[0].input = stdin;
    records[0].output = stdout;
    for (int i = 1; i < record_count; ++i) {
        records[i].path = argv[first + i - 1];
        FILE *stream = open_terminal(records[i].path);
        records[i].input = stream;
        records[i].output = stream;
        // a crash, a hang-up or a quit gives it back too: through a
        // descriptor of its own, which stays the device when the screen's
        // output is turned into memory
        note_other_terminal(fcntl(fileno(stream), F_DUPFD_CLOEXEC, 0));
    }

    // The library's own handling of the size signal resizes the windows of
    // every screen to the size of the one terminal that changed, and the
    // next refresh of a named screen then crashes. A handler that does
    // nothing keeps the library's out (ignoring the signal would not): the
    // signal only interrupts the key read, and each screen keeps the size
    // it was made with.
    interrupt_only(SIGWINCH);
    make_screens();
    screen_started();
    note_suspend();
    set_term(records[0].screen);
    own_rows = LINES;
    own_cols = COLS;

    for (;;) {
        set_term(records[0].screen);
        suspend_if_noted();
        // a wait for ever, cut short by a signal, or a short one while a
        // named terminal has output waiting
        int key = read_key_within(stdscr, output_waiting() ? retry_ms : -1);
        if (key == ERR) {
            pass_on_all();
            keep_own_in_step();
            continue;
        }
        if (key == end_key)
            leave(0);
        // typed bytes only: a resize of the own terminal is no character
        if (key >= 0 && key <= 255)
            copy_key(key);
    }
}
