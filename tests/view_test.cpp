// view end to end: files written into a fresh directory and shown on small
// screens; the loader's expansions, escapes and UTF-8 decoding seen on the
// rows, every command with and without counts, the title, both ways of
// following a size change, the terminal's own scrolling, and the failures
// reported on standard error before the terminal is touched.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/ioctl.h>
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

constexpr const char *usage_text =
    "Usage: view [options] file\n"
    "\n"
    "Options:\n"
    " -n NUM   specify maximum number of lines (default 1000)\n"
    " -r       use experimental KEY_RESIZE rather than our own handler\n"
    " -u       translate UTF-8 data\n";

constexpr const char *utf8_locale = "LANG=C.UTF-8";

// A directory of its own for each test, removed with what was written into it.
struct Temp_dir : harness::Temp_dir {
    Temp_dir() : harness::Temp_dir("view-test") {}
    void write(const std::string &name, const std::string &bytes)
    {
        std::string full = path + "/" + name;
        FILE *f = std::fopen(full.c_str(), "wb");
        ASSERT_NE(f, nullptr) << full;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    void make_dir(const std::string &name)
    {
        ASSERT_EQ(mkdir((path + "/" + name).c_str(), 0755), 0);
    }
};

std::unique_ptr<Session> start(const Temp_dir &dir, std::vector<std::string> args, int rows,
                               int cols, std::vector<std::string> env = {})
{
    Options o;
    o.rows = rows;
    o.cols = cols;
    o.cwd = dir.path;
    o.env = std::move(env);
    return std::make_unique<Session>("view", std::move(args), o);
}

// length characters cycling through alphabet. Runs of one character are
// avoided: libvterm 0.1.4 wraps the cursor early after a repeat (REP) that
// ends in the last column, and the library uses REP for such runs.
std::string cycled(std::size_t length, const std::string &alphabet)
{
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out += alphabet[i % alphabet.size()];
    return out;
}

// "line 1\n" to "line N\n".
std::string numbered_lines(int count)
{
    std::string out;
    for (int i = 1; i <= count; ++i)
        out += "line " + std::to_string(i) + "\n";
    return out;
}

std::string title(int rows, int cols, int shift, const std::string &path)
{
    char head[64];
    std::snprintf(head, sizeof head, "(%3dx%3d) col %d ", rows, cols, shift);
    std::string t = std::string(head) + "view " + path;
    return t.substr(0, static_cast<std::size_t>(cols));
}

std::string trimmed(std::string s)
{
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The whole screen as Session::text gives it: the title, then on every row
// its number and the stored line top + row - 1 (from lines, ASCII), shifted
// and cut at the right edge; rows past the end show only their numbers.
std::string page(int rows, int cols, int shift, const std::string &path, int top,
                 const std::vector<std::string> &lines)
{
    std::string out = trimmed(title(rows, cols, shift, path)) + "\n";
    for (int r = 1; r < rows; ++r) {
        char number[32];
        std::snprintf(number, sizeof number, "%3d:", top + r);
        std::string row = number;
        std::size_t index = static_cast<std::size_t>(top + r - 1);
        if (index < lines.size() && lines[index].size() > static_cast<std::size_t>(shift))
            row += lines[index].substr(static_cast<std::size_t>(shift));
        out += trimmed(row.substr(0, static_cast<std::size_t>(cols))) + "\n";
    }
    return out;
}

std::vector<std::string> line_texts(int count)
{
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i)
        out.push_back("line " + std::to_string(i));
    return out;
}

testing::AssertionResult wait_page(Session &s, const std::string &expected)
{
    return s.wait_for([&] { return s.text() == expected; }, "the page\n" + expected);
}

// ---- the command line and the file ----

TEST(View, UsageTextForEveryCommandLineError)
{
    Temp_dir dir;
    dir.write("f", "x\n");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"f", "f"},
        {"-n", "0", "f"},
        {"-n", "x", "f"},
        {"-n", "-4", "f"},
        {"-n"},
        {"-t", "f"},
        {"-T", "x", "f"},
        {"-x", "f"},
        {"-r", "-u"},
    };
    for (const auto &args : cases) {
        std::string shown;
        for (const auto &a : args)
            shown += " [" + a + "]";
        SCOPED_TRACE("arguments:" + shown);
        Options o;
        o.cwd = dir.path;
        harness::Batch b = harness::run_batch("view", args, o);
        EXPECT_EQ(b.err, usage_text);
        EXPECT_EQ(b.out, "");
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_FALSE(b.touched_terminal);
    }
}

