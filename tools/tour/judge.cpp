// The terminal the tour plays on, judged: at each checkpoint its own
// screen is read back (tmux's capture, screen's hardcopy, or the
// checksums of a terminal that answers DECRQCRA) and compared with the
// expected screen, as the emulator's is.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "readback.h"
#include "tour.h"

namespace tour {

namespace {

constexpr int probe_ms = 300;         // for an unknown terminal to answer a checksum
constexpr int answer_ms = 5000;       // for the terminal's answers, at most
constexpr double readback_seconds = 1.0;  // for a multiplexer's screen to show what it took

Readback_choice choice;   // how the terminal is read back, or why not
std::string name;         // its name in the known differences

// The ranks of the verdicts a side may have, the worst highest.
int rank(Verdict v)
{
    switch (v) {
    case VERDICT_OK: return 0;
    case VERDICT_FIXED: return 1;
    case VERDICT_KNOWN: return 2;
    case VERDICT_NOT_COMPARED: return 3;
    default: return 4;
    }
}

void worsen(Verdict &side, Verdict shot)
{
    if (rank(shot) > rank(side))
        side = shot;
}

int scaled_ms(int ms)
{
    return static_cast<int>(ms * setting.wait_scale);
}

// Waits until the terminal has dealt with everything written to it before:
// it answers a cursor report only after that. Other input goes to keys;
// false when no answer came. The cursor's place (0-based) is the answer.
bool round_trip(std::string &keys, int &row, int &col)
{
    tcdrain(STDOUT_FILENO);
    constexpr char report[] = "\033[6n";
    write_all(STDOUT_FILENO, report, sizeof report - 1);
    auto deadline = Clock::now() + std::chrono::milliseconds(scaled_ms(answer_ms));
    std::string got;
    for (std::size_t from = 0;;) {
        // the last answer of all that came is to this report: the terminal
        // may also have answered the programs' questions before
        for (std::size_t esc = got.find("\033[", from); esc != std::string::npos;
             esc = got.find("\033[", esc + 1)) {
            std::size_t end = got.find_first_not_of("0123456789;", esc + 2);
            if (end == std::string::npos)
                break;
            if (got[end] == 'R' && got.find("\033[", end) == std::string::npos &&
                std::sscanf(got.c_str() + esc + 2, "%d;%d", &row, &col) == 2) {
                keys += got.substr(0, esc) + got.substr(end + 1);
                --row;
                --col;
                return true;
            }
        }
        from = got.size() > 16 ? got.size() - 16 : 0;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            break;
        std::array<char, 256> buf{};
        ssize_t n = ready > 0 ? read(STDIN_FILENO, buf.data(), buf.size()) : 0;
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            break;
        if (n > 0)
            got.append(buf.data(), static_cast<std::size_t>(n));
    }
    keys += got;
    return false;
}

// The screen of a multiplexer, read until it shows want or the time is
// up (it draws what it has taken when it gets to it).
Comparison read_multiplexer(const Grid &want, std::string &screen, std::string &keys)
{
    int row = -1;
    int col = -1;
    bool answered = round_trip(keys, row, col);
    auto deadline = Clock::now() + std::chrono::milliseconds(scaled_ms(readback_seconds * 1000));
    for (;;) {
        Readback rb;
        if (choice.kind == Readback_kind::TMUX) {
            rb = read_tmux(choice.target, choice.pane);
        } else {
            // its size is this terminal's, its cursor the one just reported
            rb = read_screen_hardcopy(choice.target, choice.pane, want.rows, want.cols);
            rb.grid.cursor_row = answered ? row : -1;
            rb.grid.cursor_col = answered ? col : -1;
        }
        Comparison cmp;
        if (!rb.read) {
            cmp.what = rb.why;
            return cmp;
        }
        cmp = compare_grids(want, rb.grid, SIZE_MAX);
        screen = screen_text_from_grid(rb.grid);
        if (!cmp.compared || cmp.cells_differing == 0 || Clock::now() >= deadline)
            return cmp;
        poll(nullptr, 0, 50);
    }
}

std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The name of the ancestor that holds the master side of the terminal on
// standard output: the terminal itself. "" when it cannot be told.
std::string terminal_holder()
{
    const char *tty = ttyname(STDOUT_FILENO);
    int index = -1;
    if (tty == nullptr || std::sscanf(tty, "/dev/pts/%d", &index) != 1)
        return "";
    std::string wanted = "tty-index:\t" + std::to_string(index) + "\n";
    for (pid_t pid = getppid(); pid > 1;) {
        std::string proc = "/proc/" + std::to_string(pid);
        if (DIR *d = opendir((proc + "/fd").c_str())) {
            bool holds = false;
            while (dirent *e = readdir(d)) {
                std::array<char, 64> link{};
                std::string fd = proc + "/fd/" + e->d_name;
                ssize_t n = readlink(fd.c_str(), link.data(), link.size() - 1);
                if (n > 0 && std::string(link.data(), static_cast<std::size_t>(n)).find("ptmx") !=
                                 std::string::npos &&
                    file_text(proc + "/fdinfo/" + e->d_name).find(wanted) != std::string::npos)
                    holds = true;
            }
            closedir(d);
            if (holds) {
                std::string comm = file_text(proc + "/comm");
                return comm.substr(0, comm.find('\n'));
            }
        }
        std::string stat = file_text(proc + "/stat");
        std::size_t close = stat.rfind(')');
        int parent = 0;
        if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) != 1)
            break;
        pid = parent;
    }
    return "";
}

