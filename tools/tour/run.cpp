// One program run from its script: started on a pseudo-terminal of the
// tour's own, its output read into the emulator (and shown here unless
// headless), each step played, each shot compared, and at its end its exit
// status and the terminal it gave back judged.
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <vterm.h>

#include "common.h"
#include "engine.h"
#include "screen/screen_svg.h"
#include "tour.h"

extern char **environ;

namespace tour {

namespace {

// The terminal a program runs on, read by the emulator, and the program.
struct Run {
    engine::Terminal term;   // its slave kept open: its modes are read after the program ends
    engine::Terminal other;  // a second terminal, drained so that writes to it never block
    engine::Child child;
    long long write_calls = 0;
    termios before{};
    Clock::time_point started;
    Output_file cast;  // the asciicast file, when recording
};

// Each piece of the program's output, shown here and recorded as it comes.
void pass_on(void *user, const char *bytes, std::size_t len)
{
    Run &run = *static_cast<Run *>(user);
    if (!options.headless)
        write_all(STDOUT_FILENO, bytes, len);
    if (run.cast.f != nullptr)
        record_output(run.cast, seconds_since(run.started), bytes, len);
}

// The program follows this terminal's size, and the screens are compared
// only at the expected one.
void follow_user_size(Run &run)
{
    if (!resized || !setting.user_tty)
        return;
    resized = 0;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0)
        return;
    setting.rows = ws.ws_row;
    setting.cols = ws.ws_col;
    setting.comparing = setting.rows == expected_rows && setting.cols == expected_cols &&
                        setting.term == expected_term;
    engine::resize(run.term, setting.rows, setting.cols);
}

// q or ^C stops the tour, space pauses it and goes on.
void read_user_keys()
{
    std::array<char, 256> buf{};
    ssize_t n = read(STDIN_FILENO, buf.data(), buf.size());
    for (ssize_t i = 0; i < n; ++i) {
        char c = buf[static_cast<std::size_t>(i)];
        if (c == 'q' || c == CTRL('C'))
            setting.stop_requested = true;
        else if (c == ' ')
            setting.paused = !setting.paused;
    }
}

// Reads what the program wrote within timeout_ms and hands it the keys it
// takes; false when its side is closed. Also drains the second terminal
// and, when the tour plays here, reads this terminal's keys.
bool pump(Run &run, int timeout_ms)
{
    follow_user_size(run);
    std::array<pollfd, 2> extra{{
        {run.other.master, POLLIN, 0},
        {setting.user_tty ? STDIN_FILENO : -1, POLLIN, 0},
    }};
    engine::pump(run.term, timeout_ms, extra.data(), extra.size());
    if (extra[0].revents & POLLIN)
        engine::drain(run.other);
    if (extra[1].revents & POLLIN)
        read_user_keys();
    return !run.term.ended;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Notes the program's end, reading its write calls before it is reaped.
void check_exit(Run &run)
{
    if (run.child.ended || !engine::has_ended(run.child))
        return;
    std::ifstream io("/proc/" + std::to_string(run.child.pid) + "/io");
    for (std::string key; io >> key;) {
        long long value = 0;
        io >> value;
        if (key == "syscw:")
            run.write_calls = value;
    }
    engine::reap(run.child, true);
}

// Reads output until done() or the deadline; false at the deadline.
template <class Done>
bool wait_until(Run &run, Done done, double seconds)
{
    Clock::time_point start = Clock::now();
    while (!done()) {
        if (stopping())
            return false;
        if (seconds_since(start) > seconds)
            return false;
        bool open = pump(run, 20);
        check_exit(run);
        if (!open && run.child.ended)
            return done();
    }
    return true;
}

void settle(Run &run)
{
    // a blessed screen must be the finished one
    double quiet = quiet_ms * (options.bless ? 4 : 1) * setting.wait_scale;
    run.term.last_output = Clock::now();
    wait_until(
        run,
        [&] {
            return seconds_since(run.term.last_output) * 1000 >= quiet || run.child.ended;
        },
        2.0 * setting.wait_scale);
}

// The keys typed, handed over as the program takes them while its output
// is read, so that neither side waits for the other; false when they were
// not all taken in time (a program that ends meanwhile has taken enough).
bool type_keys(Run &run, const std::string &keys)
{
    engine::type(run.term, keys);
    return wait_until(run, [&run] { return run.term.unsent.empty() || run.child.ended; },
                      wait_seconds * setting.wait_scale);
}

// What was left of program mode when the program ended; "" when nothing.
std::string not_given_back(Run &run)
{
    std::string why;
    termios after{};
    if (tcgetattr(run.term.slave, &after) == 0 &&
        (after.c_lflag != run.before.c_lflag || after.c_iflag != run.before.c_iflag ||
         after.c_oflag != run.before.c_oflag))
        why += " the terminal modes are not as before;";
    if (run.term.alt_screen)
        why += " the alternate screen is still shown;";
    auto last = [&run](const char *on, const char *off) {
        std::size_t a = run.term.raw.rfind(on);
        std::size_t b = run.term.raw.rfind(off);
        return a != std::string::npos && (b == std::string::npos || b < a);
    };
    if (last("\033[?25l", "\033[?25h"))
        why += " the cursor is hidden;";
    if (last("\033[?1h", "\033[?1l") || last("\033=", "\033>"))
        why += " the keypad is left in application mode;";
    VTermValue bold{};
    vterm_state_get_penattr(vterm_obtain_state(run.term.vt), VTERM_ATTR_BOLD, &bold);
    if (bold.boolean)
        why += " bold is still on;";
    for (const char *on : {"\033[?1000h", "\033[?1002h", "\033[?1003h"}) {
        std::string off = on;
        off.back() = 'l';
        if (last(on, off.c_str()))
            why += " the mouse is still reported;";
    }
    VTermValue fg{};
    VTermValue bg{};
    vterm_state_get_penattr(vterm_obtain_state(run.term.vt), VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(vterm_obtain_state(run.term.vt), VTERM_ATTR_BACKGROUND, &bg);
    if (!VTERM_COLOR_IS_DEFAULT_FG(&fg.color) || !VTERM_COLOR_IS_DEFAULT_BG(&bg.color))
        why += " a colour is still set;";
    return why;
}

// A directory of the run's own, removed after it; the program runs there.
std::string make_run_dir()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tour-XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        die("%s:", path.c_str());
    return name.data();
}

// Copies a sample into the run's directory under its own name, which is
// what the program is given: the same name on every run.
std::string copy_sample(const std::string &sample, const std::string &dir)
{
    std::ifstream in(setting.tour_dir + "/" + sample, std::ios::binary);
    if (!in)
        in.open(setting.data_dir + "/" + sample, std::ios::binary);
    if (!in)
        die("%s/%s:", setting.data_dir.c_str(), sample.c_str());
    std::string base = sample.substr(sample.rfind('/') + 1);
    std::ofstream out(dir + "/" + base, std::ios::binary);
    out << in.rdbuf();
    if (!out)
        die("%s/%s:", dir.c_str(), base.c_str());
    return base;
}

void remove_run_dir(const std::string &dir)
{
    // only what the programs of the tour write there: plain files
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlink((dir + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

// The program's environment: the tour's own, but for the size and type of
// its terminal, and the script's settings.
std::vector<std::string> program_environment(const Script &script)
{
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "TERM=", 5) != 0 && std::strncmp(*e, "LINES=", 6) != 0 &&
            std::strncmp(*e, "COLUMNS=", 8) != 0)
            env.emplace_back(*e);
    }
    env.push_back("TERM=" + setting.term);
    for (const std::string &e : script.env)
        env.push_back(e);
    return env;
}

bool start_child(Run &run, const Script &script, const std::vector<std::string> &args,
                 const std::string &dir, std::string &why)
{
    engine::Launch launch;
    launch.path = setting.bin_dir + "/" + script.name;
    launch.args = args;
    launch.env = program_environment(script);
    launch.cwd = dir;
    launch.faketime = script.clock;
    return engine::start_on_terminal(run.child, run.term, launch, why);
}

void end_child(Run &run)
{
    check_exit(run);
    if (!engine::send_signal(run.child, SIGTERM))
        return;
    if (!wait_until(run, [&run] { return run.child.ended; }, 1.0))
        engine::kill_and_reap(run.child);
}

// What the pictures of a program are made of, shot by shot.
struct Pictures {
    std::string first;                // the first shot's picture
    std::string chosen;               // the one marked "picture"
    std::vector<std::string> frames;  // those marked "frame"
    std::string first_frame;          // the first shot, and the one marked
    std::string chosen_frame;         // "picture", as frames
};

// A terminal emulator of the run's size, fed the first bytes of the output.
VTerm *replayed(const Run &run, long bytes)
{
    int r = 0;
    int c = 0;
    vterm_get_size(run.term.vt, &r, &c);
    VTerm *vt = vterm_new(r, c);
    vterm_set_utf8(vt, 1);
    VTermScreen *screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, run.term.raw.data(), static_cast<std::size_t>(bytes));
    return vt;
}

// A checkpoint: the screen (or the screen after exactly at_bytes of output)
// compared with the expected one, kept anew when blessing, and its picture.
void take_shot(Run &run, const std::string &name, const Step &step, Result &result,
               Pictures &pictures)
{
    std::string path = shot_path(name, step.text);
    VTerm *vt = run.term.vt;
    if (step.at_bytes > 0) {
        std::size_t want = static_cast<std::size_t>(step.at_bytes);
        if (!wait_until(run, [&] { return run.term.raw.size() >= want; },
                        wait_seconds * setting.wait_scale)) {
            result.verdict = VERDICT_TIMED_OUT;
            result.why = "waited for " + std::to_string(want) + " bytes of output";
            return;
        }
        vt = replayed(run, step.at_bytes);
    }
    if (options.bless && setting.comparing) {
        if (step.at_bytes <= 0)
            settle(run);
        write_output(path, screen_text(vt, step));
        setting.blessed.push_back(path);
    } else if (setting.comparing) {
        // the screen is given its time to become the expected one: a busy
        // machine may be slow, never different
        std::string expected = read_expected(path);
        std::string got = screen_text(vt, step);
        if (step.at_bytes <= 0)
            wait_until(
                run, [&] { return (got = screen_text(vt, step)) == expected; },
                shot_seconds * setting.wait_scale);
        compare_shot(step.text, got, path, expected, result);
    }
    if (setting.comparing && !options.pictures.empty()) {
        int r = 0;
        int c = 0;
        vterm_get_size(vt, &r, &c);
        VTermScreen *screen = vterm_obtain_screen(vt);
        if (pictures.first.empty()) {
            pictures.first = screen_svg(screen, r, c);
            pictures.first_frame = screen_svg_frame(screen, r, c);
        }
        if (step.picture) {
            pictures.chosen = screen_svg(screen, r, c);
            pictures.chosen_frame = screen_svg_frame(screen, r, c);
        }
        if (step.frame)
            pictures.frames.push_back(screen_svg_frame(screen, r, c));
    }
    if (vt != run.term.vt)
        vterm_free(vt);
}

// One step of a script; a wait that fails marks the result timed out.
void play_step(Run &run, const Script &script, const Step &step, Result &result,
               Pictures &pictures)
{
    switch (step.kind) {
    case STEP_WAIT:
        if (!wait_until(run, [&] { return engine::screen_contains(run.term, step.text); },
                        wait_seconds * setting.wait_scale)) {
            result.verdict = VERDICT_TIMED_OUT;
            result.why = "waited for \"" + step.text + "\"";
        }
        break;
    case STEP_GONE:
        if (!wait_until(run, [&] { return !engine::screen_contains(run.term, step.text); },
                        wait_seconds * setting.wait_scale)) {
            result.verdict = VERDICT_TIMED_OUT;
            result.why = "waited for \"" + step.text + "\" to go";
        }
        break;
    case STEP_TYPE:
        if (!type_keys(run, step.text)) {
            result.verdict = VERDICT_TIMED_OUT;
            result.why = "the program did not take the " + std::to_string(step.text.size()) +
                         " bytes typed";
        }
        break;
    case STEP_RESIZE:
        engine::resize(run.term, step.rows, step.cols);
        settle(run);
        break;
    case STEP_SIGNAL:
        engine::send_signal(run.child, step.sig);
        break;
    case STEP_SHOT:
        take_shot(run, script.name, step, result, pictures);
        break;
    case STEP_SETTLE:
        settle(run);
        break;
    }
}

// The program's end judged: its status, the terminal it gave back, and the
// first difference named.
void judge_end(Run &run, const Script &script, Result &result)
{
    if (result.verdict != VERDICT_OK && result.verdict != VERDICT_DIFFERS)
        return;
    int status = run.child.status;
    bool status_ok = script.killed_by != 0
                         ? WIFSIGNALED(status) && WTERMSIG(status) == script.killed_by
                         : WIFEXITED(status) && WEXITSTATUS(status) == script.status;
    std::string left = not_given_back(run);
    if (!status_ok) {
        result.verdict = VERDICT_WRONG_STATUS;
        result.why = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                         : "exit status " + std::to_string(WEXITSTATUS(status));
    } else if (!left.empty()) {
        result.verdict = VERDICT_NOT_GIVEN_BACK;
        result.why = left.substr(1);
    } else if (result.verdict == VERDICT_DIFFERS && !result.differences.empty()) {
        const Difference &d = result.differences.front();
        result.why = d.shot + " " + (d.row < 0 ? std::string("header")
                                              : "row " + std::to_string(d.row) + " column " +
                                                    std::to_string(d.col)) +
                     ": expected " + d.expected + ", got " + d.got;
    }
}

// The program's picture: its frames animated, else the shot chosen, else
// its first; and its still for the tour's own picture.
void choose_pictures(const Pictures &pictures, Result &result)
{
    if (pictures.frames.size() > 1)
        result.picture = animated_svg(pictures.frames, setting.rows, setting.cols, 0.5);
    else
        result.picture = !pictures.chosen.empty() ? pictures.chosen : pictures.first;
    result.still = !pictures.chosen_frame.empty() ? pictures.chosen_frame
                   : !pictures.frames.empty()     ? pictures.frames.front()
                                                  : pictures.first_frame;
}

// The script's arguments, with %PTY% and %FILE% made.
std::vector<std::string> program_arguments(const Script &script, const Run &run,
                                           const std::string &run_dir)
{
    std::string temp_file;
    if (!script.file.empty())
        temp_file = copy_sample(script.file, run_dir);
    std::vector<std::string> args = script.args;
    for (std::string &a : args) {
        a = replace_all(a, "%PTY%", run.other.path);
        a = replace_all(a, "%FILE%", temp_file);
    }
    return args;
}

// Every step in turn, while the tour goes on and the script has time.
void play_steps(Run &run, const Script &script, Result &result, Pictures &pictures)
{
    for (const Step &step : script.steps) {
        while (setting.paused && !stopping())
            pump(run, 100);
        if (stopping() || seconds_since(run.started) > run_seconds * setting.wait_scale)
            break;
        // what is left of the screen can still be looked at
        if (run.child.ended && step.kind != STEP_SHOT && step.kind != STEP_SETTLE &&
            step.kind != STEP_WAIT)
            break;
        play_step(run, script, step, result, pictures);
        if (result.verdict == VERDICT_TIMED_OUT)
            break;
        if (!options.headless)
            wait_until(run, [] { return false; }, 0.15);  // time to watch each step
    }
}

// The program's end awaited (and brought about after a failure or a stop),
// and what it wrote last read.
void await_end(Run &run, Result &result)
{
    if (!stopping() && result.verdict != VERDICT_TIMED_OUT &&
        !wait_until(run, [&run] { return run.child.ended; }, wait_seconds * setting.wait_scale)) {
        result.verdict = VERDICT_TIMED_OUT;
        result.why = "the program did not end";
    }
    end_child(run);
    engine::drain(run.term);
}

}  // namespace

