// slidetext end to end: the exact bytes sent for each kind of terminal
// description (sliding with cursor motion, counting up without it, the
// highlight pairs, the cursor-left stand-in), the final screen, a type
// with no entry, a signal in the middle of a word, ^Z and fg.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support.h"

#include <curses.h>
#include <term.h>

using harness::Options;
using harness::Session;

namespace {

// The strings slidetext reads, as terminfo holds them ("" when absent).
struct Description {
    std::string cup;    // cm
    std::string el;     // ce
    std::string smso;   // so
    std::string rmso;   // se
    std::string smul;   // us
    std::string rmul;   // ue
    std::string cub1;   // le
    std::string cnorm;  // ve
    std::string civis;  // vi
};

Description load(const std::string &term)
{
    auto caps = harness::string_capabilities(
        term, {"cup", "el", "smso", "rmso", "smul", "rmul", "cub1", "cnorm", "civis"});
    Description d;
    d.cup = caps["cup"];
    d.el = caps["el"];
    d.smso = caps["smso"];
    d.rmso = caps["rmso"];
    d.smul = caps["smul"];
    d.rmul = caps["rmul"];
    d.cub1 = caps["cub1"];
    d.cnorm = caps["cnorm"];
    d.civis = caps["civis"];
    return d;
}

std::string move(const Description &d, int row, int col)
{
    return tparm(d.cup.c_str(), static_cast<long>(row), static_cast<long>(col));
}

// What slidetext sends on a screen of rows x cols: the model the tests hold
// the program to.
std::string expected_output(const Description &d, int rows, int cols,
                            const std::vector<std::string> &words)
{
    bool addressing = !d.cup.empty() && !d.el.empty();
    bool standout = !d.smso.empty() && !d.rmso.empty();
    bool underline = !d.smul.empty() && !d.rmul.empty();
    bool cursor = !d.cnorm.empty() && !d.civis.empty();
    std::string left = d.cub1.empty() ? "\b" : d.cub1;
    std::string out = cursor ? d.civis : "";
    for (const std::string &word : words) {
        if (addressing)
            out += move(d, rows - 1, 0) + d.el;
        for (int k = 0; k < static_cast<int>(word.size()); ++k) {
            unsigned char c = static_cast<unsigned char>(word[k]);
            if (addressing) {
                for (int i = cols - 2; i >= k; --i)
                    out += move(d, rows - 1, i + 1) + ' ' + move(d, rows - 1, i) +
                           static_cast<char>(c);
                out += left;
            } else {
                int base = c >= 'A' && c <= 'Z' ? 'A'
                         : c >= 'a' && c <= 'z' ? 'a'
                         : c >= '0' && c <= '9' ? '0'
                                                : c;
                if (base < c) {
                    out += underline ? d.smul : "";
                    for (int b = base; b < c; ++b)
                        out += static_cast<char>(b) + left;
                    out += underline ? d.rmul : "";
                }
            }
            out += (standout ? d.smso : "") + static_cast<char>(c) + (standout ? d.rmso : "");
        }
        if (addressing)
            out += d.el;
        out += "\r\n";  // the terminal's output processing adds the return
    }
    out += cursor ? d.cnorm : "";
    return out;
}

Options on(const std::string &term, int rows, int cols)
{
    Options o;
    o.term = term;
    o.rows = rows;
    o.cols = cols;
    return o;
}

struct Word_run {
    const char *what;
    std::string term;  // "" for TERM unset
    int rows;
    int cols;
    std::vector<std::string> args;
    int check_row;             // a row of the final screen to check, -1 none
    std::string row_text;      // ... its whole text
};

TEST(SlideText, SendsEachWordAsTheDescriptionAllows)
{
    const std::vector<Word_run> runs = {
        {"Hello World by default, sliding", "suite-slidetext-full", 5, 12, {}, 3, "Hello World "},
        {"words longer than the line end in its next to last column",
         "suite-slidetext-full", 5, 8, {"two words", "again"}, 2, "two wos "},
        {"a one-column screen", "suite-slidetext-full", 3, 1, {"xy"}, -1, ""},
        {"a backspace without cursor left", "suite-slidetext-nole", 4, 6, {"ab"}, 2, "ab    "},
        {"no standout without its off string", "suite-slidetext-noso", 4, 6, {"ab"}, 2, "ab    "},
        {"the cursor left alone without cursor normal", "suite-slidetext-novi", 4, 6, {"ab"},
         2, "ab    "},
        {"counting up without cursor motion", "suite-slidetext-nocm", 6, 20,
         {"Zz9", "a-b c!", "\xe9"}, 0, "Zz9                 "},
        {"highlight strings past 1024 bytes", "suite-slidetext-long", 4, 20, {"Ab1"}, 0,
         "Ab1                 "},
        {"TERM unset: dumb, plain counting", "", 4, 20, {"Ab1"}, 0, "Ab1                 "},
    };
    for (const Word_run &run : runs) {
        SCOPED_TRACE(run.what);
        Options o = on(run.term.empty() ? "dumb" : run.term, run.rows, run.cols);
        if (run.term.empty())
            o.env = {"TERM"};
        o.utf8 = false;
        Session s("slidetext", run.args, o);
        ASSERT_TRUE(s.wait_exit(harness::deadline(20)));
        EXPECT_EQ(s.exit_code(), 0);
        std::vector<std::string> words = run.args;
        if (words.empty())
            words = {"Hello World"};
        EXPECT_EQ(s.raw(), expected_output(load(o.term), run.rows, run.cols, words))
            << s.dump();
        if (run.check_row >= 0) {
            EXPECT_EQ(s.row(run.check_row), run.row_text) << s.dump();
        }
    }
}

TEST(SlideText, PlacedCharactersStandOutAndCountUpUnderlined)
{
    Session sliding("slidetext", {"ab"}, on("suite-slidetext-full", 4, 6));
    ASSERT_TRUE(sliding.wait_exit());
    for (int c = 0; c < 2; ++c) {
        EXPECT_TRUE(sliding.cell(2, c).reverse) << c;
        EXPECT_FALSE(sliding.cell(2, c).underline) << c;
    }
    EXPECT_FALSE(sliding.cell(2, 2).reverse);

    // 'Z' passes 'A' to 'Y', each underlined and stepped back over
    Session counting("slidetext", {"Z"}, on("suite-slidetext-nocm", 4, 20));
    ASSERT_TRUE(counting.wait_exit(harness::deadline(10)));
    std::string steps;
    for (char b = 'A'; b < 'Z'; ++b)
        steps += std::string(1, b) + "\x1b[D";
    EXPECT_NE(counting.raw().find("\x1b[4m" + steps + "\x1b[24m\x1b[7mZ\x1b[27m"),
              std::string::npos)
        << counting.dump();
    EXPECT_EQ(counting.count_raw("\x1b[D"), 25u);
    EXPECT_TRUE(counting.cell(0, 0).reverse);
    EXPECT_FALSE(counting.cell(0, 0).underline);
}

TEST(SlideText, TypeWithoutEntryEndsAtOnceSilently)
{
    Session s("slidetext", {"word"}, on("suite-no-such-terminal", 24, 80));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.raw(), "");
}

