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

// Whether code point c joins the cell before it rather than starting one:
// the combining marks, the joiner and the variation selectors.
bool joins_cell(std::uint32_t c)
{
    return (c >= 0x300 && c <= 0x36f) || (c >= 0x1ab0 && c <= 0x1aff) ||
           (c >= 0x1dc0 && c <= 0x1dff) || (c >= 0x20d0 && c <= 0x20ff) ||
           (c >= 0xfe20 && c <= 0xfe2f) || (c >= 0xfe00 && c <= 0xfe0f) || c == 0x200d;
}

// The code point of the UTF-8 sequence at s[at], at moved past it.
std::uint32_t next_code_point(const std::string &s, std::size_t &at)
{
    unsigned char c = static_cast<unsigned char>(s[at++]);
    int more = c < 0x80 ? 0 : c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
    std::uint32_t code = more == 0 ? c : c & (0x3f >> more);
    for (; more > 0 && at < s.size(); --more)
        code = (code << 6) | (static_cast<unsigned char>(s[at++]) & 0x3f);
    return code;
}

// The SGR sequence that gives a cell the look cell_style names.
std::string style_sequence(const std::string &style)
{
    std::string out = "\033[0";
    std::istringstream words(style);
    for (std::string w; words >> w;) {
        if (w == "bold")
            out += ";1";
        else if (w == "underline")
            out += ";4";
        else if (w == "italic")
            out += ";3";
        else if (w == "blink")
            out += ";5";
        else if (w == "reverse")
            out += ";7";
        else if (w.size() > 2 && (w.compare(0, 2, "fg") == 0 || w.compare(0, 2, "bg") == 0)) {
            std::string which = w[0] == 'f' ? ";38" : ";48";
            unsigned r = 0;
            unsigned g = 0;
            unsigned b = 0;
            int index = 0;
            if (w[2] == '#' && std::sscanf(w.c_str() + 3, "%2x%2x%2x", &r, &g, &b) == 3)
                out += which + ";2;" + std::to_string(r) + ";" + std::to_string(g) + ";" +
                       std::to_string(b);
            else if (std::sscanf(w.c_str() + 2, "%d", &index) == 1 && index >= 0 && index < 256)
                out += which + ";5;" + std::to_string(index);
        }
    }
    return out + "m";
}

// What a screen shows at a cell, for comparing.
struct Cell_look {
    std::string text;   // its characters, " " when blank, "" outside the screen
    std::string style;
};

