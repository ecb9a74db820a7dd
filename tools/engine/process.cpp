// The process side of the engine: a program started with a checked fork
// and a pipe that brings back why its exec failed, reaped, and signalled
// only while its id is still its own.
#include "engine.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef SUITE_FAKETIME_LIBRARY
#error "SUITE_FAKETIME_LIBRARY: the build names the time library"
#endif

namespace engine {

const char *const faketime_library = SUITE_FAKETIME_LIBRARY;

namespace {

// What the child did last before it failed, sent back with errno.
enum Stage { STAGE_DESCRIPTORS, STAGE_INPUT, STAGE_DIRECTORY, STAGE_EXEC };

struct Failure {
    int stage;
    int error;
};

// What the child's descriptors 0, 1 and 2 become; -1 for standard input:
// /dev/null (or the Launch's stdin_path).
struct Standard_fds {
    int in = -1;
    int out = -1;
    int err = -1;
    bool controlling = false;  // in is the terminal to take as controlling terminal
};

[[noreturn]] void fail_in_child(int report_fd, Stage stage)
{
    Failure f{stage, errno};
    ssize_t w = write(report_fd, &f, sizeof f);
    (void)w;
    _exit(127);
}

// A descriptor moved above the standard ones, so that setting one of those
// cannot close another still to be used (a caller started with 0, 1 or 2
// closed may hold its terminal there).
int above_standard(int fd)
{
    return fd >= 0 && fd <= STDERR_FILENO ? fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1) : fd;
}

// After the fork, in the child: only calls that are safe there.
[[noreturn]] void become_program(const Launch &l, Standard_fds fds, char *const *argv,
                                 char *const *envp, int report_fd)
{
    setsid();
    if (fds.controlling)
        ioctl(fds.in, TIOCSCTTY, 0);
    fds.in = above_standard(fds.in);
    fds.out = above_standard(fds.out);
    fds.err = above_standard(fds.err);
    if (!l.stdin_path.empty())
        fds.in = open(l.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
    else if (fds.in < 0)
        fds.in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fds.in < 0)
        fail_in_child(report_fd, STAGE_INPUT);
    if (fds.out < 0 || fds.err < 0 || dup2(fds.in, STDIN_FILENO) < 0 ||
        dup2(fds.out, STDOUT_FILENO) < 0 || dup2(fds.err, STDERR_FILENO) < 0)
        fail_in_child(report_fd, STAGE_DESCRIPTORS);

    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &by_default, nullptr);
    if (l.no_core) {
        rlimit none_at_all{0, 0};
        setrlimit(RLIMIT_CORE, &none_at_all);
    }
    if (l.file_size_limit >= 0) {
        rlimit lim{static_cast<rlim_t>(l.file_size_limit), static_cast<rlim_t>(l.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0)
        fail_in_child(report_fd, STAGE_DIRECTORY);
    execve(l.path.c_str(), argv, envp);
    fail_in_child(report_fd, STAGE_EXEC);
}

std::string failure_text(const Launch &l, const Failure &f)
{
    std::string what;
    switch (f.stage) {
    case STAGE_DESCRIPTORS: what = "cannot set up the standard descriptors"; break;
    case STAGE_INPUT:
        what = "cannot open " + (l.stdin_path.empty() ? std::string("/dev/null") : l.stdin_path);
        break;
    case STAGE_DIRECTORY: what = "cannot enter " + l.cwd; break;
    default: what = "cannot run " + l.path; break;
    }
    return what + ": " + std::strerror(f.error);
}

// The child's failure before or at its exec, read from the report pipe;
// false when the exec succeeded (the pipe closed on it, empty).
bool read_failure(int report_fd, Failure &f)
{
    ssize_t n;
    do {
        n = read(report_fd, &f, sizeof f);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof f);
}

// Where "NAME=..." stands in an environment; its size when nowhere.
std::size_t find_variable(const std::vector<std::string> &env, const std::string &name)
{
    std::size_t i = 0;
    for (; i < env.size(); ++i) {
        const std::string &e = env[i];
        if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
            break;
    }
    return i;
}

// NAME=value in place of any NAME there was.
void set_variable(std::vector<std::string> &env, const std::string &name, const std::string &value)
{
    std::size_t i = find_variable(env, name);
    if (i == env.size())
        env.push_back(name + "=" + value);
    else
        env[i] = name + "=" + value;
}

bool start(Child &c, const Launch &l, const Standard_fds &fds, std::string &why)
{
    c = Child{};
    // argv and the environment are made before the fork: after it, in the
    // child of a process that may have threads, nothing may allocate
    std::vector<std::string> env = l.env;
    if (!l.faketime.empty()) {
        // beside a library the environment already preloads, not instead
        std::string preload = faketime_library;
        if (std::size_t i = find_variable(env, "LD_PRELOAD"); i < env.size())
            preload += ":" + env[i].substr(std::strlen("LD_PRELOAD="));
        set_variable(env, "LD_PRELOAD", preload);
        set_variable(env, "FAKETIME", l.faketime);
        set_variable(env, "FAKETIME_NO_CACHE", "1");
#if defined(__SANITIZE_ADDRESS__)
        // a sanitizer build's program refuses to start with a library
        // preloaded before the sanitizer's own, unless told that the order
        // does not matter here
        std::string asan = "verify_asan_link_order=0";
        if (std::size_t i = find_variable(env, "ASAN_OPTIONS"); i < env.size())
            asan = env[i].substr(std::strlen("ASAN_OPTIONS=")) + ":" + asan;
        set_variable(env, "ASAN_OPTIONS", asan);
#endif
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(l.path.c_str()));
    for (const std::string &a : l.args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        become_program(l, fds, argv.data(), envp.data(), report[1]);
    }
    int fork_error = errno;
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        why = std::string("fork: ") + std::strerror(fork_error);
        return false;
    }
    c.pid = pid;
    c.faketime = !l.faketime.empty();
    Failure f{};
    bool failed = read_failure(report[0], f);
    close(report[0]);
    if (failed) {
        reap(c, true);
        why = failure_text(l, f);
        return false;
    }
    return true;
}

void remove_faketime_leftovers(pid_t pid)
{
    std::string id = std::to_string(pid);
    unlink(("/dev/shm/faketime_shm_" + id).c_str());
    unlink(("/dev/shm/sem.faketime_sem_" + id).c_str());
}

}  // namespace

