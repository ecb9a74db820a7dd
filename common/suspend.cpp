// ^Z noted and carried out in the main loop, for programs of several
// screens.
#include <csignal>
#include <cstdio>
#include <signal.h>

#include <curses.h>

#include "common.h"

namespace {

volatile std::sig_atomic_t suspend_noted = 0;  // ^Z came, not yet acted on

void note(int)
{
    suspend_noted = 1;
}

void install(void (*handler)(int), struct sigaction *old)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGTSTP, &action, old);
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
    // stopped by the default action, as a program without a handler is
    struct sigaction mine {};
    install(SIG_DFL, &mine);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &mine, nullptr);
    // after endwin the next refresh puts the modes back, and curscr the
    // whole picture
    wrefresh(curscr);
    return true;
}