TEST(View, FileThatCannotBeReadIsReportedWithItsName)
{
    Temp_dir dir;
    dir.make_dir("adir");
    struct Case {
        const char *path;
        const char *message;
    };
    const Case cases[] = {
        {"missing.txt", "missing.txt: No such file or directory\n"},
        {"adir", "adir: Is a directory\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Options o;
        o.cwd = dir.path;
        harness::Batch b = harness::run_batch("view", {c.path}, o);
        EXPECT_EQ(b.err, c.message);
        EXPECT_EQ(b.out, "");
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_FALSE(b.touched_terminal);
    }
}

// Lines that expand to 32 KB of cells each, under an address-space limit:
// the store runs out long before the table does.
TEST(View, NoMemoryForALineIsReportedBeforeTheScreen)
{
    if (harness::sanitized())
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
    Temp_dir dir;
    std::string tabs(1023, '\t');
    std::string bytes;
    for (int i = 0; i < 12000; ++i)
        bytes += tabs;
    dir.write("tabs.txt", bytes);
    Options o;
    o.cwd = dir.path;
    std::string command = "ulimit -v 65536; exec " + harness::program_path("view") +
                          " -n 100000 tabs.txt";
    harness::Batch b = harness::run_batch("/bin/sh", {"-c", command}, o);
    const std::string prefix = "view: tabs.txt: not enough memory to store line ";
    EXPECT_EQ(b.err.substr(0, prefix.size()), prefix) << b.err;
    EXPECT_EQ(b.err.back(), '\n');
    EXPECT_EQ(b.out, "");
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_FALSE(b.touched_terminal);
}

// ---- the line store, seen on the rows ----

struct Load_case {
    const char *name;
    std::string bytes;
    std::vector<std::string> args;     // before the file name
    std::vector<std::string> env;
    std::vector<std::string> rows;     // rows 1 on, numbers included
};

TEST(View, LoaderExpandsEscapesAndDecodes)
{
    const std::string a1023 = cycled(1023, "abcdefghij");
    const std::string b1023 = cycled(1023, "klmnopqrst");
    const std::string c454 = cycled(454, "uvwxyz");
    const std::string utf8 = utf8_locale;
    const std::vector<Load_case> cases = {
        {"empty file", "", {}, {}, {"  1:", "  2:", "  3:"}},
        {"tabs at columns 1, 0 and 8", "a\tb\n\tx\n12345678\tb\n", {}, {},
         {"  1:a       b", "  2:        x", "  3:12345678        b"}},
        {"carriage return", "abc\r\nnext", {}, {}, {"  1:abc\\015", "  2:next"}},
        {"other bytes", "\x01\x7f\xff|", {}, {}, {"  1:\\001\\177\\377|"}},
        {"two-byte character without -u", "\xc3\xa9\n", {}, {}, {"  1:\\303\\251"}},
        {"two-byte character with -u", "\xc3\xa9|\n", {"-u"}, {utf8}, {"  1:\xc3\xa9|"}},
        {"bad and overlong sequences",
         "\xc0\xaf|\n\xe0\x80\x80|\n\xf0\x9f\x98\x80|\n\xa9|\n\xc3"
         "a|\nx\xc3\n\xfe|\n",
         {"-u"},
         {utf8},
         {"  1:\xef\xbf\xbd|", "  2:\xef\xbf\xbd|", "  3:\xef\xbf\xbd|", "  4:\xef\xbf\xbd|",
          "  5:\xef\xbf\xbd" "a|", "  6:x", "  7:\xef\xbf\xbd|"}},
        {"three-byte and wide characters", "\xe2\x82\xac \xe6\xbc\xa2\xe5\xad\x97|\n", {"-u"},
         {utf8}, {"  1:\xe2\x82\xac \xe6\xbc\xa2\xe5\xad\x97|"}},
        {"combining mark joins its letter", "e\xcc\x81|\n", {"-u"}, {utf8},
         {"  1:e\xcc\x81|"}},
        {"tab after a two-byte character counts bytes", "\xc3\xa9\tx\n", {"-u"}, {utf8},
         {"  1:\xc3\xa9      x"}},
        {"control characters shown, never sent", "a\x1b[31mb\x7f\r\xc2\x9b" "2J\n", {"-u"},
         {utf8}, {"  1:a^[[31mb^?^M<9b>2J"}},
        {"surrogate shown as the placeholder", "\xed\xa0\x80|\n", {"-u"}, {utf8},
         {"  1:\xef\xbf\xbd|"}},
        {"-u in a locale without UTF-8", "\xc3\xa9|\n", {"-u"}, {}, {"  1:?|"}},
        {"NUL ends the line", std::string("ab\0cd\nef\n", 9), {}, {}, {"  1:ab", "  2:ef"}},
        {"2500 bytes are three lines", a1023 + b1023 + c454 + "\nnext\n", {}, {},
         {"  1:" + a1023.substr(0, 36), "  2:" + b1023.substr(0, 36),
          "  3:" + c454.substr(0, 36), "  4:next"}},
        {"1023 bytes are followed by an empty line", a1023 + "\nnext", {}, {},
         {"  1:" + a1023.substr(0, 36), "  2:", "  3:next"}},
        {"-n limits the lines", "one\ntwo\nthree\n", {"-n", "2"}, {}, {"  1:one", "  2:two", "  3:"}},
    };
    for (const Load_case &c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        dir.write("f", c.bytes);
        std::vector<std::string> args = c.args;
        args.push_back("f");
        auto s = start(dir, args, 9, 40, c.env);
        std::string expected = title(9, 40, 0, "f") + "\n";
        for (int r = 1; r < 9; ++r) {
            if (static_cast<std::size_t>(r) <= c.rows.size()) {
                expected += c.rows[r - 1] + "\n";
            } else {
                char number[16];
                std::snprintf(number, sizeof number, "%3d:", r);
                expected += std::string(number) + "\n";
            }
        }
        EXPECT_TRUE(wait_page(*s, expected));
        // nothing from the file went to the terminal as a control sequence
        EXPECT_EQ(s->raw().find("\x1b[31m"), std::string::npos);
        EXPECT_EQ(s->raw().find("\xc2\x9b"), std::string::npos);
        s->type("q");
        EXPECT_TRUE(s->wait_exit());
        EXPECT_EQ(s->exit_code(), 0);
    }
}

// Pieces whose expansion outgrows 1024 bytes are held whole: the text past
// that point appears when the rows are shifted far enough.
TEST(View, LongExpansionsAreHeldWhole)
{
    Temp_dir dir;
    std::string escapes;
    for (int i = 0; i < 256; ++i)
        escapes += "\x7f";
    dir.write("f", std::string(128, '\t') + "tail\n" + escapes + "tail\n");
    auto s = start(dir, {"f"}, 4, 30);
    ASSERT_TRUE(s->wait_row(1, "  1:"));
    s->type(std::string(1020, 'r'));
    EXPECT_TRUE(wait_page(*s, "(  4x 30) col 1020 view f\n"
                              "  1:    tail\n"
                              "  2:\\177tail\n"
                              "  3:\n"));
}

// The default limit, a larger one, and line numbers of four digits that push
// the text one column to the right.
TEST(View, LineLimitAndFourDigitNumbers)
{
    Temp_dir dir;
    dir.write("long", numbered_lines(1005));
    struct Case {
        std::vector<std::string> args;
        int stored;
    };
    const Case cases[] = {{{"long"}, 1000}, {{"-n", "1005", "long"}, 1005}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        auto s = start(dir, c.args, 8, 30);
        ASSERT_TRUE(s->wait_row(1, "  1:line 1"));
        s->type("e");
        ASSERT_TRUE(wait_page(*s, page(8, 30, 0, "long", c.stored - 7, line_texts(c.stored))));
        if (c.stored == 1000) {
            EXPECT_EQ(trimmed(s->row(6)), "999:line 999");
        }
        EXPECT_EQ(trimmed(s->row(7)), std::to_string(c.stored) + ":line " + std::to_string(c.stored));
        s->type("n");  // already at the end: nothing moves, nothing beeps
        s->type("q");
        EXPECT_TRUE(s->wait_exit());
        EXPECT_EQ(s->bells(), 0);
        EXPECT_EQ(s->exit_code(), 0);
    }
}

// The stored lines one reading from the start gives, as the rows show them
// without -u: the pieces fgets would return, each expanded.
std::vector<std::string> reference_lines(const std::string &bytes, std::size_t max_lines)
{
    std::vector<std::string> out;
    std::size_t p = 0;
    while (p < bytes.size() && out.size() < max_lines) {
        std::size_t room = std::min<std::size_t>(1023, bytes.size() - p);
        std::size_t newline = bytes.find('\n', p);
        std::size_t length = newline != std::string::npos && newline < p + room ? newline - p + 1 : room;
        std::string text;
        for (std::size_t i = p; i < p + length; ++i) {
            unsigned char byte = static_cast<unsigned char>(bytes[i]);
            if (byte == '\n' || byte == '\0')
                break;
            if (byte == '\t') {
                text.append(8 - text.size() % 8, ' ');
            } else if (byte >= 0x20 && byte < 0x7f) {
                text += static_cast<char>(byte);
            } else {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\%03o", byte);
                text += escape;
            }
        }
        out.push_back(text);
        p += length;
    }
    return out;
}

// A file of several megabytes, read with all the cores there are, with two
// and with one, which must not matter: plain lines, tabs, escapes, NULs,
// lines of exactly 1023 bytes, long lines cut into pieces and one line of
// 1.5 MB. Pages from the top to the end show the same pieces in the same
// order, and the line limit cuts them where one reading from the start does.
TEST(View, LargeFileKeepsEveryPieceWhateverTheCores)
{
    std::string bytes;
    for (int i = 0; bytes.size() < 6000000; ++i) {
        bytes += "L" + std::to_string(i) + " ";
        if (i % 7 == 3)
            bytes += "a\tb\x01\xff\r";
        if (i % 11 == 5)
            bytes += std::string("x\0y", 3);
        if (i % 997 == 0)
            bytes += cycled(1023 - 2 - std::to_string(i).size(), "pqrs");
        if (i % 1499 == 7)
            bytes += cycled(2500 + i % 3000, "tuvw");
        if (i == 30000)
            bytes += cycled(1500000, "klmn");
        bytes += cycled(20 + i % 40, "abcdefgh");
        bytes += "\n";
    }
    Temp_dir dir;
    dir.write("big", bytes);
    const std::string view = harness::program_path("view");
    struct Case {
        std::string cores;  // taskset's list, "" for all
        std::size_t limit;
    };
    const Case cases[] = {{"", 10000000}, {"0,1", 10000000}, {"0", 10000000}, {"", 120000}, {"0,1", 2500}};
    for (const Case &c : cases) {
        SCOPED_TRACE("cores [" + c.cores + "], -n " + std::to_string(c.limit));
        const std::vector<std::string> lines = reference_lines(bytes, c.limit);
        std::string command = "exec " + (c.cores.empty() ? "" : "taskset -c " + c.cores + " ") +
                              view + " -n " + std::to_string(c.limit) + " big";
        Options o;
        o.rows = 24;
        o.cols = 80;
        o.cwd = dir.path;
        Session s("/bin/sh", {"-c", command}, o);
        const int last_top = static_cast<int>(lines.size()) - 23;
        ASSERT_TRUE(wait_page(s, page(24, 80, 0, "big", 0, lines)));
        int top = 0;
        for (int step = 1; step <= 8; ++step) {
            int next = last_top / 8 * step - 5;
            s.type(std::to_string(next - top) + "n");
            top = next;
            ASSERT_TRUE(wait_page(s, page(24, 80, 0, "big", top, lines)));
        }
        s.type("e");
        ASSERT_TRUE(wait_page(s, page(24, 80, 0, "big", last_top, lines)));
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
}

// Every line of a file of a few megabytes, page by page on a tall screen:
// plain lines, which stay where they were read, between lines with a tab
// and an escape, which are stored rewritten. Each line shows whole, none is
// lost, doubled or cut where one read of the file or one block of the store
// ended and the next began.
TEST(View, EveryLineOfAFileOfManyReadsIsWhole)
{
    std::string bytes;
    for (int i = 0; bytes.size() < 2200000; ++i) {
        bytes += "L" + std::to_string(i) + " " + cycled(100 + (i * 37) % 80, "abcdefghijklm");
        if (i % 13 == 5)
            bytes += "\t|\x01";
        bytes += "\n";
    }
    Temp_dir dir;
    dir.write("big", bytes);
    const std::vector<std::string> lines = reference_lines(bytes, 10000000);
    constexpr int rows = 500;
    constexpr int cols = 210;
    auto s = start(dir, {"-n", "10000000", "big"}, rows, cols);
    const int last_top = static_cast<int>(lines.size()) - (rows - 1);
    int top = 0;
    for (; top < last_top; top += rows - 1) {
        ASSERT_TRUE(wait_page(*s, page(rows, cols, 0, "big", top, lines))) << "top line " << top;
        s->type(std::to_string(rows - 1) + "n");
    }
    ASSERT_TRUE(wait_page(*s, page(rows, cols, 0, "big", last_top, lines)));
    s->type("q");
    EXPECT_TRUE(s->wait_exit());
    EXPECT_EQ(s->exit_code(), 0);
}

// A pipe hands over what has been written so far. A line that comes in two
// parts is one stored line, as fgets reads it; and once the limit of lines
// is stored, the viewer starts while the writer still holds the pipe open.
TEST(View, PipeDeliveringALineInPartsKeepsItWhole)
{
    Temp_dir dir;
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto s = start(dir, {"-n", "2", "fifo"}, 6, 30);
    int fd = -1;
    // opened without waiting as soon as the viewer has it open for reading
    ASSERT_TRUE(s->wait_for(
        [&] { return (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; },
        "the viewer opening the pipe"));
    ASSERT_EQ(write(fd, "ab", 2), 2);
    ASSERT_TRUE(s->wait_for(
        [&] {
            int waiting = -1;
            return ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
        },
        "the viewer reading the first part"));
    ASSERT_EQ(write(fd, "c\nd\ne\n", 6), 6);
    EXPECT_TRUE(wait_page(*s, page(6, 30, 0, "fifo", 0, {"abc", "d"})));
    s->type("q");
    EXPECT_TRUE(s->wait_exit());
    EXPECT_EQ(s->exit_code(), 0);
    close(fd);
}

// ---- the commands ----

struct Step {
    std::string keys;
    int top;     // expected top_line
    int shift;   // expected column_shift
    int bells;   // bells rung so far
};

// One session through every command, with and without counts, on 30 lines
// and five text rows (the last top line is 25).
TEST(View, CommandsWithAndWithoutCounts)
{
    Temp_dir dir;
    dir.write("f", numbered_lines(30));
    auto s = start(dir, {"f"}, 6, 30);
    const std::vector<std::string> lines = line_texts(30);
    auto key = [](Key k) { return harness::key_bytes(k); };
    const std::vector<Step> steps = {
        {"", 0, 0, 0},
        {"n", 1, 0, 0},
        {key(Key::Down), 2, 0, 0},
        {"5n", 7, 0, 0},
        {"0n", 7, 0, 0},
        {"p", 6, 0, 0},
        {key(Key::Up), 5, 0, 0},
        {"2p", 3, 0, 0},
        {"99p", 0, 0, 0},
        {"e", 25, 0, 0},
        {"n", 25, 0, 0},
        {"3" + key(Key::Down), 25, 0, 0},
        {"3h", 0, 0, 0},
        {key(Key::End), 25, 0, 0},
        {key(Key::Home), 0, 0, 0},
        {"99999999999999999999n", 25, 0, 0},
        {"12" + key(Key::Up), 13, 0, 0},
        {"h", 0, 0, 0},
        {"r", 0, 1, 0},
        {key(Key::Right), 0, 2, 0},
        {"5r", 0, 3, 0},
        {"l", 0, 2, 0},
        {key(Key::Left), 0, 1, 0},
        {"l", 0, 0, 0},
        {"l", 0, 0, 1},
        {key(Key::Left), 0, 0, 2},
        {"x", 0, 0, 3},
        {"rrrrrr", 0, 6, 3},  // "line 1" to "line 9" are not longer than the shift
    };
    for (const Step &step : steps) {
        SCOPED_TRACE("after [" + step.keys + "]");
        s->type(step.keys);
        std::string expected = page(6, 30, step.shift, "f", step.top, lines);
        EXPECT_TRUE(s->wait_for(
            [&] { return s->text() == expected && s->bells() == step.bells; },
            "the page and " + std::to_string(step.bells) + " bells\n" + expected));
    }
    s->type("q");
    ASSERT_TRUE(s->wait_exit());
    EXPECT_EQ(s->exit_code(), 0);
    EXPECT_TRUE(s->modes_restored());
}

TEST(View, CountIsEchoedOnTheTitleRow)
{
    Temp_dir dir;
    dir.write("f", numbered_lines(30));
    auto s = start(dir, {"f"}, 6, 30);
    ASSERT_TRUE(s->wait_row(1, "line 1"));
    s->type("1");
    ASSERT_TRUE(s->wait_for([&] { return s->row(0) == "Count: 1" + std::string(22, ' '); },
                            "the count"));
    s->type("2");
    ASSERT_TRUE(s->wait_row(0, "Count: 12"));
    s->type("n");
    EXPECT_TRUE(wait_page(*s, page(6, 30, 0, "f", 12, line_texts(30))));
}

// A file shorter than the text area moves nowhere; one of exactly LINES
// lines ends with its lines 2 to LINES on the screen, by 'e' and by 'n'.
TEST(View, ShortFilesStopScrolling)
{
    struct Case {
        int lines;
        std::string keys;
        int top;
    };
    const Case cases[] = {
        {3, "n", 0}, {3, harness::key_bytes(Key::Down), 0}, {3, "e", 0},
        {6, "e", 1}, {6, "nnn", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, keys " + c.keys);
        Temp_dir dir;
        dir.write("f", numbered_lines(c.lines));
        auto s = start(dir, {"f"}, 6, 30);
        ASSERT_TRUE(s->wait_row(1, "line 1"));
        s->type(c.keys);
        EXPECT_TRUE(wait_page(*s, page(6, 30, 0, "f", c.top, line_texts(c.lines))));
        s->type("q");
        ASSERT_TRUE(s->wait_exit());
        EXPECT_EQ(s->bells(), 0);
    }
}

// ---- the title ----

TEST(View, LongPathIsCutAtTheRightEdgeAndShownVisibly)
{
    Temp_dir dir;
    const std::string name = cycled(120, "0123456789");
    dir.write(name, "text\n");
    dir.write("a\x1b[7mb", "text\n");
    struct Case {
        std::vector<std::string> args;
        std::string title;
    };
    const Case cases[] = {
        {{name}, title(6, 40, 0, name)},
        {{"a\x1b[7mb"}, "(  6x 40) col 0 view a\\033[7mb"},
        {{"-u", "a\x1b[7mb"}, "(  6x 40) col 0 view a^[[7mb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        auto s = start(dir, c.args, 6, 40, {utf8_locale});
        ASSERT_TRUE(s->wait_row(1, "  1:text"));
        EXPECT_EQ(trimmed(s->row(0)), c.title);
        EXPECT_EQ(trimmed(s->row(1)), "  1:text");
        EXPECT_EQ(s->raw().find("a\x1b[7mb"), std::string::npos);
        s->type("q");
        EXPECT_TRUE(s->wait_exit());
    }
}

// ---- size changes ----

TEST(View, SizeChangeRedrawsInEitherMode)
{
    for (bool own : {true, false}) {
        SCOPED_TRACE(own ? "own handler" : "-r");
        Temp_dir dir;
        dir.write("f", numbered_lines(30));
        std::vector<std::string> args = {"f"};
        if (!own)
            args.insert(args.begin(), "-r");
        auto s = start(dir, args, 6, 30);
        ASSERT_TRUE(wait_page(*s, page(6, 30, 0, "f", 0, line_texts(30))));
        s->type("3n");
        ASSERT_TRUE(wait_page(*s, page(6, 30, 0, "f", 3, line_texts(30))));
        s->resize(10, 40);
        EXPECT_TRUE(wait_page(*s, page(10, 40, 0, "f", 3, line_texts(30))));
        s->resize(4, 20);
        EXPECT_TRUE(wait_page(*s, page(4, 20, 0, "f", 3, line_texts(30))));
        s->type("n");
        EXPECT_TRUE(wait_page(*s, page(4, 20, 0, "f", 4, line_texts(30))));
        s->type("q");
        ASSERT_TRUE(s->wait_exit());
        EXPECT_EQ(s->exit_code(), 0);
        EXPECT_TRUE(s->modes_restored());
    }
}

// A burst of size changes, some arriving while the program draws: the
// screen ends in the last size, none is lost on the way to the key wait.
TEST(View, BurstOfSizeChangesEndsInTheLastSize)
{
    Temp_dir dir;
    dir.write("f", numbered_lines(60));
    auto s = start(dir, {"f"}, 6, 30);
    ASSERT_TRUE(s->wait_row(1, "line 1"));
    for (int i = 0; i < 30; ++i) {
        s->resize(10 + i % 7, 30 + i % 11);
        s->pump();
    }
    s->resize(12, 44);
    EXPECT_TRUE(wait_page(*s, page(12, 44, 0, "f", 0, line_texts(60))));
}

// Without -r the change is followed while the count is being typed, and the
// count goes on.
TEST(View, SizeChangeDuringACount)
{
    Temp_dir dir;
    dir.write("f", numbered_lines(30));
    auto s = start(dir, {"f"}, 6, 30);
    ASSERT_TRUE(s->wait_row(1, "line 1"));
    s->type("1");
    ASSERT_TRUE(s->wait_row(0, "Count: 1"));
    s->resize(8, 30);
    ASSERT_TRUE(s->wait_row(7, "  7:line 7"));
    EXPECT_EQ(trimmed(s->row(0)), "Count: 1");
    s->type("0n");
    EXPECT_TRUE(wait_page(*s, page(8, 30, 0, "f", 10, line_texts(30))));
}

// Tiny screens lose pieces of the picture but nothing else.
TEST(View, TinyScreens)
{
    Temp_dir dir;
    dir.write("f", numbered_lines(30));
    for (auto [rows, cols] : {std::pair{1, 1}, std::pair{2, 3}, std::pair{3, 5}}) {
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"f"}, std::vector<std::string>{"-u", "f"}}) {
            auto s = start(dir, args, rows, cols, {utf8_locale});
            ASSERT_TRUE(s->wait_row(0, "("));
            s->type("nnrlp5n");
            s->resize(rows + 1, cols + 1);
            s->type("eh");
            s->type("q");
            ASSERT_TRUE(s->wait_exit());
            EXPECT_EQ(s->exit_code(), 0);
            EXPECT_TRUE(s->modes_restored());
        }
    }
}

// Lines longer than the widest screen below, each of its own text.
std::vector<std::string> wide_lines(int count)
{
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i)
        out.push_back("line " + std::to_string(i) + " " + cycled(240, "abcdefghijklmnopq"));
    return out;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines)
        out += l + "\n";
    return out;
}