Result run_script(const Script &script)
{
    Result result;
    result.name = script.name;
    Run run;
    std::string why;
    // the second terminal's slave stays open here, so that it outlives the program
    if (!engine::open_terminal(run.term, setting.rows, setting.cols, true, why) ||
        (script.pty && !engine::open_terminal(run.other, setting.rows, setting.cols, true, why)))
        die("%s", why.c_str());
    tcgetattr(run.term.slave, &run.before);
    run.term.on_output = pass_on;
    run.term.user = &run;
    std::string run_dir = make_run_dir();
    std::vector<std::string> args = program_arguments(script, run, run_dir);
    if (!options.record.empty()) {
        std::string cast_path = options.record + "/" + script.name + ".cast";
        if (!open_recording(run.cast, cast_path, script.name))
            die("%s:", cast_path.c_str());
    }
    if (!options.headless) {
        // a clean page for every program, at the top of this terminal
        constexpr std::string_view clear = "\033[H\033[2J";
        write_all(STDOUT_FILENO, clear.data(), clear.size());
    }

    Pictures pictures;
    run.started = Clock::now();
    run.term.last_output = run.started;
    // they wait in the terminal's input, so the program's first read takes
    // them however late the tour would have come to type them: an animation
    // is single-stepped from its first frame, not after as many frames as
    // ran meanwhile
    engine::type(run.term, script.typed_ahead);
    if (start_child(run, script, args, run_dir, why)) {
        play_steps(run, script, result, pictures);
        await_end(run, result);
        judge_end(run, script, result);
    } else {
        result.verdict = VERDICT_NOT_STARTED;
        result.why = why;
    }
    result.seconds = seconds_since(run.started);
    result.bytes = static_cast<long long>(run.term.raw.size());
    result.write_calls = run.write_calls;
    if (stopping())
        result.verdict = VERDICT_STOPPED;
    choose_pictures(pictures, result);

    bool recorded = close_output(run.cast);
    int record_error = errno;
    remove_run_dir(run_dir);
    if (!recorded) {
        errno = record_error;
        die("%s:", run.cast.path.c_str());
    }
    return result;
}

}  // namespace tour