struct Interrupt {
    const char *what;
    std::string term;
    int sig;
    std::string wait_for;  // sent before the signal
    std::string restore;   // the whole of what follows the signal
};

TEST(SlideText, SignalMidWordRestoresLastAndEndsWithOne)
{
    const std::string off = "\x1b[24m\x1b[27m";
    const std::string visible = "\x1b[?12l\x1b[?25h";
    const std::vector<Interrupt> cases = {
        {"while sliding", "suite-slidetext-full", SIGTERM, "\x1b[24;70Hs", off + visible},
        {"while counting up underlined", "suite-slidetext-nocm", SIGINT, "\x1b[4ma\x1b[D",
         off + visible},
        {"without cursor normal", "suite-slidetext-novi", SIGHUP, "\x1b[24;75Hs", off},
    };
    for (const Interrupt &c : cases) {
        SCOPED_TRACE(c.what);
        Session s("slidetext", {"slide", "more"}, on(c.term, 24, 80));
        ASSERT_TRUE(s.wait_for([&] { return s.raw().find(c.wait_for) != std::string::npos; },
                               "the word on its way"));
        std::size_t before = s.raw().size();
        s.signal(c.sig);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        const std::string &raw = s.raw();
        ASSERT_GE(raw.size(), before + c.restore.size()) << s.dump();
        EXPECT_EQ(raw.substr(raw.size() - c.restore.size()), c.restore) << s.dump();
        EXPECT_EQ(raw.find("more"), std::string::npos);
        EXPECT_TRUE(s.modes_restored());
    }
}

struct Suspension {
    const char *what;
    std::string term;
    std::string word;
    std::string wait_for;  // sent before the ^Z
};

// The characters written in standout, one at a time, in raw up to `to`:
// those of the word in place.
std::string placed_before(const std::string &raw, std::size_t to)
{
    const std::string on = "\x1b[7m";
    const std::string off = "\x1b[27m";
    std::string placed;
    for (std::size_t at = raw.find(on); at != std::string::npos && at < to;
         at = raw.find(on, at + 1)) {
        if (raw.compare(at + on.size() + 1, off.size(), off) == 0)
            placed += raw[at + on.size()];
    }
    return placed;
}

