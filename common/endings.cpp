// Every way out of a program: the terminal given back once, the one form
// of a message ("NAME: message"), the fixed texts said as they are, and
// the end a noted signal brings.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <curses.h>

#include "internal.h"

namespace {

const char *name_for_messages = "curses-suite";  // replaced by start_program
Life_cycle choices{};                             // as start_program was told
bool restored = false;                            // the restore has run

void default_restore()
{
    curs_set(1);
    endwin();
}

// "NAME: message", and the system's error text after a format that ends
// with ':'.
void say(int error, const char *format, va_list args)
{
    // the sanitizers' checks give the compiler a path with no format at all
    if (format == nullptr)
        format = "";
    std::fprintf(stderr, "%s: ", name_for_messages);
    std::vfprintf(stderr, format, args);
    std::size_t length = std::strlen(format);
    if (length > 0 && format[length - 1] == ':')
        std::fprintf(stderr, " %s", std::strerror(error));
    std::fputc('\n', stderr);
}

}  // namespace

void note_life(const char *name, const Life_cycle &life)
{
    name_for_messages = name;
    choices = life;
}

const char *program_name()
{
    return name_for_messages;
}

bool terminal_restored()
{
    return restored;
}

void restore_terminal_now()
{
    if (restored)
        return;
    restored = true;
    if (choices.restore != nullptr)
        choices.restore();
    else
        default_restore();
}

void leave(int status)
{
    restore_terminal_now();
    std::exit(status);
}

void die(const char *format, ...)
{
    int error = errno;
    restore_terminal_now();
    va_list args;
    va_start(args, format);
    say(error, format, args);
    va_end(args);
    std::exit(1);
}

void warn(const char *format, ...)
{
    int error = errno;
    va_list args;
    va_start(args, format);
    say(error, format, args);
    va_end(args);
}

void die_verbatim(const char *format, ...)
{
    if (format == nullptr)
        format = "";
    restore_terminal_now();
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(1);
}

void die_perror(const char *what)
{
    int error = errno;
    restore_terminal_now();
    errno = error;
    std::perror(what);
    std::exit(1);
}

void die_usage()
{
    const Program_row *row = find_program_row(name_for_messages);
    std::fprintf(stderr, "usage: %s\n", row != nullptr ? row->synopsis : name_for_messages);
    leave(1);
}

void end_if_signalled()
{
    int sig = caught_signal;
    if (sig == 0)
        return;
    restore_terminal_now();
    if (choices.signal_ending != nullptr)
        choices.signal_ending(sig);
    std::exit(1);
}
