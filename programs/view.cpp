// view: a scrolling viewer of one text file. The whole file is read once,
// before the screen starts, into a table of lines: tabs become blanks up to
// the next multiple of 8, and every byte that cannot be shown becomes a
// backslash and three octal digits ("\015" for a carriage return); with -u
// the bytes are decoded as UTF-8 instead. The lines are kept as the bytes of
// their expansion, packed into large blocks (a plain line stays where the
// file was read to), and turned into character cells only when a row is
// drawn: a screenful is all that ever needs cells. The title row shows the
// screen size, the sideways shift and the path; below it every row shows a
// line number and the stored line of that number, cut at the right edge. A
// line longer than 1023 bytes is stored as several lines.
//
// Command line: view [-n num] [-r] [-u] file
//   -n num  store at most num lines (default 1000); the rest is not read
//   -r      follow size changes through the library's KEY_RESIZE instead of
//           the program's own SIGWINCH handler
//   -u      decode UTF-8 and show the characters in the locale that the
//           environment names; control characters appear as ^X, ^? or <9b>,
//           a character the locale cannot show as a placeholder
//
// Keys, optionally after a repeat count typed in digits (echoed on the title
// row after "Count: "): 'n' or down arrow scrolls count lines forward, 'p' or
// up arrow count lines back, both through the terminal's own scrolling; 'h'
// or Home goes to the top, 'e' or End brings the last line to the bottom row;
// 'r' or right arrow hides one more column at the left, 'l' or left arrow one
// fewer (a beep at column 0). Any other key beeps. Without -r a size change
// redraws the page at once, also in the middle of a count.
//
// It ends with status 0 on 'q', 1 on an interrupt or when its input ends
// (a message on standard error then says so); usage errors, a file that
// cannot be read and a lack of memory for the lines end it with status 1 and
// a message on standard error before the screen is touched. A hang-up, a quit
// and a crash give the terminal back and end as the signal does. --help and
// --version answer on standard output; a file named --help is "-- --help".
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <curses.h>

#include "common.h"

