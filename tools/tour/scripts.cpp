// The tour's scripts read: one block a program, each line a step or a
// setting (see the head of tour.txt).
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common.h"
#include "tour.h"

namespace tour {

namespace {

// Undoes the escapes of a script's text: \e \r \n \t \\ \xHH, and ^X for a
// control character.
std::string unescape(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '^' && i + 1 < s.size() && s[i + 1] >= '?' && s[i + 1] <= '_') {
            out += static_cast<char>(s[i + 1] == '?' ? 0x7f : s[i + 1] & 037);
            ++i;
        } else if (c == '\\' && i + 1 < s.size()) {
            char e = s[++i];
            switch (e) {
            case 'e': out += '\033'; break;
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 's': out += ' '; break;
            case 'x':
                if (i + 2 < s.size() + 0 && i + 2 <= s.size() - 1) {
                    out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
                    i += 2;
                }
                break;
            default: out += e; break;
            }
        } else {
            out += c;
        }
    }
    return out;
}

int signal_number(const std::string &name)
{
    static constexpr std::array<std::pair<const char *, int>, 7> names = {{
        {"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"QUIT", SIGQUIT},
        {"WINCH", SIGWINCH}, {"STOP", SIGSTOP}, {"CONT", SIGCONT},
    }};
    for (const auto &[n, sig] : names) {
        if (name == n)
            return sig;
    }
    return 0;
}

[[noreturn]] void bad_script(const std::string &path, int line, const std::string &what)
{
    die("%s:%d: %s", path.c_str(), line, what.c_str());
}

// The largest screen a script may ask for, and the most output a shot may
// wait for: far beyond any terminal, well within memory.
constexpr long max_screen_side = 1000;
constexpr long max_shot_bytes = 1L << 30;

// A number of digits only, from low to high; false for anything else,
// without overflow however many digits it has.
bool number_in(const std::string &text, long low, long high, long &out)
{
    if (text.empty() || text.size() > 12)
        return false;
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    if (n < low || n > high)
        return false;
    out = n;
    return true;
}

// COLSxROWS, each side from 1 to max_screen_side.
bool size_in(const std::string &text, int &cols, int &rows)
{
    std::size_t x = text.find('x');
    long c = 0;
    long r = 0;
    if (x == std::string::npos || !number_in(text.substr(0, x), 1, max_screen_side, c) ||
        !number_in(text.substr(x + 1), 1, max_screen_side, r))
        return false;
    cols = static_cast<int>(c);
    rows = static_cast<int>(r);
    return true;
}

// ROW or ROW-ROW, rows of a screen.
bool rows_in(const std::string &text, int &from, int &to)
{
    std::size_t dash = text.find('-');
    long f = 0;
    long t = 0;
    if (!number_in(text.substr(0, dash), 0, max_screen_side - 1, f))
        return false;
    t = f;
    if (dash != std::string::npos && !number_in(text.substr(dash + 1), f, max_screen_side - 1, t))
        return false;
    from = static_cast<int>(f);
    to = static_cast<int>(t);
    return true;
}

// "middle", "middle+N" or "middle-N": a row counted from the middle one.
bool middle_row_in(const std::string &text, int &row)
{
    long n = 0;
    if (text == "middle") {
        row = 0;
        return true;
    }
    if (text.size() < 8 || text.compare(0, 6, "middle") != 0 || (text[6] != '+' && text[6] != '-') ||
        !number_in(text.substr(7), 0, max_screen_side - 1, n))
        return false;
    row = static_cast<int>(text[6] == '-' ? -n : n);
    return true;
}

// The rows a shot skips: ROW[-ROW], or a row from the middle.
bool skip_in(const std::string &text, Step &step)
{
    if (rows_in(text, step.skip_from, step.skip_to))
        return true;
    if (!middle_row_in(text, step.skip_from))
        return false;
    step.skip_to = step.skip_from;
    step.skip_from_middle = true;
    return true;
}

// A program's or a shot's name, which becomes part of file names: letters,
// digits, '-' and '_' only.
bool plain_name(const std::string &name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
            return false;
    }
    return true;
}

// The clock a script's "clock" line asks for, as FAKETIME says it: a time
// frozen, or, with "tick N", a clock starting there that moves on a second
// every N readings (libfaketime's step at every call), so that a program
// reading it N times a pass draws the next second at each pass, whatever
// the real time does.
std::string clock_setting(const std::string &path, int line, const std::string &text)
{
    std::size_t at = text.find(" tick ");
    if (at == std::string::npos)
        return text;
    long readings = 0;
    if (!number_in(text.substr(at + 6), 1, 1000, readings))
        bad_script(path, line, "a clock ticks every 1 to 1000 readings: " + text);
    char step[32];
    std::snprintf(step, sizeof step, "%.9f", 1.0 / static_cast<double>(readings));
    return "@" + text.substr(0, at) + " i" + step;
}

}  // namespace

