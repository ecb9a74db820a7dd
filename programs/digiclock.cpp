// digiclock: the time of day as six big digits, HH:MM:SS on the 24-hour
// clock, drawn as blocks of coloured blank cells inside a line-drawn box,
// with the date below the box. About once a second the time is read again
// and only the cells that change are written: a changed digit flips into
// place row by row or, with -s, scrolls upwards into place, entering from
// the bottom edge of the box.
//
// Command line: digiclock [-n] [-s] [count]
//   -n     take keyboard input from /dev/null (the clock runs unattended;
//          a signal then ends it at once, with no message)
//   -s     scroll changed digits into place instead of flipping them
//   count  end after that many passes; 0, none or negative: run on
//
// Keys: 'q' ends after this pass; 's' stops the clock, so that each key
// advances it by one pass; space lets it run again; '?' redraws everything
// without using up a pass of the count. A resize is no key: it shows the
// clock as it stands at the new size (a stopped clock stays stopped), and
// does not use up a pass either.
//
// Ends with status 0 when the count runs out or after 'q', and with status 1
// after a usage error, a terminal that cannot be opened, the end of its input
// ("digiclock: no more input from the terminal"), or SIGINT/SIGTERM
// ("digiclock terminated by signal N" unless -n is given). --help and
// --version answer on standard output.
//
// The layout is fixed at 17 lines by 65 columns; on a smaller screen the
// part that fits is shown and the clock keeps running. The clock is drawn on
// a canvas of at least that size and copied onto the screen before each
// refresh, so that a screen grown back shows all of it again.
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include <curses.h>

#include "common.h"

