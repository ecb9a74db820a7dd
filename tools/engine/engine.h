// The engine the tour, the test harness and the benchmarks run programs
// with: a pseudo-terminal whose output is read into a terminal emulator
// (libvterm), and a program started on it, resized, signalled and waited
// for.
//
//   engine::Terminal t;
//   engine::open_terminal(t, 24, 80, true, why);
//   engine::Launch l{path, args, env};
//   engine::Child c;
//   if (!engine::start_on_terminal(c, t, l, why)) ...      // "fork: ...", "cannot run ..."
//   engine::close_slave(t);                                // the end shows as t.ended
//   engine::type(t, "q");                                  // never blocks
//   while (!engine::reap(c, false)) engine::pump(t, 20);   // output into the emulator
//
// Nothing here blocks on the program: keys wait in the terminal's queue
// until it takes them, and every read is bounded by a timeout, so that a
// program that neither reads nor lets its output be read cannot hold its
// caller, and the caller's own signals are seen.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include <poll.h>
#include <vterm.h>

namespace engine {

using Clock = std::chrono::steady_clock;

// The time library (libfaketime) of the architecture built, as found when
// the suite was configured; preloaded when a Launch names a clock.
extern const char *const faketime_library;

// ---- the terminal ----

// A pseudo-terminal and the emulator that reads its master side. It holds
// its own address in the emulator's callbacks: never copied or moved.
struct Terminal {
    int master = -1;            // non-blocking; -1 once closed
    int slave = -1;             // open until close_slave (or close_terminal)
    std::string path;           // the slave's device, "/dev/pts/N"
    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    std::string raw;            // every byte read from the program
    std::string unsent;         // bytes for the program that the terminal has not taken yet
    bool ended = false;         // the end of the output: nobody holds the slave any more
    Clock::time_point last_output = Clock::now();
    int bells = 0;              // BEL characters rung
    int flashes = 0;            // times the screen turned to reverse video
    bool alt_screen = false;    // the alternate screen is shown
    // xterm's request for a size (CSI 8;rows;cols t) is taken, as by an
    // xterm that allows window operations; off, it is ignored as by default
    bool takes_resize_requests = false;
    int requested_rows = 0;     // a request read, taken once its piece of output is
    int requested_cols = 0;
    std::string held;           // the start of a sequence cut off between two reads (write_emulator)
    // each piece of output as it is read, after the emulator has it
    void (*on_output)(void *user, const char *bytes, std::size_t len) = nullptr;
    void *user = nullptr;

    Terminal() = default;
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    ~Terminal();
};

// Opens the emulator of rows by cols (UTF-8 decoded when utf8) and a
// pseudo-terminal of that size, both sides closed on exec. false, with
// why, when the pseudo-terminal cannot be had; the emulator is there all
// the same, blank.
bool open_terminal(Terminal &t, int rows, int cols, bool utf8, std::string &why);

// Closes this side's copy of the slave, so that the output ends (t.ended)
// when the program and its children have closed theirs.
void close_slave(Terminal &t);

// Closes the master side, as when a terminal's window is closed: the
// program sees its terminal hang up, and no more output is read.
void hang_up(Terminal &t);

// Reads what the program wrote within timeout_ms into the emulator and
// hands the terminal as many queued bytes as it takes, never blocking on
// either. extra, when given, are polled with it (their revents filled),
// so that a caller waits for its own descriptors at the same time. True
// when output came.
bool pump(Terminal &t, int timeout_ms, pollfd *extra = nullptr, std::size_t extra_count = 0);

// Reads until nothing more is pending now.
void drain(Terminal &t);

// Queues bytes for the program and hands over at once what the terminal
// takes; pump hands over the rest.
void type(Terminal &t, std::string_view bytes);

// An emulator of rows by cols (UTF-8 decoded when utf8) with an alternate
// screen, its memory from an allocator that never gives it a null (see
// out_of_memory). Freed with vterm_free.
VTerm *new_emulator(int rows, int cols, bool utf8);

// The emulator takes the new size, its cursor kept on the screen.
void resize_emulator(VTerm *vt, int rows, int cols);

// Writes a program's output into an emulator, as libvterm takes it but for
// two faults mended. A repeat (REP, CSI n b) that ends on the last column
// leaves it waiting to wrap, as if that column were written, so that the
// next character goes to the next line instead of that column (xterm,
// tmux and screen write it there). A restored cursor (ESC 8) saved
// before the screen shrank is kept on the screen. held keeps the start of
// a sequence cut off at the end of bytes, for the next call.
void write_emulator(VTerm *vt, std::string &held, const char *bytes, std::size_t len);

// The emulator and the kernel's terminal take the new size (the program
// gets SIGWINCH), after the output pending at the old size is read.
void resize(Terminal &t, int rows, int cols);

// Called when the emulator cannot have the memory a screen needs (a large
// size under a memory limit); it must not return. Unset, a message goes to
// standard error and the program aborts.
extern void (*out_of_memory)();

// A cell's characters as UTF-8, " " when blank or the right half of a
// wide character.
std::string cell_text(const VTermScreenCell &cell);

// Row r as UTF-8, one cell after another (a wide character once), trailing
// blanks kept; "" outside the screen.
std::string row_text(const Terminal &t, int r);

// needle stands on one row of the screen.
bool screen_contains(const Terminal &t, std::string_view needle);

// ---- the program ----

// How a program is started.
struct Launch {
    std::string path;                 // the program, also its argv[0]
    std::vector<std::string> args;    // its arguments
    std::vector<std::string> env;     // its whole environment
    std::string cwd;                  // where it runs; "" where the caller is
    std::string faketime;             // FAKETIME for the time library; "" the real clock
    std::string stdin_path;           // standard input from this file; "" as started
    long file_size_limit = -1;        // RLIMIT_FSIZE in bytes; -1 none
    bool no_core = false;             // a signal that dumps core leaves no file
};

// A started program.
struct Child {
    pid_t pid = -1;       // > 0 once forked
    bool ended = false;   // reaped: status holds its wait status
    int status = 0;
    bool faketime = false;  // the time library's files are removed when reaped
};

// Starts the program in a session of its own with the terminal as its
// controlling terminal, standard input, output and error. Signals are as by
// default and none is blocked. false, with why ("fork: ...", "cannot run
// PATH: ..."), when it could not start; a program that failed after the
// fork is reaped.
bool start_on_terminal(Child &c, const Terminal &t, const Launch &l, std::string &why);

// Starts the program in a session of its own with no terminal: standard
// input from /dev/null (or stdin_path), output and error to out_fd and
// err_fd. false, with why, as above.
bool start_detached(Child &c, const Launch &l, int out_fd, int err_fd, std::string &why);

// The program has ended, without reaping it (its /proc entry can still be
// read).
bool has_ended(const Child &c);

// Reaps the program if it has ended (waiting for it when block); true once
// it is reaped.
bool reap(Child &c, bool block);

// Sends sig to the program; false, and nothing sent, when there is no
// program to send it to (never started, or reaped: its id may be another's).
bool send_signal(const Child &c, int sig);

// Kills the program (SIGKILL) if it has not been reaped, and reaps it.
void kill_and_reap(Child &c);

}  // namespace engine