bool start_on_terminal(Child &c, const Terminal &t, const Launch &l, std::string &why)
{
    if (t.slave < 0) {
        c = Child{};
        why = "the terminal is closed";
        return false;
    }
    Standard_fds fds;
    fds.in = fds.out = fds.err = t.slave;
    fds.controlling = true;
    return start(c, l, fds, why);
}

bool start_detached(Child &c, const Launch &l, int out_fd, int err_fd, std::string &why)
{
    Standard_fds fds;
    fds.out = out_fd;
    fds.err = err_fd;
    return start(c, l, fds, why);
}

bool has_ended(const Child &c)
{
    if (c.ended)
        return true;
    if (c.pid <= 0)
        return false;
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == c.pid;
}

bool reap(Child &c, bool block)
{
    if (c.ended || c.pid <= 0)
        return c.ended;
    int st = 0;
    pid_t r;
    do {
        r = waitpid(c.pid, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != c.pid)
        return false;
    c.ended = true;
    c.status = st;
    if (c.faketime)
        remove_faketime_leftovers(c.pid);
    return true;
}

bool send_signal(const Child &c, int sig)
{
    if (c.pid <= 0 || c.ended)
        return false;
    return kill(c.pid, sig) == 0;
}

void kill_and_reap(Child &c)
{
    if (send_signal(c, SIGKILL))
        reap(c, true);
}

}  // namespace engine
