// The tour's run as a page to look at (--report DIR): DIR/index.html with
// the run's header, the table of results and, for each program, every
// checkpoint's expected screen and the screens got, drawn side by side as
// the gallery draws them, each differing cell outlined in every picture
// and listed below in words. Everything the page shows is in it or beside
// it (no script, font or style from elsewhere), so that it opens from
// file:// on any machine and can be kept with a build's other results.
#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <curses.h>
#include <vterm.h>

#include "common.h"
#include "screen/screen_svg.h"
#include "tour.h"

namespace tour {

namespace {

// every differing cell is outlined; this many are also listed in words
constexpr std::size_t listed_cells = 24;

// The colour of each result, by the name the table gives it; a result not
// here is grey.
constexpr std::array<std::pair<const char *, const char *>, 8> verdict_colours = {{
    {"ok", "#1a7f37"},
    {"differs", "#cf222e"},
    {"known", "#9a6700"},
    {"not compared", "#6e7781"},
    {"wrong status", "#bc4c00"},
    {"terminal not given back", "#8250df"},
    {"timed out", "#a40e26"},
    {"stopped", "#6e7781"},
}};

constexpr const char *outline_colour = "#ff3df5";

constexpr std::array<const char *, 8> colour_words = {
    "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white",
};

constexpr const char *page_style = R"(
:root { color-scheme: light; --fg: #1f2328; --muted: #59636e; --line: #d1d9e0; --mark: #ff3df5; }
* { box-sizing: border-box; }
body { margin: 0 auto; max-width: 100rem; padding: 1rem 1.25rem 3rem; color: var(--fg);
       background: #fff; font: 16px/1.45 system-ui, -apple-system, "Segoe UI", sans-serif; }
h1 { font-size: 1.6rem; margin: .25rem 0 .75rem; }
h2 { font-size: 1.3rem; margin: 0 0 .4rem; display: flex; flex-wrap: wrap; gap: .5rem;
     align-items: center; }
h3 { font-size: 1.05rem; margin: 1.25rem 0 .4rem; }
a { color: #0b5cad; }
code, .cells, .why { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: .92em; }
dl.run { display: grid; grid-template-columns: max-content 1fr; gap: .1rem 1rem; margin: 0 0 1rem; }
dl.run dt { color: var(--muted); }
dl.run dd { margin: 0; }
.note { color: var(--muted); }
.mark { color: var(--mark); font-weight: 700; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: .3rem .55rem; border-bottom: 1px solid var(--line);
         vertical-align: top; }
th { font-weight: 600; border-bottom-width: 2px; }
.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
tbody tr { border-left: .4rem solid var(--v, #6e7781); }
tfoot td { font-weight: 600; border-bottom: 0; }
.verdict { display: inline-block; padding: .05rem .55rem; border-radius: .8rem; color: #fff;
           background: var(--v, #6e7781); font-weight: 600; font-size: .9rem; white-space: nowrap; }
section.program { margin-top: 2.25rem; padding-top: .6rem; border-top: .3rem solid var(--v, #6e7781); }
.facts { margin: .2rem 0; }
.screens { display: flex; flex-wrap: wrap; gap: 1rem; align-items: flex-start; }
figure { margin: 0; flex: 1 1 24rem; min-width: 0; max-width: 56rem; }
/* two pictures a row, a third below them the same size */
@media (min-width: 50rem) { .screens figure { max-width: calc(50% - .5rem); } }
figcaption { font-weight: 600; margin-bottom: .2rem; }
svg.screen, img.played { display: block; width: 100%; height: auto; border: 1px solid #000;
                         background: #000; }
svg.screen text { white-space: pre; }
.cells { margin: .5rem 0 0; padding-left: 1.5rem; }
.cells li { margin: .1rem 0; }
.same { color: #1a7f37; }
.count { color: #cf222e; font-weight: 600; }
.back { margin-top: 1rem; font-size: .9rem; }
figure.played { max-width: 36rem; margin: .5rem 0; }
@media (max-width: 42rem) {
  body { padding: .6rem .6rem 2rem; font-size: 15px; }
  /* a row of the table as a card: name, result and count, then why */
  table, tbody, tfoot, tr, td { display: block; }
  thead, .wide { display: none; }
  tr { display: grid; grid-template-columns: 1fr auto auto; gap: .1rem .6rem;
       padding: .35rem .4rem; border-bottom: 1px solid var(--line); }
  td { border: 0; padding: 0; }
  td.why { grid-column: 1 / -1; }
  td.why:empty { display: none; }
}
@media print {
  body { max-width: none; padding: 0; font-size: 10pt; }
  a { color: inherit; text-decoration: none; }
  .back { display: none; }
  .checkpoint, figure, tr { break-inside: avoid; }
  h2, h3, figcaption { break-after: avoid; }
  figure { flex-basis: 45%; }
  svg.screen, img.played, .verdict, tbody tr, section.program {
    -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

// Text for HTML: its special characters escaped.
std::string html(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// A result's class: "v-" and its name, blanks as dashes.
std::string verdict_class(const Result &r)
{
    std::string name = std::string("v-") + verdict_names[r.verdict];
    std::replace(name.begin(), name.end(), ' ', '-');
    return name;
}

std::string verdict_badge(const Result &r)
{
    return "<span class=\"verdict\">" + html(verdict_names[r.verdict]) + "</span>";
}

// A colour as cell_style names it ("1", "#ff8000"), in words.
std::string colour_in_words(const std::string &c)
{
    if (!c.empty() && c[0] == '#')
        return c;
    int index = std::atoi(c.c_str());
    if (index >= 0 && index < 8)
        return colour_words[static_cast<std::size_t>(index)];
    if (index >= 8 && index < 16)
        return std::string("bright ") + colour_words[static_cast<std::size_t>(index - 8)];
    return "colour " + c;
}

// A cell in plain words: "“X”, bold, red on blue"; "a blank, plain".
std::string cell_in_words(const std::string &text, const std::string &style)
{
    std::string out = text.empty() ? "nothing" : text == " " ? "a blank" : "“" + text + "”";
    std::string fg;
    std::string bg;
    std::string words;
    std::size_t at = 0;
    while (at < style.size()) {
        std::size_t end = style.find(' ', at);
        std::string w = style.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? style.size() : end + 1;
        if (w.compare(0, 2, "fg") == 0)
            fg = colour_in_words(w.substr(2));
        else if (w.compare(0, 2, "bg") == 0)
            bg = colour_in_words(w.substr(2));
        else
            words += ", " + (w == "underline" ? "underlined"
                             : w == "reverse" ? "reversed"
                             : w == "blink"   ? "blinking"
                                              : w);
    }
    if (!fg.empty() || !bg.empty())
        words += ", " + (fg.empty() ? "default" : fg) + " on " + (bg.empty() ? "default" : bg);
    return out + (words.empty() ? ", plain" : words);
}

// A screen's header in words: its size and, where kept, the cursor's place.
std::string header_in_words(const Kept_screen &k)
{
    if (k.vt == nullptr)
        return "no screen";
    std::string out = std::to_string(k.cols) + " columns by " + std::to_string(k.rows) + " rows";
    if (k.cursor_row >= 0)
        out += ", the cursor at row " + std::to_string(k.cursor_row) + ", column " +
               std::to_string(k.cursor_col);
    return out;
}

std::string difference_in_words(const Difference &d, const Kept_screen &expected,
                                const Kept_screen &got)
{
    if (d.row < 0)
        return "the screen: expected " + header_in_words(expected) + "; got " +
               header_in_words(got);
    return "row " + std::to_string(d.row) + ", column " + std::to_string(d.col) + ": expected " +
           cell_in_words(d.expected, d.expected_style) + "; got " +
           cell_in_words(d.got, d.got_style);
}

// The number in an SVG's attribute name="N", 0 when there is none.
int svg_number(const std::string &svg, const char *name)
{
    std::size_t at = svg.find(std::string(" ") + name + "=\"");
    if (at == std::string::npos || at > svg.find('>'))
        return 0;
    return std::atoi(svg.c_str() + at + std::strlen(name) + 3);
}

std::string rect(int x, int y, int width, int height, const std::string &rest)
{
    return "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" " + rest +
           "/>\n";
}

// A kept screen drawn as the gallery draws it, for the page: the rows not
// compared greyed, the cursor where the screen keeps it, and the cells
// given outlined, each with its row and column.
std::string screen_picture(const Kept_screen &k, const std::vector<Difference> &outlined,
                           const std::string &label)
{
    std::string svg = screen_svg(vterm_obtain_screen(k.vt), k.rows, k.cols);
    // inside a page the SVG namespace is the page's own; the picture is
    // sized by the page, keeping its proportions
    const std::string xmlns = "xmlns=\"http://www.w3.org/2000/svg\" ";
    std::size_t at = svg.find(xmlns);
    if (at != std::string::npos && at < svg.find('>'))
        svg.erase(at, xmlns.size());
    if (svg.compare(0, 5, "<svg ") == 0)
        svg.insert(5, "class=\"screen\" role=\"img\" aria-label=\"" + html(label) + "\" ");
    int cw = k.cols > 0 ? svg_number(svg, "width") / k.cols : 0;
    int ch = k.rows > 0 ? svg_number(svg, "height") / k.rows : 0;
    std::string over;
    for (int r = 0; r < k.rows; ++r) {
        if (!k.skipped[static_cast<std::size_t>(r)])
            continue;
        over += rect(0, r * ch, k.cols * cw, ch, "class=\"skipped\" fill=\"#59636e\" fill-opacity=\"0.6\"");
        if (r == 0 || !k.skipped[static_cast<std::size_t>(r - 1)])
            over += "<text x=\"4\" y=\"" + std::to_string(r * ch + ch - 5) +
                    "\" fill=\"#ffffff\" font-family=\"sans-serif\" font-size=\"12\">"
                    "not compared: it moves on its own</text>\n";
    }
    if (k.cursor_row >= 0 && k.cursor_row < k.rows && k.cursor_col >= 0 && k.cursor_col < k.cols)
        over += rect(k.cursor_col * cw, k.cursor_row * ch, cw, ch,
                     "class=\"cursor\" fill=\"#d0d0d0\" fill-opacity=\"0.55\"");
    for (const Difference &d : outlined) {
        if (d.row < 0 || d.row >= k.rows || d.col >= k.cols)
            continue;
        // the cell itself, and a ring around it that a small picture still shows
        over += rect(d.col * cw + 1, d.row * ch + 1, cw - 2, ch - 2,
                     "class=\"differs\" data-row=\"" + std::to_string(d.row) + "\" data-col=\"" +
                         std::to_string(d.col) + "\" fill=\"none\" stroke=\"" + outline_colour +
                         "\" stroke-width=\"2\"");
        over += rect(d.col * cw - 3, d.row * ch - 3, cw + 6, ch + 6,
                     std::string("fill=\"none\" stroke=\"") + outline_colour +
                         "\" stroke-width=\"1.5\" stroke-opacity=\"0.8\"");
    }
    const std::string end = "</svg>";
    at = svg.rfind(end);
    if (at != std::string::npos)
        svg.insert(at, "<g class=\"marks\">\n" + over + "</g>\n");
    return svg;
}

// The cells of a got screen that differ from the expected one: every one.
std::vector<Difference> all_differences(const Checkpoint &cp, const Kept_screen &expected,
                                        const Got_screen &got, const Kept_screen &got_screen)
{
    if (!cp.compared || expected.vt == nullptr || got_screen.vt == nullptr)
        return {};
    std::size_t every = static_cast<std::size_t>(std::max(expected.rows, got_screen.rows)) *
                        static_cast<std::size_t>(std::max(expected.cols, got_screen.cols));
    return screen_differences(cp.name, expected, got_screen, got.characters_only, every);
}

std::string got_caption(const Got_screen &g)
{
    std::string out = g.from == "emulator" ? "got: the emulator" : "got: the terminal, " + g.from;
    if (g.characters_only)
        out += " (characters only)";
    return out;
}

std::string count_cells(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " cell differs" : " cells differ");
}

// One checkpoint: its pictures side by side, then its differences in words.
std::string checkpoint_part(const Result &r, const Checkpoint &cp)
{
    Kept_screen expected = make_kept_screen(cp.expected);
    std::vector<const Got_screen *> gots;
    for (const Got_screen *g : {&cp.emulator, &cp.terminal}) {
        if (!g->text.empty())
            gots.push_back(g);
    }
    std::vector<Kept_screen> got_screens;
    std::vector<std::vector<Difference>> found;
    std::vector<Difference> in_any;  // outlined in the expected screen
    for (const Got_screen *g : gots) {
        got_screens.push_back(make_kept_screen(g->text));
        found.push_back(all_differences(cp, expected, *g, got_screens.back()));
        in_any.insert(in_any.end(), found.back().begin(), found.back().end());
    }
    // a cell both screens got differ in is outlined once
    auto place = [](const Difference &a, const Difference &b) {
        return std::make_pair(a.row, a.col) < std::make_pair(b.row, b.col);
    };
    std::sort(in_any.begin(), in_any.end(), place);
    in_any.erase(std::unique(in_any.begin(), in_any.end(),
                             [](const Difference &a, const Difference &b) {
                                 return a.row == b.row && a.col == b.col;
                             }),
                 in_any.end());
    std::string out = "<div class=\"checkpoint\" id=\"shot-" + html(r.name + "-" + cp.name) + "\">\n<h3>" +
                      html(cp.name) + " ";
    // the most cells any screen got differs in, and whether one differs
    // at all (its size, the cursor's place, or a text that is no screen)
    std::size_t cells = 0;
    bool differs = false;
    for (std::size_t i = 0; i < gots.size(); ++i) {
        std::size_t n = static_cast<std::size_t>(std::count_if(
            found[i].begin(), found[i].end(), [](const Difference &d) { return d.row >= 0; }));
        cells = std::max(cells, n);
        differs = differs || !found[i].empty() ||
                  (!gots[i]->characters_only && gots[i]->text != cp.expected);
    }
    if (!cp.compared)
        out += "<span class=\"note\">not compared</span>";
    else if (!differs)
        out += "<span class=\"same\">as expected</span>";
    else
        out += "<span class=\"count\">" + (cells > 0 ? count_cells(cells) : "differs") + "</span>";
    out += "</h3>\n";
    if (!cp.compared)
        out += setting.comparing
                   ? "<p class=\"note\">No expected screen is kept in <code>" + html(cp.kept_at) +
                         "</code>.</p>\n"
                   : "<p class=\"note\">The expected screens are for " +
                         std::to_string(expected_cols) + "x" + std::to_string(expected_rows) +
                         " " + expected_term + " only.</p>\n";
    out += "<div class=\"screens\">\n";
    if (expected.vt != nullptr)
        out += "<figure class=\"expected\"><figcaption>expected</figcaption>\n" +
               screen_picture(expected, in_any, r.name + " " + cp.name + ": expected") +
               "</figure>\n";
    for (std::size_t i = 0; i < gots.size(); ++i) {
        if (got_screens[i].vt == nullptr)
            continue;
        std::string caption = got_caption(*gots[i]);
        out += "<figure class=\"got\"><figcaption>" + html(caption) + "</figcaption>\n" +
               screen_picture(got_screens[i], found[i], r.name + " " + cp.name + ": " + caption) +
               "</figure>\n";
    }
    out += "</div>\n";
    for (std::size_t i = 0; i < gots.size(); ++i) {
        if (found[i].empty())
            continue;
        if (gots.size() > 1)
            out += "<p>" + html(got_caption(*gots[i])) + ":</p>\n";
        out += "<ol class=\"cells\">\n";
        for (std::size_t k = 0; k < found[i].size() && k < listed_cells; ++k)
            out += "<li data-row=\"" + std::to_string(found[i][k].row) + "\" data-col=\"" +
                   std::to_string(found[i][k].col) + "\">" +
                   html(difference_in_words(found[i][k], expected, got_screens[i])) + "</li>\n";
        out += "</ol>\n";
        if (found[i].size() > listed_cells)
            out += "<p class=\"note\">and " + std::to_string(found[i].size() - listed_cells) +
                   " more, outlined above</p>\n";
    }
    out += "</div>\n";
    free_kept_screen(expected);
    for (Kept_screen &k : got_screens)
        free_kept_screen(k);
    return out;
}

// A path from one directory to a file, relative when both can be resolved,
// its parts escaped for a link.
std::string link_to(const std::string &from_dir, const std::string &to_dir, const std::string &file)
{
    std::array<char, PATH_MAX> from{};
    std::array<char, PATH_MAX> to{};
    std::string path;
    if (realpath(from_dir.c_str(), from.data()) != nullptr &&
        realpath(to_dir.c_str(), to.data()) != nullptr) {
        std::string a = std::string(from.data()) + "/";
        std::string b = std::string(to.data()) + "/";
        std::size_t common = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
            if (a[i] == '/')
                common = i + 1;
        }
        for (std::size_t i = common; i < a.size(); ++i) {
            if (a[i] == '/')
                path += "../";
        }
        path += b.substr(common) + file;
    } else {
        path = to_dir + "/" + file;
    }
    std::string out;
    for (char c : path) {
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || std::strchr("/._-~", c) != nullptr) {
            out += c;
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", u);
            out += buf;
        }
    }
    return out;
}

// Whether a result is one of a program that ended wrongly, whose end is
// worth showing.
bool ended_wrongly(const Result &r)
{
    return r.verdict == VERDICT_WRONG_STATUS || r.verdict == VERDICT_NOT_GIVEN_BACK ||
           r.verdict == VERDICT_TIMED_OUT || r.verdict == VERDICT_STOPPED || !r.left.empty() ||
           r.ended != r.expected_end;
}

std::string program_section(const Result &r)
{
    std::string out = "<section class=\"program " + verdict_class(r) + "\" id=\"program-" +
                      html(r.name) + "\">\n<h2>" + html(r.name) + " " + verdict_badge(r) + "</h2>\n";
    if (!r.why.empty())
        out += "<p class=\"why\">" + html(r.why) + "</p>\n";
    char facts[160];
    std::snprintf(facts, sizeof facts, "%.2f seconds, %lld bytes in %lld writes, %d of %zu checkpoints compared",
                  r.seconds, r.bytes, r.write_calls, r.compared, r.checkpoints.size());
    out += "<p class=\"facts note\">" + std::string(facts) + "</p>\n";
    if (ended_wrongly(r)) {
        out += "<p class=\"ended\">Ended: " + html(r.ended) +
               (r.ended == r.expected_end ? " (as expected)" : " (expected: " + html(r.expected_end) + ")") +
               ". The terminal was " +
               (r.left.empty() ? std::string("given back.") : "left so: " + html(r.left) + ".") +
               "</p>\n";
    }
    if (!options.record.empty()) {
        out += "<p class=\"recording\"><a href=\"" +
               html(link_to(options.report, options.record, r.name + ".cast")) +
               "\">The recording</a> (asciicast version 2; <code>tour --replay</code> plays it in a "
               "terminal)</p>\n";
        if (!r.picture.empty())
            out += "<figure class=\"played\"><figcaption>as it played</figcaption><img class=\"played\" src=\"" +
                   html(link_to(options.report, options.report, r.name + ".svg")) + "\" alt=\"" +
                   html(r.name) + " as it played\"></figure>\n";
    }
    for (const Checkpoint &cp : r.checkpoints)
        out += checkpoint_part(r, cp);
    if (r.checkpoints.empty())
        out += "<p class=\"note\">No checkpoint was taken.</p>\n";
    out += "<p class=\"back\"><a href=\"#summary\">back to the table</a></p>\n</section>\n";
    return out;
}

std::string summary_table(const std::vector<Result> &results)
{
    std::string out =
        "<div class=\"scroll\"><table id=\"summary\">\n<thead><tr><th>program</th><th>result</th>"
        "<th class=\"num\">compared</th><th class=\"num wide\">seconds</th><th>first difference, "
        "or what went wrong</th></tr></thead>\n<tbody>\n";
    double seconds = 0;
    int compared = 0;
    for (const Result &r : results) {
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.2f", r.seconds);
        out += "<tr class=\"" + verdict_class(r) + "\"><td><a href=\"#program-" + html(r.name) +
               "\">" + html(r.name) + "</a></td><td>" + verdict_badge(r) + "</td><td class=\"num\">" +
               std::to_string(r.compared) + "</td><td class=\"num wide\">" + secs + "</td><td class=\"why\">" +
               html(r.why) + "</td></tr>\n";
        seconds += r.seconds;
        compared += r.compared;
    }
    std::array<int, VERDICT_COUNT> counts = count_verdicts(results);
    std::string tally;
    for (int v = 0; v < VERDICT_COUNT; ++v) {
        if (counts[static_cast<std::size_t>(v)] == 0)
            continue;
        tally += (tally.empty() ? "" : ", ") + std::to_string(counts[static_cast<std::size_t>(v)]) +
                 " " + verdict_names[static_cast<std::size_t>(v)];
    }
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.2f", seconds);
    out += "</tbody>\n<tfoot><tr><td>total</td><td>" + html(tally) + "</td><td class=\"num\">" +
           std::to_string(compared) + "</td><td class=\"num wide\">" + secs +
           "</td><td class=\"why\"></td></tr></tfoot>\n</table></div>\n";
    return out;
}

// What the screens got were read from, in words.
std::string what_was_judged(const std::vector<Result> &results)
{
    std::string terminals;
    for (const Result &r : results) {
        for (const Checkpoint &cp : r.checkpoints) {
            if (!cp.terminal.text.empty() && terminals.find(cp.terminal.from) == std::string::npos)
                terminals += (terminals.empty() ? "" : ", ") + cp.terminal.from;
        }
    }
    std::string out = terminals.empty() ? "the emulator (libvterm)"
                                        : "the emulator (libvterm) and the terminal (" + terminals + ")";
    if (!setting.comparing)
        out += "; no screen compared: the expected screens are for " + std::to_string(expected_cols) +
               "x" + std::to_string(expected_rows) + " " + expected_term + " only";
    return out;
}

}  // namespace

void write_report(const std::vector<Result> &results, bool passed)
{
    int ok = 0;
    for (const Result &r : results)
        ok += r.verdict == VERDICT_OK;
    std::string title = "tour: " + std::to_string(ok) + " of " + std::to_string(results.size()) + " ok";
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>" + html(title) + "</title>\n<style>";
    page += page_style;
    for (const auto &[name, colour] : verdict_colours) {
        std::string cls = std::string("v-") + name;
        std::replace(cls.begin(), cls.end(), ' ', '-');
        page += "." + cls + " { --v: " + colour + "; }\n";
    }
    page += "</style>\n</head>\n<body>\n<header>\n<h1>" + html(title) + "</h1>\n<dl class=\"run\">\n";
    const std::pair<const char *, std::string> facts[] = {
        {"verdict", passed ? "passed" : "failed"},
        {"library", curses_version()},
        {"TERM", setting.term},
        {"size", std::to_string(setting.cols) + " columns by " + std::to_string(setting.rows) + " rows"},
        {"date", iso_date()},
        {"judged", what_was_judged(results)},
        {"suite", std::string(suite_name) + " " + suite_version},
    };
    for (const auto &[name, value] : facts)
        page += "<dt>" + std::string(name) + "</dt><dd>" + html(value) + "</dd>\n";
    page += "</dl>\n<p class=\"note\">Each cell that differs is <span class=\"mark\">outlined</span> "
            "in the expected picture and in the picture got, and listed below them; rows and "
            "columns are counted from 0 at the top left.</p>\n</header>\n<main>\n";
    page += summary_table(results);
    for (const Result &r : results) {
        page += program_section(r);
        if (!options.record.empty() && !r.picture.empty())
            write_output(options.report + "/" + r.name + ".svg", r.picture);
    }
    page += "</main>\n</body>\n</html>\n";
    write_output(options.report + "/index.html", page);
}

}  // namespace tour
