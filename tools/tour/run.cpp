// One program run from its script: started on a pseudo-terminal of the
// tour's own, its output read into the emulator (and shown here unless
// headless), each step played, each shot compared, and at its end its exit
// status and the terminal it gave back judged.
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/syscall.h>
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

// A size the terminal took, from this many bytes of output on.
struct Size_from {
    std::size_t bytes;
    int rows;
    int cols;
};

// The terminal a program runs on, read by the emulator, and the program.
struct Run {
    engine::Terminal term;   // its slave kept open: its modes are read after the program ends
    engine::Terminal other;  // a second terminal, drained so that writes to it never block
    engine::Child child;
    long long write_calls = 0;
    termios before{};
    Clock::time_point started;
    Output_file cast;  // the asciicast file, when recording
    std::vector<Size_from> sizes;  // every size, for a screen made again from the output
    std::size_t shown = 0;         // bytes of the output shown on this terminal
    std::size_t show_limit = SIZE_MAX;  // shown no further: a shot after so many bytes
    // the output played again from the start, as far as the last shot sought
    std::unique_ptr<VTerm, void (*)(VTerm *)> sought{nullptr, vterm_free};
    std::string sought_held;
    std::size_t sought_fed = 0;
    std::size_t sought_sizes = 1;  // sizes taken so far
    std::string nearest;           // the screen nearest the one sought yet
    std::size_t nearest_apart = SIZE_MAX;  // how many of its bytes differ
};

// The terminal takes a new size: the emulator, the program (SIGWINCH), and
// the recording.
void resize_run(Run &run, int rows, int cols)
{
    engine::resize(run.term, rows, cols);
    run.sizes.push_back({run.term.raw.size(), rows, cols});
    if (run.cast.f != nullptr)
        record_event(run.cast, seconds_since(run.started), 'r',
                     std::to_string(cols) + "x" + std::to_string(rows));
}

// Where the escape sequence starting at s[at] (ESC) ends; past the end of
// s when it is cut off there.
std::size_t sequence_end(const std::string &s, std::size_t at)
{
    std::size_t j = at + 1;
    if (j >= s.size())
        return s.size() + 1;
    char kind = s[j++];
    if (kind == '[') {
        while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x3f)
            ++j;
        return j < s.size() ? j + 1 : s.size() + 1;
    }
    if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
        for (; j < s.size(); ++j) {
            if (s[j] == '\a')
                return j + 1;
            if (s[j] == '\033' && j + 1 < s.size() && s[j + 1] == '\\')
                return j + 2;
        }
        return s.size() + 1;
    }
    while (kind >= 0x20 && kind <= 0x2f && j < s.size())
        kind = s[j++];
    return kind >= 0x20 && kind <= 0x2f ? s.size() + 1 : j;
}

// The most of the first n bytes of s that ends neither inside an escape
// sequence nor inside a UTF-8 character: a terminal given those can be
// asked a question without the question breaking a sequence of the
// program's, and shows what a terminal given all n bytes shows.
std::size_t whole_sequences(const std::string &s, std::size_t n)
{
    std::size_t back = n > 256 ? n - 256 : 0;
    std::size_t esc = s.rfind('\033', n == 0 ? 0 : n - 1);
    if (n > 0 && esc != std::string::npos && esc >= back && sequence_end(s, esc) > n)
        return esc;
    for (std::size_t k = 1; k <= 3 && k <= n; ++k) {
        unsigned char c = static_cast<unsigned char>(s[n - k]);
        if ((c & 0xc0) == 0x80)
            continue;
        std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        return length > k ? n - k : n;
    }
    return n;
}

// Shows the output on this terminal up to its limit, in whole sequences
// unless all is asked for.
void show_output(Run &run, bool all = false)
{
    std::size_t upto = std::min(run.term.raw.size(), run.show_limit);
    if (!all)
        upto = whole_sequences(run.term.raw, upto);
    if (options.headless || upto <= run.shown)
        return;
    write_all(STDOUT_FILENO, run.term.raw.data() + run.shown, upto - run.shown);
    run.shown = upto;
}

// Each piece of the program's output, shown here and recorded as it comes.
void pass_on(void *user, const char *bytes, std::size_t len)
{
    Run &run = *static_cast<Run *>(user);
    show_output(run);
    if (run.cast.f != nullptr)
        record_output(run.cast, seconds_since(run.started), bytes, len);
}

