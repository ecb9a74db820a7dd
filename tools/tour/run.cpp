// One program run from its script: started on a pseudo-terminal of the
// tour's own, its output read into the emulator (and shown here unless
// headless), each step played, each shot compared, and at its end its exit
// status and the terminal it gave back judged.
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <vterm.h>

#include "common.h"
#include "screen/screen_svg.h"
#include "tour.h"

extern char **environ;

namespace tour {

namespace {

constexpr const char *faketime_library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The terminal a program runs on, and the emulator that reads it.
struct Run {
    int master = -1;
    int slave = -1;        // kept open: its modes are read after the program ends
    int other_master = -1; // a second terminal, drained so that writes to it never block
    int other_slave = -1;
    std::string other_path;
    pid_t pid = -1;
    bool exited = false;
    int status = 0;
    long long write_calls = 0;
    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    std::string raw;       // every byte the program wrote
    termios before{};
    Clock::time_point started;
    Clock::time_point last_output;
    Output_file cast;  // the asciicast file, when recording
    bool alt_screen = false;
};

void on_vterm_output(const char *s, size_t len, void *user)
{
    // the emulator's answers to the program's queries
    write_all(static_cast<Run *>(user)->master, s, len);
}

int on_vterm_prop(VTermProp prop, VTermValue *val, void *user)
{
    if (prop == VTERM_PROP_ALTSCREEN)
        static_cast<Run *>(user)->alt_screen = val->boolean != 0;
    return 1;
}

// Reads what the program wrote within timeout_ms; false when its side is
// closed. Also drains the second terminal and, when the tour plays here,
// reads this terminal's keys.
bool pump(Run &run, int timeout_ms)
{
    if (resized && setting.user_tty) {
        resized = 0;
        // the program follows this terminal's size, and the screens are
        // compared only at the expected one
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            setting.rows = ws.ws_row;
            setting.cols = ws.ws_col;
            setting.comparing = setting.rows == expected_rows && setting.cols == expected_cols &&
                                setting.term == expected_term;
            vterm_set_size(run.vt, setting.rows, setting.cols);
            ioctl(run.master, TIOCSWINSZ, &ws);
        }
    }
    std::array<pollfd, 3> fds{};
    fds[0] = {run.master, POLLIN, 0};
    fds[1] = {run.other_master, POLLIN, 0};
    fds[2] = {setting.user_tty ? STDIN_FILENO : -1, POLLIN, 0};
    if (poll(fds.data(), fds.size(), timeout_ms) <= 0)
        return true;
    std::array<char, 65536> buf{};
    if (fds[1].revents & POLLIN) {
        ssize_t ignored = read(run.other_master, buf.data(), buf.size());
        (void)ignored;
    }
    if (fds[2].revents & POLLIN) {
        ssize_t n = read(STDIN_FILENO, buf.data(), buf.size());
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[static_cast<std::size_t>(i)] == 'q' || buf[static_cast<std::size_t>(i)] == CTRL('C'))
                setting.stop_requested = true;
            else if (buf[static_cast<std::size_t>(i)] == ' ')
                setting.paused = !setting.paused;
        }
    }
    if (fds[0].revents == 0)
        return true;
    ssize_t n = read(run.master, buf.data(), buf.size());
    if (n <= 0)
        return !(n == 0 || (errno != EINTR && errno != EAGAIN));
    std::size_t got = static_cast<std::size_t>(n);
    run.raw.append(buf.data(), got);
    vterm_input_write(run.vt, buf.data(), got);
    run.last_output = Clock::now();
    if (!options.headless)
        write_all(STDOUT_FILENO, buf.data(), got);
    if (run.cast.f != nullptr)
        record_output(run.cast, seconds_since(run.started), buf.data(), got);
    return true;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

