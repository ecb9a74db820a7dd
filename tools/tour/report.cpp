// What the tour says of its run: the table, the JSON, JUnit XML and TAP
// for build machines, the recordings of the programs' sessions (asciicast
// v2) and their replay.
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/ioctl.h>
#include <utility>
#include <unistd.h>
#include <vector>

#include <curses.h>

#include "common.h"
#include "tour.h"

namespace tour {

namespace {

// The JSON's format: raised when a field changes or goes, not when one is
// added.
constexpr int json_schema = 2;


// A verdict's name as a key: "wrong status" is "wrong_status".
std::string verdict_key(Verdict v)
{
    std::string key = verdict_names[v];
    for (char &c : key) {
        if (c == ' ')
            c = '_';
    }
    return key;
}

// What a CI makes of a result: a pass (ok, or differences all known), a
// skip (nothing compared) or a failure.
enum Outcome { OUTCOME_PASS, OUTCOME_SKIP, OUTCOME_FAIL };

Outcome outcome_of(const Result &r)
{
    // the program's result as a whole: its emulator's and its terminal's
    Verdict v = program_verdict(r);
    if (v == VERDICT_OK || v == VERDICT_KNOWN || v == VERDICT_FIXED)
        return OUTCOME_PASS;
    if (v == VERDICT_NOT_COMPARED)
        return options.strict ? OUTCOME_FAIL : OUTCOME_SKIP;
    return OUTCOME_FAIL;
}

// Where a difference is: "mix row 0 column 7", "mix header".
std::string difference_place(const Difference &d)
{
    return d.shot + " " +
           (d.row < 0 ? std::string("header")
                      : "row " + std::to_string(d.row) + " column " + std::to_string(d.col));
}

// XML text or attribute value: the special characters escaped, and what XML
// 1.0 cannot hold at all (control characters) as the replacement character.
std::string xml_text(const std::string &s)
{
    std::string out;
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        default:
            if (c < 0x20 || c == 0x7f)
                out += "\xef\xbf\xbd";
            else
                out += ch;
        }
    }
    return out;
}

// Undoes json_string for one recorded event's data, from the quote at at
// to the closing quote, where at is left (at the end of s when there is
// none). \u escapes below 256 are the bytes json_string wrote so; above,
// the characters, in UTF-8.
std::string json_unstring(const std::string &s, std::size_t &at)
{
    std::string out;
    for (++at; at < s.size() && s[at] != '"'; ++at) {
        if (s[at] != '\\') {
            out += s[at];
            continue;
        }
        if (++at >= s.size())
            break;
        char e = s[at];
        if (e == 'u') {
            std::string hex = s.substr(at + 1, 4);
            char *end = nullptr;
            unsigned long code = std::strtoul(hex.c_str(), &end, 16);
            if (hex.size() < 4 || end != hex.c_str() + 4) {
                at = s.size();
                break;
            }
            at += 4;
            if (code < 0x100) {
                out += static_cast<char>(code);
            } else if (code < 0x800) {
                out += static_cast<char>(0xc0 | (code >> 6));
                out += static_cast<char>(0x80 | (code & 0x3f));
            } else {
                out += static_cast<char>(0xe0 | (code >> 12));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
                out += static_cast<char>(0x80 | (code & 0x3f));
            }
        } else if (e == 'n') {
            out += '\n';
        } else if (e == 'r') {
            out += '\r';
        } else if (e == 't') {
            out += '\t';
        } else if (e == 'b') {
            out += '\b';
        } else if (e == 'f') {
            out += '\f';
        } else {
            out += e;
        }
    }
    return out;
}

}  // namespace

std::string iso_date()
{
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", std::localtime(&setting.started));
    std::string date = buf;
    // the zone as ISO 8601's extended form has it, +01:00
    if (date.size() >= 5)
        date.insert(date.size() - 2, ":");
    return date;
}

std::array<int, VERDICT_COUNT> count_verdicts(const std::vector<Result> &results)
{
    std::array<int, VERDICT_COUNT> counts{};
    for (const Result &r : results)
        ++counts[r.verdict];
    return counts;
}

