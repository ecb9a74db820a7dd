// tour: every program of the suite run unattended, one after another, each
// from a short script, and a verdict on what it drew. Each program runs on a
// pseudo-terminal the tour owns; its output goes into an in-memory terminal
// emulator (libvterm) and, unless headless, is copied to this terminal as it
// comes, so the whole suite plays here. At each checkpoint of a script the
// emulator's screen (every cell's character, attributes and colours) is
// compared with the expected screen kept in the tree, and so is this
// terminal's own screen where it can be read back (tmux, GNU screen, xterm
// and the terminals that answer DECRQCRA); when the program has ended, the
// tour checks its exit status and that it gave the terminal back. At the
// end a table: for each program its result on the emulator, what was
// judged (emulator, terminal, both), its result on the terminal, seconds,
// bytes written, write calls and checkpoints compared; the totals of each
// kind of result below.
//
// Command line: tour [--headless] [--json file] [--junit file] [--tap]
//                    [--report dir] [--record dir] [--bless]
//                    [--scripts file] [--bin dir] [--pictures dir]
//                    [--jobs N] [--pace MS] [--list]
//                    [--size COLSxROWS] [--through tmux|screen|xterm]
//                    [--known file] [--strict] [--table file] [name ...]
//               tour --replay file
//   --headless      nothing is shown while the programs run; the terminal is
//                   80x24 of type xterm-256color (also when standard output
//                   is not a terminal)
//   --jobs N        headless, N scripts play side by side (default: one per
//                   core, or one when blessing); the table is in the
//                   scripts' order all the same
//   --pace MS       the keys of each step typed one at a time, MS
//                   milliseconds apart, for a person to follow them
//   --list          the names of the scripts (those the patterns match), and
//                   nothing played
//   --json file     the table, and every difference, as JSON; the
//                   terminal's screens that differ beside it
//   --junit file    a JUnit XML report, a test case a program
//   --tap           TAP version 13 on standard output instead of the table
//   --report dir    the run as a page, dir/index.html: every checkpoint's
//                   expected and got screens as pictures, the differing
//                   cells outlined
//   --record dir    each program's session as an asciicast v2 file,
//                   dir/NAME.cast: its output, the keys typed, every resize
//                   and a marker at each checkpoint
//   --bless         the expected screens are written anew from this run,
//                   beside the scripts given with --scripts, and listed
//   --scripts file  the scripts (default: tour.txt among the suite's data,
//                   beside the table of programs; a maintainer blesses the
//                   tree's own, tools/tour/tour.txt)
//   --bin dir       where the programs are (default: beside the tour)
//   --pictures dir  each program's picture, dir/NAME.svg, from its shots:
//                   the frames of its animation, the shot marked as its
//                   picture, or its first (only on a run that compares);
//                   and, when every script ran, the tour's own, dir/tour.svg,
//                   every program in turn
//   --size COLSxROWS  the programs' size, instead of this terminal's (80x24
//                   headless); with --bless, expected screens for that size
//   --through NAME  the tour plays inside a terminal it starts (a private
//                   tmux server, a screen session, an xterm on $DISPLAY),
//                   judges that terminal, and shows its table here
//   --known file    known differences: one listed is "known", no failure;
//                   one no longer seen is "fixed"
//   --strict        a checkpoint not compared fails the tour
//   --table file    the table also written to file
//   --replay file   plays a recorded file back on this terminal at its pace,
//                   its resizes asked of the terminal (xterm's window
//                   operation) where it takes them
//   name ...        only the programs whose names these match (a shell
//                   pattern, or a part of the name: clock plays both
//                   clocks), in the scripts' order
//
// Keys, while the tour plays in a terminal: q or ^C ends the tour (and the
// program running), the terminal restored; space pauses and goes on.
//
// TOUR_WAIT_SCALE in the environment multiplies every deadline (a slow or
// busy machine, a sanitizer build).
//
// Screens are compared at every size that has expected screens (80x24 in
// screens/, 100x30 in screens/100x30/), in any terminal type: the cells do
// not depend on it, only the bytes do. Elsewhere every script still plays
// and the statuses and the terminal given back are still checked, and the
// result is "not compared", never ok.
//
// Exit status: 0 when no program's result is a failure or differs (known
// and fixed ones pass; with --strict, "not compared" fails), 1 otherwise
// (a program that could not start is a result, with its reason) or on a
// usage error or a script that cannot be read.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fnmatch.h>
#include <fstream>
#include <limits.h>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

