// The viewer's benchmark, run by bench/run (never by ctest): on one generated
// file of a million lines and one 24x80 xterm-256color screen it measures,
// for view, less, less -N and vim -R side by side,
//   - the bytes sent for the first screen, for a one-line scroll and for a
//     screenful forward;
//   - the time from the start to the first complete screen, and the peak
//     resident memory then;
// and holds view to its goals: peak memory at most 1.1 times the file's
// expanded size (a byte for every cell) plus 16 bytes per stored line, on top
// of the baseline of the program showing a one-line file; and the time to the
// first screen at most half that of vim -R, where vim is installed.
//
// Usage: view_bench [lines]   (default 1000000)
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "harness.h"

namespace {

bool dump_bytes = false;  // VIEW_BENCH_DUMP set: print what each key made the program send

using Clock = std::chrono::steady_clock;

constexpr int screen_rows = 24;
constexpr int screen_cols = 80;
constexpr int runs = 5;  // start-up figures are the median of this many

constexpr std::array<const char *, 24> words = {
    "curses", "window", "refresh", "terminal", "scroll", "region", "cell",   "line",
    "update", "cursor", "screen",  "buffer",   "width",  "height", "column", "row",
    "insert", "delete", "erase",   "attribute", "colour", "pair",  "pad",    "key",
};

// What a program is asked to do, and where it shows the file's lines.
struct Viewer {
    std::string label;
    std::string path;                // absolute
    std::vector<std::string> args;   // the file's name is appended
    int text_row;                    // screen row of the top line
    std::string one_line;            // keys that scroll one line forward
    std::string screenful;           // keys that move a screenful forward
    int screenful_lines;             // how far that moves
    std::string screenful_back;      // and back
    std::string one_line_back;
    std::string quit;
    bool costs;                      // output costs measured too
};

struct Figures {
    std::size_t first_bytes = 0;
    std::size_t line_bytes = 0;
    std::size_t page_bytes = 0;
    std::size_t page_back_bytes = 0;
    std::size_t line_back_bytes = 0;
    double start_ms = 0;
    long peak_kib = 0;
    bool ok = true;
    bool costs = false;
};

// Line i (0-based) of the generated file: its number, then words chosen by a
// fixed sequence, 40 to 70 characters in all, so that no program here folds
// it on 80 columns, line numbers included.
std::string line_text(long i)
{
    char head[32];
    std::snprintf(head, sizeof head, "%07ld", i + 1);
    std::string out = head;
    unsigned long state = static_cast<unsigned long>(i) * 2654435761UL + 12345;
    std::size_t target = 40 + state % 31;
    while (out.size() < target) {
        state = state * 6364136223846793005UL + 1442695040888963407UL;
        const char *w = words[(state >> 33) % words.size()];
        if (out.size() + 1 + std::strlen(w) > 70)
            break;
        out += ' ';
        out += w;
    }
    return out;
}

long peak_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

harness::Options screen_options(const std::string &dir)
{
    harness::Options o;
    o.rows = screen_rows;
    o.cols = screen_cols;
    o.cwd = dir;
    // no user settings, history or swap files for the others
    o.env = {"LESS=", "LESSHISTFILE=-", "LESSKEYIN=/dev/null", "LESSOPEN=", "LESSCLOSE="};
    return o;
}

// The screen shows line top (0-based) on the viewer's text row, and the
// lines after it below, as far as the file has them.
bool shows_from(const harness::Session &s, const Viewer &v, long top, long lines)
{
    for (int k : {0, 10, 20}) {
        if (top + k >= lines)
            break;
        if (s.row(v.text_row + k).find(line_text(top + k)) == std::string::npos)
            return false;
    }
    return true;
}

// Types keys and returns the bytes the program sent until the screen shows
// the file from top and has been quiet for a while.
std::size_t cost_of(harness::Session &s, const Viewer &v, const std::string &keys, long top,
                    long lines, bool &ok)
{
    s.settle(200);
    std::size_t mark = s.raw().size();
    s.type(keys);
    testing::AssertionResult r =
        s.wait_for([&] { return shows_from(s, v, top, lines); }, v.label + " after a key", 30);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.message());
        ok = false;
    }
    s.settle(200);
    if (dump_bytes) {
        std::string sent = s.raw().substr(mark);
        std::string shown;
        for (unsigned char c : sent) {
            if (c == 0x1b) {
                shown += "\\e";
            } else if (c < 0x20 || c == 0x7f) {
                char b[8];
                std::snprintf(b, sizeof b, "\\x%02x", c);
                shown += b;
            } else {
                shown += static_cast<char>(c);
            }
        }
        std::fprintf(stderr, "%s [%s]: %s\n\n", v.label.c_str(), keys.c_str(), shown.c_str());
    }
    return s.raw().size() - mark;
}