// One JSON string, every byte that is not printable ASCII escaped; bytes
// that are not UTF-8 at all are written as the code points of their values.
std::string json_string(const std::string &s)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else if (c < 0x80) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            // a whole UTF-8 sequence passes as it is
            int more = c >= 0xf0 && c < 0xf5 ? 3 : c >= 0xe0 ? 2 : c >= 0xc2 && c < 0xe0 ? 1 : -1;
            bool whole = more > 0 && i + static_cast<std::size_t>(more) < s.size() + 0 &&
                         i + static_cast<std::size_t>(more) <= s.size() - 1;
            for (int k = 1; whole && k <= more; ++k)
                whole = (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xc0) == 0x80;
            if (whole) {
                out.append(s, i, static_cast<std::size_t>(more) + 1);
                i += static_cast<std::size_t>(more);
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
        }
    }
    return out + "\"";
}

void write_json(const std::vector<Result> &results, bool passed)
{
    Output_file out;
    if (!open_output(out, options.json))
        die("%s:", options.json.c_str());
    std::FILE *f = out.f;
    std::fprintf(f,
                 "{\n  \"schema\": %d,\n  \"suite\": %s,\n  \"version\": %s,\n"
                 "  \"verdict\": %s,\n  \"library\": %s,\n  \"term\": %s,\n"
                 "  \"rows\": %d,\n  \"cols\": %d,\n  \"screens_compared\": %s,\n  \"date\": %s,\n"
                 "  \"terminal\": %s,\n",
                 json_schema, json_string(suite_name).c_str(), json_string(suite_version).c_str(),
                 json_string(passed ? "ok" : "failed").c_str(),
                 json_string(curses_version()).c_str(), json_string(setting.term).c_str(),
                 setting.rows, setting.cols, setting.comparing ? "true" : "false",
                 json_string(iso_date()).c_str(),
                 json_string(options.headless ? "not judged: the tour is headless"
                                              : terminal_readback_words())
                     .c_str());
    std::array<int, VERDICT_COUNT> counts = count_verdicts(results);
    double seconds = 0;
    int compared = 0;
    for (const Result &r : results) {
        seconds += r.seconds;
        compared += r.compared;
    }
    std::fprintf(f, "  \"totals\": {\"programs\": %zu", results.size());
    for (int v = 0; v < VERDICT_COUNT; ++v)
        std::fprintf(f, ", %s: %d", json_string(verdict_key(static_cast<Verdict>(v))).c_str(),
                     counts[static_cast<std::size_t>(v)]);
    std::fprintf(f, ", \"compared\": %d, \"seconds\": %.3f},\n  \"programs\": [\n", compared,
                 seconds);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Result &r = results[i];
        std::fprintf(f,
                     "    {\"name\": %s, \"result\": %s, \"why\": %s, \"seconds\": %.3f, "
                     "\"bytes\": %lld, \"writes\": %lld, \"compared\": %d, \"ended\": %s, "
                     "\"left\": %s, \"differences\": ",
                     json_string(r.name).c_str(), json_string(verdict_names[r.verdict]).c_str(),
                     json_string(r.why).c_str(), r.seconds, r.bytes, r.write_calls, r.compared,
                     json_string(r.ended).c_str(), json_string(r.left).c_str());
        json_differences(f, r.differences);
        write_judgement_json(f, r);
        std::fprintf(f, "}%s\n", i + 1 < results.size() ? "," : "");
    }
    std::fprintf(f, "  ]\n}\n");
    if (!close_output(out))
        die("%s:", options.json.c_str());
}

