// Every program on the terminal types people meet, from the system's
// terminal database: on each it shows its first screen and quits cleanly,
// the terminal given back. On a type that cannot move the cursor ("dumb")
// and on a type with no entry, a screen program ends at once with a message
// and a non-zero status and sends nothing to the terminal; the programs
// that drive the terminal themselves, or need only its current line, do
// what their manual pages say there.
//
// The programs are those listed in programs/index.txt that are built; one
// added later is covered by its row there, with the defaults below or a row
// of the table saying how it starts and ends.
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

// One step of the way out: wait for a text (none: type at once, the keys
// typed ahead), then type keys.
struct Step {
    std::string wait;
    std::string keys;
};

// How a program behaves on a terminal type that cannot move the cursor.
enum class OnDumb {
    refuses,     // a message naming the type, status 1, nothing sent
    runs,        // it needs no cursor motion: it starts and quits as anywhere
    counts_up,   // the sliding text's fallback: the words counted into place
    no_screen,   // it sets up no screen: the same as on any type
};

// How one program is started, recognised and ended. The defaults fit a
// curses program that takes no arguments and quits on 'q' with status 0.
struct Program {
    std::string name;
    std::vector<std::string> args;
    std::string file;                  // made in its directory, holding file_text
    std::string file_text;
    std::string faketime;              // its clock, where the first screen needs one
    int cols = 80;                     // the screen's width (24 lines)
    std::string typed_first;           // typed once it is ready, before the first screen
    std::string first;                 // text its first screen shows ("": any output)
    std::vector<Step> quit = {{"", "q"}};
    int status = 0;                    // after the quit keys, or its natural end
    bool ends_by_itself = false;       // no keys: it ends on its own
    bool ends_on_signal = false;       // only a signal ends it: SIGTERM then
    bool curses_screen = true;         // false: it sets no terminal modes of its own
    OnDumb on_dumb = OnDumb::refuses;
    // what it says for a type with no entry; by default the library's own
    // message from initscr
    std::string unknown_message = std::string("Error opening terminal: ") + no_such_type + ".";
    int unknown_status = 1;
};

void PrintTo(const Program &p, std::ostream *out)
{
    *out << p.name;
}

// What differs from the defaults, by program.
std::vector<Program> known_programs()
{
    std::vector<Program> p;
    auto add = [&p](const char *name, const std::function<void(Program &)> &set) {
        Program program;
        program.name = name;
        set(program);
        p.push_back(program);
    };
    add("knightmove", [](Program &x) {
        x.first = "KNIGHT'S MOVE -- a logical solitaire";
        x.quit = {{"", "q"}, {"", "n"}};  // give up, then no to another game
    });
    add("gapfill", [](Program &x) {
        x.args = {"7"};
        x.first = "This 52-card solitaire";
    });
    add("tolva", [](Program &x) { x.first = "T O W E R S   O F   T O L V A"; });
    add("digiclock", [](Program &x) {
        x.faketime = "2026-12-24 03:00:00";
        x.first = "Thu Dec 24 2026";
    });
    add("dialclock", [](Program &x) {
        x.faketime = "+0 x10";  // its key is read once a second
        x.first = "ASCII Clock by Brannick";
        x.quit = {{"", " "}};
    });
    add("view", [](Program &x) {
        x.args = {"file.txt"};
        x.file = "file.txt";
        x.file_text = "line 1\nline 2\n";
        x.first = "  1:line 1";
    });
    add("worms", [](Program &x) {
        x.args = {"-field"};
        x.first = "WORM";
    });
    add("showcase", [](Program &x) {
        // a key ends the letters and the pause after the subwindows; the
        // scrolling line runs out (or that key ends it), and 'q' at the
        // prompt ends the program; the stopped clock keeps the pause and the
        // prompt from giving way by themselves
        x.faketime = "2026-12-24 03:00:00";
        x.quit = {{"", "x"},
                  {"Sub-window 3", "x"},
                  {"Type a key to continue or 'Q' to quit", "q"}};
    });
    add("notebox", [](Program &x) {
        x.args = {"cards"};
        x.file = "cards";
        x.file_text = "alpha\n\tthe first card\n";
        x.first = "^Q/ESC -- exit form";
        x.quit = {{"", "\x11"}};
    });
    add("slidetext", [](Program &x) {
        x.args = {"Hi"};
        x.cols = 20;  // each letter slides in from the right edge
        x.first = "Hi";
        x.ends_by_itself = true;
        x.curses_screen = false;
        x.on_dumb = OnDumb::counts_up;
        x.unknown_message = "";  // no entry: nothing shown, status 0
        x.unknown_status = 0;
    });
    add("dotfield", [](Program &x) {
        x.ends_on_signal = true;
        x.status = 1;
        x.curses_screen = false;
        x.unknown_message = std::string("'") + no_such_type + "': unknown terminal type.";
    });
    add("overlap", [](Program &x) {
        x.first = "LargeWindow";
        x.quit = {{"", "     "}};  // a key for each of the five stages
    });
    add("attrmix", [](Program &x) {
        x.first = "Test string with spaces ->";
        x.quit = {{"", " "}};
    });
    add("keycodes", [](Program &x) {
        x.first = "511(  777):";
        x.ends_by_itself = true;
        x.curses_screen = false;
        x.on_dumb = OnDumb::no_screen;
        x.unknown_message = "511(  777):";
        x.unknown_status = 0;
    });
    add("numprompt", [](Program &x) {
        x.first = "Enter a number (0 to quit):";
        x.quit = {{"", "0\r"}};
    });
    add("ditto", [](Program &x) {
        x.args = {"/dev/tty"};  // its own terminal again: the one there is
        x.typed_first = "x";
        x.first = "x";  // from each of its two screens, in the same place
        x.quit = {{"", "\x04"}};
        x.unknown_message = "newterm: ";
    });
    add("oneline", [](Program &x) {
        x.first = "Command: ";
        x.quit = {{"", "\r"}};  // an empty line ends it
        x.unknown_message = std::string("oneline: cannot set up terminal type \"") +
                            no_such_type + "\"";
    });
    return p;
}

