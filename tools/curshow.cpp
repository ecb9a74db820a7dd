// curshow: the suite's one command, its front door. The programs live in a
// directory of their own (so that none of their short names shadows a
// system command); this command finds them there, relative to its own
// installed place, and runs them.
//
// Command line:
//   curshow                      opens the launcher, a menu of the programs;
//                                with its output not a terminal, lists them
//   curshow PROGRAM [ARGS]       runs one program with its arguments
//   curshow -- PROGRAM [ARGS]    the same: "--" ends the command's options
//   curshow --list               lists the programs with their one lines
//   curshow --man [PROGRAM]      shows a program's manual page,
//                                curshow-PROGRAM(6) (this command's own,
//                                curshow(6), without one)
//   curshow --tour [args]        runs the tour
//   curshow --help, --version
//   curshow --names              every name of the table, one a line (for
//                                ./demo; not in the help)
//
// A program replaces this command (exec), so its status, signals and
// terminal are its own. Ends with status 1 and a message for an unknown
// program, a missing one, or one that cannot be started. The programs are
// those of the suite's table, compiled in.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common.h"

namespace {

constexpr std::size_t path_size = 4096;

constexpr const char *help_text =
    "usage: curshow [program [arguments]]\n"
    "       curshow --list | --man [program] | --tour | --help | --version\n"
    "Twenty-one small programs that show off and exercise a curses library.\n"
    "With no arguments, opens the launcher, a menu of them (lists them when\n"
    "standard output is not a terminal); with a program's name, runs it.\n"
    "--list lists them, --man shows a manual page, --tour runs the tour.\n";

char program_dir[path_size];  // where the programs are
char man_dir[path_size];      // where their pages are

// dir, "/", name and suffix into path; false, and path "", when they do not
// fit.
bool join_path(char *path, std::size_t size, const char *dir, const char *name,
               const char *suffix = "")
{
    std::size_t d = std::strlen(dir);
    std::size_t n = std::strlen(name);
    std::size_t s = std::strlen(suffix);
    path[0] = '\0';
    if (d + 1 + n + s >= size)
        return false;
    std::memcpy(path, dir, d);
    path[d] = '/';
    std::memcpy(path + d + 1, name, n);
    std::memcpy(path + d + 1 + n, suffix, s + 1);
    return true;
}

// The first length bytes of text into to, cut to its size.
void copy_text(char *to, std::size_t size, const char *text, std::size_t length)
{
    if (length >= size)
        length = size - 1;
    std::memcpy(to, text, length);
    to[length] = '\0';
}

bool is_file(const char *path)
{
    struct stat st {};
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// This command's own directory, from /proc/self/exe, else argv[0].
void own_directory(const char *argv0, char *dir, std::size_t size)
{
    char exe[path_size];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0)
        exe[n] = '\0';
    else if (realpath(argv0, exe) == nullptr)
        copy_text(exe, sizeof exe, argv0, std::strlen(argv0));
    char *slash = std::strrchr(exe, '/');
    if (slash == nullptr)
        copy_text(dir, size, ".", 1);
    else if (slash == exe)
        copy_text(dir, size, "/", 1);
    else
        copy_text(dir, size, exe, static_cast<std::size_t>(slash - exe));
}

// The installed layout first (the programs' directory, the pages'), then
// the build tree's, where the programs stand beside this command.
void find_directories(const char *argv0)
{
    char own[path_size];
    own_directory(argv0, own, sizeof own);
    char launcher[path_size];
    if (join_path(program_dir, sizeof program_dir, own, SUITE_PROGRAMS_FROM_BIN) &&
        join_path(launcher, sizeof launcher, program_dir, "launcher") && is_file(launcher)) {
        join_path(man_dir, sizeof man_dir, own, SUITE_MAN_FROM_BIN);
        return;
    }
    copy_text(program_dir, sizeof program_dir, own, std::strlen(own));
    join_path(man_dir, sizeof man_dir, own, "share/man/man6");
}

// The path of an installed program; false when there is none of that name.
bool program_path(const char *name, char *path, std::size_t size)
{
    return join_path(path, size, program_dir, name) && is_file(path) &&
           access(path, X_OK) == 0;
}

bool listed(const char *name)
{
    return find_program_row(name) != nullptr;
}

[[noreturn]] void unknown_program(const char *name)
{
    die("there is no program called '%s'; curshow --list lists them", name);
}

[[noreturn]] void run_program(const char *name, char **argv)
{
    char path[path_size];
    if (!listed(name))
        unknown_program(name);
    if (!program_path(name, path, sizeof path))
        die("%s is not installed in %s", name, program_dir);
    argv[0] = path;
    execv(path, argv);
    die("cannot run %s:", path);
}

// A full disk must not look like a list written.
void flush_output()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        die("cannot write to standard output:");
}

