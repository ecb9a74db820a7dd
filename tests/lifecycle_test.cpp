// Every program of the suite starts and ends the same way:
//   - with its input at an end (standard input at end of file, or the
//     terminal it reads closed under it) a program that reads keys ends with
//     status 1 and "NAME: no more input from the terminal", the terminal
//     given back (a program whose manual page says otherwise ends as its row
//     says);
//   - "--help" and "--version", alone on the command line, print the row of
//     programs/index.txt and the suite's version on standard output, with
//     status 0 and nothing on standard error, and leave the terminal alone;
//     ./demo answers --help too; after "--" they are operands, and where
//     the operands are no words, a usage error that says the synopsis;
//   - the README's table of programs and every manual page's SYNOPSIS say
//     what programs/index.txt says.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "programs.h"
#include "support.h"

using harness::Options;
using harness::Session;

namespace {

using Program = harness::Suite_program;
using harness::On_input_end;
using harness::Scratch;

const std::string source_dir = SUITE_SOURCE_DIR;
const std::string suite_version_text = " (curshow) 1.0.0\n";

// One row of the table of programs, as the build compiles it in.
struct Index_row {
    std::string name;
    std::string line;
    std::string synopsis;
    std::string keys;
};

std::vector<Index_row> index_rows()
{
    std::vector<Index_row> rows;
    for (std::size_t i = 0; i < program_row_count; ++i) {
        const Program_row &r = program_rows[i];
        rows.push_back({r.name, r.line, r.synopsis, r.keys});
    }
    return rows;
}

Index_row index_row(const std::string &name)
{
    for (const Index_row &row : index_rows()) {
        if (row.name == name)
            return row;
    }
    ADD_FAILURE() << name << " has no row in programs/index.txt";
    return {};
}

// The lines of text wider than 80 columns, each with its width, "" when
// none is (a UTF-8 sequence counts as one column).
std::string lines_over_80(const std::string &text)
{
    std::string over;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::size_t width = 0;
        for (char c : line)
            width += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
        if (width > 80)
            over += std::to_string(width) + ": " + line + "\n";
    }
    return over;
}

// A help text with its wrapped lines joined again: a new line and the
// blanks that indent the next line become one blank.
std::string unwrapped(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == ' ') {
            while (i + 1 < text.size() && text[i + 1] == ' ')
                ++i;
            out += ' ';
            continue;
        }
        out += text[i];
    }
    return out;
}

// The terminal given back: all of it for a curses program, the modes for
// one that drives the terminal itself.
testing::AssertionResult given_back(const Session &s, const Program &p)
{
    return p.curses_screen ? s.given_back() : s.modes_restored();
}

class Lifecycle : public testing::TestWithParam<Program> {
protected:
    void SetUp() override { ASSERT_TRUE(harness::is_built(GetParam())); }
};

// The command lines that end with the one message when input has ended.
std::vector<std::vector<std::string>> message_command_lines(const Program &p)
{
    std::vector<std::vector<std::string>> lines;
    if (p.on_input_end == On_input_end::message)
        lines.push_back(p.args);
    for (const auto &more : p.input_end_also)
        lines.push_back(more);
    return lines;
}

// Standard input at its end from the start, with and without a terminal
// for the screen; then a terminal of its own to read that is closed while
// the program waits on it (no hang-up signal: it is not the program's
// controlling terminal, so only the reads fail).
void expect_input_ending(const Program &p, const std::vector<std::string> &args, int status,
                         const std::string &message)
{
    std::string shown = message;
    if (p.batch_run) {
        SCOPED_TRACE("no terminal at all");
        Scratch dir(p);
        Options o = harness::options_for(dir, p);
        o.faketime = p.input_end_clock;
        harness::Batch b = harness::run_batch(p.name, args, o);
        EXPECT_FALSE(b.timed_out);
        EXPECT_EQ(b.term_signal, 0);
        EXPECT_EQ(b.exit_code, status);
        if (status != 0 && p.summary_first) {
            std::string last = b.err.substr(b.err.rfind('\n', b.err.size() - 2) + 1);
            EXPECT_EQ(last, message + "\n") << b.err;
        } else if (status != 0) {
            EXPECT_EQ(b.err, message + "\n");
        }
    }
    {
        SCOPED_TRACE("standard input at its end");
        Scratch dir(p);
        Options o = harness::options_for(dir, p);
        o.faketime = p.input_end_clock;
        o.stdin_path = "/dev/null";
        Session s(p.name, args, o);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.term_signal(), 0) << s.dump();
        EXPECT_EQ(s.exit_code(), status) << s.dump();
        EXPECT_TRUE(s.contains(shown)) << s.dump();
        EXPECT_TRUE(given_back(s, p));
    }
    {
        SCOPED_TRACE("the terminal it reads closed");
        Scratch dir(p);
        harness::Pty input;
        Options o = harness::options_for(dir, p);
        o.faketime = p.input_end_clock;
        o.stdin_path = input.path();
        Session s(p.name, args, o);
        if (p.curses_screen) {
            ASSERT_TRUE(s.wait_ready());
        }
        s.settle(200);
        ASSERT_TRUE(s.running()) << s.dump();
        input.hang_up();
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.term_signal(), 0) << s.dump();
        EXPECT_EQ(s.exit_code(), status) << s.dump();
        EXPECT_TRUE(s.contains(shown)) << s.dump();
        EXPECT_TRUE(given_back(s, p));
    }
}

