// Every program on the terminal types people meet, from the system's
// terminal database: on each it shows its first screen and quits cleanly,
// the terminal given back. On a type that cannot move the cursor ("dumb")
// and on a type the library cannot set up (no entry, a hardcopy terminal,
// TERM unset), a screen program ends at once with the suite's one message
// for that cause and a non-zero status and sends nothing to the terminal;
// the programs that drive the terminal themselves, or need only its
// current line, do what their manual pages say there.
//
// The programs are those listed in programs/index.txt, each of which must be
// built; one added later is covered by its row there, with the defaults or a
// row of the suite-wide table (tests/harness/programs.cpp) saying how it
// starts and ends.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "programs.h"
#include "support.h"

using harness::Options;
using harness::Session;

namespace {

struct TermType {
    const char *name;
    bool utf8;          // the emulator decodes UTF-8, as such a terminal does
    bool xterm_cursor;  // shows and hides the cursor as xterm does
};

const std::vector<TermType> term_types = {
    {"xterm-256color", true, true}, {"xterm", true, true},   {"vt100", false, false},
    {"vt220", false, false},        {"linux", true, false},  {"screen-256color", true, false},
    {"tmux-256color", true, false}, {"ansi", false, false},
};

constexpr const char *no_such_type = "suite-no-such-terminal";

using Program = harness::Suite_program;
using harness::On_dumb;
using harness::Scratch;

// What it says for a type with no entry: its row's, or the suite's own,
// from the check made before any screen is set up.
std::string unknown_message(const Program &p)
{
    if (!p.unknown_message.empty())
        return p.unknown_message;
    return p.name + ": cannot set up terminal type \"" + no_such_type + "\"";
}

Options options_for(const Scratch &dir, const Program &p, const std::string &term, bool utf8)
{
    Options o = harness::options_for(dir, p, 24, p.type_cols, term);
    o.utf8 = utf8;
    o.faketime = p.faketime;
    return o;
}

// The first screen, and the keys that end the program, on one type.
void start_and_quit(Session &s, const Program &p)
{
    if (p.curses_screen) {
        ASSERT_TRUE(s.wait_ready());
    }
    if (!p.typed_first.empty()) {
        s.settle();
        s.type(p.typed_first);
    }
    if (p.first.empty()) {
        ASSERT_TRUE(s.wait_for([&] { return !s.raw().empty() || !s.running(); },
                               "the first output"));
    } else {
        ASSERT_TRUE(s.wait_text(p.first));
    }
    if (p.ends_on_signal) {
        s.signal(SIGTERM);
    } else if (!p.ends_by_itself) {
        ASSERT_TRUE(harness::take_steps(s, p.quit_steps));
    }
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.term_signal(), 0) << s.dump();
    EXPECT_EQ(s.exit_code(), p.status) << s.dump();
}

class TermTypes : public testing::TestWithParam<Program> {
protected:
    void SetUp() override { ASSERT_TRUE(harness::is_built(GetParam())); }
};

TEST_P(TermTypes, FirstScreenAndQuitOnEveryType)
{
    const Program &p = GetParam();
    for (const TermType &t : term_types) {
        SCOPED_TRACE(std::string("TERM=") + t.name);
        Scratch dir(p);
        Session s(p.name, p.args, options_for(dir, p, t.name, t.utf8));
        start_and_quit(s, p);
        if (HasFatalFailure())
            return;
        // the cursor check of given_back reads xterm's sequences; the
        // modes are what every type shares
        if (t.xterm_cursor) {
            EXPECT_TRUE(s.given_back());
        } else {
            EXPECT_TRUE(s.modes_restored());
        }
    }
}

