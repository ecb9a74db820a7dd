// launcher: a menu of the suite's programs, built on the curses menu and
// form libraries, from which a tester runs each one, with arguments, reads
// why it failed and how to leave it, and reads its manual page.
//
// Each program of the table that is built (an executable of its name in the
// program directory) has a row with its name and its one line; the row of
// the chosen one is marked and shown in reverse. Under the menu stand its
// synopsis, the command line Enter runs, its keys (the way out first), how
// the last run ended with the last lines it wrote on standard error, and a
// line of help. The header names the curses library, TERM and the size;
// its second row counts the programs (the suite's own tools, kind "tool",
// by name) and shows what is typed to find one: the menu holds 64, and the
// header says how many more built ones the index names.
//
// Command line: launcher [--index file] [--bin dir] [--man dir] [--]
//   --index file  a table of programs of the form of programs/index.txt,
//                 held to the same rules (a row it refuses ends the
//                 launcher with its line and why), with the sample files
//                 of its default arguments in samples/ beside it (default:
//                 the suite's table, compiled in, with the samples in the
//                 suite's data directory: share/curshow/ beside the
//                 launcher in the build tree, or where it is installed)
//   --bin dir     where the programs are (default: the launcher's own
//                 directory)
//   --man dir     the manual pages curshow-NAME.6, named as the suite's
//                 command runs NAME, or compressed, curshow-NAME.6.gz
//                 (default: the section 6 pages beside the data directory,
//                 where the build and the install put them)
//   --            ends the options; an operand after it is an error
//
// Arguments: a program starts with the default arguments of its row (view:
// a sample text; notebox, which writes back what it is given: a scratch
// copy of a sample card file, fresh for each run and removed after it, so
// that ^W never writes into the tree; ditto is told it needs other
// terminals). Tab opens a one-line field on the form library, filled with
// the chosen program's arguments; Enter runs with what it holds, Escape
// keeps the old ones. The line is split into words as a shell would ('...',
// "...", \ ) but is never handed to a shell.
//
// Keys: typing a name finds a program: each letter or digit narrows the
// menu to the programs whose names start with what is typed, then those
// that hold it, and chooses the first; a letter no name goes on with
// changes nothing; Backspace widens the menu, Escape clears what is typed,
// the chosen program staying chosen. Up and Down (or the mouse wheel)
// choose the row above or below, Page Up and Page Down a menu's height
// away, Home and End the first and the last, and so do the keypad's keys in
// its application mode (its corners as Page Up, Page Down, Home and End); a
// click chooses the row under the pointer. Enter runs the chosen program in
// this terminal; Tab edits its arguments; m shows its manual page in the
// user's pager (through man); ? shows the launcher's own help. The commands
// q and m are letters no name of the suite starts with: they act unless a
// name goes on with what is typed and them. A resize lays the menu out
// again; a screen too small says so and waits for a larger size or q. A
// resize while the arguments are edited keeps the edit going with what was
// typed, also through a size too small, where Escape gives the edit up.
//
// After a run: when the program failed (a status other than 0, a signal),
// wrote on standard error, or is one that leaves its output on the
// terminal (its row says so), the launcher says "press a key to return to
// the menu" under what it left, so that nothing it printed is lost. Keys
// typed ahead are dropped when the menu comes back. While a program runs,
// the interrupt and quit characters are its own.
//
// It ends at q, or Escape with nothing typed, with status 0 (Escape at
// once, with a short escape delay unless ESCDELAY is set); at an interrupt
// or a termination signal while no program runs with status 1; when the terminal gives no more
// input with status 1 and "launcher: no more input from the terminal";
// always with the terminal restored and the scratch files removed. Usage
// errors, an index that cannot be read (only a regular file of at most a
// megabyte is) or that breaks a rule, and a table with no built program end
// it with status 1 before the terminal is touched. An interrupt or quit
// signal that the launcher was started with ignored stays ignored, for it
// and for what it runs.
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
#include <form.h>
#include <menu.h>

#include "common.h"

