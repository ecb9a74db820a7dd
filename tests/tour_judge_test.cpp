// The tour judging the terminal it plays on:
//   - in tmux (started with --through) tmux's own screen is read back and
//     compared, and so are xterm's checksums in an xterm on Xvfb;
//   - a difference only the terminal shows (a program turning on reverse
//     video for the whole screen, which tmux has not) is "differs" on the
//     terminal with its cells, while the emulator's result is ok; a known-
//     differences file turns it into "known", and an entry that no longer
//     happens is reported "fixed";
//   - where nothing is compared (a size without expected screens, a
//     terminal that cannot be read back) the result is "not compared",
//     never ok, and --strict fails it;
//   - the emulator writes a repeat that ends on the last column as real
//     terminals do, and survives what libvterm alone does not: output
//     after a shrink, a restored cursor saved before it, and a repeat with
//     nothing written before it.
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine.h"
#include "harness.h"
#include "support.h"

namespace {

const std::string source_dir = SUITE_SOURCE_DIR;

harness::Options tour_options()
{
    harness::Options o;
    o.env.push_back("TOUR_WAIT_SCALE=" + std::to_string(harness::deadline(1.0)));
    return o;
}

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// How many times needle stands in text.
std::size_t count(const std::string &text, const std::string &needle)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// A program that turns on reverse video for the whole screen (DECSCNM):
// the emulator shows it, tmux has no such mode and shows the cells plain.
constexpr const char *planted_program =
    "#!/bin/sh\nsaved=$(stty -g)\nstty raw -echo\n"
    "printf '\\033[?1049h\\033[H\\033[2Jplanted'\n"
    "dd bs=1 count=1 >/dev/null 2>&1\n"
    "printf '\\033[?5h'\n"
    "dd bs=1 count=1 >/dev/null 2>&1\n"
    "printf '\\033[?5l\\033[?1049l'\nstty \"$saved\"\n";

constexpr const char *planted_script =
    "program planted\nwait planted\nsettle\nshot before\ntype x\nsettle\nshot reversed\ntype x\n";

TEST(TourJudge, InTmuxTmuxsOwnScreenIsCompared)
{
    harness::Temp_dir dir("tour-judge");
    std::string json = dir.file("tour.json");
    harness::Batch b = harness::run_batch(
        "tour", {"--through", "tmux", "--json", json, "keycodes", "attrmix", "digiclock"}, tour_options(),
        harness::deadline(120));
    ASSERT_FALSE(b.timed_out) << b.out << b.err;
    EXPECT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_TRUE(has(b.out, "terminal: tmux (pane ")) << b.out;
    EXPECT_TRUE(has(b.out, "capture-pane, with attributes and colours")) << b.out;
    EXPECT_TRUE(has(b.out, "attrmix      ok              both     ok  ")) << b.out;
    EXPECT_TRUE(has(b.out, "keycodes     ok              both     ok  ")) << b.out;
    // the clock's frames are sought in its output, which in tmux's TERM is
    // not byte for byte what it is in the emulator's
    EXPECT_TRUE(has(b.out, "digiclock    ok              both     ok  ")) << b.out;
    EXPECT_TRUE(has(b.out, "3 ok, 0 differs, 0 known, 0 not compared")) << b.out;
    // the header and the rows fit a terminal of 80 columns without wrapping
    std::istringstream lines(b.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 15, std::string(15, ' ')) != 0) {
            EXPECT_LE(line.size(), 79u) << line;
        }
    }
    std::string j = harness::read_file(json);
    // each program's terminal side compared and ok; only the checkpoint at
    // a size the pane cannot take (the scripts' 40x12) is not compared
    EXPECT_EQ(count(j, "\"terminal\": {\"by\": \"tmux\", \"result\": \"ok\""), 3u) << j;
    EXPECT_FALSE(has(j, "\"overall\": \"not compared\"")) << j;
    EXPECT_TRUE(has(j, "{\"shot\": \"mix\", \"result\": \"ok\", \"what\": \"characters, attributes and colours\"")) << j;
    for (const char *shot : {"time", "time2", "time3", "time4", "back"})
        EXPECT_TRUE(has(j, std::string("{\"shot\": \"") + shot + "\", \"result\": \"ok\", \"what\": \"characters")) << shot << "\n" << j;
}