// A shell with job control runs the program, as a person's does. ^Z gives
// the terminal back as a signal's ending does (underline and standout off,
// the cursor shown), so the shell's report and prompt look as always; fg
// hides the cursor again, writes the characters placed so far anew, on the
// last line (cursor motion) or the cursor's line (counting up), and the
// word goes on to its end and status 0.
TEST(SlideText, SuspendGivesTheTerminalBackAndFgGoesOn)
{
    const std::string off_and_visible = "\x1b[24m\x1b[27m\x1b[?12l\x1b[?25h";
    const std::vector<Suspension> cases = {
        {"while sliding", "suite-slidetext-full", "slides", "\x1b[7ml\x1b[27m"},
        {"while counting up underlined", "suite-slidetext-nocm", "Zzz", "\x1b[4ma"},
    };
    for (const Suspension &c : cases) {
        SCOPED_TRACE(c.what);
        Options o = on(c.term, 24, 40);
        o.env = {"PS1=$ "};
        Session s("/bin/bash", {"--norc", "--noprofile", "-i"}, o);
        ASSERT_TRUE(s.wait_row(0, "$"));
        s.type(harness::program_path("slidetext") + " " + c.word + "\r");
        ASSERT_TRUE(s.wait_for([&] { return s.raw().find(c.wait_for) != std::string::npos; },
                               "the word on its way"));

        std::size_t stop_at = s.raw().size();
        s.type(harness::ctrl('Z'));
        ASSERT_TRUE(s.wait_text("Stopped"));
        ASSERT_TRUE(s.wait_for([&] { return s.trimmed(s.cursor_row()) == "$"; }, "the prompt"));
        std::size_t given_back = s.raw().find(off_and_visible, stop_at);
        ASSERT_NE(given_back, std::string::npos) << s.dump();
        EXPECT_EQ(s.raw().find("\x1b[?25l", stop_at), std::string::npos) << s.dump();
        const std::string placed = placed_before(s.raw(), given_back);
        ASSERT_FALSE(placed.empty());
        ASSERT_EQ(c.word.compare(0, placed.size(), placed), 0) << placed;
        harness::Cell prompt = s.cell(s.cursor_row(), 0);
        EXPECT_FALSE(prompt.reverse || prompt.underline) << s.dump();

        std::size_t fg_at = s.raw().size();
        s.type("fg\r");
        ASSERT_TRUE(s.wait_for(
            [&] {
                std::size_t hidden = s.raw().find("\x1b[?25l", fg_at);
                return hidden != std::string::npos &&
                       s.raw().find("\x1b[7m" + placed + "\x1b[27m", hidden) != std::string::npos;
            },
            "the placed characters written again"));
        ASSERT_TRUE(s.wait_for(
            [&] {
                return s.trimmed(s.cursor_row()) == "$" && s.cursor_row() > 0 &&
                       s.trimmed(s.cursor_row() - 1) == c.word;
            },
            "the whole word, then the prompt", harness::deadline(10)));
        for (std::size_t i = 0; i < c.word.size(); ++i) {
            harness::Cell cell = s.cell(s.cursor_row() - 1, static_cast<int>(i));
            EXPECT_TRUE(cell.reverse) << i;
            EXPECT_FALSE(cell.underline) << i;
        }
        s.type("echo status=$?\r");
        ASSERT_TRUE(s.wait_text("status=0"));
        s.type("exit\r");
        ASSERT_TRUE(s.wait_exit());
    }
}

// kill -STOP and SIGCONT, with no ^Z to give the terminal back first: the
// continued word hides the cursor again, writes its placed characters anew
// on the cleared last line and goes on to its end.
TEST(SlideText, ContinueWritesTheLineAgain)
{
    Session s("slidetext", {"slides"}, on("suite-slidetext-full", 24, 40));
    ASSERT_TRUE(s.wait_for([&] { return s.raw().find("\x1b[7ml\x1b[27m") != std::string::npos; },
                           "the word on its way"));
    std::size_t before = s.raw().size();
    ASSERT_TRUE(harness::stop_and_continue(s, "\x1b[?25l"));
    std::size_t hidden = s.raw().find("\x1b[?25l", before);
    const std::string again = "\x1b[?25l\x1b[24;1H\x1b[K\x1b[7msl";
    EXPECT_EQ(s.raw().compare(hidden, again.size(), again), 0) << s.dump();
    ASSERT_TRUE(s.wait_exit(harness::deadline(10)));
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.trimmed(22), "slides");
    EXPECT_TRUE(s.modes_restored());
}

}  // namespace