namespace {

// ---- limits and texts ----

constexpr std::size_t max_programs = 64;   // rows shown; the built ones beyond are counted
constexpr std::size_t text_size = 512;     // an argument line, a shown line
constexpr std::size_t path_size = 4096;
constexpr std::size_t result_size = 640;
constexpr std::size_t max_words = 64;      // words of an argument line
constexpr std::size_t max_samples = 4;     // scratch copies for one run
constexpr std::size_t tail_lines = 3;      // lines of standard error kept
constexpr int max_key_rows = 4;           // rows for the chosen program's keys
// The most read of the table, a sample or a page: a device, a pipe or a
// file without end must not hang the launcher.
constexpr off_t max_file_bytes = 1 << 20;

// The screen: the header, a blank row, the menu (three rows at least), then
// the footer: synopsis, command line, keys, result, standard error's last
// lines and help, with a blank row above when there is room. At the
// smallest size the command line and the error lines give way.
constexpr int menu_top = 2;
constexpr int min_menu_rows = 3;
constexpr int min_lines = menu_top + min_menu_rows + 4;
constexpr int min_cols = 40;
constexpr int desc_spacing = 3;            // blanks between name and one line
constexpr const char *menu_mark = "> ";
constexpr int mark_width = 2;
constexpr int key_escape = 27;
constexpr int key_tab = '\t';
constexpr int short_escape_ms = 25;

// The commands that are letters: no name of the suite starts with them, so
// that they act unless a name goes on with what is typed and them.
constexpr int key_leave = 'q';
constexpr int key_manual = 'm';

constexpr const char *help_long =
    "type a name; Enter runs; Tab arguments; m manual; ? help; q leaves";
constexpr const char *help_short = "Enter runs; ? help; q leaves";
constexpr const char *press_a_key = "press a key to return to the menu";

constexpr std::array<const char *, 5> usage_text = {{
    "usage: launcher [--index file] [--bin dir] [--man dir]",
    "  --index file  a table of programs of the form of programs/index.txt",
    "  --bin dir     the directory the programs are in",
    "  --man dir     the manual pages " SUITE_DIR_NAME "-NAME.6",
    "Type a name to find a program; Enter runs it; ? shows the keys; q leaves.",
}};

// The launcher's own help, shown by ?.
constexpr std::array<const char *, 13> help_lines = {{
    "letters, digits: find a program by its name:",
    "  those that start with what is typed, then",
    "  those that hold it; Backspace widens, Esc",
    "  clears what is typed",
    "Up, Down, Page Up, Page Down, Home, End, the",
    "  keypad: choose; a click chooses a row",
    "Enter: run the chosen program",
    "Tab: edit its arguments; Enter runs",
    "m: its manual page, in your pager",
    "?: this help",
    "q, or Esc with nothing typed: leave",
    "(q and m type when a name goes on with them)",
    "Press any key to go back.",
}};

// ---- the programs ----

// A built program: its row of the table, and the arguments it runs with.
struct Program {
    const char *name;           // from its row, as long as the launcher runs
    const char *line;           // its one line
    const char *synopsis;       // its command line
    const char *keys;           // its keys, the way out first
    const char *table_arguments;  // its row's, "@/FILE" for a sample
    const char *note;           // beside the defaults, "" for none
    bool tool;                  // the suite's own (the tour), not one of its programs
    bool leaves_output;         // it prints on the terminal outside its screen
    bool writes_back;           // its samples are copied for each run
    char arguments[text_size];  // what Enter runs it with
    char defaults[text_size];   // the arguments it started with, as shown
    char shown[text_size];      // the one line cut to the menu's width
};

std::array<Program, max_programs> programs;   // the built ones, in the table's order
std::size_t program_count = 0;
std::size_t left_out = 0;                     // built ones of the table beyond max_programs
const char *index_path = nullptr;             // --index, nullptr for the table compiled in
char bin_dir[path_size];                      // --bin
char man_dir[path_size];                      // --man
char samples_dir[path_size];                  // the samples of the default arguments
// the table read with --index: its text, cut into its rows in place (one
// byte beyond the most is read, to tell a file that grew)
char index_text[max_file_bytes + 1];
// every row a table of max_file_bytes can hold (a row is at least 18
// bytes), so that none is dropped unread
std::array<Program_row, max_file_bytes / 16> index_rows;
char scratch_dir[path_size];                  // made for scratch copies, "" when none

// ---- the screen ----

// Where each part of the screen goes at the current size; a count of 0
// leaves a part out.
struct Layout {
    int menu_rows;
    int usage_row;
    int command_row;    // -1: no room
    int keys_row;
    int keys_rows;
    int result_row;
    int tail_row;
    int tail_rows;
    int help_row;
};

// How the last run ended.
struct Last_run {
    char result[result_size];                      // "" before the first run
    std::array<char[text_size], tail_lines> tail;  // its last lines of standard error
    std::size_t tail_count;
};

// What is typed to find a program, and the programs it finds: those whose
// names start with it, then those that hold it elsewhere, each in the
// table's order; all of them when nothing is typed.
char typed[text_size];
std::array<std::size_t, max_programs> found;   // indexes into programs
std::size_t found_count = 0;

std::array<ITEM *, max_programs + 1> items{};  // null-ended, as new_menu wants
std::size_t item_count = 0;                    // the items made, one a found program
MENU *menu = nullptr;                          // null while the screen is too small
WINDOW *menu_sub = nullptr;                    // the menu's rows within stdscr
Layout layout{};
std::size_t chosen = 0;                        // into programs, kept across layouts and runs
Last_run last_run{};

// ---- command line and files ----

[[noreturn]] void usage_error(const char *message)
{
    warn("%s", message);
    print_usage(usage_text);
    leave(1);
}

// Copies text into a buffer of size bytes; false when it does not fit.
bool copy_text(char *to, std::size_t size, const char *text)
{
    std::size_t n = std::strlen(text);
    bool fits = n < size;
    if (!fits)
        n = size - 1;
    std::memmove(to, text, n);
    to[n] = '\0';
    return fits;
}

// The directory part of path, into dir ("." when there is none).
void directory_of(const char *path, char *dir, std::size_t size)
{
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        copy_text(dir, size, ".");
    } else if (slash == path) {
        copy_text(dir, size, "/");
    } else {
        std::snprintf(dir, size, "%.*s", static_cast<int>(slash - path), path);
    }
}

// The launcher's own directory: /proc/self/exe where there is one, else the
// directory argv[0] names.
void own_directory(const char *argv0, char *dir, std::size_t size)
{
    char exe[path_size];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        directory_of(exe, dir, size);
    } else {
        directory_of(argv0, dir, size);
    }
}

// dir, then "/", then the rest, into to; false when it does not fit.
bool join_path(char *path, std::size_t size, const char *dir, const char *name,
               const char *suffix = "")
{
    int n = std::snprintf(path, size, "%s/%s%s", dir, name, suffix);
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

// The suite's data directory, with the samples, when no table is given:
// the build tree's copy beside the launcher, else the installed one, both
// relative to its own directory.
void find_data_dir(char *path, std::size_t size)
{
    struct stat st {};
    for (const char *relative : {"share/" SUITE_DIR_NAME, SUITE_DATA_FROM_PROGRAMS}) {
        if (join_path(path, size, bin_dir, relative) && stat(path, &st) == 0 &&
            S_ISDIR(st.st_mode))
            return;
    }
}

void read_command_line(int argc, char **argv)
{
    const char *index_arg = nullptr;
    const char *bin_arg = nullptr;
    const char *man_arg = nullptr;
    for (int i = 1; i < argc; ++i) {
        // after "--" every word is an operand, as for every program, and
        // the launcher takes none
        if (std::strcmp(argv[i], "--") == 0) {
            if (i + 1 < argc) {
                warn("takes no operand: '%s'", argv[i + 1]);
                print_usage(usage_text);
                leave(1);
            }
            break;
        }
        const char **slot = nullptr;
        if (std::strcmp(argv[i], "--index") == 0)
            slot = &index_arg;
        else if (std::strcmp(argv[i], "--bin") == 0)
            slot = &bin_arg;
        else if (std::strcmp(argv[i], "--man") == 0)
            slot = &man_arg;
        if (slot == nullptr) {
            warn("unknown argument '%s'", argv[i]);
            print_usage(usage_text);
            leave(1);
        }
        if (i + 1 == argc || argv[i + 1][0] == '\0')
            usage_error("an option wants a file or directory after it");
        *slot = argv[++i];
    }
    if (bin_arg == nullptr)
        own_directory(argv[0], bin_dir, sizeof bin_dir);
    else if (!copy_text(bin_dir, sizeof bin_dir, bin_arg))
        usage_error("the program directory's path is too long");
    // the data beside the table given, else the suite's
    char data_dir[path_size];
    index_path = index_arg;
    if (index_arg == nullptr)
        find_data_dir(data_dir, sizeof data_dir);
    else if (std::strlen(index_arg) < sizeof data_dir)
        directory_of(index_arg, data_dir, sizeof data_dir);
    else
        usage_error("the index path is too long");
    bool fits = man_arg != nullptr ? copy_text(man_dir, sizeof man_dir, man_arg)
                                   : join_path(man_dir, sizeof man_dir, data_dir,
                                               SUITE_MAN_FROM_DATA);
    if (!fits)
        usage_error("the manual directory's path is too long");
    if (!join_path(samples_dir, sizeof samples_dir, data_dir, "samples"))
        usage_error("the index path is too long");
    // the arguments shown name the samples plainly
    char real[PATH_MAX];
    if (realpath(samples_dir, real) != nullptr)
        copy_text(samples_dir, sizeof samples_dir, real);
}

bool is_built(const char *name)
{
    char path[path_size];
    struct stat st {};
    return join_path(path, sizeof path, bin_dir, name) && stat(path, &st) == 0 &&
           S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

// Opens path for reading when it is a regular file of at most
// max_file_bytes; -1 otherwise, with *why saying which ("" for errno's).
// The open does not wait, so that a pipe without a writer cannot hang it.
int open_regular(const char *path, const char **why)
{
    *why = "";
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode))
        *why = "not a regular file";
    else if (st.st_size > max_file_bytes)
        *why = "larger than a megabyte";
    if ((*why)[0] != '\0') {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, 0);
    return fd;
}

