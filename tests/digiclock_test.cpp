// digiclock end to end: the big digits of a known time, the box and the date,
// the keys, the count, signals, null input and the bytes a quiet pass costs.
// The clock is always fixed or sped up, and the zone is UTC, so every picture
// is exact.
#include "harness.h"
#include "support.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using harness::Options;
using harness::Session;

namespace {

constexpr int digit_top = 10;
constexpr int digit_left = 10;
constexpr int cells = 27;

// The glyphs as they should look, '#' for a lit cell.
constexpr std::array<std::array<const char *, 5>, 10> digit_pictures = {{
    {"###", "#.#", "#.#", "#.#", "###"},
    {"..#", "..#", "..#", "..#", "..#"},
    {"###", "..#", "###", "#..", "###"},
    {"###", "..#", "###", "..#", "###"},
    {"#.#", "#.#", "###", "..#", "..#"},
    {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"},
    {"###", "..#", "..#", "..#", "..#"},
    {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"},
}};
constexpr std::array<const char *, 5> colon_picture = {"...", ".#.", "...", ".#.", "..."};

// The five rows of 27 cells that "HH:MM:SS" should light.
std::array<std::string, 5> expected_picture(const std::string &hhmmss)
{
    std::array<std::string, 5> rows;
    for (int r = 0; r < 5; ++r) {
        auto d = [&](int i) { return std::string(digit_pictures[hhmmss[i] - '0'][r]); };
        std::string c = colon_picture[r];
        rows[r] = d(0) + "." + d(1) + c + d(3) + "." + d(4) + c + d(6) + "." + d(7);
    }
    return rows;
}

bool lit(const Session &s, int r, int c, bool mono)
{
    harness::Cell cell = s.cell(r, c);
    return mono ? cell.reverse : cell.bg == 1;
}

// Screen row `row` as 27 cells: '#' lit, '.' dark, '?' when the two columns
// of a cell disagree.
std::string cell_row(const Session &s, int row, bool mono = false)
{
    std::string out;
    for (int j = 0; j < cells; ++j) {
        bool left = lit(s, row, digit_left + 2 * j, mono);
        bool right = lit(s, row, digit_left + 2 * j + 1, mono);
        out += left != right ? '?' : left ? '#' : '.';
    }
    return out;
}

std::array<std::string, 5> shown_picture(const Session &s, bool mono = false)
{
    std::array<std::string, 5> rows;
    for (int r = 0; r < 5; ++r)
        rows[r] = cell_row(s, digit_top + r, mono);
    return rows;
}

// The time the digits show, "HH:MM:SS", with '?' for a field that is no
// digit (or a colon that is not one).
std::string shown_time(const Session &s, bool mono = false)
{
    std::array<std::string, 5> rows = shown_picture(s, mono);
    auto field = [&](int j, const auto &pictures, char none) {
        for (std::size_t v = 0; v < pictures.size(); ++v) {
            bool same = true;
            for (int r = 0; r < 5; ++r)
                same = same && rows[r].compare(j, 3, pictures[v][r]) == 0;
            if (same)
                return static_cast<char>('0' + v);
        }
        return none;
    };
    std::array<std::array<const char *, 5>, 1> colons = {colon_picture};
    std::string out;
    out += field(0, digit_pictures, '?');
    out += field(4, digit_pictures, '?');
    out += field(7, colons, '?') == '0' ? ':' : '?';
    out += field(10, digit_pictures, '?');
    out += field(14, digit_pictures, '?');
    out += field(17, colons, '?') == '0' ? ':' : '?';
    out += field(20, digit_pictures, '?');
    out += field(24, digit_pictures, '?');
    for (int r = 0; r < 5; ++r) {
        for (int j : {3, 13, 23}) {
            if (rows[r][j] != '.')
                return "gap lit: " + out;
        }
    }
    return out;
}

Options clock_at(const std::string &faketime, const std::string &term = "xterm-256color")
{
    Options o;
    o.term = term;
    o.faketime = faketime;
    o.env = {"TZ=UTC"};
    return o;
}

// The date line as it stands at (16, 30).
std::string date_line(const Session &s)
{
    return s.row(16).substr(30, 15);
}

bool shows(const Session &s, const std::string &hhmmss, const std::string &date)
{
    return shown_time(s) == hhmmss && date_line(s) == date;
}

// Until the program has sent nothing for a good while: a running clock
// writes at every pass, a stopped one waits for a key in silence.
testing::AssertionResult stands_still(Session &s)
{
    return s.wait_for(
        [&] {
            std::size_t before = s.raw().size();
            s.settle(300);
            return s.raw().size() == before;
        },
        "the clock standing still");
}

// The screen cells a stretch of output writes to, followed from a known
// cursor position through the cursor movements curses uses; anything else
// (an erase, a clear, a sequence not understood) is collected in `odd`.
struct Writes {
    std::set<std::pair<int, int>> cells;
    std::string odd;
};

Writes writes_of(const std::string &bytes, int row, int col)
{
    Writes w;
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e))
                ++end;
            if (end >= bytes.size())
                break;
            std::string params = bytes.substr(i + 2, end - i - 2);
            std::vector<int> p;
            int value = -1;
            bool is_private = !params.empty() && params[0] == '?';
            for (char ch : params) {
                if (ch >= '0' && ch <= '9') {
                    value = (value < 0 ? 0 : value * 10) + (ch - '0');
                } else if (ch == ';') {
                    p.push_back(value);
                    value = -1;
                }
            }
            p.push_back(value);
            auto arg = [&](std::size_t k) { return k < p.size() && p[k] > 0 ? p[k] : 1; };
            switch (bytes[end]) {
            case 'H':
            case 'f':
                row = arg(0) - 1;
                col = arg(1) - 1;
                break;
            case 'G':
            case '`':
                col = arg(0) - 1;
                break;
            case 'd':
                row = arg(0) - 1;
                break;
            case 'A':
                row -= arg(0);
                break;
            case 'B':
                row += arg(0);
                break;
            case 'C':
                col += arg(0);
                break;
            case 'D':
                col -= arg(0);
                break;
            case 'm':
                break;
            default:
                if (!is_private)
                    w.odd += "CSI " + bytes.substr(i + 1, end - i) + " ";
            }
            i = end + 1;
        } else if (c == 0x1b && i + 2 < bytes.size() && (bytes[i + 1] == '(' || bytes[i + 1] == ')')) {
            i += 3;  // a character set chosen
        } else if (c == 0x1b) {
            w.odd += "ESC " + bytes.substr(i + 1, 1) + " ";
            i += 2;
        } else if (c == '\b') {
            --col;
            ++i;
        } else if (c == '\r') {
            col = 0;
            ++i;
        } else if (c == '\n') {
            ++row;
            ++i;
        } else if (c < 0x20) {
            w.odd += "control " + std::to_string(c) + " ";
            ++i;
        } else {
            w.cells.insert({row, col});
            ++col;
            ++i;
            while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xc0) == 0x80)
                ++i;  // the rest of a UTF-8 character
        }
    }
    return w;
}