// before curses, whose type SCREEN its enumerator would hide
#include "readback.h"

#include "common.h"
#include "engine.h"
#include "screen/screen_svg.h"
#include "tour.h"

namespace tour {

Options options;
Setting setting;
volatile std::sig_atomic_t resized = 0;

bool stopping()
{
    return setting.stop_requested || caught_signal != 0;
}

double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void write_all(int fd, const char *s, std::size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, s, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        s += n;
        len -= static_cast<std::size_t>(n);
    }
}

}  // namespace tour

namespace {

using namespace tour;

// Standard input, output or error closed at the start are opened on
// /dev/null, as careful daemons do: else the first terminal or file the
// tour opens takes their place, and what is meant for one goes to another.
void open_missing_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // the lowest free descriptor is the one missing
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != fd)
            _exit(1);
    }
}

void note_resize(int)
{
    resized = 1;
}

[[noreturn]] void usage()
{
    const Program_row *row = find_program_row("tour");
    std::fprintf(stderr,
                 "usage: %s\n"
                 "options: --headless, --json file, --junit file, --tap, --report dir,\n"
                 "         --record dir, --bless, --scripts file, --bin dir, --pictures dir,\n"
                 "         --jobs N, --pace MS, --list, --size COLSxROWS,\n"
                 "         --through tmux|screen|xterm, --known file, --strict, --table file;\n"
                 "         or alone: --replay file\n",
                 row != nullptr ? row->synopsis : "tour [options] [name ...]");
    std::exit(1);
}

void restore_user_terminal()
{
    if (!setting.user_tty)
        return;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &setting.user_modes);
    // whatever program mode the last program left on this terminal, undone
    // in its own sequences
    write_all(STDOUT_FILENO, sequences.leave.data(), sequences.leave.size());
}

// A whole number from low to high, or a usage error.
int number_option(const char *text, int low, int high)
{
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || n < low || n > high)
        usage();
    return static_cast<int>(n);
}

std::string directory_of_self()
{
    std::array<char, PATH_MAX> buf{};
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return ".";
    std::string self(buf.data(), static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/'));
}

// COLSxROWS, each side from 1 to 1000.
bool size_from(const std::string &text, int &cols, int &rows)
{
    int consumed = 0;
    return std::sscanf(text.c_str(), "%4dx%4d%n", &cols, &rows, &consumed) == 2 &&
           static_cast<std::size_t>(consumed) == text.size() && text.find_first_of("+- ") == std::string::npos &&
           cols >= 1 && cols <= 1000 && rows >= 1 && rows <= 1000;
}

// The options; --replay plays its file and ends the tour there.
void read_command_line(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--headless")
            options.headless = true;
        else if (a == "--bless")
            options.bless = true;
        else if (a == "--json" && has_value)
            options.json = argv[++i];
        else if (a == "--junit" && has_value)
            options.junit = argv[++i];
        else if (a == "--tap")
            options.tap = true;
        else if (a == "--report" && has_value)
            options.report = argv[++i];
        else if (a == "--record" && has_value)
            options.record = argv[++i];
        else if (a == "--scripts" && has_value)
            options.scripts = argv[++i];
        else if (a == "--bin" && has_value)
            options.bin = argv[++i];
        else if (a == "--pictures" && has_value)
            options.pictures = argv[++i];
        else if (a == "--jobs" && has_value)
            options.jobs = number_option(argv[++i], 1, 1000);
        else if (a == "--pace" && has_value)
            options.pace_ms = number_option(argv[++i], 0, 10000);
        else if (a == "--list")
            options.list = true;
        else if (a == "--replay" && has_value)
            std::exit(replay(argv[++i]));
        else if (a == "--strict")
            options.strict = true;
        else if (a == "--known" && has_value)
            options.known = argv[++i];
        else if (a == "--table" && has_value)
            options.table = argv[++i];
        else if (a == "--through" && has_value)
            options.through = argv[++i];
        else if (a == "--size" && has_value) {
            if (!size_from(argv[++i], options.cols, options.rows))
                die("--size is COLSxROWS, each from 1 to 1000: %s", argv[i]);
        }
        else if (a.size() > 1 && a[0] == '-')
            usage();
        else
            options.names.push_back(a);
    }
    if (const char *scale = std::getenv("TOUR_WAIT_SCALE"))
        setting.wait_scale = std::max(1.0, std::strtod(scale, nullptr));
    Through through = Through::TMUX;
    if (!options.through.empty() && !through_from_name(options.through, through))
        die("--through takes tmux, screen or xterm: %s", options.through.c_str());
    if (!options.through.empty() && options.headless)
        die("--through plays in the terminal it starts: not with --headless");
}

