// launcher: a menu of the suite's programs, built on the curses menu library.
// Each program of the index that is built (an executable of its name in the
// build directory) has a row with its name and its one line; the row of the
// chosen one is marked and shown in reverse, and under the menu stand its
// synopsis, how the last program run ended, and a line of help. Names, one
// lines and synopses come from the index, the suite's one table of programs.
//
// Command line: launcher [--index FILE] [--bin DIR] [--man DIR]
//   --index FILE  the table of programs: rows "name<TAB>one line<TAB>
//                 synopsis<TAB>keys", blank lines and lines starting with '#'
//                 skipped (default: the programs/index.txt of the tree the
//                 launcher was built from)
//   --bin DIR     where the programs are built (default: the directory the
//                 launcher itself was started from)
//   --man DIR     the manual pages NAME.6 (default: man/ beside the index's
//                 directory)
//
// Keys: Up and Down (or a turn of the mouse wheel) choose the row above or
// below, Page Up and Page Down a menu's height away, Home and End the first
// and the last; a letter chooses the next program whose name starts with it;
// a click chooses the row under the pointer. Enter runs the chosen program in
// this terminal with no arguments; when it ends the menu comes back with its
// exit status (or the signal that ended it). A resize lays the menu out again
// at the new size; a screen too small for it says so and waits for a larger
// size or q.
//
// It ends at q or Escape with status 0; at an interrupt or a termination
// signal (while no program runs) with status 1; when the terminal gives no
// more input, with status 1 and a message; always with the terminal restored.
// Usage errors, an index that cannot be read and an index with no built
// program end it with status 1 before the terminal is touched.
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curses.h>
#include <menu.h>

#include "common.h"

namespace {

// ---- limits and texts ----

constexpr std::size_t max_programs = 64;   // rows beyond these are not shown
constexpr std::size_t name_size = 32;      // a name of up to 31 characters
constexpr std::size_t text_size = 512;     // a field of the index
constexpr std::size_t line_size = 2048;    // a row of the index
constexpr std::size_t path_size = 4096;
constexpr std::size_t result_size = 640;

// The screen: title, a blank row, the menu, a blank row and three rows of
// footer; the menu needs at least three rows.
constexpr int menu_top = 2;
constexpr int footer_rows = 4;
constexpr int min_lines = menu_top + 3 + footer_rows;
constexpr int min_cols = 40;
constexpr int desc_spacing = 3;            // blanks between name and one line
constexpr const char *menu_mark = "> ";
constexpr int mark_width = 2;
constexpr int key_escape = 27;

constexpr const char *help_long =
    "Up/Down, Home/End, a letter or a click choose; Enter runs; q or Esc leaves";
constexpr const char *help_short = "Enter runs the chosen one; q leaves";

constexpr std::array<const char *, 5> usage_text = {{
    "usage: launcher [--index FILE] [--bin DIR] [--man DIR]",
    "  --index FILE  the table of programs (name, line, synopsis, keys)",
    "  --bin DIR     the directory the programs are built in",
    "  --man DIR     the manual pages NAME.6",
    "Enter runs the chosen program; q or Esc leaves.",
}};

// ---- the programs ----

struct Program {
    char name[name_size];       // as in the index; only [a-z0-9_-]
    char line[text_size];       // its one line
    char synopsis[text_size];   // its command line
    char keys[text_size];       // its keys, the way out first
    char shown[text_size];      // the one line cut to the menu's width
};

std::array<Program, max_programs> programs;   // the built ones, in index order
std::size_t program_count = 0;
char index_path[path_size];                   // --index
char bin_dir[path_size];                      // --bin
char man_dir[path_size];                      // --man

// ---- the screen ----

std::array<ITEM *, max_programs + 1> items{};  // null-ended, as new_menu wants
MENU *menu = nullptr;                          // null while the screen is too small
WINDOW *menu_sub = nullptr;                    // the menu's rows within stdscr
int menu_rows = 0;                             // rows of menu_sub
std::size_t chosen = 0;                        // kept across layouts and runs
char last_result[result_size];                 // how the last run ended, or ""

// ---- command line and files ----

[[noreturn]] void usage_error(const char *message)
{
    std::fprintf(stderr, "launcher: %s\n", message);
    print_usage(usage_text);
    std::exit(1);
}

// Copies text into a buffer of size bytes; false when it does not fit.
bool copy_text(char *to, std::size_t size, const char *text)
{
    int n = std::snprintf(to, size, "%s", text);
    return n >= 0 && static_cast<std::size_t>(n) < size;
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

void read_command_line(int argc, char **argv)
{
#ifdef LAUNCHER_SOURCE_DIR
    const char *default_index = LAUNCHER_SOURCE_DIR "/programs/index.txt";
#else
    const char *default_index = "programs/index.txt";
#endif
    const char *index_arg = default_index;
    const char *bin_arg = nullptr;
    const char *man_arg = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char **slot = nullptr;
        if (std::strcmp(argv[i], "--index") == 0)
            slot = &index_arg;
        else if (std::strcmp(argv[i], "--bin") == 0)
            slot = &bin_arg;
        else if (std::strcmp(argv[i], "--man") == 0)
            slot = &man_arg;
        if (slot == nullptr) {
            std::fprintf(stderr, "launcher: unknown argument '%s'\n", argv[i]);
            print_usage(usage_text);
            std::exit(1);
        }
        if (i + 1 == argc || argv[i + 1][0] == '\0')
            usage_error("an option wants a file or directory after it");
        *slot = argv[++i];
    }
    if (!copy_text(index_path, sizeof index_path, index_arg))
        usage_error("the index path is too long");
    if (bin_arg == nullptr)
        own_directory(argv[0], bin_dir, sizeof bin_dir);
    else if (!copy_text(bin_dir, sizeof bin_dir, bin_arg))
        usage_error("the build directory's path is too long");
    if (man_arg == nullptr) {
        char programs_dir[path_size];
        directory_of(index_path, programs_dir, sizeof programs_dir);
        int n = std::snprintf(man_dir, sizeof man_dir, "%s/../man", programs_dir);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof man_dir)
            usage_error("the manual directory's path is too long");
    } else if (!copy_text(man_dir, sizeof man_dir, man_arg)) {
        usage_error("the manual directory's path is too long");
    }
}