void write_junit(const std::vector<Result> &results)
{
    int failures = 0;
    int skipped = 0;
    double seconds = 0;
    for (const Result &r : results) {
        failures += outcome_of(r) == OUTCOME_FAIL;
        skipped += outcome_of(r) == OUTCOME_SKIP;
        seconds += r.seconds;
    }
    // JUnit's timestamp is the local time without a zone
    std::string stamp = iso_date().substr(0, 19);
    char head[512];
    std::snprintf(head, sizeof head,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<testsuites name=\"tour\" tests=\"%zu\" failures=\"%d\" errors=\"0\" "
                  "skipped=\"%d\" time=\"%.3f\">\n"
                  "  <testsuite name=\"tour\" tests=\"%zu\" failures=\"%d\" errors=\"0\" "
                  "skipped=\"%d\" time=\"%.3f\" timestamp=\"%s\">\n",
                  results.size(), failures, skipped, seconds, results.size(), failures, skipped,
                  seconds, stamp.c_str());
    std::string xml = head;
    xml += "    <properties>\n";
    const std::pair<const char *, std::string> properties[] = {
        {"library", curses_version()},
        {"term", setting.term},
        {"size", std::to_string(setting.cols) + "x" + std::to_string(setting.rows)},
        {"version", suite_version},
        {"date", iso_date()},
    };
    for (const auto &[name, value] : properties)
        xml += "      <property name=\"" + std::string(name) + "\" value=\"" + xml_text(value) +
               "\"/>\n";
    xml += "    </properties>\n";
    for (const Result &r : results) {
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", r.seconds);
        xml += "    <testcase name=\"" + xml_text(r.name) + "\" classname=\"tour\" time=\"" +
               time + "\"";
        std::string verdict = verdict_names[r.verdict];
        Outcome o = outcome_of(r);
        if (o == OUTCOME_PASS && r.why.empty()) {
            xml += "/>\n";
            continue;
        }
        xml += ">\n";
        std::string message = verdict + (r.why.empty() ? "" : ": " + r.why);
        if (o == OUTCOME_SKIP) {
            xml += "      <skipped message=\"" + xml_text(message) + "\"/>\n";
        } else if (o == OUTCOME_FAIL) {
            // the first differing cells, one a line, under the message
            std::string cells;
            for (const Difference &d : r.differences)
                cells += difference_place(d) + ": " + describe_difference(d) + "\n";
            if (!r.left.empty())
                cells += "the terminal was left so: " + r.left + "\n";
            xml += "      <failure type=\"" + xml_text(verdict) + "\" message=\"" +
                   xml_text(message) + "\">" + xml_text(cells) + "</failure>\n";
        } else {
            xml += "      <system-out>" + xml_text(message) + "</system-out>\n";
        }
        xml += "    </testcase>\n";
    }
    xml += "  </testsuite>\n</testsuites>\n";
    write_output(options.junit, xml);
}

void print_tap(const std::vector<Result> &results)
{
    std::printf("TAP version 13\n1..%zu\n# %s on %s, %dx%d, %s%s\n", results.size(),
                curses_version(), setting.term.c_str(), setting.cols, setting.rows,
                iso_date().c_str(),
                setting.comparing ? "" : ", screens compared at 80x24 xterm-256color only");
    int ok = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Result &r = results[i];
        std::string verdict = verdict_names[r.verdict];
        Outcome o = outcome_of(r);
        ok += r.verdict == VERDICT_OK;
        // known differences are TAP's known failures, a TODO; what was not
        // compared is skipped
        std::string directive = o == OUTCOME_SKIP    ? " # SKIP " + verdict
                                : verdict == "known" ? " # TODO " + verdict
                                                     : "";
        std::printf("%s %zu - %s%s\n", o == OUTCOME_FAIL || verdict == "known" ? "not ok" : "ok",
                    i + 1, r.name.c_str(), directive.c_str());
        if (o == OUTCOME_PASS && verdict != "known")
            continue;
        // the YAML block of TAP 13; JSON's strings are YAML's
        std::printf("  ---\n  message: %s\n  severity: %s\n  data:\n    result: %s\n",
                    json_string(r.why.empty() ? verdict : r.why).c_str(),
                    o == OUTCOME_FAIL ? "fail" : "comment", json_string(verdict).c_str());
        if (r.ended != r.expected_end)
            std::printf("    ended: %s\n    expected: %s\n", json_string(r.ended).c_str(),
                        json_string(r.expected_end).c_str());
        if (!r.left.empty())
            std::printf("    left: %s\n", json_string(r.left).c_str());
        if (!r.differences.empty())
            std::printf("    differences:\n");
        // block mappings only, which every TAP harness's YAML reader takes
        for (const Difference &d : r.differences)
            std::printf("      - shot: %s\n        row: %d\n        col: %d\n"
                        "        expected: %s\n        expected_style: %s\n"
                        "        got: %s\n        got_style: %s\n",
                        json_string(d.shot).c_str(), d.row, d.col, json_string(d.expected).c_str(),
                        json_string(d.expected_style).c_str(), json_string(d.got).c_str(),
                        json_string(d.got_style).c_str());
        std::printf("  ...\n");
    }
    std::printf("# %d of %zu ok\n", ok, results.size());
}

