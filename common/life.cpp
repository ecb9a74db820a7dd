// The life cycle every program shares: its start (name, --help, --version,
// terminal check, signals), its ways out and its key reads.
#include "common.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>

#include <curses.h>

namespace {

const char *name_for_messages = "curses-suite";  // replaced by start_program
Life_cycle choices{};                             // as start_program was told
bool restored = false;                            // the restore has run
bool stepping = false;                            // 's' given to read_frame_key

// The crash signals; each gives the terminal back and then ends the program
// as it would have without us.
constexpr std::array<int, 6> crash_signals = {
    {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV}};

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
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(sig, &plain, nullptr);
    raise(sig);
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

bool is_crash_signal(int sig)
{
    for (int s : crash_signals) {
        if (s == sig)
            return true;
    }
    return false;
}

void install_signals(unsigned flags)
{
    for (int sig : crash_signals)
        give_back_on(sig);
    for (int sig = SIGHUP; sig <= SIGTERM; ++sig) {
        if (ignored(sig) || is_crash_signal(sig))
            continue;
        bool noted = (flags & NOTE_FIRST_SIGNALS) != 0 ||
                     (sig == SIGINT && (flags & NOTE_SIGINT) != 0) ||
                     (sig == SIGTERM && (flags & NOTE_SIGTERM) != 0);
        if (noted)
            install(sig, note_signal);
        else if (sig == SIGHUP || sig == SIGQUIT)
            give_back_on(sig);
    }
    // a stop the library did not see (kill -STOP) leaves the shell's modes
    // and its screen behind; the next key read puts ours back
    if ((flags & OWN_TERMINAL_SET_UP) == 0)
        install(SIGCONT, note_continue);
}

void default_restore()
{
    curs_set(1);
    endwin();
}

void print_help(const Program_row *row)
{
    std::printf("usage: %s\n%s\nkeys: %s\n", row->synopsis, row->line, row->keys);
}

// --help and --version, alone on the command line, answer and end.
void answer_help_and_version(int argc, char **argv)
{
    if (argc != 2)
        return;
    bool help = std::strcmp(argv[1], "--help") == 0;
    bool version = std::strcmp(argv[1], "--version") == 0;
    if (!help && !version)
        return;
    const Program_row *row = find_program_row(name_for_messages);
    if (help && row != nullptr)
        print_help(row);
    else
        std::printf("%s (%s) %s\n", name_for_messages, suite_name, suite_version);
    // a full disk must not look like a text written
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", name_for_messages,
                     std::strerror(errno));
        std::exit(1);
    }
    std::exit(0);
}

}  // namespace

int start_program(const char *name, int argc, char **argv, Life_cycle life)
{
    name_for_messages = name;
    choices = life;
    answer_help_and_version(argc, argv);
    if ((life.flags & NO_TERMINAL) == 0) {
        if ((life.flags & OWN_TERMINAL_SET_UP) == 0)
            require_cursor_motion(name);
        save_terminal_modes();
        install_signals(life.flags);
    }
    if ((life.flags & WORD_ARGUMENTS) != 0 && argc > 1 && std::strcmp(argv[1], "--") == 0)
        return 2;
    return 1;
}

void screen_started()
{
    prepare_crash_restore();
    if (stdscr != nullptr)
        define_keypad_sequences();
}

void restore_terminal_now()
{
    if (restored)
        return;
    restored = true;
    if (choices.restore != nullptr)
        choices.restore();
    else
        default_restore();
}

void leave(int status)
{
    restore_terminal_now();
    std::exit(status);
}

namespace {

// "NAME: message", and the system's error text after a format that ends
// with ':'.
void say(const char *format, va_list args, int error)
{
    // the sanitizers' checks give the compiler a path with no format at all
    if (format == nullptr)
        format = "";
    std::fprintf(stderr, "%s: ", name_for_messages);
    std::vfprintf(stderr, format, args);
    std::size_t length = std::strlen(format);
    if (length > 0 && format[length - 1] == ':')
        std::fprintf(stderr, " %s", std::strerror(error));
    std::fputc('\n', stderr);
}

}  // namespace

void die(const char *format, ...)
{
    int error = errno;
    restore_terminal_now();
    va_list args;
    va_start(args, format);
    say(format, args, error);
    va_end(args);
    std::exit(1);
}

void warn(const char *format, ...)
{
    int error = errno;
    va_list args;
    va_start(args, format);
    say(format, args, error);
    va_end(args);
}

void end_if_signalled()
{
    int sig = caught_signal;
    if (sig == 0)
        return;
    restore_terminal_now();
    if (choices.signal_ending != nullptr)
        choices.signal_ending(sig);
    std::exit(1);
}

void resume_if_continued()
{
    if (continued == 0)
        return;
    continued = 0;
    // out of program mode on purpose (a shell command running), or leaving
    if (restored || isendwin())
        return;
    reset_prog_mode();
    wrefresh(curscr);
}

namespace {

// After a resize the terminal may have lost what it showed (a smaller size
// between, which the library never saw): the next refresh paints it all.
int after_resize(int key)
{
    if (key == KEY_RESIZE)
        clearok(curscr, TRUE);
    return key;
}

}  // namespace

namespace {

// A blocking read waits in slices of this many milliseconds: a signal that
// comes just before the read would otherwise wait for the next key.
constexpr int signal_check_ms = 200;

// Waits for a key on win, in slices, and returns it. A noted signal ends
// the program, a stop the library did not see puts the screen back, and
// input that has ended ends the program with the one message.
int wait_for_key(WINDOW *win)
{
    int delay = wgetdelay(win);
    wtimeout(win, signal_check_ms);
    for (;;) {
        end_if_signalled();
        resume_if_continued();
        errno = 0;
        int key = wgetch(win);
        if (key != ERR) {
            wtimeout(win, delay);
            return after_resize(key);
        }
        // after a read cut short, the library may hand out an empty read
        // once more, with no error noted: only input that is really gone
        // ends the program
        if (errno != EINTR && input_gone(win)) {
            wtimeout(win, delay);
            die("no more input from the terminal");
        }
    }
}

}  // namespace

int read_key(WINDOW *win)
{
    return wait_for_key(win);
}

int read_frame_key(WINDOW *win)
{
    int key = ERR;
    if (stepping) {
        // a single step waits for a key, whatever cuts the wait short
        key = wait_for_key(win);
    } else {
        // a signal noted while the frame was drawn must not wait for a key
        end_if_signalled();
        resume_if_continued();
        errno = 0;
        key = wgetch(win);
        end_if_signalled();
        if (key == ERR && errno != EINTR && input_gone(win))
            die("no more input from the terminal");
        key = after_resize(key);
    }
    if (key == ' ') {
        stepping = false;
        nodelay(win, TRUE);
    } else if (key == 's') {
        stepping = true;
        nodelay(win, FALSE);
    }
    return key;
}

bool single_stepping()
{
    return stepping;
}

int read_key_within(WINDOW *win, int ms)
{
    end_if_signalled();
    resume_if_continued();
    wtimeout(win, ms);
    errno = 0;
    int key = wgetch(win);
    end_if_signalled();
    if (key == ERR && errno != EINTR && input_gone(win))
        die("no more input from the terminal");
    return after_resize(key);
}

void interrupt_only(int sig)
{
    install(sig, do_nothing);
}