struct Size {
    int rows;
    int cols;
};

// Through tiny, narrow, short and large screens and back: every size shows
// its own whole page (the same top line and shift), and the start size the
// page it began with, with either way of following the change; the keys
// work on, and 'q' ends as ever.
TEST(View, ResizeRoundTripsBringThePageBack)
{
    const std::vector<std::string> lines = wide_lines(120);
    const std::vector<std::vector<Size>> trips = {
        {{1, 1}, {3, 5}, {10, 20}, {60, 200}, {24, 80}},
        {{24, 4}, {24, 80}, {24, 8}, {24, 80}, {2, 80}, {24, 80}, {3, 200}, {24, 80}},
    };
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{}, std::vector<std::string>{"-r"},
          std::vector<std::string>{"-u"}}) {
        for (const std::vector<Size> &trip : trips) {
            SCOPED_TRACE((options.empty() ? std::string("own handler") : options[0]) + ", " +
                         std::to_string(trip.size()) + " sizes");
            Temp_dir dir;
            dir.write("f", joined(lines));
            std::vector<std::string> args = options;
            args.push_back("f");
            auto s = start(dir, args, 24, 80, {utf8_locale});
            ASSERT_TRUE(wait_page(*s, page(24, 80, 0, "f", 0, lines)));
            s->type("7n");
            s->type("rrr");  // a count moves only n and p
            const std::string before = page(24, 80, 3, "f", 7, lines);
            ASSERT_TRUE(wait_page(*s, before));
            for (const Size &size : trip) {
                SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
                s->resize(size.rows, size.cols);
                ASSERT_TRUE(wait_page(*s, page(size.rows, size.cols, 3, "f", 7, lines)));
            }
            EXPECT_EQ(s->text(), before);
            s->type("n");
            EXPECT_TRUE(wait_page(*s, page(24, 80, 3, "f", 8, lines)));
            s->type("q");
            ASSERT_TRUE(s->wait_exit());
            EXPECT_EQ(s->exit_code(), 0);
            EXPECT_TRUE(s->given_back());
        }
    }
}

