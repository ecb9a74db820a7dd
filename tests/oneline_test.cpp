// oneline end to end: the prompt on the terminal's current line with the
// rest of the screen left alone, the prompt and input attributes, commands
// run in shell mode with their output and the next prompt, the 79-character
// limit, a line of blanks, a resize while typing, "done", and terminal types
// that cannot be set up. The program is started by a shell that first
// writes lines above and below the one it leaves the cursor on.
#include "harness.h"
#include "support.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using harness::Options;
using harness::Session;

constexpr const char *prompt = "Command: ";

Options on(const std::string &term, int cols = 80)
{
    Options o;
    o.term = term;
    o.cols = cols;
    return o;
}

// oneline with "above" on row 0, "below" on row 13 and the cursor at the
// start of row 1.
std::vector<std::string> framed()
{
    return {"-c", "printf 'above\\n\\033[12Bbelow\\033[12A\\r'; exec \"$0\"",
            harness::program_path("oneline")};
}

// The row's text with trailing blanks cut.
std::string trimmed(const Session &s, int r)
{
    std::string t = s.row(r);
    return t.erase(t.find_last_not_of(' ') + 1);
}

testing::AssertionResult wait_prompt(Session &s, int r)
{
    return s.wait_for([&] { return s.row(r).compare(0, 9, prompt) == 0 && trimmed(s, r + 1).empty(); },
                      "the prompt on row " + std::to_string(r));
}

}  // namespace

TEST(Oneline, PromptCommandAndDoneStayOnTheirLines)
{
    Session s("/bin/sh", framed(), on("suite-oneline-line"));
    ASSERT_TRUE(s.wait_row(1, prompt));
    ASSERT_TRUE(s.wait_ready());
    EXPECT_EQ(trimmed(s, 0), "above");
    EXPECT_EQ(trimmed(s, 13), "below");
    EXPECT_EQ(s.cursor_row(), 1);
    EXPECT_EQ(s.cursor_col(), 9);
    // the prompt bold, the command bold and cyan
    EXPECT_TRUE(s.cell(1, 0).bold);
    EXPECT_EQ(s.cell(1, 0).fg, -1);
    s.type("echo hi");
    ASSERT_TRUE(s.wait_row(1, "Command: echo hi"));
    harness::Cell typed = s.cell(1, 9);
    EXPECT_TRUE(typed.bold);
    EXPECT_EQ(typed.fg, 6);
    EXPECT_EQ(typed.bg, -1);
    EXPECT_FALSE(typed.underline);

    // the output on a fresh line, the next prompt after it
    s.type("\r");
    ASSERT_TRUE(wait_prompt(s, 3));
    EXPECT_EQ(trimmed(s, 1), "Command: echo hi");
    EXPECT_EQ(trimmed(s, 2), "hi");
    EXPECT_EQ(trimmed(s, 3), "Command:");
    EXPECT_FALSE(s.cell(3, 9).bold);
    ASSERT_TRUE(s.wait_ready());

    // Enter on an empty line
    s.type("\r");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
    EXPECT_EQ(trimmed(s, 3), "done");
    EXPECT_EQ(trimmed(s, 0), "above");
    EXPECT_EQ(trimmed(s, 13), "below");
    for (int r : {4, 5, 12, 14})
        EXPECT_EQ(trimmed(s, r), "") << r;
    EXPECT_EQ(s.count_raw("\x1b[2J"), 0u);
    EXPECT_EQ(s.count_raw("\x1b[H"), 0u);
}