// One run: start, first screen, and (when costs) the scrolls and the quit.
Figures run_viewer(const Viewer &v, const std::string &dir, const std::string &file, long lines,
                   bool costs)
{
    Figures f;
    std::vector<std::string> args = v.args;
    args.push_back(file);
    auto started = Clock::now();
    harness::Session s(v.path, args, screen_options(dir));
    double at = -1;
    testing::AssertionResult r = s.wait_for(
        [&] {
            if (at < 0 && shows_from(s, v, 0, lines))
                at = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            return at >= 0;
        },
        v.label + "'s first screen", 120);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.message());
        f.ok = false;
        return f;
    }
    f.start_ms = at;
    s.settle(200);
    f.peak_kib = peak_kib(s.pid());
    f.first_bytes = s.raw().size();
    f.costs = costs;
    if (costs) {
        f.line_bytes = cost_of(s, v, v.one_line, 1, lines, f.ok);
        f.page_bytes = cost_of(s, v, v.screenful, 1 + v.screenful_lines, lines, f.ok);
        f.page_back_bytes = cost_of(s, v, v.screenful_back, 1, lines, f.ok);
        f.line_back_bytes = cost_of(s, v, v.one_line_back, 0, lines, f.ok);
    }
    s.type(v.quit);
    if (!s.wait_exit(10))
        f.ok = false;
    return f;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool write_file(const std::string &path, long lines, long &cells)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    cells = 0;
    for (long i = 0; i < lines; ++i) {
        std::string t = line_text(i);
        cells += static_cast<long>(t.size());
        std::fputs(t.c_str(), f);
        std::fputc('\n', f);
    }
    return std::fclose(f) == 0;
}

std::string find_program(const char *name)
{
    for (const char *dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        std::string p = std::string(dir) + "/" + name;
        if (access(p.c_str(), X_OK) == 0)
            return p;
    }
    return "";
}

}  // namespace