// The program follows this terminal's size (unless --size chose one), and
// the screens are compared where that size has expected ones.
void follow_user_size(Run &run)
{
    if (!resized || !setting.user_tty || options.rows > 0)
        return;
    resized = 0;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0)
        return;
    setting.rows = ws.ws_row;
    setting.cols = ws.ws_col;
    setting.comparing = options.bless || has_expected_screens();
    resize_run(run, setting.rows, setting.cols);
}

void read_user_keys()
{
    std::array<char, 256> buf{};
    ssize_t n = read(STDIN_FILENO, buf.data(), buf.size());
    if (n > 0)
        take_user_keys(std::string(buf.data(), static_cast<std::size_t>(n)));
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

// The program is blocked in a sleep (napms), as the system says of it;
// false while it runs or waits for anything else. Where the system cannot
// say, a moment without output stands for it.
bool asleep(Run &run)
{
    std::ifstream in("/proc/" + std::to_string(run.child.pid) + "/syscall");
    long call = -1;
    if (!(in >> call)) {
        // "running", or nothing to read: a quiet moment, or no way to tell
        in.clear();
        std::string word;
        in >> word;
        if (word == "running")
            return false;
        return seconds_since(run.term.last_output) * 1000 >= quiet_ms * setting.wait_scale;
    }
#ifdef SYS_nanosleep
    if (call == SYS_nanosleep)
        return true;
#endif
    return call == SYS_clock_nanosleep;
}

// The length of the key at the start of keys: an escape sequence (CSI or
// SS3) or a UTF-8 character is one key, which a pause must not split.
std::size_t key_length(std::string_view keys)
{
    if (keys.size() >= 3 && keys[0] == '\033' && (keys[1] == '[' || keys[1] == 'O')) {
        std::size_t n = 2;
        if (keys[1] == '[') {
            while (n < keys.size() && static_cast<unsigned char>(keys[n]) >= 0x20 &&
                   static_cast<unsigned char>(keys[n]) < 0x40)
                ++n;
        }
        return std::min(n + 1, keys.size());
    }
    std::size_t n = 1;
    if (static_cast<unsigned char>(keys[0]) >= 0xc0) {
        while (n < keys.size() && (static_cast<unsigned char>(keys[n]) & 0xc0) == 0x80)
            ++n;
    }
    return n;
}

// Hands keys over as the program takes them while its output is read, so
// that neither side waits for the other; false when they were not all taken
// in time (a program that ends meanwhile has taken enough).
bool hand_over(Run &run, std::string_view keys)
{
    engine::type(run.term, keys);
    if (run.cast.f != nullptr)
        record_event(run.cast, seconds_since(run.started), 'i', std::string(keys));
    return wait_until(run, [&run] { return run.term.unsent.empty() || run.child.ended; },
                      wait_seconds * setting.wait_scale);
}

// The keys typed: at once, or, at a pace, one key at a time with the pause
// between them, for a person to follow.
bool type_keys(Run &run, const std::string &keys)
{
    if (options.pace_ms <= 0)
        return hand_over(run, keys);
    std::string_view rest = keys;
    while (!rest.empty() && !run.child.ended && !stopping()) {
        std::size_t n = key_length(rest);
        if (!hand_over(run, rest.substr(0, n)))
            return false;
        rest.remove_prefix(n);
        if (!rest.empty())
            wait_until(run, [] { return false; }, options.pace_ms / 1000.0);
    }
    return true;
}

// The last of the sequences in on comes after the last of those in off:
// what they set is left on. An empty sequence is none.
bool left_on(const std::string &raw, std::initializer_list<std::string_view> on,
             std::initializer_list<std::string_view> off)
{
    auto last = [&raw](std::initializer_list<std::string_view> seqs) {
        std::size_t at = std::string::npos;
        for (std::string_view q : seqs) {
            std::size_t a = q.empty() ? std::string::npos : raw.rfind(q);
            if (a != std::string::npos && (at == std::string::npos || a > at))
                at = a;
        }
        return at;
    };
    std::size_t a = last(on);
    std::size_t b = last(off);
    return a != std::string::npos && (b == std::string::npos || b < a);
}

// What was left of program mode when the program ended; "" when nothing.
// The program's terminal type's own sequences, from its description: what
// the last of them set. On a type whose controls are ECMA-48's, the
// emulator reads them as meant, so also the state it was left in, and
// xterm's forms of the modes, which any program may send however its
// description spells them.
std::string not_given_back(Run &run)
{
    const Sequences &q = sequences;
    const std::string &raw = run.term.raw;
    std::string why;
    termios after{};
    if (tcgetattr(run.term.slave, &after) == 0 &&
        (after.c_lflag != run.before.c_lflag || after.c_iflag != run.before.c_iflag ||
         after.c_oflag != run.before.c_oflag))
        why += " the terminal modes are not as before;";
    if (!q.ecma48) {
        if (left_on(raw, {q.enter_alt}, {q.leave_alt}))
            why += " the alternate screen is still shown;";
        if (left_on(raw, {q.hide_cursor}, {q.show_cursor, q.bright_cursor}))
            why += " the cursor is hidden;";
        if (left_on(raw, {q.keypad_on}, {q.keypad_off}))
            why += " the keypad is left in application mode;";
        bool attribute = false;
        for (const auto &[on, off] : q.attributes)
            attribute = attribute || left_on(raw, {on}, {off, q.attrs_off});
        if (attribute)
            why += " an attribute is still on;";
        return why;
    }
    // the emulator knows xterm's alternate screens; a type's own (konsole's
    // is DEC's older one, with the cursor saved) is looked for as well
    if (run.term.alt_screen ||
        left_on(raw, {q.enter_alt}, {q.leave_alt, "\033[?1049l", "\033[?1047l", "\033[?47l"}))
        why += " the alternate screen is still shown;";
    if (left_on(raw, {q.hide_cursor, "\033[?25l"}, {q.show_cursor, q.bright_cursor, "\033[?25h"}))
        why += " the cursor is hidden;";
    if (left_on(raw, {q.keypad_on, "\033[?1h"}, {q.keypad_off, "\033[?1l"}) ||
        left_on(raw, {"\033="}, {"\033>"}))
        why += " the keypad is left in application mode;";
    VTermState *state = vterm_obtain_state(run.term.vt);
    VTermValue bold{};
    vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
    if (bold.boolean)
        why += " bold is still on;";
    for (const char *on : {"\033[?1000h", "\033[?1002h", "\033[?1003h"}) {
        std::string off = on;
        off.back() = 'l';
        if (left_on(raw, {on}, {off}))
            why += " the mouse is still reported;";
    }
    VTermValue fg{};
    VTermValue bg{};
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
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

// A terminal emulator fed the first bytes of the output, each piece at
// the size the terminal had when it came.
VTerm *replayed(const Run &run, long bytes)
{
    std::size_t want = static_cast<std::size_t>(bytes);
    VTerm *vt = engine::new_emulator(run.sizes.front().rows, run.sizes.front().cols, true);
    std::string held;
    std::size_t fed = 0;
    for (std::size_t i = 1; i <= run.sizes.size(); ++i) {
        std::size_t upto = i < run.sizes.size() ? std::min(run.sizes[i].bytes, want) : want;
        if (upto > fed)
            engine::write_emulator(vt, held, run.term.raw.data() + fed, upto - fed);
        fed = std::max(fed, upto);
        if (i == run.sizes.size() || run.sizes[i].bytes > want)
            break;
        engine::resize_emulator(vt, run.sizes[i].rows, run.sizes[i].cols);
    }
    return vt;
}

// How far apart two screens' texts are: the bytes that differ, SIZE_MAX
// for screens of two sizes.
std::size_t apart(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return SIZE_MAX;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return n;
}

// Plays the output on from where the last shot sought stopped, until the
// screen is expected; true when it is (the screen kept as it is there),
// false when the output so far never shows it (got the nearest screen
// seen, the one to name the differences of). It is compared before each
// escape sequence and at the end of what came: a frame ends where the next
// one starts, though both came in one read.
bool seek_screen(Run &run, const Step &step, const std::string &expected, std::string &got)
{
    if (!run.sought)
        run.sought.reset(engine::new_emulator(run.sizes.front().rows, run.sizes.front().cols, true));
    VTerm *vt = run.sought.get();
    const std::string &raw = run.term.raw;
    while (run.sought_fed < raw.size()) {
        while (run.sought_sizes < run.sizes.size() && run.sizes[run.sought_sizes].bytes <= run.sought_fed) {
            engine::resize_emulator(vt, run.sizes[run.sought_sizes].rows, run.sizes[run.sought_sizes].cols);
            ++run.sought_sizes;
        }
        std::size_t next = raw.find('\033', run.sought_fed + 1);
        std::size_t upto = std::min(next, raw.size());
        if (run.sought_sizes < run.sizes.size())
            upto = std::min(upto, std::max(run.sizes[run.sought_sizes].bytes, run.sought_fed + 1));
        engine::write_emulator(vt, run.sought_held, raw.data() + run.sought_fed, upto - run.sought_fed);
        run.sought_fed = upto;
        if (!run.sought_held.empty())
            continue;
        got = screen_text(vt, step);
        if (got == expected)
            return true;
        std::size_t n = apart(got, expected);
        if (n < run.nearest_apart) {
            run.nearest_apart = n;
            run.nearest = got;
        }
    }
    got = run.nearest_apart == SIZE_MAX ? screen_text(vt, step) : run.nearest;
    return false;
}

// A checkpoint: the screen (or the screen after exactly at_bytes of output,
// or the one sought) compared with the expected one, kept anew when
// blessing, and its picture.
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
        show_output(run);
    }
    std::string expected;  // what the terminal's screen is judged against
    std::string unseen;    // why the terminal cannot show it
    Checkpoint checkpoint;
    checkpoint.name = step.text;
    checkpoint.kept_at = path;
    checkpoint.emulator.from = "emulator";
    if (options.bless && setting.comparing) {
        if (step.at_bytes <= 0)
            settle(run);
        checkpoint.emulator.text = screen_text(vt, step);
        expected = checkpoint.emulator.text;
        checkpoint.expected = expected;
        write_output(path, expected);
        note_blessed(path);
    } else if (setting.comparing) {
        // the screen is given its time to become the expected one: a busy
        // machine may be slow, never different
        expected = read_expected(path);
        std::string got = screen_text(vt, step);
        if (step.seek) {
            run.nearest.clear();
            run.nearest_apart = SIZE_MAX;
            wait_until(
                run, [&] { return seek_screen(run, step, expected, got); },
                shot_seconds * setting.wait_scale);
            vt = run.sought.get();
            // this terminal was held where the seeking started: it is shown
            // as far as the screen sought, unless it was shown further before
            if (run.shown <= run.sought_fed) {
                run.show_limit = run.sought_fed;
                show_output(run);
            } else {
                unseen = "the terminal had been shown output beyond the screen sought";
            }
        } else if (step.at_bytes <= 0) {
            wait_until(
                run, [&] { return (got = screen_text(vt, step)) == expected; },
                shot_seconds * setting.wait_scale);
        }
        compare_shot(step.text, got, path, expected, result);
        checkpoint.expected = expected;
        checkpoint.compared = !expected.empty();
        checkpoint.emulator.text = got;
    } else {
        checkpoint.emulator.text = screen_text(vt, step);
        ++result.not_compared;
        if (result.verdict == VERDICT_OK)
            result.verdict = VERDICT_NOT_COMPARED;
    }
    int rows = 0;
    int cols = 0;
    vterm_get_size(vt, &rows, &cols);
    judge_terminal(step.text, expected, rows, cols, result, unseen);
    // the terminal's own screen beside the emulator's, where it was read back whole
    if (!result.terminal.shots.empty() && result.terminal.shots.back().shot == step.text &&
        !result.terminal.shots.back().screen.empty()) {
        checkpoint.terminal.text = result.terminal.shots.back().screen;
        checkpoint.terminal.from = "terminal";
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
    if (vt != run.term.vt && vt != run.sought.get())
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
        // what follows waits for the program's redraw: a shot's own wait, a
        // settle or a wait, as the script says (a clock's next pass may
        // come before any quiet)
        if (step.rows > 0)
            resize_run(run, step.rows, step.cols);
        else
            resize_run(run, setting.rows, setting.cols);
        break;
    case STEP_SIGNAL:
        engine::send_signal(run.child, step.sig);
        break;
    case STEP_SHOT:
        // a player can jump to each checkpoint of a recording
        if (run.cast.f != nullptr)
            record_event(run.cast, seconds_since(run.started), 'm', step.text);
        take_shot(run, script.name, step, result, pictures);
        break;
    case STEP_SETTLE:
        settle(run);
        break;
    case STEP_ASLEEP:
        if (!wait_until(run, [&run] { return run.child.ended || asleep(run); },
                        wait_seconds * setting.wait_scale)) {
            result.verdict = VERDICT_TIMED_OUT;
            result.why = "waited for the program to sleep";
        }
        break;
    }
}