// A stretch of output: where the cursor stood at its start, and its bytes.
struct Stretch {
    int row;
    int col;
    std::size_t from;
};

Stretch mark(const Session &s)
{
    return {s.cursor_row(), s.cursor_col(), s.raw().size()};
}

Writes writes_since(const Session &s, const Stretch &m)
{
    return writes_of(s.raw().substr(m.from), m.row, m.col);
}

// The screen columns of the digit cells of the given bit positions.
std::set<int> columns_of(std::initializer_list<std::pair<int, int>> positions)
{
    std::set<int> out;
    for (auto [first, last] : positions) {
        for (int j = first; j <= last; ++j) {
            out.insert(digit_left + 2 * j);
            out.insert(digit_left + 2 * j + 1);
        }
    }
    return out;
}

const std::string clear_screen = "\x1b[H\x1b[2J";

}  // namespace

// A count of 1: the time is shown once, exactly, and the program ends with
// status 0. Together the times light every digit, 00 hours included. The
// clocks run side by side, each frozen at its own time.
TEST(Digiclock, CountOfOneShowsExactlyTheCellsOfTheTime)
{
    struct KnownTime {
        const char *faketime;
        const char *hhmmss;
        const char *date;
    };
    constexpr std::array<KnownTime, 5> times = {{
        {"2026-12-24 03:00:00", "03:00:00", "Thu Dec 24 2026"},
        {"2026-12-25 00:00:00", "00:00:00", "Fri Dec 25 2026"},
        {"2026-12-24 23:59:59", "23:59:59", "Thu Dec 24 2026"},
        {"2026-12-24 12:34:56", "12:34:56", "Thu Dec 24 2026"},
        {"2027-01-01 17:08:49", "17:08:49", "Fri Jan  1 2027"},
    }};
    std::vector<std::unique_ptr<Session>> clocks;
    for (const KnownTime &t : times)
        clocks.push_back(std::make_unique<Session>("digiclock", std::vector<std::string>{"1"},
                                                   clock_at(t.faketime)));
    std::string edge;
    for (int i = 0; i < 54; ++i)
        edge += "─";
    for (std::size_t i = 0; i < times.size(); ++i) {
        const KnownTime &t = times[i];
        Session &s = *clocks[i];
        SCOPED_TRACE(t.hhmmss);
        ASSERT_TRUE(s.wait_for([&] { return shows(s, t.hhmmss, t.date); }, t.hhmmss));
        EXPECT_EQ(shown_picture(s), expected_picture(t.hhmmss));
        EXPECT_EQ(s.row(9), std::string(9, ' ') + "┌" + edge + "┐" + std::string(15, ' '));
        for (int r = 10; r <= 14; ++r) {
            EXPECT_EQ(s.cell(r, 9).ch, U'│') << r;
            EXPECT_EQ(s.cell(r, 64).ch, U'│') << r;
        }
        EXPECT_EQ(s.row(15), std::string(9, ' ') + "└" + edge + "┘" + std::string(15, ' '));
        EXPECT_EQ(s.row(16), std::string(30, ' ') + t.date + std::string(35, ' '));
        // nothing lit outside the digits
        for (int r : {8, 9, 15, 16})
            for (int c = 0; c < 80; ++c)
                EXPECT_NE(s.cell(r, c).bg, 1) << r << "," << c;
    }
    for (std::unique_ptr<Session> &s : clocks) {
        ASSERT_TRUE(s->wait_exit());
        EXPECT_EQ(s->exit_code(), 0);
        EXPECT_TRUE(s->modes_restored());
    }
}

