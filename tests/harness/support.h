// Pieces that several program tests are made of, beside the harness itself.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "harness.h"
// the table of programs, as the build compiles it in
#include "program_table.h"

namespace harness {

// The C library's rand() (its additive feedback generator), as a plain
// value that a copied model takes along. Generator(seed) starts where
// srand(seed) does; unseeded, rand() behaves as after srand(1).
struct Generator {
    std::array<std::uint32_t, 34> r{};  // the last 34 values, by index % 34
    long i = 0;

    explicit Generator(unsigned seed = 1);
    std::uint32_t next_word();
    int rand() { return static_cast<int>(next_word() >> 1); }
    // rand() & 0x7fff as a fraction of 32768, as the programs scale it
    float unit() { return static_cast<float>(rand() & 0x7fff) / 32768.0f; }
};

// The string capabilities `names` of terminal type `term`, as terminfo
// holds them (the suite's own descriptions first, then the system's), by
// name; "" for one the description lacks. A type with no description fails
// the test and gives "" for all.
std::map<std::string, std::string> string_capabilities(const std::string &term,
                                                       const std::vector<std::string> &names);

// The programs of the table the build compiles in (programs/index.txt), in
// its order, the launcher and the tour (its last rows) included.
std::vector<std::string> listed_programs();

// The program is built in this tree.
bool built(const std::string &program);

// A directory of the test's own, $TMPDIR/PREFIX-XXXXXX (/tmp without TMPDIR),
// removed with everything in it when the test is done. path is "" when it
// could not be made (errno says why; the test fails).
struct Temp_dir {
    std::string path;

    explicit Temp_dir(const std::string &prefix);
    ~Temp_dir();
    Temp_dir(const Temp_dir &) = delete;
    Temp_dir &operator=(const Temp_dir &) = delete;

    // path/name
    std::string file(const std::string &name) const;
    // Writes text to path/name, bytes as they are (directories on the way
    // are made); a failure fails the test. Returns the file's path.
    std::string write(const std::string &name, const std::string &text) const;
    // The bytes of path/name, "" when there is no such file.
    std::string read(const std::string &name) const;
    bool exists(const std::string &name) const;
};

// Resizes s through sizes (rows, cols), letting each settle; the program
// must run on all the while, and at every 24x80 among them show text again
// with the cursor at (row, col).
testing::AssertionResult resizes_keep_the_screen(Session &s,
                                                 const std::vector<std::pair<int, int>> &sizes,
                                                 const std::string &text, int row, int col);

// A shell command line's standard output and status (-1 when it did not
// exit); its errors go where the test's do.
struct Shell_output {
    int status = -1;
    std::string out;
};
Shell_output run_shell(const std::string &command);

// s quoted for the shell, as one word.
std::string shell_quoted(const std::string &s);

// The process is stopped (its state in /proc is T).
bool stopped(pid_t pid);

// kill -STOP, then SIGCONT once the program has stopped: it must paint the
// screen again whole (send clear once more).
testing::AssertionResult stop_and_continue(Session &s, const std::string &clear = "\x1b[H\x1b[2J");

// The tool is installed: a program of that name on PATH (or that path,
// when it has a slash).
bool on_path(const std::string &tool);

// Skips the test when a tool it needs is not installed, in the words by
// which ./test knows such a skip ("missing tool: NAME"): under CI=true,
// whose set-up installs every tool, ./test fails the run for it. More words
// may follow: SKIP_WITHOUT_TOOL("tmux") << " (the tests in tmux)";
#define SKIP_WITHOUT_TOOL(tool)                 \
    if (harness::on_path(tool)) {               \
    } else                                      \
        GTEST_SKIP() << "missing tool: " << (tool)

// strace is installed and may trace here (a container can keep ptrace out).
bool strace_runs();

// Output ends by placing the cursor: after its last change, once the
// attribute and character-set resets at the very end are left aside, it
// moves the cursor (an address, a row or column move, a step, CR, BS or LF).
// What a program that leaves its hidden cursor where the update ends
// (leaveok) never does.
bool ends_placing_the_cursor(std::string out);

// An X server of the test's own (Xvfb), on a display it picks itself;
// display is "" when it did not start within its deadline. It is ended
// with the test.
struct X_server {
    pid_t pid = -1;
    std::string display;  // ":N"

    X_server();
    ~X_server();
    X_server(const X_server &) = delete;
    X_server &operator=(const X_server &) = delete;
};

}  // namespace harness
