// worms: a number of worms crawl over the whole terminal. Each worm is a
// chain of cells drawn with a character of its own; every step its head
// moves one cell in one of eight directions, picked at random from a short
// list that depends on the direction it last moved in and on whether the
// head is in the interior, on an edge or in a corner, so that worms turn
// gently and bounce off the edges. The tail cell is blanked (or, with
// -trail, marked with a dot) once no worm covers it any more. With -field
// the screen starts covered with "WORM" repeated, which the worms eat away.
// The generator is never seeded: with the same options and screen size
// every run crawls the same way.
//
// Command line: worms [-field] [-length #] [-number #] [-trail]
//   each argument is read by its first letter after an optional '-'
//   -field       start with the screen covered with the text "WORM"
//   -length #    cells in each worm, 2 to 1024 (16)
//   -number #    worms, 1 to 40 (3)
//   -trail       mark the cells left behind with '.'
//   --help and --version, alone, answer on standard output
//
// Keys: 'q' quits; 's' single-steps (each key then advances one step);
// space runs freely again. A resize carries the worms on in the new size,
// heads outside it pulled back onto the edge; it is no step, and the screen
// growing back shows the whole picture again (the worms are drawn on a
// canvas as large as the largest screen so far, and their tails are blanked
// there also where the screen does not reach).
//
// Ends with status 0 after 'q'; with status 1 after a usage error, an
// interrupt (SIGINT), the end of its input ("worms: no more input from the
// terminal"), or when memory runs out (the terminal is restored before the
// message). The usage and out-of-memory messages name the program as it was
// invoked (argv[0]).
#include <array>
#include <cstdint>
#include <cstdlib>

#include <curses.h>

#include "common.h"

