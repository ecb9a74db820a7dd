// The tour's read-back of the terminal it plays on:
//   - the expected screens' text read into cells and written back the same,
//     every screen kept in the tree;
//   - cells compared, each detail a read-back may lack left out;
//   - the read-back chosen from the environment, the innermost terminal
//     winning where several left their variables;
//   - in each real terminal (a private tmux server, a screen session, an
//     xterm on Xvfb), started by run_through at a given size, a probe draws
//     known cells and reads them back: the drawn screen comes back, and
//     planted differences are found as far as that terminal's read-back
//     tells them (tmux: characters and looks; xterm's checksums:
//     characters and attributes, which must equal the sums computed here;
//     screen: characters only).
// Without screen, xterm or Xvfb installed those tests are skipped, saying so.
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "readback.h"
#include "screen/screen_svg.h"
#include "support.h"

namespace {

// Sets cells from c on, one text per cell ("" for the right half of a
// wide character), all with the look given.
void put(Grid &g, int r, int c, const std::vector<std::string> &texts, Cell look = {})
{
    for (const std::string &t : texts) {
        Cell &cell = g.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c++)];
        cell = look;
        cell.text = t;
    }
}

std::vector<std::string> letters(const std::string &ascii)
{
    std::vector<std::string> out;
    for (char ch : ascii)
        out.emplace_back(1, ch);
    return out;
}

Cell look(bool bold, bool underline, bool reverse, bool blink, int fg = colour_default,
          int bg = colour_default)
{
    Cell c;
    c.bold = bold;
    c.underline = underline;
    c.reverse = reverse;
    c.blink = blink;
    c.fg = fg;
    c.bg = bg;
    return c;
}

// The screen the probe draws: plain text, each attribute, indexed, 256 and
// direct colours, a wide character, line drawing and a Latin-1 letter.
Grid drawn_screen()
{
    Grid g = blank_grid(6, 30);
    put(g, 0, 0, letters("Hello, world"));
    put(g, 1, 0, letters("Bold"), look(true, false, false, false));
    put(g, 1, 5, letters("Under"), look(false, true, false, false));
    put(g, 1, 11, letters("Rev"), look(false, false, true, false));
    put(g, 1, 15, letters("Blink"), look(false, false, false, true));
    put(g, 1, 21, letters("All"), look(true, true, true, true));
    put(g, 2, 0, letters("red"), look(false, false, false, false, 1));
    put(g, 2, 4, letters("on blue"), look(false, false, false, false, colour_default, 4));
    put(g, 2, 12, letters("c200"), look(false, false, false, false, 200));
    put(g, 2, 17, letters("rgb"), look(false, false, false, false, colour_rgb | 0x102030));
    put(g, 3, 0, {"中", "", "─", "é", " ", "┌", "┐"});
    put(g, 3, 8, {"中", ""}, look(true, false, false, false));
    put(g, 5, 29, {"Z"}, look(false, true, false, false, 2, 0));
    g.cursor_row = 4;
    g.cursor_col = 3;
    return g;
}

struct Planted {
    int row;
    int col;
};

// The drawn screen with three cells changed: a character, an attribute,
// a colour.
constexpr std::array<Planted, 3> planted = {{{0, 7}, {1, 0}, {2, 0}}};

Grid expected_screen()
{
    Grid g = drawn_screen();
    g.cells[0][7].text = "W";
    g.cells[1][0].bold = false;
    g.cells[2][0].fg = 2;
    return g;
}

std::set<std::pair<int, int>> positions(const Comparison &cmp)
{
    std::set<std::pair<int, int>> out;
    for (const Cell_difference &d : cmp.differences)
        out.insert({d.row, d.col});
    return out;
}

std::set<std::pair<int, int>> planted_positions(std::initializer_list<std::size_t> which)
{
    std::set<std::pair<int, int>> out;
    for (std::size_t k : which)
        out.insert({planted[k].row, planted[k].col});
    return out;
}

// ---- the expected screens' text ----