// Where the programs, the suite's data and the scripts are.
void find_directories()
{
    setting.bin_dir = options.bin.empty() ? directory_of_self() : options.bin;
    // the programs start in a directory of their own, where a relative
    // name would find nothing
    std::array<char, PATH_MAX> cwd{};
    if (setting.bin_dir[0] != '/' && getcwd(cwd.data(), cwd.size()) != nullptr)
        setting.bin_dir = std::string(cwd.data()) + "/" + setting.bin_dir;
    // the build tree's copy beside the tour, else the installed one
    setting.data_dir = directory_of_self() + "/share/" + SUITE_DIR_NAME;
    struct stat st {};
    if (stat((setting.data_dir + "/tour/tour.txt").c_str(), &st) != 0)
        setting.data_dir = directory_of_self() + "/" + SUITE_DATA_FROM_PROGRAMS;
    if (options.scripts.empty())
        options.scripts = setting.data_dir + "/tour/tour.txt";
    std::size_t slash = options.scripts.rfind('/');
    setting.tour_dir = slash == std::string::npos ? "." : options.scripts.substr(0, slash);
}

// Blessing writes the expected screens beside the scripts it is given,
// which must be a tree's own (tools/tour/tour.txt): never the copies the
// suite reads when installed.
void check_blessing(bool scripts_given)
{
    if (!options.bless)
        return;
    if (!scripts_given)
        die("--bless writes the expected screens beside the scripts: give them with --scripts "
            "(a source tree's tools/tour/tour.txt)");
    std::array<char, PATH_MAX> installed{};
    std::array<char, PATH_MAX> given{};
    std::string installed_dir = directory_of_self() + "/" + SUITE_DATA_FROM_PROGRAMS + "/tour";
    if (realpath(installed_dir.c_str(), installed.data()) != nullptr &&
        realpath(setting.tour_dir.c_str(), given.data()) != nullptr &&
        std::strcmp(installed.data(), given.data()) == 0)
        die("--bless does not write the installed expected screens in %s", installed.data());
}

