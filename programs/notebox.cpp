// notebox: a card-file editor on the form and panel libraries.
//
// Every card has a one-line title and a free-text body. The cards are read
// from plain text files, shown as a fanned-out stack of bordered windows on
// panels (the current card on top), each holding a form with a title field
// and a body field, and written back on request.
//
// Command line: notebox [file ...]
//   With no operand "notebox.dat" is read and ^W writes "notebox.out"; with
//   operands, all are read and merged, and ^W writes the first of them.
//   Every operand is a file name, even one that begins with '-'; "--help"
//   and "--version" alone answer and end, and a file of such a name is
//   named after "--".
//
// Card files: a line whose first character is not white space names a card
// (an empty line names the untitled card); a line that begins with white
// space adds its text to the current card's body, joined by one blank. The
// cards are kept sorted by title in byte order; a title seen twice is one
// card. The file written has one title line and one tab-led body line per
// card. A title or body holds at most card_text_limit characters: a file
// that asks for more is refused as it is read. A file that could not be read
// to its end is never replaced, and bytes a card cannot keep (anything after
// a NUL, a carriage return at a line's end) are named at start, on the rows
// above the help text, where every message of the editor appears.
//
// Keys: ^N / ^P next and previous card, ^W write all cards, ^Q or ESC quit
// (without saving), the arrows move within and between fields, Backspace and
// Delete delete, printable characters are typed into the current field. As
// the form library does, a key typed at a field's first position before
// anything in the field has changed since the cursor came into it (or since
// ^W) replaces the whole field; the right arrow first keeps it.
// A refused request flashes the screen; a key that means nothing beeps, and
// so does a write that failed, with a message saying why (the old file is
// then left exactly as it was). A file another program has changed or made
// since it was read or written is not written over until a second ^W; a
// link on the way to it, in a sticky directory open to all, is followed only
// when the user or the directory's owner made it. A title or body that
// begins with a blank cannot be left or written, since a card file could
// not hold it.
// A resize beeps and changes no layout: windows the library cut to fit a
// smaller screen get their designed size back once the screen holds them,
// and a card of which the screen could show nothing is hidden till then.
//
// Ends with status 0 on ^Q or ESC; with status 1 and a message on standard
// error when memory runs out, a card file holds more than a card can, the
// screen cannot hold that many cards or the terminal gives no more input.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include <curses.h>
#include <form.h>
#include <panel.h>

#include "common.h"

