// The programs' terminal type in its own sequences, read from its
// description: the clean page the tour starts each program on, the bytes
// that undo whatever a program left on, and what the judge of the terminal
// given back looks for. Nothing here is xterm's unless the description says
// so: under vt52 or an hp terminal the tour writes theirs.
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// before the terminal headers, whose capability names are macros
#include "tour.h"

#include <curses.h>
#include <term.h>

namespace tour {

Sequences sequences;

namespace {

std::mutex blessed_lock;  // the jobs note their screens one at a time

// A capability's string without its padding ("$<5>"), which a write here
// cannot turn into a delay and a program's output never holds as it is;
// "" when the type has none.
std::string capability(const char *name)
{
    const char *s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<const char *>(-1))
        return "";
    std::string out;
    for (const char *p = s; *p != '\0'; ++p) {
        const char *end = p[0] == '$' && p[1] == '<' ? std::strchr(p, '>') : nullptr;
        if (end != nullptr)
            p = end;
        else
            out += *p;
    }
    return out;
}

}  // namespace

void note_blessed(const std::string &path)
{
    std::lock_guard<std::mutex> hold(blessed_lock);
    setting.blessed.push_back(path);
}

void load_sequences()
{
    // the description the tour plays on is loaded already; headless, the
    // type the programs are given is loaded here
    if (cur_term == nullptr) {
        int error = 0;
        if (setupterm(setting.term.c_str(), STDOUT_FILENO, &error) != OK)
            return;  // no description: the programs refuse it too, and say so
    }
    Sequences &q = sequences;
    std::string cup = capability("cup");
    q.ecma48 = cup.compare(0, 2, "\033[") == 0;
    q.xterm_mouse = capability("kmous").compare(0, 2, "\033[") == 0;
    q.clear = capability("clear");
    q.enter_alt = capability("smcup");
    q.leave_alt = capability("rmcup");
    q.hide_cursor = capability("civis");
    q.show_cursor = capability("cnorm");
    q.bright_cursor = capability("cvvis");
    q.keypad_on = capability("smkx");
    q.keypad_off = capability("rmkx");
    q.attrs_off = capability("sgr0");
    q.attributes = {
        {capability("bold"), ""},  {capability("rev"), ""},
        {capability("blink"), ""}, {capability("dim"), ""},
        {capability("smso"), capability("rmso")},
        {capability("smul"), capability("rmul")},
    };
    // in the order a program's own ending sends them
    q.leave = q.attrs_off + q.show_cursor + q.keypad_off + q.leave_alt;
    // a terminal that reports the mouse the xterm way is told to stop (no
    // standard capability says how)
    if (q.xterm_mouse)
        q.leave += "\033[?1000l\033[?1002l\033[?1003l\033[?1006l";
}

}  // namespace tour
