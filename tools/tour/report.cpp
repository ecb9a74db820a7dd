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

// Undoes json_string for one recorded event's data.
std::string json_unstring(const std::string &s, std::size_t &at)
{
    std::string out;
    for (++at; at < s.size() && s[at] != '"'; ++at) {
        if (s[at] != '\\') {
            out += s[at];
            continue;
        }
        char e = s[++at];
        if (e == 'u') {
            unsigned long code = std::strtoul(s.substr(at + 1, 4).c_str(), nullptr, 16);
            out += static_cast<char>(code);
            at += 4;
        } else if (e == 'n') {
            out += '\n';
        } else if (e == 'r') {
            out += '\r';
        } else if (e == 't') {
            out += '\t';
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

void print_table(const std::vector<Result> &results)
{
    std::printf("\n%s on %s, %dx%d, %s%s\n", curses_version(), setting.term.c_str(),
                setting.cols, setting.rows, today().c_str(),
                setting.comparing ? "" : " (screens compared at 80x24 xterm-256color only)");
    std::printf("%-12s %-24s %8s %10s %8s %10s %9s\n", "program", "result", "seconds", "bytes",
                "writes", "bytes/s", "compared");
    double seconds = 0;
    long long bytes = 0;
    long long writes = 0;
    int compared = 0;
    int ok = 0;
    for (const Result &r : results) {
        std::printf("%-12s %-24s %8.2f %10lld %8lld %10.0f %9d\n", r.name.c_str(),
                    verdict_names[r.verdict], r.seconds, r.bytes, r.write_calls,
                    r.seconds > 0 ? r.bytes / r.seconds : 0.0, r.compared);
        if (!r.why.empty())
            std::printf("%-12s   %s\n", "", r.why.c_str());
        seconds += r.seconds;
        bytes += r.bytes;
        writes += r.write_calls;
        compared += r.compared;
        ok += r.verdict == VERDICT_OK;
    }
    std::printf("%-12s %-24s %8.2f %10lld %8lld %10.0f %9d\n", "total",
                (std::to_string(ok) + " of " + std::to_string(results.size()) + " ok").c_str(),
                seconds, bytes, writes, seconds > 0 ? bytes / seconds : 0.0, compared);
}

void write_json(const std::vector<Result> &results)
{
    std::FILE *f = std::fopen(options.json.c_str(), "w");
    if (f == nullptr)
        die("%s:", options.json.c_str());
    std::fprintf(f, "{\n  \"library\": %s,\n  \"term\": %s,\n  \"rows\": %d,\n  \"cols\": %d,\n"
                    "  \"date\": %s,\n  \"programs\": [\n",
                 json_string(curses_version()).c_str(), json_string(setting.term).c_str(),
                 setting.rows, setting.cols, json_string(today()).c_str());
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
        std::fprintf(f, "]}%s\n", i + 1 < results.size() ? "," : "");
    }
    std::fprintf(f, "  ]\n}\n");
    if (std::fclose(f) != 0)
        die("%s:", options.json.c_str());
}

std::FILE *open_recording(const std::string &path, const std::string &title)
{
    // closed on exec: the programs recorded never hold it
    std::FILE *cast = std::fopen(path.c_str(), "we");
    if (cast == nullptr)
        return nullptr;
    std::fprintf(cast,
                 "{\"version\": 2, \"width\": %d, \"height\": %d, \"timestamp\": %lld, "
                 "\"title\": %s, \"env\": {\"TERM\": %s}}\n",
                 setting.cols, setting.rows, static_cast<long long>(std::time(nullptr)),
                 json_string(title).c_str(), json_string(setting.term).c_str());
    return cast;
}

void record_output(std::FILE *cast, double seconds, const char *bytes, std::size_t len)
{
    std::fprintf(cast, "[%.6f, \"o\", %s]\n", seconds,
                 json_string(std::string(bytes, len)).c_str());
}

int replay(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        die("%s:", path.c_str());
    std::string line;
    std::getline(in, line);  // the header
    double shown = 0;
    while (std::getline(in, line)) {
        double when = std::strtod(line.c_str() + 1, nullptr);
        std::size_t at = line.find('"', line.find("\"o\"") + 3);
        if (at == std::string::npos)
            continue;
        std::string data = json_unstring(line, at);
        if (when > shown) {
            napms(static_cast<int>((when - shown) * 1000));
            shown = when;
        }
        write_all(STDOUT_FILENO, data.data(), data.size());
    }
    return 0;
}

}  // namespace tour
