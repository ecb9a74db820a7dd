// What the parts of the tour share: the scripts as read, a program's run
// and its result, the command line's choices and where the tour plays.
//   scripts.cpp  reads the scripts
//   run.cpp      runs one program from its script
//   compare.cpp  the screen as text, compared with the expected one
//   judge.cpp    the terminal's own screen read back and compared
//   known.cpp    the known differences, and those that no longer happen
//   through.cpp  the tour played inside a terminal it starts itself
//   report.cpp   the table, the JSON, JUnit and TAP, the recordings and
//                their replay
//   page.cpp     the run as a page to look at (--report)
//   tour.cpp     the command line and the order of it all
#pragma once

#include <array>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstddef>
#include <cstdio>
#include <string>
#include <termios.h>
#include <utility>
#include <vector>

#include <vterm.h>

namespace tour {

using Clock = std::chrono::steady_clock;

constexpr int expected_rows = 24;   // the size of a headless run, whose
constexpr int expected_cols = 80;   // screens are kept in screens/ itself
constexpr const char *expected_term = "xterm-256color";
constexpr double wait_seconds = 10.0;   // a wait or an exit, at most
constexpr double run_seconds = 30.0;    // a whole script, at most
constexpr double shot_seconds = 3.0;    // for a screen to become the expected one
constexpr int quiet_ms = 150;           // "settle": this long without output

// ---- the scripts ----

enum Step_kind { STEP_WAIT, STEP_GONE, STEP_TYPE, STEP_RESIZE, STEP_SIGNAL, STEP_SHOT, STEP_SETTLE, STEP_ASLEEP };

struct Step {
    Step_kind kind;
    std::string text;  // what to wait for or type (escapes undone), a shot's name
    int rows = 0;      // resize; 0 by 0: back to the size the run started at
    int cols = 0;
    int sig = 0;
    bool cursor = false;  // a shot that compares the cursor's place too
    int skip_from = -1;   // rows of a shot left out of the comparison, for
    int skip_to = -1;     // what moves on its own
    bool skip_from_middle = false;  // those rows counted from the middle row
                                    // (rows / 2), for what is centred
    long at_bytes = -1;   // a shot of the screen after exactly this many bytes
                          // of output: the same on every run for a program
                          // whose output is, however fast it comes
    bool picture = false; // this shot is the program's picture
    bool frame = false;   // a frame of the program's animated picture
    bool seek = false;    // the first screen that is the expected one, sought
                          // in the output as it came after the last one
                          // sought: the same in any TERM, however fast it came
};

struct Script {
    std::string name;
    std::vector<std::string> args;  // "%PTY%" and "%FILE%" replaced at the start
    std::vector<std::string> env;
    std::string clock;              // FAKETIME (frozen, or a step at every reading), "" for the real clock
    std::string file;               // a sample copied to a temporary file, %FILE%
    bool pty = false;               // a second terminal for the program, %PTY%
    std::string ahead;              // keys waiting on the terminal before the program starts
    std::vector<Step> steps;
    int status = 0;                 // the exit status expected
    int killed_by = 0;              // or the signal expected to end it
};

// ---- a result ----

// A program's result; the names are what the table and the JSON say.
enum Verdict {
    VERDICT_OK,
    VERDICT_DIFFERS,
    VERDICT_WRONG_STATUS,
    VERDICT_NOT_GIVEN_BACK,
    VERDICT_TIMED_OUT,
    VERDICT_STOPPED,
    VERDICT_NOT_STARTED,
    VERDICT_KNOWN,         // every difference is a known one
    VERDICT_FIXED,         // a known difference no longer happens, nothing differs
    VERDICT_NOT_COMPARED,  // no checkpoint compared: the reason is said
    VERDICT_COUNT
};

constexpr std::array<const char *, VERDICT_COUNT> verdict_names = {
    "ok",        "differs", "wrong status",    "terminal not given back",
    "timed out", "stopped", "could not start", "known",
    "fixed",     "not compared",
};

// What a program's screens were judged by.
enum Judged { JUDGED_NONE, JUDGED_EMULATOR, JUDGED_TERMINAL, JUDGED_BOTH };

constexpr std::array<const char *, 4> judged_names = {"none", "emulator", "terminal", "both"};

// A cell that differs, rows and columns counted from 0 at the top left;
// row -1 for the screens' header line (their size, the cursor's place),
// whose words expected and got then hold.
struct Difference {
    std::string shot;
    int row = 0;
    int col = 0;
    std::string expected;        // the cell's characters, plain
    std::string got;
    std::string expected_style;  // its look in words ("bold fg1"), "" when plain
    std::string got_style;
};

// A screen got at a checkpoint, in the text form of the expected screens.
struct Got_screen {
    std::string text;              // "" when none was got
    std::string from;              // what it was read from: "emulator", or the terminal's name
    bool characters_only = false;  // read back without attributes and colours
};

// A checkpoint as it was taken, for a page to show: the screen expected
// and each screen got, the emulator's and, where the terminal the tour
// plays on was read back, the terminal's.
struct Checkpoint {
    std::string name;
    std::string expected;   // "" when none is kept or the screens are not compared
    std::string kept_at;    // where the expected screen is kept
    bool compared = false;
    Got_screen emulator;
    Got_screen terminal;
};

// One checkpoint as the terminal showed it.
struct Terminal_shot {
    std::string shot;
    Verdict verdict = VERDICT_NOT_COMPARED;  // ok, differs, known or not compared
    std::string what;     // what was compared, or why not
    std::string screen;   // the screen read back, in the expected screens' form;
                          // "" where only checksums were read
};

// The terminal's side of a program's result: the screens of the terminal
// the tour plays on, read back from it.
struct Terminal_judgement {
    bool played = false;  // the tour played on a terminal; false: headless
    Verdict verdict = VERDICT_NOT_COMPARED;  // ok, differs, known, fixed or not compared
    std::string why;      // why a checkpoint was not compared, the first reason
    int compared = 0;
    int not_compared = 0; // checkpoints: "not compared" is the verdict when
                          // none was compared
    std::vector<Difference> differences;  // the first few of each shot, none known
    std::vector<Difference> known;        // the known ones met
    std::vector<Terminal_shot> shots;
};

struct Result {
    std::string name;
    Verdict verdict = VERDICT_OK;
    std::string why;              // a line on what went wrong
    double seconds = 0;
    long long bytes = 0;
    long long write_calls = 0;
    int compared = 0;
    std::vector<Difference> differences;  // the first few of each shot
    std::vector<Checkpoint> checkpoints;  // every shot taken, in order
    std::string ended;                    // "exit status 3", "ended by signal 15"
    std::string expected_end;             // what the script expects, alike
    std::string left;                     // what the terminal was left in, "" when given back
    std::string picture;                  // the program's picture (SVG), or ""
    std::string still;                    // its still picture as a frame, for the tour's own
    int not_compared = 0;                 // the emulator's checkpoints without expected screens
    std::vector<Difference> known;        // the emulator's known differences met
    std::vector<std::string> fixed;       // known differences that no longer happen
    Terminal_judgement terminal;
};

// ---- the command line and where the tour plays ----

struct Options {
    bool headless = false;
    bool bless = false;
    bool list = false;     // the scripts' names, and nothing played
    int pace_ms = 0;       // between keys typed, for a person watching
    int jobs = 0;          // headless scripts played side by side; 0: one per core
    std::string json;
    std::string junit;
    std::string report;
    bool tap = false;
    std::string record;
    std::string scripts;
    std::string bin;
    std::string pictures;
    std::vector<std::string> names;  // patterns: the scripts they match are played
    std::string through;  // tmux, screen or xterm: the terminal started to play in
    std::string table;    // the table also written here
    std::string known;    // the known differences
    bool strict = false;  // "not compared" fails
    int rows = 0;         // --size: the programs' size; 0: this terminal's
    int cols = 0;
};

struct Setting {
    std::string tour_dir;      // the directory of the scripts and expected screens
    std::string bin_dir;       // where the programs are
    std::string data_dir;      // the suite's data: the table, the samples, the scripts
    int rows = expected_rows;  // the size every program gets
    int cols = expected_cols;
    std::string term = expected_term;
    bool comparing = true;     // there are expected screens at this size
    bool user_tty = false;     // the tour plays on this terminal
    termios user_modes{};
    bool stop_requested = false;  // q or ^C typed here
    bool paused = false;
    double wait_scale = 1.0;   // TOUR_WAIT_SCALE: every deadline times this
    std::vector<std::string> blessed;  // the expected screens written anew
    std::time_t started = 0;   // when the tour began, for every report of it
};

extern Options options;
extern Setting setting;
extern volatile std::sig_atomic_t resized;  // this terminal's size changed

// The terminal type the programs run on, in its own sequences (from its
// description): what the tour writes to a terminal of that type, and what
// it looks for when it judges the terminal a program gave back.
struct Sequences {
    bool ecma48 = true;       // its controls are ECMA-48's (CSI ...), as the emulator reads them
    bool xterm_mouse = false; // it reports the mouse the xterm way
    std::string clear;        // a clean page
    std::string enter_alt;    // smcup, rmcup
    std::string leave_alt;
    std::string hide_cursor;  // civis; cnorm, cvvis
    std::string show_cursor;
    std::string bright_cursor;
    std::string keypad_on;    // smkx, rmkx
    std::string keypad_off;
    std::string attrs_off;    // sgr0
    std::vector<std::pair<std::string, std::string>> attributes;  // each turned on, and off
    std::string leave;        // every mode a program may leave on, undone
};
extern Sequences sequences;

// Reads them from the description of setting.term.
void load_sequences();

// Notes an expected screen written anew; safe from any job.
void note_blessed(const std::string &path);

// q or ^C typed here, or SIGINT or SIGTERM: the tour ends, and the
// program it runs
bool stopping();

double seconds_since(Clock::time_point t);

// Writes every byte, going on after a signal; stops at an error.
void write_all(int fd, const char *s, std::size_t len);

// ---- scripts.cpp ----

// Every script of the file; a fault in one ends the tour with its line named.
std::vector<Script> read_scripts(const std::string &path);

// ---- compare.cpp ----

// The screen in its plain text form, as the expected screens keep it.
std::string screen_text(VTerm *vt, const Step &shot);

// Where a program's expected screen for a shot is kept.
std::string shot_path(const std::string &name, const std::string &shot);

// The directory of the expected screens at the tour's size: screens/ for
// 80x24, screens/COLSxROWS/ for another.
std::string screens_dir();

// There are expected screens at the tour's size.
bool has_expected_screens();

// The sizes that have expected screens, "80x24, 100x30".
std::string sizes_with_screens();

// The expected screen, "" when there is none.
std::string read_expected(const std::string &path);

// A screen kept in the text form, made again in an emulator of its size:
// what a page draws, and what is compared cell by cell.
struct Kept_screen {
    VTerm *vt = nullptr;        // null when the text is not a screen
    int rows = 0;
    int cols = 0;
    int cursor_row = -1;        // where the text keeps the cursor, else -1
    int cursor_col = -1;
    std::string header;         // its first line
    std::vector<bool> skipped;  // by row: not compared, it moves on its own
};

Kept_screen make_kept_screen(const std::string &text);
void free_kept_screen(Kept_screen &screen);

// The cells in which got differs from expected, in reading order, at most
// most of them (the header line first, when that differs); without the
// looks when characters_only.
std::vector<Difference> screen_differences(const std::string &shot, const Kept_screen &expected,
                                           const Kept_screen &got, bool characters_only,
                                           std::size_t most);

// A difference as the table says it: "expected 'X' fg7 bg0, got 'T' fg7 bg0".
std::string describe_difference(const Difference &d);

// The differences of a shot named in the table and the JSON, at most.
constexpr std::size_t differences_listed = 5;

// The differences found on a side ("emulator" or the terminal's name)
// sorted: the known ones apart, the first few others listed; the side's
// verdict differs when one is not known, known (from ok) when all are.
void sort_differences(const std::string &side, const std::string &program,
                      const std::vector<Difference> &found, Verdict &verdict,
                      std::vector<Difference> &listed, std::vector<Difference> &known);

// Notes the first cells in which a shot differs from its expected screen.
void compare_shot(const std::string &name, const std::string &got, const std::string &path,
                  const std::string &expected, Result &result);

// ---- run.cpp ----

Result run_script(const Script &script);

// Keys typed on this terminal: q or ^C stops the tour, space pauses it.
void take_user_keys(const std::string &keys);

// ---- judge.cpp ----

// Chooses how the terminal the tour plays on is read back; its reason is
// kept for the table's header.
void choose_terminal_readback();

// What the terminal side says for the header: how it is read, or why not.
std::string terminal_readback_words();

// The name of the terminal read back, as known-differences files name it
// ("tmux", "screen", "xterm"); "" when none is.
std::string terminal_name();

// The checkpoint as the terminal shows it, compared with the expected
// screen (its text) at a program's screen of rows x cols; noted in
// result.terminal. unseen, when given, says why the terminal cannot show
// the checkpoint: it is not compared.
void judge_terminal(const std::string &shot, const std::string &expected, int rows, int cols,
                    Result &result, const std::string &unseen = "");

// ---- known.cpp ----

// Reads the known differences; a line that is not one ends the tour with
// the line named.
void read_known(const std::string &path);

// The difference of a cell (row -1: the cursor or the size) is a known
// one for this side ("emulator", or the terminal's name) and program;
// the entry is noted as met.
bool is_known(const std::string &side, const std::string &program, const std::string &shot,
              int row, int col);

// A checkpoint compared on a side, so that its entries that were not met
// are fixed.
void note_compared(const std::string &side, const std::string &program, const std::string &shot);

// Every entry for a checkpoint compared on its side but not met: it is
// noted in its program's result as fixed.
void note_fixed(std::vector<Result> &results);

// ---- table.cpp ----

// What the program's screens were judged by: the checkpoints compared on
// the emulator, on the terminal.
Judged judged_by(const Result &r);

// The program's result counted in the totals: a failed run, else the
// worst of its sides (differs, not compared, known, fixed), else ok.
Verdict program_verdict(const Result &r);

// No program failed or differs (nor, with --strict, was not compared), and
// the tour was not stopped.
bool tour_passes(const std::vector<Result> &results);

// The table: a header saying what was judged and how, a row a program
// (its result on the emulator, what was judged, its result on the
// terminal, seconds, bytes, writes, checkpoints compared), the totals.
void print_table(std::FILE *f, const std::vector<Result> &results);

// The JSON fields of a program's judgement, each with a comma before it:
// "overall" (program_verdict), "judged", "not_compared", "known", "fixed"
// and "terminal" (null when headless); the terminal's screens that differ
// are written beside the JSON.
void write_judgement_json(std::FILE *f, const Result &r);

// ---- through.cpp ----

// Plays the tour inside the terminal --through names, started for it, and
// ends with its exit status, its table on standard output.
// The scripts' number bounds the time it takes.
[[noreturn]] void play_through(int argc, char **argv, std::size_t scripts);

// ---- output.cpp ----

// A file being written: a new file beside its name, renamed over the name
// when it is whole.
struct Output_file {
    std::FILE *f = nullptr;
    std::string path;  // the name it gets
    std::string temp;  // the new file, till it is renamed
};

// Starts the file; false with errno set when it cannot be made.
bool open_output(Output_file &out, const std::string &path);
// Flushes and renames it over its name; false with errno set (and the new
// file gone) when a write failed.
bool close_output(Output_file &out);
// A whole file at once; a failure ends the tour with the file named.
void write_output(const std::string &path, const std::string &text);

// ---- report.cpp ----

// One JSON string, every byte that is not printable ASCII escaped.
std::string json_string(const std::string &s);

// The run's date in ISO 8601, to the second, with its zone.
std::string iso_date();

// How many results have each verdict.
std::array<int, VERDICT_COUNT> count_verdicts(const std::vector<Result> &results);

void print_table(const std::vector<Result> &results);
// A list of differences as a JSON array, each with its cells' looks.
void json_differences(std::FILE *f, const std::vector<Difference> &list);
// passed: the tour's exit status is 0
void write_json(const std::vector<Result> &results, bool passed);
void write_junit(const std::vector<Result> &results);
// TAP version 13 on standard output, one test a program.
void print_tap(const std::vector<Result> &results);

// A new recording at path, its header written; false when it cannot be made.
bool open_recording(Output_file &cast, const std::string &path, const std::string &title);
// One output event of a recording.
void record_output(Output_file &cast, double seconds, const char *bytes, std::size_t len);
// One event of another kind: "i" the keys typed, "r" a resize ("COLSxROWS"),
// "m" a marker (a checkpoint's name).
void record_event(Output_file &cast, double seconds, char kind, const std::string &data);

// Plays a recording back on standard output at its pace, its resizes asked
// of the terminal where it takes them; the exit status.
int replay(const std::string &path);

// ---- page.cpp ----

// options.report/index.html, and what it shows beside it.
void write_report(const std::vector<Result> &results, bool passed);

}  // namespace tour