// attrmix ends its rows with a repeat (REP) under xterm-256color: xterm's
// checksums and the emulator's screen agree on where the last one lands.
TEST(TourJudge, ThroughXtermOnXvfbItsChecksumsAreCompared)
{
    if (access("/usr/bin/xterm", X_OK) != 0 || access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "xterm or Xvfb is not installed (apt-get install xterm xvfb)";
    harness::X_server x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    harness::Options o = tour_options();
    o.env.push_back("DISPLAY=" + x.display);
    harness::Batch b = harness::run_batch("tour", {"--through", "xterm", "keycodes", "attrmix"}, o,
                                          harness::deadline(120));
    ASSERT_FALSE(b.timed_out) << b.out << b.err;
    EXPECT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_TRUE(has(b.out, "on xterm-256color, 80x24")) << b.out;
    EXPECT_TRUE(has(b.out, "terminal: xterm (XTerm(")) << b.out;
    EXPECT_TRUE(has(b.out, "DECRQCRA checksums of characters and attributes")) << b.out;
    EXPECT_TRUE(has(b.out, "attrmix      ok              both     ok  ")) << b.out;
    EXPECT_TRUE(has(b.out, "keycodes     ok              both     ok  ")) << b.out;
}

// The planted difference, seen on the terminal alone, with its cells; then
// known, and a stale entry fixed.
TEST(TourJudge, ADifferenceOnlyTheTerminalShowsIsNamedAndCanBeKnown)
{
    harness::Temp_dir dir("tour-judge");
    std::string bin = dir.write("bin/planted", planted_program);
    chmod(bin.c_str(), 0755);
    std::string scripts = dir.write("tour.txt", planted_script);
    mkdir(dir.file("screens").c_str(), 0755);
    std::vector<std::string> args = {"--scripts", scripts, "--bin", dir.file("bin")};

    std::vector<std::string> bless = {"--headless", "--bless"};
    bless.insert(bless.end(), args.begin(), args.end());
    harness::Batch b = harness::run_batch("tour", bless, tour_options(), harness::deadline(30));
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
    ASSERT_TRUE(has(harness::read_file(dir.file("screens/planted.reversed.screen")), "reverse"));

    std::vector<std::string> through = {"--through", "tmux", "--json", dir.file("out.json")};
    through.insert(through.end(), args.begin(), args.end());
    b = harness::run_batch("tour", through, tour_options(), harness::deadline(60));
    ASSERT_FALSE(b.timed_out) << b.out;
    EXPECT_EQ(b.exit_code, 1) << b.out << b.err;
    EXPECT_TRUE(has(b.out, "planted      ok              both     differs")) << b.out;
    EXPECT_TRUE(has(b.out, "terminal: reversed row 0 column 0: expected 'p' reverse, got 'p'")) << b.out;
    EXPECT_TRUE(has(b.out, "0 ok, 1 differs, 0 known, 0 not compared")) << b.out;
    std::string j = harness::read_file(dir.file("out.json"));
    EXPECT_TRUE(has(j, "{\"shot\": \"reversed\", \"row\": 0, \"col\": 4, \"expected\": \"t\", "
                       "\"expected_style\": \"reverse\", \"got\": \"t\", \"got_style\": \"\"}"))
        << j;
    // the terminal's screen beside the JSON
    EXPECT_TRUE(has(harness::read_file(dir.file("planted.reversed.terminal.screen")), "|planted "));

    std::string known = dir.write("tmux.known",
                                  "# the planted difference\n"
                                  "tmux planted reversed 0,0-6 tmux has no reverse video for the screen (DECSCNM)\n"
                                  "tmux planted before 0,0 never differed\n");
    through.insert(through.end(), {"--known", known});
    b = harness::run_batch("tour", through, tour_options(), harness::deadline(60));
    EXPECT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_TRUE(has(b.out, "planted      ok              both     known")) << b.out;
    EXPECT_TRUE(has(b.out, "known: reversed row 0 column 0 on the terminal and 6 more cells")) << b.out;
    EXPECT_TRUE(has(b.out, "fixed: " + known + ":3: tmux planted before 0,0 no longer differs")) << b.out;
    EXPECT_TRUE(has(b.out, "0 ok, 0 differs, 1 known, 0 not compared")) << b.out;
}

// At a size without expected screens, and on a terminal that cannot be
// read back, nothing is said to be ok; --strict fails it.
TEST(TourJudge, WhatWasNotComparedIsSaidSoAndStrictFailsIt)
{
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict);
        std::vector<std::string> args = {"--headless", "--size", "90x25", "keycodes"};
        if (strict)
            args.push_back("--strict");
        harness::Batch b = harness::run_batch("tour", args, tour_options(), harness::deadline(30));
        EXPECT_EQ(b.exit_code, strict ? 1 : 0) << b.out << b.err;
        EXPECT_TRUE(has(b.out, "keycodes     not compared    none     -  ")) << b.out;
        EXPECT_TRUE(has(b.out, "emulator: not compared: no expected screens at 90x25, only at 80x24, "
                               "100x30"))
            << b.out;
        EXPECT_TRUE(has(b.out, "(tour --bless --size 90x25 makes them)")) << b.out;
        EXPECT_TRUE(has(b.out, "0 ok, 0 differs, 0 known, 1 not compared")) << b.out;
    }

    // the harness's terminal is no tmux, screen or xterm, and answers no
    // checksum
    harness::Temp_dir dir("tour-judge");
    harness::Session s("tour", {"--strict", "--table", dir.file("table"), "keycodes"}, tour_options());
    ASSERT_TRUE(s.wait_exit(harness::deadline(30)));
    EXPECT_EQ(s.exit_code(), 1);
    std::string table = harness::read_file(dir.file("table"));
    EXPECT_TRUE(has(table, "keycodes     ok              emulator not compared")) << table;
    EXPECT_TRUE(has(table, "terminal: not read back: the terminal (TERM=suite-xterm) is neither tmux"))
        << table;
    EXPECT_TRUE(has(table, "0 ok, 0 differs, 0 known, 1 not compared")) << table;
}