TEST(ScreenText, EveryKeptScreenReadsAndWritesBackTheSame)
{
    std::string dir = std::string(SUITE_SOURCE_DIR) + "/tools/tour/screens";
    // 80x24 in screens/ itself, the larger size in its own directory
    for (const std::string &sized : {dir, dir + "/100x30"}) {
        DIR *d = opendir(sized.c_str());
        ASSERT_NE(d, nullptr) << sized;
        int screens = 0;
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() < 7 || name.compare(name.size() - 7, 7, ".screen") != 0)
                continue;
            SCOPED_TRACE(sized + "/" + name);
            std::string text = harness::read_file(sized + "/" + name);
            Grid g;
            std::string why;
            ASSERT_TRUE(grid_from_screen_text(text, g, why)) << why;
            EXPECT_EQ(screen_text_from_grid(g), text);
            for (const auto &row : g.cells)
                ASSERT_EQ(row.size(), static_cast<std::size_t>(g.cols));
            ++screens;
        }
        closedir(d);
        EXPECT_GT(screens, 10);
    }

    // the cells themselves, in a screen of many looks
    Grid g;
    std::string why;
    ASSERT_TRUE(grid_from_screen_text(harness::read_file(dir + "/attrmix.mix.screen"), g, why)) << why;
    EXPECT_EQ(g.cells[1][4].text, "B");
    EXPECT_EQ(cell_style(g.cells[1][4]), "bold fg7 bg0");
    // the last column as real terminals show it, the repeat ending there
    EXPECT_EQ(g.cells[1][79].text, "B");
    EXPECT_EQ(cell_style(g.cells[1][79]), "bold fg7 bg0");
    EXPECT_EQ(cell_style(g.cells[11][0]), "reverse fg7 bg1");
}

TEST(ScreenText, WideCharactersTakeTwoCellsAndSkippedRowsStaySkipped)
{
    Grid g = drawn_screen();
    g.skipped[4] = true;
    std::string text = screen_text_from_grid(g);
    Grid back;
    std::string why;
    ASSERT_TRUE(grid_from_screen_text(text, back, why)) << why;
    EXPECT_EQ(screen_text_from_grid(back), text);
    EXPECT_EQ(back.cells[3][0].text, "中");
    EXPECT_EQ(back.cells[3][1].text, "");
    EXPECT_EQ(back.cells[3][2].text, "─");
    EXPECT_TRUE(back.cells[3][9].bold);
    EXPECT_TRUE(back.skipped[4]);
    EXPECT_EQ(back.cursor_row, 4);
    EXPECT_EQ(cell_style(back.cells[2][17]), "fg#102030");
}