namespace {

constexpr const char *default_card_file = "notebox.dat";
constexpr const char *default_output_file = "notebox.out";
// the temporary file of a write, and the copy kept while a file is
// rewritten in place, made in the target's own directory
constexpr const char *temp_file_pattern = ".notebox-XXXXXX";

// The most a title or a body holds. The form library keeps a field's grown
// size in shorts and breaks past 32767 columns or rows, so every field is
// given room for this much and no more, and a card file asking for more is
// refused as it is read.
constexpr std::size_t card_text_limit = 32000;
// A line as read may hold a little more: the indent of a body line, a
// carriage return, blanks that are cut off.
constexpr std::size_t line_limit = card_text_limit + 64;
// as many links as the kernel follows in one path
constexpr int most_link_steps = 40;
// line numbers named in a notice before "and N more"
constexpr int lines_named = 3;

constexpr std::array<const char *, 3> help_text = {{
    "^Q/ESC -- exit form            ^W   -- writes data to file\n",
    "^N   -- go to next card        ^P   -- go to previous card\n",
    "Arrow keys move left/right within a field, up/down between fields",
}};

// above the form library's own requests, so form_driver refuses them all
enum {
    CMD_QUIT = MAX_FORM_COMMAND + 1,
    CMD_PREV_CARD = MAX_FORM_COMMAND + 2,
    CMD_NEXT_CARD = MAX_FORM_COMMAND + 3,
    CMD_WRITE_FILE = MAX_FORM_COMMAND + 4,
};

struct Key_request {
    int key;
    int request;
};

constexpr int key_escape = 27;

constexpr std::array<Key_request, 13> key_table = {{
    {CTRL('N'), CMD_NEXT_CARD},
    {CTRL('P'), CMD_PREV_CARD},
    {CTRL('Q'), CMD_QUIT},
    {key_escape, CMD_QUIT},
    {CTRL('W'), CMD_WRITE_FILE},
    {KEY_DOWN, REQ_NEXT_FIELD},
    {KEY_NEXT, REQ_NEXT_FIELD},
    {KEY_UP, REQ_PREV_FIELD},
    {KEY_PREVIOUS, REQ_PREV_FIELD},
    {KEY_LEFT, REQ_LEFT_CHAR},
    {KEY_RIGHT, REQ_RIGHT_CHAR},
    {KEY_BACKSPACE, REQ_DEL_PREV},
    {KEY_DC, REQ_DEL_CHAR},
}};

// The signals that end the program: held back while a file is written, so
// that none ends it with a temporary file or half a file left behind.
constexpr std::array<int, 8> ending_signals = {
    {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2}};

// One index card. The strings hold what was read from the card files; edits
// live only in the card's form, and the writer takes its text from there.
struct card {
    card *next;              // the following card in title order; null for the last
    PANEL *panel;            // the panel of the card's window, once the editor made it
    FORM *form;              // title field and body field, once the editor made them
    char *title;             // never null; empty for the untitled card
    char *body;              // never null; the continuation lines joined by blanks
    std::size_t body_length; // strlen(body)
    std::size_t body_room;   // bytes allocated for body
};

// The text a field was loaded with, kept beside it when the form cannot hold
// that text as it is (a tab becomes blanks; a control character or a byte
// the library cannot decode is shown otherwise or dropped). While the field
// still shows what it showed after loading, the text is written unchanged.
struct Loaded_text {
    const char *text;  // the card's own title or body
    char *shown;       // the field's text just after loading, trailing blanks cut
};

// A growing string: a notice, the cards as written, a file's old bytes.
struct Text {
    char *data;          // null until something is added
    std::size_t length;  // bytes in data, not counting the NUL kept after them
    std::size_t room;    // bytes allocated
};

// A card file that was not read to its end, or not at all: the file it names
// is never replaced.
struct Unread_file {
    const char *path;  // as named on the command line
    bool known;        // dev and ino say which file it is
    dev_t dev;
    ino_t ino;
};

// What a file was when notebox last saw it, so that a write finds out
// whether another program has changed it since.
struct File_state {
    bool there;             // false: there was no such file
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;  // the last change of its bytes, to the nanosecond
    const char *since;      // when that was, for the message: "notebox read it"
};

// Lines of one file that hold bytes a card cannot keep.
struct Odd_lines {
    long count;                          // how many
    std::array<long, lines_named> first; // the first few, by number
};

// The cards as the editor lays them out, fixed at its start: a resize
// changes none of it, and windows the library cut to a smaller screen get
// these sizes back once the screen holds them again.
struct Layout {
    int lines;  // LINES at the start
    int cols;   // COLS at the start
    int n;      // the number of cards
};

// The cards by title while the files are read, so that a title is found in
// constant time: open addressing over a power-of-two number of slots.
struct Title_index {
    card **slots;       // a card or null each
    std::size_t count;  // how many slots
    std::size_t held;   // how many cards
};

// What a refused key is owed, given once no more keys wait behind it.
struct Owed_signal {
    bool bell;
    bool flash;
};

card *card_list = nullptr;  // head of the cards, ascending by strcmp of title
Title_index titles{};       // the same cards, by title, while the files are read
Unread_file *unread_files = nullptr;  // every file not read to its end
std::size_t unread_count = 0;         // how many
// the output file as the cards were read, or as notebox last wrote it
File_state output_as_read{false, 0, 0, 0, {}, "notebox started"};
File_state overwrite_allowed{};  // a change to it that ^W told of: ^W again writes over it
Text message{};             // shown above the help text, one notice a line; empty: none
Layout layout{};            // the cards' designed places
Owed_signal owed{};         // for the refused keys taken so far
bool fault_shown = false;   // the message says why a field could not be left

std::array<char, line_limit + 1> line_buffer;  // one line of a card file, NUL after it

// ---------------------------------------------------------------- the store

[[noreturn]] void out_of_memory()
{
    die("out of memory");
}

char *copy_string(const char *s)
{
    char *copy = strdup(s);
    if (copy == nullptr)
        out_of_memory();
    return copy;
}

// Makes room for more bytes and a NUL after them; false when memory or the
// size arithmetic runs out.
bool text_reserve(Text *t, std::size_t more)
{
    if (more > SIZE_MAX / 2 - t->length - 1)
        return false;
    std::size_t need = t->length + more + 1;
    if (need <= t->room)
        return true;
    std::size_t room = t->room < 64 ? 64 : t->room;
    while (room < need)
        room *= 2;
    char *grown = static_cast<char *>(std::realloc(t->data, room));
    if (grown == nullptr)
        return false;
    t->data = grown;
    t->room = room;
    return true;
}

bool text_add(Text *t, const char *bytes, std::size_t length)
{
    if (!text_reserve(t, length))
        return false;
    std::memcpy(t->data + t->length, bytes, length);
    t->length += length;
    t->data[t->length] = '\0';
    return true;
}

bool text_add_formatted(Text *t, const char *format, va_list args) __attribute__((format(printf, 2, 0)));

bool text_add_formatted(Text *t, const char *format, va_list args)
{
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (length < 0 || !text_reserve(t, static_cast<std::size_t>(length)))
        return false;
    std::vsnprintf(t->data + t->length, static_cast<std::size_t>(length) + 1, format, args);
    t->length += static_cast<std::size_t>(length);
    return true;
}

void text_free(Text *t)
{
    std::free(t->data);
    *t = Text{};
}

// Adds a line to the notices shown when the editor starts.
void add_notice(const char *format, ...) __attribute__((format(printf, 1, 2)));

void add_notice(const char *format, ...)
{
    if (message.length > 0 && !text_add(&message, "\n", 1))
        out_of_memory();
    va_list args;
    va_start(args, format);
    bool added = text_add_formatted(&message, format, args);
    va_end(args);
    if (!added)
        out_of_memory();
}

bool is_white(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Cuts trailing white space off s; tells whether a carriage return was cut.
bool trim_trailing(char *s)
{
    bool carriage_return = false;
    std::size_t n = std::strlen(s);
    while (n > 0 && is_white(s[n - 1])) {
        carriage_return = carriage_return || s[n - 1] == '\r';
        s[--n] = '\0';
    }
    return carriage_return;
}

std::size_t title_hash(const char *s)
{
    std::size_t h = 14695981039346656037u;
    for (; *s != '\0'; ++s)
        h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211u;
    return h;
}

// The slot that holds title, or the empty slot where it belongs.
std::size_t title_slot(const char *title)
{
    std::size_t mask = titles.count - 1;
    std::size_t i = title_hash(title) & mask;
    while (titles.slots[i] != nullptr && std::strcmp(titles.slots[i]->title, title) != 0)
        i = (i + 1) & mask;
    return i;
}

void grow_title_index()
{
    std::size_t old_count = titles.count;
    card **old = titles.slots;
    std::size_t count = old_count == 0 ? 64 : old_count * 2;
    if (count > SIZE_MAX / sizeof(card *) / 2)
        out_of_memory();
    titles.slots = static_cast<card **>(std::calloc(count, sizeof(card *)));
    if (titles.slots == nullptr)
        out_of_memory();
    titles.count = count;
    for (std::size_t i = 0; i < old_count; ++i) {
        if (old[i] != nullptr)
            titles.slots[title_slot(old[i]->title)] = old[i];
    }
    std::free(old);
}

// Finds the card with exactly this title, or makes a new one with an empty
// body. New cards go to the head of the list; sort_cards puts the list in
// title order once every file is read.
card *card_for_title(const char *title)
{
    if (2 * (titles.held + 1) > titles.count)
        grow_title_index();
    std::size_t slot = title_slot(title);
    if (titles.slots[slot] != nullptr)
        return titles.slots[slot];
    card *c = static_cast<card *>(std::calloc(1, sizeof(card)));
    if (c == nullptr)
        out_of_memory();
    c->title = copy_string(title);
    c->body = copy_string("");
    c->body_room = 1;
    c->next = card_list;
    card_list = c;
    titles.slots[slot] = c;
    ++titles.held;
    return c;
}

card *merge_by_title(card *a, card *b)
{
    card head{};
    card *tail = &head;
    while (a != nullptr && b != nullptr) {
        card **least = std::strcmp(a->title, b->title) < 0 ? &a : &b;
        tail->next = *least;
        tail = *least;
        *least = (*least)->next;
    }
    tail->next = a != nullptr ? a : b;
    return head.next;
}

// The n cards from list on, sorted by title (a merge sort of the list).
card *sorted_by_title(card *list, std::size_t n)
{
    if (n <= 1) {
        if (list != nullptr)
            list->next = nullptr;
        return list;
    }
    card *second = list;
    for (std::size_t i = 0; i < n / 2; ++i)
        second = second->next;
    card *a = sorted_by_title(list, n / 2);
    card *b = sorted_by_title(second, n - n / 2);
    return merge_by_title(a, b);
}

void sort_cards()
{
    card_list = sorted_by_title(card_list, titles.held);
}

// Adds a continuation line's text, without its leading white space, to the
// card's body, one blank after what is there already. False, with nothing
// added, when the body would grow past what a card holds.
bool append_body(card *c, const char *line)
{
    while (is_white(*line))
        ++line;
    if (*line == '\0')
        return true;
    std::size_t text = std::strlen(line);
    std::size_t joined = c->body_length == 0 ? text : c->body_length + 1 + text;
    if (joined > card_text_limit)
        return false;
    if (joined + 1 > c->body_room) {
        std::size_t room = 2 * c->body_room;
        if (room < joined + 1)
            room = joined + 1;
        if (room > card_text_limit + 1)
            room = card_text_limit + 1;
        char *grown = static_cast<char *>(std::realloc(c->body, room));
        if (grown == nullptr)
            out_of_memory();
        c->body = grown;
        c->body_room = room;
    }
    if (c->body_length > 0)
        c->body[c->body_length++] = ' ';
    std::memcpy(c->body + c->body_length, line, text + 1);
    c->body_length += text;
    return true;
}

// Notes a file that must not be replaced, and says so at start.
void note_unread(const char *path, const struct stat *st, const char *why, int error)
{
    auto *grown = static_cast<Unread_file *>(
        std::realloc(unread_files, (unread_count + 1) * sizeof(Unread_file)));
    if (grown == nullptr)
        out_of_memory();
    unread_files = grown;
    Unread_file &u = unread_files[unread_count++];
    u = Unread_file{path, false, 0, 0};
    struct stat named;
    if (st == nullptr && stat(path, &named) == 0)
        st = &named;
    if (st != nullptr) {
        u.known = true;
        u.dev = st->st_dev;
        u.ino = st->st_ino;
    }
    add_notice("%s: %s (%s): ^W will not replace it", path, why, std::strerror(error));
}

void note_line(Odd_lines *odd, long line)
{
    if (odd->count < lines_named)
        odd->first[static_cast<std::size_t>(odd->count)] = line;
    ++odd->count;
}

// "line 4", "lines 4 and 9", "lines 4, 9, 12 and 30 more".
void describe_lines(const Odd_lines &odd, char *out, std::size_t size)
{
    long named = odd.count < lines_named ? odd.count : lines_named;
    int used = std::snprintf(out, size, "line%s", odd.count == 1 ? "" : "s");
    for (long i = 0; i < named && used >= 0 && static_cast<std::size_t>(used) < size; ++i) {
        const char *before = i == 0 ? " " : (i == named - 1 && odd.count == named ? " and " : ", ");
        used += std::snprintf(out + used, size - static_cast<std::size_t>(used), "%s%ld", before,
                              odd.first[static_cast<std::size_t>(i)]);
    }
    if (odd.count > named && used >= 0 && static_cast<std::size_t>(used) < size)
        std::snprintf(out + used, size - static_cast<std::size_t>(used), " and %ld more",
                      odd.count - named);
}

enum Line_end { LINE_READ, LINE_TOO_LONG, FILE_END, READ_FAILED };

// Reads one line, without its newline, into line_buffer, with a NUL after
// it; *length is the number of bytes read, which a NUL byte in the line
// makes more than its strlen. Never reads more than line_limit bytes of one
// line, so that an endless line fails at once.
Line_end read_line(FILE *fp, std::size_t *length)
{
    std::size_t n = 0;
    int ch;
    while ((ch = getc_unlocked(fp)) != EOF && ch != '\n') {
        if (n == line_limit)
            return LINE_TOO_LONG;
        line_buffer[n++] = static_cast<char>(ch);
    }
    if (ch == EOF && std::ferror(fp))
        return READ_FAILED;
    if (ch == EOF && n == 0)
        return FILE_END;
    line_buffer[n] = '\0';
    *length = n;
    return LINE_READ;
}

// Takes one line of a card file, already trimmed, into the card list.
void take_line(const char *path, long number, card **current)
{
    const char *text = line_buffer.data();
    if (is_white(text[0])) {
        if (*current == nullptr)
            *current = card_for_title("");
        if (!append_body(*current, text))
            die("%s:%ld: the body of a card grows longer than a card holds (%zu characters)", path,
                number, card_text_limit);
        return;
    }
    if (std::strlen(text) > card_text_limit)
        die("%s:%ld: a title longer than a card holds (%zu characters)", path, number,
            card_text_limit);
    *current = card_for_title(text);
}

File_state state_of(const struct stat &st, const char *since)
{
    return File_state{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, since};
}

bool same_file_state(const File_state &a, const File_state &b)
{
    return a.there && b.there && a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
           a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// Notes the output file as it is at start, when it is not a file read.
void note_output_file(const char *path)
{
    struct stat st;
    if (stat(path, &st) == 0)
        output_as_read = state_of(st, "notebox started");
}

// Reads one card file into the card list; the output file among them is
// noted as it was read. A file that is not there is a new one, and says
// nothing; any other failure to read it, at its start or midway, is noted,
// so that it is never replaced by what was read of it.
void read_card_file(const char *path, bool is_output)
{
    FILE *fp = std::fopen(path, "r");
    if (fp == nullptr) {
        if (errno != ENOENT)
            note_unread(path, nullptr, "cannot be read", errno);
        return;
    }
    struct stat st;
    bool known = fstat(fileno(fp), &st) == 0;
    if (known && is_output)
        output_as_read = state_of(st, "notebox read it");
    card *current = nullptr;  // every file starts with no card of its own
    Odd_lines nuls{};
    Odd_lines returns{};
    long number = 0;
    std::size_t length = 0;
    Line_end end;
    errno = 0;
    while ((end = read_line(fp, &length)) == LINE_READ) {
        ++number;
        if (std::strlen(line_buffer.data()) != length)
            note_line(&nuls, number);
        if (trim_trailing(line_buffer.data()))
            note_line(&returns, number);
        take_line(path, number, &current);
        errno = 0;
    }
    int error = errno;
    if (end == LINE_TOO_LONG)
        die("%s:%ld: a line longer than a card holds (%zu characters)", path, number + 1,
            card_text_limit);
    if (end == READ_FAILED)
        note_unread(path, known ? &st : nullptr, "not read to its end", error);
    std::array<char, 96> lines{};
    if (nuls.count > 0) {
        describe_lines(nuls, lines.data(), lines.size());
        add_notice("%s: a NUL byte on %s: a card keeps nothing after it", path, lines.data());
    }
    if (returns.count > 0) {
        describe_lines(returns, lines.data(), lines.size());
        add_notice("%s: a carriage return at the end of %s: a card does not keep it", path,
                   lines.data());
    }
    std::fclose(fp);
}

// ------------------------------------------------------------- the messages

// The message rows lie above the help text, which lies at the foot of the
// screen as it was when the editor started.
int help_row()
{
    return (layout.lines > 0 ? layout.lines : LINES) - 3;
}

void show_message()
{
    int first = help_row() - 4;
    for (int r = first; r < help_row(); ++r) {
        if (wmove(stdscr, r, 0) == OK)
            wclrtoeol(stdscr);
    }
    if (COLS < 1)
        return;
    int r = first;
    const char *p = message.data;
    while (p != nullptr && *p != '\0' && r < help_row()) {
        std::size_t line = std::strcspn(p, "\n");
        const char *end = p + line;
        do {
            std::size_t piece = static_cast<std::size_t>(end - p);
            if (piece > static_cast<std::size_t>(COLS))
                piece = static_cast<std::size_t>(COLS);
            mvwaddnstr(stdscr, r++, 0, p, static_cast<int>(piece));
            p += piece;
        } while (p < end && r < help_row());
        p = end;
        if (*p == '\n')
            ++p;
    }
}

// Shows one message in place of what was shown.
void replace_message(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

void replace_message(const char *format, va_list args)
{
    message.length = 0;
    if (message.data != nullptr)
        message.data[0] = '\0';
    text_add_formatted(&message, format, args);
    show_message();
}

void set_message(const char *format, ...) __attribute__((format(printf, 1, 2)));

void set_message(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    replace_message(format, args);
    va_end(args);
}

void clear_message()
{
    if (message.length == 0)
        return;
    message.length = 0;
    message.data[0] = '\0';
    show_message();
}

// ---------------------------------------------------------------- the writer

// The length of a field's text once trailing white space is cut off.
std::size_t trimmed_length(const char *s)
{
    std::size_t n = std::strlen(s);
    while (n > 0 && is_white(s[n - 1]))
        --n;
    return n;
}

// Why a field's text could not be written so that it reads back as the
// same card, or null when it can.
const char *text_fault(const char *text, bool title)
{
    static std::array<char, 80> too_long{};
    std::size_t length = trimmed_length(text);
    if (length == 0)
        return nullptr;
    if (is_white(text[0]))
        return title ? "a title cannot begin with a blank: a card file could not hold it"
                     : "a body cannot begin with a blank: a card file could not hold it";
    if (length > card_text_limit) {
        std::snprintf(too_long.data(), too_long.size(), "a %s holds at most %zu characters",
                      title ? "title" : "body", card_text_limit);
        return too_long.data();
    }
    return nullptr;
}

// The form library's check of a field that is left or validated.
bool field_text_fits(FIELD *field, const void *)
{
    const char *text = field_buffer(field, 0);
    return text == nullptr || text_fault(text, field_index(field) == 0) == nullptr;
}

// Why the form's current field was refused.
const char *current_field_fault(FORM *form)
{
    FIELD *field = current_field(form);
    const char *text = field == nullptr ? nullptr : field_buffer(field, 0);
    const char *fault = text == nullptr ? nullptr : text_fault(text, field_index(field) == 0);
    return fault != nullptr ? fault : "the field cannot be left as it is";
}

// Says why nothing was written, with a beep; returns false.
bool refuse(const char *format, ...) __attribute__((format(printf, 1, 2)));

bool refuse(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    replace_message(format, args);
    va_end(args);
    owed.bell = true;
    return false;
}

// Every card, from its form, as the file is written: per card one line for
// each field, the first as it stands, every later one after a tab. False,
// with the reason shown, when a field's text cannot be had or written so
// that it reads back the same: no card is ever left out of a file that
// replaces the old one.
bool cards_as_text(Text *out)
{
    int k = 0;
    for (card *c = card_list; c != nullptr; c = c->next, ++k) {
        // what was typed into a form's current field reaches the field's
        // buffer only when the field is validated; a card left with ^N or ^P
        // keeps its last field current, so every form needs it
        int checked = form_driver(c->form, REQ_VALIDATION);
        if (checked == E_INVALID_FIELD)
            return refuse("not written: card %d of %d: %s", k + 1, layout.n,
                          current_field_fault(c->form));
        FIELD **fields = form_fields(c->form);
        if (checked != E_OK || fields == nullptr)
            return refuse("not written: the text of card %d cannot be had", k + 1);
        for (int i = 0; fields[i] != nullptr; ++i) {
            const char *text = field_buffer(fields[i], 0);
            if (text == nullptr)
                return refuse("not written: the text of card %d cannot be had", k + 1);
            std::size_t length = trimmed_length(text);
            auto *loaded = static_cast<const Loaded_text *>(field_userptr(fields[i]));
            if (loaded != nullptr && std::strlen(loaded->shown) == length &&
                std::memcmp(loaded->shown, text, length) == 0) {
                text = loaded->text;
                length = std::strlen(text);
            }
            if ((i > 0 && !text_add(out, "\t", 1)) || !text_add(out, text, length) ||
                !text_add(out, "\n", 1))
                return refuse("not written: out of memory");
        }
    }
    return true;
}

// Where a write goes: the directory that holds the file, open, and the
// file's own name in it. Every later step works from the open directory, so
// that no link put in the path after it was walked can lead the write away.
struct Place {
    int dir;      // the directory, opened for its path only; -1: none yet
    char *name;   // the file's name in it, without a '/'
    char *shown;  // the file's path from here, links followed: for messages
};

void place_free(Place *place)
{
    if (place->dir >= 0)
        close(place->dir);
    std::free(place->name);
    std::free(place->shown);
    *place = Place{-1, nullptr, nullptr};
}

// What the link name in dir points at. Caller frees; null on failure.
char *link_text(int dir, const char *name, std::size_t size_hint)
{
    std::size_t room = size_hint + 1 < 256 ? 256 : size_hint + 1;
    for (;;) {
        char *to = static_cast<char *>(std::malloc(room));
        if (to == nullptr)
            return nullptr;
        ssize_t n = readlinkat(dir, name, to, room);
        if (n < 0) {
            std::free(to);
            return nullptr;
        }
        if (static_cast<std::size_t>(n) < room) {
            to[n] = '\0';
            return to;
        }
        std::free(to);
        if (room > SIZE_MAX / 2)
            return nullptr;
        room *= 2;
    }
}

// Opens the directory a walk starts from: the root for a path from there,
// else the current directory.
int start_directory(const char *path)
{
    return open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The walk of a path to the file a write to it writes, one part after
// another, as the kernel walks it.
struct Walk {
    const char *target;  // the path as it was named
    int dir;             // the directory reached so far
    Text shown;          // its path from here, each part followed by '/'
    char *rest;          // what is left of the path
    int links;           // links followed so far
};

// Says why the walk could not go on at the part name of the walk's
// directory: the part itself is named when a link led there.
bool walk_failed(const Walk &walk, const char *name, int error)
{
    if (walk.links == 0)
        return refuse("cannot write %s: %s", walk.target, std::strerror(error));
    return refuse("cannot write %s: %s%s: %s", walk.target, walk.shown.data, name,
                  std::strerror(error));
}

// Follows the link name, found in the walk's directory, whatever comes after
// it in the path (after) going on from where it leads. False, with the
// reason shown, for a link that must not be followed: another user's link in
// a sticky directory that everyone may write to, unless the directory is
// that user's, could lead anywhere, and a kernel that guards such
// directories does not follow it either.
bool follow_link(Walk *walk, const char *name, const struct stat &link, const char *after)
{
    struct stat d;
    if (fstat(walk->dir, &d) != 0)
        return refuse("not written: the directory of %s%s cannot be looked at", walk->shown.data,
                      name);
    bool shared = (d.st_mode & S_ISVTX) != 0 && (d.st_mode & S_IWOTH) != 0;
    if (shared && link.st_uid != geteuid() && link.st_uid != d.st_uid)
        return refuse("not written: %s%s is another user's link in a directory that everyone "
                      "may write to, and is not followed",
                      walk->shown.data, name);
    if (++walk->links > most_link_steps)
        return refuse("not written: %s: too many links one after another", walk->target);
    char *to = link_text(walk->dir, name, static_cast<std::size_t>(link.st_size));
    char *rest = nullptr;
    if (to == nullptr || asprintf(&rest, "%s%s%s", to, *after != '\0' ? "/" : "", after) < 0) {
        int error = errno;
        std::free(to);
        return walk_failed(*walk, name, error);
    }
    bool from_root = to[0] == '/';
    std::free(to);
    std::free(walk->rest);
    walk->rest = rest;
    if (!from_root)
        return true;
    int root = start_directory("/");
    if (root < 0)
        return refuse("cannot write %s: %s", walk->target, std::strerror(errno));
    close(walk->dir);
    walk->dir = root;
    walk->shown.length = 0;
    return text_add(&walk->shown, "/", 1) || refuse("not written: out of memory");
}

// Goes down into the directory name of the walk's directory, which st
// describes, and that must still be that directory.
bool enter_directory(Walk *walk, const char *name, const struct stat &st)
{
    if (!S_ISDIR(st.st_mode))
        return walk_failed(*walk, name, ENOTDIR);
    int next = openat(walk->dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat now;
    if (next < 0 || fstat(next, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        if (next >= 0)
            close(next);
        return refuse("not written: %s%s changed while it was looked at", walk->shown.data, name);
    }
    close(walk->dir);
    walk->dir = next;
    if (!text_add(&walk->shown, name, std::strlen(name)) || !text_add(&walk->shown, "/", 1))
        return refuse("not written: out of memory");
    return true;
}

// Finds where a write to target goes, following links as the kernel does,
// in every part of the path, and under the rule of follow_link. False, with
// the reason shown, when the write must not happen.
bool reach_place(const char *target, Place *place)
{
    *place = Place{-1, nullptr, nullptr};
    if (*target == '\0')
        return refuse("not written: %s is not a plain file", target);
    Walk walk{target, start_directory(target), Text{}, strdup(target), 0};
    bool ok = walk.dir >= 0 && walk.rest != nullptr && text_add(&walk.shown, "", 0);
    if (!ok)
        refuse("cannot write %s: %s", target, std::strerror(errno));
    if (ok && target[0] == '/')
        ok = text_add(&walk.shown, "/", 1) || refuse("not written: out of memory");
    while (ok) {
        const char *part = walk.rest;
        while (*part == '/')
            ++part;
        std::size_t length = std::strcspn(part, "/");
        const char *after = part + length;
        while (*after == '/')
            ++after;
        char *name = strndup(part, length);
        if (name == nullptr) {
            ok = refuse("not written: out of memory");
            break;
        }
        bool last = *after == '\0';
        // a name ending in '/' names a directory: "dir/" must not make a file "dir"
        bool directory = last && (part[length] == '/' || std::strcmp(name, ".") == 0 ||
                                  std::strcmp(name, "..") == 0);
        if (length == 0 || directory) {
            ok = refuse("not written: %s is not a plain file", target);
            std::free(name);
            break;
        }
        if (std::strcmp(name, ".") == 0) {
            std::memmove(walk.rest, after, std::strlen(after) + 1);
            std::free(name);
            continue;
        }
        struct stat st;
        bool there = fstatat(walk.dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!there && (errno != ENOENT || !last)) {
            ok = walk_failed(walk, name, errno);
        } else if (there && S_ISLNK(st.st_mode)) {
            ok = follow_link(&walk, name, st, after);
        } else if (last) {
            char *shown = nullptr;
            if (asprintf(&shown, "%s%s", walk.shown.data, name) < 0) {
                ok = refuse("not written: out of memory");
            } else {
                *place = Place{walk.dir, name, shown};
                walk.dir = -1;
                name = nullptr;
                break;
            }
        } else if ((ok = enter_directory(&walk, name, st))) {
            std::memmove(walk.rest, after, std::strlen(after) + 1);
        }
        std::free(name);
    }
    if (walk.dir >= 0)
        close(walk.dir);
    std::free(walk.rest);
    text_free(&walk.shown);
    return ok;
}

// The first file named on the command line that was not read to its end
// and is the file at the place, or null.
const Unread_file *unread_file_at(const char *target, const Place &place)
{
    struct stat st;
    bool known = fstatat(place.dir, place.name, &st, 0) == 0;
    for (std::size_t i = 0; i < unread_count; ++i) {
        const Unread_file &u = unread_files[i];
        if (u.known ? known && u.dev == st.st_dev && u.ino == st.st_ino
                    : std::strcmp(u.path, target) == 0 || std::strcmp(u.path, place.shown) == 0)
            return &u;
    }
    return nullptr;
}

// A new file of a name no other file has, after temp_file_pattern, in dir:
// its descriptor, and its name in *name (caller frees); -1 when none can be
// made, errno saying why.
int make_temp_file(int dir, char **name)
{
    constexpr std::string_view letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char *temp = strdup(temp_file_pattern);
        if (temp == nullptr)
            return -1;
        std::array<unsigned char, 8> random{};
        if (getrandom(random.data(), random.size(), GRND_NONBLOCK) !=
            static_cast<ssize_t>(random.size())) {
            struct timespec now {};
            clock_gettime(CLOCK_REALTIME, &now);
            unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                                (static_cast<unsigned long>(getpid()) << 20) ^
                                static_cast<unsigned long>(attempt) * 2654435761u;
            for (unsigned char &byte : random) {
                byte = static_cast<unsigned char>(mix);
                mix = mix * 6364136223846793005u + 1442695040888963407u;
            }
        }
        std::size_t i = 0;
        for (char *x = std::strchr(temp, 'X'); x != nullptr && *x == 'X'; ++x)
            *x = letters[random[i++ % random.size()] % letters.size()];
        int fd = openat(dir, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *name = temp;
            return fd;
        }
        int error = errno;
        std::free(temp);
        if (error != EEXIST) {
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// The permission bits a new file takes: those that creating it would give.
mode_t new_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool write_all(int fd, const char *bytes, std::size_t length, off_t at)
{
    while (length > 0) {
        ssize_t n = pwrite(fd, bytes, length, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

// Makes the rename itself survive a crash; a failure here cannot be undone
// and leaves the new file in place, so it is not reported.
void sync_directory(int dir)
{
    int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Notes the output file as notebox itself has left it (st null: unknown).
void note_written(const struct stat *st)
{
    output_as_read = st != nullptr ? state_of(*st, "notebox wrote it")
                                   : File_state{false, 0, 0, 0, {}, "notebox wrote it"};
    overwrite_allowed = File_state{};
}

enum Outcome { WRITTEN, FAILED, WRITE_IN_PLACE };

// Writes the text into a new file beside the place's file, flushes it to the
// disk and only then renames it over the file, which old (null for a new
// file) describes. WRITE_IN_PLACE, with nothing changed, when the new file
// cannot take the old one's owner and group or cannot be made in that
// directory.
Outcome replace_file(const Place &place, const struct stat *old, const Text &text)
{
    char *temp = nullptr;
    int fd = make_temp_file(place.dir, &temp);
    if (fd < 0) {
        if (old != nullptr)
            return WRITE_IN_PLACE;
        refuse("cannot write %s: no new file can be made beside it: %s", place.shown,
               std::strerror(errno));
        return FAILED;
    }
    if (old != nullptr && (old->st_uid != geteuid() || old->st_gid != getegid()) &&
        fchown(fd, old->st_uid, old->st_gid) != 0) {
        close(fd);
        unlinkat(place.dir, temp, 0);
        std::free(temp);
        return WRITE_IN_PLACE;
    }
    bool ok = fchmod(fd, old != nullptr ? old->st_mode & 07777 : new_file_mode()) == 0 &&
              write_all(fd, text.data, text.length, 0) && fsync(fd) == 0;
    int error = errno;
    struct stat written;
    bool known = ok && fstat(fd, &written) == 0;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && renameat(place.dir, temp, place.dir, place.name) != 0) {
        ok = false;
        error = errno;
    }
    if (ok)
        sync_directory(place.dir);
    else
        unlinkat(place.dir, temp, 0);
    std::free(temp);
    if (!ok) {
        refuse("cannot write %s: %s; it is as it was", place.shown, std::strerror(error));
        return FAILED;
    }
    note_written(known ? &written : nullptr);
    return WRITTEN;
}

// A copy of a file's old bytes, made before the file is written over.
struct Backup {
    int dir;      // the directory it is in: the file's own, or AT_FDCWD
    char *name;   // its name there; null when no copy could be made
    char *shown;  // its path from here, for messages
};

void backup_free(Backup *backup)
{
    std::free(backup->name);
    std::free(backup->shown);
    *backup = Backup{AT_FDCWD, nullptr, nullptr};
}

// A copy of bytes in a new file beside the place's file, or in the temporary
// directory when the place's own cannot take one; its name null when
// neither can.
Backup make_backup(const Place &place, const Text &bytes)
{
    const char *slash = std::strrchr(place.shown, '/');
    int dir_length = slash == nullptr ? 0 : static_cast<int>(slash - place.shown) + 1;
    Backup beside{place.dir, nullptr, nullptr};
    int fd = make_temp_file(place.dir, &beside.name);
    if (fd >= 0) {
        bool ok = write_all(fd, bytes.data, bytes.length, 0) && fsync(fd) == 0;
        if (close(fd) == 0 && ok &&
            asprintf(&beside.shown, "%.*s%s", dir_length, place.shown, beside.name) >= 0)
            return beside;
        beside.shown = nullptr;
        unlinkat(place.dir, beside.name, 0);
        backup_free(&beside);
    }
    const char *tmpdir = std::getenv("TMPDIR");
    Backup away{AT_FDCWD, nullptr, nullptr};
    if (asprintf(&away.name, "%s/%s", tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp",
                 temp_file_pattern) < 0)
        return Backup{AT_FDCWD, nullptr, nullptr};
    fd = mkstemp(away.name);
    away.shown = fd >= 0 ? strdup(away.name) : nullptr;
    if (fd >= 0) {
        bool ok = write_all(fd, bytes.data, bytes.length, 0) && fsync(fd) == 0;
        if (close(fd) == 0 && ok && away.shown != nullptr)
            return away;
        unlink(away.name);
    }
    backup_free(&away);
    return away;
}

// Reads the whole of fd from its start.
bool read_whole(int fd, Text *into)
{
    for (;;) {
        if (!text_reserve(into, 65536))
            return false;
        ssize_t n = pread(fd, into->data + into->length, 65536, static_cast<off_t>(into->length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        into->length += static_cast<std::size_t>(n);
    }
}

// Writes the text over the place's file itself, so that it keeps its hard
// links, owner, group, mode and extended attributes: first a copy of its
// bytes is made (kept if the file cannot be put back as it was), then the
// new text goes over the old and the rest is cut off.
bool write_in_place(const Place &place, const struct stat *old, const Text &text)
{
    // not blocking: a file that became a pipe meanwhile is refused, not waited on
    int fd = openat(place.dir, place.name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse("cannot write %s: %s", place.shown, std::strerror(errno));
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_dev != old->st_dev || now.st_ino != old->st_ino) {
        close(fd);
        return refuse("not written: %s changed while it was being written", place.shown);
    }
    Text kept{};
    if (!read_whole(fd, &kept)) {
        int error = errno;
        close(fd);
        text_free(&kept);
        return refuse("not written: %s cannot be read for a copy of it: %s", place.shown,
                      std::strerror(error));
    }
    Backup backup = make_backup(place, kept);
    if (backup.name == nullptr) {
        int error = errno;
        close(fd);
        text_free(&kept);
        return refuse("not written: no copy of %s can be made first: %s", place.shown,
                      std::strerror(error));
    }
    bool ok = write_all(fd, text.data, text.length, 0) &&
              ftruncate(fd, static_cast<off_t>(text.length)) == 0 && fsync(fd) == 0;
    int error = errno;
    bool put_back = ok || (write_all(fd, kept.data, kept.length, 0) &&
                           ftruncate(fd, static_cast<off_t>(kept.length)) == 0 && fsync(fd) == 0);
    // whether written or put back, the file's times are now notebox's own
    struct stat written;
    note_written(fstat(fd, &written) == 0 ? &written : nullptr);
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (put_back)
        unlinkat(backup.dir, backup.name, 0);
    text_free(&kept);
    if (!ok && put_back)
        refuse("cannot write %s: %s; it is as it was", place.shown, std::strerror(error));
    else if (!ok)
        refuse("cannot write %s: %s; its old contents are in %s", place.shown,
               std::strerror(error), backup.shown);
    backup_free(&backup);
    return ok;
}

// True when the file's extended attributes (access lists among them) would
// not come along with a new file.
bool has_extended_attributes(const char *path)
{
    ssize_t n = llistxattr(path, nullptr, 0);
    return n > 0;
}

// True, with the change shown, when the file at the place, which now
// describes, is not as notebox last saw it: another program has changed or
// made it since the cards were read, or since notebox wrote it, and writing
// would lose that change. Told once, a ^W again writes over the file as it
// was told about, though not over a change made after that.
bool changed_since_read(const Place &place, const struct stat &now)
{
    File_state state = state_of(now, nullptr);
    if (same_file_state(state, output_as_read) || same_file_state(state, overwrite_allowed))
        return false;
    overwrite_allowed = state;
    if (output_as_read.there)
        refuse("not written: %s has changed since %s; ^W again overwrites it", place.shown,
               output_as_read.since);
    else
        refuse("not written: %s has been made since %s; ^W again overwrites it", place.shown,
               output_as_read.since);
    return true;
}

bool save_cards(const char *target)
{
    Place place{};
    if (!reach_place(target, &place))
        return false;
    bool ok = false;
    Text text{};
    struct stat old;
    if (const Unread_file *unread = unread_file_at(target, place)) {
        refuse("not written: %s was not read to its end, and what was read of it would replace it",
               unread->path);
    } else if (!cards_as_text(&text)) {
        // cards_as_text said why
    } else if (fstatat(place.dir, place.name, &old, AT_SYMLINK_NOFOLLOW) != 0) {
        // a file that went away meanwhile is made again: no change is lost
        if (errno == ENOENT)
            ok = replace_file(place, nullptr, text) == WRITTEN;
        else
            refuse("cannot write %s: %s", place.shown, std::strerror(errno));
    } else if (!S_ISREG(old.st_mode)) {
        refuse("not written: %s is not a plain file", place.shown);
    } else if (changed_since_read(place, old)) {
        // changed_since_read said so
    } else {
        Outcome outcome = WRITE_IN_PLACE;
        if (old.st_nlink == 1 && !has_extended_attributes(place.shown))
            outcome = replace_file(place, &old, text);
        if (outcome == WRITE_IN_PLACE)
            ok = write_in_place(place, &old, text);
        else
            ok = outcome == WRITTEN;
    }
    text_free(&text);
    place_free(&place);
    return ok;
}

// The file a write to the output name writes: the default card file is
// written as the default output file.
const char *output_target(const char *name)
{
    return std::strcmp(name, default_card_file) == 0 ? default_output_file : name;
}

// Writes every card, from its form, to the file the output name stands for.
// A write that fails leaves the old file as it was, beeps and says why.
void write_card_file(const char *name)
{
    sigset_t endings;
    sigset_t before;
    sigemptyset(&endings);
    for (int sig : ending_signals)
        sigaddset(&endings, sig);
    sigprocmask(SIG_BLOCK, &endings, &before);
    if (save_cards(output_target(name)))
        clear_message();
    // a signal held back meanwhile ends the program only now
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// --------------------------------------------------------------- the editor

int count_cards()
{
    int n = 0;
    for (card *c = card_list; c != nullptr; c = c->next)
        ++n;
    return n;
}

// Ends curses and the program when n cards do not fit: each card needs two
// more rows and columns than the one before it, and its body field one row
// and one column at least.
void require_room_for(int n)
{
    long need_lines = 2L * n + 9;
    long need_cols = 2L * n + 3;
    if (LINES >= need_lines && COLS >= need_cols)
        return;
    die("%d card%s need%s a screen of at least %ld lines by %ld columns (this one is %d by %d)",
        n, n == 1 ? "" : "s", n == 1 ? "s" : "", need_lines, need_cols, LINES, COLS);
}

void write_help()
{
    // at its own rows or not at all, on a screen too short for it
    if (wmove(stdscr, help_row(), 0) != OK)
        return;
    for (const char *line : help_text)
        waddnstr(stdscr, line, -1);
}

// A field that grows to hold all of its text, up to what a card holds, so
// that a long title or body is kept whole and written back whole. When the
// field shows the text otherwise than it is, the text is kept beside it
// (Loaded_text).
FIELD *make_field(int rows, int cols, int frow, const char *text, FIELDTYPE *type)
{
    FIELD *field = new_field(rows, cols, frow, 0, 0, 0);
    if (field == nullptr)
        out_of_memory();
    // growing must be allowed before the text goes in, or it is cut
    field_opts_off(field, O_STATIC);
    int limit = static_cast<int>(card_text_limit);
    int most = rows == 1 ? limit : (limit + cols - 1) / cols;
    set_max_field(field, most < (rows == 1 ? cols : rows) ? (rows == 1 ? cols : rows) : most);
    // the check runs only on text that was edited
    set_field_type(field, type);
    field_opts_on(field, O_PASSOK);
    if (set_field_buffer(field, 0, text) != E_OK)
        out_of_memory();
    const char *shown = field_buffer(field, 0);
    if (shown == nullptr)
        out_of_memory();
    std::size_t length = trimmed_length(shown);
    if (length != std::strlen(text) || std::memcmp(shown, text, length) != 0) {
        auto *loaded = static_cast<Loaded_text *>(std::malloc(sizeof(Loaded_text)));
        if (loaded == nullptr)
            out_of_memory();
        loaded->text = text;
        loaded->shown = strndup(shown, length);
        if (loaded->shown == nullptr)
            out_of_memory();
        set_field_userptr(field, loaded);
    }
    return field;
}

// Card k's window: its designed size and place.
struct Card_window {
    int rows, cols, top, left;
};

Card_window designed_window(int k)
{
    int n = layout.n;
    return {layout.lines - 2 * n - 5, layout.cols - 2 * n, 2 * (n - 1 - k), 2 * k};
}

// Builds card k of n: its window on a panel of its own, and its posted form.
void build_card(card *c, int k, int n, FIELDTYPE *type)
{
    FIELD **fields = static_cast<FIELD **>(std::calloc(3, sizeof(FIELD *)));
    if (fields == nullptr)
        out_of_memory();
    Card_window place = designed_window(k);
    WINDOW *win = newwin(place.rows, place.cols, place.top, place.left);
    if (win == nullptr)
        out_of_memory();
    keypad(win, TRUE);
    c->panel = new_panel(win);
    if (c->panel == nullptr)
        out_of_memory();
    wborder(win, 0, 0, 0, 0, 0, 0, 0, 0);

    fields[0] = make_field(1, COLS - 2 * n - 2, 0, c->title, type);
    set_field_back(fields[0], A_REVERSE);
    fields[1] = make_field(LINES - 2 * n - 8, COLS - 2 * n - 2, 1, c->body, type);
    set_field_just(fields[1], JUSTIFY_LEFT);

    c->form = new_form(fields);
    if (c->form == nullptr)
        out_of_memory();
    set_form_win(c->form, win);
    WINDOW *sub = derwin(win, LINES - 2 * n - 7, COLS - 2 * n - 2, 1, 1);
    if (sub == nullptr)
        out_of_memory();
    set_form_sub(c->form, sub);
    if (post_form(c->form) == E_SYSTEM_ERROR)
        out_of_memory();
}

// Puts the given card on top, the cards after it beneath it in list order;
// the cards before it stay under all of those. A card hidden for a screen
// too small for it stays hidden (raising a panel shows it).
void raise_cards(card *c, int depth)
{
    if (c == nullptr)
        return;
    if (depth != 0 && c->next != nullptr)
        raise_cards(c->next, depth - 1);
    if (!panel_hidden(c->panel))
        top_panel(c->panel);
}

// True when card k's window and its form's subwindow are exactly as
// designed: the library cuts and moves them (the subwindow apart from its
// window) on a screen smaller than the layout.
bool as_designed(card *c, int k)
{
    Card_window want = designed_window(k);
    WINDOW *win = panel_window(c->panel);
    WINDOW *sub = form_sub(c->form);
    return getmaxy(win) == want.rows && getmaxx(win) == want.cols && getbegy(win) == want.top &&
           getbegx(win) == want.left && getmaxy(sub) == want.rows - 2 &&
           getmaxx(sub) == want.cols - 2 && getbegy(sub) == want.top + 1 &&
           getbegx(sub) == want.left + 1 && getpary(sub) == 1 && getparx(sub) == 1;
}

// Gives card k its designed window again: a new window and form
// subwindow, the form posted on them afresh with its fields as they are.
// The old windows go only once nothing points at them any more.
void restore_card(card *c, int k)
{
    Card_window want = designed_window(k);
    FIELD *field = current_field(c->form);
    // What was typed into the current field reaches its buffer only when
    // the field is validated, and unposting drops it. It is kept while the
    // field's own window still holds the whole field (a text the check
    // refuses is kept all the same); a window the library cut holds only
    // part of it, which must not replace the field's text.
    int shown_rows = 0;
    int shown_cols = 0;
    int unused = 0;
    field_info(field, &shown_rows, &shown_cols, &unused, &unused, &unused, &unused);
    WINDOW *field_win = c->form->w;
    if (field_win != nullptr && getmaxy(field_win) >= shown_rows &&
        getmaxx(field_win) >= shown_cols)
        form_driver(c->form, REQ_VALIDATION);
    // where the cursor stands in the current field, as a count of cells
    // from its start; the form keeps it only in its own record
    int field_rows = 0;
    int field_cols = 0;
    int most = 0;
    dynamic_field_info(field, &field_rows, &field_cols, &most);
    int cursor = c->form->currow * field_cols + c->form->curcol;
    WINDOW *old = panel_window(c->panel);
    WINDOW *old_sub = form_sub(c->form);
    WINDOW *win = newwin(want.rows, want.cols, want.top, want.left);
    WINDOW *sub = win == nullptr ? nullptr : derwin(win, want.rows - 2, want.cols - 2, 1, 1);
    if (sub == nullptr)
        out_of_memory();
    keypad(win, TRUE);
    wborder(win, 0, 0, 0, 0, 0, 0, 0, 0);
    // unposting frees the current field's window, made inside old_sub
    unpost_form(c->form);
    set_form_win(c->form, win);
    set_form_sub(c->form, sub);
    replace_panel(c->panel, win);
    delwin(old_sub);
    delwin(old);
    if (post_form(c->form) == E_SYSTEM_ERROR)
        out_of_memory();
    // posting puts the cursor at the field's start
    for (int i = 0; i < cursor; ++i)
        form_driver(c->form, REQ_NEXT_CHAR);
}

// Keeps a card the screen cannot hold as designed from being drawn past
// the screen: a window that begins beyond its right or bottom edge is
// hidden (nothing of it could show, and refreshing it reads out of
// bounds); one that begins on the screen is shown as the library left it,
// its form still posted on it, and the library draws only what the screen
// holds of it.
void fit_card_to_screen(card *c)
{
    WINDOW *win = panel_window(c->panel);
    int top = getbegy(win);
    int left = getbegx(win);
    if (top < 0 || left < 0 || top >= LINES || left >= COLS)
        hide_panel(c->panel);
    else
        show_panel(c->panel);
}

// After a resize: the layout stays as it was at the start. A card the
// screen holds as designed is shown so, its windows made again where the
// library cut or moved them; the others show what the screen holds of
// them, or are hidden. The panels are then stacked again as they were,
// the current card on top.
void lay_out_again(card *current)
{
    werase(stdscr);
    write_help();
    show_message();
    int k = 0;
    for (card *c = card_list; c != nullptr; c = c->next, ++k) {
        Card_window want = designed_window(k);
        if (want.top + want.rows > LINES || want.left + want.cols > COLS) {
            fit_card_to_screen(c);
            continue;
        }
        if (!as_designed(c, k))
            restore_card(c, k);
        touchwin(panel_window(c->panel));
        show_panel(c->panel);
    }
    raise_cards(current, layout.n);
}

// The window keys are read from: the current card's, unless it is hidden
// for a screen too small for it, which a key read would refresh.
WINDOW *key_window(card *current)
{
    return panel_hidden(current->panel) ? stdscr : panel_window(current->panel);
}

int translate_key(int key)
{
    for (const Key_request &entry : key_table) {
        if (entry.key == key)
            return entry.request;
    }
    return key;
}

card *previous_card(card *current)
{
    for (card *c = card_list; c != nullptr; c = c->next) {
        if (c->next == current)
            return c;
    }
    return current;
}

// The next key. A beep or flash owed for a refused key comes only once no
// more keys wait: a paste that the fields refuse costs one signal, not a
// tenth of a second for every key of it.
int next_key(WINDOW *win)
{
    if (owed.bell || owed.flash) {
        int key = read_key_within(win, 0);
        wtimeout(win, -1);
        if (key != ERR)
            return key;
        if (owed.bell)
            beep();
        if (owed.flash)
            flash();
        owed = Owed_signal{};
    }
    return read_key(win);
}

// Shows every card and edits them until ^Q or ESC; ^W writes them all to
// the file the output name stands for.
void edit_cards(const char *output_name)
{
    int n = count_cards();
    require_room_for(n);
    layout = Layout{LINES, COLS, n};
    FIELDTYPE *type = new_fieldtype(field_text_fits, nullptr);
    if (type == nullptr)
        out_of_memory();
    // keys are read here while the current card is hidden
    keypad(stdscr, TRUE);
    write_help();
    show_message();
    int k = 0;
    for (card *c = card_list; c != nullptr; c = c->next)
        build_card(c, k++, n, type);
    card *current = card_list;
    raise_cards(current, n);

    for (;;) {
        update_panels();
        doupdate();
        int key = next_key(key_window(current));
        int request = translate_key(key);
        int result = form_driver(current->form, request);
        if (result == E_UNKNOWN_COMMAND) {
            switch (request) {
            case CMD_QUIT:
                return;
            case CMD_PREV_CARD:
                current = previous_card(current);
                raise_cards(current, n);
                break;
            case CMD_NEXT_CARD:
                if (current->next != nullptr)
                    current = current->next;
                raise_cards(current, n);
                break;
            case CMD_WRITE_FILE:
                write_card_file(output_name);
                break;
            case KEY_RESIZE:
                // a key that means nothing, so it beeps, but the cards are
                // laid out again
                lay_out_again(current);
                owed.bell = true;
                break;
            default:
                owed.bell = true;
                break;
            }
        } else if (result == E_INVALID_FIELD) {
            set_message("%s", current_field_fault(current->form));
            fault_shown = true;
            owed.flash = true;
        } else if (result != E_OK) {
            owed.flash = true;
        } else if (fault_shown && (request == REQ_NEXT_FIELD || request == REQ_PREV_FIELD)) {
            // the field could be left after all: what was wrong is mended
            clear_message();
            fault_shown = false;
        }
    }
}

// ^Q is one of the editor's keys, so the terminal must not take it, nor ^S,
// for flow control. Saved as the program's mode, so that curses keeps it
// after a suspension; endwin still gives the shell its own modes back.
void release_flow_control_keys()
{
    struct termios modes;
    if (tcgetattr(STDIN_FILENO, &modes) != 0)
        return;
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0)
        def_prog_mode();
}

// Past the file-size limit a write must fail (EFBIG) and be recovered from,
// not kill the editor.
void ignore_file_size_signal()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace

int main(int argc, char *argv[])
{
    int first = start_program("notebox", argc, argv, {WORD_ARGUMENTS});
    ignore_file_size_signal();
    initscr();
    screen_started();
    cbreak();
    noecho();
    release_flow_control_keys();

    const char *output_name = first >= argc ? default_card_file : argv[first];
    const char *target = output_target(output_name);
    if (first >= argc) {
        read_card_file(default_card_file, false);
    } else {
        for (int i = first; i < argc; ++i)
            read_card_file(argv[i], i == first && target == argv[i]);
    }
    if (target != output_name)
        note_output_file(target);
    if (card_list == nullptr)
        card_for_title("");
    sort_cards();

    edit_cards(output_name);
    leave(0);
}
