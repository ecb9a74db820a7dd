// End-to-end harness: runs one program of the suite on a pseudo-terminal read
// by a real terminal emulator (libvterm), and lets a test type keys, click,
// resize, send signals, wait for screen states and read the exit status.
//
//   harness::Session s("knightmove");            // 24x80, TERM=suite-xterm
//   ASSERT_TRUE(s.wait_text("KNIGHT'S MOVE"));
//   s.key(harness::Key::Right);
//   s.type(" ");
//   ASSERT_TRUE(s.wait_row(21, "Move 1"));
//   s.type("q");  ...
//   ASSERT_TRUE(s.wait_exit());
//   EXPECT_EQ(s.exit_code(), 0);
//   EXPECT_TRUE(s.modes_restored());
//
// Every wait has a deadline on the real clock (scaled up under CI and the
// sanitizer build) and returns an AssertionResult that, on failure, holds
// the screen as text, the last input sent and the tail of the raw output.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include <gtest/gtest.h>

namespace harness {

struct Options {
    int rows = 24;
    int cols = 80;
    std::string term = "suite-xterm";     // default_term, or a name from tests/terminfo/
    std::vector<std::string> env;         // "NAME=value", added or replacing
    std::string cwd;                      // empty: the test's own directory
    // libfaketime's FAKETIME for the program: "2026-12-24 03:00:00" frozen,
    // "@2026-12-24 03:00:00" running from there, "+0 x20" twenty times fast.
    std::string faketime;
    bool utf8 = true;                     // the emulator decodes UTF-8
    // resource limit on the size of files the program writes (bytes); -1 none
    long file_size_limit = -1;
    // standard input from this file instead of the terminal ("/dev/null" for
    // input at its end from the start); empty: the terminal
    std::string stdin_path;
    // keys already typed when the program starts: written to the terminal
    // before the program is, so that its first read takes them however soon
    // it reads (echoed, as a terminal in canonical mode does)
    std::string typed_ahead;
    // the emulator takes xterm's request for a size (CSI 8;rows;cols t), as
    // an xterm that allows window operations does
    bool takes_resize_requests = false;