namespace {

constexpr int max_worms = 40;
constexpr int min_length = 2;
constexpr int max_length = 1024;
constexpr int step_pause_ms = 10;

// Directions 0 to 7, clockwise from up-right; screen lines grow downwards.
constexpr std::array<int, 8> step_x = {1, 1, 1, 0, -1, -1, -1, 0};
constexpr std::array<int, 8> step_y = {-1, 0, 1, 1, 1, 0, -1, -1};

// The directions a worm may take next, in the order the random pick indexes.
struct Turn_list {
    int count;
    std::array<int, 3> to;
};

using Turn_table = std::array<Turn_list, 8>;  // indexed by the last direction

enum Place {
    PLACE_INTERIOR,
    PLACE_TOP,
    PLACE_LEFT,
    PLACE_RIGHT,
    PLACE_BOTTOM,
    PLACE_TOP_LEFT,
    PLACE_TOP_RIGHT,
    PLACE_BOTTOM_LEFT,
    PLACE_BOTTOM_RIGHT,
};

constexpr Turn_list none = {0, {0, 0, 0}};

constexpr std::array<Turn_table, 9> turn_tables = {{
    // PLACE_INTERIOR
    {{{3, {7, 0, 1}}, {3, {0, 1, 2}}, {3, {1, 2, 3}}, {3, {2, 3, 4}},
      {3, {3, 4, 5}}, {3, {4, 5, 6}}, {3, {5, 6, 7}}, {3, {6, 7, 0}}}},
    // PLACE_TOP
    {{{1, {1, 0, 0}}, {2, {1, 2, 0}}, none, none,
      none, {2, {4, 5, 0}}, {1, {5, 0, 0}}, {2, {1, 5, 0}}}},
    // PLACE_LEFT
    {{none, none, none, {2, {2, 3, 0}},
      {1, {3, 0, 0}}, {2, {3, 7, 0}}, {1, {7, 0, 0}}, {2, {7, 0, 0}}}},
    // PLACE_RIGHT
    {{{1, {7, 0, 0}}, {2, {3, 7, 0}}, {1, {3, 0, 0}}, {2, {3, 4, 0}},
      none, none, none, {2, {6, 7, 0}}}},
    // PLACE_BOTTOM
    {{none, {2, {0, 1, 0}}, {1, {1, 0, 0}}, {2, {1, 5, 0}},
      {1, {5, 0, 0}}, {2, {5, 6, 0}}, none, none}},
    // PLACE_TOP_LEFT
    {{none, none, none, none,
      none, {1, {3, 0, 0}}, {2, {1, 3, 0}}, {1, {1, 0, 0}}}},
    // PLACE_TOP_RIGHT
    {{{2, {3, 5, 0}}, {1, {3, 0, 0}}, none, none,
      none, none, none, {1, {5, 0, 0}}}},
    // PLACE_BOTTOM_LEFT
    {{{3, {7, 0, 1}}, none, none, {1, {1, 0, 0}},
      {2, {1, 7, 0}}, {1, {7, 0, 0}}, none, none}},
    // PLACE_BOTTOM_RIGHT
    {{none, {1, {7, 0, 0}}, {2, {5, 7, 0}}, {1, {5, 0, 0}},
      none, none, none, none}},
}};

// Worm n is drawn with entry n % 7, in colour pair entry + 1.
constexpr std::array<chtype, 7> worm_chars = {'O', '*', '#', '$', '%', '0', '@'};
constexpr std::array<short, 7> worm_colors = {
    COLOR_GREEN, COLOR_RED, COLOR_CYAN, COLOR_WHITE, COLOR_MAGENTA, COLOR_BLUE, COLOR_YELLOW,
};

constexpr const char *field_text = "WORM";

// One worm: its rings hold the cells from the tail (the entry after head)
// round to the head; -1 marks a cell not placed yet.
struct Worm {
    int direction;
    int head;
    std::int16_t *col_ring;
    std::int16_t *row_ring;
};

const char *invoked_name = "worms";  // argv[0], for the messages
int length = 16;                     // cells in each worm
int number = 3;                      // worms crawling
chtype trail = ' ';                  // drawn where a worm leaves a cell
const char *field = nullptr;         // the text the screen starts with, if any

std::array<Worm, max_worms> worms{};
std::array<chtype, 7> body_chars = worm_chars;  // with colour and bold when there are colours
WINDOW *canvas = nullptr;  // the picture, as large as the largest screen so far
// How many worm cells lie on each cell of the canvas, one row per line;
// never below zero, so a cell that was never counted is still blanked when
// a tail leaves it.
std::uint16_t **cell_use = nullptr;
int counted_lines = 0;     // rows of cell_use: the canvas's lines
int counted_cols = 0;      // counters in each row: the canvas's columns
int bottom = 0;            // the screen's bottom line
int last = 0;              // the screen's last column
bool screen_up = false;    // the curses screen is set up

// Gives the terminal back, the last steps shown first.
void restore_screen()
{
    if (!screen_up)
        return;
    if (canvas != nullptr)
        show_canvas();
    wattrset(stdscr, A_NORMAL);
    wrefresh(stdscr);
    curs_set(1);
    endwin();
}

[[noreturn]] void usage()
{
    die_verbatim(worms_usage_format, invoked_name);
}

// The terminal comes back first, so that the message stays readable.
[[noreturn]] void out_of_memory()
{
    die_verbatim(worms_no_memory_format, invoked_name);
}

void parse_command_line(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (*arg == '-')
            ++arg;
        switch (*arg) {
        case 'f':
            field = field_text;
            break;
        case 'l':
            if (++i >= argc)
                usage();
            length = int_from_text(argv[i]);
            if (length < min_length || length > max_length)
                die_verbatim(worms_bad_length_format, invoked_name);
            break;
        case 'n':
            if (++i >= argc)
                usage();
            number = int_from_text(argv[i]);
            if (number < 1 || number > max_worms)
                die_verbatim(worms_bad_number_format, invoked_name);
            break;
        case 't':
            trail = '.';
            break;
        default:
            usage();
        }
    }
}