bool open_recording(Output_file &cast, const std::string &path, const std::string &title)
{
    if (!open_output(cast, path))
        return false;
    std::fprintf(cast.f,
                 "{\"version\": 2, \"width\": %d, \"height\": %d, \"timestamp\": %lld, "
                 "\"title\": %s, \"env\": {\"TERM\": %s}}\n",
                 setting.cols, setting.rows, static_cast<long long>(std::time(nullptr)),
                 json_string(title).c_str(), json_string(setting.term).c_str());
    return true;
}

void record_output(Output_file &cast, double seconds, const char *bytes, std::size_t len)
{
    record_event(cast, seconds, 'o', std::string(bytes, len));
}

void record_event(Output_file &cast, double seconds, char kind, const std::string &data)
{
    std::fprintf(cast.f, "[%.6f, \"%c\", %s]\n", seconds, kind, json_string(data).c_str());
}

namespace {

// Skips blanks in a recording's line.
void skip_blanks(const std::string &line, std::size_t &at)
{
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
}

bool take(const std::string &line, std::size_t &at, char c)
{
    skip_blanks(line, at);
    if (at >= line.size() || line[at] != c)
        return false;
    ++at;
    return true;
}

// One JSON string starting at at (its quote), undone; false when it is not
// one.
bool take_string(const std::string &line, std::size_t &at, std::string &out)
{
    skip_blanks(line, at);
    if (at >= line.size() || line[at] != '"')
        return false;
    out = json_unstring(line, at);
    if (at >= line.size())
        return false;
    ++at;  // the closing quote
    return true;
}

// One event of an asciicast v2 file: [time, "kind", "data"].
bool read_event(const std::string &line, double &when, std::string &kind, std::string &data)
{
    std::size_t at = 0;
    if (!take(line, at, '['))
        return false;
    skip_blanks(line, at);
    const char *start = line.c_str() + at;
    char *end = nullptr;
    when = std::strtod(start, &end);
    if (end == start || !(when >= 0) || when > 1e9)
        return false;
    at += static_cast<std::size_t>(end - start);
    if (!take(line, at, ',') || !take_string(line, at, kind) || !take(line, at, ',') ||
        !take_string(line, at, data) || !take(line, at, ']'))
        return false;
    skip_blanks(line, at);
    return at == line.size();
}

// A resize event's size, "COLSxROWS", each from 1 to 1000.
bool read_size(const std::string &data, int &rows, int &cols)
{
    char *end = nullptr;
    long c = std::strtol(data.c_str(), &end, 10);
    if (end == data.c_str() || *end != 'x' || !std::isdigit(static_cast<unsigned char>(data[0])))
        return false;
    const char *r_start = end + 1;
    long r = std::strtol(r_start, &end, 10);
    if (end == r_start || *end != '\0' || !std::isdigit(static_cast<unsigned char>(*r_start)) ||
        c < 1 || c > 1000 || r < 1 || r > 1000)
        return false;
    rows = static_cast<int>(r);
    cols = static_cast<int>(c);
    return true;
}

// A number given in the header ("width": 80), or 0.
int header_number(const std::string &header, const char *key)
{
    std::size_t at = header.find(std::string("\"") + key + "\"");
    if (at == std::string::npos)
        return 0;
    at = header.find(':', at);
    long n = at == std::string::npos ? 0 : std::strtol(header.c_str() + at + 1, nullptr, 10);
    return n >= 1 && n <= 1000 ? static_cast<int>(n) : 0;
}

// The terminal a recording plays on, and the sizes asked of it.
struct Player {
    bool on_terminal = false;
    bool resizable = false;  // asked for sizes, until it does not take one
    int rows = 0;            // its size at the start, given back at the end
    int cols = 0;
    bool resized = false;
};

bool size_now(int &rows, int &cols)
{
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0)
        return false;
    rows = ws.ws_row;
    cols = ws.ws_col;
    return true;
}

