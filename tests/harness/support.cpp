// The pieces of support.h.
#include "support.h"
#include "harness.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <filesystem>
#include <system_error>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <poll.h>
#include <fcntl.h>

#include <gtest/gtest.h>

#include <curses.h>
#include <term.h>

namespace harness {

Generator::Generator(unsigned seed)
{
    std::int64_t word = seed == 0 ? 1 : seed;
    r[0] = static_cast<std::uint32_t>(word);
    for (int k = 1; k < 31; ++k) {
        word = (16807 * word) % 2147483647;
        if (word < 0)
            word += 2147483647;
        r[k] = static_cast<std::uint32_t>(word);
    }
    for (int k = 31; k < 34; ++k)
        r[k] = r[k - 31];
    i = 34;
    for (int k = 34; k < 344; ++k)
        next_word();
}

std::uint32_t Generator::next_word()
{
    std::uint32_t v = r[(i + 3) % 34] + r[(i + 31) % 34];
    r[i % 34] = v;
    ++i;
    return v;
}

std::map<std::string, std::string> string_capabilities(const std::string &term,
                                                       const std::vector<std::string> &names)
{
    setenv("TERMINFO_DIRS",
           SUITE_TERMINFO_DIR ":/etc/terminfo:/lib/terminfo:/usr/share/terminfo", 1);
    std::map<std::string, std::string> found;
    TERMINAL *saved = cur_term;
    int err = 0;
    if (setupterm(term.c_str(), 2, &err) != OK) {
        ADD_FAILURE() << "no description " << term;
        return found;
    }
    for (const std::string &name : names) {
        const char *s = tigetstr(name.c_str());
        found[name] = s != nullptr && s != reinterpret_cast<const char *>(-1) ? s : "";
    }
    del_curterm(cur_term);
    if (saved != nullptr)
        set_curterm(saved);
    return found;
}

Temp_dir::Temp_dir(const std::string &prefix)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr)
        path = name.data();
    else
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
}

std::string Temp_dir::file(const std::string &name) const
{
    return path + "/" + name;
}

std::string Temp_dir::write(const std::string &name, const std::string &text) const
{
    std::string where = file(name);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(where).parent_path(), ignored);
    std::ofstream out(where, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        ADD_FAILURE() << "cannot write " << where;
    return where;
}

std::string Temp_dir::read(const std::string &name) const
{
    std::ifstream in(file(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Temp_dir::exists(const std::string &name) const
{
    return access(file(name).c_str(), F_OK) == 0;
}

Temp_dir::~Temp_dir()
{
    if (path.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> listed_programs()
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < program_row_count; ++i)
        names.push_back(program_rows[i].name);
    return names;
}

bool built(const std::string &program)
{
    return access(program_path(program).c_str(), X_OK) == 0;
}

testing::AssertionResult resizes_keep_the_screen(Session &s,
                                                 const std::vector<std::pair<int, int>> &sizes,
                                                 const std::string &text, int row, int col)
{
    for (auto [rows, cols] : sizes) {
        std::string size = std::to_string(cols) + "x" + std::to_string(rows);
        s.resize(rows, cols);
        s.settle();
        if (!s.running())
            return testing::AssertionFailure() << "it ended at " << size << "\n" << s.dump();
        if (rows != 24 || cols != 80)
            continue;
        testing::AssertionResult back = s.wait_for(
            [&] { return s.text() == text && s.cursor_row() == row && s.cursor_col() == col; },
            "the screen back at " + size);
        if (!back)
            return back;
    }
    return testing::AssertionSuccess();
}

Shell_output run_shell(const std::string &command)
{
    Shell_output r;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        r.out.append(buf, n);
    int st = pclose(pipe);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string shell_quoted(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool stopped(pid_t pid)
{
    std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
    // the name in parentheses may hold blanks and parentheses itself
    std::size_t close = text.rfind(')');
    return close != std::string::npos && text.compare(close, 4, ") T ") == 0;
}

testing::AssertionResult stop_and_continue(Session &s, const std::string &clear)
{
    std::size_t clears = s.count_raw(clear);
    s.signal(SIGSTOP);
    testing::AssertionResult halted =
        s.wait_for([&] { return stopped(s.pid()); }, "the program stopped");
    if (!halted)
        return halted;
    s.signal(SIGCONT);
    return s.wait_for([&] { return s.count_raw(clear) > clears; }, "the screen painted again");
}

bool on_path(const std::string &tool)
{
    if (tool.find('/') != std::string::npos)
        return access(tool.c_str(), X_OK) == 0;
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t from = 0;;) {
        std::size_t to = dirs.find(':', from);
        std::string dir = dirs.substr(from, to == std::string::npos ? std::string::npos : to - from);
        if (access(((dir.empty() ? "." : dir) + "/" + tool).c_str(), X_OK) == 0)
            return true;
        if (to == std::string::npos)
            return false;
        from = to + 1;
    }
}

bool strace_runs()
{
    return access("/usr/bin/strace", X_OK) == 0 &&
           std::system("/usr/bin/strace -o /dev/null /bin/true > /dev/null 2>&1") == 0;
}

bool ends_placing_the_cursor(std::string out)
{
    for (bool trimmed = true; trimmed && !out.empty();) {
        trimmed = false;
        if (out.back() == '\x0f') {
            out.pop_back();
            trimmed = true;
        } else if (out.size() >= 3 && out[out.size() - 3] == '\x1b' &&
                   out[out.size() - 2] == '(') {
            out.resize(out.size() - 3);
            trimmed = true;
        } else if (out.back() == 'm') {
            std::size_t esc = out.rfind("\x1b[");
            if (esc != std::string::npos &&
                out.find_first_not_of("0123456789;", esc + 2) == out.size() - 1) {
                out.resize(esc);
                trimmed = true;
            }
        }
    }
    if (out.empty())
        return false;
    char last = out.back();
    if (last == '\r' || last == '\b' || last == '\n')
        return true;
    std::size_t esc = out.rfind("\x1b[");
    return esc != std::string::npos && std::string("HfdGABCD").find(last) != std::string::npos &&
           out.find_first_not_of("0123456789;", esc + 2) == out.size() - 1;
}

X_server::X_server()
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::string fd = std::to_string(fds[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
              "1024x768x24", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    // the server writes its display's number once it takes connections
    std::string number;
    using std::chrono::steady_clock;
    auto until = steady_clock::now() + std::chrono::milliseconds(static_cast<long>(deadline(20) * 1000));
    while (number.find('\n') == std::string::npos && steady_clock::now() < until) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') != std::string::npos)
        display = ":" + number.substr(0, number.find('\n'));
}

X_server::~X_server()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace harness