TEST(TourJudge, CommandLineMistakesAreRefused)
{
    harness::Temp_dir dir("tour-judge");
    struct Case {
        std::vector<std::string> args;
        std::string file;  // the known file's text, when there is one
        std::string message;
    };
    const Case cases[] = {
        {{"--through", "konsole"}, "", "tour: --through takes tmux, screen or xterm: konsole\n"},
        {{"--through", "tmux", "--headless"}, "", "tour: --through plays in the terminal it starts: not with --headless\n"},
        {{"--size", "80x0"}, "", "tour: --size is COLSxROWS, each from 1 to 1000: 80x0\n"},
        {{"--size", "24"}, "", "tour: --size is COLSxROWS, each from 1 to 1000: 24\n"},
        {{"--known"}, "tmux attrmix mix\n", ":1: a known difference is: terminal program checkpoint cells reason\n"},
        {{"--known"}, "# a comment\ntmux attrmix mix 10;79 why\n", ":2: cells are ROW,COL (each N or N-M) joined by ';', or cursor: 10;79\n"},
        {{"--known"}, "tmux attrmix mix 5-2,79 why\n", ":1: cells are ROW,COL"},
        {{"--known"}, "tmux attrmix mix 10,79\n", ":1: a known difference needs its reason\n"},
        {{"--known"}, "tmux attrmix mix@80 10,79 why\n", ":1: a checkpoint's size is NAME@COLSxROWS: mix@80\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.file);
        std::vector<std::string> args = c.args;
        std::string known;
        if (!c.file.empty()) {
            known = dir.write("bad.known", c.file);
            args.push_back(known);
        }
        args.push_back("keycodes");
        harness::Batch b = harness::run_batch("tour", args);
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_EQ(b.err.find(c.file.empty() ? c.message : "tour: " + known + c.message), 0u) << b.err;
        EXPECT_EQ(b.out, "");
    }
}

// libvterm leaves a repeat that ends one column short of the margin
// waiting to wrap; the emulator the tour and the tests read mends it, and
// a repeat that fills the last column still wraps what follows.
TEST(TourEmulator, ARepeatEndingOnTheLastColumnLeavesThatColumnToTheNextCharacter)
{
    struct Case {
        const char *bytes;
        const char *row0;
        const char *row1;
    };
    const Case cases[] = {
        {"\033[HA\033[8bB", "AAAAAAAAAB", "          "},
        {"\033[HC\033[9bD", "CCCCCCCCCC", "D         "},
        {"\033[HE\033[3bF", "EEEEF     ", "          "},
        {"\033[HG\033[bH", "GGH       ", "          "},
    };
    for (const Case &c : cases) {
        for (std::size_t piece : {std::strlen(c.bytes), std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.row0) + " in pieces of " + std::to_string(piece));
            VTerm *vt = vterm_new(3, 10);
            vterm_set_utf8(vt, 1);
            VTermScreen *screen = vterm_obtain_screen(vt);
            vterm_screen_reset(screen, 1);
            std::string held;
            for (std::size_t at = 0; at < std::strlen(c.bytes); at += piece)
                engine::write_emulator(vt, held, c.bytes + at, std::min(piece, std::strlen(c.bytes) - at));
            for (int r = 0; r < 2; ++r) {
                std::string row;
                for (int col = 0; col < 10; ++col) {
                    VTermScreenCell cell{};
                    vterm_screen_get_cell(screen, VTermPos{r, col}, &cell);
                    row += engine::cell_text(cell);
                }
                EXPECT_EQ(row, r == 0 ? c.row0 : c.row1) << "row " << r;
            }
            vterm_free(vt);
        }
    }
}

