// What the parts of the tour share: the scripts as read, a program's run
// and its result, the command line's choices and where the tour plays.
//   scripts.cpp  reads the scripts
//   run.cpp      runs one program from its script
//   compare.cpp  the screen as text, compared with the expected one
//   report.cpp   the table, the JSON, the recordings and their replay
//   tour.cpp     the command line and the order of it all
#pragma once

#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>
#include <termios.h>
#include <vector>

#include <vterm.h>

namespace tour {

using Clock = std::chrono::steady_clock;

constexpr int expected_rows = 24;
constexpr int expected_cols = 80;
constexpr const char *expected_term = "xterm-256color";
constexpr double wait_seconds = 10.0;   // a wait or an exit, at most
constexpr double run_seconds = 30.0;    // a whole script, at most
constexpr double shot_seconds = 3.0;    // for a screen to become the expected one
constexpr int quiet_ms = 150;           // "settle": this long without output

// ---- the scripts ----

enum Step_kind { STEP_WAIT, STEP_GONE, STEP_TYPE, STEP_RESIZE, STEP_SIGNAL, STEP_SHOT, STEP_SETTLE };

struct Step {
    Step_kind kind;
    std::string text;  // what to wait for or type (escapes undone), a shot's name
    int rows = 0;      // resize
    int cols = 0;
    int sig = 0;
    bool cursor = false;  // a shot that compares the cursor's place too
    int skip_from = -1;   // rows of a shot left out of the comparison, for
    int skip_to = -1;     // what moves on its own
    long at_bytes = -1;   // a shot of the screen after exactly this many bytes
                          // of output: the same on every run for a program
                          // whose output is, however fast it comes
    bool picture = false; // this shot is the program's picture
    bool frame = false;   // a frame of the program's animated picture
};

struct Script {
    std::string name;
    std::vector<std::string> args;  // "%PTY%" and "%FILE%" replaced at the start
    std::vector<std::string> env;
    std::string clock;              // FAKETIME, "" for the real clock
    std::string file;               // a sample copied to a temporary file, %FILE%
    bool pty = false;               // a second terminal for the program, %PTY%
    std::string typed_ahead;        // keys in the terminal before the program starts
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
    VERDICT_COUNT
};

constexpr std::array<const char *, VERDICT_COUNT> verdict_names = {
    "ok",        "differs", "wrong status",    "terminal not given back",
    "timed out", "stopped", "could not start",
};

struct Difference {
    std::string shot;
    int row = 0;          // -1: the header line
    int col = 0;
    std::string expected;
    std::string got;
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
    std::string picture;                  // the program's picture (SVG), or ""
    std::string still;                    // its still picture as a frame, for the tour's own
};

// ---- the command line and where the tour plays ----

struct Options {
    bool headless = false;
    bool bless = false;
    std::string json;
    std::string record;
    std::string scripts;
    std::string bin;
    std::string pictures;
    std::vector<std::string> names;
};

struct Setting {
    std::string tour_dir;      // the directory of the scripts and expected screens
    std::string bin_dir;       // where the programs are
    std::string data_dir;      // the suite's data: the table, the samples, the scripts
    int rows = expected_rows;  // the size every program gets
    int cols = expected_cols;
    std::string term = expected_term;
    bool comparing = true;     // the size and type of the expected screens
    bool user_tty = false;     // the tour plays on this terminal
    termios user_modes{};
    bool stop_requested = false;  // q or ^C typed here
    bool paused = false;
    double wait_scale = 1.0;   // TOUR_WAIT_SCALE: every deadline times this
    std::vector<std::string> blessed;  // the expected screens written anew
};

extern Options options;
extern Setting setting;
extern volatile std::sig_atomic_t resized;  // this terminal's size changed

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

// The expected screen, "" when there is none.
std::string read_expected(const std::string &path);

// Notes the first cells in which a shot differs from its expected screen.
void compare_shot(const std::string &name, const std::string &got, const std::string &path,
                  const std::string &expected, Result &result);

// ---- run.cpp ----

Result run_script(const Script &script);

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

void print_table(const std::vector<Result> &results);
void write_json(const std::vector<Result> &results);

// A new recording at path, its header written; false when it cannot be made.
bool open_recording(Output_file &cast, const std::string &path, const std::string &title);
// One output event of a recording.
void record_output(Output_file &cast, double seconds, const char *bytes, std::size_t len);

// Plays a recording back on standard output at its pace; the exit status.
int replay(const std::string &path);

}  // namespace tour