// Reads every script. A block starts with "program NAME [ARGS ...]"; each
// line after it is one step or setting (see the head of tour.txt).
std::vector<Script> read_scripts(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        die("%s:", path.c_str());
    std::vector<Script> scripts;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t blank = line.find(' ');
        std::string word = line.substr(0, blank);
        std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (word == "program") {
            Script s;
            std::istringstream words(rest);
            words >> s.name;
            for (std::string a; words >> a;)
                s.args.push_back(unescape(a));
            if (s.name.empty())
                bad_script(path, number, "a program with no name");
            if (!plain_name(s.name))
                bad_script(path, number, "a program's name is letters, digits, - and _: " + s.name);
            scripts.push_back(s);
            continue;
        }
        if (scripts.empty())
            bad_script(path, number, "a step before the first program");
        Script &s = scripts.back();
        Step step{};
        if (word == "env") {
            s.env.push_back(rest);
        } else if (word == "clock") {
            s.clock = clock_setting(path, number, rest);
        } else if (word == "file") {
            s.file = rest;
        } else if (word == "pty") {
            s.pty = true;
        } else if (word == "ahead") {
            if (!s.steps.empty())
                bad_script(path, number, "keys typed ahead come before the steps");
            s.ahead += unescape(rest);
        } else if (word == "exit") {
            long status = 0;
            if (!number_in(rest, 0, 255, status))
                bad_script(path, number, "an exit status is 0 to 255: " + rest);
            s.status = static_cast<int>(status);
        } else if (word == "killed") {
            s.killed_by = signal_number(rest);
            if (s.killed_by == 0)
                bad_script(path, number, "no such signal: " + rest);
        } else if (word == "wait" || word == "gone" || word == "type") {
            step.kind = word == "wait" ? STEP_WAIT : word == "gone" ? STEP_GONE : STEP_TYPE;
            step.text = unescape(rest);
            s.steps.push_back(step);
        } else if (word == "resize") {
            step.kind = STEP_RESIZE;
            // back: the size the run started at (rows and cols 0)
            if (rest != "back" && !size_in(rest, step.cols, step.rows))
                bad_script(path, number,
                           "a size is COLSxROWS, each from 1 to " + std::to_string(max_screen_side) +
                               ", or back: " + rest);
            s.steps.push_back(step);
        } else if (word == "signal") {
            step.kind = STEP_SIGNAL;
            step.sig = signal_number(rest);
            if (step.sig == 0)
                bad_script(path, number, "no such signal: " + rest);
            s.steps.push_back(step);
        } else if (word == "shot") {
            step.kind = STEP_SHOT;
            std::istringstream words(rest);
            words >> step.text;
            for (std::string flag; words >> flag;) {
                if (flag == "cursor") {
                    step.cursor = true;
                } else if (flag == "picture") {
                    step.picture = true;
                } else if (flag == "frame") {
                    step.frame = true;
                } else if (flag == "seek") {
                    step.seek = true;
                } else if (flag == "at" && words >> flag &&
                           number_in(flag, 1, max_shot_bytes, step.at_bytes)) {
                    continue;
                } else if (flag == "skip" && words >> flag && skip_in(flag, step)) {
                    continue;
                } else {
                    bad_script(path, number,
                               "a shot takes cursor, skip ROW[-ROW] or middle[+-N], at BYTES or seek, picture and frame: " +
                                   rest);
                }
            }
            if (step.text.empty())
                bad_script(path, number, "a shot with no name");
            if (step.seek && step.at_bytes > 0)
                bad_script(path, number, "a shot is taken at BYTES or sought, not both: " + rest);
            if (!plain_name(step.text))
                bad_script(path, number, "a shot's name is letters, digits, - and _: " + step.text);
            s.steps.push_back(step);
        } else if (word == "settle") {
            step.kind = STEP_SETTLE;
            s.steps.push_back(step);
        } else if (word == "asleep") {
            step.kind = STEP_ASLEEP;
            s.steps.push_back(step);
        } else {
            bad_script(path, number, "no such step: " + word);
        }
    }
    return scripts;
}

}  // namespace tour
