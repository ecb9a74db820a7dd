// Screens as SVG pictures; see screen_svg.h.
#include "screen_svg.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

void append_utf8(std::string &out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

constexpr int svg_cell_width = 9;
constexpr int svg_cell_height = 18;
constexpr int svg_font_size = 15;
constexpr int svg_baseline = 14;   // from the top of the cell
constexpr int svg_underline = 16;  // likewise

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb &o) const { return !(*this == o); }
};

constexpr Rgb svg_default_fg{0xd0, 0xd0, 0xd0};
constexpr Rgb svg_default_bg{0x00, 0x00, 0x00};

// The first sixteen as xterm shows them; then the 6x6x6 cube and the greys.
Rgb palette_rgb(int index)
{
    static constexpr Rgb ansi[16] = {
        {0x00, 0x00, 0x00}, {0xcd, 0x00, 0x00}, {0x00, 0xcd, 0x00}, {0xcd, 0xcd, 0x00},
        {0x00, 0x00, 0xee}, {0xcd, 0x00, 0xcd}, {0x00, 0xcd, 0xcd}, {0xe5, 0xe5, 0xe5},
        {0x7f, 0x7f, 0x7f}, {0xff, 0x00, 0x00}, {0x00, 0xff, 0x00}, {0xff, 0xff, 0x00},
        {0x5c, 0x5c, 0xff}, {0xff, 0x00, 0xff}, {0x00, 0xff, 0xff}, {0xff, 0xff, 0xff},
    };
    if (index < 0 || index > 255)
        return svg_default_fg;
    if (index < 16)
        return ansi[index];
    if (index < 232) {
        static constexpr int level[6] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
        int i = index - 16;
        return {level[i / 36], level[(i / 6) % 6], level[i % 6]};
    }
    int grey = 8 + 10 * (index - 232);
    return {grey, grey, grey};
}

Rgb cell_rgb(const VTermColor &col, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&col) : VTERM_COLOR_IS_DEFAULT_BG(&col))
        return foreground ? svg_default_fg : svg_default_bg;
    if (VTERM_COLOR_IS_INDEXED(&col))
        return palette_rgb(col.indexed.idx);
    return {col.rgb.red, col.rgb.green, col.rgb.blue};
}

std::string hex(Rgb c)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r & 0xff, c.g & 0xff, c.b & 0xff);
    return buf;
}

// A code point as XML text: the five special characters escaped, anything
// XML cannot hold shown as the replacement character.
void append_xml(std::string &out, uint32_t c)
{
    switch (c) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '"': out += "&quot;"; return;
    case '\'': out += "&apos;"; return;
    default: break;
    }
    bool allowed = (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
                   (c >= 0x10000 && c <= 0x10FFFF);
    append_utf8(out, allowed ? c : 0xFFFD);
}

// One cell as it is drawn: the colours after reverse, the characters as XML.
struct SvgCell {
    std::string text;  // "" for a blank cell or the right half of a wide one
    bool combined = false;  // more than one code point
    Rgb fg;
    Rgb bg;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

SvgCell svg_cell(VTermScreen *screen, int r, int c)
{
    VTermScreenCell vc;
    std::memset(&vc, 0, sizeof vc);
    vterm_screen_get_cell(screen, VTermPos{r, c}, &vc);
    SvgCell out;
    if (vc.chars[0] != 0 && vc.chars[0] != static_cast<uint32_t>(-1) && vc.chars[0] != ' ') {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i]; ++i)
            append_xml(out.text, vc.chars[i]);
        out.combined = VTERM_MAX_CHARS_PER_CELL > 1 && vc.chars[1] != 0;
    }
    out.fg = cell_rgb(vc.fg, true);
    out.bg = cell_rgb(vc.bg, false);
    if (vc.attrs.reverse)
        std::swap(out.fg, out.bg);
    out.bold = vc.attrs.bold;
    out.italic = vc.attrs.italic;
    out.underline = vc.attrs.underline != 0;
    return out;
}

bool same_text_look(const SvgCell &a, const SvgCell &b)
{
    return a.fg == b.fg && a.bold == b.bold && a.italic == b.italic;
}

void append_rect(std::string &out, int x, int y, int width, int height, Rgb fill)
{
    out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" fill=\"" +
           hex(fill) + "\"/>\n";
}

