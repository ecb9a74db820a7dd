// ^Z noted and carried out in the main loop, for programs of several
// screens.
#include <csignal>
#include <cstdio>
#include <signal.h>

#include <curses.h>

#include "common.h"

namespace {

volatile std::sig_atomic_t suspend_noted = 0;  // ^Z came, not yet acted on
volatile std::sig_atomic_t continued = 0;      // SIGCONT came: the terminal to take again

void note(int)
{
    suspend_noted = 1;
}

void note_continue(int)
{
    continued = 1;
}

void install(int sig, void (*handler)(int), int flags, struct sigaction *old)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, old);
}

void install(void (*handler)(int), struct sigaction *old)
{
    install(SIGTSTP, handler, 0, old);
}

// Stops the program by the default action of SIGTSTP, as a program without
// a handler is, and puts the handler back once it is continued.
void stop_by_default()
{
    struct sigaction mine {};
    install(SIG_DFL, &mine);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &mine, nullptr);
}

}  // namespace

void note_suspend()
{
    struct sigaction old {};
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
        return;
    install(note, nullptr);
}

bool suspend_if_noted()
{
    if (suspend_noted == 0)
        return false;
    suspend_noted = 0;
    endwin();
    std::fflush(stdout);
    stop_by_default();
    // after endwin the next refresh puts the modes back, and curscr the
    // whole picture
    wrefresh(curscr);
    return true;
}

void trap_stop_and_continue()
{
    struct sigaction old {};
    // with SA_RESTART a write under way goes on once the note is made
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
        install(SIGTSTP, note, SA_RESTART, nullptr);
    install(SIGCONT, note_continue, SA_RESTART, nullptr);
}

bool stop_or_continue_if_noted(void (*give_back)(), void (*take_again)())
{
    if (suspend_noted != 0) {
        suspend_noted = 0;
        give_back();
        stop_by_default();
    } else if (continued == 0) {
        return false;
    }
    continued = 0;
    std::clearerr(stdout);
    take_again();
    return true;
}
