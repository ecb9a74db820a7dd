// cornercheck: tests whether the curses library can write the lower-right
// corner cell of the screen without making the terminal scroll. A box is
// drawn around the whole screen every frame, and seven marks run around
// its edge over the box, so that the corners, the lower-right one
// included, are written again and again. If a corner write scrolls the
// terminal, the top edge of the box goes missing, which the message in the
// middle of the screen tells the user to look for; a terminal that lacks
// the capabilities the test needs gets a message saying so instead.
//
// Command line: cornercheck (arguments are not examined; --help or
// --version alone answers on standard output and ends).
// Keys: 'q' ends with status 0; 's' single-steps, each frame waiting for a
// key; blank lets the frames run on by themselves, as at the start. A
// resize erases the screen and draws the messages for the new size; it is
// no key: single-stepping, the same frame is shown again. Keypad keys are
// keys like any other, in whatever form the terminal sends them.
// Input that ends (closed, or the terminal gone) ends it with a message,
// status 1.
//
// No signal is trapped: an interrupt gives the terminal back and then ends
// the program as it ends any other.
#include <array>
#include <cstdio>

#include <curses.h>

#include "common.h"

namespace {

constexpr int message_col = 4;
constexpr int frame_ms = 50;

// The library's name is read from the library itself; reports go to a
// placeholder address to be replaced by whoever ships the test.
constexpr const char *report_address = "curses-reports@example.org";

constexpr std::array<const char *, 3> able_text = {
    "This is a test of access to the lower right corner.\n",
    "If the top of the box is missing, the test failed.\n",
    "Please report this (with a copy of your terminfo entry).\n",
};

constexpr std::array<const char *, 2> lacking_text = {
    "Your terminal lacks the capabilities needed to address the\n",
    "lower-right-hand corner of the screen.\n",
};

// One character running around the edge. Along a row (vertical 0) col
// moves by step; along a column, row does. At an edge the mark turns: step
// takes the sign rule of turn, and the mark steps once along the new line.
struct Mark {
    int row;
    int col;
    int vertical;
    int turn;
    int step;
    chtype glyph;
};

constexpr std::array<Mark, 7> start_marks = {{
    {0, 0, 0, -1, 1, '+' | A_BOLD},
    {0, 0, 1, +1, 2, 'X'},
    {0, 0, 1, -1, 3, 'Y'},
    {0, 8, 0, -1, 1, '+' | A_BOLD},
    {0, 9, 0, -1, 1, '+' | A_BOLD},
    {1, 0, 1, +1, 1, '*' | A_REVERSE},
    {2, 0, 1, +1, 1, '*' | A_REVERSE},
}};

std::array<Mark, 7> marks = start_marks;  // where the marks go next; kept across resizes
std::array<Mark, 7> drawn = start_marks;  // where the last frame drew them

bool present(const char *cap)
{
    return cap != nullptr && cap != reinterpret_cast<const char *>(-1);
}

// The terminal can write its corner without scrolling: it can insert a
// character, or its right margin wraps (am), or wrapping can be turned off
// and on again (smam and rmam).
bool corner_addressable()
{
    if (has_ic())
        return true;
    if (tigetflag("am") > 0)
        return true;
    return present(tigetstr("smam")) && present(tigetstr("rmam"));
}

// "to the NAME maintainers, at ADDRESS.\n", NAME being the first word of
// the library's version string ("curses" when it has none).
void put_report_line(int row)
{
    const char *version = curses_version();
    int name_length = 0;
    if (version != nullptr) {
        while (version[name_length] != '\0' && version[name_length] != ' ' && name_length < 64)
            ++name_length;
    }
    if (name_length == 0) {
        version = "curses";
        name_length = 6;
    }
    std::array<char, 160> line{};
    std::snprintf(line.data(), line.size(), "to the %.*s maintainers, at %s.\n", name_length,
                  version, report_address);
    mvwaddnstr(stdscr, row, message_col, line.data(), -1);
}

// The messages around the middle row, tested afresh for the terminal.
void draw_messages()
{
    int middle = LINES / 2;
    if (corner_addressable()) {
        for (std::size_t i = 0; i < able_text.size(); ++i)
            mvwaddnstr(stdscr, middle - 1 + static_cast<int>(i), message_col, able_text[i], -1);
        put_report_line(middle + 2);
    } else {
        for (std::size_t i = 0; i < lacking_text.size(); ++i)
            mvwaddnstr(stdscr, middle - 1 + static_cast<int>(i), message_col, lacking_text[i],
                       -1);
    }
}

// Draws the mark where it stands, when that is on the screen, then moves
// it on; a mark turned off the screen is brought back by its next move.
void move_mark(Mark &m)
{
    mvwaddch(stdscr, m.row, m.col, m.glyph);

    if (m.vertical == 0) {
        m.col += m.step;
        if (m.col >= COLS || m.col < 0) {
            m.col = m.col < 0 ? 0 : COLS - 1;
            m.step = -m.turn * m.step;
            m.row += m.step;
            m.vertical = 1;
        }
    } else {
        m.row += m.step;
        if (m.row >= LINES || m.row < 0) {
            m.row = m.row < 0 ? 0 : LINES - 1;
            m.step = m.turn * m.step;
            m.col += m.step;
            m.vertical = 0;
        }
    }
}

void draw_frame()
{
    wborder(stdscr, 0, 0, 0, 0, 0, 0, 0, 0);
    drawn = marks;
    for (Mark &m : marks)
        move_mark(m);
}

// The last frame once more, no mark moved.
void draw_last_frame()
{
    wborder(stdscr, 0, 0, 0, 0, 0, 0, 0, 0);
    for (const Mark &m : drawn)
        mvwaddch(stdscr, m.row, m.col, m.glyph);
}

}  // namespace

int main(int argc, char **argv)
{
    start_program("cornercheck", argc, argv);
    initscr();
    screen_started();
    noecho();
    cbreak();
    nodelay(stdscr, TRUE);
    curs_set(0);
    // the hidden cursor is never needed in its place: no bytes to put it there
    leaveok(stdscr, TRUE);
    keypad(stdscr, TRUE);

    draw_messages();
    draw_frame();
    for (;;) {
        // also brings the terminal up to date
        switch (read_frame_key(stdscr)) {
        case 'q':
            leave(0);
        case KEY_RESIZE:
            werase(stdscr);
            draw_messages();
            // a resize is no key: single-stepping, the frame shown stays,
            // at the new size; running, the frames go on at once
            if (single_stepping())
                draw_last_frame();
            else
                draw_frame();
            continue;
        }
        napms(frame_ms);
        draw_frame();
    }
}