bool screen_contains(Run &run, const std::string &needle)
{
    int r = 0;
    int c = 0;
    vterm_get_size(run.vt, &r, &c);
    for (int y = 0; y < r; ++y) {
        std::string row;
        for (int x = 0; x < c; ++x) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(run.screen, VTermPos{y, x}, &cell);
            row += cell_text(cell);
        }
        if (row.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

// Notes the program's end without reaping it, so that its write calls can
// still be read.
void check_exit(Run &run)
{
    if (run.exited)
        return;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != run.pid)
        return;
    std::ifstream io("/proc/" + std::to_string(run.pid) + "/io");
    for (std::string key; io >> key;) {
        long long value = 0;
        io >> value;
        if (key == "syscw:")
            run.write_calls = value;
    }
    int st = 0;
    waitpid(run.pid, &st, 0);
    run.exited = true;
    run.status = st;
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
        if (!open && !run.exited)
            open = true;  // the program may still be ending
        check_exit(run);
        if (!open && run.exited)
            return done();
    }
    return true;
}

void settle(Run &run)
{
    // a blessed screen must be the finished one
    double quiet = quiet_ms * (options.bless ? 4 : 1) * setting.wait_scale;
    run.last_output = Clock::now();
    wait_until(
        run, [&] { return seconds_since(run.last_output) * 1000 >= quiet || run.exited; },
        2.0 * setting.wait_scale);
}

void type_bytes(Run &run, const std::string &bytes)
{
    pump(run, 0);
    write_all(run.master, bytes.data(), bytes.size());
}

// What was left of program mode when the program ended; "" when nothing.
std::string not_given_back(Run &run)
{
    std::string why;
    termios after{};
    if (tcgetattr(run.slave, &after) == 0 &&
        (after.c_lflag != run.before.c_lflag || after.c_iflag != run.before.c_iflag ||
         after.c_oflag != run.before.c_oflag))
        why += " the terminal modes are not as before;";
    if (run.alt_screen)
        why += " the alternate screen is still shown;";
    auto last = [&run](const char *on, const char *off) {
        std::size_t a = run.raw.rfind(on);
        std::size_t b = run.raw.rfind(off);
        return a != std::string::npos && (b == std::string::npos || b < a);
    };
    if (last("\033[?25l", "\033[?25h"))
        why += " the cursor is hidden;";
    if (last("\033[?1h", "\033[?1l") || last("\033=", "\033>"))
        why += " the keypad is left in application mode;";
    VTermValue bold{};
    vterm_state_get_penattr(vterm_obtain_state(run.vt), VTERM_ATTR_BOLD, &bold);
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
    vterm_state_get_penattr(vterm_obtain_state(run.vt), VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(vterm_obtain_state(run.vt), VTERM_ATTR_BACKGROUND, &bg);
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

void start_child(Run &run, const Script &script, const std::vector<std::string> &args,
                 const std::string &dir)
{
    std::string path = setting.bin_dir + "/" + script.name;
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "TERM=", 5) != 0 && std::strncmp(*e, "LINES=", 6) != 0 &&
            std::strncmp(*e, "COLUMNS=", 8) != 0)
            env.emplace_back(*e);
    }
    env.push_back("TERM=" + setting.term);
    if (!script.clock.empty()) {
        env.push_back(std::string("LD_PRELOAD=") + faketime_library);
        env.push_back("FAKETIME=" + script.clock);
    }
    for (const std::string &e : script.env)
        env.push_back(e);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    run.pid = fork();
    if (run.pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setsid();
        ioctl(run.slave, TIOCSCTTY, 0);
        dup2(run.slave, 0);
        dup2(run.slave, 1);
        dup2(run.slave, 2);
        if (run.slave > 2)
            close(run.slave);
        close(run.master);
        if (run.other_master >= 0) {
            close(run.other_master);
            close(run.other_slave);
        }
        for (int sig = 1; sig < NSIG; ++sig)
            std::signal(sig, SIG_DFL);
        execve(path.c_str(), argv.data(), envp.data());
        std::fprintf(stderr, "tour: %s: %s\n", path.c_str(), std::strerror(errno));
        _exit(127);
    }
}