// The program's end judged: its status, the terminal it gave back, and the
// first difference named.
void judge_end(Run &run, const Script &script, Result &result)
{
    int status = run.child.status;
    result.ended = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                       : "exit status " + std::to_string(WEXITSTATUS(status));
    result.expected_end = script.killed_by != 0
                              ? "ended by signal " + std::to_string(script.killed_by)
                              : "exit status " + std::to_string(script.status);
    std::string left = not_given_back(run);
    result.left = left.empty() ? "" : left.substr(1, left.size() - 2);
    if (result.verdict != VERDICT_OK && result.verdict != VERDICT_DIFFERS &&
        result.verdict != VERDICT_KNOWN && result.verdict != VERDICT_NOT_COMPARED)
        return;
    bool status_ok = script.killed_by != 0
                         ? WIFSIGNALED(status) && WTERMSIG(status) == script.killed_by
                         : WIFEXITED(status) && WEXITSTATUS(status) == script.status;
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

// The keys a script types ahead, put on the terminal before the program
// starts, so that its very first read takes them however late it is let
// run (a frame loop stepped from its first frame): without an echo, as
// when typed while a program reads without one.
void type_ahead(Run &run, const std::string &keys)
{
    if (keys.empty())
        return;
    termios quiet = run.before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(run.term.slave, TCSANOW, &quiet);
    write_all(run.term.master, keys.data(), keys.size());
    tcsetattr(run.term.slave, TCSANOW, &run.before);
    if (run.cast.f != nullptr)
        record_event(run.cast, 0, 'i', keys);
}

// Every step in turn, while the tour goes on and the script has time (and
// the time its keys take at the pace asked for).
void play_steps(Run &run, const Script &script, Result &result, Pictures &pictures)
{
    double allowed = run_seconds * setting.wait_scale;
    for (const Step &step : script.steps) {
        if (step.kind == STEP_TYPE)
            allowed += static_cast<double>(step.text.size()) * options.pace_ms / 1000.0;
    }
    for (const Step &step : script.steps) {
        // a shot after so many bytes shows this terminal those bytes only,
        // and one sought holds it where it is until the screen is found
        if (step.kind == STEP_SHOT && step.at_bytes > 0)
            run.show_limit = static_cast<std::size_t>(step.at_bytes);
        else if (step.kind == STEP_SHOT && step.seek)
            run.show_limit = run.shown;
        else
            run.show_limit = SIZE_MAX;
        show_output(run);
        while (setting.paused && !stopping())
            pump(run, 100);
        if (stopping() || seconds_since(run.started) > allowed)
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
    run.show_limit = SIZE_MAX;
    show_output(run);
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
    show_output(run, true);
}

}  // namespace

void take_user_keys(const std::string &keys)
{
    for (char c : keys) {
        if (c == 'q' || c == CTRL('C'))
            setting.stop_requested = true;
        else if (c == ' ')
            setting.paused = !setting.paused;
    }
}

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
    // a clean page for every program, at the top of this terminal
    if (!options.headless)
        write_all(STDOUT_FILENO, sequences.clear.data(), sequences.clear.size());

    Pictures pictures;
    run.sizes.push_back({0, setting.rows, setting.cols});
    if (!script.steps.empty() && script.steps.front().kind == STEP_SHOT &&
        script.steps.front().at_bytes > 0)
        run.show_limit = static_cast<std::size_t>(script.steps.front().at_bytes);
    else if (!script.steps.empty() && script.steps.front().kind == STEP_SHOT && script.steps.front().seek)
        run.show_limit = 0;
    result.terminal.played = !options.headless;
    result.terminal.verdict = VERDICT_OK;
    run.started = Clock::now();
    run.term.last_output = run.started;
    type_ahead(run, script.ahead);
    if (start_child(run, script, args, run_dir, why)) {
        play_steps(run, script, result, pictures);
        await_end(run, result);
        judge_end(run, script, result);
    } else {
        result.verdict = VERDICT_NOT_STARTED;
        result.why = why;
    }
    // whatever the program left on, undone in this terminal's own sequences
    // before the next one starts
    if (!options.headless)
        write_all(STDOUT_FILENO, sequences.leave.data(), sequences.leave.size());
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
