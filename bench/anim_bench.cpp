// The benchmark of the programs that move on their own, run by bench/run
// (never by ctest): the clocks and animations of the table of programs
// (worms, raindrops, fireworks, digiclock, dialclock; digiclock also with
// -s), and beside them tty-clock (also -s) and a lean vim (-u NONE -i NONE
// -n, idle on an empty buffer) where they are installed, each on one 24x80
// xterm-256color screen. Whether a program single-steps is its row's; the
// keys that end it are the tests' table's. For each:
//   - where it can single-step ('s', then a key a frame): the bytes sent per
//     frame, the screen cells a frame changes (as the emulator shows them:
//     character, colours or attributes) and the bytes per changed cell over
//     100 frames, each measured whole, and the largest frame;
//   - running freely for 20 s (or [seconds]): the processor time and the
//     bytes sent per second, over the whole run and as the 90th percentile
//     of its seconds, and the bytes per changed cell, the changes read off
//     the screen as it goes (a median of single seconds would hang on
//     which of a clock's digits happened to change in them, and on a
//     burst of fireworks more or less);
//   - the floor of bytes per changed cell: a cursor address ("ESC [ row ;
//     column H") for each run of changed cells on a row and one byte a cell;
//     a program's bytes are shown as a multiple of it.
// It also checks that no stepped frame after the first repaints the whole
// screen (sends a clear-screen sequence) unless the program erased it in
// that frame: nothing that was on the screen before is still there
// unchanged, and nine tenths of it at least are blank.
//
// Usage: anim_bench [seconds]   (default 20: how long each one runs freely)
#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "programs.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int screen_rows = 24;
constexpr int screen_cols = 80;
constexpr int stepped_frames = 100;

struct Animation {
    std::string label;
    std::string name;              // a program of the suite, or a path under /usr/bin
    std::vector<std::string> args;
    bool steps;                    // 's' single-steps it, a key a frame
    std::string quit;
};

// Beside each of the table's, its command lines measured too.
struct Variant {
    const char *name;
    std::vector<std::string> args;
};
const std::array<Variant, 1> variants = {{{"digiclock", {"-s"}}}};

// Measured against them.
const std::array<Animation, 3> others = {{
    {"tty-clock", "/usr/bin/tty-clock", {}, false, "q"},
    {"tty-clock -s", "/usr/bin/tty-clock", {"-s"}, false, "q"},
    {"vim, idle", "/usr/bin/vim", {"-u", "NONE", "-i", "NONE", "-n"}, false, ":q!\r"},
}};

// The table's clocks and animations, each with its variants, then the
// others.
std::vector<Animation> animations()
{
    std::vector<Animation> list;
    for (std::size_t i = 0; i < program_row_count; ++i) {
        const Program_row &row = program_rows[i];
        std::string kind = row.kind;
        if (kind != "clock" && kind != "animation")
            continue;
        Animation a{row.name, row.name, {}, has_word(row.traits, "steps"),
                    harness::suite_program(row.name).quit};
        list.push_back(a);
        for (const Variant &v : variants) {
            if (a.name != v.name)
                continue;
            Animation more = a;
            more.args = v.args;
            for (const std::string &arg : v.args)
                more.label += " " + arg;
            list.push_back(more);
        }
    }
    list.insert(list.end(), others.begin(), others.end());
    return list;
}

struct Figures {
    bool built = false;
    bool ok = true;
    int frames = 0;
    std::size_t bytes = 0;
    long cells = 0;
    int repaints = 0;          // whole-screen repaints after the first frame
    int repaints_erased = 0;   // of those, in frames where the program erased
    int bad_frame = -1;        // the first repaint without an erase
    std::size_t largest = 0;   // bytes of the largest frame
    long floor_bytes = 0;      // stepped frames' floor
    double cpu_rate = 0;       // running freely, per second: over the run
    double cpu_p90 = 0;        // and the 90th percentile of its seconds
    double bytes_rate = 0;
    double bytes_p90 = 0;
    long running_bytes = 0;    // running freely, in all
    long running_cells = 0;
    long running_floor = 0;
};

// One cell as far as a change matters: its text, colours and attributes.
struct Shown {
    std::string text;
    int fg;
    int bg;
    bool bold;
    bool underline;
    bool reverse;
    bool blink;
};

