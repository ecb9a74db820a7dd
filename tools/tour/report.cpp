// What the tour says of its run: the table, the JSON, the recordings of
// the programs' output (asciicast v2) and their replay.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <curses.h>

#include "common.h"
#include "tour.h"

namespace tour {

namespace {

std::string today()
{
    std::time_t now = std::time(nullptr);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", std::localtime(&now));
    return buf;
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

void write_json(const std::vector<Result> &results)
{
    Output_file out;
    if (!open_output(out, options.json))
        die("%s:", options.json.c_str());
    std::FILE *f = out.f;
    std::fprintf(f, "{\n  \"library\": %s,\n  \"term\": %s,\n  \"rows\": %d,\n  \"cols\": %d,\n"
                    "  \"date\": %s,\n  \"terminal\": %s,\n  \"programs\": [\n",
                 json_string(curses_version()).c_str(), json_string(setting.term).c_str(),
                 setting.rows, setting.cols, json_string(today()).c_str(),
                 json_string(options.headless ? "not judged: the tour is headless"
                                              : terminal_readback_words())
                     .c_str());
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Result &r = results[i];
        std::fprintf(f,
                     "    {\"name\": %s, \"result\": %s, \"why\": %s, \"seconds\": %.3f, "
                     "\"bytes\": %lld, \"writes\": %lld, \"compared\": %d, \"differences\": [",
                     json_string(r.name).c_str(), json_string(verdict_names[r.verdict]).c_str(),
                     json_string(r.why).c_str(), r.seconds, r.bytes, r.write_calls, r.compared);
        for (std::size_t k = 0; k < r.differences.size(); ++k) {
            const Difference &d = r.differences[k];
            std::fprintf(f, "%s{\"shot\": %s, \"row\": %d, \"col\": %d, \"expected\": %s, \"got\": %s}",
                         k == 0 ? "" : ", ", json_string(d.shot).c_str(), d.row, d.col,
                         json_string(d.expected).c_str(), json_string(d.got).c_str());
        }
        std::fprintf(f, "]");
        write_judgement_json(f, r);
        std::fprintf(f, "}%s\n", i + 1 < results.size() ? "," : "");
    }
    std::fprintf(f, "  ]\n}\n");
    if (!close_output(out))
        die("%s:", options.json.c_str());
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
    std::fprintf(cast.f, "[%.6f, \"o\", %s]\n", seconds,
                 json_string(std::string(bytes, len)).c_str());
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
    bool on_terminal = isatty(STDOUT_FILENO) != 0 && load_terminal_description();
    if (on_terminal)
        screen_started();
    // the events are played against one clock from the start, output that
    // is due together going out in one write, so that the playback is never
    // slower than the recording, however many events it has
    Clock::time_point start = Clock::now();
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
        if (kind != "o")
            continue;  // input, resizes and markers are not output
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
    // hidden cursor) is undone with this terminal's own sequences
    if (on_terminal)
        restore_terminal_in_signal();
    return 0;
}

}  // namespace tour
