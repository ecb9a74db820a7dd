// redrawbench: exercises the screen-update optimiser. The whole screen is
// painted again and again: a few constant ruler lines at the top (the
// header) and at the bottom (the footer), and between them a body whose
// every line is filled with one printable character, the character moving
// on by one from each line to the next. From one pattern to the next the
// body moves up or down by whole lines, which the library may send as a
// scroll of the region between the rulers instead of a repaint. Each screen
// is refreshed at once, so the optimiser's work can be watched or timed.
//
// Command line: redrawbench [-c] [-f num] [-h num] [-l num] [-n] [-o] [-r]
//                           [-s] [-x]
//   -c      patterns follow one another directly, all 95 printable
//           characters; otherwise each pattern is preceded by the base
//           pattern 'a', over 'a' - LINES to 'a' + LINES
//   -f num  footer lines (1); -h num  header lines (1); neither negative,
//           and together no more than the screen has
//   -l num  repetitions (1); zero or less draws nothing
//   -n, -o  the normal and the hashed pass (both when neither is given);
//           they draw the same screens, in the library's own default way
//   -r      patterns from the last character down to the first
//   -s      single-step: each screen waits for a key
//   -x      the lower-right corner cell is written too
// --help or --version alone answers on standard output and ends.
//
// Keys: in single-step mode any key shows the next screen (a keypad key is
// one key, in whatever form the terminal sends it); a resize is no key, and
// draws the same screen again for the new size. There is no key
// to quit: the program ends with status 0 when its passes are done, or with
// status 1 on an interrupt (SIGINT). Either way, once the terminal is
// restored, one line on standard error gives the screens drawn, the bytes
// sent to the terminal, the milliseconds taken and the bytes per screen.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include <curses.h>

#include "common.h"

namespace {

constexpr int first_printable = ' ';
constexpr int last_printable = '~';
constexpr int printable_count = last_printable - first_printable + 1;
constexpr int base_pattern = 'a';

// Where the kernel keeps its count of the bytes this process has written.
constexpr const char *io_counts_path = "/proc/self/io";

constexpr std::array<const char *, 12> usage_text = {
    "Usage: redrawbench [options]",
    "",
    "Options:",
    "  -c      continuous (don't reset between refresh's)",
    "  -f num  leave 'num' lines constant for footer",
    "  -h num  leave 'num' lines constant for header",
    "  -l num  repeat test 'num' times",
    "  -n      test the normal optimizer",
    "  -o      test the hashed optimizer",
    "  -r      reverse the loops",
    "  -s      single-step",
    "  -x      assume lower-right corner extension",
};

int header_lines = 1;       // ruler rows at the top
int footer_lines = 1;       // ruler rows at the bottom
int repeat_count = 1;       // repetitions of the passes
bool continuous = false;    // -c: no base pattern, all printable characters
bool reverse_loops = false; // -r: patterns from the top of the range down
bool single_step = false;   // -s: a key after each screen
bool corner_ok = false;     // -x: the lower-right corner is written
bool normal_pass = false;   // -n
bool hashed_pass = false;   // -o

long screens_drawn = 0;     // screens shown so far, base patterns included
long long bytes_at_start = -1;  // the kernel's write count before set-up
timespec started{};         // when the screen was set up
bool screen_up = false;     // initscr has been called
bool passes_begun = false;  // the rulers fit: the summary is due at the end

[[noreturn]] void usage()
{
    die_usage(usage_text);
}

void parse_command_line(int argc, char *argv[])
{
    int opt;
    while ((opt = getopt(argc, argv, "cf:h:l:norsx")) != -1) {
        switch (opt) {
        case 'c':
            continuous = true;
            break;
        case 'f':
            footer_lines = int_from_text(optarg);
            break;
        case 'h':
            header_lines = int_from_text(optarg);
            break;
        case 'l':
            repeat_count = int_from_text(optarg);
            break;
        case 'n':
            normal_pass = true;
            break;
        case 'o':
            hashed_pass = true;
            break;
        case 'r':
            reverse_loops = true;
            break;
        case 's':
            single_step = true;
            break;
        case 'x':
            corner_ok = true;
            break;
        default:
            usage();
        }
    }
    // a negative header would run the body below the printable characters
    if (header_lines < 0 || footer_lines < 0)
        usage();
    if (!normal_pass && !hashed_pass) {
        normal_pass = true;
        hashed_pass = true;
    }
}

// The bytes this process has handed to write() so far, as the kernel counts
// them, or -1 when the count cannot be read. The library writes the screen
// straight to the terminal's descriptor, so this is the one place where all
// of its output is seen on its way out.
long long bytes_written()
{
    std::FILE *counts = std::fopen(io_counts_path, "r");
    if (counts == nullptr)
        return -1;
    long long bytes = -1;
    std::array<char, 128> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), counts) != nullptr) {
        if (std::sscanf(line.data(), "wchar: %lld", &bytes) == 1)
            break;
    }
    std::fclose(counts);
    return bytes;
}

long long milliseconds_since(const timespec &then)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - then.tv_sec) * 1000LL + (now.tv_nsec - then.tv_nsec) / 1000000;
}