TEST_P(Lifecycle, InputEndedEndsIt)
{
    const Program &p = GetParam();
    for (const std::vector<std::string> &args : message_command_lines(p)) {
        SCOPED_TRACE(p.name + " with " + std::to_string(args.size()) + " arguments");
        expect_input_ending(p, args, 1, harness::input_ended_message(p.name));
    }
    if (p.on_input_end == On_input_end::own_ending) {
        SCOPED_TRACE("its own ending");
        expect_input_ending(p, p.args, p.input_end_status, p.input_end_text);
    }
    if (p.on_input_end == On_input_end::not_read) {
        // it reads no keys there: it ends as it always does
        SCOPED_TRACE("input not read");
        Scratch dir(p);
        Options o = harness::options_for(dir, p);
        o.stdin_path = "/dev/null";
        Session s(p.name, p.args, o);
        if (p.ends_on_signal) {
            ASSERT_TRUE(s.wait_for([&] { return !s.raw().empty(); }, "the first output"));
            s.settle(200);
            ASSERT_TRUE(s.running()) << s.dump();
            s.signal(SIGTERM);
        }
        ASSERT_TRUE(s.wait_exit(harness::deadline(20)));
        EXPECT_EQ(s.term_signal(), 0) << s.dump();
        EXPECT_EQ(s.exit_code(), p.status) << s.dump();
        EXPECT_FALSE(s.contains(harness::input_ended_message(p.name))) << s.dump();
    }
    if (!p.keyless_args.empty()) {
        // no key is read on this command line: it runs to its end
        SCOPED_TRACE("reading no key");
        Options o;
        o.faketime = p.keyless_clock;
        harness::Batch b = harness::run_batch(p.name, p.keyless_args, o, harness::deadline(20));
        EXPECT_FALSE(b.timed_out);
        EXPECT_EQ(b.exit_code, 0);
    }
}

