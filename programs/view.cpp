// view: a scrolling viewer of one text file. The whole file is read once,
// before the screen starts, into a table of lines: tabs become blanks up to
// the next multiple of 8, and every byte that cannot be shown becomes a
// backslash and three octal digits ("\015" for a carriage return); with -u
// the bytes are decoded as UTF-8 instead. The lines are kept as the bytes of
// their expansion, packed into large blocks (the file is read straight into
// them, by several threads on a large file where there are cores for them),
// and turned into character cells only when a row is drawn: a screenful is
// all that ever needs cells. The title row shows the screen size, the
// sideways shift and the path; below it every row
// shows a line number and the stored line of that number, cut at the right
// edge. A line longer than 1023 bytes is stored as several lines.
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
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <limits>
#include <pthread.h>
#include <sched.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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
// Stored lines are carved out of blocks of these sizes, so that a million
// short lines cost their bytes and little more.
constexpr std::size_t block_bytes_first = 64 * 1024;
constexpr std::size_t block_bytes_most = 16 * 1024 * 1024;
// Counting, the file is read this much at a time, into a buffer each reader
// has; storing, this much at a time straight into the store.
constexpr std::size_t chunk_bytes = 128 * 1024;
constexpr std::size_t store_read_bytes = 1024 * 1024;
// The start of a file is read by the main thread alone, since most files
// are small and -n may need no more; then the rest is read in batches shared
// by several threads, one slice each, where the machine has the cores.
constexpr off_t first_part_bytes = 1024 * 1024;
constexpr off_t least_slice_bytes = 1024 * 1024;
constexpr int most_readers = 8;
// A share's block is made this large at most before its lines are seen.
constexpr off_t most_guessed_bytes = 256 * 1024 * 1024;
// A block up to this size is given all its pages at once, which costs less
// than a fault for each page as the reads fill it.
constexpr std::size_t populated_bytes_most = 4 * 1024 * 1024;
// A piece's expansion is at most eight bytes for each of its bytes (all
// tabs), and a line has at most one cell per byte of its expansion.
constexpr std::size_t max_line_cells = 8 * (piece_size - 1);
constexpr chtype replacement_character = 0xFFFD;

// ---- the line store ----

// Where one reader carves its stored lines from.
struct Carver {
    char *next = nullptr;               // first free byte of the current block
    std::size_t left = 0;               // free bytes from next on
    std::size_t size = 0;               // bytes of the latest block but an outsized one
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
std::array<Carver, most_readers> carvers;  // one for each reader
std::array<std::array<char, chunk_bytes>, most_readers> chunks;  // one for each reader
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

// ---- reading the file ----

// What isprint answers in the C locale, which the program keeps while it
// reads the file.
inline bool printable(unsigned char byte)
{
    return byte >= 0x20 && byte < 0x7F;
}

// True when one of the eight bytes in w must be rewritten or ends the text:
// a tab or a NUL, and without -u any byte that is not printable. Eight bytes
// are tested at once, since nearly every line is plain text throughout.
inline bool needs_rewriting(std::uint64_t w)
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    if (store.utf8_mode) {
        std::uint64_t tabs = w ^ (ones * '\t');
        return (((tabs - ones) & ~tabs) | ((w - ones) & ~w)) & highs;
    }
    std::uint64_t below_blank = (w - ones * 0x20) & ~w & highs;
    std::uint64_t above_tilde = ((w + ones) | w) & highs;
    return (below_blank | above_tilde) != 0;
}

// How many bytes from the start of text need no rewriting, counted in whole
// words, and the last few bytes as one word made up with letters.
std::size_t plain_prefix(const char *text, std::size_t length)
{
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text + i, 8);
        if (needs_rewriting(w))
            return i;
    }
    std::uint64_t w = 0x6161616161616161u;
    for (std::size_t k = 0; i + k < length; ++k) {
        unsigned shift = 8 * static_cast<unsigned>(k);
        w = (w & ~(std::uint64_t{0xFF} << shift)) |
            (std::uint64_t{static_cast<unsigned char>(text[i + k])} << shift);
    }
    return needs_rewriting(w) ? i : length;
}