// A name that is safe to join to a directory: a lower-case letter, then
// letters, digits, '_' or '-'.
bool valid_name(const char *name, std::size_t length)
{
    if (length == 0 || length >= name_size || name[0] < 'a' || name[0] > 'z')
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Joins dir, "/" and name into path; false when it does not fit.
bool join_path(char *path, std::size_t size, const char *dir, const char *name,
               const char *suffix = "")
{
    int n = std::snprintf(path, size, "%s/%s%s", dir, name, suffix);
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

bool is_built(const char *name)
{
    char path[path_size];
    struct stat st {};
    return join_path(path, sizeof path, bin_dir, name) && stat(path, &st) == 0 &&
           S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

// Reads one line of f into buffer, without its newline; the rest of a line
// longer than the buffer is skipped. False at the end of the file.
bool read_line(std::FILE *f, char *buffer, std::size_t size)
{
    if (std::fgets(buffer, static_cast<int>(size), f) == nullptr)
        return false;
    std::size_t n = std::strlen(buffer);
    if (n > 0 && buffer[n - 1] == '\n') {
        buffer[--n] = '\0';
    } else {
        int c;
        while ((c = std::getc(f)) != EOF && c != '\n') {
        }
    }
    if (n > 0 && buffer[n - 1] == '\r')
        buffer[n - 1] = '\0';
    return true;
}

// The next tab-separated field of a row, from *p on, into to (of size
// bytes), its trailing blanks cut; *p then stands after the field's tab.
void take_field(const char **p, char *to, std::size_t size)
{
    std::size_t length = std::strcspn(*p, "\t");
    while (length > 0 && (*p)[length - 1] == ' ')
        --length;
    std::snprintf(to, size, "%.*s", static_cast<int>(length), *p);
    *p += std::strcspn(*p, "\t");
    if (**p == '\t')
        ++*p;
}

// Reads the index and keeps each program whose executable is built. A row
// is the name, the one line, the synopsis and the keys, tab-separated; a
// row that ends early takes its name for the synopsis and no keys.
void read_index()
{
    std::FILE *f = std::fopen(index_path, "r");
    if (f == nullptr) {
        std::fprintf(stderr, "launcher: %s: %s\n", index_path, std::strerror(errno));
        std::exit(1);
    }
    char line[line_size];
    while (program_count < programs.size() && read_line(f, line, sizeof line)) {
        if (line[0] == '\0' || line[0] == '#')
            continue;
        std::size_t length = std::strcspn(line, "\t");
        if (!valid_name(line, length))
            continue;
        Program &p = programs[program_count];
        const char *rest = line;
        take_field(&rest, p.name, sizeof p.name);
        // the launcher's own row names no program to launch
        if (std::strcmp(p.name, "launcher") == 0 || !is_built(p.name))
            continue;
        take_field(&rest, p.line, sizeof p.line);
        take_field(&rest, p.synopsis, sizeof p.synopsis);
        take_field(&rest, p.keys, sizeof p.keys);
        if (p.synopsis[0] == '\0')
            copy_text(p.synopsis, sizeof p.synopsis, p.name);
        ++program_count;
    }
    std::fclose(f);
    if (program_count == 0) {
        std::fprintf(stderr, "launcher: no program of %s is built in %s\n", index_path, bin_dir);
        std::exit(1);
    }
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
    if (wmove(stdscr, row, 0) == ERR)
        return;
    wclrtoeol(stdscr);
    char cut[result_size];
    cut_to_width(cut, sizeof cut, text, COLS);
    wattrset(stdscr, attr);
    waddstr(stdscr, cut);
    wattrset(stdscr, A_NORMAL);
}

void drop_menu()
{
    if (menu == nullptr)
        return;
    unpost_menu(menu);
    free_menu(menu);
    menu = nullptr;
    for (std::size_t i = 0; i < program_count; ++i) {
        free_item(items[i]);
        items[i] = nullptr;
    }
    delwin(menu_sub);
    menu_sub = nullptr;
}

// Builds and posts the menu for the current size; false when it does not fit.
bool build_menu()
{
    int name_width = 0;
    for (std::size_t i = 0; i < program_count; ++i)
        name_width = std::max(name_width, static_cast<int>(std::strlen(programs[i].name)));
    int desc_width = COLS - mark_width - name_width - desc_spacing;
    if (desc_width < 1)
        return false;
    for (std::size_t i = 0; i < program_count; ++i) {
        Program &p = programs[i];
        cut_to_width(p.shown, sizeof p.shown, p.line, desc_width);
        items[i] = new_item(p.name, p.shown);
        if (items[i] == nullptr)
            die("out of memory for the menu");
    }
    items[program_count] = nullptr;
    menu = new_menu(items.data());
    menu_rows = LINES - menu_top - footer_rows;
    menu_sub = derwin(stdscr, menu_rows, COLS, menu_top, 0);
    if (menu == nullptr || menu_sub == nullptr)
        die("out of memory for the menu");
    set_menu_win(menu, stdscr);
    set_menu_sub(menu, menu_sub);
    set_menu_format(menu, menu_rows, 1);
    set_menu_mark(menu, menu_mark);
    set_menu_spacing(menu, desc_spacing, 0, 0);
    set_current_item(menu, items[chosen]);
    return post_menu(menu) == E_OK;
}

// The rows under the menu: the chosen program's arguments, how the last run
// ended, the help.
void draw_footer()
{
    const Program &p = programs[chosen];
    char usage[result_size];
    std::snprintf(usage, sizeof usage, "Usage: %s", p.synopsis);
    put_row(LINES - 3, usage);
    put_row(LINES - 2, last_result);
    put_row(LINES - 1, static_cast<int>(std::strlen(help_long)) <= COLS ? help_long : help_short);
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
        if (row < LINES && wmove(stdscr, row, col) != ERR)
            waddnstr(stdscr, w, std::min(n, COLS - col));
        col += n;
        w += length;
        while (*w == ' ')
            ++w;
    }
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
        char title[result_size];
        std::snprintf(title, sizeof title, "Curses showcase suite: %zu program%s built",
                      program_count, program_count == 1 ? "" : "s");
        put_row(0, title, A_BOLD);
        draw_footer();
    }
    wrefresh(stdscr);
}

void choose(long i)
{
    long last = static_cast<long>(program_count) - 1;
    chosen = static_cast<std::size_t>(i < 0 ? 0 : i > last ? last : i);
    set_current_item(menu, items[chosen]);
    draw_footer();
    wrefresh(stdscr);
}

// The next program after the chosen one whose name starts with letter,
// going round; the chosen one itself when none other does.
void choose_by_letter(int letter)
{
    for (std::size_t step = 1; step <= program_count; ++step) {
        std::size_t i = (chosen + step) % program_count;
        if (programs[i].name[0] == letter) {
            choose(static_cast<long>(i));
            return;
        }
    }
}

void mouse_event()
{
    MEVENT event;
    if (getmouse(&event) != OK)
        return;
    if (event.bstate & BUTTON4_PRESSED) {
        choose(static_cast<long>(chosen) - 1);
    } else if (event.bstate & BUTTON5_PRESSED) {
        choose(static_cast<long>(chosen) + 1);
    } else if (event.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) {
        long i = top_row(menu) + (event.y - menu_top);
        if (event.y >= menu_top && event.y < menu_top + menu_rows &&
            i < static_cast<long>(program_count))
            choose(i);
    }
}

// ---- running a program ----

// Runs the chosen program in this terminal, left as the shell would leave
// it, and notes how it ended. While it runs, the interrupt and quit
// characters are its own (the launcher ignores them, as a shell's system()
// does), and a stop character stops both it and the launcher.
void run_chosen()
{
    const Program &p = programs[chosen];
    char path[path_size];
    if (!join_path(path, sizeof path, bin_dir, p.name)) {
        std::snprintf(last_result, sizeof last_result, "could not run %s: path too long", p.name);
        return;
    }

    endwin();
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

    // the child reports a failed exec through this pipe, which a successful
    // one closes
    int report[2];
    bool have_report = pipe2(report, O_CLOEXEC) == 0;
    pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGQUIT, SIG_DFL);
        char *args[] = {path, nullptr};
        execv(path, args);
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

    if (pid < 0) {
        std::snprintf(last_result, sizeof last_result, "could not start %s: %s", p.name,
                      std::strerror(fork_error));
    } else {
        int exec_error = 0;
        if (have_report) {
            ssize_t n;
            do {
                n = read(report[0], &exec_error, sizeof exec_error);
            } while (n < 0 && errno == EINTR);
            if (n != static_cast<ssize_t>(sizeof exec_error))
                exec_error = 0;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (exec_error != 0)
            std::snprintf(last_result, sizeof last_result, "could not run %s: %s", p.name,
                          std::strerror(exec_error));
        else if (WIFSIGNALED(status))
            std::snprintf(last_result, sizeof last_result, "%s was ended by signal %d (%s)",
                          p.name, WTERMSIG(status), strsignal(WTERMSIG(status)));
        else
            std::snprintf(last_result, sizeof last_result, "%s ended with status %d", p.name,
                          WEXITSTATUS(status));
    }
    if (have_report)
        close(report[0]);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    sigaction(SIGTSTP, &old_tstp, nullptr);

    // the program may have left anything on the screen
    clearok(curscr, TRUE);
    lay_out();
}

// ---- the key loop ----

void handle_key(int key)
{
    switch (key) {
    case KEY_UP:
        choose(static_cast<long>(chosen) - 1);
        break;
    case KEY_DOWN:
        choose(static_cast<long>(chosen) + 1);
        break;
    case KEY_PPAGE:
        choose(static_cast<long>(chosen) - menu_rows);
        break;
    case KEY_NPAGE:
        choose(static_cast<long>(chosen) + menu_rows);
        break;
    case KEY_HOME:
        choose(0);
        break;
    case KEY_END:
        choose(static_cast<long>(program_count) - 1);
        break;
    case KEY_MOUSE:
        mouse_event();
        break;
    case '\n':
    case '\r':
    case KEY_ENTER:
        run_chosen();
        break;
    default:
        if (key >= 'A' && key <= 'Z')
            key += 'a' - 'A';
        if ((key >= 'a' && key <= 'z') || (key >= '0' && key <= '9'))
            choose_by_letter(key);
        break;
    }
}

// Reads keys until q or Escape. A noted signal and input that has ended
// end the launcher in read_key.
void key_loop()
{
    for (;;) {
        int key = read_key(stdscr);
        if (key == 'q' || key == key_escape)
            return;
        if (key == KEY_RESIZE)
            lay_out();
        else if (menu != nullptr)
            handle_key(key);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    start_program("launcher", argc, argv, {NOTE_SIGINT | NOTE_SIGTERM});
    read_command_line(argc, argv);
    read_index();

    initscr();
    screen_started();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    mouseinterval(0);
    mousemask(BUTTON1_PRESSED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);

    lay_out();
    key_loop();
    leave(0);
}
