// The viewer's benchmark, run by bench/run (never by ctest). On generated
// files and one 24x80 xterm-256color screen:
//   - the time from the program's start (its fork) to the first complete
//     screen, for view and for vim -R -u NONE -i NONE -n (vim without a
//     configuration, swap or viminfo file) in paired rounds, one of each a
//     round, the order taken in turn: the median and 90th percentile of
//     view's time as a share of vim's in the same round, on 10k, 100k, 1M
//     and 5M lines and a file of 10 KB lines; view's goal is at most 0.5
//     at the median and 0.6 at the 90th percentile on the 1M-line file, and
//     no worse on the others;
//   - the limit on this machine: the time to read the file from the page
//     cache and scan it once for newlines, on one thread (as view reads it)
//     and on up to eight, beside view's own time less its time on a
//     one-line file;
//   - on the 1M-line file, for view, less and less -N, the bytes sent for
//     the first screen, for a one-line scroll and a screenful each way, and
//     the peak resident memory, against view's goal: at most 1.1 times the
//     file's expanded size (a byte for every cell) plus 16 bytes per stored
//     line, on top of the program showing a one-line file.
//
// Usage: view_bench [rounds]   (default 11, at least 11)
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <pthread.h>
#include <sched.h>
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
constexpr int least_rounds = 11;
constexpr int costs_lines = 1000000;  // the file the output and memory are measured on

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
};

struct Figures {
    std::size_t first_bytes = 0;
    std::size_t line_bytes = 0;
    std::size_t page_bytes = 0;
    std::size_t page_back_bytes = 0;
    std::size_t line_back_bytes = 0;
    long peak_kib = 0;
    bool ok = true;
};