std::vector<Shown> snapshot(const harness::Session &s)
{
    std::vector<Shown> out;
    out.reserve(static_cast<std::size_t>(s.rows() * s.cols()));
    for (int r = 0; r < s.rows(); ++r) {
        for (int c = 0; c < s.cols(); ++c) {
            harness::Cell cell = s.cell(r, c);
            out.push_back({cell.text, cell.fg, cell.bg, cell.bold, cell.underline, cell.reverse,
                           cell.blink});
        }
    }
    return out;
}

bool same(const Shown &a, const Shown &b)
{
    return a.text == b.text && a.fg == b.fg && a.bg == b.bg && a.bold == b.bold &&
           a.underline == b.underline && a.reverse == b.reverse && a.blink == b.blink;
}

int digits(int n)
{
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// The cells that differ, and the least a terminal could be sent for them:
// for each run of changed cells on a row a cursor address, then a byte each.
void count_changes(const std::vector<Shown> &before, const std::vector<Shown> &after, long &cells,
                   long &floor)
{
    for (int r = 0; r < screen_rows; ++r) {
        bool in_run = false;
        for (int c = 0; c < screen_cols; ++c) {
            std::size_t i = static_cast<std::size_t>(r * screen_cols + c);
            bool changed = i < before.size() && i < after.size() && !same(before[i], after[i]);
            if (changed) {
                ++cells;
                ++floor;
                if (!in_run)
                    floor += 4 + digits(r + 1) + digits(c + 1);  // ESC [ r ; c H
            }
            in_run = changed;
        }
    }
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    std::size_t rank = static_cast<std::size_t>(p * static_cast<double>(v.size()) + 0.999999);
    rank = std::max<std::size_t>(1, std::min(rank, v.size()));
    return v[rank - 1];
}

// A blank in the terminal's own colours, as an erase leaves it.
bool empty_cell(const Shown &a)
{
    return a.text == " " && a.bg == -1 && !a.reverse;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Processor time of the process so far (user + system) in milliseconds:
// from its processor-time clock, or in clock ticks from /proc; -1 when
// neither can be read.
double cpu_ms(pid_t pid)
{
    clockid_t id;
    timespec ts{};
    if (clock_getcpuclockid(pid, &id) == 0 && clock_gettime(id, &ts) == 0)
        return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size())
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    // fields from the state on: utime and stime are the 12th and 13th
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i == 12)
            utime = std::atol(field.c_str());
        if (i == 13)
            stime = std::atol(field.c_str());
    }
    return static_cast<double>(utime + stime) * 1000.0 /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

long voluntary_switches(pid_t pid)
{
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0)
            return std::atol(line.c_str() + 24);
    }
    return -1;
}

// The process waits for a key: in a read of its standard input, or in a
// poll with a timeout (a blocking key read waits in slices that way, and so
// does a read with a delay); -1 when that cannot be told, 1 when it waits,
// 0 when it does not. A frame's sleep is another call, and a poll with no
// timeout only looks.
int reading_keys(pid_t pid)
{
    std::string call = read_file("/proc/" + std::to_string(pid) + "/syscall");
    if (call.empty())
        return -1;
    if (call.compare(0, 6, "0 0x0 ") == 0)
        return 1;
    std::istringstream fields(call);
    std::string number;
    std::string fds;
    std::string count;
    std::string timeout;
    fields >> number >> fds >> count >> timeout;
    return number == "7" && timeout != "0x0" ? 1 : 0;
}

// After a key of a single-stepping animation: until the frame it started
// is drawn and the program waits for the next key. Each frame sleeps and
// then blocks in its read, so it has given up the processor at least twice;
// where /proc cannot say so, a quiet spell longer than any frame's sleep
// stands in.
void wait_for_frame(harness::Session &s, long switches_before)
{
    pid_t pid = s.pid();
    auto start = Clock::now();
    std::size_t size = s.raw().size();
    auto quiet_since = Clock::now();
    for (;;) {
        s.pump();
        if (s.raw().size() != size) {
            size = s.raw().size();
            quiet_since = Clock::now();
        }
        double quiet_ms =
            std::chrono::duration<double, std::milli>(Clock::now() - quiet_since).count();
        int reading = reading_keys(pid);
        if (reading < 0) {
            if (quiet_ms > 300)
                return;
        } else if (reading == 1 && voluntary_switches(pid) >= switches_before + 2 &&
                   quiet_ms > 10) {
            return;
        }
        if (std::chrono::duration<double>(Clock::now() - start).count() > 5 || !s.running())
            return;
        usleep(2000);
    }
}