// Lit cells are blanks on red, cleared cells and the date red on the
// background, the box white; without colours lit cells are standout blanks
// and everything else is plain.
TEST(Digiclock, ColoursOrStandout)
{
    struct Case {
        const char *term;
        bool mono;
        int background;  // of the pairs; -1 the terminal's own
        int plain_fg;    // of a cell drawn without a pair (pair 0)
        int plain_bg;
    };
    // suite-digiclock-nodefault cannot put colours back to the terminal's
    // own: the pairs take black, and pair 0 is white on black
    constexpr std::array<Case, 3> cases = {{
        {"xterm-256color", false, -1, -1, -1},
        {"suite-digiclock-nodefault", false, 0, 7, 0},
        {"suite-mono", true, -1, -1, -1},
    }};
    std::vector<std::unique_ptr<Session>> clocks;
    for (const Case &c : cases) {
        clocks.push_back(std::make_unique<Session>("digiclock", std::vector<std::string>{},
                                                   clock_at("2026-12-24 03:00:00", c.term)));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        Session &s = *clocks[i];
        SCOPED_TRACE(c.term);
        ASSERT_TRUE(s.wait_for(
            [&] { return shown_time(s, c.mono) == "03:00:00" && date_line(s) == "Thu Dec 24 2026"; },
            "03:00:00"));
        EXPECT_EQ(shown_picture(s, c.mono), expected_picture("03:00:00"));
        harness::Cell on = s.cell(10, 10);  // top left of the hours' tens
        harness::Cell off = s.cell(11, 12);
        harness::Cell date = s.cell(16, 30);
        harness::Cell box = s.cell(9, 9);
        harness::Cell edge = s.cell(15, 30);
        if (c.mono) {
            EXPECT_TRUE(on.reverse);
            for (const harness::Cell &plain : {off, date, box, edge}) {
                EXPECT_FALSE(plain.reverse);
                EXPECT_EQ(plain.fg, -1);
                EXPECT_EQ(plain.bg, -1);
            }
        } else {
            EXPECT_EQ(on.bg, 1);
            EXPECT_EQ(on.fg, 0);
            EXPECT_FALSE(on.reverse);
            EXPECT_EQ(off.bg, c.background);
            EXPECT_EQ(date.fg, 1);
            EXPECT_EQ(date.bg, c.background);
            EXPECT_EQ(box.fg, 7);
            EXPECT_EQ(box.bg, c.background);
            // the bottom edge keeps the look its cells had after the clear
            EXPECT_EQ(edge.fg, c.plain_fg);
            EXPECT_EQ(edge.bg, c.plain_bg);
        }
        s.type("q");
    }
    for (std::unique_ptr<Session> &s : clocks) {
        ASSERT_TRUE(s->wait_exit());
        EXPECT_EQ(s->exit_code(), 0);
        EXPECT_TRUE(s->modes_restored());
    }
}

