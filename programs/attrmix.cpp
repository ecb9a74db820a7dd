// attrmix: how the library combines three sources of attributes on the
// standard screen: the window's background character, the window's current
// attributes and the attributes each written character carries. One test
// line is written for each of the eight combinations, in two blocks of
// eight with a line between them; the second block puts colour pairs in the
// background and in the window attributes. The three blanks between the
// arrows of each line show what the library makes of blanks written under a
// background character. The picture is the library's work: the program only
// chooses the combinations.
//
// Line i of a block (bit 0 of i: background, bit 1: window attributes,
// bit 2: character attributes):
//   background         'B' in bold (second block: with pair 1), else a blank
//   window attributes  reverse (second block: with pair 2), else none
//   characters         with pair 4, else plain
//
// Command line: attrmix (arguments are ignored; --help or --version alone
// answers on standard output and ends).
// Keys: one key is read in the input modes the library sets up at the
// start (echo on), and the program ends with status 0; with status 1 and a
// message when the terminal gives no more input. A resize is no key: the
// lines are written again for the new size.
#include <array>

#include <curses.h>

#include "common.h"

namespace {

constexpr const char *test_line = "Test string with spaces ->   <-\n";

struct Pair_colours {
    short foreground;
    short background;
};

// Pairs 1 to 7; the test lines use 1, 2 and 4.
constexpr std::array<Pair_colours, 7> pair_table = {{
    {COLOR_WHITE, COLOR_BLUE},
    {COLOR_WHITE, COLOR_RED},
    {COLOR_BLACK, COLOR_MAGENTA},
    {COLOR_BLACK, COLOR_GREEN},
    {COLOR_BLACK, COLOR_CYAN},
    {COLOR_BLACK, COLOR_YELLOW},
    {COLOR_BLACK, COLOR_WHITE},
}};

// What a block puts in each source when the line's bit for it is set.
struct Block {
    chtype background;
    attr_t window_attributes;
    chtype character_attributes;
};

constexpr short background_pair = 1;
constexpr short window_pair = 2;
constexpr short character_pair = 4;

// The first block sets attributes only; the second adds colour pairs to the
// background and the window attributes.
constexpr Block plain_block = {'B' | A_BOLD, A_REVERSE, COLOR_PAIR(character_pair)};
constexpr Block colour_block = {'B' | A_BOLD | COLOR_PAIR(background_pair),
                                A_REVERSE | COLOR_PAIR(window_pair),
                                COLOR_PAIR(character_pair)};

void write_test_line(chtype attributes)
{
    for (const char *p = test_line; *p != '\0'; ++p)
        waddch(stdscr, static_cast<unsigned char>(*p) | attributes);
}

void write_block(const Block &b)
{
    for (int i = 0; i < 8; ++i) {
        wbkgdset(stdscr, (i & 1) != 0 ? b.background : ' ');
        wattrset(stdscr, (i & 2) != 0 ? static_cast<int>(b.window_attributes) : A_NORMAL);
        write_test_line((i & 4) != 0 ? b.character_attributes : A_NORMAL);
    }
}

// The seventeen lines on a blank screen, each source of attributes as the
// library starts it, so that a resize gets the same picture again.
void draw_picture()
{
    wbkgdset(stdscr, ' ');
    wattrset(stdscr, A_NORMAL);
    werase(stdscr);
    write_block(plain_block);
    // the line between the blocks, filled as any line a newline ends
    waddch(stdscr, '\n');
    write_block(colour_block);
}

}  // namespace

int main(int argc, char **argv)
{
    start_program("attrmix", argc, argv);
    initscr();
    screen_started();
    // no test for colours: without them these calls fail, and the pairs in
    // the lines have no effect on the picture
    start_color();
    for (std::size_t i = 0; i < pair_table.size(); ++i)
        init_pair(static_cast<short>(i + 1), pair_table[i].foreground, pair_table[i].background);

    draw_picture();
    // the read also shows the screen; a resize is no key
    while (read_key(stdscr) == KEY_RESIZE)
        draw_picture();
    leave(0);
}
