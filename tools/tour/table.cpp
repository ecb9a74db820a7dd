// The table the tour ends with, within 80 columns, and the verdict it
// gives: each program's result on the emulator and on the terminal, what
// was judged, and the totals of each kind of result.
#include <array>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <curses.h>

#include "common.h"
#include "tour.h"

namespace tour {

namespace {

constexpr std::size_t table_width = 79;   // a line of 80 columns wraps on some terminals
constexpr int result_width = 15;          // "could not start"; a longer one takes
constexpr int judged_width = 8;           // the judged column too
constexpr const char *row_format = "%-12s %-*s %-12s %7.2f %8lld %6lld %4d\n";

std::string today()
{
    std::time_t now = std::time(nullptr);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", std::localtime(&now));
    return buf;
}

// Writes text in lines of table_width at most, broken at blanks, the
// lines after the first indented.
void print_wrapped(std::FILE *f, const std::string &text)
{
    std::string rest = text;
    std::string indent;
    while (indent.size() + rest.size() > table_width) {
        std::size_t room = table_width - indent.size();
        std::size_t cut = rest.rfind(' ', room);
        if (cut == std::string::npos || cut == 0)
            cut = rest.find(' ', room);
        if (cut == std::string::npos)
            break;
        std::fprintf(f, "%s%s\n", indent.c_str(), rest.substr(0, cut).c_str());
        rest = rest.substr(cut + 1);
        indent = "    ";
    }
    std::fprintf(f, "%s%s\n", indent.c_str(), rest.c_str());
}

// The result and judged columns, the result over both when it is long.
std::string result_and_judged(const std::string &result, const std::string &judged)
{
    std::string cell = result;
    if (static_cast<int>(cell.size()) <= result_width) {
        cell.resize(result_width, ' ');
        cell += " " + judged;
    }
    return cell;
}

std::string place(const Difference &d)
{
    return d.shot + " " +
           (d.row < 0 ? std::string("header")
                      : "row " + std::to_string(d.row) + " column " + std::to_string(d.col));
}

bool run_failed(Verdict v)
{
    return v == VERDICT_WRONG_STATUS || v == VERDICT_NOT_GIVEN_BACK || v == VERDICT_TIMED_OUT ||
           v == VERDICT_STOPPED || v == VERDICT_NOT_STARTED;
}

std::string emulator_words()
{
    if (options.bless)
        return "emulator: its screens kept as the expected ones";
    std::string size = std::to_string(setting.cols) + "x" + std::to_string(setting.rows);
    if (setting.comparing)
        return "emulator: characters, attributes and colours compared at " + size;
    return "emulator: not compared: no expected screens at " + size + ", only at " +
           sizes_with_screens() + " (tour --bless --size " + size + " makes them)";
}

std::string terminal_words()
{
    if (options.headless)
        return "terminal: not judged: the tour is headless";
    return "terminal: " + terminal_readback_words();
}

// The lines under a program's row: what went wrong, the first difference
// of the terminal, what was known or fixed.
void print_notes(std::FILE *f, const Result &r)
{
    auto note = [f](const std::string &text) { std::fprintf(f, "%-12s   %s\n", "", text.c_str()); };
    if (!r.why.empty())
        note(r.why);
    const Terminal_judgement &t = r.terminal;
    if (t.verdict == VERDICT_DIFFERS && !t.differences.empty()) {
        const Difference &d = t.differences.front();
        note("terminal: " + place(d) + ": " + describe_difference(d));
    }
    if (t.played && t.verdict == VERDICT_NOT_COMPARED && !t.why.empty() &&
        t.why != terminal_readback_words() && setting.comparing)
        note("terminal not compared: " + t.why);
    else if (t.compared > 0 && t.not_compared > 0)
        note("terminal: " + std::to_string(t.not_compared) + " of " +
             std::to_string(t.compared + t.not_compared) + " checkpoints not compared: " + t.why);
    std::size_t known = r.known.size() + t.known.size();
    if (known > 0) {
        const Difference &d = r.known.empty() ? t.known.front() : r.known.front();
        note("known: " + place(d) + (r.known.empty() ? " on the terminal" : " on the emulator") +
             (known > 1 ? " and " + std::to_string(known - 1) + " more cells" : ""));
    }
    for (const std::string &fixed : r.fixed)
        note("fixed: " + fixed);
}

}  // namespace

Judged judged_by(const Result &r)
{
    bool e = r.compared > 0;
    bool t = r.terminal.compared > 0;
    return e && t ? JUDGED_BOTH : e ? JUDGED_EMULATOR : t ? JUDGED_TERMINAL : JUDGED_NONE;
}

Verdict program_verdict(const Result &r)
{
    if (run_failed(r.verdict))
        return r.verdict;
    Verdict t = r.terminal.played ? r.terminal.verdict : VERDICT_OK;
    for (Verdict v : {VERDICT_DIFFERS, VERDICT_NOT_COMPARED, VERDICT_KNOWN, VERDICT_FIXED}) {
        if (r.verdict == v || t == v)
            return v;
    }
    return VERDICT_OK;
}

bool tour_passes(const std::vector<Result> &results)
{
    for (const Result &r : results) {
        Verdict v = program_verdict(r);
        if (run_failed(v) || v == VERDICT_DIFFERS || (options.strict && v == VERDICT_NOT_COMPARED))
            return false;
    }
    return !stopping();
}

void print_table(std::FILE *f, const std::vector<Result> &results)
{
    std::fprintf(f, "\n");
    print_wrapped(f, std::string(curses_version()) + " on " + setting.term + ", " +
                         std::to_string(setting.cols) + "x" + std::to_string(setting.rows) + ", " +
                         today());
    print_wrapped(f, emulator_words());
    print_wrapped(f, terminal_words());
    std::fprintf(f, "%-12s %-*s %-*s %-12s %7s %8s %6s %4s\n", "program", result_width, "emulator",
                 judged_width, "judged", "terminal", "seconds", "bytes", "writes", "shot");
    double seconds = 0;
    long long bytes = 0;
    long long writes = 0;
    int compared = 0;
    std::array<int, VERDICT_COUNT> counts{};
    for (const Result &r : results) {
        std::string terminal = r.terminal.played ? verdict_names[r.terminal.verdict] : "-";
        if (r.verdict == VERDICT_NOT_STARTED)
            terminal = "";
        std::fprintf(f, row_format, r.name.c_str(), result_width + 1 + judged_width,
                     result_and_judged(verdict_names[r.verdict], judged_names[judged_by(r)]).c_str(),
                     terminal.c_str(), r.seconds, r.bytes, r.write_calls, r.compared);
        print_notes(f, r);
        seconds += r.seconds;
        bytes += r.bytes;
        writes += r.write_calls;
        compared += r.compared;
        ++counts[program_verdict(r)];
    }
    std::string ok = std::to_string(counts[VERDICT_OK]) + " of " + std::to_string(results.size()) + " ok";
    std::fprintf(f, row_format, "total", result_width + 1 + judged_width, ok.c_str(), "", seconds,
                 bytes, writes, compared);
    int failed = 0;
    for (int v = 0; v < VERDICT_COUNT; ++v)
        failed += run_failed(static_cast<Verdict>(v)) ? counts[static_cast<std::size_t>(v)] : 0;
    std::string totals = std::to_string(counts[VERDICT_OK]) + " ok, " +
                         std::to_string(counts[VERDICT_DIFFERS]) + " differs, " +
                         std::to_string(counts[VERDICT_KNOWN]) + " known, " +
                         std::to_string(counts[VERDICT_NOT_COMPARED]) + " not compared";
    if (counts[VERDICT_FIXED] > 0)
        totals += ", " + std::to_string(counts[VERDICT_FIXED]) + " fixed";
    if (failed > 0)
        totals += ", " + std::to_string(failed) + " failed";
    std::fprintf(f, "%-12s %s\n", "", totals.c_str());
}

void json_differences(std::FILE *f, const std::vector<Difference> &list)
{
    std::fprintf(f, "[");
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Difference &d = list[k];
        std::fprintf(f,
                     "%s{\"shot\": %s, \"row\": %d, \"col\": %d, \"expected\": %s, "
                     "\"expected_style\": %s, \"got\": %s, \"got_style\": %s}",
                     k == 0 ? "" : ", ", json_string(d.shot).c_str(), d.row, d.col,
                     json_string(d.expected).c_str(), json_string(d.expected_style).c_str(),
                     json_string(d.got).c_str(), json_string(d.got_style).c_str());
    }
    std::fprintf(f, "]");
}

