// The known differences: a file of lines, each naming a terminal (or a
// curses library), a program, a checkpoint (at every size, or at one:
// NAME@COLSxROWS), the cells and a reason,
//   tmux     attrmix  mix         10,79          why tmux shows it so
//   xterm    showcase map@100x30  3-5,0-79;7,12  ...
//   ncurses-6.4  view  top        cursor         ...
// A difference in a listed cell is known rather than a failure; an entry
// whose checkpoint was compared and differed nowhere it lists is fixed.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <curses.h>

#include "common.h"
#include "tour.h"

namespace tour {

namespace {

struct Span {
    int from = 0;
    int to = 0;
};

// Cells from row.from to row.to, col.from to col.to; row -1 alone: the
// cursor or the size of the screen (a header difference).
struct Cells {
    Span row;
    Span col;
};

struct Entry {
    std::string who;      // "emulator", a terminal's name, or a library's
    std::string program;
    std::string shot;
    std::string size;     // COLSxROWS, "" at every size
    std::string cells_text;
    std::vector<Cells> cells;
    std::string reason;
    int line = 0;
    bool met = false;                       // a difference it lists happened
    std::vector<std::string> compared_on;   // the sides its checkpoint was compared on
};

std::string known_path;
std::vector<Entry> entries;  // in the file's order

// The library the programs are built with as an entry names it:
// "ncurses-6.4.20230625".
std::string library_name()
{
    std::string v = curses_version();
    std::replace(v.begin(), v.end(), ' ', '-');
    return v;
}

// The entry is about this side at the tour's size: the side itself, or the
// library (whose differences every side shows).
bool applies(const Entry &e, const std::string &side)
{
    if (!e.size.empty() && e.size != std::to_string(setting.cols) + "x" + std::to_string(setting.rows))
        return false;
    if (e.who == side)
        return true;
    std::string lib = library_name();
    return lib.compare(0, e.who.size(), e.who) == 0 &&
           (lib.size() == e.who.size() || lib[e.who.size()] == '.' || lib[e.who.size()] == '-');
}

bool number(const std::string &text, int &out)
{
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::stoi(text);
    return true;
}

// N or N-M.
bool span(const std::string &text, Span &s)
{
    std::size_t dash = text.find('-');
    if (!number(text.substr(0, dash), s.from))
        return false;
    s.to = s.from;
    return dash == std::string::npos || (number(text.substr(dash + 1), s.to) && s.to >= s.from);
}

// "cursor", or ROWS,COLS joined by ';'.
bool cells_in(const std::string &text, std::vector<Cells> &out)
{
    std::istringstream parts(text);
    for (std::string part; std::getline(parts, part, ';');) {
        Cells c;
        std::size_t comma = part.find(',');
        if (part == "cursor") {
            c.row = {-1, -1};
            c.col = {-1, -1};
        } else if (comma == std::string::npos || !span(part.substr(0, comma), c.row) ||
                   !span(part.substr(comma + 1), c.col)) {
            return false;
        }
        out.push_back(c);
    }
    return !out.empty();
}

bool inside(const Entry &e, int row, int col)
{
    return std::any_of(e.cells.begin(), e.cells.end(), [&](const Cells &c) {
        return row >= c.row.from && row <= c.row.to && (row < 0 || (col >= c.col.from && col <= c.col.to));
    });
}

}  // namespace

void read_known(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        die("%s:", path.c_str());
    known_path = path;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        Entry e;
        if (!(words >> e.who) || e.who[0] == '#')
            continue;
        words >> e.program >> e.shot >> e.cells_text;
        std::getline(words >> std::ws, e.reason);
        if (e.cells_text.empty())
            die("%s:%d: a known difference is: terminal program checkpoint cells reason",
                path.c_str(), number);
        if (!cells_in(e.cells_text, e.cells))
            die("%s:%d: cells are ROW,COL (each N or N-M) joined by ';', or cursor: %s",
                path.c_str(), number, e.cells_text.c_str());
        if (e.reason.empty())
            die("%s:%d: a known difference needs its reason", path.c_str(), number);
        std::size_t at = e.shot.find('@');
        if (at != std::string::npos) {
            e.size = e.shot.substr(at + 1);
            e.shot.resize(at);
            int cols = 0;
            int rows = 0;
            int consumed = 0;
            if (std::sscanf(e.size.c_str(), "%dx%d%n", &cols, &rows, &consumed) != 2 ||
                static_cast<std::size_t>(consumed) != e.size.size() || cols < 1 || rows < 1)
                die("%s:%d: a checkpoint's size is NAME@COLSxROWS: %s@%s", path.c_str(), number,
                    e.shot.c_str(), e.size.c_str());
        }
        e.line = number;
        entries.push_back(e);
    }
}

bool is_known(const std::string &side, const std::string &program, const std::string &shot,
              int row, int col)
{
    bool known = false;
    for (Entry &e : entries) {
        if (e.program == program && e.shot == shot && applies(e, side) && inside(e, row, col)) {
            e.met = true;
            known = true;
        }
    }
    return known;
}

void note_compared(const std::string &side, const std::string &program, const std::string &shot)
{
    for (Entry &e : entries) {
        if (e.program == program && e.shot == shot && applies(e, side) &&
            std::find(e.compared_on.begin(), e.compared_on.end(), side) == e.compared_on.end())
            e.compared_on.push_back(side);
    }
}

void note_fixed(std::vector<Result> &results)
{
    for (const Entry &e : entries) {
        if (e.met || e.compared_on.empty())
            continue;
        for (Result &r : results) {
            if (r.name != e.program)
                continue;
            r.fixed.push_back(known_path + ":" + std::to_string(e.line) + ": " + e.who + " " +
                              e.program + " " + e.shot + (e.size.empty() ? "" : "@" + e.size) +
                              " " + e.cells_text + " no longer differs");
            for (const std::string &side : e.compared_on) {
                Verdict &v = side == "emulator" ? r.verdict : r.terminal.verdict;
                if (v == VERDICT_OK)
                    v = VERDICT_FIXED;
            }
        }
    }
}

}  // namespace tour