// Copies the sample file from into a scratch directory made for it, as to;
// false when that cannot be done.
bool copy_to_scratch(const char *from, char *to, std::size_t size)
{
    if (scratch_dir[0] == '\0') {
        const char *tmp = std::getenv("TMPDIR");
        if (tmp == nullptr || tmp[0] != '/')
            tmp = "/tmp";
        if (!join_path(scratch_dir, sizeof scratch_dir, tmp, "curshow-XXXXXX") ||
            mkdtemp(scratch_dir) == nullptr) {
            scratch_dir[0] = '\0';
            return false;
        }
    }
    const char *base = std::strrchr(from, '/');
    base = base == nullptr ? from : base + 1;
    if (!join_path(to, size, scratch_dir, base))
        return false;
    const char *why;
    int in = open_regular(from, &why);
    if (in < 0)
        return false;
    int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buffer[8192];
    ssize_t n;
    off_t copied = 0;
    while (ok && (n = read(in, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0 && write(out, buffer, static_cast<std::size_t>(n)) == n;
        copied += n;
        // a file that grows while it is copied
        ok = ok && copied <= max_file_bytes;
    }
    close(in);
    if (out >= 0 && close(out) != 0)
        ok = false;
    return ok;
}

// Removes the scratch directory and what the programs left in it (a flat
// directory: the copies and the files the programs wrote beside them).
void remove_scratch()
{
    if (scratch_dir[0] == '\0')
        return;
    DIR *d = opendir(scratch_dir);
    if (d != nullptr) {
        while (const dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlinkat(dirfd(d), e->d_name, 0);
        }
        closedir(d);
    }
    rmdir(scratch_dir);
    scratch_dir[0] = '\0';
}

// The next word of a row's arguments (words with blanks between them), from
// *w on, into word; false when it does not fit.
bool next_word(const char **w, char *word, std::size_t size)
{
    while (**w == ' ')
        ++*w;
    std::size_t n = std::strcspn(*w, " ");
    if (n >= size)
        return false;
    std::memcpy(word, *w, n);
    word[n] = '\0';
    *w += n;
    return true;
}

// The sample a word "@/FILE" of a row's arguments names, into path; false
// for any other word, and for a sample that cannot be read.
bool sample_path(const char *word, char *path, std::size_t size)
{
    if (std::strncmp(word, "@/", 2) != 0 || !join_path(path, size, samples_dir, word + 2))
        return false;
    const char *why;
    int fd = open_regular(path, &why);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Appends word to the argument line text, after a blank; false when it
// does not fit.
bool append_word(char *text, std::size_t size, const char *word)
{
    std::size_t used = std::strlen(text);
    int n = std::snprintf(text + used, size - used, "%s%s", used > 0 ? " " : "", word);
    return n >= 0 && static_cast<std::size_t>(n) < size - used;
}

// The arguments a program starts with: its row's, each word "@/FILE" the
// sample FILE by its whole path, or by its name alone for a program that
// writes back what it is given (it runs on a scratch copy, made for each
// run, so that nothing is left behind by a launcher that ends without a
// word). When a sample cannot be read, or its path would be split into
// words, it starts with none, and without the note.
void set_defaults(Program &p)
{
    p.defaults[0] = '\0';
    bool ok = true;
    char word[text_size];
    for (const char *w = p.table_arguments; ok && *w != '\0';) {
        ok = next_word(&w, word, sizeof word);
        char sample[path_size];
        const char *text = word;
        if (ok && std::strncmp(word, "@/", 2) == 0) {
            ok = sample_path(word, sample, sizeof sample) &&
                 std::strpbrk(sample, " \t'\"\\") == nullptr;
            text = p.writes_back ? word + 2 : sample;
        }
        ok = ok && append_word(p.defaults, sizeof p.defaults, text);
    }
    if (!ok) {
        p.defaults[0] = '\0';
        p.note = "";
    }
    copy_text(p.arguments, sizeof p.arguments, p.defaults);
}

// Keeps each program of rows whose executable is built, but the launcher's
// own row, which names no program to launch.
void keep_built(const Program_row *rows, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const Program_row &row = rows[i];
        if (std::strcmp(row.name, "launcher") == 0 || !is_built(row.name))
            continue;
        // the header says how many the menu has no room for
        if (program_count == programs.size()) {
            ++left_out;
            continue;
        }
        Program &p = programs[program_count++];
        p.name = row.name;
        p.line = row.line;
        p.synopsis = row.synopsis;
        p.keys = row.keys;
        p.table_arguments = row.arguments;
        p.note = row.note;
        p.tool = std::strcmp(row.kind, "tool") == 0;
        p.leaves_output = has_word(row.traits, "leaves-output");
        p.writes_back = has_word(row.traits, "writes-back");
        set_defaults(p);
    }
}

// The table given with --index, read whole and held to the table's rules:
// a row that breaks one ends the launcher, with its line and why.
void read_index_file()
{
    const char *why;
    int fd = open_regular(index_path, &why);
    if (fd < 0) {
        if (why[0] != '\0')
            die("%s: %s", index_path, why);
        die("%s:", index_path);
    }
    std::size_t size = 0;
    for (;;) {
        ssize_t n = read(fd, index_text + size, max_file_bytes + 1 - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            die("%s:", index_path);
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
        if (size > static_cast<std::size_t>(max_file_bytes))
            die("%s: %s", index_path, "larger than a megabyte");
    }
    close(fd);
    std::size_t count = 0;
    std::size_t line = 0;
    why = read_program_table(index_text, size, index_rows.data(), index_rows.size(), &count,
                             &line);
    if (why != nullptr)
        die("%s:%zu: %s", index_path, line, why);
    keep_built(index_rows.data(), count);
}

// The programs of the table that are built, from the table compiled in or
// the one given.
void read_index()
{
    if (index_path != nullptr)
        read_index_file();
    else
        keep_built(program_rows, program_row_count);
    if (program_count == 0)
        die("no program of %s is built in %s",
            index_path != nullptr ? index_path : "the suite's table", bin_dir);
}

// ---- finding a program by its name ----

// The programs text finds into to (see found); their count.
std::size_t find_programs(const char *text, std::array<std::size_t, max_programs> &to)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < program_count; ++i) {
        if (std::strncmp(programs[i].name, text, std::strlen(text)) == 0)
            to[n++] = i;
    }
    for (std::size_t i = 0; i < program_count; ++i) {
        const char *name = programs[i].name;
        if (std::strncmp(name, text, std::strlen(text)) != 0 && std::strstr(name, text) != nullptr)
            to[n++] = i;
    }
    return n;
}

// Whether a name starts with text.
bool some_name_starts_with(const char *text)
{
    for (std::size_t i = 0; i < program_count; ++i) {
        if (std::strncmp(programs[i].name, text, std::strlen(text)) == 0)
            return true;
    }
    return false;
}

// The chosen program's place among those found; 0 when it is not there.
std::size_t chosen_place()
{
    for (std::size_t i = 0; i < found_count; ++i) {
        if (found[i] == chosen)
            return i;
    }
    return 0;
}

// ---- the argument line ----

// Splits text into words as a shell would, without expanding anything:
// blanks and tabs separate; '...' keeps everything inside; "..." keeps
// everything but \" \\ \$ \` which lose their backslash; elsewhere a
// backslash keeps the next character. The words go into store, argv points
// at them (null-ended). Returns nullptr, or what is wrong with the line.
const char *split_words(const char *text, char *store, std::size_t size, char **argv,
                        std::size_t max_argv, std::size_t *count)
{
    std::size_t used = 0;
    std::size_t n = 0;
    const char *p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0')
            break;
        if (n + 1 >= max_argv)
            return "too many words";
        argv[n++] = store + used;
        while (*p != '\0' && *p != ' ' && *p != '\t') {
            char c = *p++;
            if (c == '\'') {
                while (*p != '\0' && *p != '\'') {
                    if (used + 1 >= size)
                        return "the line is too long";
                    store[used++] = *p++;
                }
                if (*p++ != '\'')
                    return "a quote ' is not closed";
                continue;
            }
            if (c == '"') {
                while (*p != '\0' && *p != '"') {
                    if (*p == '\\' && std::strchr("\"\\$`", p[1]) != nullptr && p[1] != '\0')
                        ++p;
                    if (used + 1 >= size)
                        return "the line is too long";
                    store[used++] = *p++;
                }
                if (*p++ != '"')
                    return "a quote \" is not closed";
                continue;
            }
            if (c == '\\') {
                if (*p == '\0')
                    return "the line ends in a backslash";
                c = *p++;
            }
            if (used + 1 >= size)
                return "the line is too long";
            store[used++] = c;
        }
        if (used + 1 >= size)
            return "the line is too long";
        store[used++] = '\0';
    }
    argv[n] = nullptr;
    *count = n;
    return nullptr;
}