namespace {

// Pictures of 5 rows by 3 columns: the digits 0 to 9, then the colon. Glyph
// row r is the 3-bit group at bits (4 - r) * 3; the bit of value 4 is the
// left column.
constexpr std::array<std::int16_t, 11> digit_glyphs = {
    31599, 4681, 29671, 29647, 23497, 31183, 31215, 29257, 31727, 31695, 1040,
};
constexpr int colon = 10;

// Bit positions of the fields' lowest bit in a row bitmap; bit 26 is the
// leftmost cell.
constexpr int seconds_units = 0;
constexpr int seconds_tens = 4;
constexpr int right_colon = 7;
constexpr int minutes_units = 10;
constexpr int minutes_tens = 14;
constexpr int left_colon = 17;
constexpr int hours_units = 20;
constexpr int hours_tens = 24;
constexpr int top_bit = 26;

// Rows 0 to 4 hold the glyphs; row 5 is the entry row on the box's bottom
// edge, where scrolled digits come in.
constexpr int glyph_rows = 5;
constexpr int all_rows = 6;

constexpr int digit_top = 10;    // screen row of glyph row 0
constexpr int digit_left = 10;   // screen column of the leftmost cell
constexpr int box_top = 9;
constexpr int box_bottom = 15;
constexpr int box_left = 9;
constexpr int box_right = 64;
constexpr int edge_length = 54;  // cells between the corners
constexpr int side_length = 5;
constexpr int date_row = 16;
constexpr int date_col = 30;
constexpr int layout_lines = 17;
constexpr int layout_cols = 65;

constexpr int flip_wait_ms = 1000;
constexpr int scroll_wait_ms = 500;
constexpr int scroll_step_ms = 85;

enum Pair : short {
    PAIR_LIT = 1,    // lit digit cells: blanks on red
    PAIR_DARK = 2,   // cleared digit cells and the date line
    PAIR_BOX = 3,    // the box
};

constexpr std::array<const char *, 7> usage_text = {
    "Usage: digiclock [options] [count]",
    "",
    "Options:",
    "  -n  redirect input to /dev/null",
    "  -s  scroll each number into place, rather than flipping",
    "",
    "If you specify a count, digiclock runs for that number of seconds",
};

// Enough blanks for the widest run of cells, two columns each.
constexpr const char *blanks =
    "                                                      ";

using Rows = std::array<std::uint32_t, all_rows>;

Rows goal_rows{};                        // the picture of the time just read
Rows frame_rows{};                       // the frame to be shown next
Rows shown_rows{};                       // what the screen holds now
std::uint32_t change_mask = 0;           // fields that differ in this pass
int count = 0;                           // passes left; 0 or less: run on
bool scroll_mode = false;                // -s
bool null_input = false;                 // -n
bool colors = false;                     // the terminal has colours
WINDOW *canvas = nullptr;                // the clock, never smaller than its layout

// With -n no key read is ever waited on and the clock must stop at once, so
// the terminal is given back from the handler itself, with the writes a
// handler may make, and the program ends there. Otherwise the signal is only
// noted and the key read at the end of the pass under way ends the program.
void end_at_once(int)
{
    restore_terminal_in_signal();
    _exit(1);
}

// Puts end_at_once in place of the noting handler for SIGINT and SIGTERM;
// a signal ignored from the start stays ignored.
void end_signals_at_once()
{
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = end_at_once;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

// The message a noted signal ends the clock with, once the terminal is back.
[[noreturn]] void end_with_signal_message(int sig)
{
    die_verbatim(digiclock_signal_format, sig);
}

[[noreturn]] void usage()
{
    die_usage(usage_text);
}

void parse_command_line(int argc, char *argv[])
{
    int opt;
    while ((opt = getopt(argc, argv, "sn")) != -1) {
        switch (opt) {
        case 'n':
            null_input = true;
            break;
        case 's':
            scroll_mode = true;
            break;
        default:
            usage();
        }
    }
    if (argc - optind > 1)
        usage();
    if (optind < argc)
        count = int_from_text(argv[optind]);
}

// newterm on the null device for -n, initscr otherwise; then the modes and
// the colours.
void start_screen()
{
    if (null_input) {
        FILE *null_device = std::fopen("/dev/null", "r");
        if (null_device == nullptr)
            die("/dev/null:");
        const char *term = std::getenv("TERM");
        if (term == nullptr || newterm(term, stdout, null_device) == nullptr)
            die_verbatim("%s", digiclock_no_terminal_text);
    } else {
        initscr();
    }
    screen_started();
    cbreak();
    noecho();
    nodelay(stdscr, TRUE);
    curs_set(0);
    // the cursor is hidden and never needed anywhere: it is left where the
    // last change put it, with no move to place it after each refresh
    leaveok(stdscr, TRUE);

    colors = has_colors();
    if (colors) {
        short background = setup_colors();
        init_pair(PAIR_LIT, COLOR_BLACK, COLOR_RED);
        init_pair(PAIR_DARK, COLOR_RED, background);
        init_pair(PAIR_BOX, COLOR_WHITE, background);
    }
    canvas = open_canvas(layout_lines, layout_cols);
    if (canvas == nullptr)
        die("out of memory");
    if (colors)
        wattrset(canvas, COLOR_PAIR(PAIR_DARK));
}

// The box around the digits. The bottom edge is rewritten from the cells
// themselves, so that it keeps the colour each cell last had: in scroll mode
// that is the colour of the digit row passing through it.
void draw_box()
{
    if (colors)
        wattrset(canvas, COLOR_PAIR(PAIR_BOX));
    mvwaddch(canvas, box_top, box_left, ACS_ULCORNER);
    mvwhline(canvas, box_top, box_left + 1, ACS_HLINE, edge_length);
    mvwaddch(canvas, box_top, box_right, ACS_URCORNER);
    mvwaddch(canvas, box_bottom, box_left, ACS_LLCORNER);

    std::array<chtype, edge_length + 1> edge{};
    if (wmove(canvas, box_bottom, box_left + 1) == OK) {
        int got = winchnstr(canvas, edge.data(), edge_length);
        if (got != ERR && wmove(canvas, box_bottom, box_left + 1) == OK) {
            for (int i = 0; i < got && edge[i] != 0; ++i)
                edge[i] = (edge[i] & ~A_CHARTEXT) | ACS_HLINE;
            waddchnstr(canvas, edge.data(), got);
        }
    }

    mvwaddch(canvas, box_bottom, box_right, ACS_LRCORNER);
    mvwvline(canvas, box_top + 1, box_left, ACS_VLINE, side_length);
    mvwvline(canvas, box_top + 1, box_right, ACS_VLINE, side_length);
    if (colors)
        wattrset(canvas, COLOR_PAIR(PAIR_DARK));
}

// Nothing is shown after this, so the next pass draws the whole time anew.
void restart()
{
    goal_rows.fill(0);
    frame_rows.fill(0);
    shown_rows.fill(0);
    werase(canvas);
    wclear(stdscr);
    draw_box();
}

// ORs the glyph into the goal picture at the field whose lowest bit is
// shift; a field that differs from the screen goes wholly into change_mask.
void place_glyph(int value, int shift)
{
    std::uint32_t m = 7u << shift;
    auto glyph = static_cast<std::uint32_t>(digit_glyphs[value]);
    for (int r = 0; r < glyph_rows; ++r) {
        goal_rows[r] |= ((glyph >> ((4 - r) * 3)) & 7u) << shift;
        change_mask |= (goal_rows[r] ^ shown_rows[r]) & m;
    }
    if (change_mask & m)
        change_mask |= m;
}

// Blanks over `cells` adjacent cells of digit row r from bit position j,
// after one cursor move.
void write_run(int r, int j, int cells)
{
    mvwaddnstr(canvas, digit_top + r, digit_left + 2 * j, blanks, 2 * cells);
}

// Writes the cells that turn on (lighting) or off, with the attribute in
// force; the clearing sweep also records the frame as shown.
void sweep(bool lighting)
{
    for (int r = 0; r < all_rows; ++r) {
        std::uint32_t d = (frame_rows[r] ^ shown_rows[r]) &
                          (lighting ? frame_rows[r] : shown_rows[r]);
        int j = 0;
        while (j <= top_bit) {
            if ((d & (1u << (top_bit - j))) == 0) {
                ++j;
                continue;
            }
            int start = j;
            while (j <= top_bit && (d & (1u << (top_bit - j))) != 0)
                ++j;
            write_run(r, start, j - start);
        }
        if (!lighting)
            shown_rows[r] = frame_rows[r];
    }
}

void set_lighting()
{
    if (colors)
        wattr_on(canvas, COLOR_PAIR(PAIR_LIT), nullptr);
    else
        wattr_on(canvas, A_STANDOUT, nullptr);
}

void set_clearing()
{
    if (colors)
        wattr_on(canvas, COLOR_PAIR(PAIR_DARK), nullptr);
    else
        wattr_off(canvas, A_STANDOUT, nullptr);
}

// Moves the changed fields one step towards the goal: in flip mode glyph
// row k takes its new value, in scroll mode every changed field moves up a
// row and row k of the new glyph enters from the bottom edge.
void advance_frame(int k)
{
    if (scroll_mode) {
        for (int r = 0; r < glyph_rows; ++r)
            frame_rows[r] = (frame_rows[r] & ~change_mask) | (frame_rows[r + 1] & change_mask);
        frame_rows[glyph_rows] =
            (frame_rows[glyph_rows] & ~change_mask) | (goal_rows[k] & change_mask);
    } else {
        frame_rows[k] = (frame_rows[k] & ~change_mask) | (goal_rows[k] & change_mask);
    }
    goal_rows[k] = 0;
}

// The ctime text without the time of day: "Thu Dec 24 2026\n".
void draw_date(std::time_t now)
{
    const char *text = std::ctime(&now);
    if (text == nullptr)
        return;
    std::size_t length = std::strlen(text);
    std::array<char, 64> line{};
    if (length < 19 || length - 9 >= line.size())
        return;
    std::memcpy(line.data(), text, 10);
    std::memcpy(line.data() + 10, text + 19, length - 19 + 1);

    mvwaddstr(canvas, date_row, date_col, line.data());
}

// One pass: read the time, bring the digits to it in six refreshed steps,
// then the date line and the box.
void run_pass()
{
    std::time_t now = std::time(nullptr);
    const std::tm *local = std::localtime(&now);
    if (local != nullptr) {
        int hours = local->tm_hour;
        int minutes = local->tm_min;
        int seconds = local->tm_sec;

        change_mask = 0;
        place_glyph(seconds % 10, seconds_units);
        place_glyph(seconds / 10, seconds_tens);
        place_glyph(minutes % 10, minutes_units);
        place_glyph(minutes / 10, minutes_tens);
        place_glyph(hours % 10, hours_units);
        place_glyph(hours / 10, hours_tens);
        place_glyph(colon, right_colon);
        place_glyph(colon, left_colon);

        for (int k = 0; k < all_rows; ++k) {
            advance_frame(k);
            set_lighting();
            sweep(true);
            set_clearing();
            sweep(false);
            if (scroll_mode)
                draw_box();
            show_canvas();
            wrefresh(stdscr);
            if (scroll_mode)
                napms(scroll_step_ms);
        }
    }
    draw_date(now);
    draw_box();
    show_canvas();
    wrefresh(stdscr);
}

// With -n the input is the null device, always at its end: its read gives
// no key, only a resize the library has seen.
int read_one_key()
{
    if (!null_input)
        return read_frame_key(stdscr);
    resume_if_continued();
    return wgetch(stdscr);
}

// Reads one key and acts on it ('s' and space are the frame read's own);
// returns false after a restart or a resize, which do not count as a pass.
// A resize is not the key a stopped clock waits for: the read goes on.
bool handle_key()
{
    bool counted = true;
    for (;;) {
        switch (read_one_key()) {
        case 'q':
            // counted whatever came before it, or the pass a resize left
            // uncounted would keep the clock for one key more
            count = 1;
            return true;
        case '?':
            restart();
            return false;
        case KEY_RESIZE:
            if (!fit_canvas())
                die("out of memory");
            show_canvas();
            counted = false;
            continue;
        default:
            return counted;
        }
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    start_program("digiclock", argc, argv,
                  {NOTE_SIGINT | NOTE_SIGTERM | TYPE_CHECKED_LATER, nullptr,
                   end_with_signal_message});
    parse_command_line(argc, argv);
    // -n opens the terminal itself, and has its own words for one it cannot
    require_usable_terminal(null_input ? digiclock_no_terminal_text : nullptr);
    if (null_input)
        end_signals_at_once();
    start_screen();
    restart();
    for (;;) {
        run_pass();
        napms(scroll_mode ? scroll_wait_ms : flip_wait_ms);
        bool counted = handle_key();
        // a count of 0 or less never runs out
        if (counted && count > 0 && --count == 0)
            leave(0);
    }
}