    // Options for a screen of rows by cols of a terminal type, the rest as
    // by default: Options::screen(6, 40), Options::screen(24, 80, "suite-mono").
    static Options screen(int rows, int cols, const std::string &term = "suite-xterm");
};

// One screen cell as the emulator shows it. Colours are palette indexes,
// or -1 for the terminal's default.
struct Cell {
    char32_t ch = U' ';   // first character of the cell; blank if never written
    std::string text;     // the cell's characters as UTF-8 (" " when blank)
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool reverse = false;
    bool blink = false;
    int fg = -1;
    int bg = -1;
};

// The whole screen at one moment, to be compared with another.
struct Screen {
    int rows = 0;
    int cols = 0;
    std::vector<Cell> cells;  // row by row
    const Cell &at(int r, int c) const { return cells[static_cast<std::size_t>(r * cols + c)]; }
};

// What a comparison of screens looks at.
enum class Looks {
    all,         // what is seen: characters, colours (reverse applied), attributes
    characters,  // the characters alone
};

// The two screens look the same, cell for cell. Otherwise the message names
// the differing cells (row, column, expected, got; the first dozen) and shows
// the rows around them on both screens, never the whole screens. A blank
// cell is compared by its background (and its underline) alone, as only
// those show.
testing::AssertionResult same_screen(const Screen &expected, const Screen &got,
                                     Looks looks = Looks::all);

// Two SVG pictures of screens (Session::svg, the tour's) are the same bytes;
// otherwise the message gives the first lines that differ, each with the
// screen row it draws, and a line around each, never the whole pictures.
testing::AssertionResult same_picture(const std::string &expected, const std::string &got);

// Named keys; their bytes come from the terminal description in use.
enum class Key {
    Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete,
    Backspace,  // kbs
    Enter,      // the Return key: a carriage return
    KeypadEnter,  // kent
    Escape,
    A1, A3, B2, C1, C3,  // keypad corners and centre
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// The byte a control key sends: ctrl('L') is "\x0c".
std::string ctrl(char letter);

// Bytes of a named key for a terminal type ("" when it has none).
std::string key_bytes(Key key, const std::string &term = "suite-xterm");

// Path of a program built in this tree.
std::string program_path(const std::string &program);

// A file's bytes as they are; "" when it is missing or cannot be read.
std::string read_file(const std::string &path);

// True in the build with address and undefined-behaviour sanitizers.
bool sanitized();

// Deadline of a wait, in seconds: base times the scale for CI and sanitizers.
double deadline(double base_seconds = 5.0);

// Path of a library that, preloaded into a program (LD_PRELOAD in
// Options::env) with SUITE_FAIL_ALLOC_SIZE=N, makes every malloc, calloc and
// realloc of exactly N bytes that the program's own code calls fail with
// ENOMEM (the libraries' calls never fail), so that out-of-memory exits can
// be driven end to end. It bypasses the sanitizers' allocator: skip such
// tests when sanitized().
std::string failing_alloc_library();

// The default terminal description of the tests: xterm with 256 colours,
// without the repeat sequence. The emulator misplaces the character after a
// repeat that ends at the right margin, where screens full of lines, boxes
// and backgrounds end their rows; a test that must see what xterm itself is
// sent names "xterm-256color".
extern const char *const default_term;

struct Emulator;

// What a Session and a Pty share: one terminal's emulator, read back as text
// and cells, typed on, and waited on.
class Terminal {
public:
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // --- the screen ---
    int rows() const;
    int cols() const;
    std::string row(int r) const;      // a row's text, UTF-8, trailing blanks kept
    std::string trimmed(int r) const;  // a row's text, trailing blanks cut
    // the text of row r from column `from` up to but not including `to`
    // (a wide character counts its two columns; columns past the edge are none)
    std::string cells(int r, int from, int to) const;
    std::string text() const;          // every row, trailing blanks cut, "\n" after each
    Cell cell(int r, int c) const;
    int cursor_row() const;
    int cursor_col() const;
    bool contains(std::string_view needle) const;  // anywhere on the screen
    Screen screen() const;             // every cell as it stands now

    // --- input; each call is one write ---
    void type(std::string_view bytes);

    // --- waiting (reads and feeds the emulator meanwhile) ---
    testing::AssertionResult wait_for(const std::function<bool()> &done,
                                      const std::string &what,
                                      double seconds = deadline());
    testing::AssertionResult wait_text(std::string_view needle,
                                       double seconds = deadline());
    testing::AssertionResult wait_gone(std::string_view needle,
                                       double seconds = deadline());
    // row r contains needle (a substring; use row() == for exact text)
    testing::AssertionResult wait_row(int r, std::string_view needle,
                                      double seconds = deadline());
    // until the screen looks as expected does (see same_screen); on failure
    // the message names the cells that still differ
    testing::AssertionResult wait_screen(const Screen &expected, const std::string &what,
                                         Looks looks = Looks::all,
                                         double seconds = deadline());
    // until a program has set this terminal's modes (canonical mode off)
    testing::AssertionResult wait_ready(double seconds = deadline());
    // until no output has come for quiet_ms (or the writer is gone), for a
    // second at most: a program that keeps drawing is cut off there, so a
    // settle tells of no state; wait for the state itself
    void settle(int quiet_ms = 50);
    // read whatever output is pending now, without waiting
    void pump();

    // every byte written to the terminal
    const std::string &raw() const;
    std::size_t count_raw(std::string_view seq, std::size_t from = 0) const;

    // closes the terminal, as when its window is closed: whoever holds the
    // other side sees reads and writes fail (and a Session's program, whose
    // controlling terminal it is, gets SIGHUP first); no more output is read,
    // and the screen stays as it was
    void hang_up();