// The whole screen cleared: the terminal's clear, or an erase of the
// display from its top left corner.
bool repaints_whole_screen(const std::string &sent)
{
    return sent.find("\x1b[2J") != std::string::npos ||
           sent.find("\x1b[H\x1b[J") != std::string::npos ||
           sent.find("\x1b[1;1H\x1b[J") != std::string::npos;
}

// Nothing that was on the screen before the frame is still there unchanged,
// and nine tenths of it at least are blank now. (A frame of raindrops wipes
// about half of what it shows and redraws the rest elsewhere.)
bool erased(const std::vector<Shown> &before, const std::vector<Shown> &after)
{
    long shown = 0;
    long blanked = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (empty_cell(before[i]))
            continue;
        if (same(before[i], after[i]))
            return false;
        ++shown;
        if (empty_cell(after[i]))
            ++blanked;
    }
    return 10 * blanked >= 9 * shown;
}

Figures run_animation(const Animation &a, double seconds)
{
    Figures f;
    std::string path = a.name[0] == '/' ? a.name : harness::program_path(a.name);
    if (access(path.c_str(), X_OK) != 0)
        return f;
    f.built = true;

    harness::Options o;
    o.rows = screen_rows;
    o.cols = screen_cols;
    harness::Session s(path, a.args, o);
    if (a.steps) {
        // stopped at once: the first frame (or the first few) is the start
        s.type("s");
    }
    if (!s.wait_ready()) {
        f.ok = false;
        return f;
    }
    if (a.steps) {
        wait_for_frame(s, 0);
        s.settle(300);
        std::vector<Shown> before = snapshot(s);
        for (int n = 0; n < stepped_frames && s.running(); ++n) {
            std::size_t mark = s.raw().size();
            long switches = voluntary_switches(s.pid());
            s.type("x");
            wait_for_frame(s, switches);
            std::vector<Shown> after = snapshot(s);
            count_changes(before, after, f.cells, f.floor_bytes);
            std::string sent = s.raw().substr(mark);
            f.bytes += sent.size();
            f.largest = std::max(f.largest, sent.size());
            ++f.frames;
            if (repaints_whole_screen(sent)) {
                ++f.repaints;
                if (erased(before, after))
                    ++f.repaints_erased;
                else if (f.bad_frame < 0)
                    f.bad_frame = n + 1;
            }
            before = std::move(after);
        }
        s.type(" ");
    } else {
        s.settle(500);
    }

    // running freely: processor time and output, a second at a time, and
    // the changes read off the screen whenever output came
    std::vector<double> cpu_seconds;
    std::vector<double> byte_seconds;
    std::vector<Shown> shown = snapshot(s);
    std::size_t seen = s.raw().size();
    std::size_t bytes_start = seen;
    std::size_t second_bytes = seen;
    double second_cpu = cpu_ms(s.pid());
    const double cpu_start = second_cpu;
    auto start = Clock::now();
    auto second_start = start;
    while (s.running()) {
        s.pump();
        auto now = Clock::now();
        if (s.raw().size() != seen) {
            seen = s.raw().size();
            std::vector<Shown> now_shown = snapshot(s);
            count_changes(shown, now_shown, f.running_cells, f.running_floor);
            shown = std::move(now_shown);
        }
        double in_second = std::chrono::duration<double>(now - second_start).count();
        if (in_second >= 1.0) {
            double cpu = cpu_ms(s.pid());
            if (cpu >= 0 && second_cpu >= 0)
                cpu_seconds.push_back((cpu - second_cpu) / in_second);
            byte_seconds.push_back(static_cast<double>(s.raw().size() - second_bytes) / in_second);
            second_cpu = cpu;
            second_bytes = s.raw().size();
            second_start = now;
        }
        if (std::chrono::duration<double>(now - start).count() >= seconds)
            break;
        usleep(2000);
    }
    f.running_bytes = static_cast<long>(s.raw().size() - bytes_start);
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    double cpu_end = cpu_ms(s.pid());
    if (elapsed > 0 && cpu_start >= 0 && cpu_end >= 0)
        f.cpu_rate = (cpu_end - cpu_start) / elapsed;
    f.cpu_p90 = percentile(cpu_seconds, 0.9);
    f.bytes_rate = elapsed > 0 ? static_cast<double>(f.running_bytes) / elapsed : 0;
    f.bytes_p90 = percentile(byte_seconds, 0.9);

    s.type(a.quit);
    if (!s.wait_exit(10) || s.exit_code() != 0)
        f.ok = false;
    f.ok = f.ok && (!a.steps || f.frames == stepped_frames) && f.bad_frame < 0;
    return f;
}