// ---- the screen ----

// Copies at most width characters of text into to (a UTF-8 sequence counts
// as one).
void cut_to_width(char *to, std::size_t size, const char *text, int width)
{
    std::size_t n = 0;
    int shown = 0;
    for (; text[n] != '\0' && n + 1 < size; ++n) {
        bool starts_character = (static_cast<unsigned char>(text[n]) & 0xc0) != 0x80;
        if (starts_character && shown++ == width)
            break;
    }
    std::memcpy(to, text, n);
    to[n] = '\0';
}

// Writes text at row, cut at the right edge, after clearing the row.
void put_row(int row, const char *text, attr_t attr = A_NORMAL)
{
    if (row < 0 || wmove(stdscr, row, 0) == ERR)
        return;
    wclrtoeol(stdscr);
    char cut[result_size];
    cut_to_width(cut, sizeof cut, text, COLS);
    wattrset(stdscr, attr);
    waddstr(stdscr, cut);
    wattrset(stdscr, A_NORMAL);
}

// Where the next row of text wrapped at width starts in text: after the
// last blank that lets the row fit, or after width bytes when none does.
// *row_length is the row's own length, its trailing blank left out.
const char *wrap_row(const char *text, int width, std::size_t *row_length)
{
    std::size_t length = std::strlen(text);
    auto w = static_cast<std::size_t>(width);
    if (length <= w) {
        *row_length = length;
        return text + length;
    }
    std::size_t cut = w;
    while (cut > 0 && text[cut] != ' ')
        --cut;
    if (cut == 0) {
        *row_length = w;
        return text + w;
    }
    *row_length = cut;
    return text + cut + 1;
}

// The rows the keys of p take at width, wrapped at blanks.
int key_rows_needed(const Program &p, int width)
{
    char text[result_size];
    std::snprintf(text, sizeof text, "Keys: %s", p.keys);
    int rows = 0;
    for (const char *t = text; *t != '\0'; ++rows) {
        std::size_t n;
        t = wrap_row(t, width, &n);
    }
    return std::max(rows, 1);
}

// Shares the rows of the screen out: the menu and one row each for the
// synopsis, the keys, the result and the help first; then, as far as the
// rows go, the command line, the error lines, more rows of keys, a blank
// row above the footer; the menu has the rest.
Layout plan_layout()
{
    Layout l{};
    int spare = LINES - min_lines;
    int command_rows = 0;
    if (spare > 0) {
        command_rows = 1;
        --spare;
    }
    l.tail_rows = std::min(spare, static_cast<int>(last_run.tail_count));
    spare -= l.tail_rows;
    int wanted = 1;
    for (std::size_t i = 0; i < program_count; ++i)
        wanted = std::max(wanted, key_rows_needed(programs[i], COLS));
    l.keys_rows = 1 + std::min({spare, wanted - 1, max_key_rows - 1});
    spare -= l.keys_rows - 1;
    int blank = spare > 0 ? 1 : 0;
    spare -= blank;
    l.menu_rows = min_menu_rows + spare;

    l.help_row = LINES - 1;
    l.tail_row = l.help_row - l.tail_rows;
    l.result_row = l.tail_row - 1;
    l.keys_row = l.result_row - l.keys_rows;
    l.command_row = command_rows > 0 ? l.keys_row - 1 : -1;
    l.usage_row = l.keys_row - 1 - command_rows;
    return l;
}