namespace {

// The terminal's screen of a checkpoint that differs, beside the JSON;
// its name, "" when there is none to write.
std::string write_terminal_screen(const Result &r, const Terminal_shot &s)
{
    if (s.verdict != VERDICT_DIFFERS || s.screen.empty())
        return "";
    std::size_t slash = options.json.rfind('/');
    std::string dir = slash == std::string::npos ? "." : options.json.substr(0, slash);
    std::string path = dir + "/" + r.name + "." + s.shot + ".terminal.screen";
    write_output(path, s.screen);
    return path;
}

}  // namespace

void write_judgement_json(std::FILE *f, const Result &r)
{
    std::fprintf(f, ", \"overall\": %s, \"judged\": %s, \"not_compared\": %d, \"known\": ",
                 json_string(verdict_names[program_verdict(r)]).c_str(),
                 json_string(judged_names[judged_by(r)]).c_str(), r.not_compared);
    json_differences(f, r.known);
    std::fprintf(f, ", \"fixed\": [");
    for (std::size_t k = 0; k < r.fixed.size(); ++k)
        std::fprintf(f, "%s%s", k == 0 ? "" : ", ", json_string(r.fixed[k]).c_str());
    std::fprintf(f, "], \"terminal\": ");
    const Terminal_judgement &t = r.terminal;
    if (!t.played) {
        std::fprintf(f, "null");
        return;
    }
    std::fprintf(f, "{\"by\": %s, \"result\": %s, \"why\": %s, \"compared\": %d, \"not_compared\": %d, "
                    "\"differences\": ",
                 json_string(terminal_name()).c_str(), json_string(verdict_names[t.verdict]).c_str(),
                 json_string(t.why).c_str(), t.compared, t.not_compared);
    json_differences(f, t.differences);
    std::fprintf(f, ", \"known\": ");
    json_differences(f, t.known);
    std::fprintf(f, ", \"shots\": [");
    for (std::size_t k = 0; k < t.shots.size(); ++k) {
        const Terminal_shot &s = t.shots[k];
        std::fprintf(f, "%s{\"shot\": %s, \"result\": %s, \"what\": %s, \"screen\": %s, \"expected\": %s}",
                     k == 0 ? "" : ", ", json_string(s.shot).c_str(),
                     json_string(verdict_names[s.verdict]).c_str(), json_string(s.what).c_str(),
                     json_string(write_terminal_screen(r, s)).c_str(),
                     json_string(shot_path(r.name, s.shot)).c_str());
    }
    std::fprintf(f, "]}");
}

}  // namespace tour
