// tour: every program of the suite run unattended, one after another, each
// from a short script, and a verdict on what it drew. Each program runs on a
// pseudo-terminal the tour owns; its output goes into an in-memory terminal
// emulator (libvterm) and, unless headless, is copied to this terminal as it
// comes, so the whole suite plays here. At each checkpoint of a script the
// emulator's screen (every cell's character, attributes and colours) is
// compared with the expected screen kept in the tree; when the program has
// ended, the tour checks its exit status and that it gave the terminal back.
// At the end a table: for each program its result, seconds, bytes written,
// write calls, bytes per second and checkpoints compared.
//
// Command line: tour [--headless] [--json file] [--record dir] [--bless]
//                    [--scripts file] [--bin dir] [--pictures dir] [name ...]
//               tour --replay file
//   --headless      nothing is shown while the programs run; the terminal is
//                   80x24 of type xterm-256color (also when standard output
//                   is not a terminal)
//   --json file     the table, and every difference, as JSON
//   --record dir    each program's output as an asciicast v2 file, dir/NAME.cast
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
//   --replay file   plays a recorded file back on this terminal at its pace
//   name ...        only these programs, in the scripts' order
//
// Keys, while the tour plays in a terminal: q or ^C ends the tour (and the
// program running), the terminal restored; space pauses and goes on.
//
// TOUR_WAIT_SCALE in the environment multiplies every deadline (a slow or
// busy machine, a sanitizer build).
//
// Screens are compared only on a run of the expected size and type (80x24,
// xterm-256color: every headless run); another size still plays every
// script and checks statuses and the terminal given back.
//
// Exit status: 0 when every program's result is ok, 1 otherwise (a program
// that could not start is a result, with its reason) or on a usage error or
// a script that cannot be read.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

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
                 "options: --headless, --json file, --record dir, --bless, --scripts file,\n"
                 "         --bin dir, --pictures dir; or alone: --replay file\n",
                 row != nullptr ? row->synopsis : "tour [options] [name ...]");
    std::exit(1);
}

void restore_user_terminal()
{
    if (!setting.user_tty)
        return;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &setting.user_modes);
    // whatever program mode the last program left on this terminal
    constexpr std::string_view leave_modes = "\033[?1049l\033[?25h\033[?1l\033>\033[0m\033[?1000l";
    write_all(STDOUT_FILENO, leave_modes.data(), leave_modes.size());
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
        else if (a == "--record" && has_value)
            options.record = argv[++i];
        else if (a == "--scripts" && has_value)
            options.scripts = argv[++i];
        else if (a == "--bin" && has_value)
            options.bin = argv[++i];
        else if (a == "--pictures" && has_value)
            options.pictures = argv[++i];
        else if (a == "--replay" && has_value)
            std::exit(replay(argv[++i]));
        else if (a.size() > 1 && a[0] == '-')
            usage();
        else
            options.names.push_back(a);
    }
    if (const char *scale = std::getenv("TOUR_WAIT_SCALE"))
        setting.wait_scale = std::max(1.0, std::strtod(scale, nullptr));
}

// Where the programs, the suite's data and the scripts are.
void find_directories()
{
    setting.bin_dir = options.bin.empty() ? directory_of_self() : options.bin;
    // the build tree's copy beside the tour, else the installed one
    setting.data_dir = directory_of_self() + "/share/" + SUITE_DIR_NAME;
    struct stat st {};
    if (stat((setting.data_dir + "/tour/tour.txt").c_str(), &st) != 0)
        setting.data_dir = directory_of_self() + "/" + SUITE_DATA_FROM_PROGRAMS;
    if (options.scripts.empty())
        options.scripts = setting.data_dir + "/tour/tour.txt";
    setting.tour_dir = options.scripts.substr(0, options.scripts.rfind('/'));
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

// The directories asked for are there, and every name has its script.
void check_what_is_asked(const std::vector<Script> &scripts)
{
    for (const std::string *dir : {&options.record, &options.pictures}) {
        if (!dir->empty() && mkdir(dir->c_str(), 0755) != 0 && errno != EEXIST)
            die("%s:", dir->c_str());
    }
    for (const std::string &n : options.names) {
        if (std::none_of(scripts.begin(), scripts.end(),
                         [&n](const Script &s) { return s.name == n; }))
            die("there is no script for %s", n.c_str());
    }
}

// Playing here: this terminal's size and type for every program, its keys
// read raw. Screens are compared only at the expected size and type.
void set_up_terminal()
{
    if (!isatty(STDOUT_FILENO) || !isatty(STDIN_FILENO))
        options.headless = true;
    if (!options.headless) {
        // a terminal the programs cannot draw on is refused before a byte
        // reaches it, as every program refuses it
        require_usable_terminal();
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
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
    }
    setting.comparing = setting.rows == expected_rows && setting.cols == expected_cols &&
                        setting.term == expected_term;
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

// Every script asked for, in the scripts' order, each program's picture
// written as it ends.
std::vector<Result> play(const std::vector<Script> &scripts)
{
    std::vector<Result> results;
    for (const Script &s : scripts) {
        if (!options.names.empty() &&
            std::find(options.names.begin(), options.names.end(), s.name) == options.names.end())
            continue;
        results.push_back(run_script(s));
        if (stopping())
            break;
        const Result &r = results.back();
        if (!options.pictures.empty() && !r.picture.empty())
            write_output(options.pictures + "/" + r.name + ".svg", r.picture);
    }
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

bool all_ok(const std::vector<Result> &results)
{
    return !stopping() && std::all_of(results.begin(), results.end(),
                                      [](const Result &r) { return r.verdict == VERDICT_OK; });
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
    std::vector<Script> scripts = read_scripts(options.scripts);
    check_what_is_asked(scripts);
    set_up_terminal();
    catch_signals();
    std::vector<Result> results = play(scripts);
    write_tour_picture(results);
    restore_terminal_now();
    print_table(results);
    for (const std::string &path : setting.blessed)
        std::printf("written: %s\n", path.c_str());
    if (!options.json.empty())
        write_json(results);
    // a table lost (a full disk, a closed pipe) is a failure, not a verdict
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        die("standard output:");
    return all_ok(results) ? 0 : 1;
}
