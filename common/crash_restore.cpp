// The crash restore: what a signal handler gives back, noted beforehand,
// since a handler can make only async-signal-safe calls (write, tcsetattr),
// none of the library's.
#include <array>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>

#include "internal.h"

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