namespace {

constexpr std::array<const char *, 6> usage_text = {
    "Usage: view [options] file",
    "",
    "Options:",
    " -n NUM   specify maximum number of lines (default 1000)",
    " -r       use experimental KEY_RESIZE rather than our own handler",
    " -u       translate UTF-8 data",
};

constexpr int default_max_lines = 1000;
// fgets hands over pieces of at most piece_size - 1 bytes: a longer physical
// line is stored as several lines.
constexpr int piece_size = 1024;
// The title's size part and the path together stay below this.
constexpr int title_size = 1024;
// The path in the title is cut to this many bytes minus the size part.
constexpr int title_path_room = 1017;
// The store is made of blocks that start at the first size and double up to
// the most: a short file costs little, a million short lines their bytes
// and little more.
constexpr std::size_t block_bytes_first = 64 * 1024;
constexpr std::size_t block_bytes_most = 16 * 1024 * 1024;
// The file is read at most this much at a time.
constexpr std::size_t read_bytes = 256 * 1024;
// A piece's expansion is at most eight bytes for each of its bytes (all
// tabs), and a line has at most one cell per byte of its expansion.
constexpr std::size_t max_line_cells = 8 * (piece_size - 1);
constexpr chtype replacement_character = 0xFFFD;

// ---- the line store ----

// Where the expansions of the lines that are not plain are carved from.
struct Carver {
    char *next = nullptr;               // first free byte of the current block
    std::size_t left = 0;               // free bytes from next on
    std::size_t size = 0;               // bytes of the current block
};

// The block the file is read into: its first kept bytes hold plain lines
// stored where they were read, followed by what is read and not yet stored.
struct Reader {
    char *block = nullptr;              // the store block being read into
    std::size_t size = 0;               // bytes of the block
    std::size_t kept = 0;               // bytes holding stored lines
    std::size_t start = 0;              // the next piece's first byte
    std::size_t have = 0;               // bytes read into the block
    bool at_end = false;                // the file has no more
};

// The file's lines, read once before the screen starts.
struct Line_store {
    int max_lines = default_max_lines;  // most lines stored
    bool utf8_mode = false;             // -u: decode the bytes as UTF-8
    char **line_table = nullptr;        // max_lines + 2 entries, line_count filled
    int line_count = 0;                 // stored lines
    const char *file_path = nullptr;    // the path as given, for the title
    std::FILE *input = nullptr;         // the file, between opening and reading
};

// What the screen shows and how it follows the terminal.
struct Screen_state {
    int top_line = 0;                   // index of the stored line on row 1
    int column_shift = 0;               // cells hidden at the left of every row
    bool own_resize_handler = true;     // false with -r
    sigset_t waiting_mask;              // the signal mask while waiting for a key
    wchar_t placeholder = L'?';         // stands for what the locale cannot show
    cchar_t *row_buffer = nullptr;      // one row of wide cells in the making (-u)
    int row_buffer_size = 0;            // entries allocated for it
};

Line_store store;
Screen_state screen;
Carver carver;  // where the expansions are carved from
std::array<chtype, 4 * title_size + 1> title_cells;  // the title, every byte visible
std::array<chtype, max_line_cells + 1> line_cells;  // the line being drawn, 0-ended
volatile std::sig_atomic_t resize_pending = 0;  // a size change not yet followed

// ---- failures before the screen ----

[[noreturn]] void usage()
{
    die_usage(usage_text);
}

// The system's reason, after the path alone, as for a file that cannot be
// opened.
[[noreturn]] void cannot_read(const char *path)
{
    die_perror(path);
}

[[noreturn]] void no_memory()
{
    die("%s: not enough memory to store line %d", store.file_path, store.line_count + 1);
}

// ---- reading the file ----

// What isprint answers in the C locale, which the program keeps while it
// reads the file.
inline bool printable(unsigned char byte)
{
    return byte >= 0x20 && byte < 0x7F;
}

// True for a byte that ends the plain text of a line: a newline, a tab, a
// NUL and, without -u, any byte that is not printable.
inline bool ends_plain(unsigned char byte)
{
    return store.utf8_mode ? byte == '\n' || byte == '\t' || byte == '\0' : !printable(byte);
}

// True where the first byte in memory is the lowest of a word.
inline bool little_endian()
{
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// The number of bytes at the start of text, of length bytes, before the
// first one that ends_plain. Eight bytes are looked at as one word, since
// nearly every line is plain up to its newline.
std::size_t plain_length(const char *text, std::size_t length)
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = ones << 7;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text + i, 8);
        // the high bit of every byte that ends the plain text is set, and
        // maybe of bytes above one (by a borrow or a carry), never below
        std::uint64_t odd = (w - ones * 0x20) | w | (w + ones);
        if (store.utf8_mode) {
            std::uint64_t tabs = w ^ (ones * '\t');
            std::uint64_t newlines = w ^ (ones * '\n');
            odd = ((w - ones) & ~w) | ((tabs - ones) & ~tabs) | ((newlines - ones) & ~newlines);
        }
        odd &= highs;
        if (odd == 0)
            continue;
        if (!little_endian())
            break;
        // the lowest byte marked is the first: count the bytes below it
        std::uint64_t below = ((odd & (0 - odd)) >> 7) - 1;
        return i + static_cast<std::size_t>(((below & ones) * ones) >> 56);
    }
    while (i < length && !ends_plain(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

// Rewrites the text of one piece (length bytes without its newline, the
// first plain of them plain) into out, which has room for eight bytes per
// byte of it, up to a NUL; returns the bytes written. The column counted
// for a tab stop is the length of the expansion so far: with -u a
// multi-byte character counts one column per byte.
std::size_t expand_piece(const char *piece, std::size_t plain, std::size_t length, char *out)
{
    std::memcpy(out, piece, plain);
    char *o = out + plain;
    for (std::size_t i = plain; i < length; ++i) {
        auto byte = static_cast<unsigned char>(piece[i]);
        if (byte == '\0')
            break;
        if (byte == '\t') {
            char *stop = out + ((static_cast<std::size_t>(o - out) | 7) + 1);
            while (o < stop)
                *o++ = ' ';
        } else if (store.utf8_mode || printable(byte)) {
            *o++ = static_cast<char>(byte);
        } else {
            *o++ = '\\';
            *o++ = static_cast<char>('0' + (byte >> 6));
            *o++ = static_cast<char>('0' + ((byte >> 3) & 7));
            *o++ = static_cast<char>('0' + (byte & 7));
        }
    }
    return static_cast<std::size_t>(o - out);
}

// Turns length bytes of text into cells, one per byte, or with -u one per
// decoded character; a bad or overlong sequence gives one U+FFFD, and values
// above 0xFFFF are not kept. Returns the number of cells (at most length).
std::size_t decode_line(const char *text, std::size_t length, chtype *cells)
{
    std::size_t n = 0;
    if (!store.utf8_mode) {
        for (std::size_t i = 0; i < length; ++i)
            cells[n++] = static_cast<unsigned char>(text[i]);
        return n;
    }
    int expected = 0;  // continuation bytes still to come
    chtype value = 0;  // the character so far
    for (std::size_t i = 0; i < length; ++i) {
        unsigned byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80 && byte <= 0xBF) {
            if (expected == 0) {
                cells[n++] = replacement_character;
                continue;
            }
            if (value == 0 && ((byte & 0x7F) >> (7 - expected)) == 0)
                value = replacement_character;  // an overlong form
            if (value > 0x3FF)
                value = replacement_character;
            else
                value = (value << 6) | (byte & 0x3F);
            if (--expected == 0)
                cells[n++] = value;
            continue;
        }
        if (expected != 0)
            cells[n++] = replacement_character;  // the sequence was cut short
        expected = 0;
        if (byte < 0x80) {
            cells[n++] = byte;
        } else if (byte <= 0xDF) {
            expected = 1;
            // 0xC0 and 0xC1 can only start overlong forms
            value = (byte & 0x1E) != 0 ? (byte & 0x1F) : replacement_character;
        } else if (byte <= 0xEF) {
            expected = 2;
            value = byte & 0x0F;
        } else if (byte <= 0xF7) {
            expected = 3;
            value = byte & 0x07;
        } else if (byte <= 0xFB) {
            expected = 4;
            value = byte & 0x03;
        } else if (byte <= 0xFD) {
            expected = 5;
            value = byte & 0x01;
        } else {
            cells[n++] = replacement_character;
        }
    }
    return n;  // a sequence unfinished at the end is dropped
}

// A new block of the store, twice the size of the one before it up to
// block_bytes_most.
char *new_block(std::size_t *size)
{
    if (*size < block_bytes_most)
        *size = *size == 0 ? block_bytes_first : 2 * *size;
    auto *block = static_cast<char *>(std::malloc(*size));
    if (block == nullptr)
        no_memory();
    return block;
}

// Stores the expansion of a piece (length bytes without its newline, the
// first plain of them plain) as the next line.
void store_expansion(const char *piece, std::size_t plain, std::size_t length)
{
    if (carver.left < 8 * length + 1) {
        carver.next = new_block(&carver.size);
        carver.left = carver.size;
    }
    std::size_t n = expand_piece(piece, plain, length, carver.next);
    carver.next[n] = '\0';
    store.line_table[store.line_count++] = carver.next;
    carver.next += n + 1;
    carver.left -= n + 1;
}

// Reads what the file has next into room bytes at to; 0 at its end.
std::size_t read_more(char *to, std::size_t room)
{
    for (;;) {
        end_if_signalled();  // an interrupt need not wait for a long file
        ssize_t n = read(fileno(store.input), to, room);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            cannot_read(store.file_path);
    }
}

// Moves the bytes not yet stored up to the lines kept and reads more after
// them. A block too full for another piece keeps its lines, and the reading
// goes on in a new one.
void refill(Reader &r)
{
    std::size_t unread = r.have - r.start;
    std::memmove(r.block + r.kept, r.block + r.start, unread);
    r.start = r.kept;
    r.have = r.kept + unread;
    if (r.size - r.have < piece_size) {
        char *block = new_block(&r.size);
        std::memcpy(block, r.block + r.start, unread);
        r.block = block;
        r.kept = 0;
        r.start = 0;
        r.have = unread;
    }
    std::size_t room = r.size - r.have < read_bytes ? r.size - r.have : read_bytes;
    std::size_t n = read_more(r.block + r.have, room);
    r.have += n;
    r.at_end = n == 0;
}

// The first half of loading: the line table, then the file opened.
void open_file(const char *path)
{
    store.file_path = path;
    // the two extra entries read as no line, like every unfilled one
    if (static_cast<std::size_t>(store.max_lines) > SIZE_MAX / sizeof *store.line_table - 2)
        usage();
    store.line_table = static_cast<char **>(
        std::malloc((static_cast<std::size_t>(store.max_lines) + 2) * sizeof *store.line_table));
    if (store.line_table == nullptr)
        usage();
    store.input = std::fopen(path, "r");
    if (store.input == nullptr)
        cannot_read(path);
}

// The second half: the file cut into the pieces fgets gives, up to and with
// a newline and at most piece_size - 1 bytes, each stored as the next line
// until max_lines; then the file closed. A plain piece that ends in a
// newline stays where it was read, the newline made its NUL; the others
// are stored as their expansions.
void read_lines()
{
    Reader r;
    r.block = new_block(&r.size);
    while (store.line_count < store.max_lines) {
        // like fgets, wait for more only where no newline ends a piece
        if (!r.at_end && r.have - r.start < piece_size - 1 &&
            std::memchr(r.block + r.start, '\n', r.have - r.start) == nullptr) {
            refill(r);
            continue;
        }
        if (r.start == r.have)
            break;
        char *piece = r.block + r.start;
        std::size_t room = r.have - r.start < piece_size - 1 ? r.have - r.start : piece_size - 1;
        std::size_t plain = plain_length(piece, room);
        if (plain < room && piece[plain] == '\n') {
            char *line = r.block + r.kept;
            if (line != piece)
                std::memmove(line, piece, plain);
            line[plain] = '\0';
            store.line_table[store.line_count++] = line;
            r.kept += plain + 1;
            r.start += plain + 1;
            continue;
        }
        const void *newline = std::memchr(piece + plain, '\n', room - plain);
        std::size_t length = newline != nullptr
                                 ? static_cast<std::size_t>(static_cast<const char *>(newline) - piece)
                                 : room;
        store_expansion(piece, plain, length);
        r.start += newline != nullptr ? length + 1 : length;
    }
    std::fclose(store.input);
    store.input = nullptr;
}

// A stored line's text, or null for any index that holds none.
const char *stored_line(long index)
{
    return index >= 0 && index < store.line_count ? store.line_table[index] : nullptr;
}

// Decodes a stored line into line_cells; returns its number of cells.
std::size_t cell_length(const char *line)
{
    std::size_t length = std::strlen(line);
    if (length > max_line_cells)  // never: an expansion is no longer
        length = max_line_cells;
    std::size_t n = decode_line(line, length, line_cells.data());
    line_cells[n] = 0;
    return n;
}

// ---- drawing ----

// One row of wide cells in the making, for -u: each character is kept open
// until the next spacing one, so that combining marks can join it.
struct Row_text {
    int count = 0;    // entries of screen.row_buffer finished
    int width = 0;    // columns the row may take
    int used = 0;     // columns taken, the open character included
    std::array<wchar_t, CCHARW_MAX + 1> open{};  // spacing character, then marks
    int open_length = 0;
};

void close_character(Row_text &row)
{
    if (row.open_length == 0)
        return;
    row.open[row.open_length] = L'\0';
    setcchar(&screen.row_buffer[row.count++], row.open.data(), A_NORMAL, 0, nullptr);
    row.open_length = 0;
}

// Adds a spacing character of columns width; false when it does not fit.
bool add_spacing(Row_text &row, wchar_t c, int columns)
{
    if (row.used + columns > row.width)
        return false;
    close_character(row);
    row.open[0] = c;
    row.open_length = 1;
    row.used += columns;
    return true;
}

// A combining mark joins the character before it (a blank at the row start).
void add_mark(Row_text &row, wchar_t c)
{
    if (row.open_length == 0 && !add_spacing(row, L' ', 1))
        return;
    if (row.open_length < CCHARW_MAX)
        row.open[row.open_length++] = c;
}

bool add_form(Row_text &row, const char *form)
{
    for (const char *p = form; *p != '\0'; ++p) {
        if (!add_spacing(row, static_cast<wchar_t>(*p), 1))
            return false;
    }
    return true;
}

// Adds one stored cell; control characters never reach the terminal as
// themselves. False once the row is full.
bool add_cell(Row_text &row, chtype value)
{
    if (value < 0x20 || value == 0x7F) {
        char form[3] = {'^', static_cast<char>(value ^ 0x40), '\0'};
        return add_form(row, form);
    }
    if (value >= 0x80 && value <= 0x9F) {
        char form[8];
        std::snprintf(form, sizeof form, "<%02x>", static_cast<unsigned>(value));
        return add_form(row, form);
    }
    wchar_t c = static_cast<wchar_t>(value);
    int columns = wcwidth(c);
    if (columns < 0)
        return add_spacing(row, screen.placeholder, 1);
    if (columns == 0) {
        add_mark(row, c);
        return true;
    }
    return add_spacing(row, c, columns);
}

// Room in row_buffer for entries wide cells, or the end of the program.
void make_row_room(int entries)
{
    if (entries <= screen.row_buffer_size)
        return;
    auto *grown = static_cast<cchar_t *>(
        std::realloc(screen.row_buffer, static_cast<std::size_t>(entries) * sizeof(cchar_t)));
    if (grown == nullptr)
        die("not enough memory for a screen row");
    screen.row_buffer = grown;
    screen.row_buffer_size = entries;
}

// Writes cells at (r, col), at most width columns of them, without moving the
// cursor or wrapping.
void draw_cells(int r, int col, const chtype *cells, int width)
{
    if (width <= 0)
        return;
    if (!store.utf8_mode) {
        mvwaddchnstr(stdscr, r, col, cells, width);
        return;
    }
    make_row_room(width);
    Row_text row;
    row.width = width;
    for (const chtype *c = cells; *c != 0 && add_cell(row, *c); ++c) {
    }
    close_character(row);
    mvwadd_wchnstr(stdscr, r, col, screen.row_buffer, row.count);
}

// The title in title_cells: the size and shift part, then "view " and the
// path, every byte of it visible.
void build_title()
{
    char title[title_size];
    int head = std::snprintf(title, sizeof title, "(%3dx%3d) col %d ", LINES, COLS,
                             screen.column_shift);
    std::snprintf(title + head, sizeof title - static_cast<std::size_t>(head), "view %.*s",
                  title_path_room - head, store.file_path);
    std::size_t length = std::strlen(title);
    std::size_t n = 0;
    if (store.utf8_mode) {
        n = decode_line(title, length, title_cells.data());
    } else {
        for (std::size_t i = 0; i < length; ++i) {
            unsigned char byte = static_cast<unsigned char>(title[i]);
            if (printable(byte)) {
                title_cells[n++] = byte;
            } else {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned>(byte));
                for (int k = 0; k < 4; ++k)
                    title_cells[n++] = static_cast<unsigned char>(escape[k]);
            }
        }
    }
    title_cells[n] = 0;
}

