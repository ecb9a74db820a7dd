// The tour played inside a terminal it starts itself (a private tmux
// server, a screen session, an xterm on $DISPLAY), unattended: the same
// command line runs there without --through, judges that terminal's screen,
// and hands its table (and its messages) back through files, which are
// shown here; its exit status is the tour's. Every other file it writes
// (--json, --record, --pictures) it writes where it was asked to.
#include <array>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// before curses, whose type SCREEN its enumerator would hide
#include "readback.h"

#include "common.h"
#include "tour.h"

namespace tour {

namespace {

std::string quoted(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string self_path()
{
    std::array<char, PATH_MAX> buf{};
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        die("/proc/self/exe:");
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

}  // namespace

void play_through(int argc, char **argv, std::size_t scripts)
{
    Through through = Through::TMUX;
    through_from_name(options.through, through);
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tour-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        die("%s:", pattern.c_str());
    std::string dir = name.data();
    std::string table = dir + "/table";
    std::string errors = dir + "/errors";
    std::array<char, PATH_MAX> cwd{};
    if (getcwd(cwd.data(), cwd.size()) == nullptr)
        die("the working directory:");

    // the same command line, where this one runs, less --through
    std::string command = "cd " + quoted(cwd.data()) + " && exec " + quoted(self_path());
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--through") == 0) {
            ++i;
            continue;
        }
        command += " " + quoted(argv[i]);
    }
    command += " --table " + quoted(table) + " 2>" + quoted(errors);

    // the wait for the terminal does not look at the signals noted: ^C ends
    // it at once (what runs in the terminal ends with its own programs)
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    int rows = options.rows > 0 ? options.rows : expected_rows;
    int cols = options.rows > 0 ? options.cols : expected_cols;
    double timeout = (static_cast<double>(scripts) * run_seconds + 60) * setting.wait_scale;
    // xterm's own type has 8 colours: the programs are given the 256 of
    // the expected screens, which it has (tmux and screen say so themselves)
    Through_run run = run_through(through, command, rows, cols, timeout,
                                  through == Through::XTERM ? "xterm-256color" : "");

    std::string shown = file_text(table);
    std::string said = file_text(errors);
    unlink(table.c_str());
    unlink(errors.c_str());
    rmdir(dir.c_str());
    std::fputs(said.c_str(), stderr);
    std::fputs(shown.c_str(), stdout);
    if (!options.table.empty())
        write_output(options.table, shown);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        die("standard output:");
    if (!run.ran)
        die("%s", run.why.c_str());
    std::exit(run.status);
}

}  // namespace tour