    std::string dump() const;  // screen, last input and output tail, for messages

protected:
    explicit Terminal(Emulator *emulator) : emulator_(emulator) {}
    ~Terminal() = default;
    Emulator *emulator_;
};

class Session : public Terminal {
public:
    Session(const std::string &program, std::vector<std::string> args = {},
            Options options = {});
    ~Session();  // kills the program if it still runs; checks sanitizer logs

    // --- input ---
    void key(Key key, int times = 1);  // times writes, one per key press
    // A left-button press and release at a 0-based screen position, in the
    // encoding the terminal description's kmous asks for.
    void click(int row, int col);

    // --- the process ---
    void resize(int rows, int cols);  // emulator, then TIOCSWINSZ (kernel sends SIGWINCH)
    void signal(int sig);
    testing::AssertionResult wait_exit(double seconds = deadline());
    bool running();
    int exit_code() const;    // the status passed to exit, -1 when killed by a signal
    int term_signal() const;  // the signal that killed it, 0 when it exited
    pid_t pid() const;
    // the moment the program was started (its fork), after the harness's
    // own set-up of the pseudo-terminal and the emulator
    std::chrono::steady_clock::time_point started() const;

    // --- output accounting ---
    int bells() const;                 // BEL characters the emulator rang
    int flashes() const;               // times the screen was turned to reverse video (flash)
    // the terminal modes after the exit equal those before the start
    testing::AssertionResult modes_restored() const;
    // the terminal given back as a whole: the modes as before, the alternate
    // screen left, the cursor visible, attributes and colours off
    testing::AssertionResult given_back() const;
    // the modes of the terminal now; those it had before the program ran
    termios modes() const;
    termios first_modes() const;
    // sets the terminal's modes from outside, as a shell does when it takes
    // the terminal back from a stopped program
    void set_modes(const termios &modes);
    // clears the emulator's screen behind the program's back, as a shell's
    // output over a stopped program's picture leaves it stale
    void clear_screen();

    // The screen as it stands, as an SVG picture on a grid of 9 by 18 pixel
    // cells: each cell's character, its colours (the 16 ANSI colours and the
    // 256-colour palette as fixed RGB values, the defaults light grey on
    // black), bold, italic, underline and reverse. Every character has its
    // cell's x position, so columns line up in any monospace font; nothing
    // outside the picture is referred to, and the same screen always gives
    // the same bytes.
    std::string svg() const;

private:
    struct Impl;
    Impl *impl_;
};

// The two sets of terminal modes are the same (flags and control characters).
testing::AssertionResult same_modes(const termios &expected, const termios &actual);

// A run without a terminal: standard input from /dev/null, standard output
// and standard error to pipes, no controlling terminal.
struct Batch {
    std::string out;
    std::string err;
    int exit_code = -1;       // -1 when killed by a signal
    int term_signal = 0;
    bool timed_out = false;
    // true when anything resembling terminal control reached standard output
    // or standard error (an escape sequence or a bell)
    bool touched_terminal = false;
};
Batch run_batch(const std::string &program, std::vector<std::string> args = {},
                Options options = {}, double seconds = deadline());

// A second terminal for programs that open terminals by path: a pseudo-
// terminal pair whose slave nobody runs on, set to the modes of an ordinary
// interactive terminal, its master read by an emulator of its own. The slave
// stays open here for the Pty's life, so the terminal outlives the program
// that writes to it; hang_up closes the master, and from then on the slave
// reads and writes fail with EIO.
//
//   harness::Pty other;
//   harness::Session s("ditto", {other.path()});
//   ASSERT_TRUE(other.wait_text("x"));
class Pty : public Terminal {
public:
    explicit Pty(int rows = 24, int cols = 80, bool utf8 = true);
    ~Pty();

    const std::string &path() const;   // the slave's device path, "/dev/pts/N"

    // bytes typed here that nobody has read yet (FIONREAD on the slave)
    int unread_input() const;

    // the modes now equal those the terminal was opened with
    testing::AssertionResult modes_restored() const;

private:
    struct Impl;
    Impl *impl_;
};

}  // namespace harness
