// The animations' benchmark, run by bench/run (never by ctest): each of
// worms, raindrops and fireworks that is built runs on one 24x80
// xterm-256color screen, and for each it reports
//   - the bytes sent per frame, the screen cells a frame changes (as the
//     emulator shows them: character, colours or attributes) and the bytes
//     per changed cell, over frames stepped one key at a time ('s', then a
//     key per frame), so that every frame is measured whole;
//   - the processor time (user and system) per second of running freely.
// It also checks that no frame after the first repaints the whole screen
// (sends a clear-screen sequence) unless the program erased it in that
// frame: nothing that was on the screen before is still there unchanged,
// and nine tenths of it at least are blank. The largest frame is shown too, since
// a frame can cost far more than its changed cells without any clear.
//
// Usage: anim_bench [seconds]   (default 3: how long each one runs freely)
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

namespace {

using Clock = std::chrono::steady_clock;

constexpr int screen_rows = 24;
constexpr int screen_cols = 80;
constexpr int stepped_frames = 100;

struct Animation {
    const char *name;
    std::vector<std::string> args;
};

const std::array<Animation, 3> animations = {{
    {"worms", {}},
    {"raindrops", {}},
    {"fireworks", {}},
}};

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
    double cpu_ms_per_s = 0;
    double running_bytes_per_s = 0;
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

// The process waits in a read of its standard input: -1 when that cannot be
// told, 1 when it does, 0 when it does not.
int reading_keys(pid_t pid)
{
    std::string call = read_file("/proc/" + std::to_string(pid) + "/syscall");
    if (call.empty())
        return -1;
    return call.compare(0, 6, "0 0x0 ") == 0 ? 1 : 0;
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
    std::string path = harness::program_path(a.name);
    if (access(path.c_str(), X_OK) != 0)
        return f;
    f.built = true;

    harness::Options o;
    o.rows = screen_rows;
    o.cols = screen_cols;
    harness::Session s(a.name, a.args, o);
    // stopped at once: the first frame (or the first few) is the start
    s.type("s");
    if (!s.wait_ready()) {
        f.ok = false;
        return f;
    }
    wait_for_frame(s, 0);
    s.settle(300);
    std::vector<Shown> before = snapshot(s);
    for (int n = 0; n < stepped_frames && s.running(); ++n) {
        std::size_t mark = s.raw().size();
        long switches = voluntary_switches(s.pid());
        s.type("x");
        wait_for_frame(s, switches);
        std::vector<Shown> after = snapshot(s);
        for (std::size_t i = 0; i < after.size() && i < before.size(); ++i) {
            if (!same(before[i], after[i]))
                ++f.cells;
        }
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

    // running freely: processor time and output over the wall clock
    s.type(" ");
    double cpu_before = cpu_ms(s.pid());
    std::size_t bytes_before = s.raw().size();
    auto start = Clock::now();
    double elapsed = 0;
    (void)s.wait_for(
        [&] {
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            return elapsed >= seconds;
        },
        "the free run", seconds + 10);
    double cpu_after = cpu_ms(s.pid());
    if (cpu_before >= 0 && cpu_after >= 0 && elapsed > 0)
        f.cpu_ms_per_s = (cpu_after - cpu_before) / elapsed;
    if (elapsed > 0)
        f.running_bytes_per_s = static_cast<double>(s.raw().size() - bytes_before) / elapsed;

    s.type("q");
    if (!s.wait_exit(10) || s.exit_code() != 0)
        f.ok = false;
    f.ok = f.ok && f.frames == stepped_frames && f.bad_frame < 0;
    return f;
}

}  // namespace

int main(int argc, char *argv[])
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: anim_bench [seconds running freely (more than 0)]\n");
        return 1;
    }
    std::printf("animation benchmark: %dx%d, TERM=xterm-256color, %d frames stepped one key "
                "at a time,\n%.0f s running freely\n\n",
                screen_rows, screen_cols, stepped_frames, seconds);
    std::printf("%-11s%12s%12s%12s%10s%14s%13s%10s\n", "", "bytes/frame", "cells/frame",
                "bytes/cell", "largest", "cpu ms per s", "running B/s", "repaints");
    bool ok = true;
    for (const Animation &a : animations) {
        Figures f = run_animation(a, seconds);
        if (!f.built) {
            std::printf("%-11s(not built, left out)\n", a.name);
            continue;
        }
        if (f.frames == 0) {
            std::printf("%-11sfailed to start\n", a.name);
            ok = false;
            continue;
        }
        double per_frame = static_cast<double>(f.bytes) / f.frames;
        double cells = static_cast<double>(f.cells) / f.frames;
        double per_cell = f.cells > 0 ? static_cast<double>(f.bytes) / f.cells : 0;
        char repaints[32];
        std::snprintf(repaints, sizeof repaints, "%d (%d)", f.repaints, f.repaints_erased);
        std::printf("%-11s%12.1f%12.1f%12.2f%10zu%14.2f%13.0f%10s\n", a.name, per_frame, cells,
                    per_cell, f.largest, f.cpu_ms_per_s, f.running_bytes_per_s, repaints);
        if (f.bad_frame > 0)
            std::printf("  %s: frame %d repaints the whole screen without erasing it\n", a.name,
                        f.bad_frame);
        if (!f.ok)
            std::printf("  %s: FAILED (%d of %d frames measured)\n", a.name, f.frames,
                        stepped_frames);
        ok = ok && f.ok;
    }
    std::printf("\n(largest: bytes of the largest stepped frame; running B/s: bytes sent per\n"
                " second running freely; repaints: frames after the first that clear the\n"
                " whole screen, in brackets those in which the program had erased it: any\n"
                " other fails)\n");
    return ok ? 0 : 1;
}
