// The suite-wide table: how each program of programs/index.txt is started,
// brought to a steady moment and ended, read by every suite-wide test (the
// storm and the endings, the terminal types, the life cycle, the resize
// round trip, the signals, tmux). A row holds only what differs from the
// defaults, which fit a curses program that takes no arguments, reads keys,
// waits for one at its first screen and quits on 'q' with status 0.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "support.h"

namespace harness {

// One step of a way through a program: wait for a text (none: type at
// once, the keys typed ahead), then type keys.
struct Step {
    std::string wait;
    std::string keys;
};

// How a program behaves on a terminal type that cannot move the cursor.
enum class On_dumb {
    refuses,     // a message naming the type, status 1, nothing sent
    runs,        // it needs no cursor motion: it starts and quits as anywhere
    counts_up,   // the sliding text's fallback: the words counted into place
    no_screen,   // it sets up no screen: the same as on any type
};

// What ends a program when its input has ended.
enum class On_input_end {
    message,     // "NAME: no more input from the terminal", status 1
    own_ending,  // what its manual page says instead (input_end_status, _text)
    not_read,    // it reads no keys: input at its end changes nothing
};

struct Suite_program {
    std::string name;
    std::vector<std::string> args;  // its command line everywhere below
    std::string file;               // a file of this name is made in its directory,
    std::string file_text;          // holding this
    std::vector<std::string> env;   // added to its environment
    bool curses_screen = true;      // false: it sets no terminal modes of its own
    bool reads_keys = true;         // false: nothing it does waits for a key

    // --- the storm and its endings ---
    std::string quit;               // keys that end it, "" for none (SIGTERM ends it)
    int quit_status = 0;            // its status after the quit keys
    std::string never_typed;        // bytes kept out of the storm, besides quit
    std::vector<Key> never_keys;    // named keys kept out of it
    bool stray_escapes = true;      // a lone ESC may be typed (false where it quits)
    bool waits_idle = false;        // it blocks for a key: no processor time then
    bool ends_by_itself = false;    // a fixed sequence that ends on its own
    bool slow_to_drain = false;     // keys typed ahead take long: SIGTERM ends the storm

    // --- the terminal types, and its first screen ---
    std::string faketime;           // its clock on the types' runs
    int type_cols = 80;             // the screen's width there (24 lines)
    std::string typed_first;        // typed once it is ready, before the first screen
    std::string first;              // text its first screen shows ("": any output)
    std::vector<Step> quit_steps = {{"", "q"}};  // from the first screen to its end
    int status = 0;                 // after quit_steps, or its natural end
    bool ends_on_signal = false;    // only a signal ends it: SIGTERM then
    On_dumb on_dumb = On_dumb::refuses;
    std::string unknown_message;    // for a type with no entry ("" the suite's own)
    int unknown_status = 1;
    bool unknown_says_nothing = false;  // no entry: nothing at all is written

    // --- input at its end, and the terminal closed under it ---
    On_input_end on_input_end = On_input_end::message;
    int input_end_status = 1;       // for own_ending
    std::string input_end_text;     // for own_ending: shown on the screen
    // further command lines that end with the one message
    std::vector<std::vector<std::string>> input_end_also;
    bool batch_run = true;          // false: it cannot run without a terminal at all
    std::string input_end_clock;    // its clock there ("" the real one)
    bool summary_first = false;     // a summary line of its own comes before the message
    // a command line under which it reads no key: it runs to its end,
    // status 0, input at its end or not; on this clock
    std::vector<std::string> keyless_args;
    std::string keyless_clock;

    // --- a steady moment: the resize round trip, stop and continue ---
    // "" when it has none (it runs on or ends on its own); why, then
    std::string moment;             // what the moment is
    std::string no_moment;          // why there is none
    std::string moment_clock;       // its clock there ("" the real one)
    std::vector<std::string> moment_args;  // its command line there (empty: args)
    std::vector<Step> to_moment;    // from its start to the moment
    std::string moment_text;        // shown at the moment
    std::string key_after;          // a key that must still work after the trip,
    std::string key_shows;          // and the text it brings
    std::vector<Step> from_moment;  // from the moment to its end (status)
    bool repeat_last = false;       // the last keys again until it ends (one a stage)

    // --- signals ---
    // SIGQUIT is one of the signals it notes: it ends with status 1, as on
    // its other signals, instead of as the signal does
    bool notes_quit = false;
    // its status after SIGINT and after SIGTERM where it notes them; -1
    // where it does not, and the signal ends it as it ends any program
    int interrupt_status = -1;
    int terminate_status = -1;
};

// A test's parameter is named by the program's name.
void PrintTo(const Suite_program &p, std::ostream *out);

// The program's row: its name's row of the table, or the defaults.
Suite_program suite_program(const std::string &name);

// A row for every program of programs/index.txt, the launcher included and
// the tour left out, in the index's order. A program listed there that is not built is not left
// out: every test then fails for it.
std::vector<Suite_program> suite_programs();

// A scratch directory with the program's file in it.
struct Scratch : Temp_dir {
    explicit Scratch(const Suite_program &p);
};

// Its options on a screen of rows by cols of a terminal type, in its
// scratch directory, with its environment.
Options options_for(const Scratch &dir, const Suite_program &p, int rows = 24, int cols = 80,
                    const std::string &term = default_term);

// "NAME: no more input from the terminal"
std::string input_ended_message(const std::string &name);

// The program is built; the failure names it otherwise.
testing::AssertionResult is_built(const Suite_program &p);

// Nothing reached the terminal but plain text (no escape sequence, no bell),
// and its modes are as before.
testing::AssertionResult untouched(const Session &s);

// The steps taken on a terminal, a Session or any other with wait_text and
// type; the first wait that fails ends them.
template <typename Term>
testing::AssertionResult take_steps(Term &t, const std::vector<Step> &steps)
{
    for (const Step &step : steps) {
        if (!step.wait.empty()) {
            if (testing::AssertionResult r = t.wait_text(step.wait); !r)
                return r;
        }
        t.type(step.keys);
    }
    return testing::AssertionSuccess();
}

// ---- its steady moment ----

// Its options and command line at its moment.
Options moment_options(const Scratch &dir, const Suite_program &p, int rows = 24,
                       int cols = 80, const std::string &term = default_term);
std::vector<std::string> moment_args(const Suite_program &p);

// From its start to its moment: its modes set, the steps taken, the moment's
// text shown and the output settled.
testing::AssertionResult reach_moment(Session &s, const Suite_program &p);

// From its moment to its end: the steps (the last again while it runs on,
// where the row says so), then its end with its status.
testing::AssertionResult end_from_moment(Session &s, const Suite_program &p);

// The screen as the emulator shows it: every row's text, and every cell's
// look (attributes and colours).
struct Screen_shot {
    std::vector<std::string> rows;
    std::vector<std::string> looks;
};
Screen_shot shot_of(const Terminal &t);
// equal, or the first row that differs
testing::AssertionResult same_screen(const Screen_shot &expected, const Screen_shot &actual);
// Until the terminal shows the shot again.
testing::AssertionResult wait_screen(Terminal &t, const Screen_shot &expected,
                                     const std::string &what, double seconds = deadline());

}  // namespace harness