std::vector<Program> programs_to_test()
{
    return harness::rows_of_built_programs(known_programs());
}

// A directory of the test's own, with the program's file in it.
struct Scratch {
    std::string path;

    explicit Scratch(const Program &p)
    {
        char pattern[] = "/tmp/termtypes-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path = pattern;
        if (!p.file.empty())
            std::ofstream(path + "/" + p.file) << p.file_text;
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

Options options_for(const Scratch &dir, const Program &p, const std::string &term, bool utf8)
{
    Options o;
    o.cols = p.cols;
    o.cwd = dir.path;
    o.term = term;
    o.utf8 = utf8;
    o.faketime = p.faketime;
    o.env = {"ESCDELAY=25", "TZ=UTC"};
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
        for (const Step &step : p.quit) {
            if (!step.wait.empty()) {
                ASSERT_TRUE(s.wait_text(step.wait));
            }
            s.type(step.keys);
        }
    }
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.term_signal(), 0) << s.dump();
    EXPECT_EQ(s.exit_code(), p.status) << s.dump();
}

class TermTypes : public testing::TestWithParam<Program> {};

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

// Nothing reached the terminal but plain text: no escape sequence, no bell.
testing::AssertionResult untouched(const Session &s)
{
    const std::string &raw = s.raw();
    if (raw.find('\x1b') == std::string::npos && raw.find('\a') == std::string::npos)
        return s.modes_restored();
    return testing::AssertionFailure() << "control sequences sent:\n" << s.dump();
}

TEST_P(TermTypes, DumbTerminal)
{
    const Program &p = GetParam();
    Scratch dir(p);
    Session s(p.name, p.args, options_for(dir, p, "dumb", false));
    switch (p.on_dumb) {
    case OnDumb::refuses:
        ASSERT_TRUE(s.wait_exit());
        EXPECT_TRUE(s.contains(p.name + ": the terminal type dumb cannot move the cursor"))
            << s.dump();
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(untouched(s));
        break;
    case OnDumb::runs:
    case OnDumb::no_screen:
        start_and_quit(s, p);
        EXPECT_TRUE(s.modes_restored());
        break;
    case OnDumb::counts_up:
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
    if (p.unknown_message.empty()) {
        EXPECT_EQ(s.raw(), "");
    } else {
        EXPECT_TRUE(s.contains(p.unknown_message)) << s.dump();
    }
    EXPECT_TRUE(untouched(s));
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, TermTypes, testing::ValuesIn(programs_to_test()),
                         [](const testing::TestParamInfo<Program> &param) {
                             return param.param.name;
                         });

}  // namespace