void start_screen()
{
    initscr();
    screen_started();
    screen_up = true;
    noecho();
    cbreak();
    nonl();
    curs_set(0);
    // the cursor is hidden and never needed anywhere: it is left where the
    // last change put it, with no move to place it after each refresh
    leaveok(stdscr, TRUE);
    bottom = LINES - 1;
    last = COLS - 1;

    if (has_colors()) {
        short background = setup_colors();
        for (std::size_t i = 0; i < worm_colors.size(); ++i) {
            init_pair(static_cast<short>(i + 1), worm_colors[i], background);
            body_chars[i] = worm_chars[i] | A_BOLD | COLOR_PAIR(static_cast<int>(i + 1));
        }
    }
}

// A row of cols counters, all zero.
std::uint16_t *new_counter_row(int cols)
{
    auto *row = static_cast<std::uint16_t *>(std::calloc(static_cast<std::size_t>(cols),
                                                         sizeof(std::uint16_t)));
    if (row == nullptr)
        out_of_memory();
    return row;
}

void allocate_state()
{
    canvas = open_canvas(LINES, COLS);
    if (canvas == nullptr)
        out_of_memory();
    counted_lines = getmaxy(canvas);
    counted_cols = getmaxx(canvas);
    cell_use = static_cast<std::uint16_t **>(
        std::malloc(static_cast<std::size_t>(counted_lines) * sizeof(std::uint16_t *)));
    if (cell_use == nullptr)
        out_of_memory();
    for (int y = 0; y < counted_lines; ++y)
        cell_use[y] = new_counter_row(counted_cols);

    for (int n = 0; n < number; ++n) {
        Worm &w = worms[n];
        w.direction = 0;
        w.head = 0;
        std::size_t bytes = static_cast<std::size_t>(length) * sizeof(std::int16_t);
        w.col_ring = static_cast<std::int16_t *>(std::malloc(bytes));
        w.row_ring = static_cast<std::int16_t *>(std::malloc(bytes));
        if (w.col_ring == nullptr || w.row_ring == nullptr)
            out_of_memory();
        for (int i = 0; i < length; ++i) {
            w.col_ring[i] = -1;
            w.row_ring[i] = -1;
        }
    }
}

// The text repeats from line to line over every line but the bottom one.
void draw_field()
{
    if (field == nullptr)
        return;
    const char *p = field;
    long cells = static_cast<long>(LINES - 1) * COLS;
    if (wmove(canvas, 0, 0) == ERR)
        return;
    for (long i = 0; i < cells; ++i) {
        waddch(canvas, static_cast<chtype>(static_cast<unsigned char>(*p)));
        if (*++p == '\0')
            p = field;
    }
}

// Follows a new screen size. The canvas and its counters only ever grow,
// rows widened first, over the old lines, then lines added; counters of new
// cells start at zero. Cells beyond a smaller screen keep what they hold.
void follow_resize()
{
    if (!fit_canvas())
        out_of_memory();
    if (COLS > counted_cols) {
        for (int y = 0; y < counted_lines; ++y) {
            auto *row = static_cast<std::uint16_t *>(
                std::realloc(cell_use[y], static_cast<std::size_t>(COLS) * sizeof(std::uint16_t)));
            if (row == nullptr)
                out_of_memory();
            for (int x = counted_cols; x < COLS; ++x)
                row[x] = 0;
            cell_use[y] = row;
        }
        counted_cols = COLS;
    }
    if (LINES > counted_lines) {
        auto **rows = static_cast<std::uint16_t **>(
            std::realloc(cell_use, static_cast<std::size_t>(LINES) * sizeof(std::uint16_t *)));
        if (rows == nullptr)
            out_of_memory();
        cell_use = rows;
        for (int y = counted_lines; y < LINES; ++y)
            cell_use[y] = new_counter_row(counted_cols);
        counted_lines = LINES;
    }
    bottom = LINES - 1;
    last = COLS - 1;
}

