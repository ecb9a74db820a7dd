// slidetext: each word of the command line shown on a line of its own,
// drawn straight through the termcap interface (no curses screen). When
// the terminal can address the cursor, each character enters the bottom
// line at the right edge and slides left one column at a time to its place,
// where it is written again in standout. When it cannot, each letter or
// digit counts up in place from 'A', 'a' or '0', the passing characters
// underlined, before the wanted one is written in standout. A newline ends
// each word, so finished words scroll up the screen.
//
// Command line: slidetext [word ...]
//   each argument is one word (blanks included); none shows "Hello World".
//   TERM names the terminal type; unset or empty, "dumb" is used.
//
// Keys: none; nothing is read.
//
// Ends with status 0 after the last word, and at once with status 0 and no
// output when the terminal type has no entry. A signal ends it with status
// 1, underline and standout off and the cursor visible.
#include <array>
#include <cctype>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <curses.h>
#include <termcap.h>

#include "common.h"

namespace {

constexpr const char *default_word = "Hello World";
constexpr const char *default_type = "dumb";
constexpr const char *backspace = "\b";

constexpr int addressed_pause_ms = 10;  // each character shown while sliding
constexpr int counting_pause_ms = 50;   // each character shown while counting

// The signals that mean the program itself went wrong: they get the common
// crash handler, which gives the terminal back and crashes as before.
constexpr std::array<int, 6> crash_signals = {
    SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV,
};

// The capabilities used, each string null when the terminal lacks it. The
// strings are the library's own copies of the entry's: a caller's area for
// tgetstr must hold them all and nothing checks its bound.
struct Termcap {
    const char *ce = nullptr;  // clear to end of line
    const char *cm = nullptr;  // cursor motion, through tgoto
    int li = 0;                // lines
    int co = 0;                // columns
    const char *so = nullptr;  // standout on
    const char *se = nullptr;  // standout off
    const char *us = nullptr;  // underline on
    const char *ue = nullptr;  // underline off
    const char *le = nullptr;  // cursor left
    const char *ve = nullptr;  // cursor visible
    const char *vi = nullptr;  // cursor invisible
};

Termcap caps;                  // read once at start
bool addressing = false;       // ce, cm, li and co all usable
std::array<char, 1024> entry;  // the terminal entry, for tgetent

// ---- output ----

// Sends a capability string: through tputs normally; inside the signal
// handler, where tputs is not safe, byte by byte through emit_char with its
// padding left out.
void send_cap(const char *s)
{
    if (!in_signal) {
        tputs(s, 1, emit_char);
        return;
    }
    for (const char *p = s; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<' && std::strchr(p, '>') != nullptr) {
            p = std::strchr(p, '>');
            continue;
        }
        emit_char(static_cast<unsigned char>(*p));
    }
}

void show_char(int c)
{
    std::putc(c, stdout);
    std::fflush(stdout);
    napms(addressing ? addressed_pause_ms : counting_pause_ms);
}

void move_to(int row, int col)
{
    send_cap(tgoto(caps.cm, col, row));
}

void step_left()
{
    send_cap(caps.le != nullptr ? caps.le : backspace);
}

void set_standout(bool on)
{
    if (caps.so != nullptr && caps.se != nullptr)
        send_cap(on ? caps.so : caps.se);
}

void set_underline(bool on)
{
    if (caps.us != nullptr && caps.ue != nullptr)
        send_cap(on ? caps.us : caps.ue);
}

void set_cursor_visible(bool on)
{
    if (caps.ve != nullptr && caps.vi != nullptr)
        send_cap(on ? caps.ve : caps.vi);
}

// ---- capabilities ----

// With no area, tgetstr answers the library's own copy of the string.
const char *string_cap(const char *id)
{
    return tgetstr(id, nullptr);
}

void read_capabilities()
{
    caps.ce = string_cap("ce");
    caps.li = tgetnum("li");
    caps.co = tgetnum("co");
    caps.cm = string_cap("cm");
    addressing = caps.ce != nullptr && caps.cm != nullptr && caps.li > 0 && caps.co > 0;
    if (!addressing) {
        caps.ce = nullptr;
        caps.cm = nullptr;
        caps.li = 0;
        caps.co = 0;
    }
    caps.so = string_cap("so");
    caps.se = string_cap("se");
    caps.us = string_cap("us");
    caps.ue = string_cap("ue");
    caps.le = string_cap("le");
    caps.ve = string_cap("ve");
    caps.vi = string_cap("vi");
}

// ---- signals ----

// Gives the terminal back and ends here: the loop sleeps between
// characters and could not see a noted signal in time. Output made here
// goes straight to descriptor 1, and whatever stdio still holds of the
// interrupted step is dropped by _exit, so the restore is the last thing
// sent.
void on_signal(int)
{
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    in_signal = 1;
    set_underline(false);
    set_standout(false);
    set_cursor_visible(true);
    _exit(1);
}

void trap_first_signals()
{
    trap_signals(on_signal);
    for (int sig : crash_signals) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == on_signal)
            catch_crash(sig);
    }
}

// ---- the words ----

// The character a count-up starts from: the first of c's letters or digits
// in the C locale, or c itself (nothing to count).
int count_base(unsigned char c)
{
    if (std::isupper(c))
        return 'A';
    if (std::islower(c))
        return 'a';
    if (std::isdigit(c))
        return '0';
    return c;
}

void slide_in(unsigned char c, std::size_t k)
{
    int row = caps.li - 1;
    for (long i = caps.co - 2L; i >= static_cast<long>(k); --i) {
        move_to(row, static_cast<int>(i + 1));
        show_char(' ');
        move_to(row, static_cast<int>(i));
        show_char(c);
    }
    // past the slide the cursor stands after the character: back onto it,
    // or, with no slide at all, onto the column the last one was written in
    step_left();
}

void count_up(unsigned char c)
{
    int base = count_base(c);
    if (base >= c)
        return;
    set_underline(true);
    for (int b = base; b < c; ++b) {
        show_char(b);
        step_left();
    }
    set_underline(false);
}

void slide_word(const char *word)
{
    if (addressing) {
        move_to(caps.li - 1, 0);
        send_cap(caps.ce);
    }
    for (std::size_t k = 0; word[k] != '\0'; ++k) {
        unsigned char c = static_cast<unsigned char>(word[k]);
        if (addressing)
            slide_in(c, k);
        else
            count_up(c);
        set_standout(true);
        show_char(c);
        set_standout(false);
        std::fflush(stdout);
    }
    if (addressing)
        send_cap(caps.ce);
    std::putc('\n', stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *type = std::getenv("TERM");
    if (type == nullptr || *type == '\0')
        type = default_type;

    save_terminal_modes();
    // 0: no such type, and nothing is shown; a database that cannot be read
    // (-1) goes on and finds no capabilities
    if (tgetent(entry.data(), type) == 0)
        return 0;
    prepare_crash_restore();
    read_capabilities();

    trap_first_signals();
    set_cursor_visible(false);
    if (argc < 2) {
        slide_word(default_word);
    } else {
        for (int i = 1; i < argc; ++i)
            slide_word(argv[i]);
    }
    set_cursor_visible(true);
    std::fflush(stdout);
    return 0;
}
