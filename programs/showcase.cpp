// showcase: windows, subwindows, colour pairs, borders, backgrounds and
// characters read back from a window. One window of 14 lines by 48 columns
// stands in the middle of the screen and runs a cycle of scenes for ever:
// random letters, three overlapping subwindows, a map with a blinking
// banner, a line of messages scrolling in from the right, a band of the map
// read back and rewritten in another colour, and three bouncing characters
// that leave trails. From the second cycle on the window keeps the map's
// background, so every erase fills it with that.
//
// Command line: showcase (arguments are ignored; --help or --version
// alone answers on standard output and ends).
//
// Keys (echoed into the window, as typed): any key ends the letters, the
// scrolling line (keys typed ahead are then thrown away) and the bouncing
// characters, and ends the pause after the subwindows. At the two prompts
// 'q' or 'Q' ends the program and any other key goes on. The pause and the
// prompts give way by themselves after about six seconds.
//
// A resize is no key: it ends no scene, pause or prompt. The window shows in
// the middle of the new screen, or, on a screen smaller than 14 lines by 48
// columns, as much of it as fits from its top left corner; the scenes go on
// in the whole window all the same, and it shows whole again once the
// screen holds it.
//
// Ends with status 0 after 'q' or 'Q' at a prompt, and with status 1 on the
// interrupt signal, on a screen smaller than 14 lines by 48 columns (saying
// so), and when the keyboard input ends.
//
// The random generator is never seeded, so every run draws the same letters
// and starts the bouncing characters at the same places.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <curses.h>

#include "common.h"

