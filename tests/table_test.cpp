// The table of programs is read two ways: by the build (cmake/
// program_table.cmake, which compiles it in) and at run time by the reader
// the launcher's --index uses (common/program_table.cpp). Both must take
// the same tables and refuse the same ones, with the same line and why,
// and the rows compiled in must be those the run-time reader finds in
// programs/index.txt.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support.h"

namespace {

const std::string source_dir = SUITE_SOURCE_DIR;

// What a reader made of a table: "rows: NAME ..." or "FILE:LINE: why".
std::string run_time_reading(const std::string &path, std::string text)
{
    std::vector<Program_row> rows(64);
    std::size_t count = 0;
    std::size_t line = 0;
    text.push_back('\0');  // the byte the reader may cut the last line with
    const char *why =
        read_program_table(text.data(), text.size() - 1, rows.data(), rows.size(), &count, &line);
    if (why != nullptr)
        return path + ":" + std::to_string(line) + ": " + why;
    std::string names = "rows:";
    for (std::size_t i = 0; i < count; ++i)
        names += std::string(" ") + rows[i].name;
    return names;
}

std::string build_reading(const std::string &path)
{
    harness::Batch b = harness::run_batch(
        SUITE_CMAKE_COMMAND,
        {"-DSUITE_TABLE=" + path, "-P", source_dir + "/cmake/program_table.cmake"});
    if (b.timed_out)
        return "cmake timed out";
    if (b.exit_code == 0) {
        std::string out = b.out;
        out.erase(out.find_last_not_of('\n') + 1);
        return out.rfind("-- ", 0) == 0 ? out.substr(3) : out;
    }
    return b.err.substr(0, b.err.find('\n'));
}

// A row that breaks no rule.
std::string good(const std::string &name)
{
    return name + "\tits line\t" + name + " [file]\tq quits\tprobe\t-\t-\t-\t-\n";
}

TEST(Table, BothReadingsTakeAndRefuseTheSameRows)
{
    struct Case {
        const char *what;
        std::string text;
        std::string reading;  // "rows: ..." or ":LINE: why" after the file's path
    };
    const std::string ok = good("alpha");
    const std::vector<Case> cases = {
        {"rows, blank lines and comments, the last without a newline",
         "# a comment\twith a tab\n\n" + ok +
             "beta\tits line\tbeta\t-\tgame\tform panel\tleaves-output steps\t@/a.txt x\tsaid",
         "rows: alpha beta"},
        {"a ';' and an unmatched '[' keep the rows apart",
         "gamma\tone; two [three\tgamma [\t; q\ttool\t-\t-\t[x;y\t]\n" + ok, "rows: gamma alpha"},
        {"the old short row", ok + "beta\tits line\tbeta\tq quits\n",
         ":2: not nine fields with one tab between each"},
        {"ten fields", "alpha\ta\tb\tc\tprobe\t-\t-\t-\t-\tmore\n",
         ":1: not nine fields with one tab between each"},
        {"an empty field", "alpha\tline\t\tkeys\tprobe\t-\t-\t-\t-\n",
         ":1: an empty field (\"-\" stands for none)"},
        {"a blank at a field's end", "alpha\tline \talpha\tkeys\tprobe\t-\t-\t-\t-\n",
         ":1: a field starts or ends with a blank"},
        {"a line ending of CR LF", "alpha\tline\talpha\tkeys\tprobe\t-\t-\t-\t-\r\n",
         ":1: a control character"},
        {"an escape in the keys", ok + "beta\tline\tbeta\t\x1b[1mq\tprobe\t-\t-\t-\t-\n",
         ":2: a control character"},
        {"a carriage return in a comment", ok + "# a\rcomment\n" + good("beta"),
         ":2: a control character"},
        {"a NUL byte, in a comment too", ok + std::string("# a\0b\n", 6) + good("beta"),
         ":2: a control character"},
        {"a name with a capital", "Alpha\tline\tAlpha\tkeys\tprobe\t-\t-\t-\t-\n",
         ":1: the name is not a lower-case letter, then lower-case letters and digits"},
        {"a path for a name", "../alpha\tline\talpha\tkeys\tprobe\t-\t-\t-\t-\n",
         ":1: the name is not a lower-case letter, then lower-case letters and digits"},
        {"no synopsis", "alpha\tline\t-\tkeys\tprobe\t-\t-\t-\t-\n",
         ":1: no line, synopsis or kind (\"-\" stands for none in the other fields)"},
        {"an unknown kind", "alpha\tline\talpha\tkeys\tgames\t-\t-\t-\t-\n",
         ":1: a kind the table does not know"},
        {"two blanks between libraries", "alpha\tline\talpha\tkeys\tprobe\tform  panel\t-\t-\t-\n",
         ":1: a library the table does not know"},
        {"libraries joined by ';'", "alpha\tline\talpha\tkeys\tprobe\tform;panel\t-\t-\t-\n",
         ":1: a library the table does not know"},
        {"an unknown trait", "alpha\tline\talpha\tkeys\tprobe\t-\tfast\t-\t-\n",
         ":1: a trait the table does not know"},
        {"a name twice", ok + "\n" + ok, ":3: a name that comes twice"},
        {"the first fault is the one told", ok + "beta\n" + "Gamma\n",
         ":2: not nine fields with one tab between each"},
    };
    harness::Temp_dir dir("table");
    ASSERT_FALSE(dir.path.empty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("index.txt", c.text);
        const std::string path = dir.file("index.txt");
        const std::string expected = c.reading[0] == ':' ? path + c.reading : c.reading;
        EXPECT_EQ(run_time_reading(path, c.text), expected);
        EXPECT_EQ(build_reading(path), expected);
    }
}

// The rows compiled in are programs/index.txt's as the run-time reader
// reads it, field by field: the build's escapes, its "-" and its order
// change nothing.
TEST(Table, CompiledRowsAreTheFilesRows)
{
    std::string text = harness::read_file(source_dir + "/programs/index.txt");
    text.push_back('\0');
    std::vector<Program_row> rows(64);
    std::size_t count = 0;
    std::size_t line = 0;
    const char *why =
        read_program_table(text.data(), text.size() - 1, rows.data(), rows.size(), &count, &line);
    ASSERT_EQ(why, nullptr) << "programs/index.txt:" << line << ": " << why;
    ASSERT_EQ(count, program_row_count);
    auto fields = [](const Program_row &r) {
        return std::vector<std::string>{r.name, r.line,      r.synopsis,  r.keys, r.kind,
                                        r.libraries, r.traits, r.arguments, r.note};
    };
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(fields(program_rows[i]), fields(rows[i]));
    }
}

}  // namespace