void drop_menu()
{
    if (menu == nullptr)
        return;
    unpost_menu(menu);
    free_menu(menu);
    menu = nullptr;
    for (std::size_t i = 0; i < item_count; ++i) {
        free_item(items[i]);
        items[i] = nullptr;
    }
    item_count = 0;
    delwin(menu_sub);
    menu_sub = nullptr;
}

// Builds and posts the menu of the programs found for the current size;
// false when it does not fit. The one lines are cut for the widest name of
// the whole list, so that none runs past the edge whatever is found.
bool build_menu()
{
    int name_width = 0;
    for (std::size_t i = 0; i < program_count; ++i)
        name_width = std::max(name_width, static_cast<int>(std::strlen(programs[i].name)));
    int desc_width = COLS - mark_width - name_width - desc_spacing;
    if (desc_width < 1)
        return false;
    for (std::size_t i = 0; i < found_count; ++i) {
        Program &p = programs[found[i]];
        cut_to_width(p.shown, sizeof p.shown, p.line, desc_width);
        items[i] = new_item(p.name, p.shown);
        if (items[i] == nullptr)
            die("out of memory for the menu");
        item_count = i + 1;
    }
    items[found_count] = nullptr;
    menu = new_menu(items.data());
    layout = plan_layout();
    menu_sub = derwin(stdscr, layout.menu_rows, COLS, menu_top, 0);
    if (menu == nullptr || menu_sub == nullptr)
        die("out of memory for the menu");
    set_menu_win(menu, stdscr);
    set_menu_sub(menu, menu_sub);
    set_menu_format(menu, layout.menu_rows, 1);
    set_menu_mark(menu, menu_mark);
    set_menu_spacing(menu, desc_spacing, 0, 0);
    set_current_item(menu, items[chosen_place()]);
    return post_menu(menu) == E_OK;
}

// The command line Enter runs, with the note on its defaults.
void command_text(const Program &p, char *text, std::size_t size)
{
    bool defaults = std::strcmp(p.arguments, p.defaults) == 0;
    std::snprintf(text, size, "Runs: %s%s%s%s%s", p.name, p.arguments[0] ? " " : "", p.arguments,
                  defaults && p.note[0] ? "  -- " : "", defaults ? p.note : "");
}

// The rows under the menu, for the chosen program and the last run.
void draw_footer()
{
    const Program &p = programs[chosen];
    char text[result_size];
    std::snprintf(text, sizeof text, "Usage: %s", p.synopsis);
    put_row(layout.usage_row, text);
    command_text(p, text, sizeof text);
    put_row(layout.command_row, text);

    std::snprintf(text, sizeof text, "Keys: %s", p.keys);
    const char *t = text;
    for (int r = 0; r < layout.keys_rows; ++r) {
        std::size_t n;
        const char *next = wrap_row(t, COLS, &n);
        char row[result_size];
        std::snprintf(row, sizeof row, "%.*s", static_cast<int>(n), t);
        put_row(layout.keys_row + r, row);
        t = next;
    }
    put_row(layout.result_row, last_run.result);
    std::size_t first = last_run.tail_count - static_cast<std::size_t>(layout.tail_rows);
    for (int r = 0; r < layout.tail_rows; ++r)
        put_row(layout.tail_row + r, last_run.tail[first + static_cast<std::size_t>(r)]);
    put_row(layout.help_row,
            static_cast<int>(std::strlen(help_long)) <= COLS ? help_long : help_short);
}

// The too-small message, its words wrapped to the screen's width.
void draw_too_small()
{
    char message[result_size];
    std::snprintf(message, sizeof message,
                  "The screen is too small: %d columns by %d lines; the menu needs %d by %d. "
                  "Make it larger, or press q to leave.",
                  COLS, LINES, min_cols, min_lines);
    int row = 0;
    int col = 0;
    for (const char *w = message; *w != '\0' && row < LINES;) {
        std::size_t length = std::strcspn(w, " ");
        int n = static_cast<int>(length);
        if (col > 0 && col + 1 + n > COLS) {
            ++row;
            col = 0;
        } else if (col > 0) {
            ++col;
        }
        // a word wider than the screen is cut
        if (row < LINES)
            mvwaddnstr(stdscr, row, col, w, std::min(n, COLS - col));
        col += n;
        w += length;
        while (*w == ' ')
            ++w;
    }
}

// The header's second row: how many programs there are (the suite's own
// tools by name) and what is typed to find one, in bold.
void draw_search_row()
{
    std::size_t tools = 0;
    for (std::size_t i = 0; i < program_count; ++i)
        tools += programs[i].tool ? 1 : 0;
    std::size_t count = program_count - tools;
    char text[result_size];
    std::snprintf(text, sizeof text, "%zu program%s", count, count == 1 ? "" : "s");
    std::size_t named = 0;
    for (std::size_t i = 0; i < program_count; ++i) {
        if (programs[i].tool) {
            // a row of a table given may name a tool of any length: the
            // text is cut, never overrun
            std::size_t used = std::strlen(text);
            std::snprintf(text + used, sizeof text - used, "%s the %s",
                          ++named == tools ? " and" : ",", programs[i].name);
        }
    }
    std::size_t used = std::strlen(text);
    if (left_out > 0)
        std::snprintf(text + used, sizeof text - used, " (%zu more not shown)", left_out);
    used = std::strlen(text);
    int typed_at = -1;
    if (typed[0] == '\0') {
        std::snprintf(text + used, sizeof text - used, "; type a name to find one");
    } else {
        typed_at = static_cast<int>(used + std::strlen("; find: "));
        std::snprintf(text + used, sizeof text - used,
                      "; find: %s, %zu shown; Backspace widens, Esc clears", typed, found_count);
    }
    put_row(1, text);
    if (typed_at >= 0 && typed_at < COLS)
        mvwchgat(stdscr, 1, typed_at, static_cast<int>(std::strlen(typed)), A_BOLD, 0, nullptr);
}

// Lays the whole screen out again for the current size.
void lay_out()
{
    drop_menu();
    werase(stdscr);
    bool fits = LINES >= min_lines && COLS >= min_cols && build_menu();
    if (!fits) {
        drop_menu();
        werase(stdscr);
        draw_too_small();
    } else {
        const char *term = std::getenv("TERM");
        char title[result_size];
        std::snprintf(title, sizeof title, "%s %s; %s; TERM=%s; %dx%d", suite_name,
                      suite_version, curses_version(), term != nullptr ? term : "", COLS, LINES);
        put_row(0, title, A_BOLD);
        draw_search_row();
        draw_footer();
    }
    wrefresh(stdscr);
}

// Chooses the program at place i of the menu (kept within it).
void choose(long i)
{
    long last = static_cast<long>(found_count) - 1;
    std::size_t place = static_cast<std::size_t>(i < 0 ? 0 : i > last ? last : i);
    chosen = found[place];
    set_current_item(menu, items[place]);
    draw_footer();
    wrefresh(stdscr);
}