// Reads one key and acts on it ('s' and space are the frame read's own; a
// resize is no key, only followed).
void handle_key()
{
    if (read_canvas_key(follow_resize) == 'q')
        leave(0);
}

bool step_stays_on_screen(int x, int y, int d)
{
    int nx = x + step_x[d];
    int ny = y + step_y[d];
    return nx >= 0 && nx <= last && ny >= 0 && ny <= bottom;
}

Place place_of(int x, int y)
{
    if (x == 0)
        return y == 0 ? PLACE_TOP_LEFT : y == bottom ? PLACE_BOTTOM_LEFT : PLACE_LEFT;
    if (x == last)
        return y == 0 ? PLACE_TOP_RIGHT : y == bottom ? PLACE_BOTTOM_RIGHT : PLACE_RIGHT;
    return y == 0 ? PLACE_TOP : y == bottom ? PLACE_BOTTOM : PLACE_INTERIOR;
}

// The worm's next direction from its head at (x, y). Candidates whose step
// would leave the screen (on a screen one line high or one column wide) are
// left out; when none remain, the worm turns clockwise to the first
// direction that keeps it on the screen, and -1 means there is none (1x1).
int next_direction(const Worm &w, int x, int y)
{
    const Turn_list &list = turn_tables[place_of(x, y)][w.direction];
    std::array<int, 3> ok{};
    int count = 0;
    for (int i = 0; i < list.count; ++i) {
        if (step_stays_on_screen(x, y, list.to[i]))
            ok[count++] = list.to[i];
    }
    if (count == 1)
        return ok[0];
    if (count > 1)
        return ok[static_cast<int>(unit_random() * static_cast<float>(count))];
    for (int turn = 1; turn <= 8; ++turn) {
        int d = (w.direction + turn) % 8;
        if (step_stays_on_screen(x, y, d))
            return d;
    }
    return -1;
}

void move_worm(int n)
{
    Worm &w = worms[n];
    chtype body = body_chars[n % 7];
    int x = w.col_ring[w.head];
    int y = w.row_ring[w.head];
    if (x < 0) {
        x = 0;
        y = bottom;
        w.col_ring[w.head] = static_cast<std::int16_t>(x);
        w.row_ring[w.head] = static_cast<std::int16_t>(y);
        mvwaddch(canvas, y, x, body);
        ++cell_use[y][x];
    }
    if (x > last)
        x = last;
    if (y > bottom)
        y = bottom;

    if (++w.head == length)
        w.head = 0;
    int tail_x = w.col_ring[w.head];
    int tail_y = w.row_ring[w.head];
    if (tail_x >= 0 && tail_y < counted_lines && tail_x < counted_cols) {
        std::uint16_t &use = cell_use[tail_y][tail_x];
        if (use > 0)
            --use;
        if (use == 0)
            mvwaddch(canvas, tail_y, tail_x, trail);
    }

    int d = next_direction(w, x, y);
    if (d >= 0) {
        w.direction = d;
        x += step_x[d];
        y += step_y[d];
    }
    mvwaddch(canvas, y, x, body);
    w.col_ring[w.head] = static_cast<std::int16_t>(x);
    w.row_ring[w.head] = static_cast<std::int16_t>(y);
    ++cell_use[y][x];
}

[[noreturn]] void crawl()
{
    for (;;) {
        handle_key();
        for (int n = 0; n < number; ++n)
            move_worm(n);
        napms(step_pause_ms);
        show_canvas();
        wrefresh(stdscr);
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    start_program("worms", argc, argv, {NOTE_SIGINT, restore_screen});
    if (argc > 0 && argv[0] != nullptr)
        invoked_name = argv[0];
    parse_command_line(argc, argv);

    start_screen();
    allocate_state();

    draw_field();
    napms(step_pause_ms);
    show_canvas();
    wrefresh(stdscr);
    nodelay(stdscr, TRUE);
    crawl();
}
