// The signals as start_program installs them: noted for the loop, or
// ending the program as they would have, with the terminal given back.
#include <array>
#include <csignal>
#include <cstdio>
#include <signal.h>
#include <unistd.h>

#include "internal.h"

volatile std::sig_atomic_t caught_signal = 0;

namespace {

// The crash signals; each gives the terminal back and then ends the program
// as it would have without us.
constexpr std::array<int, 6> crash_signals = {
    {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV}};

// Of the first signals (SIGHUP to SIGTERM), those that either end the
// program by default or that the library would catch to end it with status
// 1 (SIGINT and SIGTERM): unless the program notes them, they give the
// terminal back and end it as the signal does.
constexpr std::array<int, 4> ending_signals = {{SIGHUP, SIGINT, SIGQUIT, SIGTERM}};

// What each crash signal did before us (the default, or a sanitizer's
// report), put back by the handler.
std::array<struct sigaction, NSIG> earlier_actions{};

volatile std::sig_atomic_t continued = 0;  // SIGCONT came: modes and screen to put back

void note_signal(int sig)
{
    caught_signal = sig;
}

void note_continue(int)
{
    continued = 1;
}

void do_nothing(int) {}

bool ignored(int sig)
{
    struct sigaction old {};
    return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void install(int sig, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(sig, &action, nullptr);
}

// Ends the process by sig, with the calls a handler may make: the default
// action back, the signal let through (a handler runs with it blocked),
// and sent again.
[[noreturn]] void resend(int sig)
{
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(sig, &plain, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(sig);
    // a signal whose default is not to end the process
    _exit(1);
}

// Gives the terminal back and lets the signal end the program: a fault
// returns to the faulting instruction, which faults again under the earlier
// action (a sanitizer then reports it where it happened); a signal sent by
// kill or raise is raised again with its default action.
void give_back_and_resend(int sig, siginfo_t *info, void *)
{
    restore_terminal_in_signal();
    bool fault = info != nullptr && info->si_code > 0 &&
                 (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE);
    if (fault) {
        sigaction(sig, &earlier_actions[static_cast<std::size_t>(sig)], nullptr);
        return;
    }
    // a signal sent, not a fault: it ends the program as it always would,
    // not as a sanitizer's report of a crash
    resend(sig);
}

void give_back_on(int sig)
{
    struct sigaction action {};
    action.sa_sigaction = give_back_and_resend;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    if (sigaction(sig, &action, &earlier_actions[static_cast<std::size_t>(sig)]) != 0)
        return;
    if (earlier_actions[static_cast<std::size_t>(sig)].sa_handler == SIG_IGN)
        sigaction(sig, &earlier_actions[static_cast<std::size_t>(sig)], nullptr);
}

template <std::size_t N>
bool one_of(const std::array<int, N> &signals, int sig)
{
    for (int s : signals) {
        if (s == sig)
            return true;
    }
    return false;
}

}  // namespace

void install_signals(unsigned flags)
{
    for (int sig : crash_signals)
        give_back_on(sig);
    for (int sig = SIGHUP; sig <= SIGTERM; ++sig) {
        if (ignored(sig) || one_of(crash_signals, sig))
            continue;
        bool noted = (flags & NOTE_FIRST_SIGNALS) != 0 ||
                     (sig == SIGINT && (flags & NOTE_SIGINT) != 0) ||
                     (sig == SIGTERM && (flags & NOTE_SIGTERM) != 0);
        // a handler of ours also keeps the library's out: it installs its
        // own for SIGINT and SIGTERM only where it finds the default
        if (noted)
            install(sig, note_signal);
        else if (one_of(ending_signals, sig))
            give_back_on(sig);
    }
    // a stop the library did not see (kill -STOP) leaves the shell's modes
    // and its screen behind; the next key read puts ours back
    if ((flags & OWN_TERMINAL_SET_UP) == 0)
        install(SIGCONT, note_continue);
}

bool take_continued()
{
    if (continued == 0)
        return false;
    continued = 0;
    return true;
}

void end_by_signal(int sig)
{
    // output still in stdio's buffers would die with the process
    std::fflush(nullptr);
    resend(sig);
}

void interrupt_only(int sig)
{
    install(sig, do_nothing);
}