// The terminal the variables name is the one that holds this terminal
// (else the tour runs on another, a test's say, inside a tmux pane).
bool holder_agrees(const std::string &holder)
{
    switch (choice.kind) {
    case Readback_kind::TMUX: return holder.compare(0, 4, "tmux") == 0;
    case Readback_kind::SCREEN: return holder == "screen" || holder == "SCREEN";
    case Readback_kind::CHECKSUM: return holder == "xterm";
    case Readback_kind::NONE: break;
    }
    return true;
}

}  // namespace

void choose_terminal_readback()
{
    choice = choose_readback(terminal_env());
    std::string holder = terminal_holder();
    if (!holder.empty() && !holder_agrees(holder)) {
        choice.kind = Readback_kind::NONE;
        choice.why = "not read back: this terminal is " + holder + "'s, not " +
                     choice.why.substr(0, choice.why.find(':'));
    }
    switch (choice.kind) {
    case Readback_kind::TMUX: name = "tmux"; return;
    case Readback_kind::SCREEN: name = "screen"; return;
    case Readback_kind::CHECKSUM: name = "xterm"; return;
    case Readback_kind::NONE: break;
    }
    // the terminals that call themselves xterm may answer xterm's checksums;
    // no other type is sent a sequence it may not know
    if (setting.term.compare(0, 5, "xterm") != 0 || !setting.user_tty)
        return;
    std::string keys;
    bool answers = probe_checksum(STDIN_FILENO, STDOUT_FILENO, scaled_ms(probe_ms), keys);
    take_user_keys(keys);
    if (!answers) {
        choice.why += ", nor does it answer DECRQCRA";
        return;
    }
    choice.kind = Readback_kind::CHECKSUM;
    const char *program = std::getenv("TERM_PROGRAM");
    name = program != nullptr && *program != '\0' ? program : setting.term;
    choice.why = "the terminal (TERM=" + setting.term + ", known as " + name +
                 "): DECRQCRA checksums of characters and attributes, no colours";
}

std::string terminal_readback_words()
{
    return choice.why;
}

std::string terminal_name()
{
    return choice.kind == Readback_kind::NONE ? "" : name;
}

namespace {

// A cell as the read-back names it, "'X' bold fg1", cut into its
// characters and its look, as the other differences keep them; a text in
// another form stays whole.
void split_cell(const std::string &named, std::string &text, std::string &style)
{
    if (named.size() < 2 || named[0] != '\'')
        return;
    for (std::size_t p = named.size() - 1; p >= 1; --p) {
        if (named[p] == '\'' && (p + 1 == named.size() || named[p + 1] == ' ')) {
            text = named.substr(1, p - 1);
            style = p + 2 < named.size() ? named.substr(p + 2) : "";
            return;
        }
    }
}

}  // namespace

void judge_terminal(const std::string &shot, const std::string &expected, int rows, int cols,
                    Result &result, const std::string &unseen)
{
    Terminal_judgement &side = result.terminal;
    if (!side.played)
        return;
    Terminal_shot ts;
    ts.shot = shot;
    auto not_compared = [&](const std::string &why) {
        ts.what = why;
        if (side.why.empty())
            side.why = why;
        ++side.not_compared;
        if (side.compared == 0)
            worsen(side.verdict, VERDICT_NOT_COMPARED);
        side.shots.push_back(ts);
    };
    if (choice.kind == Readback_kind::NONE)
        return not_compared(choice.why);
    if (!unseen.empty())
        return not_compared(unseen);
    if (!setting.comparing)
        return not_compared("no expected screens at " + std::to_string(setting.cols) + "x" +
                            std::to_string(setting.rows));
    Grid want;
    std::string why;
    if (expected.empty() || !grid_from_screen_text(expected, want, why))
        return not_compared(expected.empty() ? "no expected screen" : "the expected screen: " + why);
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && (ws.ws_row != rows || ws.ws_col != cols))
        return not_compared("the terminal is " + std::to_string(ws.ws_col) + "x" +
                            std::to_string(ws.ws_row) + ", the program's screen " +
                            std::to_string(cols) + "x" + std::to_string(rows));
    std::string keys;
    Comparison cmp;
    if (choice.kind == Readback_kind::CHECKSUM)
        cmp = compare_by_checksum(STDIN_FILENO, STDOUT_FILENO, want, scaled_ms(answer_ms), keys,
                                  SIZE_MAX);
    else
        cmp = read_multiplexer(want, ts.screen, keys);
    take_user_keys(keys);
    if (!cmp.compared)
        return not_compared(cmp.what);
    std::vector<Difference> found;
    for (const Cell_difference &d : cmp.differences) {
        Difference f{shot, d.row, d.col, d.expected, d.got, "", ""};
        split_cell(d.expected, f.expected, f.expected_style);
        split_cell(d.got, f.got, f.got_style);
        found.push_back(f);
    }
    ts.verdict = VERDICT_OK;
    ts.what = cmp.what;
    // some checkpoints compared: the side's result is theirs, those that
    // were not are said beside it
    if (side.compared++ == 0 && side.verdict == VERDICT_NOT_COMPARED)
        side.verdict = VERDICT_OK;
    note_compared(name, result.name, shot);
    sort_differences(name, result.name, found, ts.verdict, side.differences, side.known);
    worsen(side.verdict, ts.verdict);
    side.shots.push_back(ts);
}

}  // namespace tour
