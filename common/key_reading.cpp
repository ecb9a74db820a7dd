// The key reads: each ends the program on a noted signal and on input that
// has ended, puts the screen back after a stop the library did not see,
// and paints everything after a resize.
#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <curses.h>

#include "internal.h"

namespace {

bool stepping = false;  // 's' given to read_frame_key

// A blocking read waits in slices of this many milliseconds: a signal that
// comes just before the read would otherwise wait for the next key.
constexpr int signal_check_ms = 200;

// The window lies wholly on the screen as it is now.
bool on_screen(WINDOW *win)
{
    int top = 0;
    int left = 0;
    int rows = 0;
    int cols = 0;
    getbegyx(win, top, left);
    getmaxyx(win, rows, cols);
    return top >= 0 && left >= 0 && top + rows <= LINES && left + cols <= COLS;
}

// wgetch on win, which refreshes win first when it has changed. A resize
// that the library took in during an earlier refresh (any refresh takes one
// in) may have left a window placed for the larger screen lying beyond the
// new one, and refreshing it then reads outside the screen's rows and
// crashes: the key of such a window is read through stdscr, which the
// library has fitted to the new size, with the window's timeout and keypad.
// That key is the resize's KEY_RESIZE, after which the program lays its
// windows out again.
int get_key(WINDOW *win)
{
    if (win == stdscr || on_screen(win))
        return wgetch(win);
    int delay = wgetdelay(stdscr);
    bool keys = is_keypad(stdscr);
    wtimeout(stdscr, wgetdelay(win));
    keypad(stdscr, is_keypad(win));
    int key = wgetch(stdscr);
    int read_errno = errno;
    wtimeout(stdscr, delay);
    keypad(stdscr, keys);
    errno = read_errno;
    return key;
}

// For a frame loop, whose key read waits for nothing: after its wgetch on
// win gave ERR, tells whether that is because input has ended (end of file,
// or the terminal gone) rather than because no key was typed. A key that
// arrived meanwhile is kept for the next read.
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
    int key = get_key(win);
    if (key == ERR)
        return true;
    ungetch(key);
    return false;
}

// After a resize the terminal may have lost what it showed (a smaller size
// between, which the library never saw): the next refresh paints it all.
int after_resize(int key)
{
    if (key == KEY_RESIZE)
        clearok(curscr, TRUE);
    return key;
}

}  // namespace

void resume_if_continued()
{
    if (!take_continued())
        return;
    // out of program mode on purpose (a shell command running), or leaving
    if (terminal_restored() || isendwin())
        return;
    reset_prog_mode();
    wrefresh(curscr);
}

namespace {

// Waits for a key on win, in slices, and returns it. A noted signal ends
// the program, a stop the library did not see puts the screen back, and
// input that has ended ends the program with the one message.
int wait_for_key(WINDOW *win)
{
    int delay = wgetdelay(win);
    wtimeout(win, signal_check_ms);
    for (;;) {
        end_if_signalled();
        resume_if_continued();
        errno = 0;
        int key = get_key(win);
        if (key != ERR) {
            wtimeout(win, delay);
            return after_resize(key);
        }
        // after a read cut short, the library may hand out an empty read
        // once more, with no error noted: only input that is really gone
        // ends the program
        if (errno != EINTR && input_gone(win)) {
            wtimeout(win, delay);
            die("no more input from the terminal");
        }
    }
}

}  // namespace

int read_key(WINDOW *win)
{
    return wait_for_key(win);
}

int read_frame_key(WINDOW *win)
{
    int key = ERR;
    if (stepping) {
        // a single step waits for a key, whatever cuts the wait short
        key = wait_for_key(win);
    } else {
        // a signal noted while the frame was drawn must not wait for a key
        end_if_signalled();
        resume_if_continued();
        errno = 0;
        key = get_key(win);
        end_if_signalled();
        if (key == ERR && errno != EINTR && input_gone(win))
            die("no more input from the terminal");
        key = after_resize(key);
    }
    if (key == ' ') {
        stepping = false;
        nodelay(win, TRUE);
    } else if (key == 's') {
        stepping = true;
        nodelay(win, FALSE);
    }
    return key;
}

bool single_stepping()
{
    return stepping;
}

int read_key_within(WINDOW *win, int ms)
{
    end_if_signalled();
    resume_if_continued();
    wtimeout(win, ms);
    errno = 0;
    int key = get_key(win);
    end_if_signalled();
    if (key == ERR && errno != EINTR && input_gone(win))
        die("no more input from the terminal");
    return after_resize(key);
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
