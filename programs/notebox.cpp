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
// card.
//
// Keys: ^N / ^P next and previous card, ^W write all cards, ^Q or ESC quit
// (without saving), the arrows move within and between fields, Backspace and
// Delete delete, printable characters are typed into the current field.
// A refused request flashes the screen; a key that means nothing beeps, and
// so does a write that failed (the old file is then left exactly as it was).
//
// Ends with status 0 on ^Q or ESC; with status 1 and a message on standard
// error when memory runs out, the screen cannot hold that many cards or the
// terminal gives no more input.
#include <cctype>
#include <cerrno>
#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>

#include <curses.h>
#include <form.h>
#include <panel.h>

#include "common.h"

namespace {

constexpr const char *default_card_file = "notebox.dat";
constexpr const char *default_output_file = "notebox.out";
// the temporary file of a write, made in the target's own directory
constexpr const char *temp_file_pattern = ".notebox-XXXXXX";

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

// One index card. The strings hold what was read from the card files; edits
// live only in the card's form, and the writer takes its text from there.
struct card {
    card *next;    // the following card in title order; null for the last
    PANEL *panel;  // the panel of the card's window, once the editor made it
    FORM *form;    // title field and body field, once the editor made them
    char *title;   // never null; empty for the untitled card
    char *body;    // never null; the continuation lines joined by blanks
};

// The text a field was loaded with, kept beside it when the form cannot hold
// that text as it is (a tab becomes blanks; a control character or a byte
// the library cannot decode is shown otherwise or dropped). While the field
// still shows what it showed after loading, the text is written unchanged.
struct Loaded_text {
    const char *text;  // the card's own title or body
    char *shown;       // the field's text just after loading, trailing blanks cut
};

card *card_list = nullptr;  // head of the cards, ascending by strcmp of title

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

bool is_white(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

void trim_trailing(char *s)
{
    std::size_t n = std::strlen(s);
    while (n > 0 && is_white(s[n - 1]))
        s[--n] = '\0';
}

// Finds the card with exactly this title, or inserts a new one, with an
// empty body, at its place in title order.
card *card_for_title(const char *title)
{
    card *before = nullptr;
    for (card *c = card_list; c != nullptr; c = c->next) {
        int order = std::strcmp(c->title, title);
        if (order == 0)
            return c;
        if (order > 0)
            break;
        before = c;
    }
    card *c = static_cast<card *>(std::calloc(1, sizeof(card)));
    if (c == nullptr)
        out_of_memory();
    c->title = copy_string(title);
    c->body = copy_string("");
    if (before == nullptr) {
        c->next = card_list;
        card_list = c;
    } else {
        c->next = before->next;
        before->next = c;
    }
    return c;
}

// Adds a continuation line's text, without its leading white space, to the
// card's body, one blank after what is there already.
void append_body(card *c, const char *line)
{
    while (is_white(*line))
        ++line;
    if (*line == '\0')
        return;
    std::size_t text = std::strlen(line);
    if (c->body[0] == '\0') {
        char *fresh = static_cast<char *>(std::malloc(text + 1));
        if (fresh == nullptr)
            out_of_memory();
        std::memcpy(fresh, line, text + 1);
        std::free(c->body);
        c->body = fresh;
        return;
    }
    std::size_t old = std::strlen(c->body);
    if (text > SIZE_MAX - old - 2)
        out_of_memory();
    char *grown = static_cast<char *>(std::realloc(c->body, old + 1 + text + 1));
    if (grown == nullptr)
        out_of_memory();
    grown[old] = ' ';
    std::memcpy(grown + old + 1, line, text + 1);
    c->body = grown;
}

// Reads one card file into the card list; a file that cannot be opened, or
// a read error, ends it quietly with what was read so far. Lines are read
// whole, however long, so that every file written reads back as the same
// cards.
void read_card_file(const char *path)
{
    FILE *fp = std::fopen(path, "r");
    if (fp == nullptr)
        return;
    card *current = nullptr;  // every file starts with no card of its own
    char *line = nullptr;
    std::size_t line_size = 0;
    errno = 0;
    while (getline(&line, &line_size, fp) != -1) {
        trim_trailing(line);
        if (is_white(line[0])) {
            if (current == nullptr)
                current = card_for_title("");
            append_body(current, line);
        } else {
            current = card_for_title(line);
        }
        errno = 0;
    }
    if (errno == ENOMEM || errno == EOVERFLOW)
        out_of_memory();
    std::free(line);
    std::fclose(fp);
}

// The length of a field's text once trailing white space is cut off.
std::size_t trimmed_length(const char *s)
{
    std::size_t n = std::strlen(s);
    while (n > 0 && is_white(s[n - 1]))
        --n;
    return n;
}

// Writes every card, from its form, to the open stream: per card one line
// for each field, the first as it stands, every later one after a tab.
// Returns false when a field's text cannot be had, so that no card is left
// out of a file that would replace the old one.
bool write_cards(FILE *fp)
{
    for (card *c = card_list; c != nullptr; c = c->next) {
        // what was typed into a form's current field reaches the field's
        // buffer only when the field is validated; a card left with ^N or ^P
        // keeps its last field current, so every form needs it
        if (form_driver(c->form, REQ_VALIDATION) != E_OK)
            return false;
        FIELD **fields = form_fields(c->form);
        if (fields == nullptr)
            return false;
        for (int i = 0; fields[i] != nullptr; ++i) {
            const char *text = field_buffer(fields[i], 0);
            if (text == nullptr)
                return false;
            std::size_t length = trimmed_length(text);
            auto *loaded = static_cast<const Loaded_text *>(field_userptr(fields[i]));
            if (loaded != nullptr && std::strlen(loaded->shown) == length &&
                std::memcmp(loaded->shown, text, length) == 0) {
                text = loaded->text;
                length = std::strlen(text);
            }
            if (i > 0)
                std::fputc('\t', fp);
            std::fwrite(text, 1, length, fp);
            std::fputc('\n', fp);
        }
    }
    return true;
}

// The file really written for an output name: the default card file is
// never overwritten, and a symbolic link is followed so that it stays a link.
// Returns a string the caller frees, or null.
char *output_path(const char *name)
{
    const char *target = std::strcmp(name, default_card_file) == 0 ? default_output_file : name;
    struct stat st;
    if (lstat(target, &st) == 0 && S_ISLNK(st.st_mode)) {
        char *real = realpath(target, nullptr);
        if (real != nullptr)
            return real;
    }
    return strdup(target);
}

// The temporary name for a write to path, in path's own directory, so that
// the rename that puts it in place cannot cross file systems. Caller frees.
char *temp_path(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    std::size_t dir = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
    std::size_t pattern = std::strlen(temp_file_pattern);
    char *temp = static_cast<char *>(std::malloc(dir + pattern + 1));
    if (temp == nullptr)
        return nullptr;
    std::memcpy(temp, path, dir);
    std::memcpy(temp + dir, temp_file_pattern, pattern + 1);
    return temp;
}

// The permission bits the written file takes: the old file's, or for a new
// file those that creating it would have given.
mode_t new_file_mode(const struct stat *old)
{
    if (old != nullptr)
        return old->st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Gives the new file the old one's owner and group, as far as we may: root
// keeps both, others keep a group they belong to; else the file is ours.
void keep_owner(int fd, const struct stat *old)
{
    if (old->st_uid == geteuid() && old->st_gid == getegid())
        return;
    if (fchown(fd, old->st_uid, old->st_gid) == 0)
        return;
    int group_only = fchown(fd, static_cast<uid_t>(-1), old->st_gid);
    (void)group_only;
}

// Makes the rename itself survive a crash; a failure here cannot be undone
// and leaves the new file in place, so it is not reported.
void sync_directory(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    char *dir = slash == nullptr ? strdup(".") : strndup(path, static_cast<std::size_t>(slash - path) + 1);
    if (dir == nullptr)
        return;
    int fd = open(dir, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    std::free(dir);
}

// Writes all cards into a new file beside the target, flushes it to the
// disk, and only then renames it over the target. Returns false, with the
// old file as it was and nothing left behind, when any step fails.
bool replace_file(const char *path)
{
    struct stat old;
    bool exists = stat(path, &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return false;
    if (!exists && errno != ENOENT)
        return false;
    char *temp = temp_path(path);
    if (temp == nullptr)
        return false;
    int fd = mkstemp(temp);
    if (fd < 0) {
        std::free(temp);
        return false;
    }
    bool ok = true;
    if (exists)
        keep_owner(fd, &old);
    if (fchmod(fd, new_file_mode(exists ? &old : nullptr)) != 0)
        ok = false;
    FILE *fp = ok ? fdopen(fd, "w") : nullptr;
    if (fp == nullptr) {
        close(fd);
        ok = false;
    } else {
        ok = write_cards(fp);
        if (std::fflush(fp) != 0 || std::ferror(fp))
            ok = false;
        if (ok && fsync(fileno(fp)) != 0)
            ok = false;
        if (std::fclose(fp) != 0)
            ok = false;
    }
    if (ok && std::rename(temp, path) != 0)
        ok = false;
    if (ok)
        sync_directory(path);
    else
        unlink(temp);
    std::free(temp);
    return ok;
}

// Writes every card, from its form, to the file named by the output name.
// A write that fails leaves the old file untouched and beeps once.
void write_card_file(const char *name)
{
    char *path = output_path(name);
    if (path == nullptr || !replace_file(path))
        beep();
    std::free(path);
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
    wmove(stdscr, LINES - 3, 0);
    for (const char *line : help_text)
        waddnstr(stdscr, line, -1);
}

// A field that grows to hold all of its text, however long, so that a long
// title or body is kept whole and written back whole. When the field shows
// the text otherwise than it is, the text is kept beside it (Loaded_text).
FIELD *make_field(int rows, int cols, int frow, const char *text)
{
    FIELD *field = new_field(rows, cols, frow, 0, 0, 0);
    if (field == nullptr)
        out_of_memory();
    // growing must be allowed before the text goes in, or it is cut
    field_opts_off(field, O_STATIC);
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

// Builds card k of n: its window on a panel of its own, and its posted form.
void build_card(card *c, int k, int n)
{
    FIELD **fields = static_cast<FIELD **>(std::calloc(3, sizeof(FIELD *)));
    if (fields == nullptr)
        out_of_memory();
    WINDOW *win = newwin(LINES - 2 * n - 5, COLS - 2 * n, 2 * (n - 1 - k), 2 * k);
    if (win == nullptr)
        out_of_memory();
    keypad(win, TRUE);
    c->panel = new_panel(win);
    if (c->panel == nullptr)
        out_of_memory();
    wborder(win, 0, 0, 0, 0, 0, 0, 0, 0);

    fields[0] = make_field(1, COLS - 2 * n - 2, 0, c->title);
    set_field_back(fields[0], A_REVERSE);
    fields[1] = make_field(LINES - 2 * n - 8, COLS - 2 * n - 2, 1, c->body);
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
// the cards before it stay under all of those.
void raise_cards(card *c, int depth)
{
    if (c == nullptr)
        return;
    if (depth != 0 && c->next != nullptr)
        raise_cards(c->next, depth - 1);
    top_panel(c->panel);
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

// Shows every card and edits them until ^Q or ESC; ^W writes them all to
// the file the output name stands for.
void edit_cards(const char *output_name)
{
    int n = count_cards();
    require_room_for(n);
    write_help();
    int k = 0;
    for (card *c = card_list; c != nullptr; c = c->next)
        build_card(c, k++, n);
    card *current = card_list;
    raise_cards(current, n);

    for (;;) {
        update_panels();
        doupdate();
        int key = read_key(panel_window(current->panel));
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
            default:
                beep();
                break;
            }
        } else if (result != E_OK) {
            flash();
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

    if (first >= argc) {
        read_card_file(default_card_file);
    } else {
        for (int i = first; i < argc; ++i)
            read_card_file(argv[i]);
    }
    if (card_list == nullptr)
        card_for_title("");

    edit_cards(first >= argc ? default_card_file : argv[first]);
    leave(0);
}