// A keypad in application mode on a terminal whose description names none
// of its keys (screen's, tmux's) sends ESC O and a letter: keypad 1 is
// ESC O q, which must never read as 'q'. Each is a key the viewer refuses
// with one beep, and the page stays as it was.
TEST(View, KeypadKeysNeverEndTheViewer)
{
    Temp_dir dir;
    dir.write("f", numbered_lines(30));
    Options o;
    o.rows = 6;
    o.cols = 30;
    o.cwd = dir.path;
    o.term = "screen";
    Session s("view", {"f"}, o);
    ASSERT_TRUE(wait_page(s, page(6, 30, 0, "f", 0, line_texts(30))));
    const std::string refused = "qsuwyE";  // keypad 1, 3, 5, 7, 9 and the centre
    int bells = 0;
    for (char k : refused) {
        SCOPED_TRACE(std::string("ESC O ") + k);
        s.type(std::string("\x1bO") + k);
        ++bells;
        ASSERT_TRUE(s.wait_for([&] { return s.bells() == bells; }, "a beep"));
        EXPECT_TRUE(s.running());
    }
    s.type("\x1bOr");  // keypad 2: the down arrow
    EXPECT_TRUE(wait_page(s, page(6, 30, 0, "f", 1, line_texts(30))));
    s.settle(100);
    EXPECT_EQ(s.bells(), bells);
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// ---- the terminal's own scrolling ----

namespace {

// Writes f into dir: a hundred lines "text of line 0001" and on, each
// unlike the others at its end; returns the lines.
std::vector<std::string> write_hundred_lines(Temp_dir &dir)
{
    std::string bytes;
    std::vector<std::string> lines;
    for (int i = 1; i <= 100; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "text of line %04d", i);
        lines.push_back(text);
        bytes += std::string(text) + "\n";
    }
    dir.write("f", bytes);
    return lines;
}

}  // namespace

