// numprompt end to end: where the prompts begin (no argument, a line, a line
// off the screen or beyond an int, the last one winning), scrolling at the
// bottom, answers that are not numbers, numbers too long or too large, 0
// ending, -k with an arrow key, a size change while typing, the end of
// input and a tiny screen.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support.h"

using harness::Key;
using harness::Options;
using harness::Session;

namespace {

constexpr const char *prompt = "Enter a number (0 to quit):";

std::string trim(const std::string &text)
{
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The row's text without its trailing blanks.
std::string trimmed(const Session &s, int r)
{
    return trim(s.row(r));
}

// The prompt with its answer line below it, at row r, and the cursor after
// the arrow: the program is asking.
testing::AssertionResult wait_asking(Session &s, int r)
{
    testing::AssertionResult asking = s.wait_for(
        [&] {
            return trimmed(s, r) == prompt && trimmed(s, r + 1) == "-->" &&
                   s.cursor_row() == r + 1 && s.cursor_col() == 4;
        },
        "the prompt at row " + std::to_string(r));
    if (!asking)
        return asking;
    // the line editor sets its own modes only once it reads
    return s.wait_ready();
}

// Types an answer and its Enter, and waits for the next prompt at row r.
testing::AssertionResult answer(Session &s, const std::string &text, int next_row)
{
    s.type(text + "\r");
    return wait_asking(s, next_row);
}

testing::AssertionResult ends_with_zero(Session &s)
{
    s.type("0\r");
    testing::AssertionResult ended = s.wait_exit();
    if (!ended)
        return ended;
    if (s.exit_code() != 0)
        return testing::AssertionFailure() << "status " << s.exit_code();
    return s.modes_restored();
}

}  // namespace

TEST(Numprompt, PromptsBeginWhereTheArgumentsSay)
{
    struct Case {
        std::vector<std::string> args;
        int first_row;
    };
    const Case cases[] = {
        {{}, 0},
        {{"20"}, 20},
        {{"23"}, 23 - 1},  // the prompt's newline on the bottom line scrolls
        {{"24"}, 0},       // off the screen: ignored
        {{"99999999999999999999"}, 0},  // beyond an int: ignored
        {{"3", "-x", "words", "12"}, 12},  // the last line wins, the rest ignored
        {{"7abc"}, 7},  // the number at the start is the line
    };
    for (const Case &c : cases) {
        std::string name;
        for (const std::string &a : c.args)
            name += a + " ";
        SCOPED_TRACE("numprompt " + name);
        Session s("numprompt", c.args);
        ASSERT_TRUE(wait_asking(s, c.first_row));
        ASSERT_TRUE(ends_with_zero(s));
    }
}

// Each answer takes two rows; the twelfth on a 24-row screen is typed on the
// bottom row, so its Enter and the next prompt scroll the screen twice.
TEST(Numprompt, ScrollsOnceThePromptsReachTheBottom)
{
    Session s("numprompt");
    ASSERT_TRUE(wait_asking(s, 0));
    for (int n = 1; n <= 11; ++n)
        ASSERT_TRUE(answer(s, std::to_string(n), 2 * n));
    ASSERT_TRUE(answer(s, "12", 22));
    EXPECT_EQ(trimmed(s, 21), "--> 12");
    EXPECT_EQ(trimmed(s, 0), prompt);
    EXPECT_EQ(trimmed(s, 1), "--> 2");
    ASSERT_TRUE(answer(s, "13", 22));
    EXPECT_EQ(trimmed(s, 21), "--> 13");
    EXPECT_EQ(trimmed(s, 1), "--> 3");
    ASSERT_TRUE(ends_with_zero(s));
}

// Starting at line 20 the second answer is typed on the bottom row.
TEST(Numprompt, StartingAtLine20ScrollsAtTheSecondAnswer)
{
    Session s("numprompt", {"20"});
    ASSERT_TRUE(wait_asking(s, 20));
    ASSERT_TRUE(answer(s, "5", 22));
    ASSERT_TRUE(answer(s, "6", 22));
    EXPECT_EQ(trimmed(s, 19), "--> 5");
    EXPECT_EQ(trimmed(s, 21), "--> 6");
    ASSERT_TRUE(ends_with_zero(s));
}

// Answers that are not 0 ask again, shown as typed; some look like 0 and
// are not, some that look like more are.
TEST(Numprompt, OnlyAnAnswerOfZeroEnds)
{
    struct Case {
        const char *typed;
        bool ends;
    };
    const Case cases[] = {
        {"letters", false},
        {"", false},
        {"x0", false},
        {"-", false},
        {"18446744073709551616", false},   // 2 to the 64th: the largest long, not 0
        {"-9223372036854775809", false},   // the smallest long
        {"0abc", true},
        {"   0", true},
        {"-0", true},
        {"000000000000000000001", true},  // only 20 characters taken: zeros
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("answer \"") + c.typed + "\"");
        Session s("numprompt");
        ASSERT_TRUE(wait_asking(s, 0));
        s.type(std::string(c.typed) + "\r");
        if (c.ends) {
            ASSERT_TRUE(s.wait_exit());
            EXPECT_EQ(s.exit_code(), 0);
            EXPECT_TRUE(s.modes_restored());
            continue;
        }
        ASSERT_TRUE(wait_asking(s, 2));
        EXPECT_EQ(trimmed(s, 1), trim(std::string("--> ") + c.typed));
        ASSERT_TRUE(ends_with_zero(s));
    }
}