// A generated file: its lines' beginnings, as the first screen shows them.
struct Test_file {
    std::string label;
    std::string name;
    long lines = 0;                  // physical lines
    long stored = 0;                 // lines view stores (pieces)
    long cells = 0;                  // bytes without the newlines
    bool wide = false;               // lines of 10 KB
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

// Line i of the file of long lines: its number, then words to 10 KB.
std::string wide_text(long i)
{
    std::string out = line_text(i);
    unsigned long state = static_cast<unsigned long>(i) + 99;
    while (out.size() < 10240 - 12) {
        state = state * 6364136223846793005UL + 1442695040888963407UL;
        out += ' ';
        out += words[(state >> 33) % words.size()];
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

// The first screen is complete: the file's first line at the top, and the
// bottom row drawn (view: the number of its row; vim: the file's name in
// the message line, which comes last; a short file: its last line).
bool first_screen(const harness::Session &s, const Viewer &v, const Test_file &f)
{
    std::string head = line_text(0).substr(0, 7);
    if (s.row(v.text_row).find(head) == std::string::npos)
        return false;
    std::string bottom = s.row(screen_rows - 1);
    if (v.label == "view")
        return bottom.compare(0, 4, " 23:") == 0 && (f.stored < 23 || bottom.size() > 12);
    return bottom.find(f.name) != std::string::npos;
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

// Milliseconds from the start to the first complete screen, -1 on failure.
double time_to_first_screen(const Viewer &v, const std::string &dir, const Test_file &f)
{
    std::vector<std::string> args = v.args;
    args.push_back(f.name);
    // timed from the program's start, not the harness's own set-up
    harness::Session s(v.path, args, screen_options(dir));
    double at = -1;
    testing::AssertionResult r = s.wait_for(
        [&] {
            if (at < 0 && first_screen(s, v, f))
                at = std::chrono::duration<double, std::milli>(Clock::now() - s.started())
                         .count();
            return at >= 0;
        },
        v.label + "'s first screen of " + f.label, 120);
    if (!r)
        std::fprintf(stderr, "%s\n", r.message());
    s.type(v.quit);
    (void)s.wait_exit(10);
    return at;
}

// One run for the output figures: first screen, the scrolls and the quit.
Figures run_costs(const Viewer &v, const std::string &dir, const Test_file &f)
{
    Figures out;
    std::vector<std::string> args = v.args;
    args.push_back(f.name);
    harness::Session s(v.path, args, screen_options(dir));
    testing::AssertionResult r =
        s.wait_for([&] { return shows_from(s, v, 0, f.lines); }, v.label + "'s first screen", 120);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.message());
        out.ok = false;
        return out;
    }
    s.settle(200);
    out.peak_kib = peak_kib(s.pid());
    out.first_bytes = s.raw().size();
    out.line_bytes = cost_of(s, v, v.one_line, 1, f.lines, out.ok);
    out.page_bytes = cost_of(s, v, v.screenful, 1 + v.screenful_lines, f.lines, out.ok);
    out.page_back_bytes = cost_of(s, v, v.screenful_back, 1, f.lines, out.ok);
    out.line_back_bytes = cost_of(s, v, v.one_line_back, 0, f.lines, out.ok);
    s.type(v.quit);
    if (!s.wait_exit(10))
        out.ok = false;
    return out;
}

// The peak memory of a run that only shows the first screen.
long peak_of(const Viewer &v, const std::string &dir, const Test_file &f)
{
    std::vector<std::string> args = v.args;
    args.push_back(f.name);
    harness::Session s(v.path, args, screen_options(dir));
    if (!s.wait_for([&] { return first_screen(s, v, f); }, "the first screen", 120))
        return -1;
    s.settle(100);
    long kib = peak_kib(s.pid());
    s.type(v.quit);
    (void)s.wait_exit(10);
    return kib;
}

// The value below which share p of the sorted values lie (nearest rank).
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    std::size_t rank = static_cast<std::size_t>(p * static_cast<double>(v.size()) + 0.999999);
    rank = std::max<std::size_t>(1, std::min(rank, v.size()));
    return v[rank - 1];
}

double median(const std::vector<double> &v)
{
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    std::size_t n = s.size();
    return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

bool write_file(const std::string &path, Test_file &f)
{
    FILE *out = std::fopen(path.c_str(), "w");
    if (out == nullptr)
        return false;
    f.cells = 0;
    f.stored = 0;
    for (long i = 0; i < f.lines; ++i) {
        std::string t = f.wide ? wide_text(i) : line_text(i);
        f.cells += static_cast<long>(t.size());
        // pieces of at most 1023 bytes, the newline with the last
        f.stored += static_cast<long>(t.size() / 1023) + 1;
        std::fputs(t.c_str(), out);
        std::fputc('\n', out);
    }
    return std::fclose(out) == 0;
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

// ---- the limit: reading the file from the page cache and scanning it ----

struct Scan_slice {
    int fd;
    off_t from;
    off_t to;
    long newlines;
};

void *scan_slice(void *arg)
{
    auto *slice = static_cast<Scan_slice *>(arg);
    static thread_local std::array<char, 128 * 1024> buffer;
    slice->newlines = 0;
    for (off_t at = slice->from; at < slice->to;) {
        std::size_t want = static_cast<std::size_t>(
            std::min<off_t>(slice->to - at, static_cast<off_t>(buffer.size())));
        ssize_t n = pread(slice->fd, buffer.data(), want, at);
        if (n <= 0)
            break;
        const char *p = buffer.data();
        const char *end = p + n;
        while ((p = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
            ++slice->newlines;
            ++p;
        }
        at += n;
    }
    return nullptr;
}

// Milliseconds to read the file (already in the page cache) once and find
// its newlines, on threads threads, each a slice.
double scan_ms(const std::string &path, int threads)
{
    auto started = Clock::now();
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    struct stat st {};
    fstat(fd, &st);
    std::vector<Scan_slice> slices(static_cast<std::size_t>(threads));
    std::vector<pthread_t> ids(static_cast<std::size_t>(threads));
    off_t step = st.st_size / threads + 1;
    for (int k = 0; k < threads; ++k) {
        slices[static_cast<std::size_t>(k)] = {fd, step * k, std::min<off_t>(st.st_size, step * (k + 1)), 0};
        if (k > 0)
            pthread_create(&ids[static_cast<std::size_t>(k)], nullptr, scan_slice, &slices[static_cast<std::size_t>(k)]);
    }
    scan_slice(&slices[0]);
    for (int k = 1; k < threads; ++k)
        pthread_join(ids[static_cast<std::size_t>(k)], nullptr);
    close(fd);
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

int cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return CPU_COUNT(&set);
}

std::string fixed(double value, int decimals)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", decimals, value);
    return b;
}

}  // namespace

int main(int argc, char *argv[])
{
    dump_bytes = std::getenv("VIEW_BENCH_DUMP") != nullptr;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, also into a file
    int rounds = argc > 1 ? std::atoi(argv[1]) : least_rounds;
    if (rounds < least_rounds) {
        std::fprintf(stderr, "usage: view_bench [rounds (at least %d)]\n", least_rounds);
        return 1;
    }
    char tmpl[] = "/tmp/view-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string dir = tmpl;
    std::vector<Test_file> files = {
        {"10k lines", "l10k.txt", 10000, 0, 0, false},
        {"100k lines", "l100k.txt", 100000, 0, 0, false},
        {"1M lines", "l1m.txt", costs_lines, 0, 0, false},
        {"5M lines", "l5m.txt", 5000000, 0, 0, false},
        {"10 KB lines", "wide.txt", 6000, 0, 0, true},
    };
    Test_file tiny{"one line", "one.txt", 1, 0, 0, false};
    for (Test_file *f : {&files[0], &files[1], &files[2], &files[3], &files[4], &tiny}) {
        if (!write_file(dir + "/" + f->name, *f)) {
            std::perror("writing a test file");
            return 1;
        }
    }
    const Test_file &big = files[2];
    const int text_rows = screen_rows - 1;
    const std::string limit = "10000000";  // more lines than any file here
    const Viewer view = {"view", harness::program_path("view"), {"-n", limit}, 1, "n",
                         std::to_string(text_rows) + "n", text_rows,
                         std::to_string(text_rows) + "p", "p", "q"};
    std::string less = find_program("less");
    std::string vim = find_program("vim");
    const Viewer vim_viewer = {"vim", vim, {"-R", "-n", "-i", "NONE", "-u", "NONE"}, 0, "", "", 0,
                               "", "", ":q!\r"};
    bool ok = true;

    std::printf("view benchmark: %dx%d, TERM=xterm-256color, %d cores, %d paired rounds a file\n\n",
                screen_rows, screen_cols, cores(), rounds);

    // ---- time to the first screen, paired with vim ----
    if (vim.empty()) {
        std::printf("vim is not installed: the start-up ratios are left out\n\n");
    } else {
        std::printf("time to the first screen, view against vim -R -u NONE -i NONE -n (ms):\n");
        std::printf("%-12s%9s%10s%9s%10s%10s%10s%8s\n", "", "view med", "view p90", "vim med",
                    "vim p90", "ratio med", "ratio p90", "goal");
        double big_median = 0;
        double big_p90 = 0;
        std::vector<std::pair<std::string, std::pair<double, double>>> others;
        for (const Test_file &f : files) {
            std::vector<double> mine;
            std::vector<double> theirs;
            std::vector<double> ratios;
            for (int round = 0; round < rounds; ++round) {
                double a = 0;
                double b = 0;
                // in turn first, so that neither always finds the other's traces
                if (round % 2 == 0) {
                    a = time_to_first_screen(view, dir, f);
                    b = time_to_first_screen(vim_viewer, dir, f);
                } else {
                    b = time_to_first_screen(vim_viewer, dir, f);
                    a = time_to_first_screen(view, dir, f);
                }
                if (a < 0 || b <= 0) {
                    ok = false;
                    continue;
                }
                mine.push_back(a);
                theirs.push_back(b);
                ratios.push_back(a / b);
            }
            if (ratios.empty()) {
                std::printf("%-12sfailed\n", f.label.c_str());
                continue;
            }
            double rm = median(ratios);
            double rp = percentile(ratios, 0.9);
            std::string goal = "-";
            if (&f == &big) {
                big_median = rm;
                big_p90 = rp;
                goal = rm <= 0.5 && rp <= 0.6 ? "met" : "NOT met";
            } else {
                others.push_back({f.label, {rm, rp}});
            }
            std::printf("%-12s%9.1f%10.1f%9.1f%10.1f%10.2f%10.2f%8s\n", f.label.c_str(),
                        median(mine), percentile(mine, 0.9), median(theirs),
                        percentile(theirs, 0.9), rm, rp, goal.c_str());
        }
        std::printf("  goal on 1M lines: ratio median at most 0.50 and 90th percentile at most "
                    "0.60: %s\n",
                    big_median <= 0.5 && big_p90 <= 0.6 ? "met" : "NOT met");
        for (const auto &[label, pair] : others) {
            bool no_worse = pair.first <= std::max(big_median, 0.5) &&
                            pair.second <= std::max(big_p90, 0.6);
            std::printf("  %-11s no worse than 1M lines (or the goal): %s\n", label.c_str(),
                        no_worse ? "yes" : "NO");
        }
        std::printf("\n");
    }

    // ---- the limit ----
    {
        std::vector<double> one;
        std::vector<double> several;
        std::vector<double> starts;
        std::vector<double> bases;
        int readers = std::min(cores(), 8);
        for (int round = 0; round < rounds; ++round) {
            one.push_back(scan_ms(dir + "/" + big.name, 1));
            several.push_back(scan_ms(dir + "/" + big.name, readers));
            starts.push_back(time_to_first_screen(view, dir, big));
            bases.push_back(time_to_first_screen(view, dir, tiny));
        }
        double load = median(starts) - median(bases);
        std::printf("the limit on 1M lines (%.1f MB), medians of %d rounds:\n",
                    static_cast<double>(big.cells + big.lines) / 1e6, rounds);
        std::printf("  reading it from the page cache and scanning it once: %.1f ms on one thread, "
                    "%.1f ms on %d\n",
                    median(one), median(several), readers);
        std::printf("  view's first screen: %.1f ms; of a one-line file: %.1f ms; the difference, "
                    "its load: %.1f ms,\n  %.2f of the one-thread limit, %.2f of the %d-thread one\n\n",
                    median(starts), median(bases), load, load / median(one),
                    load / median(several), readers);
    }

    // ---- output and memory on 1M lines ----
    std::vector<Viewer> viewers = {view};
    if (!less.empty()) {
        viewers.push_back({"less", less, {}, 0, "j", " ", text_rows, "b", "k", "q"});
        viewers.push_back({"less -N", less, {"-N"}, 0, "j", " ", text_rows, "b", "k", "q"});
    }
    std::vector<Figures> results;
    for (const Viewer &v : viewers) {
        Figures f = run_costs(v, dir, big);
        std::vector<double> peaks = {static_cast<double>(f.peak_kib)};
        for (int i = 1; i < 5 && f.ok; ++i)
            peaks.push_back(static_cast<double>(peak_of(v, dir, big)));
        f.peak_kib = static_cast<long>(median(peaks));
        ok = ok && f.ok;
        results.push_back(f);
    }
    std::vector<double> base;
    for (int i = 0; i < 5; ++i)
        base.push_back(static_cast<double>(peak_of(view, dir, tiny)));
    double baseline_kib = median(base);
    double goal_kib = baseline_kib + (1.1 * static_cast<double>(big.cells - tiny.cells) +
                                      16.0 * static_cast<double>(big.stored - 1)) / 1024.0;
    long vim_kib = vim.empty() ? -1 : peak_of(vim_viewer, dir, big);

    std::printf("output and memory on 1M lines:\n%-28s", "");
    for (const Viewer &v : viewers)
        std::printf("%12s", v.label.c_str());
    std::printf("\n");
    auto row = [&](const char *name, const std::function<std::string(const Figures &)> &cell) {
        std::printf("%-28s", name);
        for (const Figures &f : results)
            std::printf("%12s", !f.ok ? "failed" : cell(f).c_str());
        std::printf("\n");
    };
    row("bytes, first screen", [](const Figures &f) { return std::to_string(f.first_bytes); });
    row("bytes, one line forward", [](const Figures &f) { return std::to_string(f.line_bytes); });
    row("bytes, screenful forward", [](const Figures &f) { return std::to_string(f.page_bytes); });
    row("bytes, screenful back", [](const Figures &f) { return std::to_string(f.page_back_bytes); });
    row("bytes, one line back", [](const Figures &f) { return std::to_string(f.line_back_bytes); });
    row("peak memory, MiB", [](const Figures &f) {
        return fixed(static_cast<double>(f.peak_kib) / 1024.0, 1);
    });
    std::printf("\n(a screenful is \"%dn\" for view, its count echoed on the title row and\n"
                " the title put back, and space and b for less; both move %d lines)\n",
                text_rows, text_rows);

    const Figures &mine = results[0];
    std::printf("\nview memory: %ld KiB measured; goal %.0f KiB = baseline %.0f KiB (a one-line "
                "file)\n             + 1.1 x %.0f KiB expanded + 16 B x %ld lines: %.2f of the "
                "goal, %s\n",
                mine.peak_kib, goal_kib, baseline_kib, static_cast<double>(big.cells) / 1024.0,
                big.stored, static_cast<double>(mine.peak_kib) / goal_kib,
                static_cast<double>(mine.peak_kib) <= goal_kib ? "met" : "NOT met");
    if (vim_kib > 0)
        std::printf("view memory against vim's (%.1f MiB): %.2f\n",
                    static_cast<double>(vim_kib) / 1024.0,
                    static_cast<double>(mine.peak_kib) / static_cast<double>(vim_kib));

    // Output cost, figure by figure: "at most" where view sends no more.
    std::printf("\nview's output against less (bytes):\n");
    for (std::size_t i = 1; i < viewers.size(); ++i) {
        if (!results[i].ok || !mine.ok)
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

    for (const Test_file *f : {&files[0], &files[1], &files[2], &files[3], &files[4], &tiny})
        unlink((dir + "/" + f->name).c_str());
    rmdir(dir.c_str());
    return ok ? 0 : 1;
}
