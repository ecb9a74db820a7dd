// The shared helpers; each is small enough to read at a glance.
#include "common.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>

volatile std::sig_atomic_t caught_signal = 0;

namespace {

// What the crash handler gives back; filled before any crash can matter.
termios saved_modes{};
int saved_modes_fd = -1;                 // -1: no modes noted
std::array<char, 256> restore_bytes{};   // the leaving sequences, NUL-ended
std::size_t restore_length = 0;

// Other terminals a program drives (ditto's), given back with its own.
struct Other_terminal {
    int fd;
    termios modes;
};
std::array<Other_terminal, 16> other_terminals{};
std::size_t other_count = 0;

// Appends bytes to the restore, without their padding ("$<5>"): there is no
// tputs to turn it into a delay. Nothing when they do not fit.
void add_restore_bytes(const char *s)
{
    std::array<char, 64> plain{};
    std::size_t n = 0;
    for (const char *p = s; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<' && std::strchr(p, '>') != nullptr) {
            p = std::strchr(p, '>');
            continue;
        }
        if (n == plain.size())
            return;
        plain[n++] = *p;
    }
    if (restore_length + n >= restore_bytes.size())
        return;
    std::memcpy(restore_bytes.data() + restore_length, plain.data(), n);
    restore_length += n;
}

// One capability's string, when the terminal has it.
void add_restore_string(const char *cap)
{
    const char *s = tigetstr(cap);
    if (s != nullptr && s != reinterpret_cast<const char *>(-1))
        add_restore_bytes(s);
}

}  // namespace

float unit_random()
{
    return static_cast<float>(std::rand() & 0x7fff) / 32768.0f;
}

int emit_char(int c)
{
    std::putc(c, stdout);
    return 0;
}

short setup_colors()
{
    if (!has_colors())
        return COLOR_BLACK;
    start_color();
    return use_default_colors() == OK ? -1 : COLOR_BLACK;
}

void save_terminal_modes()
{
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        if (isatty(fd) && tcgetattr(fd, &saved_modes) == 0) {
            saved_modes_fd = fd;
            return;
        }
    }
}

void prepare_crash_restore()
{
    restore_length = 0;
    for (const char *cap : {"sgr0", "cnorm", "rmkx", "rmcup"})
        add_restore_string(cap);
    // a terminal that reports the mouse the xterm way is told to stop (no
    // standard capability says how), so that clicks do not type at the shell
    const char *mouse = tigetstr("kmous");
    if (mouse != nullptr && mouse != reinterpret_cast<const char *>(-1) &&
        std::strncmp(mouse, "\033[", 2) == 0)
        add_restore_bytes("\033[?1000l\033[?1002l\033[?1003l\033[?1006l");
}

void restore_terminal_in_signal()
{
    if (restore_length > 0) {
        ssize_t ignored = write(STDOUT_FILENO, restore_bytes.data(), restore_length);
        (void)ignored;
    }
    if (saved_modes_fd >= 0)
        tcsetattr(saved_modes_fd, TCSADRAIN, &saved_modes);
    for (std::size_t i = 0; i < other_count; ++i) {
        const Other_terminal &t = other_terminals[i];
        // a terminal that takes no output must not hold the ending up
        int flags = fcntl(t.fd, F_GETFL);
        if (flags >= 0)
            fcntl(t.fd, F_SETFL, flags | O_NONBLOCK);
        if (restore_length > 0) {
            ssize_t ignored = write(t.fd, restore_bytes.data(), restore_length);
            (void)ignored;
        }
        tcsetattr(t.fd, TCSANOW, &t.modes);
    }
}

void note_other_terminal(int fd)
{
    if (other_count == other_terminals.size())
        return;
    Other_terminal &t = other_terminals[other_count];
    if (tcgetattr(fd, &t.modes) != 0)
        return;
    t.fd = fd;
    ++other_count;
}

bool input_gone(WINDOW *win)
{
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    // input said to be there with no byte to read is its end; asking the
    // count leaves a key that came meanwhile where it is (a read would echo
    // it a second time when echo is on)
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0)
        return waiting == 0;
    // a device that cannot say: a key that came just after the first read
    // is returned by this one, and pushed back
    int key = wgetch(win);
    if (key == ERR)
        return true;
    ungetch(key);
    return false;
}

int int_from_text(const char *text)
{
    long n = std::strtol(text, nullptr, 10);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

void define_keypad_sequences()
{
    struct Keypad_sequence {
        const char *bytes;
        int key;
    };
    // the keypad in application mode, then the cursor keys in the terminal's
    // normal mode, which is what they send while keypad mode is off: after
    // a stop and a continue, until the library sends it again
    static constexpr std::array<Keypad_sequence, 18> sequences = {{
        {"\033Ow", KEY_A1},   {"\033Ox", KEY_UP},   {"\033Oy", KEY_A3},
        {"\033Ot", KEY_LEFT}, {"\033Ou", KEY_B2},   {"\033Ov", KEY_RIGHT},
        {"\033Oq", KEY_C1},   {"\033Or", KEY_DOWN}, {"\033Os", KEY_C3},
        {"\033OE", KEY_B2},   {"\033OM", KEY_ENTER},
        {"\033[A", KEY_UP},   {"\033[B", KEY_DOWN}, {"\033[C", KEY_RIGHT},
        {"\033[D", KEY_LEFT}, {"\033[H", KEY_HOME}, {"\033[F", KEY_END},
        {"\033[E", KEY_B2},
    }};
    for (const Keypad_sequence &s : sequences) {
        // a sequence the description already names keeps its meaning
        if (key_defined(s.bytes) == 0)
            define_key(s.bytes, s.key);
    }
}

void print_lines(const char *const *lines, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        std::fprintf(stderr, "%s\n", lines[i]);
}

void require_screen(int lines, int columns)
{
    if (LINES >= lines && COLS >= columns)
        return;
    int have_lines = LINES;
    int have_columns = COLS;
    die("the screen must be at least %d lines by %d columns (this one is %d by %d)", lines,
        columns, have_lines, have_columns);
}

// term.h names every capability as a macro (lines, columns...), so it comes
// after the code above that uses such names for its own.
#include <term.h>

void require_cursor_motion(const char *program)
{
    int found = 0;
    if (setupterm(nullptr, 1, &found) != OK)
        return;
    const char *cup = tigetstr("cup");
    bool moves = cup != nullptr && cup != reinterpret_cast<char *>(-1);
    // the screen set-up loads the description again for itself
    del_curterm(cur_term);
    if (!moves) {
        const char *type = std::getenv("TERM");
        std::fprintf(stderr, "%s: the terminal type %s cannot move the cursor\n", program,
                     type != nullptr ? type : "");
        std::exit(1);
    }
}

bool load_terminal_description()
{
    int found = 0;
    return setupterm(nullptr, STDOUT_FILENO, &found) == OK;
}