Cell_look look_at(const Kept_screen &s, int r, int c)
{
    if (s.vt == nullptr || r >= s.rows || c >= s.cols)
        return {};
    VTermScreenCell cell{};
    vterm_screen_get_cell(vterm_obtain_screen(s.vt), VTermPos{r, c}, &cell);
    // the right half of a wide character holds none of its own
    if (cell.chars[0] == static_cast<std::uint32_t>(-1))
        return {"", cell_style(cell)};
    return {engine::cell_text(cell), cell_style(cell)};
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

// The text form read back into an emulator: every row written at its
// place, each cell in its look, so that the emulator lays out wide and
// combined characters as it did when the screen was taken.
Kept_screen make_kept_screen(const std::string &text)
{
    Kept_screen k;
    std::istringstream in(text);
    std::getline(in, k.header);
    int rows = 0;
    int cols = 0;
    if (std::sscanf(k.header.c_str(), "screen %dx%d", &cols, &rows) != 2 || rows < 1 ||
        cols < 1 || rows > 1000 || cols > 1000)
        return k;
    std::size_t at = k.header.find(" cursor ");
    if (at == std::string::npos ||
        std::sscanf(k.header.c_str() + at, " cursor %d,%d", &k.cursor_row, &k.cursor_col) != 2) {
        k.cursor_row = -1;
        k.cursor_col = -1;
    }
    std::vector<std::string> chars;
    std::vector<std::string> looks;
    std::vector<std::pair<char, std::string>> legend;
    bool in_styles = false;
    for (std::string line; std::getline(in, line);) {
        bool row = !line.empty() && (line[0] == '|' || line[0] == '~');
        if (line == "styles")
            in_styles = true;
        else if (row && !in_styles)
            chars.push_back(line);
        else if (row)
            looks.push_back(line);
        else if (in_styles && line.size() >= 2)
            legend.emplace_back(line[0], line.substr(2));
    }
    k.rows = rows;
    k.cols = cols;
    k.skipped.assign(static_cast<std::size_t>(rows), false);
    std::string bytes;
    for (std::size_t y = 0; y < chars.size() && y < k.skipped.size(); ++y) {
        const std::string &line = chars[y];
        if (line[0] == '~') {
            k.skipped[y] = true;
            continue;
        }
        bytes += "\033[" + std::to_string(y + 1) + ";1H";
        std::string look = y < looks.size() ? looks[y] : "";
        std::size_t end = line.size() >= 2 && line.back() == '|' ? line.size() - 1 : line.size();
        std::string style = "";
        bytes += style_sequence(style);
        std::size_t cell = 0;  // the look letter's place: one a cell
        for (std::size_t i = 1; i < end;) {
            std::size_t from = i;
            std::uint32_t code = next_code_point(line, i);
            if (joins_cell(code) && cell > 0) {
                bytes.append(line, from, i - from);
                continue;
            }
            ++cell;
            char letter = cell < look.size() ? look[cell] : '.';
            std::string want;
            for (const auto &[l, words] : legend) {
                if (letter != '.' && l == letter)
                    want = words;
            }
            if (want != style) {
                style = want;
                bytes += style_sequence(style);
            }
            bytes.append(line, from, i - from);
        }
    }
    bytes += "\033[0m";
    k.vt = engine::new_emulator(rows, cols, true);
    vterm_input_write(k.vt, bytes.data(), bytes.size());
    return k;
}

void free_kept_screen(Kept_screen &screen)
{
    if (screen.vt != nullptr)
        vterm_free(screen.vt);
    screen.vt = nullptr;
}

std::vector<Difference> screen_differences(const std::string &shot, const Kept_screen &expected,
                                           const Kept_screen &got, bool characters_only,
                                           std::size_t most)
{
    std::vector<Difference> out;
    if (expected.header != got.header)
        out.push_back({shot, -1, -1, expected.header, got.header, "", ""});
    int rows = std::max(expected.rows, got.rows);
    int cols = std::max(expected.cols, got.cols);
    std::size_t listed = 0;
    for (int r = 0; r < rows && listed < most; ++r) {
        std::size_t y = static_cast<std::size_t>(r);
        if ((y < expected.skipped.size() && expected.skipped[y]) ||
            (y < got.skipped.size() && got.skipped[y]))
            continue;
        for (int c = 0; c < cols && listed < most; ++c) {
            Cell_look want = look_at(expected, r, c);
            Cell_look have = look_at(got, r, c);
            if (want.text == have.text && (characters_only || want.style == have.style))
                continue;
            out.push_back({shot, r, c, want.text, have.text, want.style, have.style});
            ++listed;
        }
    }
    return out;
}

std::string describe_difference(const Difference &d)
{
    if (d.row < 0)
        return "expected " + d.expected + ", got " + d.got;
    auto cell = [](const std::string &text, const std::string &style) {
        return "'" + text + "'" + (style.empty() ? "" : " " + style);
    };
    return "expected " + cell(d.expected, d.expected_style) + ", got " + cell(d.got, d.got_style);
}

namespace {

// Every cell in which a screen got differs from the one kept at path, the
// header line first.
std::vector<Difference> every_difference(const std::string &name, const std::string &path,
                                         const std::string &expected, const std::string &got)
{
    Kept_screen e = make_kept_screen(expected);
    Kept_screen g = make_kept_screen(got);
    std::vector<Difference> found = screen_differences(name, e, g, false, SIZE_MAX);
    free_kept_screen(e);
    free_kept_screen(g);
    // a kept text written otherwise (by hand, say) for the same cells
    if (found.empty())
        found.push_back({name, -1, -1, "the text kept in " + path, "another text of the same cells", "", ""});
    return found;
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
        result.differences.push_back({name, -1, -1, "a screen in " + path, "none kept", "", ""});
        return;
    }
    ++result.compared;
    note_compared("emulator", result.name, name);
    if (expected == got)
        return;
    sort_differences("emulator", result.name, every_difference(name, path, expected, got),
                     result.verdict, result.differences, result.known);
}

}  // namespace tour