// A pattern matches a script's name as the shell's patterns do; one
// without a wildcard matches the names it is part of.
bool matches(const std::string &pattern, const std::string &name)
{
    if (pattern.find_first_of("*?[") == std::string::npos)
        return name.find(pattern) != std::string::npos;
    return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// The scripts the patterns ask for (all without any), in the scripts'
// order; a pattern that matches none ends the tour.
std::vector<Script> chosen_scripts(const std::vector<Script> &scripts)
{
    for (const std::string &n : options.names) {
        if (std::none_of(scripts.begin(), scripts.end(),
                         [&n](const Script &s) { return matches(n, s.name); }))
            die("there is no script for %s", n.c_str());
    }
    std::vector<Script> chosen;
    for (const Script &s : scripts) {
        if (options.names.empty() ||
            std::any_of(options.names.begin(), options.names.end(),
                        [&s](const std::string &n) { return matches(n, s.name); }))
            chosen.push_back(s);
    }
    return chosen;
}

// --list: each script's name and what its program is, one a line.
void list_scripts(const std::vector<Script> &scripts)
{
    for (const Script &s : scripts) {
        const Program_row *row = find_program_row(s.name.c_str());
        std::printf("%-12s %s\n", s.name.c_str(), row != nullptr ? row->line : "");
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        die("standard output:");
    std::exit(0);
}

// The directories asked for are there.
void check_what_is_asked()
{
    for (const std::string *dir : {&options.record, &options.pictures, &options.report}) {
        if (!dir->empty() && mkdir(dir->c_str(), 0755) != 0 && errno != EEXIST)
            die("%s:", dir->c_str());
    }
}

// Playing here: this terminal's size (or the one asked for) and type for
// every program, its keys read raw, and the way its screen is read back
// chosen. Screens are compared at every size that has expected ones, in
// any terminal type: the cells do not depend on it, only the bytes do.
void set_up_terminal()
{
    if (!isatty(STDOUT_FILENO) || !isatty(STDIN_FILENO))
        options.headless = true;
    if (!options.headless) {
        // a terminal the programs cannot draw on is refused before a byte
        // reaches it, as every program refuses it
        require_usable_terminal();
        winsize ws{};
        if (options.rows == 0 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 &&
            ws.ws_col > 0) {
            setting.rows = ws.ws_row;
            setting.cols = ws.ws_col;
        }
        const char *t = std::getenv("TERM");
        if (t != nullptr && *t != '\0')
            setting.term = t;
        setting.user_tty = tcgetattr(STDIN_FILENO, &setting.user_modes) == 0;
        if (load_terminal_description())
            screen_started();
        if (setting.user_tty) {
            termios raw = setting.user_modes;
            cfmakeraw(&raw);
            raw.c_oflag = setting.user_modes.c_oflag;  // the programs' own output as they send it
            tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
        }
        choose_terminal_readback();
    }
    if (options.rows > 0) {
        setting.rows = options.rows;
        setting.cols = options.cols;
    }
    // blessing at a new size makes its directory
    if (options.bless && !has_expected_screens() && mkdir(screens_dir().c_str(), 0755) != 0)
        die("%s:", screens_dir().c_str());
    setting.comparing = options.bless || has_expected_screens();
    load_sequences();
}

void catch_signals()
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = note_resize;
    sigaction(SIGWINCH, &action, nullptr);
    // a closed pipe or a limit on file sizes is a failed write, reported,
    // rather than the end of the tour without a word
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
    sigaction(SIGXFSZ, &action, nullptr);
}

// The scripts the jobs share: each takes the next one not yet begun.
struct Job_queue {
    const std::vector<Script> *scripts = nullptr;
    std::vector<Result> *results = nullptr;
    std::vector<char> *ran = nullptr;  // 1 for each script played to its end
    std::size_t next = 0;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
};

// One job: scripts in turn until none is left or the tour stops.
void *play_jobs(void *queue_pointer)
{
    Job_queue &q = *static_cast<Job_queue *>(queue_pointer);
    for (;;) {
        pthread_mutex_lock(&q.lock);
        std::size_t i = q.next;
        bool more = i < q.scripts->size() && !stopping();
        if (more)
            ++q.next;
        pthread_mutex_unlock(&q.lock);
        if (!more)
            return nullptr;
        (*q.results)[i] = run_script((*q.scripts)[i]);
        (*q.ran)[i] = 1;
    }
}

// How many scripts play at once: one at a time on this terminal (they
// would draw over each other) and, unless the jobs are asked for, when
// blessing (a screen kept must be the finished one, which a busy machine
// makes later); else the jobs asked for or one per core.
std::size_t job_count(std::size_t scripts)
{
    if (!options.headless || (options.bless && options.jobs == 0))
        return 1;
    long n = options.jobs > 0 ? options.jobs : sysconf(_SC_NPROCESSORS_ONLN);
    return std::max<std::size_t>(1, std::min(scripts, static_cast<std::size_t>(std::max(1L, n))));
}

// Every script chosen, in the scripts' order whatever order they end in;
// side by side in jobs when headless. When the tour stops, the results of
// the scripts begun. Each program's picture is written once all have ended.
std::vector<Result> play(const std::vector<Script> &scripts)
{
    std::vector<Result> all(scripts.size());
    std::vector<char> ran(scripts.size(), 0);
    Job_queue queue;
    queue.scripts = &scripts;
    queue.results = &all;
    queue.ran = &ran;
    // the tour's own thread is a job too; a job that cannot be had (a
    // limit on processes) leaves the work to the others
    std::vector<pthread_t> threads;
    for (std::size_t n = 1; n < job_count(scripts.size()); ++n) {
        pthread_t t;
        if (pthread_create(&t, nullptr, play_jobs, &queue) != 0)
            break;
        threads.push_back(t);
    }
    play_jobs(&queue);
    for (pthread_t t : threads)
        pthread_join(t, nullptr);

    std::vector<Result> results;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        if (ran[i])
            results.push_back(std::move(all[i]));
    }
    for (const Result &r : results) {
        if (!options.pictures.empty() && !r.picture.empty() && r.verdict != VERDICT_STOPPED)
            write_output(options.pictures + "/" + r.name + ".svg", r.picture);
    }
    // the screens written are listed in the scripts' order too
    auto program_of = [&results](const std::string &path) {
        for (std::size_t i = 0; i < results.size(); ++i) {
            std::string prefix = shot_path(results[i].name, "");
            prefix.erase(prefix.size() - std::string(".screen").size());
            if (path.compare(0, prefix.size(), prefix) == 0)
                return i;
        }
        return results.size();
    };
    std::stable_sort(setting.blessed.begin(), setting.blessed.end(),
                     [&](const std::string &a, const std::string &b) {
                         return program_of(a) < program_of(b);
                     });
    return results;
}