// Each case is written and resized in a child of its own, bounded by an
// alarm, since libvterm alone crashes or loops for ever on them; the
// cursor must stay on the screen, and row 0 be as a terminal shows it.
TEST(TourEmulator, OutputAfterAShrinkOrARestoreStaysOnTheScreen)
{
    struct Step {
        const char *bytes;  // written, or nullptr for a resize
        int rows;
        int cols;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        const char *row0;  // its first 4 columns at the end
    };
    const Case cases[] = {
        // the shrink scrolls the line below the cursor up past it
        {"a shrink below the cursor", {{"c\033M", 0, 0}, {nullptr, 1, 1}, {"\033[3X", 0, 0}}, " "},
        {"a cursor saved before a shrink",
         {{"\033[20;70H\0337", 0, 0}, {nullptr, 5, 5}, {"\0338", 0, 0}, {"x\033[1;1Hy", 0, 0}}, "y   "},
        // margins of the old size are gone: a line feed on the last row
        // scrolls the whole screen, as in xterm and tmux
        {"margins set before a resize",
         {{"\033[Htop\033[5;20r", 0, 0}, {nullptr, 20, 80}, {"\033[20;1H\n", 0, 0}}, "    "},
        {"margins, then a one-row and a one-column screen",
         {{"\033[5;20r", 0, 0}, {nullptr, 1, 80}, {nullptr, 24, 1}, {"i\xcc\x81x", 0, 0}}, nullptr},
        {"a repeat with nothing written before it", {{"\033[5b\033[Hok", 0, 0}}, "ok  "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(static_cast<unsigned>(harness::deadline(10)));
            VTerm *vt = engine::new_emulator(24, 80, true);
            std::string held;
            int rows = 24;
            int cols = 80;
            for (const Step &step : c.steps) {
                if (step.bytes == nullptr) {
                    engine::resize_emulator(vt, step.rows, step.cols);
                    rows = step.rows;
                    cols = step.cols;
                } else {
                    engine::write_emulator(vt, held, step.bytes, std::strlen(step.bytes));
                }
                VTermPos pos{};
                vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
                if (pos.row < 0 || pos.row >= rows || pos.col < 0 || pos.col >= cols) {
                    std::fprintf(stderr, "cursor off the %dx%d screen at %d,%d\n", rows, cols, pos.row, pos.col);
                    _exit(2);
                }
            }
            if (c.row0 != nullptr) {
                std::string row;
                for (int col = 0; col < std::min(cols, 4); ++col) {
                    VTermScreenCell cell{};
                    vterm_screen_get_cell(vterm_obtain_screen(vt), VTermPos{0, col}, &cell);
                    row += engine::cell_text(cell);
                }
                if (row != c.row0) {
                    std::fprintf(stderr, "row 0 is \"%s\", not \"%s\"\n", row.c_str(), c.row0);
                    _exit(3);
                }
            }
            vterm_free(vt);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? std::string("ended by ") + strsignal(WTERMSIG(status))
                                    : "status " + std::to_string(WEXITSTATUS(status)));
    }
}

}  // namespace