// Written after the terminal is restored, so that it is not drawn over and
// its own bytes are not counted.
void print_summary()
{
    long long ms = milliseconds_since(started);
    long long bytes_now = bytes_written();
    const char *screens = screens_drawn == 1 ? "screen" : "screens";
    if (bytes_at_start < 0 || bytes_now < bytes_at_start) {
        warn("%ld %s, bytes not counted, %lld ms", screens_drawn, screens, ms);
        return;
    }
    long long bytes = bytes_now - bytes_at_start;
    if (screens_drawn == 0) {
        warn("%ld %s, %lld bytes, %lld ms", screens_drawn, screens, bytes, ms);
        return;
    }
    warn("%ld %s, %lld bytes, %lld ms, %.1f bytes per screen", screens_drawn, screens, bytes, ms,
         static_cast<double>(bytes) / static_cast<double>(screens_drawn));
}

// Every way out: the bottom line of the last screen is cleared (a terminal
// without an alternate screen keeps the rest of it; on one with, the
// library's ending takes it away), and the summary follows once the passes
// have begun. Before the
// screen is set up there is nothing to give back.
void restore_screen()
{
    if (!screen_up)
        return;
    if (!passes_begun) {
        endwin();
        return;
    }
    wmove(stdscr, LINES - 1, 0);
    wclrtoeol(stdscr);
    wrefresh(stdscr);
    endwin();
    print_summary();
}

chtype ruler_char(int column)
{
    return column % 8 == 0 ? static_cast<chtype>('A' + column / 8) : '-';
}

chtype body_char(int pattern, int row)
{
    return static_cast<chtype>((pattern + row - first_printable) % printable_count +
                               first_printable);
}

// Columns of a full row, or one less on the bottom row unless the corner
// may be written.
int row_width(int row)
{
    return row == LINES - 1 && !corner_ok ? COLS - 1 : COLS;
}

// Draws the screen of pattern p.
void draw_pattern(int p)
{
    // Writes that reach the lower-right corner must not scroll the screen.
    scrollok(stdscr, FALSE);
    wmove(stdscr, 0, 0);
    // A full row leaves the cursor at the start of the next one.
    for (int i = 0; i < header_lines; ++i) {
        int width = row_width(i);
        for (int c = 0; c < width; ++c)
            waddch(stdscr, ruler_char(c));
    }

    wmove(stdscr, header_lines, 0);
    // A resize may have left fewer rows than at the start; the loops are
    // then shorter, never longer.
    int body_end = LINES - footer_lines;
    for (int i = header_lines; i < body_end; ++i) {
        chtype ch = body_char(p, i);
        int width = row_width(i);
        for (int c = 0; c < width; ++c)
            waddch(stdscr, ch);
    }

    // Without -x every footer row stops one column short of the edge.
    int footer_width = corner_ok ? COLS : COLS - 1;
    for (int i = body_end < 0 ? 0 : body_end; i < LINES; ++i) {
        if (wmove(stdscr, i, 0) == ERR)
            continue;
        for (int c = 0; c < footer_width; ++c)
            waddch(stdscr, ruler_char(c));
    }
    scrollok(stdscr, TRUE);
}

// Draws the screen of pattern p and shows it.
void fill_screen(int p)
{
    draw_pattern(p);
    ++screens_drawn;
    if (!single_step) {
        wrefresh(stdscr);
        end_if_signalled();
        return;
    }
    // A resize is no key: the same screen is drawn again for the new size,
    // on a cleared one, since the unwritten cells must not keep what a
    // larger screen had there. It is not counted as another screen.
    for (;;) {
        wmove(stdscr, LINES - 1, 0);
        if (read_key(stdscr) != KEY_RESIZE)
            return;
        werase(stdscr);
        draw_pattern(p);
    }
}

// Without -c every pattern is reached from the base pattern, so the
// library has to shift the body by |p - 'a'| lines and back.
void show_pattern(int p)
{
    if (continuous) {
        fill_screen(p);
        return;
    }
    if (p == base_pattern)
        return;
    fill_screen(base_pattern);
    fill_screen(p);
}

void run_pass()
{
    int low = first_printable;
    int high = last_printable;
    if (!continuous) {
        low = base_pattern - LINES < first_printable ? first_printable : base_pattern - LINES;
        high = base_pattern + LINES > last_printable ? last_printable : base_pattern + LINES;
    }
    if (reverse_loops) {
        for (int p = high; p >= low; --p)
            show_pattern(p);
    } else {
        for (int p = low; p <= high; ++p)
            show_pattern(p);
    }
}

// The header and footer must fit together; compared without adding them,
// since either may be as large as an int holds.
void require_rulers_fit()
{
    if (header_lines <= LINES - footer_lines)
        return;
    int have_lines = LINES;
    die("%d header and %d footer lines do not fit on a screen of %d lines; together they may "
        "take at most %d",
        header_lines, footer_lines, have_lines, have_lines);
}

}  // namespace

int main(int argc, char *argv[])
{
    start_program("redrawbench", argc, argv, {NOTE_SIGINT, restore_screen});
    parse_command_line(argc, argv);

    bytes_at_start = bytes_written();
    clock_gettime(CLOCK_MONOTONIC, &started);
    initscr();
    screen_up = true;
    screen_started();
    keypad(stdscr, TRUE);
    nonl();
    cbreak();
    noecho();
    scrollok(stdscr, TRUE);
    require_rulers_fit();

    passes_begun = true;
    for (int n = 0; n < repeat_count; ++n) {
        if (normal_pass)
            run_pass();
        if (hashed_pass)
            run_pass();
    }
    // an interrupt that came with the last screen
    end_if_signalled();
    leave(0);
}