// The tour's own picture: the whole suite, a program a second.
void write_tour_picture(const std::vector<Result> &results)
{
    if (options.pictures.empty() || !options.names.empty() || stopping() || !setting.comparing)
        return;
    std::vector<std::string> stills;
    for (const Result &r : results) {
        if (!r.still.empty())
            stills.push_back(r.still);
    }
    write_output(options.pictures + "/tour.svg",
               animated_svg(stills, setting.rows, setting.cols, 1.0));
}

// The table on standard output and, with --table, in its file.
void print_tables(const std::vector<Result> &results)
{
    if (options.tap)
        print_tap(results);
    else
        print_table(stdout, results);
    if (options.table.empty())
        return;
    Output_file out;
    if (!open_output(out, options.table))
        die("%s:", options.table.c_str());
    print_table(out.f, results);
    for (const std::string &path : setting.blessed)
        std::fprintf(out.f, "written: %s\n", path.c_str());
    if (!close_output(out))
        die("%s:", options.table.c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    open_missing_standard_descriptors();
    // a hang-up, a quit or a crash gives this terminal back too
    start_program("tour", argc, argv,
                  {OWN_TERMINAL_SET_UP | NOTE_SIGINT | NOTE_SIGTERM, restore_user_terminal});
    engine::out_of_memory = [] { die("out of memory for the terminal emulator's screen"); };
    read_command_line(argc, argv);
    bool scripts_given = !options.scripts.empty();
    find_directories();
    check_blessing(scripts_given);
    std::vector<Script> scripts = chosen_scripts(read_scripts(options.scripts));
    if (options.list)
        list_scripts(scripts);
    check_what_is_asked();
    if (!options.known.empty())
        read_known(options.known);
    if (!options.through.empty())
        play_through(argc, argv, scripts.size());
    set_up_terminal();
    catch_signals();
    setting.started = std::time(nullptr);
    std::vector<Result> results = play(scripts);
    note_fixed(results);
    write_tour_picture(results);
    restore_terminal_now();
    bool passed = tour_passes(results);
    print_tables(results);
    for (const std::string &path : setting.blessed)
        std::printf("%swritten: %s\n", options.tap ? "# " : "", path.c_str());
    if (!options.json.empty())
        write_json(results, passed);
    if (!options.junit.empty())
        write_junit(results);
    if (!options.report.empty())
        write_report(results, passed);
    // a table lost (a full disk, a closed pipe) is a failure, not a verdict
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        die("standard output:");
    return passed ? 0 : 1;
}