// --help and --version, with no terminal and on one.
TEST_P(Lifecycle, HelpAndVersion)
{
    const Program &p = GetParam();
    const Index_row row = index_row(p.name);
    const std::string help_start = "usage: " + row.synopsis + "\n";
    const std::string version = p.name + suite_version_text;
    for (const char *option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const bool help = std::string(option) == "--help";
        {
            harness::Batch b = harness::run_batch(p.name, {option});
            EXPECT_FALSE(b.timed_out);
            EXPECT_EQ(b.term_signal, 0);
            EXPECT_EQ(b.exit_code, 0);
            EXPECT_EQ(b.err, "");
            EXPECT_FALSE(b.touched_terminal) << b.out;
            if (help) {
                // wrapped to fit 80 columns, its words those of the row
                EXPECT_EQ(lines_over_80(b.out), "");
                const std::string text = unwrapped(b.out);
                EXPECT_EQ(text.compare(0, help_start.size(), help_start), 0) << b.out;
                EXPECT_NE(text.find("\n" + row.line + "\n"), std::string::npos) << b.out;
                EXPECT_NE(text.find("keys: " + row.keys), std::string::npos) << b.out;
            } else {
                EXPECT_EQ(b.out, version);
            }
        }
        {
            // on a terminal, its own there: nothing but the text, modes as before
            Session s(p.name, {option});
            ASSERT_TRUE(s.wait_exit());
            EXPECT_EQ(s.term_signal(), 0);
            EXPECT_EQ(s.exit_code(), 0) << s.dump();
            EXPECT_TRUE(harness::untouched(s));
            EXPECT_TRUE(s.contains(help ? "usage: " + row.synopsis : version.substr(0, version.size() - 1)))
                << s.dump();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, Lifecycle, testing::ValuesIn(harness::suite_programs()),
                         [](const testing::TestParamInfo<Program> &param) {
                             return param.param.name;
                         });

// Where the operands are words or file names, "--" first makes a literal
// "--help" one of them: it is not answered with the help text.
TEST(Lifecycle, LiteralHelpAfterDoubleDashIsAnOperand)
{
    struct Case {
        const char *name;
        std::string shows;  // how the operand shows, "" where nothing says
    };
    for (const Case &c : {Case{"view", "--help"}, Case{"ditto", "--help"},
                          Case{"slidetext", "--help"}, Case{"notebox", ""}}) {
        SCOPED_TRACE(c.name);
        Program p = harness::suite_program(c.name);
        ASSERT_TRUE(harness::is_built(p));
        Scratch dir(p);
        // the sliding text's screen as narrow as on the terminal types, so
        // that its letters are in soon
        Session s(c.name, {"--", "--help"}, harness::options_for(dir, p, 24, p.type_cols));
        ASSERT_TRUE(s.wait_for([&] { return !s.raw().empty() || !s.running(); },
                               "the first output"));
        s.settle(300);
        if (!c.shows.empty()) {
            EXPECT_TRUE(s.wait_text(c.shows, harness::deadline(20)));
        }
        EXPECT_EQ(s.raw().find("usage: " + index_row(c.name).synopsis), std::string::npos)
            << s.dump();
        if (s.running())
            s.signal(SIGTERM);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_TRUE(c.name == std::string("slidetext") ? s.modes_restored() : s.given_back());
    }
}

// Where the operands are numbers or options, not words, "-- --help" asks
// for nothing the program takes: a usage error, whose usage line says what
// the synopsis of --help says (the program named as it was invoked, and
// "usage:" as its own text spells it).
TEST(Lifecycle, DoubleDashBeforeHelpIsAUsageError)
{
    for (const char *name : {"worms", "tolva", "gapfill"}) {
        SCOPED_TRACE(name);
        harness::Batch b = harness::run_batch(name, {"--", "--help"});
        EXPECT_FALSE(b.timed_out);
        EXPECT_EQ(b.term_signal, 0);
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_EQ(b.out, "");
        EXPECT_FALSE(b.touched_terminal);
        std::string line = b.err.substr(0, b.err.find('\n'));
        const std::string head = "usage: ";
        ASSERT_GT(line.size(), head.size()) << b.err;
        EXPECT_TRUE(line.compare(0, head.size(), head) == 0 ||
                    line.compare(0, head.size(), "Usage: ") == 0)
            << b.err;
        std::string synopsis = line.substr(head.size());
        std::size_t end_of_name = synopsis.find(' ');
        std::size_t slash = synopsis.rfind('/', end_of_name);
        if (slash != std::string::npos)
            synopsis.erase(0, slash + 1);
        EXPECT_EQ(synopsis, index_row(name).synopsis);
    }
}

// ./demo --help: the same shape, without setting anything up or building.
// It runs from a copy of its own with a stand-in for the set-up, which here
// installs and builds nothing.
TEST(Demo, AnswersHelp)
{
    harness::Temp_dir dir("lifecycle-demo");
    std::ifstream demo(source_dir + "/demo", std::ios::binary);
    ASSERT_TRUE(demo) << source_dir << "/demo";
    std::ostringstream script;
    script << demo.rdbuf();
    dir.write("demo", script.str());
    ASSERT_EQ(chmod(dir.file("demo").c_str(), 0755), 0);
    dir.write("scripts/setup.sh",
              "SUITE_BUILD_PACKAGES=()\nSUITE_TEST_PACKAGES=()\n"
              "suite_install() { :; }\nsuite_build() { :; }\nsuite_jobs() { echo 1; }\n");
    harness::Batch b =
        harness::run_batch("/bin/sh", {"-c", "exec \"$0\" --help", dir.file("demo")});
    EXPECT_FALSE(b.timed_out);
    EXPECT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(b.err, "");
    EXPECT_FALSE(b.touched_terminal);
    EXPECT_EQ(b.out.compare(0, 7, "usage: "), 0) << b.out;
    EXPECT_EQ(lines_over_80(b.out), "");
}

// ./demo lists the programs (asked, or with its output not a terminal) and
// shows their pages through the built curshow command. It runs from a copy
// of its own whose build/ is this build, with the set-up stood in for.
TEST(Demo, ListsTheProgramsAndShowsTheirPages)
{
    harness::Temp_dir dir("lifecycle-demo");
    std::ifstream demo(source_dir + "/demo", std::ios::binary);
    ASSERT_TRUE(demo) << source_dir << "/demo";
    std::ostringstream script;
    script << demo.rdbuf();
    dir.write("demo", script.str());
    ASSERT_EQ(chmod(dir.file("demo").c_str(), 0755), 0);
    dir.write("scripts/setup.sh",
              "SUITE_BUILD_PACKAGES=()\nSUITE_TEST_PACKAGES=()\n"
              "suite_install() { :; }\nsuite_build() { :; }\nsuite_tests_default() { :; }\n"
              "suite_jobs() { echo 1; }\n");
    std::string build = harness::program_path("curshow");
    build.erase(build.rfind('/'));
    ASSERT_EQ(symlink(build.c_str(), dir.file("build").c_str()), 0);
    const std::string demo_path = harness::shell_quoted(dir.file("demo"));
    const std::string list_start = "Programs (run one with ./demo NAME [arguments]):\n"
                                   "  knightmove   knight's-move touring puzzle";
    for (const std::string &command : {demo_path + " --list", demo_path + " </dev/null | cat"}) {
        SCOPED_TRACE(command);
        harness::Shell_output list = harness::run_shell(command + " 2>&1");
        EXPECT_EQ(list.status, 0);
        EXPECT_EQ(list.out.rfind(list_start, 0), 0u) << list.out;
    }
    harness::Shell_output page =
        harness::run_shell("MANWIDTH=80 MANPAGER=cat " + demo_path + " --man view 2>&1");
    EXPECT_EQ(page.status, 0) << page.out;
    EXPECT_NE(page.out.find("curshow view [-n num] [-r] [-u] file"), std::string::npos)
        << page.out;
}

// The suite's command answers --help in 80 columns too.
TEST(Curshow, AnswersHelpInEightyColumns)
{
    harness::Batch b = harness::run_batch("curshow", {"--help"});
    EXPECT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(b.out.compare(0, 16, "usage: curshow ["), 0) << b.out;
    EXPECT_EQ(lines_over_80(b.out), "");
}

// A README row of the table of programs: | `SYNOPSIS` | ONE LINE | picture |
struct Readme_row {
    std::string synopsis;
    std::string line;
    std::string picture;
};

std::vector<std::string> cells_of(const std::string &row)
{
    std::vector<std::string> cells;
    std::size_t at = 1;
    for (std::size_t bar = row.find(" |", at); bar != std::string::npos;
         bar = row.find(" |", at)) {
        std::string cell = row.substr(at, bar - at);
        cell.erase(0, cell.find_first_not_of(' '));
        cells.push_back(cell);
        at = bar + 2;
    }
    return cells;
}

TEST(Readme, TableOfProgramsIsTheIndex)
{
    std::ifstream in(source_dir + "/README.md");
    ASSERT_TRUE(in);
    std::vector<Readme_row> rows;
    std::string text;
    std::string header;
    std::string last;
    while (std::getline(in, text)) {
        if (text.rfind("|---", 0) == 0)
            header = last;
        last = text;
        if (text.rfind("| `", 0) != 0)
            continue;
        std::vector<std::string> cells = cells_of(text);
        if (cells.size() != 3) {
            ADD_FAILURE() << "a row of other than three columns: " << text;
            continue;
        }
        const std::string &code = cells[0];
        if (code.size() < 2 || code.front() != '`' || code.back() != '`') {
            ADD_FAILURE() << "a synopsis not in backticks: " << text;
            continue;
        }
        rows.push_back({code.substr(1, code.size() - 2), cells[1], cells[2]});
    }
    EXPECT_EQ(cells_of(header).size(), 3u) << header;
    const std::vector<Index_row> index = index_rows();
    ASSERT_EQ(rows.size(), index.size()) << "a README row for each row of programs/index.txt";
    for (std::size_t i = 0; i < index.size(); ++i) {
        SCOPED_TRACE(index[i].name);
        EXPECT_EQ(rows[i].synopsis, index[i].synopsis);
        EXPECT_EQ(rows[i].line, index[i].line);
        EXPECT_NE(rows[i].picture.find("docs/gallery/" + index[i].name + ".svg"), std::string::npos)
            << rows[i].picture;
    }
}

}  // namespace