// The length of the piece at text, of at most room bytes, up to and with a
// newline; *plain tells whether its text (without the newline) needs no
// rewriting. Sixteen bytes are looked at once where the processor can: for
// nearly every line the first byte that is not plain text is its newline.
std::size_t scan_piece(const char *text, std::size_t room, bool *plain)
{
#ifdef __SSE2__
    std::size_t i = 0;
    // without -u a byte is plain from 0x20 to 0x7E: moved by 0x60 these are
    // the signed values up to -34, all the others lie above
    const __m128i shift = _mm_set1_epi8(0x60);
    const __m128i highest_plain = _mm_set1_epi8(-34);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= room; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        __m128i odd = store.utf8_mode
                          ? _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, zero)),
                                         _mm_cmpeq_epi8(v, newline))
                          : _mm_cmpgt_epi8(_mm_add_epi8(v, shift), highest_plain);
        int mask = _mm_movemask_epi8(odd);
        if (mask != 0) {
            i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            break;
        }
    }
    for (; i < room; ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (store.utf8_mode ? byte == '\t' || byte == '\0' || byte == '\n' : !printable(byte))
            break;
    }
    if (i < room && text[i] == '\n') {
        *plain = true;
        return i + 1;
    }
    *plain = i == room;  // a piece of a longer line, all plain
    if (*plain)
        return room;
    const void *end = std::memchr(text + i, '\n', room - i);
    return end != nullptr ? static_cast<std::size_t>(static_cast<const char *>(end) - text) + 1
                          : room;
#else
    const void *end = std::memchr(text, '\n', room);
    std::size_t length =
        end != nullptr ? static_cast<std::size_t>(static_cast<const char *>(end) - text) + 1 : room;
    std::size_t text_length = end != nullptr ? length - 1 : length;
    *plain = plain_prefix(text, text_length) == text_length;
    return length;
#endif
}