TEST(Oneline, WithoutColoursTheCommandIsUnderlined)
{
    Session s("/bin/sh", framed(), on("suite-oneline-mono"));
    ASSERT_TRUE(s.wait_row(1, prompt));
    s.type("true");
    ASSERT_TRUE(s.wait_row(1, "Command: true"));
    harness::Cell typed = s.cell(1, 9);
    EXPECT_TRUE(typed.bold);
    EXPECT_TRUE(typed.underline);
    EXPECT_EQ(typed.fg, -1);
    EXPECT_FALSE(s.cell(1, 0).underline);
    s.type("\r");
    ASSERT_TRUE(wait_prompt(s, 2));
    s.type("\r");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

TEST(Oneline, CommandsOfEveryShape)
{
    // wide enough for the prompt and 79 characters on the one line
    Session s("/bin/sh", framed(), on("suite-oneline-line", 100));
    ASSERT_TRUE(s.wait_row(1, prompt));

    // at most 79 characters: "echo " and 74 of the 80 letters typed
    s.type("echo " + std::string(80, 'a'));
    ASSERT_TRUE(s.wait_row(1, "echo a"));
    s.type("\r");
    ASSERT_TRUE(wait_prompt(s, 3));
    EXPECT_EQ(trimmed(s, 2), std::string(74, 'a'));

    // a line of blanks is not empty: it goes to the shell, and the prompt
    // comes back after the fresh line
    s.type("   \r");
    ASSERT_TRUE(wait_prompt(s, 4));
    EXPECT_TRUE(s.running());

    // commands run in shell mode (canonical input); a command that changes
    // the modes is undone by program mode, and the end gives back the modes
    // the program started with
    s.type("stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e -icanon\r");
    ASSERT_TRUE(wait_prompt(s, 6));
    EXPECT_EQ(trimmed(s, 5), "icanon");
    s.type("stty -echo -icrnl\r");
    ASSERT_TRUE(wait_prompt(s, 7));
    ASSERT_TRUE(s.wait_ready());
    s.type("echo still");
    ASSERT_TRUE(s.wait_row(7, "Command: echo still"));
    s.type("\r");
    ASSERT_TRUE(wait_prompt(s, 9));
    EXPECT_EQ(trimmed(s, 8), "still");

    s.type("\r");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
    EXPECT_EQ(trimmed(s, 13), "below");
}

TEST(Oneline, ResizeWhileTypingRunsNothing)
{
    Session s("/bin/sh", framed(), on("suite-oneline-line"));
    ASSERT_TRUE(s.wait_row(1, prompt));
    s.type("echo half");
    ASSERT_TRUE(s.wait_row(1, "Command: echo half"));
    s.resize(20, 60);
    ASSERT_TRUE(s.wait_for([&] { return trimmed(s, 1) == "Command:"; }, "the prompt again"));
    s.type("echo whole\r");
    ASSERT_TRUE(wait_prompt(s, 3));
    EXPECT_EQ(trimmed(s, 1), "Command: echo whole");
    EXPECT_EQ(trimmed(s, 2), "whole");
    EXPECT_FALSE(s.contains("half"));
    s.type("\r");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

TEST(Oneline, EndOfInputSaysDone)
{
    Session s("/bin/sh", {"-c", "exec \"$0\" < /dev/null", harness::program_path("oneline")},
              on("suite-oneline-line"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(trimmed(s, 0), "done");
    EXPECT_TRUE(s.modes_restored());
}

TEST(Oneline, TerminalTypeThatCannotBeSetUp)
{
    struct Case {
        const char *name;
        Options options;
        std::string message;
    };
    Options unset;
    unset.env = {"TERM"};
    const std::vector<Case> cases = {
        {"unknown", on("suite-oneline-nosuch"),
         "oneline: cannot set up terminal type \"suite-oneline-nosuch\"\r\n"},
        {"unset", unset, "oneline: no terminal type: TERM is not set\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s("oneline", {}, c.options);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        // nothing drawn: the message is all the terminal receives
        EXPECT_EQ(s.raw(), c.message);
        EXPECT_TRUE(s.modes_restored());
    }
}

// On the terminal types people meet, many of whose descriptions enter an
// alternate screen and set a scroll region, the prompt stays on the line
// the cursor was on, in the normal screen, and the commands' output is
// still there after the end.
TEST(Oneline, StaysOnItsLineOnEveryTerminalType)
{
    struct Type {
        const char *name;
        bool utf8;
    };
    const Type types[] = {
        {"xterm-256color", true}, {"xterm", true},          {"vt100", false},
        {"vt220", false},         {"linux", true},          {"screen-256color", true},
        {"tmux-256color", true},  {"ansi", false},
    };
    for (const Type &t : types) {
        SCOPED_TRACE(t.name);
        Options o = on(t.name);
        o.utf8 = t.utf8;
        auto caps = harness::string_capabilities(t.name, {"smcup", "rmcup"});
        Session s("/bin/sh", framed(), o);
        ASSERT_TRUE(wait_prompt(s, 1));
        ASSERT_TRUE(s.wait_ready());
        EXPECT_EQ(trimmed(s, 0), "above");
        s.type("echo hi\r");
        ASSERT_TRUE(wait_prompt(s, 3));
        ASSERT_TRUE(s.wait_ready());
        s.type("\r");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
        const std::vector<std::string> rows = {"above", "Command: echo hi", "hi", "done"};
        for (std::size_t r = 0; r < rows.size(); ++r)
            EXPECT_EQ(trimmed(s, static_cast<int>(r)), rows[r]) << s.dump();
        EXPECT_EQ(trimmed(s, 13), "below");
        for (const char *cap : {"smcup", "rmcup"}) {
            if (!caps[cap].empty()) {
                EXPECT_EQ(s.count_raw(caps[cap]), 0u) << cap;
            }
        }
    }
}

// At the prompt the terminal goes down to one cell and up to 200x60, then
// narrow but tall and wide but short, each time back to 80x24: the prompt
// is shown again on the cursor's line each time, and commands still run.
// (Started on the top line: the emulator of the tests fails when its
// screen shrinks below text written further down.)
TEST(Oneline, ResizesAtThePromptBringItBack)
{
    const std::vector<std::pair<int, int>> sizes = {
        {1, 1}, {3, 5}, {10, 20}, {60, 200}, {24, 80}, {24, 4}, {24, 80}, {24, 8},
        {24, 80}, {2, 80}, {24, 80}, {3, 200}, {24, 80},
    };
    Session s("oneline", {}, on("xterm-256color"));
    ASSERT_TRUE(wait_prompt(s, 0));
    ASSERT_TRUE(s.wait_ready());
    for (auto [rows, cols] : sizes) {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        s.resize(rows, cols);
        s.settle();
        ASSERT_TRUE(s.running());
        if (rows == 24 && cols == 80) {
            ASSERT_TRUE(s.wait_for(
                [&] {
                    int r = s.cursor_row();
                    return r >= 0 && r < s.rows() && trimmed(s, r) == "Command:" &&
                           s.cursor_col() == 9;
                },
                "the prompt back"));
        }
    }
    int r = s.cursor_row();
    ASSERT_LT(r, 20) << s.dump();
    s.type("echo ok\r");
    ASSERT_TRUE(wait_prompt(s, r + 2));
    EXPECT_EQ(trimmed(s, r), "Command: echo ok");
    EXPECT_EQ(trimmed(s, r + 1), "ok");
    s.type("\r");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.given_back());
}

// While a command is typed the line editor has the terminal's signal
// characters off, as the manual page says: ^C, ^Z and ^\ interrupt, stop
// and quit nothing, are echoed as typed characters and go to the shell
// with the line.
TEST(Oneline, SignalKeysAreTypedCharactersWhileALineIsRead)
{
    Session s("/bin/sh", framed(), on("suite-oneline-line"));
    ASSERT_TRUE(s.wait_row(1, prompt));
    ASSERT_TRUE(s.wait_ready());
    s.type("printf '[%s]' a");
    for (char c : {'C', 'Z', '\\'})
        s.type(harness::ctrl(c));
    s.type("b | od -An -c");
    ASSERT_TRUE(s.wait_row(1, "Command: printf '[%s]' a^C^Z^\\b | od -An -c"));
    EXPECT_TRUE(s.running());
    EXPECT_FALSE(harness::stopped(s.pid()));
    s.type("\r");
    ASSERT_TRUE(wait_prompt(s, 3));
    EXPECT_EQ(trimmed(s, 2), "   [   a 003 032 034   b   ]");
    s.type("\r");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// kill -STOP, then SIGCONT, with the shell's modes and a cleared screen in
// between: the program's modes come back, the prompt is drawn again on the
// cursor's line, and a command still runs.
TEST(Oneline, StopAndContinuePutsModesAndPromptBack)
{
    harness::Temp_dir dir("oneline-test");
    ASSERT_FALSE(dir.path.empty());
    const std::string tty_file = dir.path + "/tty";
    Session s("/bin/sh", {"-c", "tty > \"$0\"; exec \"$1\"", tty_file,
                          harness::program_path("oneline")},
              on("xterm-256color"));
    ASSERT_TRUE(wait_prompt(s, 0));
    ASSERT_TRUE(s.wait_ready());
    s.type("echo x");
    ASSERT_TRUE(s.wait_row(0, "Command: echo x"));
    s.signal(SIGSTOP);
    ASSERT_TRUE(s.wait_for([&] { return harness::stopped(s.pid()); }, "the program stopped"));
    std::string tty;
    std::ifstream(tty_file) >> tty;
    ASSERT_FALSE(tty.empty());
    ASSERT_EQ(std::system(("stty sane < " + tty + " && printf '\\033[H\\033[2J' > " + tty).c_str()),
              0);
    ASSERT_TRUE(s.wait_gone("Command"));
    s.signal(SIGCONT);
    ASSERT_TRUE(s.wait_ready());
    // the half-typed line is dropped, as at a resize
    ASSERT_TRUE(s.wait_for([&] { return trimmed(s, 0) == "Command:" && s.cursor_col() == 9; },
                           "the prompt again"));
    s.type("echo ok\r");
    ASSERT_TRUE(wait_prompt(s, 2));
    EXPECT_EQ(trimmed(s, 1), "ok");
    s.type("\r");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.given_back());
}

// A half-typed command cut short by a resize round trip, or by a stop and
// continue that leaves the screen as it was, is wiped off the line as well
// as forgotten, on terminals that erase with the background colour and on
// those that do not: what the line shows is always what Enter runs.
TEST(Oneline, ACommandCutShortIsWipedOffTheLine)
{
    struct Cut {
        const char *name;
        std::vector<std::pair<int, int>> sizes;  // a resize to each in turn
        bool stop;                               // then kill -STOP and SIGCONT
    };
    const std::vector<Cut> cuts = {
        {"60x10 and back", {{10, 60}, {24, 80}}, false},
        {"1x1 and back", {{1, 1}, {24, 80}}, false},
        {"stop and continue", {}, true},
    };
    for (const char *type : {"tmux-256color", "xterm-256color", "vt100"}) {
        for (const Cut &c : cuts) {
            SCOPED_TRACE(std::string(type) + ", " + c.name);
            // a row that fails does not hide the others
            [&] {
                Options o = on(type);
                o.utf8 = std::string(type) != "vt100";
                Session s("oneline", {}, o);
                ASSERT_TRUE(wait_prompt(s, 0));
                ASSERT_TRUE(s.wait_ready());
                s.type("echo hello");
                ASSERT_TRUE(s.wait_row(0, "Command: echo hello"));
                for (auto [rows, cols] : c.sizes) {
                    s.resize(rows, cols);
                    s.settle();
                }
                if (c.stop) {
                    s.signal(SIGSTOP);
                    ASSERT_TRUE(
                        s.wait_for([&] { return harness::stopped(s.pid()); }, "the program stopped"));
                    s.signal(SIGCONT);
                }
                ASSERT_TRUE(s.wait_for(
                    [&] { return trimmed(s, 0) == "Command:" && s.cursor_col() == 9; },
                    "the prompt again on a clean line"));
                s.settle();
                ASSERT_EQ(trimmed(s, 0), "Command:") << s.dump();
                s.type("echo bye");
                ASSERT_TRUE(s.wait_row(0, "Command: echo bye"));
                s.settle();
                EXPECT_EQ(trimmed(s, 0), "Command: echo bye") << s.dump();
                s.type("\r");
                ASSERT_TRUE(wait_prompt(s, 2));
                EXPECT_EQ(trimmed(s, 1), "bye");
                s.type("\r");
                ASSERT_TRUE(s.wait_exit());
                EXPECT_EQ(s.exit_code(), 0);
                EXPECT_TRUE(s.given_back());
            }();
        }
    }
}
