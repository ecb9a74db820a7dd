// The screen as the tour keeps it, in a plain text form that reads well in
// a diff, and its comparison with the expected screen, cell by cell.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vterm.h>

#include "engine.h"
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
    for (int y = 0; y < r; ++y) {
        if (y >= shot.skip_from && y <= shot.skip_to) {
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

std::string shot_path(const std::string &name, const std::string &shot)
{
    return setting.tour_dir + "/screens/" + name + "." + shot + ".screen";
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

// Notes the first cells in which a shot differs from its expected screen.
void compare_shot(const std::string &name, const std::string &got, const std::string &path,
                  const std::string &expected, Result &result)
{
    if (expected.empty()) {
        result.verdict = VERDICT_DIFFERS;
        result.differences.push_back({name, -1, -1, "a screen in " + path, "none kept"});
        return;
    }
    ++result.compared;
    std::ostringstream kept;
    kept << expected;
    if (kept.str() == got)
        return;
    Parsed_screen e = parse_screen(kept.str());
    Parsed_screen g = parse_screen(got);
    result.verdict = VERDICT_DIFFERS;
    if (e.header != g.header)
        result.differences.push_back({name, -1, -1, e.header, g.header});
    std::size_t listed = 0;
    std::size_t max_rows = std::max(e.cells.size(), g.cells.size());
    for (std::size_t r = 0; r < max_rows && listed < 5; ++r) {
        std::size_t width = std::max(r < e.cells.size() ? e.cells[r].size() : 0,
                                     r < g.cells.size() ? g.cells[r].size() : 0);
        for (std::size_t c = 0; c < width && listed < 5; ++c) {
            std::string want = describe_cell(e, r, c);
            std::string have = describe_cell(g, r, c);
            if (want != have) {
                result.differences.push_back(
                    {name, static_cast<int>(r), static_cast<int>(c), want, have});
                ++listed;
            }
        }
    }
}

}  // namespace tour