// Asks the terminal to take rows x cols, with xterm's window operation,
// which a terminal whose controls are ECMA-48's takes or ignores; the
// output that follows was made for that size. Waits for the terminal's
// size to change, a second at most: one that does not take it is asked no
// more (xterm takes it only with its window operations allowed). Returns
// the seconds waited, which the playback's clock leaves out.
double ask_size(Player &p, int rows, int cols)
{
    int r = 0;
    int c = 0;
    if (!p.resizable || !size_now(r, c) || (r == rows && c == cols))
        return 0;
    std::string ask = "\033[8;" + std::to_string(rows) + ";" + std::to_string(cols) + "t";
    write_all(STDOUT_FILENO, ask.data(), ask.size());
    Clock::time_point start = Clock::now();
    while (size_now(r, c) && (r != rows || c != cols)) {
        if (seconds_since(start) > 1.0 || stopping()) {
            p.resizable = false;
            return seconds_since(start);
        }
        napms(10);
    }
    p.resized = true;
    return seconds_since(start);
}

}  // namespace

int replay(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        die("%s:", path.c_str());
    std::string line;
    // the header: one JSON object of version 2
    if (!std::getline(in, line) || line.find('{') != 0 ||
        (line.find("\"version\": 2") == std::string::npos &&
         line.find("\"version\":2") == std::string::npos))
        die("%s:1: not an asciicast version 2 recording", path.c_str());
    Player player;
    player.on_terminal = isatty(STDOUT_FILENO) != 0 && load_terminal_description();
    if (player.on_terminal) {
        screen_started();
        load_sequences();
        player.resizable = sequences.ecma48 && size_now(player.rows, player.cols);
    }
    bool on_terminal = player.on_terminal;
    // the events are played against one clock from the start, output that
    // is due together going out in one write, so that the playback is never
    // slower than the recording, however many events it has
    Clock::time_point start = Clock::now();
    // the size the recording starts at
    int rows = header_number(line, "height");
    int cols = header_number(line, "width");
    if (rows > 0 && cols > 0)
        start += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(ask_size(player, rows, cols)));
    std::string due;
    std::string kind;
    std::string data;
    double when = 0;
    for (long number = 2; std::getline(in, line); ++number) {
        if (line.empty())
            continue;
        if (!read_event(line, when, kind, data)) {
            write_all(STDOUT_FILENO, due.data(), due.size());
            if (on_terminal)
                restore_terminal_in_signal();
            die("%s:%ld: not an asciicast event", path.c_str(), number);
        }
        if (kind == "r") {
            // a resize: what came before it is shown at the old size
            if (!read_size(data, rows, cols)) {
                write_all(STDOUT_FILENO, due.data(), due.size());
                if (on_terminal)
                    restore_terminal_in_signal();
                die("%s:%ld: not an asciicast resize", path.c_str(), number);
            }
            double ahead = when - seconds_since(start);
            if (ahead > 0.001)
                napms(static_cast<int>(ahead * 1000));
            write_all(STDOUT_FILENO, due.data(), due.size());
            due.clear();
            start += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(ask_size(player, rows, cols)));
            continue;
        }
        if (kind != "o")
            continue;  // the keys typed and the markers are not output
        double ahead = when - seconds_since(start);
        if (ahead > 0.001) {
            write_all(STDOUT_FILENO, due.data(), due.size());
            due.clear();
            napms(static_cast<int>(ahead * 1000));
        }
        due += data;
        if (stopping())
            break;
    }
    write_all(STDOUT_FILENO, due.data(), due.size());
    // whatever the recording left on (the alternate screen, the mouse, a
    // hidden cursor) is undone with this terminal's own sequences, and the
    // terminal asked back to its own size
    if (on_terminal)
        restore_terminal_in_signal();
    if (player.resized) {
        player.resizable = true;
        ask_size(player, player.rows, player.cols);
    }
    return 0;
}

}  // namespace tour
