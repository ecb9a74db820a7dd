// launcher end to end: the menu a fixture index and build directory give,
// choosing by keys, letters and the mouse, running a program and coming back
// with its status, resizes and a screen too small, and every way it ends.
// The fixture's programs are small shell scripts, so each status is known.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support.h"

using harness::Key;
using harness::Options;
using harness::Session;

namespace {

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
        write("index.txt",
              "# name\tone line\tsynopsis\tkeys\n"
              "alpha\twaits for Return, then ends with status 3\talpha [count] [-x]\tReturn ends it\n"
              "\n"
              "beta\tends itself with a termination signal\tbeta [-n num] file ...\tnone\n"
              "gamma\tlisted but not built\tgamma\tnone\n"
              "apex\tends at once with status 0\tapex\tnone\n"
              "broken\tan executable file that is no program\tbroken\tnone\n"
              "plain\ta file that is not executable\tplain\tnone\n"
              "Upper\ta name the launcher skips\tUpper\tnone\n"
              "../alpha\ta path the launcher skips\t../alpha\tnone\n"
              "delta\thas no manual page\n");
        script("alpha", "#!/bin/sh\necho 'alpha runs here'\nread answer\nexit 3\n");
        script("beta", "#!/bin/sh\nkill -TERM $$\n");
        script("apex", "#!/bin/sh\nexit 0\n");
        script("broken", "this is not a program\n");
        script("delta", "#!/bin/sh\nexit 0\n");
        write("bin/plain", "#!/bin/sh\nexit 0\n");
        write("man/alpha.6", ".TH ALPHA 6\n.SH NAME\nalpha \\- a test\n.SH SYNOPSIS\n"
                             ".B alpha\n.RI [ count ]\n.RB [ \\-x ]\n.SH DESCRIPTION\nText.\n");
        write("man/beta.6", ".TH BETA 6\n.SH SYNOPSIS\n.B beta\n.RB [ \\-n\n.IR num ]\n"
                            ".RI file \" ...\"\n.SH OPTIONS\n.B \\-n\n");
        write("man/apex.6", ".TH APEX 6\n.SH SYNOPSIS\n.B apex\n.SH DESCRIPTION\n");
    }
    void write(const std::string &name, const std::string &content) const
    {
        std::ofstream(dir + "/" + name, std::ios::binary) << content;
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

const std::string help = "Up/Down, Home/End, a letter or a click choose; Enter runs; q or Esc leaves";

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
            return marked_row(s) == item && cut(s.row(s.rows() - 3)) == fixture_usage[item];
        },
        "the mark on " + fixture_usage[item]);
}

testing::AssertionResult wait_menu(Session &s)
{
    return s.wait_for([&] { return cut(s.row(s.rows() - 1)) == help; }, "the menu");
}

}  // namespace