int main(int argc, char *argv[])
{
    dump_bytes = std::getenv("VIEW_BENCH_DUMP") != nullptr;
    long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    if (lines < 100) {
        std::fprintf(stderr, "usage: view_bench [lines (at least 100)]\n");
        return 1;
    }
    char tmpl[] = "/tmp/view-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string dir = tmpl;
    long cells = 0;
    long tiny_cells = 0;
    if (!write_file(dir + "/big.txt", lines, cells) || !write_file(dir + "/one.txt", 1, tiny_cells)) {
        std::perror("writing the test file");
        return 1;
    }
    struct stat st {};
    stat((dir + "/big.txt").c_str(), &st);

    const int text_rows = screen_rows - 1;
    std::vector<Viewer> viewers = {
        {"view", harness::program_path("view"), {"-n", std::to_string(lines)}, 1, "n",
         std::to_string(text_rows) + "n", text_rows, std::to_string(text_rows) + "p", "p", "q", true},
    };
    std::string less = find_program("less");
    std::string vim = find_program("vim");
    if (!less.empty()) {
        viewers.push_back({"less", less, {}, 0, "j", " ", text_rows, "b", "k", "q", true});
        viewers.push_back({"less -N", less, {"-N"}, 0, "j", " ", text_rows, "b", "k", "q", true});
    }
    // vim for the start-up only; no user settings, swap or viminfo file
    if (!vim.empty())
        viewers.push_back({"vim -R", vim, {"-R", "-n", "-i", "NONE", "-u", "NONE"}, 0, "", "",
                           0, "", "", ":q!\r", false});

    std::vector<Figures> results;
    bool ok = true;
    for (const Viewer &v : viewers) {
        Figures f = run_viewer(v, dir, "big.txt", lines, v.costs);
        std::vector<double> times = {f.start_ms};
        std::vector<double> peaks = {static_cast<double>(f.peak_kib)};
        for (int i = 1; i < runs && f.ok; ++i) {
            Figures again = run_viewer(v, dir, "big.txt", lines, false);
            times.push_back(again.start_ms);
            peaks.push_back(static_cast<double>(again.peak_kib));
            f.ok = f.ok && again.ok;
        }
        f.start_ms = median(times);
        f.peak_kib = static_cast<long>(median(peaks));
        ok = ok && f.ok;
        results.push_back(f);
    }

    // view's baseline: the same program showing a one-line file.
    Viewer tiny = viewers[0];
    tiny.args = {"-n", "1"};
    std::vector<double> base;
    for (int i = 0; i < runs; ++i) {
        Figures f = run_viewer(tiny, dir, "one.txt", 1, false);
        ok = ok && f.ok;
        base.push_back(static_cast<double>(f.peak_kib));
    }
    double baseline_kib = median(base);
    double goal_kib = baseline_kib + (1.1 * static_cast<double>(cells - tiny_cells) +
                                      16.0 * static_cast<double>(lines - 1)) / 1024.0;

    std::printf("view benchmark: %ld lines (%.1f MB), %dx%d, TERM=xterm-256color\n\n", lines,
                static_cast<double>(st.st_size) / 1e6, screen_rows, screen_cols);
    std::printf("%-28s", "");
    for (const Viewer &v : viewers)
        std::printf("%12s", v.label.c_str());
    std::printf("\n");
    auto row = [&](const char *name, bool bytes,
                   const std::function<std::string(const Figures &)> &cell) {
        std::printf("%-28s", name);
        for (const Figures &f : results)
            std::printf("%12s", !f.ok ? "failed" : bytes && !f.costs ? "-" : cell(f).c_str());
        std::printf("\n");
    };
    row("bytes, first screen", true, [](const Figures &f) { return std::to_string(f.first_bytes); });
    row("bytes, one line forward", true, [](const Figures &f) { return std::to_string(f.line_bytes); });
    row("bytes, screenful forward", true, [](const Figures &f) { return std::to_string(f.page_bytes); });
    row("bytes, screenful back", true, [](const Figures &f) { return std::to_string(f.page_back_bytes); });
    row("bytes, one line back", true, [](const Figures &f) { return std::to_string(f.line_back_bytes); });
    row("ms to the first screen", false, [](const Figures &f) {
        char b[32];
        std::snprintf(b, sizeof b, "%.0f", f.start_ms);
        return std::string(b);
    });
    row("peak memory, MiB", false, [](const Figures &f) {
        char b[32];
        std::snprintf(b, sizeof b, "%.1f", static_cast<double>(f.peak_kib) / 1024.0);
        return std::string(b);
    });
    std::printf("\n(a screenful is \"%dn\" for view, its count echoed on the title row and\n"
                " the title put back, and space and b for less; both move %d lines)\n",
                text_rows, text_rows);

    const Figures &mine = results[0];
    std::printf("\nview memory: %ld KiB measured; goal %.0f KiB = baseline %.0f KiB (a one-line "
                "file)\n             + 1.1 x %.0f KiB expanded + 16 B x %ld lines: %.2f of the "
                "goal, %s\n",
                mine.peak_kib, goal_kib, baseline_kib, static_cast<double>(cells) / 1024.0, lines,
                static_cast<double>(mine.peak_kib) / goal_kib,
                static_cast<double>(mine.peak_kib) <= goal_kib ? "met" : "NOT met");
    for (std::size_t i = 1; i < viewers.size(); ++i) {
        if (viewers[i].label != "vim -R" || !results[i].ok || !mine.ok)
            continue;
        double time_ratio = mine.start_ms / results[i].start_ms;
        std::printf("view start-up: %.0f ms against vim -R's %.0f ms: %.2f of it (goal at most "
                    "0.50), %s\n",
                    mine.start_ms, results[i].start_ms, time_ratio,
                    time_ratio <= 0.5 ? "met" : "NOT met");
        std::printf("view memory against vim -R's: %.2f\n",
                    static_cast<double>(mine.peak_kib) / static_cast<double>(results[i].peak_kib));
    }

    // Output cost, figure by figure: "at most" where view sends no more.
    std::printf("\nview's output against less (bytes):\n");
    for (std::size_t i = 1; i < viewers.size(); ++i) {
        if (!results[i].costs || !results[i].ok || !mine.ok)
            continue;
        const Figures &other = results[i];
        const std::pair<const char *, std::pair<std::size_t, std::size_t>> figures[] = {
            {"first screen", {mine.first_bytes, other.first_bytes}},
            {"one line forward", {mine.line_bytes, other.line_bytes}},
            {"screenful forward", {mine.page_bytes, other.page_bytes}},
            {"screenful back", {mine.page_back_bytes, other.page_back_bytes}},
            {"one line back", {mine.line_back_bytes, other.line_back_bytes}},
        };
        std::printf("  against %s:\n", viewers[i].label.c_str());
        for (const auto &[name, pair] : figures)
            std::printf("    %-18s %6zu vs %6zu  %s\n", name, pair.first, pair.second,
                        pair.first <= pair.second ? "at most" : "more");
    }

    unlink((dir + "/big.txt").c_str());
    unlink((dir + "/one.txt").c_str());
    rmdir(dir.c_str());
    return ok ? 0 : 1;
}