TEST(ScreenText, WhatIsNotAScreenIsRefusedWithTheReason)
{
    struct Case {
        const char *text;
        const char *reason;
    };
    const Case cases[] = {
        {"", "empty"},
        {"hello\n|ab|\n", "first line"},
        {"screen 2x2\n|ab|\n", "1 rows for 2"},
        {"screen 2x1\n|abc|\n", "3 cells for 2"},
        {"screen 2x1\n|ab|\nstyles\n|.z|\n", "no style for 'z'"},
        {"screen 2x1\n|ab|\nstyles\n|.a|\na shiny\n", "no style for 'a'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Grid g;
        std::string why;
        EXPECT_FALSE(grid_from_screen_text(c.text, g, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

// ---- comparing ----

TEST(Compare, NamesTheDifferingCellsAndLeavesOutWhatWasNotRead)
{
    Grid e = drawn_screen();
    Comparison same = compare_grids(e, drawn_screen());
    EXPECT_TRUE(same.compared);
    EXPECT_EQ(same.cells_differing, 0u);
    EXPECT_EQ(same.cells_compared, 180u);

    Comparison cmp = compare_grids(expected_screen(), e);
    EXPECT_EQ(positions(cmp), planted_positions({0, 1, 2}));
    EXPECT_EQ(cmp.differences[0].expected, "'W'");
    EXPECT_EQ(cmp.differences[0].got, "'w'");
    EXPECT_EQ(cmp.differences[1].expected, "'B'");
    EXPECT_EQ(cmp.differences[1].got, "'B' bold");
    EXPECT_EQ(cmp.differences[2].expected, "'r' fg2");
    EXPECT_EQ(cmp.differences[2].got, "'r' fg1");

    // only the first differences are named, all are counted
    Comparison limited = compare_grids(expected_screen(), e, 1);
    EXPECT_EQ(limited.differences.size(), 1u);
    EXPECT_EQ(limited.cells_differing, 3u);

    // a skipped row, a cell whose look was not read, a moved cursor
    Grid got = e;
    got.cells[2][0].look_known = false;
    Grid skipping = expected_screen();
    skipping.skipped[0] = true;
    got.cursor_col = 9;
    cmp = compare_grids(skipping, got);
    EXPECT_EQ(positions(cmp), (std::set<std::pair<int, int>>{{-1, -1}, {1, 0}}));
    EXPECT_EQ(cmp.differences[0].got, "cursor 4,9");
    EXPECT_NE(cmp.what.find("the look of 1 cells not read"), std::string::npos) << cmp.what;

    // another size is not compared
    cmp = compare_grids(e, blank_grid(6, 31));
    EXPECT_FALSE(cmp.compared);
    EXPECT_NE(cmp.what.find("31x6"), std::string::npos) << cmp.what;
}

TEST(Compare, LowBytesAreComparedByteByByte)
{
    // what screen's hardcopy holds of row 3: the low byte of each code point
    Grid got = blank_grid(6, 30);
    const std::array<unsigned, 7> bytes = {{0x2D, 0xFF, 0x00, 0xE9, 0x20, 0x0C, 0x10}};
    for (std::size_t c = 0; c < bytes.size(); ++c) {
        std::string text;
        append_utf8(text, bytes[c]);
        got.cells[3][c].text = text;
    }
    got.detail = Detail::LOW_BYTES;
    Grid e = blank_grid(6, 30);
    put(e, 3, 0, {"中", "", "─", "é", " ", "┌", "┐"});
    Comparison cmp = compare_grids(e, got);
    EXPECT_EQ(cmp.cells_differing, 0u);
    e.cells[3][2].text = "x";
    cmp = compare_grids(e, got);
    ASSERT_EQ(cmp.differences.size(), 1u);
    EXPECT_EQ(cmp.differences[0].expected, "'x'");
    EXPECT_EQ(cmp.differences[0].got, "byte 0x00");
    EXPECT_NE(cmp.what.find("characters only"), std::string::npos);
}

// ---- the checksum ----

// What xterm 379 answered (XTCHECKSUM 20) for these cells alone.
TEST(Checksum, CellsSumAsXtermSumsThem)
{
    struct Case {
        std::vector<std::string> texts;
        Cell look;
        unsigned answer;
    };
    const Case cases[] = {
        {{"A"}, {}, 0xFFBF},
        {{"A", "B"}, {}, 0xFF7D},
        {{" "}, {}, 0xFFE0},
        {{"A"}, look(true, false, false, false), 0xFF3F},
        {{"A"}, look(false, true, false, false), 0xFFAF},
        {{"A"}, look(false, false, true, false), 0xFF9F},
        {{"A"}, look(false, false, false, true), 0xFF7F},
        {{"B"}, look(true, true, true, true), 0xFECE},
        {{"B"}, look(false, false, false, false, 1, 4), 0xFFBE},
        {{"─"}, {}, 0xDB00},
        {{"中", ""}, {}, 0xB1D4},
        {{"中", ""}, look(true, false, false, false), 0xB0D4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.texts[0]);
        Grid g = blank_grid(1, static_cast<int>(c.texts.size()));
        put(g, 0, 0, c.texts, c.look);
        EXPECT_EQ(rectangle_checksum(g, 0, 0, 0, g.cols - 1), c.answer);
    }
}

// ---- which terminal ----

TEST(Choice, TheInnermostTerminalIsReadBack)
{
    Terminal_env tmux;
    tmux.tmux = "/tmp/tmux-0/default,123,0";
    tmux.tmux_pane = "%3";
    Terminal_env screen;
    screen.sty = "456.tour";
    screen.window = "0";
    Terminal_env xterm;
    xterm.xterm_version = "XTerm(379)";
    Terminal_env all = tmux;
    all.sty = screen.sty;
    all.window = screen.window;
    all.xterm_version = xterm.xterm_version;
    Terminal_env plain;
    plain.term = "vt100";
    struct Case {
        const char *name;
        Terminal_env env;
        std::vector<std::string> ancestors;
        Readback_kind kind;
        const char *target;
    };
    const Case cases[] = {
        {"tmux", tmux, {"bash"}, Readback_kind::TMUX, "/tmp/tmux-0/default"},
        {"screen", screen, {}, Readback_kind::SCREEN, "456.tour"},
        {"xterm", xterm, {}, Readback_kind::CHECKSUM, ""},
        {"nothing known", plain, {"bash", "sshd"}, Readback_kind::NONE, ""},
        {"xterm from a tmux pane", all, {"sh", "xterm", "bash", "tmux: server"}, Readback_kind::CHECKSUM, ""},
        {"tmux in an xterm", all, {"bash", "tmux: server"}, Readback_kind::TMUX, "/tmp/tmux-0/default"},
        {"screen in tmux", all, {"sh", "screen", "bash", "tmux: server"}, Readback_kind::SCREEN, "456.tour"},
        {"an xterm with no variables", plain, {"sh", "xterm"}, Readback_kind::CHECKSUM, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Terminal_env env = c.env;
        env.ancestors = c.ancestors;
        Readback_choice choice = choose_readback(env);
        EXPECT_EQ(choice.kind, c.kind) << choice.why;
        EXPECT_EQ(choice.target, c.target);
        if (c.kind == Readback_kind::NONE) {
            EXPECT_NE(choice.why.find("TERM=vt100"), std::string::npos) << choice.why;
        }
    }
}

// ---- in real terminals ----

struct Report {
    std::string kind;
    std::string size;
    int drawn = -1;
    bool compared = false;
    std::string what;
    int differing = -1;
    std::vector<Cell_difference> differences;
    std::vector<std::pair<long, long>> rows;  // computed, answered
};

Report read_report(const std::string &path)
{
    Report rep;
    std::istringstream in(harness::read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        std::string key = line.substr(0, line.find(' '));
        std::string value = line.size() > key.size() ? line.substr(key.size() + 1) : "";
        std::istringstream v(value);
        if (key == "kind") {
            rep.kind = value;
        } else if (key == "size") {
            rep.size = value;
        } else if (key == "drawn") {
            v >> rep.drawn;
        } else if (key == "compared") {
            rep.compared = value == "1";
        } else if (key == "what") {
            rep.what = value;
        } else if (key == "differing") {
            v >> rep.differing;
        } else if (key == "difference") {
            Cell_difference d;
            v >> d.row >> d.col;
            std::string rest;
            std::getline(v, rest);
            std::size_t bar = rest.find(" | ");
            d.expected = rest.substr(1, bar - 1);
            d.got = bar == std::string::npos ? "" : rest.substr(bar + 3);
            rep.differences.push_back(d);
        } else if (key == "row") {
            long r = 0;
            long computed = 0;
            long answered = 0;
            v >> r >> computed >> answered;
            rep.rows.emplace_back(computed, answered);
        }
    }
    return rep;
}

struct Probe_run {
    Through_run run;
    Report report;
};

// The probe in a terminal of 6x30 started by run_through, drawing the
// drawn screen and comparing it with the expected one; the command's own
// status 7 tells that the status comes through.
Probe_run run_probe(Through through)
{
    char pattern[] = "/tmp/readback_test.XXXXXX";
    std::string dir = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    std::string drawn = dir + "/drawn.screen";
    std::string expected = dir + "/expected.screen";
    std::string report = dir + "/report";
    std::ofstream(drawn) << screen_text_from_grid(drawn_screen());
    std::ofstream(expected) << screen_text_from_grid(expected_screen());
    std::string command = harness::shell_quoted(harness::program_path("readback_probe")) + " " +
                          harness::shell_quoted(drawn) + " " + harness::shell_quoted(expected) + " " +
                          harness::shell_quoted(report) + " && exit 7";
    Probe_run p;
    p.run = run_through(through, command, 6, 30, harness::deadline(60));
    p.report = read_report(report);
    for (const std::string &f : {drawn, expected, report})
        unlink(f.c_str());
    rmdir(dir.c_str());
    return p;
}

void expect_read_back(const Probe_run &p, const char *kind, const std::set<std::pair<int, int>> &found)
{
    EXPECT_TRUE(p.run.ran) << p.run.why;
    EXPECT_EQ(p.run.status, 7) << p.run.why;
    EXPECT_EQ(p.report.kind, kind);
    EXPECT_EQ(p.report.size, "6x30");
    EXPECT_EQ(p.report.drawn, 0) << "the drawn screen did not come back";
    EXPECT_TRUE(p.report.compared) << p.report.what;
    Comparison cmp;
    cmp.differences = p.report.differences;
    EXPECT_EQ(positions(cmp), found) << p.report.what;
    EXPECT_EQ(p.report.differing, static_cast<int>(found.size()));
}

TEST(Tmux, CellsDrawnComeBackWithTheirLooks)
{
    Probe_run p = run_probe(Through::TMUX);
    expect_read_back(p, "tmux", planted_positions({0, 1, 2}));
    ASSERT_EQ(p.report.differences.size(), 3u);
    EXPECT_EQ(p.report.differences[2].expected, "'r' fg2");
    EXPECT_EQ(p.report.differences[2].got, "'r' fg1");
}

TEST(Screen, CharactersDrawnComeBackFromTheHardcopy)
{
    if (access("/usr/bin/screen", X_OK) != 0)
        GTEST_SKIP() << "GNU screen is not installed (apt-get install screen)";
    Probe_run p = run_probe(Through::SCREEN);
    // the attribute and the colour planted are not in a hardcopy
    expect_read_back(p, "screen", planted_positions({0}));
    EXPECT_NE(p.report.what.find("characters only"), std::string::npos) << p.report.what;
}

TEST(Xterm, ChecksumsEqualXtermsAnswersAndFindThePlantedCells)
{
    if (access("/usr/bin/xterm", X_OK) != 0 || access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "xterm or Xvfb is not installed (apt-get install xterm xvfb)";
    Probe_run p;
    {
        harness::X_server x;
        ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
        setenv("DISPLAY", x.display.c_str(), 1);
        p = run_probe(Through::XTERM);
    }
    // the colour planted is not in a checksum
    expect_read_back(p, "checksum", planted_positions({0, 1}));
    ASSERT_EQ(p.report.rows.size(), 6u);
    for (std::size_t r = 0; r < p.report.rows.size(); ++r)
        EXPECT_EQ(p.report.rows[r].first, p.report.rows[r].second) << "row " << r;
    ASSERT_EQ(p.report.differences.size(), 2u);
    EXPECT_EQ(p.report.differences[0].expected, "'W' (sum 0057)");
    EXPECT_EQ(p.report.differences[0].got, "sum 0077");
}

TEST(Through, AnUnknownTerminalOrNoDisplayIsSaid)
{
    Through t = Through::TMUX;
    EXPECT_FALSE(through_from_name("konsole", t));
    EXPECT_TRUE(through_from_name("screen", t));
    EXPECT_EQ(t, Through::SCREEN);
    std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    Through_run run = run_through(Through::XTERM, "true", 24, 80, 5);
    EXPECT_FALSE(run.ran);
    EXPECT_NE(run.why.find("DISPLAY"), std::string::npos) << run.why;
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    run = run_through(Through::TMUX, "sleep 30", 24, 80, 1);
    EXPECT_FALSE(run.ran);
    EXPECT_NE(run.why.find("did not end within 1 s"), std::string::npos) << run.why;
}

}  // namespace
