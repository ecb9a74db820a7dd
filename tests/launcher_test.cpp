// launcher end to end: the menu a fixture index and build directory give,
// choosing by keys, the keypad and the mouse, typing a name to find a
// program, running a program and coming back with its status, arguments
// edited in a field, the output of a program that prints and fails kept in
// view, signals named, the manual page in a stand-in pager, keys typed
// ahead, the help, the tour's table kept in view, resizes and a screen too
// small, and every way it ends. The fixture's programs are small shell
// scripts, so each status is known.
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <curses.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "support.h"

using harness::Key;
using harness::Options;
using harness::Session;

namespace {

// A row of a table of the launcher's tests: the fields it shows and those it
// acts on, a probe linking nothing more.
std::string row(const std::string &name, const std::string &line, const std::string &synopsis,
                const std::string &keys, const std::string &traits = "-",
                const std::string &arguments = "-", const std::string &note = "-")
{
    return name + "\t" + line + "\t" + synopsis + "\t" + keys + "\tprobe\t-\t" + traits + "\t" +
           arguments + "\t" + note + "\n";
}

// An index, a build directory and manual pages of their own for one test,
// removed with everything in them.
struct Fixture {
    harness::Temp_dir made{"launcher-test"};
    const std::string &dir = made.path;

    Fixture()
    {
        if (dir.empty())
            return;
        mkdir((dir + "/bin").c_str(), 0755);
        mkdir((dir + "/man").c_str(), 0755);
        mkdir((dir + "/samples").c_str(), 0755);
        write("index.txt",
              "# name\tone line\tsynopsis\tkeys\t...\n" +
                  row("alpha", "waits for Return, then ends with status 3", "alpha [count] [-x]",
                      "Return ends it") +
                  "\n" +
                  row("beta", "ends itself with a termination signal", "beta [-n num] file ...",
                      "none") +
                  row("gamma", "listed but not built", "gamma", "none") +
                  row("apex", "ends at once with status 0", "apex", "none") +
                  row("broken", "an executable file that is no program", "broken", "none") +
                  row("plain", "a file that is not executable", "plain", "none") +
                  row("delta", "has no manual page", "delta", "-"));
        script("alpha", "#!/bin/sh\necho 'alpha runs here'\nread answer\nexit 3\n");
        script("beta", "#!/bin/sh\nkill -TERM $$\n");
        script("apex", "#!/bin/sh\nexit 0\n");
        script("broken", "this is not a program\n");
        script("delta", "#!/bin/sh\nexit 0\n");
        write("bin/plain", "#!/bin/sh\nexit 0\n");
        write("man/curshow-alpha.6", ".TH ALPHA 6\n.SH NAME\nalpha \\- a test\n.SH SYNOPSIS\n"
                             ".B alpha\n.RI [ count ]\n.RB [ \\-x ]\n.SH DESCRIPTION\nText.\n");
        write("man/curshow-beta.6", ".TH BETA 6\n.SH SYNOPSIS\n.B beta\n.RB [ \\-n\n.IR num ]\n"
                            ".RI file \" ...\"\n.SH OPTIONS\n.B \\-n\n");
        write("man/curshow-apex.6", ".TH APEX 6\n.SH SYNOPSIS\n.B apex\n.SH DESCRIPTION\n");
    }
    void write(const std::string &name, const std::string &content) const
    {
        std::ofstream(dir + "/" + name, std::ios::binary) << content;
    }
    std::string read(const std::string &name) const
    {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void script(const std::string &name, const std::string &content) const
    {
        write("bin/" + name, content);
        chmod((dir + "/bin/" + name).c_str(), 0755);
    }
    std::vector<std::string> args() const
    {
        return {"--index", dir + "/index.txt", "--bin", dir + "/bin", "--man", dir + "/man"};
    }
};

Options sized(int rows, int cols)
{
    Options o;
    o.rows = rows;
    o.cols = cols;
    return o;
}

const std::string help = "type a name; Enter runs; Tab arguments; m manual; ? help; q leaves";

// A fixture script that records its arguments, one "[word]" a line, in
// bin/NAME.args, and ends with status 0.
const std::string recorder =
    "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0.args\"\nexit 0\n";

// The menu rows of the fixture at 80 columns, unmarked.
const std::vector<std::string> fixture_rows = {
    "  alpha    waits for Return, then ends with status 3",
    "  beta     ends itself with a termination signal",
    "  apex     ends at once with status 0",
    "  broken   an executable file that is no program",
    "  delta    has no manual page",
};

const std::vector<std::string> fixture_usage = {
    "Usage: alpha [count] [-x]", "Usage: beta [-n num] file ...", "Usage: apex",
    "Usage: broken", "Usage: delta",
};

std::string cut(const std::string &row)
{
    return row.substr(0, row.find_last_not_of(' ') + 1);
}

// The first row that starts with start, its trailing blanks cut; "" when
// none does.
std::string row_starting(const Session &s, const std::string &start)
{
    for (int r = 0; r < s.rows(); ++r) {
        std::string text = cut(s.row(r));
        if (text.compare(0, start.size(), start) == 0)
            return text;
    }
    return "";
}

// The menu row (0 for the first) that carries the mark, -1 when none does.
int marked_row(const Session &s, int first_row = 2, int rows = 5)
{
    for (int r = 0; r < rows; ++r) {
        if (s.row(first_row + r).compare(0, 2, "> ") == 0)
            return r;
    }
    return -1;
}

// Until the mark stands on item and the usage line is that item's.
testing::AssertionResult wait_chosen(Session &s, int item)
{
    return s.wait_for(
        [&] {
            return marked_row(s) == item && row_starting(s, "Usage: ") == fixture_usage[item];
        },
        "the mark on " + fixture_usage[item]);
}

const std::string prompt = "press a key to return to the menu";

// Types keys, then waits for the prompt after the run they start (the
// prompts of earlier runs stay on the terminal's screen).
testing::AssertionResult type_and_wait_for_prompt(Session &s, const std::string &keys)
{
    std::size_t before = s.count_raw(prompt);
    s.type(keys);
    return s.wait_for([&] { return s.count_raw(prompt) > before; }, "the prompt");
}

testing::AssertionResult wait_menu(Session &s)
{
    return s.wait_for([&] { return cut(s.row(s.rows() - 1)) == help; }, "the menu");
}

// The header's first row at a size: the suite, the curses library, TERM
// and the size.
std::string header(int rows, int cols)
{
    harness::Batch b = harness::run_batch("launcher", {"--version"});
    std::string version = b.out.substr(b.out.rfind(' ') + 1);
    version.erase(version.find_last_not_of('\n') + 1);
    return "curshow " + version + "; " + curses_version() + "; TERM=" + harness::default_term +
           "; " + std::to_string(cols) + "x" + std::to_string(rows);
}

// Its second row: the number of programs (and of those the menu has no
// room for), then what is typed to find one and how many it finds.
std::string counted(const std::string &count, const std::string &typed = "", int found = 0)
{
    if (typed.empty())
        return count + "; type a name to find one";
    return count + "; find: " + typed + ", " + std::to_string(found) +
           " shown; Backspace widens, Esc clears";
}

}  // namespace

TEST(Launcher, MenuOfTheBuiltProgramsWithTheirArguments)
{
    Fixture f;
    Session s("launcher", f.args(), sized(24, 80));
    ASSERT_TRUE(wait_menu(s));
    s.settle();
    EXPECT_EQ(cut(s.row(0)), header(24, 80));
    EXPECT_TRUE(s.cell(0, 0).bold);
    EXPECT_EQ(cut(s.row(1)), counted("5 programs"));
    // only what is built and has a safe name, in the index's order
    for (int i = 0; i < 5; ++i) {
        std::string expected = fixture_rows[i];
        if (i == 0)
            expected.replace(0, 2, "> ");
        EXPECT_EQ(cut(s.row(2 + i)), expected) << i;
    }
    for (int r = 7; r <= 18; ++r)
        EXPECT_EQ(cut(s.row(r)), "") << r;
    // the synopsis, the command line Enter runs and the keys, from the table
    EXPECT_EQ(cut(s.row(19)), fixture_usage[0]);
    EXPECT_EQ(cut(s.row(20)), "Runs: alpha");
    EXPECT_EQ(cut(s.row(21)), "Keys: Return ends it");
    EXPECT_EQ(cut(s.row(22)), "");
    EXPECT_EQ(cut(s.row(23)), help);
    // the chosen row in reverse, across the name and its one line
    EXPECT_TRUE(s.cell(2, 2).reverse);
    EXPECT_TRUE(s.cell(2, 20).reverse);
    EXPECT_FALSE(s.cell(3, 2).reverse);
    EXPECT_FALSE(s.contains("gamma"));
    EXPECT_FALSE(s.contains("plain"));
    // a row without keys
    s.key(Key::End);
    ASSERT_TRUE(wait_chosen(s, 4));
    EXPECT_EQ(cut(s.row(21)), "Keys:");
    // the header follows the size
    s.resize(30, 100);
    ASSERT_TRUE(s.wait_row(0, header(30, 100)));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.given_back());
}