// From 23:59:5x to 00:00:0x every digit changes, and the date with them;
// only those cells are sent, not the colons, the box or a cleared screen.
TEST(Digiclock, TurnOfTheDay)
{
    Session s("digiclock", {}, clock_at("@2026-12-24 23:59:58 x2"));
    ASSERT_TRUE(s.wait_for(
        [&] { return shown_time(s).rfind("23:59:5", 0) == 0 && date_line(s) == "Thu Dec 24 2026"; },
        "the last seconds of the day"));
    Stretch before = mark(s);
    ASSERT_TRUE(s.wait_for(
        [&] { return shown_time(s).rfind("00:00:0", 0) == 0 && date_line(s) == "Fri Dec 25 2026"; },
        "midnight"));
    std::string now = shown_time(s);
    EXPECT_EQ(shown_picture(s), expected_picture(now));

    Writes w = writes_since(s, before);
    EXPECT_EQ(w.odd, "");
    // curses may write an unchanged blank between two digits where that is
    // cheaper than a cursor move, but it has no reason to touch the colons
    std::set<int> digits = columns_of({{0, 6}, {10, 16}, {20, 26}});
    for (auto [r, c] : w.cells) {
        bool digit_cell = r >= 10 && r <= 14 && digits.count(c) != 0;
        bool date_cell = r == 16 && c >= 30 && c < 45;
        EXPECT_TRUE(digit_cell || date_cell) << "wrote at " << r << "," << c;
    }
    EXPECT_TRUE(w.cells.count({16, 30}));  // "Fri"
    EXPECT_EQ(s.count_raw(clear_screen, before.from), 0u);
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// A pass in which only the seconds' units change sends only those cells:
// in scroll mode they pass through the entry row on the bottom edge too.
TEST(Digiclock, QuietPassSendsOnlyTheChangedCells)
{
    struct Case {
        std::vector<std::string> args;
        int last_row;
    };
    for (const Case &c : {Case{{}, 14}, Case{{"-s"}, 15}}) {
        SCOPED_TRACE(c.args.empty() ? "flip" : "scroll");
        Session s("digiclock", c.args, clock_at("@2026-12-24 03:00:01 x10"));
        ASSERT_TRUE(s.wait_for([&] { return shown_time(s) == "03:00:02"; }, "03:00:02"));
        Stretch before = mark(s);
        // the picture taken when the time is read: the clock goes on while
        // the wait settles
        std::array<std::string, 5> shown;
        ASSERT_TRUE(s.wait_for(
            [&] {
                shown = shown_picture(s);
                return shown_time(s) == "03:00:06";
            },
            "03:00:06"));
        Writes w = writes_since(s, before);
        EXPECT_EQ(w.odd, "");
        std::set<int> units = columns_of({{23, 26}});  // with the gap before them
        for (auto [r, col] : w.cells) {
            EXPECT_TRUE(r >= 10 && r <= c.last_row && units.count(col) != 0)
                << "wrote at " << r << "," << col;
        }
        EXPECT_FALSE(w.cells.empty());
        EXPECT_EQ(shown, expected_picture("03:00:06"));
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
}

namespace {

// The frame at step k (0 to 4) of a field going from `from` to `to`.
std::array<std::string, 6> scroll_frame(const std::array<std::string, 5> &from,
                                        const std::array<std::string, 5> &to, int k)
{
    std::array<std::string, 12> column;
    std::string empty(from[0].size(), '.');
    for (int r = 0; r < 5; ++r) {
        column[r] = from[r];
        column[6 + r] = to[r];
    }
    column[5] = column[11] = empty;
    std::array<std::string, 6> frame;
    for (int r = 0; r < 6; ++r)
        frame[r] = column[k + 1 + r];
    return frame;
}

// The six digit rows, entry row included, cut to the cells first to last.
std::array<std::string, 6> shown_rows(const Session &s, int first, int last)
{
    std::array<std::string, 6> rows;
    for (int r = 0; r < 6; ++r)
        rows[r] = cell_row(s, digit_top + r).substr(first, last - first + 1);
    return rows;
}

std::array<std::string, 5> cut(const std::array<std::string, 5> &picture, int first, int last)
{
    std::array<std::string, 5> out;
    for (int r = 0; r < 5; ++r)
        out[r] = picture[r].substr(first, last - first + 1);
    return out;
}

bool edge_kept(const Session &s)
{
    for (int c = 10; c <= 63; ++c) {
        if (s.cell(15, c).ch != U'─')
            return false;
    }
    return true;
}

}  // namespace

// In scroll mode a changed digit moves up a row at each step: the old glyph
// leaves through the top, an empty row follows it and the new glyph comes up
// from the entry row on the bottom edge, which keeps its rule meanwhile.
TEST(Digiclock, ScrollModeEntersFromTheBottomEdge)
{
    Session s("digiclock", {"-s"}, clock_at("@2026-12-24 03:00:03"));
    std::array<std::string, 5> blank;
    blank.fill(std::string(cells, '.'));
    // the first pass scrolls the whole time in over an empty box
    auto first_pass = [&] {
        std::array<std::string, 6> rows = shown_rows(s, 0, cells - 1);
        for (const char *t : {"03:00:03", "03:00:04"}) {
            for (int k = 0; k < 5; ++k) {
                if (rows == scroll_frame(blank, expected_picture(t), k))
                    return edge_kept(s);
            }
        }
        return false;
    };
    ASSERT_TRUE(s.wait_for(first_pass, "the time scrolling in"));

    auto steady = [&] {
        return shown_time(s).find('?') == std::string::npos &&
               cell_row(s, 15) == std::string(cells, '.') && edge_kept(s);
    };
    ASSERT_TRUE(s.wait_for(steady, "the digits in place"));
    std::string before = shown_time(s);
    ASSERT_TRUE(before == "03:00:03" || before == "03:00:04") << before;
    std::string after = before.substr(0, 7) + static_cast<char>(before[7] + 1);
    // The next second: the whole field of three columns scrolls (from 3 to
    // 4 the right column too, though it is lit in both), while the other
    // digits stand.
    std::array<std::string, 5> old = expected_picture(before);
    std::array<std::string, 6> rest;
    for (int r = 0; r < 5; ++r)
        rest[r] = old[r].substr(0, 24);
    rest[5] = std::string(24, '.');
    bool scrolled = false;
    auto next_pass = [&] {
        std::array<std::string, 6> units = shown_rows(s, 24, 26);
        for (int k = 0; k < 4; ++k) {
            if (units == scroll_frame(cut(old, 24, 26), cut(expected_picture(after), 24, 26), k) &&
                shown_rows(s, 0, 23) == rest && edge_kept(s))
                scrolled = true;
        }
        return scrolled || (steady() && shown_time(s) != before);
    };
    ASSERT_TRUE(s.wait_for(next_pass, "the seconds' units scrolling"));
    EXPECT_TRUE(scrolled) << "no frame of " << before << " scrolling to " << after << "\n"
                          << s.dump();
    ASSERT_TRUE(s.wait_for([&] { return steady() && shown_time(s) == after; }, after));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// 'q' ends after the pass whatever the count; a count read as 0 or a
// negative one never runs out by itself.
TEST(Digiclock, QuitEndsAnyCount)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"abc"}, {"--", "-3"}, {"100"}, {"-s", "0"}}) {
        SCOPED_TRACE(args.back());
        Session s("digiclock", args, clock_at("@2026-12-24 03:00:00 x10"));
        // a few passes, more than the count would allow if it ran out
        std::string seen;
        int changes = 0;
        ASSERT_TRUE(s.wait_for(
            [&] {
                std::string now = shown_time(s);
                if (now.find('?') == std::string::npos && now != seen) {
                    seen = now;
                    ++changes;
                }
                return changes >= 3;
            },
            "three passes"));
        EXPECT_TRUE(s.running());
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
}

