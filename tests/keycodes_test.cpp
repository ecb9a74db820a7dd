// keycodes end to end: the whole list from a run without a terminal (its
// length, first and last lines, the octal field, names and the lines of
// codes without one), the same list on a terminal, and a failed write.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no newline>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

TEST(Keycodes, ListsEveryCodeFromMinusOneTo511WithoutATerminal)
{
    harness::Batch b = harness::run_batch("keycodes");
    ASSERT_FALSE(b.timed_out);
    EXPECT_EQ(b.exit_code, 0);
    EXPECT_EQ(b.err, "");
    EXPECT_FALSE(b.touched_terminal);

    std::vector<std::string> lines = lines_of(b.out);
    ASSERT_EQ(lines.size(), 513u);
    EXPECT_EQ(lines.front(), "-1(37777777777):-1");
    EXPECT_EQ(lines.back(), "511(  777):(none)");

    struct Case {
        int code;
        const char *line;
    };
    constexpr Case cases[] = {
        {0, "0(    0):^@"},
        {7, "7(    7):^G"},
        {8, "8(   10):^H"},
        {32, "32(   40): "},
        {65, "65(  101):A"},
        {127, "127(  177):^?"},
        {128, "128(  200):M-^@"},
        {255, "255(  377):M-^?"},
        {256, "256(  400):(none)"},
        {257, "257(  401):KEY_BREAK"},
        {258, "258(  402):KEY_DOWN"},
        {265, "265(  411):KEY_F(1)"},
        {410, "410(  632):KEY_RESIZE"},
        {411, "411(  633):(none)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(lines[c.code + 1], c.line);
    }

    // every line in order, the octal field five wide from 0 up
    for (int i = 0; i <= 511; ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "%d(%5o):", i, static_cast<unsigned>(i));
        const std::string &line = lines[i + 1];
        ASSERT_EQ(line.compare(0, std::strlen(head), head), 0) << line;
        EXPECT_GT(line.size(), std::strlen(head)) << "no name: " << line;
    }
}

// On a terminal the list is the same text, and the terminal is left alone.
TEST(Keycodes, OnATerminalWritesOnlyTheList)
{
    harness::Batch b = harness::run_batch("keycodes");
    ASSERT_EQ(b.exit_code, 0);
    harness::Session s("keycodes");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
    std::string expected;
    for (char ch : b.out) {
        if (ch == '\n')
            expected += '\r';
        expected += ch;
    }
    EXPECT_EQ(s.raw(), expected);
}

// A list that cannot be written is no success.
TEST(Keycodes, FullOutputEndsWithStatusOne)
{
    std::string path = harness::program_path("keycodes");
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int full = open("/dev/full", O_WRONLY);
        dup2(full, 1);
        dup2(err_pipe[1], 2);
        close(err_pipe[0]);
        execl(path.c_str(), "keycodes", static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    close(err_pipe[1]);
    std::string err;
    char buf[256];
    ssize_t n;
    while ((n = read(err_pipe[0], buf, sizeof buf)) > 0)
        err.append(buf, static_cast<std::size_t>(n));
    close(err_pipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, "keycodes: cannot write the list: No space left on device\n");
}