void mouse_event()
{
    MEVENT event;
    if (getmouse(&event) != OK)
        return;
    long place = static_cast<long>(chosen_place());
    if (event.bstate & BUTTON4_PRESSED) {
        choose(place - 1);
    } else if (event.bstate & BUTTON5_PRESSED) {
        choose(place + 1);
    } else if (event.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) {
        long i = top_row(menu) + (event.y - menu_top);
        if (event.y >= menu_top && event.y < menu_top + layout.menu_rows &&
            i < static_cast<long>(found_count))
            choose(i);
    }
}

// The launcher's help in a box over the menu, until a key.
void show_help()
{
    int width = 0;
    int rows = 0;
    for (const char *line : help_lines) {
        width = std::max(width, static_cast<int>(std::strlen(line)));
        ++rows;
    }
    int h = std::min(rows + 2, LINES);
    int w = std::min(width + 4, COLS);
    WINDOW *win = newwin(h, w, (LINES - h) / 2, (COLS - w) / 2);
    if (win == nullptr)
        return;
    keypad(win, TRUE);
    box(win, 0, 0);
    int r = 1;
    for (const char *line : help_lines)
        mvwaddnstr(win, r++, 2, line, w - 4);
    wrefresh(win);
    int key = read_key(win);
    delwin(win);
    if (key == KEY_RESIZE) {
        lay_out();
        return;
    }
    touchwin(stdscr);
    wrefresh(stdscr);
}

// ---- running a program ----

// Notes how a program ended, the signal by its name.
void note_result(const char *name, int status)
{
    char *to = last_run.result;
    std::size_t size = sizeof last_run.result;
    if (WIFEXITED(status)) {
        std::snprintf(to, size, "%s ended with status %d", name, WEXITSTATUS(status));
        return;
    }
    int sig = WTERMSIG(status);
    const char *abbrev = sigabbrev_np(sig);
    char what[64];
    copy_text(what, sizeof what, strsignal(sig));
    if (what[0] >= 'A' && what[0] <= 'Z')
        what[0] = static_cast<char>(what[0] - 'A' + 'a');
    if (abbrev != nullptr)
        std::snprintf(to, size, "%s ended by SIG%s (%s)", name, abbrev, what);
    else
        std::snprintf(to, size, "%s ended by signal %d (%s)", name, sig, what);
}

// Keeps the last lines of what a program writes on standard error, its
// control characters shown as '?'.
struct Tail_reader {
    char partial[text_size];
    std::size_t length;
};

void end_tail_line(Tail_reader &t)
{
    if (last_run.tail_count == tail_lines) {
        for (std::size_t i = 1; i < tail_lines; ++i)
            std::memcpy(last_run.tail[i - 1], last_run.tail[i], text_size);
        --last_run.tail_count;
    }
    t.partial[t.length] = '\0';
    copy_text(last_run.tail[last_run.tail_count++], text_size, t.partial);
    t.length = 0;
}

void add_to_tail(Tail_reader &t, const char *bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        char c = bytes[i];
        if (c == '\n') {
            end_tail_line(t);
            continue;
        }
        if (c == '\r')
            continue;
        if (static_cast<unsigned char>(c) < ' ' || c == 127)
            c = '?';
        if (t.length + 1 < sizeof t.partial)
            t.partial[t.length++] = c;
    }
}

// Copies what the program writes on the pipe to the launcher's own standard
// error, keeping the last lines. Returns 1 after some, 0 at the pipe's end,
// -1 when nothing was there to read.
int pass_on_errors(int fd, Tail_reader &tail)
{
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0)
        return -1;
    if (n == 0)
        return 0;
    const char *p = buffer;
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0) {
        ssize_t w = write(STDERR_FILENO, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    add_to_tail(tail, buffer, static_cast<std::size_t>(n));
    return 1;
}

// Waits for one key in the shell's modes, under what the program left on
// the terminal. Input that has ended ends the launcher; a noted signal too.
void wait_for_a_key()
{
    tcflush(STDIN_FILENO, TCIFLUSH);
    std::printf("\n%s", press_a_key);
    std::fflush(stdout);
    termios saved{};
    bool have_modes = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (have_modes) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    bool gone = false;
    for (;;) {
        char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1)
            break;
        if (n < 0 && errno == EINTR && caught_signal == 0)
            continue;
        gone = n <= 0 && caught_signal == 0;
        break;
    }
    if (have_modes)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::printf("\n");
    std::fflush(stdout);
    end_if_signalled();
    if (gone)
        die("no more input from the terminal");
}

// Runs the program at path (searched in PATH when it has no '/') with
// argv in this terminal, in the modes the shell would give it, and notes
// how it ended as name's. Its standard error passes through the launcher,
// which keeps the last lines. When it failed, wrote errors, or leaves its
// output on the terminal anyway (leaves_output), the launcher waits for a
// key before the menu comes back; keys typed ahead are dropped then.
void run_program(const char *name, const char *path, char *const argv[], bool leaves_output)
{
    last_run.result[0] = '\0';
    last_run.tail_count = 0;
    endwin();

    // while it runs, the interrupt and quit characters are its own (the
    // launcher ignores them, as a shell's system() does), and a stop
    // character stops both it and the launcher
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old_int {};
    struct sigaction old_quit {};
    struct sigaction old_tstp {};
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    struct sigaction stop = ignore;
    stop.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &stop, &old_tstp);

    // the child reports a failed exec through report, which a successful
    // one closes; its standard error comes through errors
    int report[2];
    int errors[2];
    bool have_report = pipe2(report, O_CLOEXEC) == 0;
    bool have_errors = pipe2(errors, O_CLOEXEC) == 0;
    pid_t pid = fork();
    if (pid == 0) {
        // what the launcher was started with ignored stays ignored
        if (old_int.sa_handler != SIG_IGN)
            std::signal(SIGINT, SIG_DFL);
        if (old_quit.sa_handler != SIG_IGN)
            std::signal(SIGQUIT, SIG_DFL);
        if (have_errors)
            dup2(errors[1], STDERR_FILENO);
        if (std::strchr(path, '/') != nullptr)
            execv(path, argv);
        else
            execvp(path, argv);
        int error = errno;
        if (have_report) {
            ssize_t ignored = write(report[1], &error, sizeof error);
            (void)ignored;
        }
        _exit(127);
    }
    int fork_error = errno;
    if (have_report)
        close(report[1]);
    if (have_errors)
        close(errors[1]);

    bool failed = false;
    if (pid < 0) {
        std::snprintf(last_run.result, sizeof last_run.result, "could not start %s: %s", name,
                      std::strerror(fork_error));
    } else {
        Tail_reader tail{};
        int status = 0;
        bool open_errors = have_errors;
        // a program may leave a process behind that holds the pipe: once
        // it has ended, only what is there already is read
        for (;;) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid || (done < 0 && errno != EINTR))
                break;
            if (!open_errors) {
                pollfd none{};
                poll(&none, 0, 50);
                continue;
            }
            pollfd p{errors[0], POLLIN, 0};
            if (poll(&p, 1, 50) > 0)
                open_errors = pass_on_errors(errors[0], tail) != 0;
        }
        if (open_errors) {
            fcntl(errors[0], F_SETFL, O_NONBLOCK);
            while (pass_on_errors(errors[0], tail) > 0) {
            }
        }
        if (tail.length > 0)
            end_tail_line(tail);

        int exec_error = 0;
        if (have_report) {
            ssize_t n;
            do {
                n = read(report[0], &exec_error, sizeof exec_error);
            } while (n < 0 && errno == EINTR);
            if (n != static_cast<ssize_t>(sizeof exec_error))
                exec_error = 0;
        }
        if (exec_error != 0) {
            std::snprintf(last_run.result, sizeof last_run.result, "could not run %s: %s", name,
                          std::strerror(exec_error));
            last_run.tail_count = 0;
        } else {
            note_result(name, status);
            failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        }
    }
    if (have_report)
        close(report[0]);
    if (have_errors)
        close(errors[0]);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    sigaction(SIGTSTP, &old_tstp, nullptr);

    if (failed || leaves_output || last_run.tail_count > 0)
        wait_for_a_key();
    // keys typed to leave the program (q, q, q) are not the menu's
    flushinp();
    // the program may have left anything on the screen
    clearok(curscr, TRUE);
    lay_out();
}