// On a stopped clock 'q' ends it when it is the key read after a resize or
// a redraw: the pass a resize does not count must not swallow it. Keys: 'R'
// a resize (to 20x70 and back to 24x80 by turns), the others typed; the
// clock has taken each and painted the screen again before the next comes.
TEST(Digiclock, QuitAfterResizeOrRedraw)
{
    for (const char *keys : {"sRq", "s?Rq", "sR?q", "sRRq"}) {
        SCOPED_TRACE(keys);
        Session s("digiclock", {}, clock_at("@2026-12-24 03:00:00 x10"));
        ASSERT_TRUE(s.wait_for([&] { return shown_time(s).find('?') == std::string::npos; },
                               "the time"));
        bool small = false;
        for (const char *k = keys; *k != '\0'; ++k) {
            std::size_t clears = s.count_raw(clear_screen);
            if (*k == 'R') {
                small = !small;
                s.resize(small ? 20 : 24, small ? 70 : 80);
            } else {
                s.type(std::string(1, *k));
            }
            if (*k == 's') {
                ASSERT_TRUE(stands_still(s));
            } else if (*k != 'q') {
                ASSERT_TRUE(s.wait_for([&] { return s.count_raw(clear_screen) > clears; },
                                       "the screen painted again"));
                ASSERT_TRUE(stands_still(s));
            }
        }
        ASSERT_TRUE(s.wait_exit()) << "'q' did not end the clock";
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
}

// After 's' the clock stands still and each key moves it on by one pass;
// space lets it run again.
TEST(Digiclock, StopStepsOnePassPerKey)
{
    Session s("digiclock", {}, clock_at("@2026-12-24 03:00:00 x10"));
    ASSERT_TRUE(s.wait_for([&] { return shown_time(s).find('?') == std::string::npos; },
                           "the time"));
    s.type("s");
    ASSERT_TRUE(stands_still(s));
    std::string shown = shown_time(s);
    for (const char *key : {"x", "1", "s"}) {
        SCOPED_TRACE(key);
        s.type(key);
        ASSERT_TRUE(s.wait_for([&] { return shown_time(s) != shown; }, "one pass"));
        ASSERT_TRUE(stands_still(s));
        shown = shown_time(s);
        EXPECT_EQ(shown.find('?'), std::string::npos) << shown;
    }
    s.type(" ");
    ASSERT_TRUE(s.wait_for([&] { return shown_time(s) != shown; }, "running again"));
    shown = shown_time(s);
    ASSERT_TRUE(s.wait_for([&] { return shown_time(s) != shown; }, "and on"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// '?' rebuilds the screen from scratch and does not use up the count: with a
// count of 1 the clock is drawn twice before it ends.
TEST(Digiclock, RedrawDoesNotUseUpTheCount)
{
    Session s("digiclock", {"1"}, clock_at("2026-12-24 03:00:00"));
    ASSERT_TRUE(s.wait_ready());
    s.type("?");
    ASSERT_TRUE(s.wait_for(
        [&] { return s.count_raw(clear_screen) == 2 && shows(s, "03:00:00", "Thu Dec 24 2026"); },
        "the clock drawn again after a clear"));
    std::size_t second = s.raw().rfind(clear_screen);
    EXPECT_NE(s.raw().find("Thu Dec 24 2026", second), std::string::npos);
    EXPECT_EQ(shown_picture(s), expected_picture("03:00:00"));
    EXPECT_EQ(s.cell(9, 9).ch, U'┌');
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.count_raw(clear_screen), 2u);
}

// The layout is fixed: a small screen shows the part that fits, with
// nothing spilled onto the next row, and the clock runs on; a resize
// rebuilds the whole picture.
TEST(Digiclock, SmallScreensAndResizes)
{
    // the emulator misplaces the character after a repeat that ends at the
    // right margin, so this terminal repeats nothing
    Options o = clock_at("@2026-12-24 03:00:00 x10", "suite-digiclock-norep");
    o.rows = 24;
    o.cols = 40;
    Session s("digiclock", {}, o);
    // the hours, a colon and the minutes' tens fit in 40 columns
    std::array<std::string, 5> want = expected_picture("03:00:00");
    auto part_shown = [&](int rows) {
        for (int r = 0; r < rows; ++r) {
            if (cell_row(s, digit_top + r).substr(0, 15) != want[r].substr(0, 15))
                return false;
        }
        return s.cell(9, 9).ch == U'┌';
    };
    ASSERT_TRUE(s.wait_for([&] { return part_shown(5) && s.row(16).find("Thu") != std::string::npos; },
                           "the part of the clock that fits"));
    for (int c = 10; c < 40; ++c) {
        EXPECT_EQ(s.cell(9, c).ch, U'─') << c;
        EXPECT_EQ(s.cell(15, c).ch, U'─') << c;
    }
    for (int r = 10; r <= 14; ++r)
        EXPECT_EQ(s.cell(r, 9).ch, U'│') << r;
    EXPECT_EQ(s.cell(15, 9).ch, U'└');
    EXPECT_EQ(s.row(16), std::string(30, ' ') + "Thu Dec 24");
    auto nothing_astray = [&](int rows) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < 40; ++c) {
                bool digit = r >= 10 && r <= 14 && c >= 10;
                bool drawn = digit || (r >= 9 && r <= 16 && c >= 9);
                if (!digit && s.cell(r, c).bg == 1)
                    return false;
                if (!drawn && s.cell(r, c).ch != U' ')
                    return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(nothing_astray(24)) << s.dump();

    s.resize(12, 40);
    ASSERT_TRUE(s.wait_for([&] { return part_shown(2) && nothing_astray(12); }, "two rows of digits"));
    for (auto [rows, cols] : {std::pair{24, 80}, {24, 9}, {1, 1}, {16, 64}, {30, 100}}) {
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
        std::size_t clears = s.count_raw(clear_screen);
        s.resize(rows, cols);
        ASSERT_TRUE(s.wait_for([&] { return s.count_raw(clear_screen) > clears; }, "a redraw"));
        if (cols <= 9) {
            // nothing fits left of the box's left edge
            s.settle(100);
            EXPECT_EQ(s.text(), std::string(rows, '\n'));
        }
        if (rows >= 17 && cols >= 65) {
            ASSERT_TRUE(s.wait_for(
                [&] {
                    return shown_time(s).find('?') == std::string::npos &&
                           date_line(s) == "Thu Dec 24 2026" && s.cell(15, 64).ch == U'┘';
                },
                "the whole clock"));
        }
        EXPECT_TRUE(s.running());
    }
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// SIGINT and SIGTERM end the clock at the end of its pass with a message and
// status 1, a stopped clock too, without waiting for a key, and a clock with
// keys typed ahead (it reads one a pass) without draining them first.
TEST(Digiclock, SignalEndsWithMessage)
{
    struct Case {
        int sig;
        bool stopped;
        bool typed_ahead;
    };
    for (const Case &c : {Case{SIGTERM, false, false}, Case{SIGINT, true, false},
                          Case{SIGTERM, false, true}}) {
        SCOPED_TRACE(c.sig);
        SCOPED_TRACE(c.typed_ahead ? "typed ahead" : "");
        // keys typed ahead take a pass each, a second apart on a real clock
        Session s("digiclock", {},
                  clock_at(c.typed_ahead ? "" : "@2026-12-24 03:00:00 x10"));
        ASSERT_TRUE(s.wait_for([&] { return shown_time(s).find('?') == std::string::npos; },
                               "the time"));
        if (c.stopped) {
            s.type("s");
            ASSERT_TRUE(stands_still(s));
        }
        if (c.typed_ahead)
            s.type(std::string(300, 'x'));
        s.signal(c.sig);
        std::string message = "digiclock terminated by signal " + std::to_string(c.sig);
        ASSERT_TRUE(s.wait_text(message));
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(s.modes_restored());
        EXPECT_EQ(s.count_raw(message), 1u);
    }
}

// With -n no key reaches the clock, and a signal ends it at once, with
// status 1 and no message.
TEST(Digiclock, NullInputEndsOnSignalWithoutMessage)
{
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        Session s("digiclock", {"-n"}, clock_at("@2026-12-24 03:00:00 x10"));
        ASSERT_TRUE(s.wait_for([&] { return shown_time(s).find('?') == std::string::npos; },
                               "the time"));
        s.type("q");
        for (int pass = 0; pass < 2; ++pass) {
            std::string shown = shown_time(s);
            ASSERT_TRUE(s.wait_for([&] { return shown_time(s) != shown; }, "the clock running on"));
        }
        s.signal(sig);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(s.modes_restored());
        EXPECT_EQ(s.raw().find("terminated"), std::string::npos);
    }
}

TEST(Digiclock, NullInputWithoutATerminal)
{
    for (const char *term : {"TERM", "TERM=suite-no-such-terminal"}) {
        SCOPED_TRACE(term);
        Options o;
        o.env = {term};
        harness::Batch b = harness::run_batch("digiclock", {"-n"}, o);
        EXPECT_EQ(b.err, "cannot open terminal\n");
        EXPECT_EQ(b.out, "");
        EXPECT_EQ(b.exit_code, 1);
    }
}

TEST(Digiclock, UsageText)
{
    const std::string usage =
        "Usage: digiclock [options] [count]\n"
        "\n"
        "Options:\n"
        "  -n  redirect input to /dev/null\n"
        "  -s  scroll each number into place, rather than flipping\n"
        "\n"
        "If you specify a count, digiclock runs for that number of seconds\n";
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"1", "2"}, {"-n", "-s", "3", "4"}, {"-x"}, {"-s", "-h", "5"}}) {
        SCOPED_TRACE(args[0] + " " + args[1 % args.size()]);
        harness::Batch b = harness::run_batch("digiclock", args);
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_EQ(b.out, "");
        EXPECT_FALSE(b.touched_terminal);
        if (args[0][0] != '-' || args.size() == 4) {
            EXPECT_EQ(b.err, usage);
        } else {
            // getopt names the unknown option first
            ASSERT_GE(b.err.size(), usage.size());
            EXPECT_EQ(b.err.substr(b.err.size() - usage.size()), usage);
            EXPECT_NE(b.err.find("invalid option"), std::string::npos);
        }
    }
}