void end_child(Run &run)
{
    check_exit(run);
    if (run.exited || run.pid <= 0)
        return;
    kill(run.pid, SIGTERM);
    if (!wait_until(run, [&run] { return run.exited; }, 1.0)) {
        kill(run.pid, SIGKILL);
        int st = 0;
        waitpid(run.pid, &st, 0);
        run.exited = true;
        run.status = st;
    }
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
    vterm_get_size(run.vt, &r, &c);
    VTerm *vt = vterm_new(r, c);
    vterm_set_utf8(vt, 1);
    VTermScreen *screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, run.raw.data(), static_cast<std::size_t>(bytes));
    return vt;
}

// A checkpoint: the screen (or the screen after exactly at_bytes of output)
// compared with the expected one, kept anew when blessing, and its picture.
void take_shot(Run &run, const std::string &name, const Step &step, Result &result,
               Pictures &pictures)
{
    std::string path = shot_path(name, step.text);
    VTerm *vt = run.vt;
    if (step.at_bytes > 0) {
        std::size_t want = static_cast<std::size_t>(step.at_bytes);
        if (!wait_until(run, [&] { return run.raw.size() >= want; },
                        wait_seconds * setting.wait_scale)) {
            result.verdict = VERDICT_TIMED_OUT;
            result.why = "waited for " + std::to_string(want) + " bytes of output";
            return;
        }
        vt = replayed(run, step.at_bytes);
    }
    Checkpoint checkpoint;
    checkpoint.name = step.text;
    checkpoint.kept_at = path;
    checkpoint.emulator.from = "emulator";
    if (options.bless && setting.comparing) {
        if (step.at_bytes <= 0)
            settle(run);
        checkpoint.emulator.text = screen_text(vt, step);
        checkpoint.expected = checkpoint.emulator.text;
        write_output(path, checkpoint.expected);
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
        checkpoint.expected = expected;
        checkpoint.compared = !expected.empty();
        checkpoint.emulator.text = got;
    } else {
        checkpoint.emulator.text = screen_text(vt, step);
    }
    result.checkpoints.push_back(checkpoint);
    if (setting.comparing && (!options.pictures.empty() || !options.report.empty())) {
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
    if (vt != run.vt)
        vterm_free(vt);
}

// One step of a script; a wait that fails marks the result timed out.
void play_step(Run &run, const Script &script, const Step &step, Result &result,
               Pictures &pictures)
{
    switch (step.kind) {
    case STEP_WAIT:
        if (!wait_until(run, [&] { return screen_contains(run, step.text); },
                        wait_seconds * setting.wait_scale)) {
            result.verdict = VERDICT_TIMED_OUT;
            result.why = "waited for \"" + step.text + "\"";
        }
        break;
    case STEP_GONE:
        if (!wait_until(run, [&] { return !screen_contains(run, step.text); },
                        wait_seconds * setting.wait_scale)) {
            result.verdict = VERDICT_TIMED_OUT;
            result.why = "waited for \"" + step.text + "\" to go";
        }
        break;
    case STEP_TYPE:
        type_bytes(run, step.text);
        break;
    case STEP_RESIZE: {
        winsize w{};
        w.ws_row = static_cast<unsigned short>(step.rows);
        w.ws_col = static_cast<unsigned short>(step.cols);
        vterm_set_size(run.vt, step.rows, step.cols);
        ioctl(run.master, TIOCSWINSZ, &w);
        settle(run);
        break;
    }
    case STEP_SIGNAL:
        kill(run.pid, step.sig);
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
    result.ended = WIFSIGNALED(run.status)
                       ? "ended by signal " + std::to_string(WTERMSIG(run.status))
                       : "exit status " + std::to_string(WEXITSTATUS(run.status));
    result.expected_end = script.killed_by != 0
                              ? "ended by signal " + std::to_string(script.killed_by)
                              : "exit status " + std::to_string(script.status);
    std::string left = not_given_back(run);
    result.left = left.empty() ? "" : left.substr(1, left.size() - 2);
    if (result.verdict != VERDICT_OK && result.verdict != VERDICT_DIFFERS)
        return;
    bool status_ok = script.killed_by != 0
                         ? WIFSIGNALED(run.status) && WTERMSIG(run.status) == script.killed_by
                         : WIFEXITED(run.status) && WEXITSTATUS(run.status) == script.status;
    if (!status_ok) {
        result.verdict = VERDICT_WRONG_STATUS;
        result.why = result.ended;
    } else if (!left.empty()) {
        result.verdict = VERDICT_NOT_GIVEN_BACK;
        result.why = left.substr(1);
    } else if (result.verdict == VERDICT_DIFFERS && !result.differences.empty()) {
        const Difference &d = result.differences.front();
        result.why = d.shot + " " + (d.row < 0 ? std::string("header")
                                              : "row " + std::to_string(d.row) + " column " +
                                                    std::to_string(d.col)) +
                     ": " + describe_difference(d);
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

}  // namespace

Result run_script(const Script &script)
{
    Pictures pictures;
    Result result;
    result.name = script.name;
    Run run;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(setting.rows);
    ws.ws_col = static_cast<unsigned short>(setting.cols);
    if (openpty(&run.master, &run.slave, nullptr, nullptr, &ws) != 0)
        die("openpty:");
    tcgetattr(run.slave, &run.before);
    std::vector<std::string> args = script.args;
    std::string run_dir = make_run_dir();
    std::string temp_file;
    if (script.pty) {
        // the slave stays open here, so that the terminal outlives the program
        if (openpty(&run.other_master, &run.other_slave, nullptr, nullptr, &ws) != 0)
            die("openpty:");
        run.other_path = ttyname(run.other_slave);
        fcntl(run.other_master, F_SETFL, fcntl(run.other_master, F_GETFL) | O_NONBLOCK);
    }
    if (!script.file.empty())
        temp_file = copy_sample(script.file, run_dir);
    for (std::string &a : args) {
        a = replace_all(a, "%PTY%", run.other_path);
        a = replace_all(a, "%FILE%", temp_file);
    }

    run.vt = vterm_new(setting.rows, setting.cols);
    vterm_set_utf8(run.vt, 1);
    vterm_output_set_callback(run.vt, on_vterm_output, &run);
    run.screen = vterm_obtain_screen(run.vt);
    static VTermScreenCallbacks callbacks{};
    callbacks.settermprop = on_vterm_prop;
    vterm_screen_set_callbacks(run.screen, &callbacks, &run);
    vterm_screen_enable_altscreen(run.screen, 1);
    vterm_screen_reset(run.screen, 1);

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
    run.started = Clock::now();
    run.last_output = run.started;
    start_child(run, script, args, run_dir);

    for (const Step &step : script.steps) {
        while (setting.paused && !stopping())
            pump(run, 100);
        if (stopping() || seconds_since(run.started) > run_seconds * setting.wait_scale)
            break;
        // what is left of the screen can still be looked at
        if (run.exited && step.kind != STEP_SHOT && step.kind != STEP_SETTLE &&
            step.kind != STEP_WAIT)
            break;
        play_step(run, script, step, result, pictures);
        if (result.verdict == VERDICT_TIMED_OUT)
            break;
        if (!options.headless)
            wait_until(run, [] { return false; }, 0.15);  // time to watch each step
    }
    if (!stopping() && result.verdict != VERDICT_TIMED_OUT &&
        !wait_until(run, [&run] { return run.exited; }, wait_seconds * setting.wait_scale)) {
        result.verdict = VERDICT_TIMED_OUT;
        result.why = "the program did not end";
    }
    end_child(run);
    // what the program wrote last, after its exit
    while (pump(run, 0) && !run.raw.empty()) {
        pollfd p{run.master, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            break;
    }
    result.seconds = seconds_since(run.started);
    result.bytes = static_cast<long long>(run.raw.size());
    result.write_calls = run.write_calls;

    judge_end(run, script, result);
    if (stopping())
        result.verdict = VERDICT_STOPPED;
    choose_pictures(pictures, result);

    bool recorded = close_output(run.cast);
    int record_error = errno;
    remove_run_dir(run_dir);
    vterm_free(run.vt);
    close(run.master);
    close(run.slave);
    if (run.other_master >= 0) {
        close(run.other_master);
        close(run.other_slave);
    }
    if (!recorded) {
        errno = record_error;
        die("%s:", run.cast.path.c_str());
    }
    return result;
}

}  // namespace tour