// Draws the whole screen: the title, then a number and a stored line on each
// row, and leaves the text rows as the scrolling region.
void show_page()
{
    if (wmove(stdscr, 0, 0) == OK) {
        wclrtoeol(stdscr);
        build_title();
        draw_cells(0, 0, title_cells.data(), COLS);
    }
    scrollok(stdscr, FALSE);
    for (int r = 1; r < LINES; ++r) {
        if (wmove(stdscr, r, 0) != OK)
            continue;
        wclrtoeol(stdscr);
        long number = static_cast<long>(screen.top_line) + r;
        char text[32];
        int length = std::snprintf(text, sizeof text, "%3ld:", number);
        waddnstr(stdscr, text, COLS);
        const char *line = stored_line(number - 1);
        if (line != nullptr && cell_length(line) > static_cast<std::size_t>(screen.column_shift))
            draw_cells(r, length, line_cells.data() + screen.column_shift, COLS - length);
    }
    wsetscrreg(stdscr, 1, LINES - 1);
    scrollok(stdscr, TRUE);
    wrefresh(stdscr);
}

// ---- size changes ----

// The SIGWINCH handler only notes the change; the wait for a key returns
// because the handler is installed without restarting.
void note_resize(int)
{
    resize_pending = 1;
}

// Follows a size change: the size asked of the terminal, the screen resized
// and drawn again. A failed query leaves the size as it was.
void adjust_size()
{
    resize_pending = 0;
    winsize size{};
    if (ioctl(fileno(stdout), TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
        return;
    resizeterm(size.ws_row, size.ws_col);
    wrefresh(curscr);
    show_page();
}

void show_count_start()
{
    mvprintw(0, 0, "Count: ");
    wclrtoeol(stdscr);
}

// Reads one key. With -r a size change is the library's KEY_RESIZE. With the
// own handler it is followed at once, also while a count is being typed
// (count then is not null, and its echo is shown again); the key read takes
// what is there without waiting, and the wait itself is ppoll's, the one
// place SIGWINCH is let through, so a change arriving just before the wait
// still ends it.
int next_key(const int *count)
{
    if (!screen.own_resize_handler)
        return read_key(stdscr);
    for (;;) {
        if (resize_pending) {
            adjust_size();
            if (count != nullptr) {
                show_count_start();
                wprintw(stdscr, "%d", *count);
            }
        }
        // the KEY_RESIZE that resizeterm queues is followed already
        int key = read_key_within(stdscr, 0);
        if (key != ERR && key != KEY_RESIZE)
            return key;
        if (key == ERR) {
            pollfd p{fileno(stdin), POLLIN, 0};
            ppoll(&p, 1, nullptr, &screen.waiting_mask);
        }
    }
}

// ---- keys and commands ----

bool is_count_digit(int key)
{
    return key >= 0 && key <= 126 && std::isdigit(key);
}

// Reads a repeat count, if any, and the command after it. The count is 1
// without digits and stops growing at the largest int.
int read_command(int *count)
{
    *count = 1;
    int key = next_key(nullptr);
    if (!is_count_digit(key))
        return key;
    *count = 0;
    show_count_start();
    while (is_count_digit(key)) {
        waddch(stdscr, static_cast<chtype>(key));
        int digit = key - '0';
        *count = *count > (INT_MAX - digit) / 10 ? INT_MAX : *count * 10 + digit;
        key = next_key(count);
    }
    return key;
}

// Moves up to count lines towards the end and lets the terminal scroll them.
void scroll_forward(int count)
{
    long room = static_cast<long>(store.line_count) - LINES + 1 - screen.top_line;
    int moved = room <= 0 ? 0 : (count < room ? count : static_cast<int>(room));
    screen.top_line += moved;
    wscrl(stdscr, moved);
}

void scroll_back(int count)
{
    int moved = count < screen.top_line ? count : screen.top_line;
    screen.top_line -= moved;
    wscrl(stdscr, -moved);
}

void run_command(int key, int count)
{
    switch (key) {
    case 'n':
    case KEY_DOWN:
        scroll_forward(count);
        break;
    case 'p':
    case KEY_UP:
        scroll_back(count);
        break;
    case 'h':
    case KEY_HOME:
        screen.top_line = 0;
        break;
    case 'e':
    case KEY_END:
        screen.top_line = store.line_count - LINES + 1 > 0 ? store.line_count - LINES + 1 : 0;
        break;
    case 'r':
    case KEY_RIGHT:
        if (screen.column_shift < INT_MAX)
            ++screen.column_shift;
        break;
    case 'l':
    case KEY_LEFT:
        if (screen.column_shift > 0)
            --screen.column_shift;
        else
            beep();
        break;
    case KEY_RESIZE:
    case ERR:
        break;
    default:
        beep();
        break;
    }
}

// ---- start-up ----

void parse_options(int argc, char *argv[])
{
    opterr = 0;  // the usage text says it all
    int option;
    while ((option = getopt(argc, argv, "n:rtT:u")) != -1) {
        switch (option) {
        case 'n': {
            // atoi's reading, kept within an int
            long value = std::strtol(optarg, nullptr, 10);
            store.max_lines = value > INT_MAX ? INT_MAX : static_cast<int>(value < 0 ? 0 : value);
            if (store.max_lines <= 0)
                usage();
            break;
        }
        case 'r':
            screen.own_resize_handler = false;
            break;
        case 'u':
            store.utf8_mode = true;
            break;
        default:  // -t, -T and anything unknown
            usage();
        }
    }
    if (optind + 1 != argc)
        usage();
}

// Unless -r, SIGWINCH is the program's own, noted and blocked except while
// waiting for a key.
void install_resize_handler()
{
    sigprocmask(SIG_SETMASK, nullptr, &screen.waiting_mask);
    if (!screen.own_resize_handler)
        return;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = note_resize;
    action.sa_flags = 0;  // not restarted: the wait for a key returns
    sigaction(SIGWINCH, &action, nullptr);
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    sigprocmask(SIG_BLOCK, &winch, nullptr);
}

// The screen and its modes.
void start_screen()
{
    if (store.utf8_mode) {
        // the one place the library needs the locale; without -u all stays "C"
        std::setlocale(LC_CTYPE, "");
        screen.placeholder = wcwidth(static_cast<wchar_t>(replacement_character)) == 1
                                 ? static_cast<wchar_t>(replacement_character)
                                 : L'?';
    }
    initscr();
    screen_started();
    keypad(stdscr, TRUE);
    nonl();
    cbreak();
    noecho();
    idlok(stdscr, TRUE);
    screen.top_line = 0;
    // Until a screen has been ended once, the library flushes its output at
    // every cursor movement: a page went out as some thirty writes, each a
    // wake-up for the terminal. Ended before anything is drawn, the screen
    // resumes at the first refresh, and from then on a refresh is one write.
    endwin();
}

}  // namespace

int main(int argc, char *argv[])
{
    // the file name comes after the options, which getopt reads: "--" ends
    // them, so "view -- --help" shows a file named --help
    start_program("view", argc, argv, {NOTE_SIGINT});
    parse_options(argc, argv);
    open_file(argv[optind]);
    install_resize_handler();
    read_lines();
    start_screen();
    for (;;) {
        show_page();
        int count = 1;
        int key = read_command(&count);
        if (key == 'q')
            leave(0);
        run_command(key, count);
    }
}