void list_programs(const char *heading)
{
    if (heading != nullptr)
        std::printf("%s\n", heading);
    char path[path_size];
    for (std::size_t i = 0; i < program_row_count; ++i) {
        const Program_row &row = program_rows[i];
        if (std::strcmp(row.name, "launcher") != 0 && program_path(row.name, path, sizeof path))
            std::printf("  %-12s %s\n", row.name, row.line);
    }
    flush_output();
}

void list_names()
{
    for (std::size_t i = 0; i < program_row_count; ++i)
        std::printf("%s\n", program_rows[i].name);
    flush_output();
}

// The page of a program is named after the suite, as it runs:
// curshow-NAME.6; the command's own is curshow.6.
[[noreturn]] void show_manual(const char *name)
{
    bool own = std::strcmp(name, suite_name) == 0;
    if (!own && !listed(name))
        unknown_program(name);
    char stem[path_size];
    std::snprintf(stem, sizeof stem, "%s%s%s", suite_name, own ? "" : "-", own ? "" : name);
    char page[path_size];
    if (!join_path(page, sizeof page, man_dir, stem, ".6") || !is_file(page)) {
        // an installed page may be compressed
        if (!join_path(page, sizeof page, man_dir, stem, ".6.gz") || !is_file(page))
            die("no manual page for %s in %s", name, man_dir);
    }
    char man[] = "man";
    char local[] = "-l";
    char *argv[] = {man, local, page, nullptr};
    execvp(man, argv);
    die("cannot run man:");
}

// Nothing to give back: the command never sets up a terminal.
void no_terminal() {}

}  // namespace

int main(int argc, char **argv)
{
    const char *first = argc > 1 ? argv[1] : nullptr;
    if (first != nullptr && argc == 2 && std::strcmp(first, "--help") == 0) {
        std::fputs(help_text, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (first != nullptr && argc == 2 && std::strcmp(first, "--version") == 0) {
        std::printf("%s %s\n", suite_name, suite_version);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // its own --help and --version answered, messages go the programs' way
    start_program("curshow", argc, argv, {NO_TERMINAL, no_terminal});
    find_directories(argv[0]);
    // what follows "--" is a program and its arguments, as what follows a
    // program's own "--" is its operands
    bool options_ended = first != nullptr && std::strcmp(first, "--") == 0;
    if (options_ended)
        first = argc > 2 ? argv[2] : nullptr;
    if (first == nullptr) {
        // a menu would only write escape sequences into a pipe or a file
        if (!isatty(STDOUT_FILENO)) {
            list_programs("Programs (run one with curshow NAME [arguments]):");
            return 0;
        }
        run_program("launcher", argv);
    }
    if (options_ended)
        run_program(first, argv + 2);
    if (std::strcmp(first, "--list") == 0 && argc == 2) {
        list_programs(nullptr);
        return 0;
    }
    if (std::strcmp(first, "--names") == 0 && argc == 2) {
        list_names();
        return 0;
    }
    if (std::strcmp(first, "--man") == 0 && argc <= 3)
        show_manual(argc == 3 ? argv[2] : "curshow");
    if (std::strcmp(first, "--tour") == 0) {
        argv[1] = argv[0];
        run_program("tour", argv + 1);
    }
    if (first[0] == '-') {
        warn("unknown option '%s'", first);
        std::fputs(help_text, stderr);
        leave(1);
    }
    run_program(first, argv + 1);
}