// After 'n' and 'p' the terminal scrolls the text rows: only the line that
// comes into view is sent, none of those already on the screen.
TEST(View, ScrollingMovesTheTerminalsRows)
{
    Temp_dir dir;
    const std::vector<std::string> lines = write_hundred_lines(dir);
    auto s = start(dir, {"f"}, 24, 80);
    ASSERT_TRUE(wait_page(*s, page(24, 80, 0, "f", 0, lines)));

    struct Case {
        std::string keys;
        int top;
        int arriving;  // the line index that comes into view
    };
    const Case cases[] = {{"n", 1, 23}, {"p", 0, 0}, {"3n", 3, 25}};
    int top = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        std::size_t mark = s->raw().size();
        s->type(c.keys);
        ASSERT_TRUE(wait_page(*s, page(24, 80, 0, "f", c.top, lines)));
        std::string sent = s->raw().substr(mark);
        EXPECT_NE(sent.find(lines[static_cast<std::size_t>(c.arriving)]), std::string::npos);
        // every row that was on the screen before and still is
        for (int i = std::max(top, c.top); i < std::min(top, c.top) + 23; ++i) {
            if (i == c.arriving)
                continue;
            EXPECT_EQ(sent.find(lines[static_cast<std::size_t>(i)]), std::string::npos)
                << "repainted: " << lines[static_cast<std::size_t>(i)];
        }
        top = c.top;
    }
}

