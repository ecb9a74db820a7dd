// The screen as the tour keeps it, in a plain text form that reads well in
// a diff, and its comparison with the expected screen, cell by cell.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include <vterm.h>

#include "engine.h"
#include "readback.h"
#include "tour.h"

namespace tour {

namespace {

// the letters that stand for the styles of a screen, in the order met
constexpr std::string_view style_letters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string colour_name(const VTermColor &c, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return "";
    char buf[32];
    if (VTERM_COLOR_IS_INDEXED(&c))
        std::snprintf(buf, sizeof buf, "%s%d", foreground ? "fg" : "bg", c.indexed.idx);
    else
        std::snprintf(buf, sizeof buf, "%s#%02x%02x%02x", foreground ? "fg" : "bg", c.rgb.red,
                      c.rgb.green, c.rgb.blue);
    return buf;
}

// A cell's look in words: "bold underline reverse fg1 bg4", "" when plain.
std::string cell_style(const VTermScreenCell &cell)
{
    std::string out;
    auto add = [&out](const std::string &w) {
        if (w.empty())
            return;
        if (!out.empty())
            out += ' ';
        out += w;
    };
    if (cell.attrs.bold)
        add("bold");
    if (cell.attrs.underline)
        add("underline");
    if (cell.attrs.italic)
        add("italic");
    if (cell.attrs.blink)
        add("blink");
    if (cell.attrs.reverse)
        add("reverse");
    add(colour_name(cell.fg, true));
    add(colour_name(cell.bg, false));
    return out;
}

struct Parsed_screen {
    std::string header;
    std::vector<std::vector<std::string>> cells;  // characters by row
    std::vector<std::string> looks;               // style letters by row
    std::vector<std::pair<char, std::string>> legend;
};

// Splits a row "|...|" into its cells, one UTF-8 character each.
std::vector<std::string> split_cells(const std::string &row)
{
    std::vector<std::string> out;
    std::size_t end = row.size() >= 1 && row.back() == '|' ? row.size() - 1 : row.size();
    for (std::size_t i = 1; i < end;) {
        unsigned char c = static_cast<unsigned char>(row[i]);
        std::size_t n = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
        out.push_back(row.substr(i, n));
        i += n;
    }
    return out;
}

Parsed_screen parse_screen(const std::string &s)
{
    Parsed_screen p;
    std::istringstream in(s);
    std::string line;
    std::getline(in, p.header);
    int part = 0;
    while (std::getline(in, line)) {
        if (line == "styles") {
            part = 1;
        } else if (part == 0 && !line.empty() && (line[0] == '|' || line[0] == '~')) {
            p.cells.push_back(line[0] == '~' ? std::vector<std::string>{} : split_cells(line));
        } else if (part == 1 && !line.empty() && (line[0] == '|' || line[0] == '~')) {
            p.looks.push_back(line[0] == '~' ? "" : line.substr(1, line.size() >= 2 ? line.size() - 2 : 0));
        } else if (part == 1 && line.size() >= 2) {
            p.legend.emplace_back(line[0], line.substr(2));
        }
    }
    return p;
}

std::string style_of(const Parsed_screen &p, std::size_t r, std::size_t c)
{
    if (r >= p.looks.size() || c >= p.looks[r].size() || p.looks[r][c] == '.')
        return "";
    for (const auto &[letter, style] : p.legend) {
        if (letter == p.looks[r][c])
            return style;
    }
    return "?";
}

std::string describe_cell(const Parsed_screen &p, std::size_t r, std::size_t c)
{
    std::string ch = r < p.cells.size() && c < p.cells[r].size() ? p.cells[r][c] : "";
    std::string style = style_of(p, r, c);
    return "'" + ch + "'" + (style.empty() ? "" : " " + style);
}

}  // namespace

// The screen in its plain text form: a header line, every row between bars,
// then the same rows with a letter for each cell's style ('.' plain) and the
// letters' meanings. Made so that it reads well in a diff.
std::string screen_text(VTerm *vt, const Step &shot)
{
    VTermScreen *screen = vterm_obtain_screen(vt);
    bool with_cursor = shot.cursor;
    int r = 0;
    int c = 0;
    vterm_get_size(vt, &r, &c);
    std::ostringstream text;
    std::ostringstream looks;
    std::vector<std::string> styles;
    int from_middle = shot.skip_from_middle ? r / 2 : 0;
    for (int y = 0; y < r; ++y) {
        if (y >= shot.skip_from + from_middle && y <= shot.skip_to + from_middle) {
            text << "~ not compared: it moves on its own\n";
            looks << "~\n";
            continue;
        }
        text << '|';
        looks << '|';
        for (int x = 0; x < c; ++x) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{y, x}, &cell);
            text << engine::cell_text(cell);
            std::string style = cell_style(cell);
            if (style.empty()) {
                looks << '.';
            } else {
                auto at = std::find(styles.begin(), styles.end(), style);
                if (at == styles.end()) {
                    styles.push_back(style);
                    at = styles.end() - 1;
                }
                std::size_t k = static_cast<std::size_t>(at - styles.begin());
                looks << (k < style_letters.size() ? style_letters[k] : '?');
            }
            if (cell.width > 1)
                x += cell.width - 1;
        }
        text << "|\n";
        looks << "|\n";
    }
    std::ostringstream out;
    out << "screen " << c << "x" << r;
    if (with_cursor) {
        VTermPos p{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
        out << " cursor " << p.row << "," << p.col;
    }
    out << "\n" << text.str() << "styles\n" << looks.str();
    for (std::size_t k = 0; k < styles.size() && k < style_letters.size(); ++k)
        out << style_letters[k] << " " << styles[k] << "\n";
    return out.str();
}

