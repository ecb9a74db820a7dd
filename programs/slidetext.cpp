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
// 1 once the character being shown is out, underline and standout off and
// the cursor visible. ^Z gives the terminal back the same way before the
// program stops; fg (any SIGCONT) hides the cursor again and writes the
// word's placed characters anew on its line, and the word goes on. A
// first "--" is passed over, so "slidetext -- --help" slides "--help".
#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>

#include <curses.h>
#include <termcap.h>

#include "common.h"

namespace {

constexpr const char *default_word = "Hello World";
constexpr const char *default_type = "dumb";
constexpr const char *backspace = "\b";

constexpr int addressed_pause_ms = 10;  // each character shown while sliding
constexpr int counting_pause_ms = 50;   // each character shown while counting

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
bool words_done = false;       // the last word is in

// The line as it stands, for taking the terminal again after a stop.
const char *shown_word = "";   // the word being shown
std::size_t placed = 0;        // its characters in place, in standout
bool counting = false;         // a count-up under way, underline on


// ---- output ----

// Capability strings go out through tputs, which also sends their padding.
void send_cap(const char *s)
{
    tputs(s, 1, emit_char);
}

// A signal ends the program here, between two characters: the pause is
// short enough to be taken as the moment the signal came.
void show_char(int c)
{
    std::putc(c, stdout);
    std::fflush(stdout);
    napms(addressing ? addressed_pause_ms : counting_pause_ms);
    end_if_signalled();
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

// ---- the ending ----

// The cursor visible on every way out, and underline and standout off when
// the words were cut short: once every word is in, neither is on.
void restore_terminal()
{
    if (!words_done) {
        set_underline(false);
        set_standout(false);
    }
    set_cursor_visible(true);
    std::fflush(stdout);
}

// The cursor hidden again and the word's placed characters written anew,
// on the last line (cleared first) or, without cursor addressing, from the
// start of the line the cursor is on; then the underline of a count-up
// under way. The cursor ends where the word left it.
void take_terminal()
{
    set_cursor_visible(false);
    if (addressing) {
        move_to(caps.li - 1, 0);
        send_cap(caps.ce);
    } else {
        std::putc('\r', stdout);
    }
    if (placed > 0) {
        set_standout(true);
        for (std::size_t j = 0; j < placed; ++j) {
            // a word too long to slide has its later characters over the
            // last but one column
            if (addressing && static_cast<long>(j) > caps.co - 2L)
                move_to(caps.li - 1, std::max(caps.co - 2, 0));
            std::putc(shown_word[j], stdout);
        }
        set_standout(false);
    }
    if (counting)
        set_underline(true);
    std::fflush(stdout);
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
        stop_or_continue_if_noted(restore_terminal, take_terminal);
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
    counting = true;
    for (int b = base; b < c; ++b) {
        stop_or_continue_if_noted(restore_terminal, take_terminal);
        show_char(b);
        step_left();
    }
    counting = false;
    set_underline(false);
}

void slide_word(const char *word)
{
    if (addressing) {
        move_to(caps.li - 1, 0);
        send_cap(caps.ce);
    }
    shown_word = word;
    for (std::size_t k = 0; word[k] != '\0'; ++k) {
        placed = k;
        stop_or_continue_if_noted(restore_terminal, take_terminal);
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
    shown_word = "";
    placed = 0;
}

}  // namespace

int main(int argc, char **argv)
{
    int first_word = start_program(
        "slidetext", argc, argv,
        {OWN_TERMINAL_SET_UP | NOTE_FIRST_SIGNALS | WORD_ARGUMENTS, restore_terminal});
    trap_stop_and_continue();
    const char *type = std::getenv("TERM");
    if (type == nullptr || *type == '\0')
        type = default_type;

    // 0: no such type, and nothing is shown; a database that cannot be read
    // (-1) goes on and finds no capabilities
    if (tgetent(entry.data(), type) == 0)
        leave(0);
    screen_started();
    read_capabilities();

    set_cursor_visible(false);
    if (first_word >= argc) {
        slide_word(default_word);
    } else {
        for (int i = first_word; i < argc; ++i)
            slide_word(argv[i]);
    }
    words_done = true;
    leave(0);
}