// Runs the chosen program with its arguments.
void run_chosen()
{
    Program &p = programs[chosen];
    char path[path_size];
    if (!join_path(path, sizeof path, bin_dir, p.name)) {
        std::snprintf(last_run.result, sizeof last_run.result, "could not run %s: path too long",
                      p.name);
        last_run.tail_count = 0;
        lay_out();
        return;
    }
    char store[text_size + max_words];
    std::array<char *, max_words + 1> argv{};
    std::size_t count = 0;
    const char *wrong =
        split_words(p.arguments, store, sizeof store, argv.data() + 1, argv.size() - 1, &count);
    if (wrong != nullptr) {
        std::snprintf(last_run.result, sizeof last_run.result, "%s not run: %s", p.name, wrong);
        last_run.tail_count = 0;
        lay_out();
        return;
    }
    argv[0] = path;
    // its own arguments unchanged: each sample, shown by its name, a fresh
    // scratch copy
    std::array<char[path_size], max_samples> copies;
    std::size_t made = 0;
    bool scratch = p.writes_back && std::strcmp(p.arguments, p.defaults) == 0;
    for (std::size_t i = 1; scratch && i <= count; ++i) {
        char word[text_size + 2];
        char sample[path_size];
        std::snprintf(word, sizeof word, "@/%s", argv[i]);
        if (!has_word(p.table_arguments, word) || !sample_path(word, sample, sizeof sample))
            continue;
        errno = E2BIG;
        if (made == copies.size() || !copy_to_scratch(sample, copies[made], path_size)) {
            std::snprintf(last_run.result, sizeof last_run.result,
                          "%s not run: no scratch copy of %.400s: %s", p.name, sample,
                          std::strerror(errno));
            last_run.tail_count = 0;
            remove_scratch();
            lay_out();
            return;
        }
        argv[i] = copies[made++];
    }
    run_program(p.name, path, argv.data(), p.leaves_output);
    if (scratch)
        remove_scratch();
}

// Shows the chosen program's manual page in the user's pager, through man.
void show_manual()
{
    const Program &p = programs[chosen];
    // named after the suite, as the program runs: curshow-NAME.6
    char name[text_size];
    std::snprintf(name, sizeof name, "%s-%s", suite_name, p.name);
    char page[path_size];
    const char *why = "";
    int fd = join_path(page, sizeof page, man_dir, name, ".6") ? open_regular(page, &why) : -1;
    // an installed page is compressed, and man reads it as it is
    if (fd < 0 && why[0] == '\0' && join_path(page, sizeof page, man_dir, name, ".6.gz"))
        fd = open_regular(page, &why);
    if (fd >= 0)
        close(fd);
    if (fd < 0) {
        if (why[0] != '\0')
            std::snprintf(last_run.result, sizeof last_run.result, "%.100s.6 in %.400s: %s", name,
                          man_dir, why);
        else
            std::snprintf(last_run.result, sizeof last_run.result,
                          "no manual page %.100s.6 in %.400s", name, man_dir);
        last_run.tail_count = 0;
        draw_footer();
        wrefresh(stdscr);
        return;
    }
    char man[] = "man";
    char local[] = "-l";
    char *argv[] = {man, local, page, nullptr};
    run_program("man", "man", argv, false);
}

// ---- the argument field ----

// The form request for a key in the argument field, or 0 for none.
int field_request(int key)
{
    switch (key) {
    case KEY_LEFT:
        return REQ_PREV_CHAR;
    case KEY_RIGHT:
        return REQ_NEXT_CHAR;
    case KEY_HOME:
    case CTRL('A'):
        return REQ_BEG_FIELD;
    case KEY_END:
    case CTRL('E'):
        return REQ_END_FIELD;
    case KEY_BACKSPACE:
    case CTRL('H'):
    case 127:
        return REQ_DEL_PREV;
    case KEY_DC:
    case CTRL('D'):
        return REQ_DEL_CHAR;
    case CTRL('U'):
        return REQ_CLR_FIELD;
    case CTRL('K'):
        return REQ_CLR_EOF;
    default:
        return 0;
    }
}

// The field's text, its padding blanks cut, into to.
void field_text(FIELD *field, char *to, std::size_t size)
{
    const char *buffer = field_buffer(field, 0);
    copy_text(to, size, buffer != nullptr ? buffer : "");
    std::size_t n = std::strlen(to);
    while (n > 0 && to[n - 1] == ' ')
        to[--n] = '\0';
}

// While the screen is too small for the menu, and so for the argument
// field, the edit waits as the menu does: true once a resize has made room
// again, false at Escape, which gives up the edit; q leaves, as the message
// says, and other keys are not typed into a field nobody sees.
bool wait_for_room()
{
    for (;;) {
        int key = read_key(stdscr);
        if (key == 'q')
            leave(0);
        if (key == key_escape)
            return false;
        if (key == KEY_RESIZE) {
            lay_out();
            if (menu != nullptr)
                return true;
        }
    }
}