namespace {

constexpr int H = 14;  // window lines
constexpr int W = 48;  // window columns

constexpr int letter_count = 5000;
constexpr int last_a = 2000;            // the letter drawn at this count is the last 'a'
constexpr int wait_seconds = 5;         // a pause gives way once more than this has passed
constexpr int map_left = 8;
constexpr int map_step_ms = 50;
constexpr int scroll_line = H / 2;
constexpr int scroll_width = W - 2;     // L: columns 1 to 46
constexpr int scroll_step_ms = 100;
constexpr int scroll_appends = 6;       // the scene ends once this many messages are appended
constexpr int band_line = 4;
constexpr int band_first = 2;
constexpr int band_last = W - 5;
constexpr int bounce_step_ms = 100;

enum Pair : short {
    PAIR_LETTERS = 1,
    PAIR_BORDER = 2,
    PAIR_B_LETTERS = 3,
    PAIR_MAP = 4,
    PAIR_BANNER = 5,
    PAIR_SCROLL = 6,
    PAIR_BAND = 7,
    PAIR_MOVING = 8,  // defined anew before every use
};

// A crude map of a country, row 1 first; the empty row ends the drawing.
constexpr std::array<const char *, 12> map_rows = {{
    "           A           A ",
    "    N.T. AAAAA       AAAA ",
    "     AAAAAAAAAAA  AAAAAAAA ",
    "   AAAAAAAAAAAAAAAAAAAAAAAAA Qld.",
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAA ",
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA ",
    " AAAAAAAAAAAAAAAAAAAAAAAAAAAA ",
    "   AAAAAAAAAAAAAAAAAAAAAAAAA N.S.W.",
    "W.A. AAAAAAAAA      AAAAAA Vic.",
    "       AAA   S.A.     AA",
    "                       A  Tas.",
    "",
}};

constexpr std::array<const char *, 6> messages = {{
    "Hello from the Land Down Under",
    "The Land of crocs. and a big Red Rock",
    "Where the sunflower runs along the highways",
    "the dusty red roads lead one to loneliness",
    "Blue sky in the morning and",
    "freezing nights and twinkling stars",
}};

constexpr const char *banner = " Tavistel 2.1 for DOS, OS/2 and Unix";
constexpr const char *separator = " ... ";
constexpr const char *prompt = " Type a key to continue or 'Q' to quit ";

struct Colours {
    short fg;
    short bg;
};

struct Subwindow_look {
    Colours colours;
    const char *title;
};

constexpr std::array<Subwindow_look, 3> subwindow_looks = {{
    {{COLOR_RED, COLOR_BLUE}, "Sub-window 1"},
    {{COLOR_CYAN, COLOR_MAGENTA}, "Sub-window 2"},
    {{COLOR_YELLOW, COLOR_GREEN}, "Sub-window 3"},
}};

// A bouncing character: where it is, and which way it goes on each axis.
struct Mover {
    chtype ch;
    Colours colours;
    int x;
    int y;
    bool x_up;
    bool y_up;
};

// The showcase window's picture, whole at any screen size: a pad, which the
// library leaves as it is when the screen is resized, where it would cut a
// window to a smaller screen and lose what was drawn beyond the cut.
WINDOW *win;
// The window on the screen that shows the picture: at its designed size in
// the middle of the screen, or as much of it as a smaller screen holds,
// from its top left corner.
WINDOW *view;
// The scrolling text: at most 45 characters left over, the separator and
// the longest message (45 + 5 + 43), and the terminator.
std::array<char, 94> scroll_buffer;
std::array<chtype, band_last - band_first + 1> saved_band;  // line 4 as it was
int saved_count;                                            // cells of it saved

// ---- the window on the screen ----

struct Place {
    int top;
    int left;
    int lines;
    int cols;
};

// Where the view belongs on the screen as it is now.
Place view_place()
{
    int top = std::max(0, (LINES - H) / 2);
    int left = std::max(0, (COLS - W) / 2);
    return {top, left, std::min(H, LINES - top), std::min(W, COLS - left)};
}

bool in_place(WINDOW *w, const Place &p)
{
    return w != nullptr && getbegy(w) == p.top && getbegx(w) == p.left && getmaxy(w) == p.lines &&
           getmaxx(w) == p.cols;
}

// Makes the view again at its place and has the next refresh paint the
// whole screen: what stood around the old place is gone with the blank of
// the standard screen.
void lay_out_view(const Place &p)
{
    if (view != nullptr)
        delwin(view);
    view = newwin(p.lines, p.cols, p.top, p.left);
    if (view == nullptr)
        die("cannot make the window");
    clearok(curscr, TRUE);
    touchwin(stdscr);
    wnoutrefresh(stdscr);
}

// Brings the screen up to date with the picture. A resize that the library
// took in the middle of a refresh leaves the view cut, or beyond the edge of
// a narrower screen, or grown with a screen it filled; it is laid out again
// first, since refreshing it there would copy cells outside the screen.
void show()
{
    Place p = view_place();
    if (!in_place(view, p))
        lay_out_view(p);
    copywin(win, view, 0, 0, 0, 0, p.lines - 1, p.cols - 1, FALSE);
    wmove(view, std::min(getcury(win), p.lines - 1), std::min(getcurx(win), p.cols - 1));
    wrefresh(view);
}

// After a resize: the view at its place for the new size, the whole screen
// painted again.
void show_resized()
{
    lay_out_view(view_place());
    show();
}

// ---- keys ----

// A key within ms milliseconds, or ERR. The keys are read from the view, so
// that the library echoes them there; the picture gets the same echo. A
// resize is no key: the picture is shown again for the new size, and ERR
// lets the scene or the wait go on.
int key_within(int ms)
{
    if (!in_place(view, view_place()))
        show();
    int key = read_key_within(view, ms);
    if (key == KEY_RESIZE) {
        show_resized();
        return ERR;
    }
    if (key != ERR && key < KEY_MIN)
        waddch(win, static_cast<chtype>(key));
    return key;
}

// A key if one has come, ERR otherwise; never waits.
int key_now()
{
    return key_within(0);
}

// Waits for a key until more than five seconds of the clock have passed
// (about six). Returns 1 for 'q' or 'Q', 0 for any other key and when the
// time runs out. The wait sleeps in the library's timed read.
int pause_for_key()
{
    timespec start{};
    clock_gettime(CLOCK_REALTIME, &start);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_sec - start.tv_sec > wait_seconds)
            return 0;
        long left_ms = (start.tv_sec + wait_seconds + 1 - now.tv_sec) * 1000 -
                       now.tv_nsec / 1000000;
        int key = key_within(static_cast<int>(left_ms > 0 ? left_ms : 1));
        if (key == 'q' || key == 'Q')
            return 1;
        if (key != ERR)
            return 0;
    }
}

// ---- the scenes ----