TEST_P(TermTypes, DumbTerminal)
{
    const Program &p = GetParam();
    Scratch dir(p);
    Session s(p.name, p.args, options_for(dir, p, "dumb", false));
    switch (p.on_dumb) {
    case On_dumb::refuses:
        ASSERT_TRUE(s.wait_exit());
        EXPECT_TRUE(s.contains(p.name + ": the terminal type dumb cannot move the cursor"))
            << s.dump();
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(harness::untouched(s));
        break;
    case On_dumb::runs:
    case On_dumb::no_screen:
        start_and_quit(s, p);
        EXPECT_TRUE(s.modes_restored());
        break;
    case On_dumb::counts_up:
        // no cursor motion: each letter counts up from 'A' or 'a' in place,
        // one backspace for each letter passed
        ASSERT_TRUE(s.wait_exit(harness::deadline(10)));
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.contains(p.first)) << s.dump();
        EXPECT_NE(s.raw().find("A\bB\bC\bD\bE\bF\bG\bH"), std::string::npos) << s.dump();
        EXPECT_TRUE(s.modes_restored());
        break;
    }
}

TEST_P(TermTypes, UnknownTerminalType)
{
    const Program &p = GetParam();
    Scratch dir(p);
    Session s(p.name, p.args, options_for(dir, p, no_such_type, false));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.term_signal(), 0);
    EXPECT_EQ(s.exit_code(), p.unknown_status) << s.dump();
    if (p.unknown_says_nothing) {
        EXPECT_EQ(s.raw(), "");
    } else {
        EXPECT_TRUE(s.contains(unknown_message(p))) << s.dump();
    }
    EXPECT_TRUE(harness::untouched(s));
}

// A terminal type the library cannot set up gets one message for each
// cause, the same from every program that sets up a screen, and nothing
// reaches the terminal: a hardcopy type (la120, from the system's
// database), a type with no entry, TERM unset, a size past the library's.
// digiclock -n keeps the words of its own.
TEST(TermTypes, OneMessageForEachCause)
{
    struct Cause {
        const char *name;
        const char *term;  // nullptr: TERM unset
        std::string says;  // after "NAME: "
        const char *env = nullptr;  // set besides, "NAME=value"
    };
    const std::vector<Cause> causes = {
        {"hardcopy", "la120", "cannot set up terminal type \"la120\": a hardcopy terminal, with no screen"},
        {"no entry", no_such_type, std::string("cannot set up terminal type \"") + no_such_type + "\""},
        {"unset", nullptr, "no terminal type: TERM is not set"},
        // past the library's largest screen, which it would blame on the type
        {"too wide", "xterm",
         "cannot set up a screen of more than 32767 lines or columns (LINES, COLUMNS or the "
         "terminal's size)",
         "COLUMNS=40000"},
    };
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string prefix;  // before the cause's words; "" for a text of its own
        std::string own_text;
    };
    const std::vector<Case> cases = {
        {"cornercheck", {}, "cornercheck: ", ""},
        {"knightmove", {}, "knightmove: ", ""},
        {"notebox", {"cards"}, "notebox: ", ""},
        // before any device is opened
        {"ditto", {"/dev/tty"}, "ditto: ", ""},
        {"oneline", {}, "oneline: ", ""},
        {"digiclock", {}, "digiclock: ", ""},
        {"digiclock", {"-n"}, "", "cannot open terminal"},
    };
    for (const Case &c : cases) {
        for (const Cause &cause : causes) {
            SCOPED_TRACE(std::string(c.name) + (c.args.empty() ? "" : " " + c.args[0]) + ", " +
                         cause.name);
            Options o;
            if (cause.term != nullptr)
                o.term = cause.term;
            else
                o.env = {"TERM"};
            if (cause.env != nullptr)
                o.env.push_back(cause.env);
            Session s(c.name, c.args, o);
            ASSERT_TRUE(s.wait_exit());
            EXPECT_EQ(s.term_signal(), 0);
            EXPECT_EQ(s.exit_code(), 1);
            std::string message = c.prefix.empty() ? c.own_text : c.prefix + cause.says;
            EXPECT_EQ(s.raw(), message + "\r\n");
            EXPECT_TRUE(harness::untouched(s));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, TermTypes, testing::ValuesIn(harness::suite_programs()),
                         [](const testing::TestParamInfo<Program> &param) {
                             return param.param.name;
                         });

}  // namespace