// Edits the chosen program's arguments in a one-line field on the row of
// its command line; true when Enter took them, false on Escape. A resize
// lays the screen out again and the edit goes on with the text kept, also
// after a size too small for it.
bool edit_arguments()
{
    Program &p = programs[chosen];
    char text[text_size];
    copy_text(text, sizeof text, p.arguments);
    for (;;) {
        char label[text_size];
        std::snprintf(label, sizeof label, "Runs: %s ", p.name);
        int row = layout.command_row >= 0 ? layout.command_row : layout.usage_row;
        int col = std::min(static_cast<int>(std::strlen(label)), COLS - 1);
        put_row(row, label, A_BOLD);
        FIELD *field = new_field(1, COLS - col, 0, 0, 0, 0);
        std::array<FIELD *, 2> fields = {{field, nullptr}};
        FORM *form = field != nullptr ? new_form(fields.data()) : nullptr;
        WINDOW *sub = derwin(stdscr, 1, COLS - col, row, col);
        if (form == nullptr || sub == nullptr)
            die("out of memory for the argument field");
        field_opts_off(field, O_STATIC | O_AUTOSKIP | O_BLANK);
        set_max_field(field, static_cast<int>(sizeof text) - 1);
        set_field_back(field, A_UNDERLINE);
        set_field_buffer(field, 0, text);
        set_form_win(form, stdscr);
        set_form_sub(form, sub);
        post_form(form);
        form_driver(form, REQ_END_FIELD);
        curs_set(1);
        wrefresh(stdscr);
        int key;
        for (;;) {
            key = read_key(stdscr);
            if (key == '\n' || key == '\r' || key == KEY_ENTER || key == key_escape ||
                key == KEY_RESIZE)
                break;
            int request = field_request(key);
            if (request != 0)
                form_driver(form, request);
            else if (key >= ' ' && key < 127)
                form_driver(form, key);
            else
                beep();
            // the text is taken after every key: at a resize the window it
            // is edited in has already been cut or moved with the screen
            form_driver(form, REQ_VALIDATION);
            field_text(field, text, sizeof text);
            wrefresh(stdscr);
        }
        unpost_form(form);
        free_form(form);
        free_field(field);
        delwin(sub);
        curs_set(0);
        if (key != KEY_RESIZE) {
            if (key != key_escape)
                copy_text(p.arguments, sizeof p.arguments, text);
            lay_out();
            return key != key_escape;
        }
        lay_out();
        if (menu == nullptr && !wait_for_room())
            return false;
    }
}

// ---- the key loop ----

// Finds the programs text names and lays the menu out for them: when more
// is typed than before, the first found is chosen; when less, the chosen
// one stays chosen (it is among those found then).
void set_typed(const char *text)
{
    bool more_typed = std::strlen(text) > std::strlen(typed);
    copy_text(typed, sizeof typed, text);
    found_count = find_programs(typed, found);
    if (more_typed)
        chosen = found[0];
    lay_out();
}

// A letter or digit typed: it goes on with the name typed when some name
// starts with what is typed and it; else q leaves and m shows the manual
// page; else it goes on when some name holds what is typed and it. Returns
// false when it leaves.
bool type_key(int key)
{
    char text[text_size];
    std::size_t n = std::strlen(typed);
    if (n + 2 > sizeof text) {
        beep();
        return true;
    }
    std::memcpy(text, typed, n);
    text[n] = static_cast<char>(key);
    text[n + 1] = '\0';
    if (!some_name_starts_with(text)) {
        if (key == key_leave)
            return false;
        if (key == key_manual) {
            show_manual();
            return true;
        }
    }
    std::array<std::size_t, max_programs> more;
    if (find_programs(text, more) == 0) {
        beep();
        return true;
    }
    set_typed(text);
    return true;
}

// Handles a key of the menu; false when it leaves.
bool handle_key(int key)
{
    long place = static_cast<long>(chosen_place());
    switch (key) {
    case KEY_UP:
        choose(place - 1);
        break;
    case KEY_DOWN:
        choose(place + 1);
        break;
    // the keypad's corners in its application mode (NumLock off) as the
    // keys they stand for: 9 and 3, 7 and 1
    case KEY_PPAGE:
    case KEY_A3:
        choose(place - layout.menu_rows);
        break;
    case KEY_NPAGE:
    case KEY_C3:
        choose(place + layout.menu_rows);
        break;
    case KEY_HOME:
    case KEY_A1:
        choose(0);
        break;
    case KEY_END:
    case KEY_C1:
        choose(static_cast<long>(found_count) - 1);
        break;
    case KEY_MOUSE:
        mouse_event();
        break;
    case '\n':
    case '\r':
    case KEY_ENTER:
        run_chosen();
        break;
    case key_tab:
        if (edit_arguments())
            run_chosen();
        break;
    case '?':
        show_help();
        break;
    case key_escape:
        if (typed[0] == '\0')
            return false;
        set_typed("");
        break;
    case KEY_BACKSPACE:
    case CTRL('H'):
    case 127:
        if (typed[0] != '\0') {
            char text[text_size];
            copy_text(text, sizeof text, typed);
            text[std::strlen(text) - 1] = '\0';
            set_typed(text);
        }
        break;
    default:
        if (key >= 'A' && key <= 'Z')
            key += 'a' - 'A';
        if ((key >= 'a' && key <= 'z') || (key >= '0' && key <= '9'))
            return type_key(key);
        break;
    }
    return true;
}

// Reads keys until the launcher is left. A noted signal and input that has
// ended end the launcher in read_key. While the screen is too small there
// is no menu, and q or Escape leave, as the message says.
void key_loop()
{
    for (;;) {
        int key = read_key(stdscr);
        if (key == KEY_RESIZE) {
            lay_out();
        } else if (menu != nullptr) {
            if (!handle_key(key))
                return;
        } else if (key == key_leave || key == key_escape) {
            return;
        }
    }
}

// The terminal back, and the scratch copies gone, however the launcher ends.
void restore()
{
    curs_set(1);
    endwin();
    remove_scratch();
}

}  // namespace

int main(int argc, char **argv)
{
    start_program("launcher", argc, argv, {NOTE_SIGINT | NOTE_SIGTERM, restore});
    read_command_line(argc, argv);
    read_index();
    found_count = find_programs("", found);

    initscr();
    screen_started();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    if (std::getenv("ESCDELAY") == nullptr)
        set_escdelay(short_escape_ms);
    mouseinterval(0);
    mousemask(BUTTON1_PRESSED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);

    lay_out();
    key_loop();
    leave(0);
}