// Each refresh goes out in one write, so that a terminal never shows half
// a page: the first page whole, then each key's change (a count typed, a
// screenful forward, a shift sideways).
TEST(View, EachRefreshIsOneWrite)
{
    SKIP_WITHOUT_TOOL("/usr/bin/strace");
    if (!harness::strace_runs())
        GTEST_SKIP() << "strace cannot trace here";
    Temp_dir dir;
    const std::vector<std::string> lines = write_hundred_lines(dir);
    const std::string log = dir.path + "/calls";
    Options o;
    o.cwd = dir.path;
    Session s("/usr/bin/strace",
              {"-o", log, "-e", "trace=read,write", "-e", "signal=none", "-s", "100000",
               harness::program_path("view"), "f"},
              o);
    ASSERT_TRUE(wait_page(s, page(24, 80, 0, "f", 0, lines)));
    s.type("23n");
    ASSERT_TRUE(wait_page(s, page(24, 80, 0, "f", 23, lines)));
    s.key(Key::Right);
    ASSERT_TRUE(wait_page(s, page(24, 80, 1, "f", 23, lines)));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());

    // the writes to the terminal between one key read and the next
    std::ifstream in(log);
    std::vector<std::vector<std::string>> after_key(1);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 8, "read(0, ") == 0)
            after_key.emplace_back();
        else if (line.compare(0, 9, "write(1, ") == 0)
            after_key.back().push_back(line);
    }
    // seven keys (ESC O C or ESC [ C is three reads), the last one q
    ASSERT_EQ(after_key.size(), 8u);
    auto whole_page = std::find_if(after_key[0].begin(), after_key[0].end(),
                                   [](const std::string &w) {
                                       return w.find("1:text of line 0001") != std::string::npos;
                                   });
    ASSERT_NE(whole_page, after_key[0].end());
    EXPECT_NE(whole_page->find("23:text of line 0023"), std::string::npos)
        << "the first page is cut after:\n" << *whole_page;
    for (std::size_t k = 1; k + 1 < after_key.size(); ++k) {
        SCOPED_TRACE("key read " + std::to_string(k));
        EXPECT_LE(after_key[k].size(), 1u);
    }
}

// ---- signals ----

TEST(View, InterruptRestoresTheTerminalWithStatus1)
{
    Temp_dir dir;
    dir.write("f", numbered_lines(30));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"f"}, std::vector<std::string>{"-r", "f"}}) {
        SCOPED_TRACE(args.size() == 1 ? "own handler" : "-r");
        auto s = start(dir, args, 6, 30);
        ASSERT_TRUE(s->wait_row(1, "line 1"));
        s->type("2");  // halfway through a count
        ASSERT_TRUE(s->wait_row(0, "Count: 2"));
        s->signal(SIGINT);
        ASSERT_TRUE(s->wait_exit());
        EXPECT_EQ(s->exit_code(), 1);
        EXPECT_TRUE(s->modes_restored());
    }
}

}  // namespace
