// keycodes: the name the curses library gives to every key code, as a check
// of its key naming. One line for each code from -1 to 511 (the top of the
// library's key range): the code in decimal, in octal in a field of five
// (as an unsigned number, so -1 overflows the field), and the name, or
// "(none)" where the library has no name for the code. The codes from 257 up
// are the function keys.
//
// Command line: keycodes (arguments are ignored). No screen is set up and no
// input is read; the list goes to standard output.
//
// Status 0 once the whole list is written; 1, with a message on standard
// error, when standard output cannot take it.
#include <cstdio>

#include <curses.h>

#include "common.h"

namespace {

constexpr int first_code = -1;
constexpr int last_code = KEY_MAX;

constexpr const char *no_name = "(none)";

}  // namespace

int main(int argc, char **argv)
{
    start_program("keycodes", argc, argv, {NO_TERMINAL});
    for (int i = first_code; i <= last_code; ++i) {
        const char *name = keyname(i);
        std::printf("%d(%5o):%s\n", i, static_cast<unsigned>(i), name != nullptr ? name : no_name);
    }
    // a full disk must not look like a list written
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        die("cannot write the list:");
    leave(0);
}