// With -k the left arrow rubs out the character before it, so "5", left,
// "0" is the answer 0; without -k the arrow's bytes are part of the line,
// which then starts with the number 5.
TEST(Numprompt, KeypadModeLetsTheArrowsEdit)
{
    std::string left = harness::key_bytes(Key::Left);
    ASSERT_FALSE(left.empty());
    {
        Session s("numprompt", {"-k"});
        ASSERT_TRUE(wait_asking(s, 0));
        s.type("5");
        ASSERT_TRUE(s.wait_row(1, "--> 5"));
        s.type(left);
        ASSERT_TRUE(s.wait_for([&] { return trimmed(s, 1) == "-->"; }, "the 5 rubbed out"));
        s.type("0\r");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
    {
        Session s("numprompt");
        ASSERT_TRUE(wait_asking(s, 0));
        s.type("5");
        ASSERT_TRUE(s.wait_row(1, "--> 5"));
        s.type(left);
        s.type("0\r");
        ASSERT_TRUE(wait_asking(s, 2));
        EXPECT_EQ(trimmed(s, 1).substr(0, 7), "--> 5^[");
        ASSERT_TRUE(ends_with_zero(s));
    }
}

// A size change while a 0 is being typed takes nothing: the prompt comes
// again, and the program goes on.
TEST(Numprompt, SizeChangeWhileTypingTakesNothing)
{
    Session s("numprompt");
    ASSERT_TRUE(wait_asking(s, 0));
    s.type("0");
    ASSERT_TRUE(s.wait_row(1, "--> 0"));
    s.resize(20, 60);
    ASSERT_TRUE(wait_asking(s, 2));
    EXPECT_TRUE(s.running());
    ASSERT_TRUE(answer(s, "4", 4));
    ASSERT_TRUE(ends_with_zero(s));
}

TEST(Numprompt, TinyScreenStillAsksAndEnds)
{
    Options o;
    o.rows = 1;
    o.cols = 1;
    Session s("numprompt", {"5"}, o);
    ASSERT_TRUE(s.wait_ready());
    s.type("7\r");
    s.settle();
    ASSERT_TRUE(s.running());
    ASSERT_TRUE(ends_with_zero(s));
}

// At a key wait the terminal goes down to one cell and up to 200x60, then
// narrow but tall and wide but short, each time back to 80x24: the screen
// is the same again each time, and the answers go on.
TEST(Numprompt, ResizesAtAKeyWaitBringTheScreenBack)
{
    const std::vector<std::pair<int, int>> sizes = {
        {1, 1}, {3, 5}, {10, 20}, {60, 200}, {24, 80}, {24, 4}, {24, 80}, {24, 8},
        {24, 80}, {2, 80}, {24, 80}, {3, 200}, {24, 80},
    };
    Session s("numprompt");
    ASSERT_TRUE(wait_asking(s, 0));
    ASSERT_TRUE(answer(s, "5", 2));
    ASSERT_TRUE(answer(s, "letters", 4));
    const std::string before = s.text();
    ASSERT_TRUE(harness::resizes_keep_the_screen(s, sizes, before, 5, 4));
    ASSERT_TRUE(answer(s, "7", 6));
    EXPECT_EQ(trimmed(s, 1), "--> 5");
    EXPECT_EQ(trimmed(s, 3), "--> letters");
    EXPECT_EQ(trimmed(s, 5), "--> 7");
    ASSERT_TRUE(ends_with_zero(s));
}

// The line editor has the terminal's signal characters off, as the manual
// page says: ^C, ^Z and ^\ interrupt, stop and quit nothing and are echoed
// as typed characters; an answer of them is no number, one after a number
// is that number.
TEST(Numprompt, SignalKeysAreTypedCharacters)
{
    Session s("numprompt");
    ASSERT_TRUE(wait_asking(s, 0));
    const std::string keys = harness::ctrl('C') + harness::ctrl('Z') + harness::ctrl('\\');
    s.type(keys);
    ASSERT_TRUE(s.wait_row(1, "--> ^C^Z^\\"));
    EXPECT_TRUE(s.running());
    EXPECT_FALSE(harness::stopped(s.pid()));
    s.type("\r");
    ASSERT_TRUE(wait_asking(s, 2));
    s.type("0" + keys + "\r");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// kill -STOP, then SIGCONT, with the shell's modes and a cleared screen in
// between (as a shell that took the terminal back leaves them): the
// program's modes come back and its screen is drawn again.
TEST(Numprompt, StopAndContinuePutsModesAndScreenBack)
{
    // with the keypad on too, where the library's queue keeps the read that
    // the signal cut short
    for (const char *keypad : {"", "-k"}) {
        SCOPED_TRACE(std::string("numprompt ") + keypad);
        harness::Temp_dir dir("numprompt-test");
        ASSERT_FALSE(dir.path.empty());
        const std::string tty_file = dir.path + "/tty";
        Session s("/bin/sh", {"-c", "tty > \"$0\"; exec \"$1\" $2", tty_file,
                              harness::program_path("numprompt"), keypad});
        ASSERT_TRUE(wait_asking(s, 0));
        ASSERT_TRUE(answer(s, "5", 2));
        const std::string before = s.text();
        s.signal(SIGSTOP);
        std::string tty;
        ASSERT_TRUE(s.wait_for([&] { return harness::stopped(s.pid()); }, "the program stopped"));
        std::ifstream(tty_file) >> tty;
        ASSERT_FALSE(tty.empty());
        ASSERT_EQ(std::system(("stty sane < " + tty + " && printf '\\033[H\\033[2J' > " + tty).c_str()),
                  0);
        ASSERT_TRUE(s.wait_for([&] { return !s.contains("Enter"); }, "the screen cleared"));
        s.signal(SIGCONT);
        ASSERT_TRUE(s.wait_ready());
        ASSERT_TRUE(s.wait_for([&] { return s.text() == before; }, "the screen again"));
        ASSERT_TRUE(answer(s, "6", 4));
        ASSERT_TRUE(ends_with_zero(s));
    }
}