void letters_scene()
{
    init_pair(PAIR_LETTERS, COLOR_WHITE, COLOR_BLUE);
    wattrset(win, COLOR_PAIR(PAIR_LETTERS));
    werase(win);
    init_pair(PAIR_BORDER, COLOR_RED, COLOR_RED);
    wattrset(win, COLOR_PAIR(PAIR_BORDER));
    wborder(win, ACS_VLINE, ACS_VLINE, ACS_HLINE, ACS_HLINE, 0, 0, 0, 0);
    show();
    wattrset(win, COLOR_PAIR(PAIR_LETTERS));

    chtype letter = 'a';
    for (int i = 0; i < letter_count; ++i) {
        // x first: the order fixes where each letter lands
        int x = std::rand() % (W - 2) + 1;
        int y = std::rand() % (H - 2) + 1;
        mvwaddch(win, y, x, letter);
        show();
        if (key_now() != ERR)
            return;
        if (i == last_a) {
            letter = 'b';
            init_pair(PAIR_B_LETTERS, COLOR_CYAN, COLOR_YELLOW);
            wattr_on(win, COLOR_PAIR(PAIR_B_LETTERS), nullptr);
        }
    }
}

// Three subwindows in a cascade, each erased and titled in pair 8 defined
// anew for it. Their drawing stays in the window after they are deleted.
void subwindow_scene()
{
    int h = getmaxy(win) / 3;
    int w = getmaxx(win) / 3;
    std::array<WINDOW *, 3> subs{};
    bool made = true;
    for (std::size_t k = 0; k < subs.size(); ++k) {
        int step = static_cast<int>(k);
        subs[k] = subpad(win, h, w, 3 + step, 5 + 3 * step);
        made = made && subs[k] != nullptr;
    }
    if (!made) {
        for (WINDOW *sub : subs) {
            if (sub != nullptr)
                delwin(sub);
        }
        return;
    }
    for (std::size_t k = 0; k < subs.size(); ++k) {
        const Subwindow_look &look = subwindow_looks[k];
        init_pair(PAIR_MOVING, look.colours.fg, look.colours.bg);
        wattrset(subs[k], COLOR_PAIR(PAIR_MOVING));
        werase(subs[k]);
        mvwaddstr(subs[k], 0, 3, look.title);
        show();
    }
    for (WINDOW *sub : subs)
        delwin(sub);
    pause_for_key();
}

void map_scene()
{
    init_pair(PAIR_MAP, COLOR_YELLOW, COLOR_GREEN);
    wbkgd(win, A_BOLD | COLOR_PAIR(PAIR_MAP));
    wattrset(win, A_BOLD | COLOR_PAIR(PAIR_MAP));
    werase(win);
    show();
    wattrset(win, COLOR_PAIR(PAIR_BORDER));
    wborder(win, ' ', ' ', ' ', ' ', 0, 0, 0, 0);
    show();
    wattrset(win, A_BOLD | COLOR_PAIR(PAIR_MAP));
    for (int r = 1; map_rows[r - 1][0] != '\0'; ++r) {
        mvwaddstr(win, r, map_left, map_rows[r - 1]);
        show();
        napms(map_step_ms);
        end_if_signalled();
    }
}

void banner_scene()
{
    init_pair(PAIR_BANNER, COLOR_BLUE, COLOR_WHITE);
    wattrset(win, A_BLINK | COLOR_PAIR(PAIR_BANNER));
    mvwaddstr(win, H - 2, 6, banner);
    show();
}

// Appends text to the scrolling buffer, as much as fits.
void append_scroll(const char *text)
{
    std::size_t used = std::strlen(scroll_buffer.data());
    std::size_t room = scroll_buffer.size() - 1 - used;
    std::strncat(scroll_buffer.data(), text, room);
}

