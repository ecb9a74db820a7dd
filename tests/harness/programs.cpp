// The suite-wide table of programs.
#include "programs.h"
#include "support.h"

#include <chrono>
#include <functional>
#include <sstream>

namespace harness {

namespace {

// The file view shows, and the cards notebox edits.
const std::string some_lines = [] {
    std::string text;
    for (int i = 1; i <= 200; ++i)
        text += "line " + std::to_string(i) + "\twith a tab\n";
    return text;
}();
const std::string some_cards = "alpha\n\tthe first card\nbeta\n\tthe second\n";

constexpr const char *no_such_type = "suite-no-such-terminal";
constexpr const char *frozen = "2026-12-24 03:00:00";

// The way out of a program that waits at its first screen: its quit keys
// from there.
std::vector<Step> quit_from_moment(const Suite_program &p)
{
    return p.quit_steps;
}

// What differs from the defaults, by program.
std::vector<Suite_program> known_programs()
{
    std::vector<Suite_program> p;
    auto add = [&p](const char *name, const std::function<void(Suite_program &)> &set) {
        Suite_program program;
        program.name = name;
        program.moment = "its first screen, waiting for a key";
        set(program);
        if (program.from_moment.empty())
            program.from_moment = quit_from_moment(program);
        p.push_back(program);
    };
    add("knightmove", [](Suite_program &x) {
        x.quit = "qn";  // give up, then no to another game
        x.never_typed = "xyY";
        x.waits_idle = true;
        x.first = "KNIGHT'S MOVE -- a logical solitaire";
        x.quit_steps = {{"", "q"}, {"", "n"}};
        x.moment_text = x.first;
        x.key_after = " ";
        x.key_shows = "Move 1";
    });
    add("gapfill", [](Suite_program &x) {
        x.args = {"7"};
        x.interrupt_status = 0;
        x.quit = "q";
        x.waits_idle = true;
        x.first = "This 52-card solitaire";
        x.input_end_clock = "+0 x50";  // the deal's pauses pass quickly
        x.moment = "the move prompt of the first deal";
        x.moment_text = "Type [";
        x.key_after = "r";  // a redraw: the prompt again
        x.key_shows = "Type [";
    });
    add("tolva", [](Suite_program &x) {
        x.quit = "q";
        x.waits_idle = true;
        x.slow_to_drain = true;  // half a second for every refused move
        x.first = "T O W E R S   O F   T O L V A";
        x.moment = "the prompt for the first move";
        x.moment_text = "Next move ('q' to quit) from ";
        x.key_after = "13";
        x.key_shows = "Moves : 1";
        x.input_end_also = {{"3"}};
        x.keyless_args = {"3", "a"};
        x.keyless_clock = "+0 x10";
    });
    add("digiclock", [](Suite_program &x) {
        x.interrupt_status = 1;
        x.terminate_status = 1;
        x.quit = "q";
        x.slow_to_drain = true;  // one key a second
        x.faketime = frozen;
        x.first = "Thu Dec 24 2026";
        x.moment = "its picture on a stopped clock";
        x.moment_clock = frozen;
        x.moment_text = x.first;
        x.key_after = "?";  // a redraw
        x.key_shows = x.first;
    });
    add("dialclock", [](Suite_program &x) {
        x.quit = " ";
        x.faketime = "+0 x10";  // its key is read once a second
        x.first = "ASCII Clock by Brannick";
        x.quit_steps = {{"", " "}};
        x.moment = "its dial on a stopped clock";
        x.moment_clock = frozen;
        x.moment_text = x.first;
    });
    add("view", [](Suite_program &x) {
        x.interrupt_status = 1;
        x.args = {"file.txt"};
        x.quit = "q";
        x.waits_idle = true;
        x.file = "file.txt";
        x.file_text = some_lines;
        x.first = "  1:line 1";
        x.moment = "the file's first page, waiting for a key";
        x.moment_text = x.first;
        x.key_after = "e";
        x.key_shows = "200:line 200";
        x.input_end_also = {{"-r", "file.txt"}};
    });
    add("worms", [](Suite_program &x) {
        x.interrupt_status = 1;
        x.args = {"-field"};
        x.quit = "q";
        x.first = "WORM";
        x.moment = "single-stepped, the worms standing still";
        x.to_moment = {{"", "s"}};
    });
    add("raindrops", [](Suite_program &x) {
        x.notes_quit = true;
        x.interrupt_status = 1;
        x.terminate_status = 1;
        x.quit = "q";
        x.slow_to_drain = true;  // a key a frame
        x.moment = "single-stepped, the drops standing still";
        x.to_moment = {{"", "s"}};
    });
    add("fireworks", [](Suite_program &x) {
        x.notes_quit = true;
        x.interrupt_status = 1;
        x.terminate_status = 1;
        x.quit = "q";
        x.slow_to_drain = true;  // a key a pause
        x.moment = "single-stepped, the sky standing still";
        x.to_moment = {{"", "s"}};
    });
    add("showcase", [](Suite_program &x) {
        x.interrupt_status = 1;
        x.quit = "q";  // at its prompts, which come round within a cycle
        x.slow_to_drain = true;
        // the letters end on their own within a moment, too soon for a key
        // to be sure of ending them: a key ends the pause after the
        // subwindows, one more the scrolling line, and 'q' at the prompt
        // ends the program; the stopped clock keeps the pause and the prompt
        // from giving way by themselves
        x.faketime = frozen;
        x.quit_steps = {{"Sub-window 3", "x"},
                        {"Hello from", "x"},
                        {"Type a key to continue or 'Q' to quit", "q"}};
        x.input_end_clock = frozen;
        // the letters end on their own (a key typed then could end the pause
        // after them instead), and the pause waits for ever on its clock
        x.moment = "the pause after the subwindows, on a stopped clock";
        x.moment_clock = frozen;
        x.moment_text = "Sub-window 3";
        // a key ends the pause, one more the scrolling line, which would
        // run on for half a minute
        x.from_moment = {{"", "x"},
                         {"Hello from", "x"},
                         {"Type a key to continue or 'Q' to quit", "q"}};
    });
    add("notebox", [](Suite_program &x) {
        x.args = {"cards"};
        x.quit = "\x11";  // ^Q; ESC quits too, so none stands alone in the storm
        x.stray_escapes = false;
        x.waits_idle = true;
        x.slow_to_drain = true;  // a tenth of a second for every refused key's flash
        x.file = "cards";
        x.file_text = some_cards;
        x.first = "^Q/ESC -- exit form";
        x.quit_steps = {{"", "\x11"}};
        x.moment = "the first card, waiting for a key";
        x.moment_text = x.first;
    });
    add("slidetext", [](Suite_program &x) {
        x.args = {"Hi"};
        x.notes_quit = true;
        x.interrupt_status = 1;
        x.terminate_status = 1;
        x.reads_keys = false;
        x.ends_by_itself = true;
        x.curses_screen = false;
        x.type_cols = 20;  // each letter slides in from the right edge
        x.first = "Hi";
        x.on_dumb = On_dumb::counts_up;
        x.unknown_says_nothing = true;  // no entry: nothing shown, status 0
        x.unknown_status = 0;
        x.on_input_end = On_input_end::not_read;
        x.moment.clear();
        x.no_moment = "it reads no keys and ends once every word is in";
    });
    add("dotfield", [](Suite_program &x) {
        x.notes_quit = true;
        x.interrupt_status = 1;
        x.terminate_status = 1;
        x.reads_keys = false;
        x.curses_screen = false;
        x.ends_on_signal = true;
        x.status = 1;
        x.unknown_message = std::string("'") + no_such_type + "': unknown terminal type.";
        x.on_input_end = On_input_end::not_read;
        x.moment.clear();
        x.no_moment = "its dots never stand still, and it reads no keys";
    });
    add("redrawbench", [](Suite_program &x) {
        x.interrupt_status = 1;
        x.ends_by_itself = true;
        x.on_input_end = On_input_end::not_read;  // without -s it reads no key
        x.input_end_also = {{"-s"}};
        x.summary_first = true;  // its restore writes the screens, bytes and time
        x.moment = "the first screen of a single-stepped run, waiting for its key";
        x.moment_args = {"-s"};
        x.from_moment = {{"", std::string(8, ' ')}};
        x.repeat_last = true;  // a key for every screen, to the last
    });
    add("cornercheck", [](Suite_program &x) {
        x.quit = "q";
        x.slow_to_drain = true;  // a key a frame
        x.moment = "single-stepped, the marks standing still";
        x.to_moment = {{"", "s"}};
    });
    add("overlap", [](Suite_program &x) {
        x.quit = " ";  // a key for each stage
        x.waits_idle = true;
        x.first = "LargeWindow";
        x.quit_steps = {{"", "     "}};  // a key for each of the five stages
        x.moment = "its first stage, waiting for a key";
        x.moment_text = x.first;
        x.from_moment = {{"", " "}};
        x.repeat_last = true;
    });
    add("attrmix", [](Suite_program &x) {
        x.quit = " ";
        x.waits_idle = true;
        x.first = "Test string with spaces ->";
        x.quit_steps = {{"", " "}};
        x.moment = "its one screen, waiting for the key that ends it";
        x.moment_text = x.first;
    });
    add("keycodes", [](Suite_program &x) {
        x.reads_keys = false;
        x.ends_by_itself = true;
        x.curses_screen = false;
        x.first = "511(  777):";
        x.on_dumb = On_dumb::no_screen;
        x.unknown_message = "511(  777):";
        x.unknown_status = 0;
        x.on_input_end = On_input_end::not_read;
        x.moment.clear();
        x.no_moment = "it reads no keys and ends once its list is written";
    });
    add("numprompt", [](Suite_program &x) {
        x.quit = "0\r";
        x.never_typed = "0";
        x.waits_idle = true;
        x.first = "Enter a number (0 to quit):";
        x.quit_steps = {{"", "0\r"}};
        x.moment = "its first prompt";
        x.moment_text = x.first;
    });
    add("ditto", [](Suite_program &x) {
        x.args = {"/dev/tty"};  // its own terminal again: the one terminal there is
        x.quit = "\x04";
        x.waits_idle = true;
        x.typed_first = "x";
        x.first = "x";  // from each of its two screens, in the same place
        x.quit_steps = {{"", "\x04"}};
        x.batch_run = false;  // without a terminal, /dev/tty is no terminal
        x.moment = "a key typed and shown on both screens, waiting for the next";
        x.to_moment = {{"", "x"}};
        x.moment_text = "x";
    });
    add("oneline", [](Suite_program &x) {
        x.quit = "\x15\r";  // the line killed, then an empty line
        // no line of the storm is handed to the shell: the line editor ends
        // a line on Return, the keypad's Enter and the down arrow
        x.never_typed = "\r\n";
        x.never_keys = {Key::Enter, Key::KeypadEnter, Key::Down};
        x.env = {"PATH=/nonexistent"};
        x.waits_idle = true;
        x.first = "Command: ";
        x.quit_steps = {{"", "\r"}};  // an empty line ends it
        // the end of its input is the end of its lines
        x.on_input_end = On_input_end::own_ending;
        x.input_end_status = 0;
        x.input_end_text = "done";
        x.moment = "its prompt, waiting for a line";
        x.moment_text = x.first;
        x.key_after = "ab";
        x.key_shows = "Command: ab";
        x.from_moment = {{"", "\x15\r"}};
    });
    add("launcher", [](Suite_program &x) {
        x.interrupt_status = 1;
        x.terminate_status = 1;
        // on a list of one program that any key ends, so that an Enter in
        // the storm runs nothing that could outlast it
        std::string path = program_path("launcher");
        x.args = {"--index", "index.txt", "--bin", path.substr(0, path.rfind('/')), "--man",
                  std::string(SUITE_SOURCE_DIR) + "/man"};
        x.quit = "q";
        x.stray_escapes = false;  // a lone ESC leaves it
        // Tab opens the argument field, which then holds every key till
        // Enter; m runs the pager, which outlasts the storm
        x.never_typed = "\tm";
        x.env = {"PAGER=cat", "MANPAGER=cat"};
        x.waits_idle = true;
        x.file = "index.txt";
        x.file_text =
            "dialclock\tdial clock with hands\tdialclock\tany key quits\tclock\t-\t-\t-\t-\n";
        x.first = "dial clock with hands";
        x.moment = "its menu, waiting for a key";
        x.moment_text = x.first;
    });
    return p;
}

}  // namespace

void PrintTo(const Suite_program &p, std::ostream *out)
{
    *out << p.name;
}

Suite_program suite_program(const std::string &name)
{
    for (const Suite_program &k : known_programs()) {
        if (k.name == name)
            return k;
    }
    Suite_program row;
    row.name = name;
    row.moment = "its first screen, waiting for a key";
    row.from_moment = row.quit_steps;
    return row;
}

std::vector<Suite_program> suite_programs()
{
    std::vector<Suite_program> rows;
    for (const std::string &name : listed_programs()) {
        // the tour plays the others on terminals of its own: its endings,
        // keys and signals are held to in its own tests
        if (name != "tour")
            rows.push_back(suite_program(name));
    }
    return rows;
}

Scratch::Scratch(const Suite_program &p) : Temp_dir("suite-" + p.name)
{
    if (!p.file.empty())
        write(p.file, p.file_text);
}

Options options_for(const Scratch &dir, const Suite_program &p, int rows, int cols,
                    const std::string &term)
{
    Options o = Options::screen(rows, cols, term);
    o.cwd = dir.path;
    o.env = p.env;
    o.env.push_back("ESCDELAY=25");
    o.env.push_back("TZ=UTC");
    return o;
}

std::string input_ended_message(const std::string &name)
{
    return name + ": no more input from the terminal";
}

testing::AssertionResult is_built(const Suite_program &p)
{
    if (built(p.name))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << p.name << " is listed in programs/index.txt but not built ("
           << program_path(p.name) << ")";
}

testing::AssertionResult untouched(const Session &s)
{
    const std::string &raw = s.raw();
    if (raw.find('\x1b') != std::string::npos || raw.find('\a') != std::string::npos)
        return testing::AssertionFailure() << "control sequences sent:\n" << s.dump();
    return s.modes_restored();
}

Options moment_options(const Scratch &dir, const Suite_program &p, int rows, int cols,
                       const std::string &term)
{
    Options o = options_for(dir, p, rows, cols, term);
    o.faketime = p.moment_clock;
    return o;
}

std::vector<std::string> moment_args(const Suite_program &p)
{
    return p.moment_args.empty() ? p.args : p.moment_args;
}

testing::AssertionResult reach_moment(Session &s, const Suite_program &p)
{
    if (p.curses_screen) {
        if (testing::AssertionResult r = s.wait_ready(); !r)
            return r;
    }
    s.settle(100);
    if (testing::AssertionResult r = take_steps(s, p.to_moment); !r)
        return r;
    if (!p.moment_text.empty()) {
        if (testing::AssertionResult r = s.wait_text(p.moment_text); !r)
            return r;
    }
    s.settle(300);
    if (!s.running())
        return testing::AssertionFailure() << p.name << " ended before " << p.moment << "\n"
                                           << s.dump();
    return testing::AssertionSuccess();
}

testing::AssertionResult end_from_moment(Session &s, const Suite_program &p)
{
    if (testing::AssertionResult r = take_steps(s, p.from_moment); !r)
        return r;
    if (p.repeat_last && !p.from_moment.empty()) {
        auto start = std::chrono::steady_clock::now();
        while (!s.wait_exit(0.5)) {
            std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            if (spent.count() > deadline(20.0))
                break;
            s.type(p.from_moment.back().keys);
        }
    }
    if (testing::AssertionResult r = s.wait_exit(); !r)
        return r;
    if (s.term_signal() != 0 || s.exit_code() != p.status)
        return testing::AssertionFailure() << p.name << " did not end as usual (status "
                                           << p.status << ")\n" << s.dump();
    return testing::AssertionSuccess();
}

Screen_shot shot_of(const Terminal &t)
{
    Screen_shot shot;
    for (int r = 0; r < t.rows(); ++r) {
        shot.rows.push_back(t.row(r));
        std::ostringstream look;
        for (int c = 0; c < t.cols(); ++c) {
            Cell cell = t.cell(r, c);
            look << (cell.bold ? 'b' : '-') << (cell.underline ? 'u' : '-')
                 << (cell.reverse ? 'r' : '-') << (cell.blink ? 'k' : '-') << cell.fg << '/'
                 << cell.bg << ' ';
        }
        shot.looks.push_back(look.str());
    }
    return shot;
}

testing::AssertionResult same_screen(const Screen_shot &expected, const Screen_shot &actual)
{
    if (expected.rows.size() != actual.rows.size())
        return testing::AssertionFailure() << expected.rows.size() << " rows expected, "
                                           << actual.rows.size() << " shown";
    for (std::size_t r = 0; r < expected.rows.size(); ++r) {
        if (expected.rows[r] != actual.rows[r])
            return testing::AssertionFailure() << "row " << r << " differs:\n  expected \""
                                               << expected.rows[r] << "\"\n  shown    \""
                                               << actual.rows[r] << "\"";
        if (expected.looks[r] != actual.looks[r])
            return testing::AssertionFailure() << "row " << r << " \"" << expected.rows[r]
                                               << "\" has other attributes or colours";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult wait_screen(Terminal &t, const Screen_shot &expected,
                                     const std::string &what, double seconds)
{
    testing::AssertionResult ok =
        t.wait_for([&] { return same_screen(expected, shot_of(t)); }, what, seconds);
    if (ok)
        return ok;
    return testing::AssertionFailure() << same_screen(expected, shot_of(t)).message() << "\n"
                                       << ok.message();
}

}  // namespace harness