// The menu holds 64 programs; the header says how many more built ones a
// longer index names (rows of programs not built, or of the launcher
// itself, are none of them), and the last row shown is the 64th.
TEST(Launcher, ALongIndexSaysHowManyProgramsAreNotShown)
{
    struct Long_index {
        int built;
        int left_out;
    };
    for (const Long_index &c : {Long_index{64, 0}, Long_index{70, 6}, Long_index{300, 236}}) {
        SCOPED_TRACE(c.built);
        Fixture f;
        std::string index = "# many programs\n";
        for (int i = 0; i < c.built; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%03d", i);
            f.script(name, "#!/bin/sh\nexit 0\n");
            index += row(name, std::string("program ") + name, name, "q quits");
            if (i == 63)
                index += row("gamma", "listed but not built", "gamma", "q quits") +
                         row("launcher", "the launcher itself", "launcher", "q quits");
        }
        index += row("epsilon", "listed but not built", "epsilon", "q quits");
        f.write("index.txt", index);
        Session s("launcher", f.args(), sized(24, 120));
        const std::string count =
            "64 programs" +
            (c.left_out > 0 ? " (" + std::to_string(c.left_out) + " more not shown)" : "");
        ASSERT_TRUE(s.wait_row(1, counted(count)));
        EXPECT_EQ(cut(s.row(1)), counted(count));
        s.key(Key::End);
        ASSERT_TRUE(s.wait_for([&] { return row_starting(s, "Usage: ") == "Usage: p063"; },
                               "the 64th program chosen"));
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
}

TEST(Launcher, ArrowsHomeEndPagesAndTheKeypadChoose)
{
    Fixture f;
    Session s("launcher", f.args(), sized(24, 80));
    ASSERT_TRUE(wait_menu(s));
    struct Step {
        const char *what;
        std::string bytes;
        int item;  // chosen after it
    };
    const std::vector<Step> steps = {
        {"up at the top stays", harness::key_bytes(Key::Up), 0},
        {"down", harness::key_bytes(Key::Down), 1},
        {"down again", harness::key_bytes(Key::Down), 2},
        {"up", harness::key_bytes(Key::Up), 1},
        {"end", harness::key_bytes(Key::End), 4},
        {"down at the bottom stays", harness::key_bytes(Key::Down), 4},
        {"home", harness::key_bytes(Key::Home), 0},
        {"a letter no name holds", "z", 0},
        {"page down", harness::key_bytes(Key::PageDown), 4},
        {"page up", harness::key_bytes(Key::PageUp), 0},
        // the keypad in its application mode, NumLock off: 2 and 8, then
        // the corners as the keys they stand for
        {"keypad 2", "\033Or", 1},
        {"keypad 3, page down", "\033Os", 4},
        {"keypad 8", "\033Ox", 3},
        {"keypad 9, page up", "\033Oy", 0},
        {"keypad 1, end", "\033Oq", 4},
        {"keypad 7, home", "\033Ow", 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        s.type(step.bytes);
        ASSERT_TRUE(wait_chosen(s, step.item));
        s.settle();
        EXPECT_EQ(marked_row(s), step.item);
    }
    EXPECT_TRUE(s.running());
}

TEST(Launcher, ClickChoosesTheRowUnderThePointer)
{
    Fixture f;
    Session s("launcher", f.args(), sized(24, 80));
    ASSERT_TRUE(wait_menu(s));
    s.click(5, 30);  // broken's one line
    ASSERT_TRUE(wait_chosen(s, 3));
    s.click(3, 0);
    ASSERT_TRUE(wait_chosen(s, 1));
    // below the last row and on the title nothing changes
    s.click(12, 10);
    s.click(0, 5);
    s.type("z");  // a key that does nothing, to know the clicks were read
    s.settle(100);
    EXPECT_TRUE(wait_chosen(s, 1));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

TEST(Launcher, EnterRunsTheProgramAndTheMenuComesBackWithItsStatus)
{
    Fixture f;
    Session s("launcher", f.args(), sized(24, 80));
    ASSERT_TRUE(wait_menu(s));

    // alpha runs in this terminal, in the modes the shell would give it; it
    // fails, so what it printed stays in view until a key
    s.type("\r");
    ASSERT_TRUE(s.wait_text("alpha runs here"));
    ASSERT_TRUE(s.wait_gone(help));
    ASSERT_TRUE(type_and_wait_for_prompt(s, "\r"));
    EXPECT_TRUE(s.contains("alpha runs here"));
    s.type(" ");
    ASSERT_TRUE(s.wait_row(22, "alpha ended with status 3"));
    EXPECT_TRUE(wait_chosen(s, 0));
    EXPECT_EQ(cut(s.row(23)), help);
    EXPECT_FALSE(s.contains("alpha runs here"));

    struct Run {
        const char *keys;
        int item;
        const char *result;
        bool waits;  // for a key before the menu comes back
    };
    // each found by typing its name, then the whole menu again, the
    // program it ran still chosen
    const std::vector<Run> runs = {
        {"be\r", 1, "beta ended by SIGTERM (terminated)", true},
        {"ap\r", 2, "apex ended with status 0", false},
        {"br\r", 3, "could not run broken: Exec format error", false},
    };
    for (const Run &run : runs) {
        SCOPED_TRACE(run.result);
        if (run.waits) {
            ASSERT_TRUE(type_and_wait_for_prompt(s, run.keys));
            s.type("x");
        } else {
            s.type(run.keys);
        }
        ASSERT_TRUE(s.wait_row(22, run.result));
        EXPECT_EQ(cut(s.row(22)), run.result);
        s.key(Key::Escape);
        EXPECT_TRUE(wait_chosen(s, run.item));
    }

    // the interrupt character ends the program that runs, not the launcher,
    // and the signal is named
    s.key(Key::Home);
    ASSERT_TRUE(wait_chosen(s, 0));
    s.type("\r");
    ASSERT_TRUE(s.wait_text("alpha runs here"));
    ASSERT_TRUE(type_and_wait_for_prompt(s, harness::ctrl('C')));
    s.type("x");
    ASSERT_TRUE(s.wait_row(22, "alpha ended by SIGINT (interrupt)"));

    // keys and the mouse work as before the runs
    s.key(Key::Down);
    ASSERT_TRUE(wait_chosen(s, 1));
    s.click(6, 4);
    ASSERT_TRUE(wait_chosen(s, 4));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.given_back());
}

// A program that prints on the terminal and on standard error and fails:
// all it printed stays in view until a key, and its last lines of standard
// error stand under the menu with its status.
TEST(Launcher, WhatAFailingProgramPrintedStaysInView)
{
    Fixture f;
    f.write("index.txt", row("noisy", "prints and fails", "noisy", "none") +
                             row("calm", "ends well", "calm", "none") +
                             row("printer", "prints and ends well", "printer", "none",
                                 "leaves-output"));
    f.script("noisy", "#!/bin/sh\n"
                      "echo 'a line on the terminal'\n"
                      "for n in 1 2 3 4; do echo \"error $n\" >&2; done\n"
                      "printf 'no newline: \\033[1m' >&2\n"
                      "exit 2\n");
    f.script("calm", "#!/bin/sh\nexit 0\n");
    f.script("printer", "#!/bin/sh\necho 'what it leaves'\nexit 0\n");
    Session s("launcher", f.args(), sized(24, 80));
    ASSERT_TRUE(wait_menu(s));
    ASSERT_TRUE(type_and_wait_for_prompt(s, "\r"));
    for (const char *text : {"a line on the terminal", "error 1", "error 4", "no newline:"})
        EXPECT_TRUE(s.contains(text)) << text;
    s.type("x");
    ASSERT_TRUE(wait_menu(s));
    s.settle();
    // the last three lines, control characters shown as '?'
    EXPECT_EQ(cut(s.row(19)), "noisy ended with status 2");
    EXPECT_EQ(cut(s.row(20)), "error 3");
    EXPECT_EQ(cut(s.row(21)), "error 4");
    EXPECT_EQ(cut(s.row(22)), "no newline: ?[1m");
    EXPECT_EQ(cut(s.row(23)), help);
    EXPECT_FALSE(s.contains("a line on the terminal"));
    // a run that ends well comes straight back, and its result replaces them
    s.key(Key::Down);
    s.type("\r");
    ASSERT_TRUE(s.wait_row(22, "calm ended with status 0"));
    EXPECT_FALSE(s.contains("error 4"));
    // one that leaves its output on the terminal, as its row says, is
    // waited for even when it ends well
    s.key(Key::Down);
    ASSERT_TRUE(type_and_wait_for_prompt(s, "\r"));
    EXPECT_TRUE(s.contains("what it leaves"));
    s.type("x");
    ASSERT_TRUE(s.wait_row(22, "printer ended with status 0"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// Tab opens a field with the arguments; what it holds is split as a shell
// would split it, quotes and blanks included, and never run by a shell.
TEST(Launcher, AnEditedArgumentLineIsSplitAsAShellWould)
{
    Fixture f;
    f.write("index.txt", row("record", "records its arguments", "record [word ...]", "none"));
    f.script("record", recorder);
    Session s("launcher", f.args(), sized(24, 80));
    ASSERT_TRUE(wait_menu(s));
    EXPECT_EQ(row_starting(s, "Runs: "), "Runs: record");
    struct Line {
        std::string typed;
        std::string words;  // as the program got them
    };
    const std::vector<Line> lines = {
        {"one  two   three", "[one]\n[two]\n[three]\n"},
        {"'a b' \"c \\\"d\\\" $HOME\" e\\ f ''", "[a b]\n[c \"d\" $HOME]\n[e f]\n[]\n"},
        {"';' '&&' `x` $(y) >out", "[;]\n[&&]\n[`x`]\n[$(y)]\n[>out]\n"},
    };
    for (const Line &line : lines) {
        SCOPED_TRACE(line.typed);
        s.type("\t");
        ASSERT_TRUE(s.wait_for([&] { return s.cell(20, 13).underline; }, "the field"));
        s.type(harness::ctrl('U'));
        s.type(line.typed);
        s.type("\r");
        ASSERT_TRUE(s.wait_for([&] { return !f.read("bin/record.args").empty(); }, "a run"));
        EXPECT_EQ(f.read("bin/record.args"), line.words);
        // the line stays for the next Enter
        ASSERT_TRUE(s.wait_for(
            [&] { return row_starting(s, "Runs: ") == "Runs: record " + line.typed; },
            "the line under the menu"));
        ASSERT_TRUE(s.wait_row(22, "record ended with status 0"));
        std::remove((f.dir + "/bin/record.args").c_str());
    }
    EXPECT_FALSE(access((f.dir + "/bin/out").c_str(), F_OK) == 0);

    // Enter runs it again with the same line
    s.type("\r");
    ASSERT_TRUE(s.wait_for([&] { return !f.read("bin/record.args").empty(); }, "a run"));
    EXPECT_EQ(f.read("bin/record.args"), lines.back().words);
    ASSERT_TRUE(wait_menu(s));
    s.settle(100);

    // the field edits: Home, a word in front, Escape keeps the old line
    s.type("\t");
    ASSERT_TRUE(s.wait_for([&] { return s.cell(20, 13).underline; }, "the field"));
    s.key(Key::Home);
    s.type("lost ");
    s.key(Key::Escape);
    ASSERT_TRUE(s.wait_for([&] { return !s.cell(20, 13).underline; }, "the field closed"));
    EXPECT_EQ(row_starting(s, "Runs: "), "Runs: record " + lines.back().typed);

    // a quote left open runs nothing and says why
    s.type("\t");
    ASSERT_TRUE(s.wait_for([&] { return s.cell(20, 13).underline; }, "the field"));
    s.type(harness::ctrl('U'));
    s.type("'open");
    s.type("\r");
    ASSERT_TRUE(s.wait_row(22, "record not run: a quote ' is not closed"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// A resize while the arguments are edited never ends the edit: at a size
// too small for the menu the launcher waits, and once the size is back the
// field returns with what was typed, for Enter to run or Escape to drop.
TEST(Launcher, AResizeWhileEditingKeepsTheEditGoing)
{
    Fixture f;
    f.write("index.txt", row("record", "records its arguments", "record [word ...]", "none"));
    f.script("record", recorder);
    Session s("launcher", f.args(), sized(24, 80));
    ASSERT_TRUE(wait_menu(s));
    auto field_open = [&] { return s.cell(20, 13).underline; };
    // the first words of the too-small message, on a screen of any width
    constexpr char too_small[] = "The screen is too";

    // the typed words survive each round trip, also where the smaller
    // field cannot show them all, and Enter runs them
    struct Trip {
        int rows;
        int cols;
        bool too_small;
        std::string typed;
        std::string words;  // as the program gets them, "more" added
    };
    const std::string w50(50, 'w');
    const std::vector<Trip> trips = {
        {1, 1, true, "kept  'a b'", "[kept]\n[a b]\n"},
        {8, 40, true, "kept  'a b'", "[kept]\n[a b]\n"},
        {5, 20, true, "kept  'a b'", "[kept]\n[a b]\n"},
        {20, 60, false, "kept  'a b'", "[kept]\n[a b]\n"},
        {20, 60, false, "kept 'a b' " + w50, "[kept]\n[a b]\n[" + w50 + "]\n"},
    };
    for (const Trip &t : trips) {
        SCOPED_TRACE(std::to_string(t.cols) + "x" + std::to_string(t.rows) + ", " + t.typed);
        s.type("\t");
        ASSERT_TRUE(s.wait_for(field_open, "the field"));
        s.type(harness::ctrl('U'));
        s.type(t.typed);
        ASSERT_TRUE(s.wait_row(20, "Runs: record " + t.typed));
        s.resize(t.rows, t.cols);
        if (t.too_small)
            ASSERT_TRUE(s.wait_row(0, std::string(too_small).substr(
                                          0, std::min(sizeof too_small - 1,
                                                      static_cast<std::size_t>(t.cols)))));
        else
            ASSERT_TRUE(s.wait_for([&] { return s.cell(16, 13).underline; }, "the field there"));
        s.settle();
        s.resize(24, 80);
        ASSERT_TRUE(s.wait_for(field_open, "the field back"));
        EXPECT_EQ(cut(s.row(20)), "Runs: record " + t.typed);
        s.type(" more\r");
        ASSERT_TRUE(s.wait_for([&] { return !f.read("bin/record.args").empty(); }, "a run"));
        EXPECT_EQ(f.read("bin/record.args"), t.words + "[more]\n");
        ASSERT_TRUE(s.wait_row(22, "record ended with status 0"));
        std::remove((f.dir + "/bin/record.args").c_str());
    }

    // Escape after a round trip through 1x1 gives up the edit only: the
    // old line stays and the launcher goes on
    s.type("\t");
    ASSERT_TRUE(s.wait_for(field_open, "the field"));
    s.type(" lost");
    ASSERT_TRUE(s.wait_row(20, " more lost"));
    s.resize(1, 1);
    ASSERT_TRUE(s.wait_row(0, "T"));
    s.settle();
    s.resize(24, 80);
    ASSERT_TRUE(s.wait_for(field_open, "the field back"));
    // (the line is longer than the field, which shows its end)
    EXPECT_NE(s.row(20).find(w50 + " more lost"), std::string::npos) << s.dump();
    s.key(Key::Escape);
    ASSERT_TRUE(s.wait_for([&] { return !field_open(); }, "the field closed"));
    s.settle(100);
    ASSERT_TRUE(s.running());
    EXPECT_EQ(row_starting(s, "Runs: "), "Runs: record kept 'a b' " + w50 + " more");

    // Escape while the screen is too small gives up the edit there; the
    // menu comes back without the field
    s.type("\t");
    ASSERT_TRUE(s.wait_for(field_open, "the field"));
    s.type(" lost");
    ASSERT_TRUE(s.wait_row(20, " more lost"));
    s.resize(5, 20);
    ASSERT_TRUE(s.wait_row(0, "The screen is too"));
    s.key(Key::Escape);
    s.settle(100);
    ASSERT_TRUE(s.running());
    s.resize(24, 80);
    ASSERT_TRUE(wait_menu(s));
    s.settle(100);
    EXPECT_FALSE(field_open());
    EXPECT_EQ(row_starting(s, "Runs: "), "Runs: record kept 'a b' " + w50 + " more");
    EXPECT_FALSE(s.contains("lost"));

    // and q there leaves, as the message says
    s.type("\t");
    ASSERT_TRUE(s.wait_for(field_open, "the field"));
    s.resize(5, 20);
    ASSERT_TRUE(s.wait_row(0, "The screen is too"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.given_back());
}

// view starts on a sample text, notebox on a scratch copy of sample cards
// (made for each run and removed after it), ditto with a word on what it
// needs.
TEST(Launcher, ProgramsStartWithArgumentsThatWork)
{
    Fixture f;
    f.write("index.txt",
            row("view", "viewer", "view file", "q quits", "-", "@/view.txt", "a sample text") +
                row("notebox", "cards", "notebox [file ...]", "^Q quits", "writes-back",
                    "@/cards.txt", "a fresh scratch copy of sample cards each run") +
                row("ditto", "copies keys", "ditto terminal [terminal ...]", "^D quits", "-", "-",
                    "give it other terminals: Tab, then the names tty prints in each"));
    f.write("samples/view.txt", "some text\n");
    f.write("samples/cards.txt", "A card\n\tits body\n");
    f.script("view", recorder);
    f.script("notebox", "#!/bin/sh\ncat \"$1\" > \"$0.content\"\necho changed > \"$1\"\n" +
                            recorder.substr(10));
    f.script("ditto", recorder);
    char real[PATH_MAX];
    ASSERT_NE(realpath((f.dir + "/samples").c_str(), real), nullptr);
    const std::string samples = real;
    std::string copy;
    {
        Session s("launcher", f.args(), sized(24, 100));
        ASSERT_TRUE(s.wait_text("Runs: view"));
        EXPECT_EQ(row_starting(s, "Runs: "), "Runs: view " + samples + "/view.txt  -- a sample text");
        s.type("\r");
        ASSERT_TRUE(s.wait_row(22, "view ended with status 0"));
        EXPECT_EQ(f.read("bin/view.args"), "[" + samples + "/view.txt]\n");

        s.key(Key::Down);
        ASSERT_TRUE(s.wait_text("Runs: notebox"));
        EXPECT_EQ(row_starting(s, "Runs: "),
                  "Runs: notebox cards.txt  -- a fresh scratch copy of sample cards each run");
        s.type("\r");
        ASSERT_TRUE(s.wait_row(22, "notebox ended with status 0"));
        std::string args = f.read("bin/notebox.args");
        ASSERT_GT(args.size(), 3u);
        copy = args.substr(1, args.size() - 3);
        EXPECT_EQ(copy.rfind(samples, 0), std::string::npos) << copy;
        EXPECT_EQ(copy.substr(copy.rfind('/')), "/cards.txt");
        EXPECT_EQ(f.read("bin/notebox.content"), "A card\n\tits body\n");
        // the sample itself is never written, and the copy goes with the run
        EXPECT_EQ(f.read("samples/cards.txt"), "A card\n\tits body\n");
        EXPECT_NE(access(copy.substr(0, copy.rfind('/')).c_str(), F_OK), 0) << copy;
        // the next run has a fresh copy
        s.type("\r");
        ASSERT_TRUE(s.wait_for([&] { return f.read("bin/notebox.args") != args; }, "a new copy"));
        ASSERT_TRUE(wait_menu(s));

        s.key(Key::Down);
        ASSERT_TRUE(s.wait_text("Runs: ditto"));
        EXPECT_EQ(row_starting(s, "Runs: "),
                  "Runs: ditto  -- give it other terminals: Tab, then the names tty prints in "
                  "each");
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
    EXPECT_NE(access(copy.c_str(), F_OK), 0) << copy << " is still there";
    EXPECT_NE(access(copy.substr(0, copy.rfind('/')).c_str(), F_OK), 0);
}

// m shows the manual page through man in the user's pager, and comes back.
TEST(Launcher, MShowsTheManualPageInThePager)
{
    Fixture f;
    const std::string record = f.dir + "/pager.out";
    f.script("pager", "#!/bin/sh\ncat > '" + record + "'\n");
    Options o = sized(24, 80);
    o.env = {"PAGER=" + f.dir + "/bin/pager", "MANPAGER=" + f.dir + "/bin/pager",
             "MANWIDTH=80"};
    Session s("launcher", f.args(), o);
    ASSERT_TRUE(wait_menu(s));
    s.type("m");
    ASSERT_TRUE(s.wait_for([&] { return f.read("pager.out").find("alpha") != std::string::npos; },
                           "the page in the pager"));
    ASSERT_TRUE(wait_menu(s));
    std::string page = f.read("pager.out");
    // formatted: the SYNOPSIS's macros are gone
    EXPECT_NE(page.find("alpha - a test"), std::string::npos) << page;
    EXPECT_EQ(page.find(".SH"), std::string::npos) << page;
    // no page: said under the menu, nothing run
    s.key(Key::End);
    ASSERT_TRUE(wait_chosen(s, 4));
    s.type("m");
    ASSERT_TRUE(s.wait_row(22, "no manual page curshow-delta.6 in " + f.dir + "/man"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// Keys typed while a program runs that it does not read (q, q, q to leave
// it) are dropped when the menu comes back; they do not end the launcher.
TEST(Launcher, KeysTypedAheadAreDropped)
{
    Fixture f;
    f.write("index.txt", row("slow", "ends in a moment", "slow", "none"));
    f.script("slow", "#!/bin/sh\necho started\nsleep 1\nexit 0\n");
    Session s("launcher", f.args(), sized(24, 80));
    ASSERT_TRUE(wait_menu(s));
    s.type("\r");
    ASSERT_TRUE(s.wait_text("started"));
    s.type("qqq");
    ASSERT_TRUE(s.wait_row(22, "slow ended with status 0", harness::deadline(10)));
    s.settle(300);
    EXPECT_TRUE(s.running());
    EXPECT_EQ(cut(s.row(23)), help);
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// ? shows the launcher's own keys, and any key goes back.
TEST(Launcher, HelpShowsTheKeys)
{
    Fixture f;
    Session s("launcher", f.args(), sized(24, 80));
    ASSERT_TRUE(wait_menu(s));
    s.type("?");
    ASSERT_TRUE(s.wait_text("Tab: edit its arguments; Enter runs"));
    for (const char *text :
         {"letters, digits: find a program by its name:", "m: its manual page, in your pager",
          "q, or Esc with nothing typed: leave", "(q and m type when a name goes on with them)"})
        EXPECT_TRUE(s.contains(text)) << text;
    EXPECT_FALSE(s.contains("t: the tour"));
    s.type("x");
    ASSERT_TRUE(s.wait_gone("Tab: edit its arguments"));
    EXPECT_TRUE(s.running());
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

namespace {

// The names in the menu, from its first row to the first blank one, and
// the one marked ("" for none).
struct Menu_shown {
    std::vector<std::string> names;
    std::string chosen;
};

Menu_shown menu_shown(const Session &s)
{
    Menu_shown m;
    for (int r = 2; r < s.rows(); ++r) {
        std::string text = cut(s.row(r));
        if (text.size() < 3)
            break;
        std::string name = text.substr(2, text.find(' ', 2) - 2);
        m.names.push_back(name);
        if (text.compare(0, 2, "> ") == 0)
            m.chosen = name;
    }
    return m;
}

struct Typing_step {
    const char *what;
    std::string bytes;
    std::string row;                  // the header's second row after it
    std::vector<std::string> names;   // the menu after it
    std::string chosen;
};

void play(Session &s, const std::vector<Typing_step> &steps)
{
    for (const Typing_step &step : steps) {
        SCOPED_TRACE(step.what);
        s.type(step.bytes);
        ASSERT_TRUE(s.wait_for(
            [&] {
                Menu_shown m = menu_shown(s);
                return cut(s.row(1)) == step.row && m.names == step.names &&
                       m.chosen == step.chosen;
            },
            "the menu " + step.row))
            << s.dump();
        std::string usage = row_starting(s, "Usage: ") + " ";
        EXPECT_EQ(usage.rfind("Usage: " + step.chosen + " ", 0), 0u) << usage;
    }
}

}  // namespace

// Letters narrow the menu to the programs whose names start with what is
// typed, then those that hold it, the first chosen; Backspace widens it and
// keeps the choice, Esc clears it; a letter that no name goes on with
// changes nothing, but q leaves and m shows the manual page, and Enter runs
// the program chosen.
TEST(Launcher, TypingANameNarrowsTheMenu)
{
    Fixture f;
    Session s("launcher", f.args(), sized(24, 80));
    ASSERT_TRUE(wait_menu(s));
    const std::string backspace = "\177";
    const std::vector<std::string> all = {"alpha", "beta", "apex", "broken", "delta"};
    play(s, {
                {"a: the names that start with it, then those that hold it", "a",
                 counted("5 programs", "a", 4), {"alpha", "apex", "beta", "delta"}, "alpha"},
                {"ap", "p", counted("5 programs", "ap", 1), {"apex"}, "apex"},
                {"Backspace widens, the choice kept", backspace,
                 counted("5 programs", "a", 4), {"alpha", "apex", "beta", "delta"}, "apex"},
                {"Backspace to nothing typed", backspace, counted("5 programs"), all, "apex"},
                {"E, in either case: names that hold it", "E", counted("5 programs", "e", 4),
                 {"beta", "apex", "broken", "delta"}, "beta"},
                {"el", "l", counted("5 programs", "el", 1), {"delta"}, "delta"},
                {"a letter no name goes on with", "z", counted("5 programs", "el", 1), {"delta"},
                 "delta"},
                {"Esc clears, the choice kept", harness::key_bytes(Key::Escape),
                 counted("5 programs"), all, "delta"},
                {"br", "br", counted("5 programs", "br", 1), {"broken"}, "broken"},
            });
    ASSERT_FALSE(HasFatalFailure());
    // what is typed stands out
    EXPECT_TRUE(s.cell(1, 18).bold);
    EXPECT_TRUE(s.cell(1, 19).bold);
    EXPECT_FALSE(s.cell(1, 17).bold);
    EXPECT_FALSE(s.cell(1, 20).bold);
    // m: no name starts with "brm", so the manual page, here none
    s.type("m");
    ASSERT_TRUE(s.wait_row(22, "no manual page curshow-broken.6 in " + f.dir + "/man"));
    EXPECT_EQ(cut(s.row(1)), counted("5 programs", "br", 1));
    s.type("\r");
    ASSERT_TRUE(s.wait_row(22, "could not run broken: Exec format error"));
    EXPECT_EQ(cut(s.row(1)), counted("5 programs", "br", 1));
    // q: no name starts with "brq"
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.given_back());
}

// Where a name goes on with q or m, they are typed like any letter.
TEST(Launcher, QAndMTypeWhereANameGoesOnWithThem)
{
    Fixture f;
    f.write("index.txt", row("quarry", "q first", "quarry", "none") +
                             row("memo", "m first", "memo", "none") +
                             row("numeral", "m third", "numeral", "none"));
    for (const char *name : {"quarry", "memo", "numeral"})
        f.script(name, "#!/bin/sh\nexit 0\n");
    Session s("launcher", f.args(), sized(24, 80));
    ASSERT_TRUE(s.wait_row(1, counted("3 programs")));
    const std::string escape = harness::key_bytes(Key::Escape);
    const std::vector<std::string> all = {"quarry", "memo", "numeral"};
    play(s, {
                {"q", "q", counted("3 programs", "q", 1), {"quarry"}, "quarry"},
                {"Esc", escape, counted("3 programs"), all, "quarry"},
                {"m", "m", counted("3 programs", "m", 2), {"memo", "numeral"}, "memo"},
                {"Esc again", escape, counted("3 programs"), all, "memo"},
                {"num", "num", counted("3 programs", "num", 1), {"numeral"}, "numeral"},
            });
    ASSERT_FALSE(HasFatalFailure());
    s.type("m");
    ASSERT_TRUE(s.wait_row(22, "no manual page curshow-numeral.6 in " + f.dir + "/man"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// The tour, a row of the suite's table, leaves its table on the terminal:
// the launcher keeps it there until a key, also when the tour went well.
TEST(Launcher, TheToursTableStaysUntilAKey)
{
    Fixture f;
    f.script("tour", "#!/bin/sh\necho 'the table of the tour'\necho '1 of 1 ok'\nexit 0\n");
    f.script("view", "#!/bin/sh\nexit 0\n");
    Session s("launcher",
              {"--index", std::string(SUITE_SOURCE_DIR) + "/programs/index.txt", "--bin",
               f.dir + "/bin", "--man", f.dir + "/man"},
              sized(24, 80));
    ASSERT_TRUE(s.wait_row(1, counted("1 program and the tour")));
    ASSERT_TRUE(type_and_wait_for_prompt(s, "tour\r"));
    EXPECT_TRUE(s.contains("the table of the tour"));
    EXPECT_TRUE(s.contains("1 of 1 ok"));
    s.settle(200);
    EXPECT_TRUE(s.contains("1 of 1 ok"));
    s.type("x");
    ASSERT_TRUE(s.wait_row(22, "tour ended with status 0"));
    EXPECT_FALSE(s.contains("1 of 1 ok"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

TEST(Launcher, QAndEscapeLeave)
{
    Fixture f;
    for (const std::string &bytes : {std::string("q"), harness::key_bytes(Key::Escape)}) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        // a "--" alone ends the options, and the launcher takes no operand
        std::vector<std::string> args = f.args();
        args.push_back("--");
        Session s("launcher", args, sized(24, 80));
        ASSERT_TRUE(wait_menu(s));
        s.type(bytes);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.given_back());
    }
}

TEST(Launcher, ResizeLaysTheMenuOutAgainAndTooSmallSaysSo)
{
    Fixture f;
    Options o = sized(24, 80);
    o.term = "suite-launcher-norep";
    Session s("launcher", f.args(), o);
    ASSERT_TRUE(wait_menu(s));
    s.key(Key::Down);
    ASSERT_TRUE(wait_chosen(s, 1));

    // three menu rows for five programs: the menu scrolls to keep the
    // chosen one in view, and the one lines are cut at the edge
    s.resize(9, 40);
    // at the smallest size the command line gives way: synopsis, keys,
    // result and help stay
    ASSERT_TRUE(s.wait_row(8, "Enter runs; ? help; q leaves"));
    s.settle();
    EXPECT_EQ(cut(s.row(2)), "  alpha    waits for Return, then ends w");
    EXPECT_EQ(cut(s.row(3)), "> beta     ends itself with a terminatio");
    EXPECT_EQ(cut(s.row(5)), "Usage: beta [-n num] file ...");
    EXPECT_EQ(cut(s.row(6)), "Keys: none");
    EXPECT_EQ(cut(s.row(7)), "");
    s.key(Key::End);
    ASSERT_TRUE(s.wait_row(4, "> delta"));
    EXPECT_EQ(cut(s.row(2)), "  apex     ends at once with status 0");
    EXPECT_EQ(cut(s.row(3)), "  broken   an executable file that is no");
    // a click on a scrolled menu chooses what is shown there
    s.click(2, 3);
    ASSERT_TRUE(s.wait_row(2, "> apex"));
    EXPECT_EQ(cut(s.row(5)), "Usage: apex");

    struct Small {
        int rows;
        int cols;
        std::vector<std::string> text;
    };
    const std::vector<Small> smalls = {
        {8, 40, {"The screen is too small: 40 columns by 8", "lines; the menu needs 40 by 9. Make it",
                 "larger, or press q to leave."}},
        {9, 39, {"The screen is too small: 39 columns by",
                 "9 lines; the menu needs 40 by 9. Make", "it larger, or press q to leave."}},
        {2, 12, {"The screen", "is too"}},
        {1, 1, {"T"}},
    };
    for (const Small &z : smalls) {
        SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows));
        s.resize(z.rows, z.cols);
        ASSERT_TRUE(s.wait_for(
            [&] {
                for (std::size_t r = 0; r < z.text.size(); ++r) {
                    if (cut(s.row(static_cast<int>(r))) != z.text[r])
                        return false;
                }
                return true;
            },
            "the too-small message"));
        // Enter runs nothing while no menu is shown
        s.type("\r");
        s.settle(100);
        EXPECT_FALSE(s.contains("alpha runs here"));
    }
    s.resize(24, 80);
    ASSERT_TRUE(wait_menu(s));
    EXPECT_TRUE(wait_chosen(s, 2));
    EXPECT_EQ(cut(s.row(2)), fixture_rows[0]);
    EXPECT_EQ(cut(s.row(22)), "");

    // q leaves from the message too
    s.resize(5, 20);
    ASSERT_TRUE(s.wait_row(0, "The screen is too"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.given_back());
}

TEST(Launcher, StartsOnAScreenTooSmallAndWaitsForALargerOne)
{
    Fixture f;
    Session s("launcher", f.args(), sized(6, 30));
    ASSERT_TRUE(s.wait_row(0, "The screen is too small: 30"));
    EXPECT_EQ(cut(s.row(2)), "needs 40 by 9. Make it larger,");
    s.resize(24, 80);
    ASSERT_TRUE(wait_menu(s));
    EXPECT_TRUE(wait_chosen(s, 0));
}

TEST(Launcher, EndsWhenInputEndsOrASignalComes)
{
    Fixture f;
    {
        SCOPED_TRACE("the terminal hung up");
        Session s("launcher", f.args(), sized(24, 80));
        ASSERT_TRUE(wait_menu(s));
        s.hang_up();
        ASSERT_TRUE(s.wait_exit());
        EXPECT_TRUE(s.exit_code() == 1 || s.term_signal() == SIGHUP)
            << s.exit_code() << " " << s.term_signal();
    }
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        Session s("launcher", f.args(), sized(24, 80));
        ASSERT_TRUE(wait_menu(s));
        s.signal(sig);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(s.given_back());
    }
}

TEST(Launcher, CommandLineAndIndexErrorsEndBeforeTheScreen)
{
    Fixture f;
    Fixture empty;
    empty.write("index.txt", row("gamma", "not built", "gamma", "none"));
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string message;
    };
    // a table that breaks a rule of programs/index.txt is refused whole, as
    // the build refuses it, with the line and why: a short row, a name
    // that is no safe file name (it is joined to the program directory)
    Fixture short_row;
    short_row.write("index.txt", row("alpha", "fine", "alpha", "none") + "beta\tno more\n");
    Fixture path_name;
    path_name.write("index.txt", "# a path\n" + row("../alpha", "a path", "alpha", "none"));
    const std::vector<Case> cases = {
        {"unknown argument", {"--colour"}, "launcher: unknown argument '--colour'\nusage: launcher"},
        // after "--" a word is an operand, as for every program
        {"an operand after --", {"--", "--help"},
         "launcher: takes no operand: '--help'\nusage: launcher"},
        {"option without its value", {"--index"}, "launcher: an option wants a file"},
        {"no index", {"--index", f.dir + "/none.txt", "--bin", f.dir + "/bin"},
         "launcher: " + f.dir + "/none.txt: No such file or directory\n"},
        {"nothing built", empty.args(), "launcher: no program of "},
        {"a short row", short_row.args(),
         "launcher: " + short_row.dir +
             "/index.txt:2: not nine fields with one tab between each\n"},
        {"a path for a name", path_name.args(),
         "launcher: " + path_name.dir +
             "/index.txt:2: the name is not a lower-case letter, then lower-case letters and "
             "digits\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        harness::Batch b = harness::run_batch("launcher", c.args);
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_NE(b.err.find(c.message), std::string::npos) << b.err;
        EXPECT_FALSE(b.touched_terminal);
        EXPECT_EQ(b.out, "");
    }
}

// The suite's own index, samples and build: the rows and arguments of real
// programs, found without options (the build's copies beside the launcher)
// as well as with them.

TEST(Launcher, ListsTheSuitesBuiltPrograms)
{
    std::string bin = harness::program_path("launcher");
    bin.erase(bin.rfind('/'));
    for (const char *name : {"knightmove", "view", "digiclock", "dialclock"}) {
        if (access((bin + "/" + name).c_str(), X_OK) != 0)
            GTEST_SKIP() << name << " is not built";
    }
    // the twenty-one counted, the tour named (the launcher's own row names
    // no program to launch)
    int built = 0;
    bool tour = false;
    for (const std::string &name : harness::listed_programs()) {
        if (name == "tour")
            tour = harness::built(name);
        else if (name != "launcher")
            built += harness::built(name) ? 1 : 0;
    }
    const std::string count = std::to_string(built) + " programs" + (tour ? " and the tour" : "");
    const std::string source = SUITE_SOURCE_DIR;
    const std::vector<std::vector<std::string>> command_lines = {
        {},
        {"--index", source + "/programs/index.txt", "--bin", bin, "--man", source + "/man"},
    };
    harness::Temp_dir paged("launcher-pages");
    const std::string pager = paged.write("pager", "#!/bin/sh\ncat > \"$0.out\"\n");
    ASSERT_EQ(chmod(pager.c_str(), 0755), 0);
    for (const auto &args : command_lines) {
        SCOPED_TRACE(args.empty() ? "no options" : "options");
        Options o = sized(30, 100);
        o.env = {"PAGER=" + pager, "MANPAGER=" + pager, "MANWIDTH=80"};
        Session s("launcher", args, o);
        ASSERT_TRUE(s.wait_text("Usage: knightmove"));
        ASSERT_TRUE(s.wait_row(2, "> knightmove"));
        EXPECT_EQ(cut(s.row(1)), counted(count));
        EXPECT_EQ(row_starting(s, "Usage: "), "Usage: knightmove");
        EXPECT_EQ(row_starting(s, "Keys: "), "Keys: q or x gives up the game; arrows, h j k l "
                                             "y u b n or the keypad move the cursor; space, "
                                             "Enter");
        s.type("v");
        auto usage_is = [&](const std::string &text) {
            return s.wait_for([&] { return row_starting(s, "Usage: ") == text; }, text);
        };
        ASSERT_TRUE(usage_is("Usage: view [-n num] [-r] [-u] file"));
        // the sample text the build put beside the table it found
        if (args.empty()) {
            EXPECT_EQ(row_starting(s, "Runs: "),
                      "Runs: view " + bin + "/share/curshow/samples/view.txt  -- a sample text");
        }
        // any program found by typing its name, as far as it takes
        struct Found {
            std::string typed;
            std::string usage;
        };
        for (const Found &found : {Found{"note", "Usage: notebox [file ...]"},
                                   Found{"tol", "Usage: tolva [<No Of Tiles>] [a]"},
                                   Found{"tou", "Usage: tour [options] [name ...]"},
                                   Found{"clock", "Usage: digiclock [-n] [-s] [count]"},
                                   Found{"d", "Usage: digiclock [-n] [-s] [count]"}}) {
            SCOPED_TRACE(found.typed);
            s.key(Key::Escape);
            ASSERT_TRUE(s.wait_row(1, counted(count)));
            s.type(found.typed);
            ASSERT_TRUE(usage_is(found.usage));
        }
        if (args.empty()) {
            // a curses program of the suite takes the terminal and gives it back
            s.type("ia");
            ASSERT_TRUE(usage_is("Usage: dialclock"));
            EXPECT_EQ(row_starting(s, "Keys: "), "Keys: any key quits");
            s.type("\r");
            ASSERT_TRUE(s.wait_text("ASCII Clock"));
            s.type("x");
            ASSERT_TRUE(s.wait_row(28, "dialclock ended with status 0"));
            EXPECT_FALSE(s.contains("ASCII Clock"));
            EXPECT_EQ(cut(s.row(0)), header(30, 100));
            EXPECT_EQ(cut(s.row(1)), counted(count, "dia", 1));
        }
        // m: the chosen one's page, the build tree's copy or the source's
        const std::string chosen = args.empty() ? "dialclock" : "digiclock";
        std::remove((pager + ".out").c_str());
        s.type("m");
        ASSERT_TRUE(s.wait_for(
            [&] { return paged.read("pager.out").find("curshow " + chosen) != std::string::npos; },
            "the page of " + chosen));
        ASSERT_TRUE(s.wait_row(28, "man ended with status 0"));
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
}

// The commands that are letters are letters no name of the suite starts
// with, so that they act at once, with nothing typed.
TEST(Launcher, NoNameOfTheSuiteStartsWithQOrM)
{
    for (const std::string &name : harness::listed_programs()) {
        EXPECT_NE(name[0], 'q') << name;
        EXPECT_NE(name[0], 'm') << name;
    }
}

// A table, a sample or a page that is a device, a pipe or a file without
// end is never read on: the launcher says so at once, or goes on without.
TEST(Launcher, ReadsOnlyRegularFilesAndBoundsThem)
{
    Fixture f;
    std::string fifo = f.dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (f.dir + "/zero-link").c_str()), 0);
    f.write("huge.txt", std::string(1 << 20, '#') + "\nalpha\tline\talpha\tnone\n");
    struct Case {
        std::string index;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"/dev/zero", "launcher: /dev/zero: not a regular file\n"},
        {f.dir + "/zero-link", "launcher: " + f.dir + "/zero-link: not a regular file\n"},
        {fifo, "launcher: " + fifo + ": not a regular file\n"},
        {f.dir, "launcher: " + f.dir + ": not a regular file\n"},
        {f.dir + "/huge.txt", "launcher: " + f.dir + "/huge.txt: larger than a megabyte\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        harness::Batch b = harness::run_batch("launcher", {"--index", c.index, "--bin", f.dir + "/bin"});
        EXPECT_FALSE(b.timed_out);
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_EQ(b.err, c.message);
        EXPECT_FALSE(b.touched_terminal);
    }

    // a sample without end: notebox starts without its default arguments;
    // a page without end: m says so and runs nothing
    f.write("index.txt", row("notebox", "cards", "notebox [file ...]", "none", "writes-back",
                             "@/cards.txt", "sample cards"));
    f.script("notebox", recorder);
    ASSERT_EQ(symlink("/dev/zero", (f.dir + "/samples/cards.txt").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (f.dir + "/man/curshow-notebox.6").c_str()), 0);
    Session s("launcher", f.args(), sized(24, 80));
    ASSERT_TRUE(wait_menu(s));
    EXPECT_EQ(row_starting(s, "Runs: "), "Runs: notebox");
    s.type("m");
    ASSERT_TRUE(s.wait_row(22, "curshow-notebox.6 in " + f.dir + "/man: not a regular file"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// Started with the interrupt and quit signals ignored (as by nohup or a
// shell's trap), the launcher keeps them ignored for itself and for the
// programs it runs; started without, its programs get them back.
TEST(Launcher, KeepsAnInheritedIgnoreForItselfAndWhatItRuns)
{
    Fixture f;
    f.write("index.txt", row("report", "reports its ignored signals", "report", "none"));
    // the ignored signals as /proc shows them, a mask in hexadecimal
    f.script("report", "#!/bin/sh\nawk '/^SigIgn/ {print $2}' /proc/$$/status > \"$0.ignored\"\n");
    const unsigned int_and_quit = (1u << (SIGINT - 1)) | (1u << (SIGQUIT - 1));
    std::string command = "exec " + harness::program_path("launcher");
    for (const std::string &a : f.args())
        command += " '" + a + "'";
    for (bool ignored : {true, false}) {
        SCOPED_TRACE(ignored ? "ignored" : "not ignored");
        std::remove((f.dir + "/bin/report.ignored").c_str());
        Session s("/bin/sh", {"-c", (ignored ? "trap '' INT QUIT; " : "") + command},
                  sized(24, 80));
        ASSERT_TRUE(wait_menu(s));
        s.type("\r");
        ASSERT_TRUE(s.wait_row(22, "report ended with status 0"));
        std::string mask = f.read("bin/report.ignored");
        ASSERT_FALSE(mask.empty());
        unsigned long bits = std::stoul(mask, nullptr, 16);
        EXPECT_EQ(bits & int_and_quit, ignored ? int_and_quit : 0u) << mask;
        if (ignored) {
            // ^C and SIGINT do not end it; q does
            s.type(harness::ctrl('C'));
            s.signal(SIGINT);
            s.settle(200);
            EXPECT_TRUE(s.running());
            s.type("q");
            ASSERT_TRUE(s.wait_exit());
            EXPECT_EQ(s.exit_code(), 0);
        } else {
            s.signal(SIGINT);
            ASSERT_TRUE(s.wait_exit());
            EXPECT_EQ(s.exit_code(), 1);
        }
        EXPECT_TRUE(s.given_back());
    }
}