// The messages enter from the right one character a step, with their right
// end at column 45, until they fill columns 1 to 46; then the line moves
// left a column a step. It ends in the step that appends the sixth message.
void scroll_scene()
{
    init_pair(PAIR_SCROLL, COLOR_YELLOW, COLOR_WHITE);
    wattrset(win, COLOR_PAIR(PAIR_SCROLL));
    scroll_buffer[0] = '\0';
    append_scroll(messages[0]);
    int n = 0;
    int j = 1;
    while (n < scroll_appends) {
        while (std::strlen(scroll_buffer.data()) < static_cast<std::size_t>(scroll_width)) {
            append_scroll(separator);
            ++n;
            append_scroll(messages[n % messages.size()]);
        }
        if (j < scroll_width) {
            mvwaddnstr(win, scroll_line, scroll_width - j, scroll_buffer.data(), j);
        } else {
            mvwaddnstr(win, scroll_line, 1, scroll_buffer.data(), scroll_width);
        }
        show();
        if (key_now() != ERR) {
            flushinp();
            return;
        }
        if (j >= scroll_width) {
            std::size_t length = std::strlen(scroll_buffer.data());
            std::memmove(scroll_buffer.data(), scroll_buffer.data() + 1, length);
        }
        ++j;
        napms(scroll_step_ms);
    }
}

// Reads line 4 back cell by cell, keeps each cell and writes its character
// again, so that it takes the window's attribute: pair 7.
void band_scene()
{
    init_pair(PAIR_BAND, COLOR_RED, COLOR_GREEN);
    wattr_on(win, COLOR_PAIR(PAIR_BAND), nullptr);
    saved_count = 0;
    for (int x = band_first; x <= band_last; ++x) {
        if (wmove(win, band_line, x) == ERR)
            break;
        chtype cell = winch(win);
        saved_band[saved_count++] = cell;
        waddch(win, cell & A_CHARTEXT);
    }
    show();
}

// The saved cells go back whole, attributes and colours included.
void restore_band()
{
    for (int x = band_first; x <= band_last && x - band_first < saved_count; ++x) {
        mvwaddch(win, band_line, x, saved_band[x - band_first]);
    }
    show();
}

// 1 when the prompt was answered with 'q' or 'Q'.
int prompt_scene()
{
    wattrset(win, COLOR_PAIR(PAIR_BANNER));
    mvwaddstr(win, H - 2, 5, prompt);
    show();
    return pause_for_key();
}

// A start from 2 to limit - 3; a window shrunk by a resize still gets one.
int bounce_start(int limit)
{
    int span = limit - 4 > 0 ? limit - 4 : 1;
    return std::rand() % span + 2;
}

// One step on one axis; the direction turns at 1 and at limit - 2.
void bounce_step(int &v, bool &up, int limit)
{
    v += up ? 1 : -1;
    if (v <= 1 || v >= limit - 2)
        up = !up;
}

void bounce_scene()
{
    int h = getmaxy(win);
    int w = getmaxx(win);
    std::array<Mover, 3> movers = {{
        {'O', {COLOR_RED, COLOR_BLUE}, 0, 0, true, true},
        {'*', {COLOR_BLUE, COLOR_RED}, 0, 0, true, false},
        {'@', {COLOR_YELLOW, COLOR_WHITE}, 0, 0, false, true},
    }};
    for (Mover &m : movers) {
        m.x = bounce_start(w);
        m.y = bounce_start(h);
    }
    while (key_now() == ERR) {
        for (Mover &m : movers) {
            bounce_step(m.x, m.x_up, w);
            bounce_step(m.y, m.y_up, h);
        }
        for (const Mover &m : movers) {
            init_pair(PAIR_MOVING, m.colours.fg, m.colours.bg);
            wattrset(win, COLOR_PAIR(PAIR_MOVING));
            mvwaddch(win, m.y, m.x, m.ch);
        }
        wmove(win, 0, 0);
        show();
        napms(bounce_step_ms);
        end_if_signalled();
    }
}

}  // namespace

int main(int argc, char **argv)
{
    start_program("showcase", argc, argv, {NOTE_SIGINT});
    initscr();
    screen_started();
    start_color();
    cbreak();

    // The library would make a window hanging off a smaller screen.
    require_screen(H, W);
    win = newpad(H, W);
    if (win == nullptr)
        die("cannot make the window");
    lay_out_view(view_place());

    for (;;) {
        letters_scene();
        subwindow_scene();
        map_scene();
        banner_scene();
        scroll_scene();
        band_scene();
        if (prompt_scene() == 1)
            break;
        restore_band();
        bounce_scene();
        if (prompt_scene() == 1)
            break;
    }
    leave(0);
}