// a / b with two decimals, "-" where b is 0.
std::string quotient(long a, long b)
{
    if (b <= 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(a) / static_cast<double>(b));
    return text;
}

}  // namespace

int main(int argc, char *argv[])
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, also into a file
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: anim_bench [seconds running freely (more than 0)]\n");
        return 1;
    }
    std::printf("animation and clock benchmark: %dx%d, TERM=xterm-256color\n\n", screen_rows,
                screen_cols);
    std::vector<std::pair<const Animation *, Figures>> results;
    bool ok = true;
    const std::vector<Animation> list = animations();
    for (const Animation &a : list) {
        Figures f = run_animation(a, seconds);
        if (!f.built) {
            std::printf("%-14s(not installed, left out)\n", a.label.c_str());
            continue;
        }
        ok = ok && f.ok;
        results.push_back({&a, f});
    }

    std::printf("\n%d frames stepped one key at a time:\n", stepped_frames);
    std::printf("%-14s%12s%12s%11s%11s%9s%10s%10s\n", "", "bytes/frame", "cells/frame",
                "bytes/cell", "floor/cell", "x floor", "largest", "repaints");
    for (const auto &[a, f] : results) {
        if (!a->steps)
            continue;
        if (f.frames == 0) {
            std::printf("%-14sfailed to start\n", a->label.c_str());
            continue;
        }
        char repaints[32];
        std::snprintf(repaints, sizeof repaints, "%d (%d)", f.repaints, f.repaints_erased);
        std::printf("%-14s%12.1f%12.1f%11s%11s%9s%10zu%10s\n", a->label.c_str(),
                    static_cast<double>(f.bytes) / f.frames,
                    static_cast<double>(f.cells) / f.frames,
                    quotient(static_cast<long>(f.bytes), f.cells).c_str(),
                    quotient(f.floor_bytes, f.cells).c_str(),
                    quotient(static_cast<long>(f.bytes), f.floor_bytes).c_str(), f.largest, repaints);
        if (f.bad_frame > 0)
            std::printf("  %s: frame %d repaints the whole screen without erasing it\n",
                        a->label.c_str(), f.bad_frame);
    }

    std::printf("\nrunning freely for %.0f s (per second: over the run, and the 90th percentile\n"
                "of its seconds):\n",
                seconds);
    std::printf("%-14s%10s%10s%10s%10s%12s%11s%11s%9s\n", "", "cpu ms", "p90", "B/s", "p90",
                "cells/s", "bytes/cell", "floor/cell", "x floor");
    for (const auto &[a, f] : results) {
        std::printf("%-14s%10.2f%10.2f%10.0f%10.0f%12.1f%11s%11s%9s\n", a->label.c_str(),
                    f.cpu_rate, f.cpu_p90, f.bytes_rate, f.bytes_p90,
                    static_cast<double>(f.running_cells) / seconds,
                    quotient(f.running_bytes, f.running_cells).c_str(),
                    quotient(f.running_floor, f.running_cells).c_str(),
                    quotient(f.running_bytes, f.running_floor).c_str());
        if (!f.ok)
            std::printf("  %s: FAILED\n", a->label.c_str());
    }
    std::printf("\n(floor: a cursor address for each run of changed cells and a byte a cell;\n"
                " x floor: the bytes sent as a multiple of it; largest: bytes of the largest\n"
                " stepped frame; repaints: frames after the first that clear the whole\n"
                " screen, in brackets those in which the program had erased it: any other\n"
                " fails. Running freely, changes are read off the screen whenever output\n"
                " comes, so a cell changed twice between two looks counts once.)\n");
    return ok ? 0 : 1;
}
