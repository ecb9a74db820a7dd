// curshow: the suite's one command, its front door. The programs live in a
// directory of their own (so that none of their short names shadows a
// system command); this command finds them there, relative to its own
// installed place, and runs them.
//
// Command line:
//   curshow                      opens the launcher, a menu of the programs
//   curshow PROGRAM [ARGS]       runs one program with its arguments
//   curshow --list               lists the programs with their one lines
//   curshow --man [PROGRAM]      shows a program's manual page (this
//                                command's own without one)
//   curshow --tour [args]        runs the tour
//   curshow --help, --version
//
// A program replaces this command (exec), so its status, signals and
// terminal are its own. Ends with status 1 and a message for an unknown
// program, a missing one, or one that cannot be started.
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
    "With no arguments, opens the launcher, a menu of them; with a program's\n"
    "name, runs it. --list lists them, --man shows a manual page, --tour runs\n"
    "the tour.\n";

char program_dir[path_size];  // where the programs are
char man_dir[path_size];      // where their pages are

bool join_path(char *path, std::size_t size, const char *dir, const char *name,
               const char *suffix = "")
{
    int n = std::snprintf(path, size, "%s/%s%s", dir, name, suffix);
    return n >= 0 && static_cast<std::size_t>(n) < size;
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
        std::snprintf(exe, sizeof exe, "%s", argv0);
    char *slash = std::strrchr(exe, '/');
    if (slash == nullptr)
        std::snprintf(dir, size, ".");
    else if (slash == exe)
        std::snprintf(dir, size, "/");
    else
        std::snprintf(dir, size, "%.*s", static_cast<int>(slash - exe), exe);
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
    std::snprintf(program_dir, sizeof program_dir, "%s", own);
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

[[noreturn]] void run(const char *path, char **argv)
{
    execv(path, argv);
    std::fprintf(stderr, "curshow: cannot run %s: %s\n", path, std::strerror(errno));
    std::exit(1);
}

[[noreturn]] void run_program(const char *name, char **argv)
{
    char path[path_size];
    if (!listed(name)) {
        std::fprintf(stderr, "curshow: there is no program called '%s'; curshow --list lists them\n",
                     name);
        std::exit(1);
    }
    if (!program_path(name, path, sizeof path)) {
        std::fprintf(stderr, "curshow: %s is not installed in %s\n", name, program_dir);
        std::exit(1);
    }
    argv[0] = path;
    run(path, argv);
}

void list_programs()
{
    char path[path_size];
    for (std::size_t i = 0; i < program_row_count; ++i) {
        const Program_row &row = program_rows[i];
        if (std::strcmp(row.name, "launcher") != 0 && program_path(row.name, path, sizeof path))
            std::printf("  %-12s %s\n", row.name, row.line);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "curshow: cannot write to standard output: %s\n",
                     std::strerror(errno));
        std::exit(1);
    }
}

[[noreturn]] void show_manual(const char *name)
{
    if (std::strcmp(name, "curshow") != 0 && find_program_row(name) == nullptr) {
        std::fprintf(stderr, "curshow: there is no program called '%s'; curshow --list lists them\n",
                     name);
        std::exit(1);
    }
    char page[path_size];
    if (!join_path(page, sizeof page, man_dir, name, ".6") || !is_file(page)) {
        // an installed page may be compressed
        if (!join_path(page, sizeof page, man_dir, name, ".6.gz") || !is_file(page)) {
            std::fprintf(stderr, "curshow: no manual page for %s in %s\n", name, man_dir);
            std::exit(1);
        }
    }
    char man[] = "man";
    char local[] = "-l";
    char *argv[] = {man, local, page, nullptr};
    execvp(man, argv);
    std::fprintf(stderr, "curshow: cannot run man: %s\n", std::strerror(errno));
    std::exit(1);
}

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
    find_directories(argv[0]);
    if (first == nullptr)
        run_program("launcher", argv);
    if (std::strcmp(first, "--list") == 0 && argc == 2) {
        list_programs();
        return 0;
    }
    if (std::strcmp(first, "--man") == 0 && argc <= 3)
        show_manual(argc == 3 ? argv[2] : "curshow");
    if (std::strcmp(first, "--tour") == 0) {
        argv[1] = argv[0];
        run_program("tour", argv + 1);
    }
    if (first[0] == '-') {
        std::fprintf(stderr, "curshow: unknown option '%s'\n%s", first, help_text);
        return 1;
    }
    run_program(first, argv + 1);
}