// A stopped clock, flipping or scrolling: a resize through tiny, narrow,
// short and large sizes back to 80x24 moves it on by no pass and brings back
// every cell as it was, the bottom edge's colours too; the next key then
// moves it on, and 'q' still ends it.
TEST(Digiclock, RoundTripBringsBackTheStoppedClock)
{
    struct Size {
        int rows;
        int cols;
    };
    for (bool scroll : {false, true}) {
        SCOPED_TRACE(scroll ? "scroll" : "flip");
        std::vector<std::string> args;
        if (scroll)
            args.push_back("-s");
        Session s("digiclock", args, clock_at("@2026-12-24 03:00:00 x10"));
        ASSERT_TRUE(s.wait_for([&] { return shown_time(s).find('?') == std::string::npos; },
                               "the time"));
        s.type("s");
        ASSERT_TRUE(stands_still(s));
        const harness::Screen before = s.screen();
        for (Size z : {Size{1, 1}, Size{3, 5}, Size{10, 20}, Size{60, 200}, Size{24, 80},
                       Size{24, 4}, Size{24, 8}, Size{2, 80}, Size{3, 200}, Size{24, 80}}) {
            SCOPED_TRACE(std::to_string(z.rows) + "x" + std::to_string(z.cols));
            s.resize(z.rows, z.cols);
            s.settle(150);
            ASSERT_TRUE(s.running()) << s.dump();
        }
        ASSERT_TRUE(s.wait_screen(before, "the clock as it was"));
        ASSERT_TRUE(stands_still(s));
        EXPECT_TRUE(harness::same_screen(before, s.screen())) << "a resize moved the clock on";
        std::string shown = shown_time(s);
        s.type("x");
        ASSERT_TRUE(s.wait_for([&] { return shown_time(s) != shown; }, "one pass"));
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
}

// kill -STOP then SIGCONT on a stopped clock: the screen is painted again
// whole, the signal moves the clock on by no pass, and the keys still work.
TEST(Digiclock, StopAndContinuePaintsAgainWithoutAPass)
{
    Session s("digiclock", {}, clock_at("@2026-12-24 03:00:00 x10"));
    ASSERT_TRUE(s.wait_for([&] { return shown_time(s).find('?') == std::string::npos; },
                           "the time"));
    s.type("s");
    ASSERT_TRUE(stands_still(s));
    const harness::Screen before = s.screen();
    ASSERT_TRUE(harness::stop_and_continue(s, clear_screen));
    ASSERT_TRUE(stands_still(s));
    EXPECT_TRUE(harness::same_screen(before, s.screen())) << "the signal moved the clock on";
    std::string shown = shown_time(s);
    s.type("x");
    ASSERT_TRUE(s.wait_for([&] { return shown_time(s) != shown; }, "one pass"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// The cursor is hidden and never needed: a pass of a stopped clock, flipping
// or scrolling, sends its changed cells and no move to place the cursor
// after them (it costs bytes on each of the pass's refreshes).
TEST(Digiclock, APassLeavesTheCursorWhereItIs)
{
    for (bool scroll : {false, true}) {
        SCOPED_TRACE(scroll ? "scroll" : "flip");
        std::vector<std::string> args;
        if (scroll)
            args.push_back("-s");
        Session s("digiclock", args, clock_at("@2026-12-24 03:00:00 x10"));
        ASSERT_TRUE(s.wait_for([&] { return shown_time(s).find('?') == std::string::npos; },
                               "the time"));
        s.type("s");
        ASSERT_TRUE(stands_still(s));
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE("pass " + std::to_string(n + 1));
            std::string shown = shown_time(s);
            std::size_t from = s.raw().size();
            s.type("x");
            ASSERT_TRUE(s.wait_for([&] { return shown_time(s) != shown; }, "one pass"));
            ASSERT_TRUE(stands_still(s));
            EXPECT_EQ(shown_time(s).find('?'), std::string::npos);
            std::string pass = s.raw().substr(from);
            EXPECT_FALSE(harness::ends_placing_the_cursor(pass))
                << testing::PrintToString(pass.substr(pass.size() > 80 ? pass.size() - 80 : 0));
        }
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
    }
}