std::string svg_head(int rows, int cols)
{
    const int width = cols * svg_cell_width;
    const int height = rows * svg_cell_height;
    std::string out;
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
           std::to_string(width) + " " + std::to_string(height) + "\">\n";
    append_rect(out, 0, 0, width, height, svg_default_bg);
    return out;
}

}  // namespace

std::string screen_svg_frame(VTermScreen *screen, int rows, int cols)
{
    std::string out;

    std::vector<SvgCell> line(static_cast<std::size_t>(cols));
    std::string backgrounds, underlines, texts;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            line[static_cast<std::size_t>(c)] = svg_cell(screen, r, c);
        const int top = r * svg_cell_height;
        // a rectangle for each run of one background other than the default
        for (int c = 0; c < cols;) {
            int end = c + 1;
            while (end < cols && line[end].bg == line[c].bg)
                ++end;
            if (line[c].bg != svg_default_bg)
                append_rect(backgrounds, c * svg_cell_width, top, (end - c) * svg_cell_width,
                            svg_cell_height, line[c].bg);
            c = end;
        }
        // a line under each run of underlined cells of one colour, blanks included
        for (int c = 0; c < cols;) {
            int end = c + 1;
            while (end < cols && line[end].underline == line[c].underline &&
                   line[end].fg == line[c].fg)
                ++end;
            if (line[c].underline)
                append_rect(underlines, c * svg_cell_width, top + svg_underline,
                            (end - c) * svg_cell_width, 1, line[c].fg);
            c = end;
        }
        // a text for each run of characters that look alike, every one at its
        // own cell's x; a cell of combined characters stands alone
        for (int c = 0; c < cols;) {
            if (line[c].text.empty()) {
                ++c;
                continue;
            }
            int end = c + 1;
            if (!line[c].combined) {
                while (end < cols && !line[end].text.empty() && !line[end].combined &&
                       same_text_look(line[end], line[c]))
                    ++end;
            }
            std::string xs, chars;
            for (int i = c; i < end; ++i) {
                if (i > c)
                    xs += ' ';
                xs += std::to_string(i * svg_cell_width);
                chars += line[i].text;
            }
            texts += "<text x=\"" + xs + "\" y=\"" + std::to_string(top + svg_baseline) +
                     "\" fill=\"" + hex(line[c].fg) + "\"";
            if (line[c].bold)
                texts += " font-weight=\"bold\"";
            if (line[c].italic)
                texts += " font-style=\"italic\"";
            texts += ">" + chars + "</text>\n";
            c = end;
        }
    }
    out += "<g shape-rendering=\"crispEdges\">\n" + backgrounds + underlines + "</g>\n";
    out += "<g font-family=\"monospace\" font-size=\"" + std::to_string(svg_font_size) +
           "\" xml:space=\"preserve\">\n" + texts + "</g>\n";
    return out;
}

std::string screen_svg(VTermScreen *screen, int rows, int cols)
{
    return svg_head(rows, cols) + screen_svg_frame(screen, rows, cols) + "</svg>\n";
}

std::string animated_svg(const std::vector<std::string> &frames, int rows, int cols,
                         double seconds_per_frame)
{
    std::string out = svg_head(rows, cols);
    const std::size_t n = frames.size();
    char dur[32];
    std::snprintf(dur, sizeof dur, "%.2fs", seconds_per_frame * static_cast<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        // each frame is seen in its own slice of the cycle, and only there;
        // where nothing animates (a viewer, a converter) the first shows
        // alone, the others not drawn at all
        char times[64];
        if (i == 0)
            std::snprintf(times, sizeof times, "0;%.4f", 1.0 / static_cast<double>(n));
        else
            std::snprintf(times, sizeof times, "0;%.4f;%.4f", static_cast<double>(i) / n,
                          static_cast<double>(i + 1) / n);
        out += std::string(i == 0 ? "<g display=\"inline\">" : "<g display=\"none\">") +
               "\n<animate attributeName=\"display\" values=\"" +
               (i == 0 ? "inline;none" : "none;inline;none") + "\" keyTimes=\"" + times +
               "\" calcMode=\"discrete\" dur=\"" + dur + "\" repeatCount=\"indefinite\"/>\n" +
               frames[i] + "</g>\n";
    }
    return out + "</svg>\n";
}