TEST(Launcher, MenuOfTheBuiltProgramsWithTheirArguments)
{
    Fixture f;
    Session s("launcher", f.args(), sized(24, 80));
    ASSERT_TRUE(wait_menu(s));
    s.settle();
    EXPECT_EQ(cut(s.row(0)), "Curses showcase suite: 5 programs built");
    EXPECT_TRUE(s.cell(0, 0).bold);
    EXPECT_EQ(cut(s.row(1)), "");
    // only what is built and has a safe name, in the index's order
    for (int i = 0; i < 5; ++i) {
        std::string expected = fixture_rows[i];
        if (i == 0)
            expected.replace(0, 2, "> ");
        EXPECT_EQ(cut(s.row(2 + i)), expected) << i;
    }
    for (int r = 7; r <= 20; ++r)
        EXPECT_EQ(cut(s.row(r)), "") << r;
    EXPECT_EQ(cut(s.row(21)), fixture_usage[0]);
    EXPECT_EQ(cut(s.row(22)), "");
    EXPECT_EQ(cut(s.row(23)), help);
    // the chosen row in reverse, across the name and its one line
    EXPECT_TRUE(s.cell(2, 2).reverse);
    EXPECT_TRUE(s.cell(2, 20).reverse);
    EXPECT_FALSE(s.cell(3, 2).reverse);
    EXPECT_FALSE(s.contains("gamma"));
    EXPECT_FALSE(s.contains("plain"));
    EXPECT_FALSE(s.contains("skips"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.given_back());
}

TEST(Launcher, ArrowsHomeEndPagesAndLettersChoose)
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
        {"a: the next name with a", "a", 2},
        {"a again goes round", "a", 0},
        {"d", "d", 4},
        {"B, in either case, goes round", "B", 1},
        {"b", "b", 3},
        {"a letter no name starts with", "z", 3},
        {"page down", harness::key_bytes(Key::PageDown), 4},
        {"page up", harness::key_bytes(Key::PageUp), 0},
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
    s.type("x");  // a key that does nothing, to know the clicks were read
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

    // alpha runs in this terminal, in the modes the shell would give it
    s.type("\r");
    ASSERT_TRUE(s.wait_text("alpha runs here"));
    ASSERT_TRUE(s.wait_gone(help));
    s.type("\r");
    ASSERT_TRUE(s.wait_row(22, "alpha ended with status 3"));
    EXPECT_TRUE(wait_chosen(s, 0));
    EXPECT_EQ(cut(s.row(23)), help);
    EXPECT_FALSE(s.contains("alpha runs here"));

    struct Run {
        const char *keys;
        int item;
        const char *result;
    };
    const std::vector<Run> runs = {
        {"b\r", 1, "beta was ended by signal 15 (Terminated)"},
        {"a\r", 2, "apex ended with status 0"},
        {"b\r", 3, "could not run broken: Exec format error"},
    };
    for (const Run &run : runs) {
        SCOPED_TRACE(run.result);
        s.type(run.keys);
        ASSERT_TRUE(s.wait_row(22, run.result));
        EXPECT_TRUE(wait_chosen(s, run.item));
        EXPECT_EQ(cut(s.row(22)), run.result);
    }

    // the interrupt character ends the program that runs, not the launcher
    s.key(Key::Home);
    ASSERT_TRUE(wait_chosen(s, 0));
    s.type("\r");
    ASSERT_TRUE(s.wait_text("alpha runs here"));
    s.type(harness::ctrl('C'));
    ASSERT_TRUE(s.wait_row(22, "alpha was ended by signal 2 (Interrupt)"));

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

TEST(Launcher, QAndEscapeLeave)
{
    Fixture f;
    for (const std::string &bytes : {std::string("q"), harness::key_bytes(Key::Escape)}) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        Session s("launcher", f.args(), sized(24, 80));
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
    Session s("launcher", f.args(), sized(24, 80));
    ASSERT_TRUE(wait_menu(s));
    s.key(Key::Down);
    ASSERT_TRUE(wait_chosen(s, 1));

    // three menu rows for five programs: the menu scrolls to keep the
    // chosen one in view, and the one lines are cut at the edge
    s.resize(9, 40);
    ASSERT_TRUE(s.wait_row(8, "Enter runs the chosen one; q leaves"));
    s.settle();
    EXPECT_EQ(cut(s.row(2)), "  alpha    waits for Return, then ends w");
    EXPECT_EQ(cut(s.row(3)), "> beta     ends itself with a terminatio");
    EXPECT_EQ(cut(s.row(6)), "Usage: beta [-n num] file ...");
    s.key(Key::End);
    ASSERT_TRUE(s.wait_row(4, "> delta"));
    EXPECT_EQ(cut(s.row(2)), "  apex     ends at once with status 0");
    EXPECT_EQ(cut(s.row(3)), "  broken   an executable file that is no");
    // a click on a scrolled menu chooses what is shown there
    s.click(2, 3);
    ASSERT_TRUE(s.wait_row(2, "> apex"));
    EXPECT_EQ(cut(s.row(6)), "Usage: apex");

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
        SCOPED_TRACE("input at its end");
        Options o = sized(24, 80);
        o.stdin_path = "/dev/null";
        Session s("launcher", f.args(), o);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(s.contains("launcher: no more input from the terminal"));
        EXPECT_TRUE(s.given_back());
    }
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
    empty.write("index.txt", "gamma\tnot built\n");
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unknown argument", {"--colour"}, "launcher: unknown argument '--colour'\nusage: launcher"},
        {"option without its value", {"--index"}, "launcher: an option wants a file"},
        {"no index", {"--index", f.dir + "/none.txt", "--bin", f.dir + "/bin"},
         "launcher: " + f.dir + "/none.txt: No such file or directory\n"},
        {"nothing built", empty.args(), "launcher: no program of "},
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

// The suite's own index, pages and build: the rows and arguments of real
// programs, found without options as well as with them.
TEST(Launcher, ListsTheSuitesBuiltPrograms)
{
    std::string bin = harness::program_path("launcher");
    bin.erase(bin.rfind('/'));
    for (const char *name : {"knightmove", "view", "digiclock", "dialclock"}) {
        if (access((bin + "/" + name).c_str(), X_OK) != 0)
            GTEST_SKIP() << name << " is not built";
    }
    int built = 0;  // the launcher's own row names no program to launch
    for (const std::string &name : harness::listed_programs())
        built += name != "launcher" && harness::built(name) ? 1 : 0;
    const std::string source = SUITE_SOURCE_DIR;
    const std::vector<std::vector<std::string>> command_lines = {
        {},
        {"--index", source + "/programs/index.txt", "--bin", bin, "--man", source + "/man"},
    };
    for (const auto &args : command_lines) {
        SCOPED_TRACE(args.empty() ? "no options" : "options");
        Session s("launcher", args, sized(30, 100));
        ASSERT_TRUE(s.wait_text("Usage: knightmove"));
        ASSERT_TRUE(s.wait_row(2, "> knightmove"));
        EXPECT_EQ(cut(s.row(27)), "Usage: knightmove");
        s.type("v");
        ASSERT_TRUE(s.wait_row(27, "Usage: view [-n num] [-r] [-u] file"));
        EXPECT_EQ(cut(s.row(27)), "Usage: view [-n num] [-r] [-u] file");
        s.key(Key::Home);
        s.type("d");
        ASSERT_TRUE(s.wait_row(27, "Usage: digiclock [-n] [-s] [count]"));
        if (args.empty()) {
            // a curses program of the suite takes the terminal and gives it back
            s.type("d");
            ASSERT_TRUE(s.wait_row(27, "Usage: dialclock"));
            s.type("\r");
            ASSERT_TRUE(s.wait_text("ASCII Clock"));
            s.type("x");
            ASSERT_TRUE(s.wait_row(28, "dialclock ended with status 0"));
            EXPECT_FALSE(s.contains("ASCII Clock"));
            EXPECT_EQ(cut(s.row(0)), "Curses showcase suite: " + std::to_string(built) +
                                         " programs built");
        }
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
}