// Rewrites the text of one piece (length bytes without its newline, up to a
// NUL) into out, which has room for eight bytes per byte of it; returns the
// bytes written. The column counted for a tab stop is the length of the
// expansion so far: with -u a multi-byte character counts one column per
// byte. The plain start of the text, most often all of it, is copied whole.
std::size_t expand_piece(const char *piece, std::size_t length, char *out)
{
    std::size_t i = plain_prefix(piece, length);
    std::memcpy(out, piece, i);
    char *o = out + i;
    while (i < length) {
        unsigned char byte = static_cast<unsigned char>(piece[i++]);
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
        std::size_t plain = plain_prefix(piece + i, length - i);
        std::memcpy(o, piece + i, plain);
        o += plain;
        i += plain;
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

// A fresh mapping of bytes, or null; with at_once its pages are there
// before it is used.
void *map_pages(std::size_t bytes, bool at_once = false)
{
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | (at_once ? MAP_POPULATE : 0);
    void *pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

// Room for count bytes at carver.next, from a new block when the current
// one has too little left; null when the memory is not there. Blocks start
// small and double, so that a few rewritten lines cost little and many few
// blocks.
char *reserve_bytes(Carver &carver, std::size_t count)
{
    if (carver.left < count) {
        if (carver.size < block_bytes_most)
            carver.size = carver.size == 0 ? block_bytes_first : 2 * carver.size;
        std::size_t bytes = count > carver.size ? count : carver.size;
        void *block = map_pages(bytes);
        if (block == nullptr)
            return nullptr;
        carver.next = static_cast<char *>(block);
        carver.left = bytes;
    }
    return carver.next;
}

// Expands one piece straight into the carver's block as a NUL-ended text;
// null when the memory is not there. A piece's text ends at its newline or
// at a NUL; whatever follows a NUL is dropped.
char *store_piece(Carver &carver, const char *piece, std::size_t length)
{
    if (length > 0 && piece[length - 1] == '\n')
        --length;
    char *text = reserve_bytes(carver, 8 * length + 1);
    if (text == nullptr)
        return nullptr;
    std::size_t n = expand_piece(piece, length, text);
    text[n] = '\0';
    carver.next += n + 1;
    carver.left -= n + 1;
    return text;
}

// Where a reader reads and what it may do there.
struct Job_place {
    int fd = -1;
    bool seekable = true;          // read at offset, else in turn
    bool main_thread = false;      // an interrupt may end the program here
    int slot = 0;                  // its carver and chunk buffer
};

// One reader's share of the file: the pieces that start from `from` on (at
// a piece's start, or after the first newline from there), up to and with
// the one that ends in a newline at `to` or later, or the end of the file.
// Counted first, then stored at their places in the line table: the pieces
// and their order are those of one reading from the start.
struct Job {
    Job_place place;
    off_t from = 0;
    bool from_piece_start = true;  // false: the share starts after a newline
    off_t to = 0;
    bool store = false;            // false: only count the pieces
    long first_index = 0;          // the line table entry of its first piece
    long limit = 0;                // pieces to store at most
    std::size_t want = 0;          // bytes its share is thought to take
    long count = 0;                // pieces counted or stored
    off_t end = 0;                 // the file offset after its last piece
    bool at_end = false;           // the file ended within the share
    int error = 0;                 // errno of a read that failed
    bool no_memory = false;        // a piece could not be stored
};

// The file, a chunk at a time, cut into the pieces fgets would give: up to
// and with a newline, at most piece_size - 1 bytes. Counting, the chunks go
// through a small buffer; storing, they are read straight into a block of
// the store, where a piece that needs no rewriting stays as the stored line
// itself, its newline made the NUL; the others are rewritten into the
// carver's blocks, and the plain ones after them are moved up to the end of
// the stored text, so that the block holds little more than what is stored.
struct Chunk_reader {
    int fd = -1;
    bool seekable = false;    // read at offset (each reader its own place)
    bool main_thread = false; // an interrupt may end the program here
    bool storing = false;     // buffer is a block of the store
    off_t next_read = 0;      // the file offset of buffer[have]
    char *buffer = nullptr;
    std::size_t capacity = 0; // bytes of buffer
    std::size_t kept = 0;     // bytes at the start holding stored lines
    std::size_t have = 0;     // bytes in buffer
    std::size_t start = 0;    // the next byte to look at
    std::size_t read_bytes = 0;  // the most one read asks for
    bool at_end = false;
    bool no_memory = false;   // no new block for the store
    int error = 0;            // errno of a read that failed
};

// The file offset of the next byte to look at.
off_t position(const Chunk_reader &r)
{
    return r.next_read - static_cast<off_t>(r.have - r.start);
}

// Keeps what is left to look at and reads more after it.
void refill(Chunk_reader &r)
{
    std::size_t left = r.have - r.start;
    std::memmove(r.buffer + r.kept, r.buffer + r.start, left);
    r.start = r.kept;
    r.have = r.kept + left;
    // a block too full for a piece is left as it is, its stored lines in it
    if (r.storing && r.capacity - r.have < 2 * piece_size) {
        std::size_t bytes = r.capacity < block_bytes_most ? block_bytes_most : 2 * r.capacity;
        auto *block = static_cast<char *>(map_pages(bytes));
        if (block == nullptr) {
            r.no_memory = true;
            r.at_end = true;
            return;
        }
        std::memcpy(block, r.buffer + r.start, left);
        r.buffer = block;
        r.capacity = bytes;
        r.kept = 0;
        r.start = 0;
        r.have = left;
    }
    std::size_t room = r.capacity - r.have < r.read_bytes ? r.capacity - r.have : r.read_bytes;
    for (;;) {
        if (r.main_thread)
            end_if_signalled();  // an interrupt need not wait for a long file
        ssize_t n = r.seekable ? pread(r.fd, r.buffer + r.have, room, r.next_read)
                               : read(r.fd, r.buffer + r.have, room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.error = errno;
            r.at_end = true;
        } else {
            r.have += static_cast<std::size_t>(n);
            r.next_read += n;
            r.at_end = n == 0;
        }
        return;
    }
}

// Starts reading at from: through the reader's small buffer, or, storing,
// straight into a block of about want bytes.
void start_reader(Chunk_reader &r, const Job_place &place, off_t from, bool storing,
                  std::size_t want)
{
    r = Chunk_reader{};
    r.fd = place.fd;
    r.seekable = place.seekable;
    r.main_thread = place.main_thread;
    r.next_read = from;
    r.storing = storing;
    if (storing) {
        r.read_bytes = store_read_bytes;
        r.capacity = want + 2 * piece_size;
        r.buffer = static_cast<char *>(map_pages(r.capacity, r.capacity <= populated_bytes_most));
        if (r.buffer == nullptr && want > 0) {
            // a guess too large for the memory there is: grow as it comes
            r.capacity = store_read_bytes + piece_size;
            r.buffer = static_cast<char *>(map_pages(r.capacity));
        }
        if (r.buffer == nullptr) {
            r.no_memory = true;
            r.at_end = true;
            r.capacity = 0;
        }
    } else {
        r.read_bytes = chunk_bytes;
        r.capacity = chunk_bytes;
        r.buffer = chunks[static_cast<std::size_t>(place.slot)].data();
    }
}

// The next piece, its length and whether its text needs no rewriting;
// false at the end of the file.
bool next_piece(Chunk_reader &r, char **piece, std::size_t *length, bool *plain)
{
    if (!r.at_end && r.have - r.start < piece_size - 1)
        refill(r);
    if (r.start == r.have)
        return false;
    std::size_t room = r.have - r.start < piece_size - 1 ? r.have - r.start : piece_size - 1;
    *piece = r.buffer + r.start;
    *length = scan_piece(*piece, room, plain);
    r.start += *length;
    return true;
}

// Passes over the bytes up to and with the first newline; false when the
// file ends first.
bool skip_past_newline(Chunk_reader &r)
{
    for (;;) {
        const void *newline = std::memchr(r.buffer + r.start, '\n', r.have - r.start);
        if (newline != nullptr) {
            r.start = static_cast<std::size_t>(static_cast<const char *>(newline) - r.buffer) + 1;
            if (r.storing)
                r.kept = r.start;  // what came before belongs to another share
            return true;
        }
        r.start = r.have;
        if (r.storing)
            r.kept = r.start;
        if (r.at_end)
            return false;
        refill(r);
    }
}

// The stored line for a piece just taken from the reader: the piece itself,
// moved up to the stored text, where it ends in a newline and needs no
// rewriting; a copy in the carver's block where it needs no rewriting but
// has no newline to make the NUL of (a piece of a longer line); else its
// expansion there. Null when the memory is not there.
char *keep_piece(Chunk_reader &r, Carver &carver, char *piece, std::size_t length, bool plain)
{
    if (!plain)
        return store_piece(carver, piece, length);
    std::size_t text = length - 1;
    if (piece[text] == '\n') {
        char *line = r.buffer + r.kept;
        if (line != piece)
            std::memmove(line, piece, text);
        line[text] = '\0';
        r.kept += length;
        return line;
    }
    char *line = reserve_bytes(carver, length + 1);
    if (line == nullptr)
        return nullptr;
    std::memcpy(line, piece, length);
    line[length] = '\0';
    carver.next += length + 1;
    carver.left -= length + 1;
    return line;
}

void run_job(Job &job)
{
    Chunk_reader r;
    job.count = 0;
    job.at_end = false;
    job.end = job.from;
    if (job.store && job.limit == 0)
        return;
    start_reader(r, job.place, job.from, job.store, job.want);
    Carver &carver = carvers[static_cast<std::size_t>(job.place.slot)];
    if (!job.from_piece_start && !skip_past_newline(r)) {
        job.at_end = true;
    } else if (!job.from_piece_start && position(r) - 1 >= job.to) {
        // no newline in the slice: the share before it holds what follows
    } else {
        char *piece = nullptr;
        std::size_t length = 0;
        bool plain = false;
        while (!job.store || job.count < job.limit) {
            if (!next_piece(r, &piece, &length, &plain)) {
                job.at_end = true;
                break;
            }
            bool ends_line = piece[length - 1] == '\n';  // before the NUL replaces it
            if (job.store) {
                char *text = keep_piece(r, carver, piece, length, plain);
                if (text == nullptr) {
                    job.no_memory = true;
                    break;
                }
                store.line_table[job.first_index + job.count] = text;
            }
            ++job.count;
            if (ends_line && position(r) - 1 >= job.to)
                break;
        }
    }
    job.end = position(r);
    job.error = r.error;
    // a block that could not be had stops the store at the piece it was for
    job.no_memory = job.no_memory || r.no_memory;
}

void *run_job_thread(void *job)
{
    run_job(*static_cast<Job *>(job));
    return nullptr;
}

// Runs the jobs side by side, the first on this thread; a job whose thread
// cannot be started runs here too.
void run_jobs(std::array<Job, most_readers> &jobs, int count)
{
    std::array<pthread_t, most_readers> threads{};
    std::array<bool, most_readers> started{};
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    // signals stay with the main thread, which alone may act on them
    pthread_sigmask(SIG_SETMASK, &all, &before);
    for (int k = 1; k < count; ++k)
        started[static_cast<std::size_t>(k)] =
            pthread_create(&threads[static_cast<std::size_t>(k)], nullptr, run_job_thread,
                           &jobs[static_cast<std::size_t>(k)]) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    run_job(jobs[0]);
    for (int k = 1; k < count; ++k) {
        if (started[static_cast<std::size_t>(k)])
            pthread_join(threads[static_cast<std::size_t>(k)], nullptr);
        else
            run_job(jobs[static_cast<std::size_t>(k)]);
    }
}

// A job's failure ends the program, as one reading from the start would.
void end_if_failed(const Job &job)
{
    if (job.error != 0) {
        errno = job.error;
        cannot_read(store.file_path);
    }
    if (job.no_memory)
        die("%s: not enough memory to store line %ld", store.file_path,
            job.first_index + job.count + 1);
}

// The cores this process may run on, as many readers at most.
int reader_count()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
        return 1;
    int n = CPU_COUNT(&cpus);
    return n < 1 ? 1 : (n > most_readers ? most_readers : n);
}

// The bytes a share from `from` to `to` of a file of size bytes will take,
// as far as it is worth reserving them at once.
std::size_t share_guess(off_t size, off_t from, off_t to)
{
    off_t end = to < size ? to : size;
    off_t bytes = end > from ? end - from : 0;
    return static_cast<std::size_t>(bytes < most_guessed_bytes ? bytes : most_guessed_bytes);
}

// The first half of loading: the line table, then the file opened.
void open_file(const char *path)
{
    store.file_path = path;
    // the two extra entries read as no line, like every unfilled one
    if (static_cast<std::size_t>(store.max_lines) > SIZE_MAX / sizeof *store.line_table - 2)
        usage();
    store.line_table = static_cast<char **>(
        map_pages((static_cast<std::size_t>(store.max_lines) + 2) * sizeof *store.line_table));
    if (store.line_table == nullptr)
        usage();
    store.input = std::fopen(path, "r");
    if (store.input == nullptr)
        cannot_read(path);
}

// Stores pieces from `from` on, as far as one batch goes, side by side on
// several threads: the bytes [from, to) are cut into slices, one a reader.
// Returns where the batch ended; at_end when the file did.
off_t read_batch(int fd, off_t from, off_t to, int readers, bool &at_end)
{
    std::array<Job, most_readers> jobs{};
    off_t slice = (to - from) / readers;
    for (int k = 0; k < readers; ++k) {
        Job &job = jobs[static_cast<std::size_t>(k)];
        job.place.fd = fd;
        job.place.slot = k;
        job.place.main_thread = k == 0;
        job.from = from + slice * k;
        job.from_piece_start = k == 0;
        job.to = k == readers - 1 ? to : from + slice * (k + 1);
    }
    run_jobs(jobs, readers);
    long index = store.line_count;
    int used = 0;  // jobs with pieces to store
    for (int k = 0; k < readers; ++k) {
        Job &job = jobs[static_cast<std::size_t>(k)];
        if (job.error != 0)
            end_if_failed(job);
        long room = store.max_lines - index;
        job.first_index = index;
        job.limit = job.count < room ? job.count : room;
        job.store = true;
        job.want = static_cast<std::size_t>(job.end - job.from);
        index += job.limit;
        if (job.limit > 0)
            used = k + 1;
    }
    end_if_signalled();
    // where the last share ended, owning pieces or not, is the batch's end
    off_t end = jobs[static_cast<std::size_t>(readers - 1)].end;
    at_end = jobs[static_cast<std::size_t>(readers - 1)].at_end;
    run_jobs(jobs, used);
    for (int k = 0; k < used; ++k) {
        const Job &job = jobs[static_cast<std::size_t>(k)];
        end_if_failed(job);
        // the file may have changed between the counting and the storing:
        // only the entries filled without a gap count, and reading ends
        store.line_count = static_cast<int>(job.first_index + job.count);
        if (job.count < job.limit) {
            at_end = true;
            break;
        }
    }
    return end;
}

// The second half: every piece stored until max_lines, then the file
// closed. A read error is reported like a file that cannot be opened.
void read_lines()
{
    int fd = fileno(store.input);
    struct stat about {};
    bool regular = fstat(fd, &about) == 0 && S_ISREG(about.st_mode);
    off_t size = regular ? about.st_size : 0;
    int readers = regular ? reader_count() : 1;
    Job first;
    first.place = {fd, regular, true, 0};
    first.store = true;
    first.to = regular && readers > 1 ? first_part_bytes : std::numeric_limits<off_t>::max();
    first.limit = store.max_lines;
    first.want = share_guess(size, 0, first.to);
    run_job(first);
    end_if_failed(first);
    store.line_count = static_cast<int>(first.count);
    off_t from = first.end;
    bool at_end = first.at_end;
    while (!at_end && store.line_count < store.max_lines) {
        // enough for the lines still to store, judged by those stored so far
        double per_line = static_cast<double>(from) / (store.line_count > 0 ? store.line_count : 1);
        double wanted = per_line * 1.1 * (store.max_lines - store.line_count) + first_part_bytes;
        off_t to = size - from < wanted ? size : from + static_cast<off_t>(wanted);
        int n = static_cast<int>((to - from) / least_slice_bytes);
        n = n < readers ? n : readers;
        if (n < 2) {
            // the end of the file (or more than it said it had) on this thread
            Job rest;
            rest.place = {fd, regular, true, 0};
            rest.store = true;
            rest.from = from;
            rest.to = std::numeric_limits<off_t>::max();
            rest.first_index = store.line_count;
            rest.limit = store.max_lines - store.line_count;
            rest.want = share_guess(size, from, rest.to);
            run_job(rest);
            end_if_failed(rest);
            store.line_count += static_cast<int>(rest.count);
            break;
        }
        from = read_batch(fd, from, to, n, at_end);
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