std::string screens_dir()
{
    std::string dir = setting.tour_dir + "/screens";
    if (setting.rows == expected_rows && setting.cols == expected_cols)
        return dir;
    return dir + "/" + std::to_string(setting.cols) + "x" + std::to_string(setting.rows);
}

bool has_expected_screens()
{
    struct stat st {};
    return stat(screens_dir().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string sizes_with_screens()
{
    std::string sizes = std::to_string(expected_cols) + "x" + std::to_string(expected_rows);
    std::string dir = setting.tour_dir + "/screens";
    std::vector<std::string> more;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            int c = 0;
            int r = 0;
            char end = 0;
            struct stat st {};
            if (std::sscanf(e->d_name, "%dx%d%c", &c, &r, &end) == 2 &&
                stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                more.emplace_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(more.begin(), more.end());
    for (const std::string &m : more)
        sizes += ", " + m;
    return sizes;
}

std::string shot_path(const std::string &name, const std::string &shot)
{
    return screens_dir() + "/" + name + "." + shot + ".screen";
}

std::string read_expected(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return "";
    std::ostringstream kept;
    kept << in.rdbuf();
    return kept.str();
}

namespace {

// Every cell in which two screens of the same form differ, as the table
// names them, the header line first.
std::vector<Difference> every_difference(const std::string &name, const std::string &expected,
                                         const std::string &got)
{
    std::vector<Difference> out;
    Parsed_screen e = parse_screen(expected);
    Parsed_screen g = parse_screen(got);
    if (e.header != g.header)
        out.push_back({name, -1, -1, e.header, g.header});
    Grid eg;
    Grid gg;
    std::string why;
    if (grid_from_screen_text(expected, eg, why) && grid_from_screen_text(got, gg, why) &&
        eg.rows == gg.rows && eg.cols == gg.cols) {
        // cells by their columns, a wide character's right half its own
        Comparison cmp = compare_grids(eg, gg, SIZE_MAX);
        for (const Cell_difference &d : cmp.differences) {
            if (d.row >= 0)
                out.push_back({name, d.row, d.col, d.expected, d.got});
        }
        return out;
    }
    std::size_t max_rows = std::max(e.cells.size(), g.cells.size());
    for (std::size_t r = 0; r < max_rows; ++r) {
        std::size_t width = std::max(r < e.cells.size() ? e.cells[r].size() : 0,
                                     r < g.cells.size() ? g.cells[r].size() : 0);
        for (std::size_t c = 0; c < width; ++c) {
            std::string want = describe_cell(e, r, c);
            std::string have = describe_cell(g, r, c);
            if (want != have)
                out.push_back({name, static_cast<int>(r), static_cast<int>(c), want, have});
        }
    }
    return out;
}

}  // namespace

void sort_differences(const std::string &side, const std::string &program,
                      const std::vector<Difference> &found, Verdict &verdict,
                      std::vector<Difference> &listed, std::vector<Difference> &known)
{
    std::size_t unknown = 0;
    for (const Difference &d : found) {
        if (is_known(side, program, d.shot, d.row, d.col)) {
            known.push_back(d);
        } else if (++unknown <= differences_listed) {
            listed.push_back(d);
        }
    }
    if (unknown > 0)
        verdict = VERDICT_DIFFERS;
    else if (!found.empty() && verdict == VERDICT_OK)
        verdict = VERDICT_KNOWN;
}

// Notes the first cells in which a shot differs from its expected screen,
// those listed as known apart.
void compare_shot(const std::string &name, const std::string &got, const std::string &path,
                  const std::string &expected, Result &result)
{
    if (expected.empty()) {
        result.verdict = VERDICT_DIFFERS;
        result.differences.push_back({name, -1, -1, "a screen in " + path, "none kept"});
        return;
    }
    ++result.compared;
    note_compared("emulator", result.name, name);
    if (expected == got)
        return;
    sort_differences("emulator", result.name, every_difference(name, expected, got),
                     result.verdict, result.differences, result.known);
}

}  // namespace tour
