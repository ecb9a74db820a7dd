// fireworks end to end: with the clock frozen, srand(time(NULL)) always
// gives the same seed, so a model of the sky driven by the same generator
// knows the screen at every pause. The tests stop the rockets with 's' and
// step them pause by pause, checking every cell: the trail in either
// direction, the six burst frames and their colours, a resize that ends no
// pause,
// a terminal without colours and screens too small for any rocket. Then
// the keys that quit and the signals that end it.
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support.h"

using harness::Generator;
using harness::Options;
using harness::Session;

namespace {

// The clock of most tests: 2026-12-24 03:00:00 UTC.
constexpr std::time_t frozen_at = 1798081200;

// What the screen shows at one pause: each cell's character, and for drawn
// cells the foreground (-1 for the terminal's own) and boldness.
struct Look {
    std::vector<std::string> text;
    std::vector<std::vector<int>> fg;
    std::vector<std::vector<char>> bold;
};

struct Size {
    int rows;
    int cols;
};

// The program's rockets, run until `wanted` pauses have been seen; a size
// change can be read at any pause. The program draws on a canvas as large as
// the largest screen so far; the screen shows its top left part.
struct Sky {
    int rows;
    int cols;
    int canvas_rows;
    int canvas_cols;
    bool colours;
    unsigned seed;
    std::size_t wanted;
    std::map<std::size_t, Size> resizes;  // pause index -> the size read there
    std::map<std::size_t, Look> resized;  // pause index -> that pause at the new size
    Generator random;
    std::vector<std::string> text;
    std::vector<std::vector<char>> in_pair;
    std::vector<std::vector<char>> bold;
    int pair_fg = -1;        // pair 1's foreground as the terminal shows it
    bool drawing_pair = false;
    bool drawing_bold = false;
    int step_count = 0;
    std::vector<Look> pauses;
    bool done = false;

    Sky(Size size, bool with_colours, unsigned s, std::size_t count,
        std::map<std::size_t, Size> changes = {})
        : rows(size.rows), cols(size.cols), canvas_rows(size.rows), canvas_cols(size.cols),
          colours(with_colours), seed(s), wanted(count),
          resizes(std::move(changes)), random(s)
    {
        erase();
        while (!done)
            rocket();
    }

    void erase()
    {
        text.assign(canvas_rows, std::string(canvas_cols, ' '));
        in_pair.assign(canvas_rows, std::vector<char>(canvas_cols, 0));
        bold.assign(canvas_rows, std::vector<char>(canvas_cols, 0));
    }

    // What the screen shows of the canvas.
    Look look() const
    {
        Look l;
        for (int r = 0; r < rows; ++r) {
            l.text.push_back(text[r].substr(0, cols));
            l.fg.emplace_back(cols, -1);
            l.bold.emplace_back(bold[r].begin(), bold[r].begin() + cols);
            for (int c = 0; c < cols; ++c) {
                if (in_pair[r][c])
                    l.fg[r][c] = pair_fg;
            }
        }
        return l;
    }

    // A resize read at a pause: the pause goes on at the new size, the
    // canvas grown to hold it and nothing erased.
    void resize(Size size)
    {
        rows = size.rows;
        cols = size.cols;
        canvas_rows = std::max(canvas_rows, rows);
        canvas_cols = std::max(canvas_cols, cols);
        text.resize(canvas_rows);
        in_pair.resize(canvas_rows);
        bold.resize(canvas_rows);
        for (int r = 0; r < canvas_rows; ++r) {
            text[r].resize(canvas_cols, ' ');
            in_pair[r].resize(canvas_cols, 0);
            bold[r].resize(canvas_cols, 0);
        }
    }

    void pause()
    {
        if (done)
            return;
        pauses.push_back(look());
        if (pauses.size() >= wanted) {
            done = true;
            return;
        }
        if (auto it = resizes.find(pauses.size() - 1); it != resizes.end()) {
            resize(it->second);
            resized[it->first] = look();
        }
    }

    // As mvwprintw on the canvas: nothing when the first cell is off it, the
    // rest going on at the start of the next row, nothing past its bottom row.
    void put(int r, int c, const std::string &s)
    {
        if (r < 0 || r >= canvas_rows || c < 0 || c >= canvas_cols)
            return;
        for (char ch : s) {
            if (r >= canvas_rows)
                break;
            text[r][c] = ch;
            in_pair[r][c] = drawing_pair;
            bold[r][c] = drawing_bold;
            if (++c == canvas_cols) {
                c = 0;
                ++r;
            }
        }
    }

    void colour_step()
    {
        int v = random.rand() % 16 + 1;
        int colour = v <= 8 ? v : v & 7;
        if (colours)
            pair_fg = colour;
        drawing_pair = true;
        drawing_bold = v > 8;
    }

    void picture(int y, int x, const std::array<const char *, 5> &frame)
    {
        for (int r = 0; r < 5; ++r)
            put(y - 2 + r, x - 2, frame[r]);
    }

    void explode(int y, int x)
    {
        erase();
        put(y, x, "-");
        pause();
        colour_step();
        put(y - 1, x - 1, " - ");
        put(y, x - 1, "-+-");
        put(y + 1, x - 1, " - ");
        pause();
        for (const auto &frame : std::array<std::array<const char *, 5>, 4>{{
                 {" --- ", "-+++-", "-+#+-", "-+++-", " --- "},
                 {" +++ ", "++#++", "+# #+", "++#++", " +++ "},
                 {"  #  ", "## ##", "#   #", "## ##", "  #  "},
                 {" # # ", "#   #", "     ", "#   #", " # # "},
             }}) {
            colour_step();
            picture(y, x, frame);
            pause();
        }
    }

    void rocket()
    {
        int s = 0, e = 0, h = 0;
        for (;;) {
            if (cols < 8 || rows < 5) {
                pause();
                if (done)
                    return;
                continue;
            }
            s = std::max(2, random.rand() % (cols - 3));
            e = std::max(2, random.rand() % (cols - 3));
            h = std::abs(s - e);
            if (h > 1 && h < rows - 2)
                break;
        }
        int d = s > e ? -1 : 1;
        drawing_pair = false;
        drawing_bold = false;
        for (int i = 0; i < h && !done; ++i) {
            put(rows - i, s + i * d, d < 0 ? "\\" : "/");
            if (++step_count == 2) {
                pause();
                erase();
                step_count = 0;
            }
        }
        if (done)
            return;
        if (++step_count == 2) {
            pause();
            step_count = 0;
        }
        random = Generator(seed);
        explode(rows - h, e);
        erase();
        pause();
    }
};

// The first rocket with the generator seeded so: its height times its
// direction, and its end column as drawn, before it is raised to 2.
struct Rocket {
    int climb;
    int drawn_end;
};

Rocket first_rocket(unsigned seed, Size size)
{
    Generator g(seed);
    for (;;) {
        int s = std::max(2, g.rand() % (size.cols - 3));
        int drawn = g.rand() % (size.cols - 3);
        int e = std::max(2, drawn);
        int h = std::abs(s - e);
        if (h > 1 && h < size.rows - 2)
            return {s > e ? -h : h, drawn};
    }
}

bool shows(const Session &s, const Look &l)
{
    int rows = static_cast<int>(l.text.size());
    int cols = rows > 0 ? static_cast<int>(l.text[0].size()) : 0;
    if (s.rows() != rows || s.cols() != cols)
        return false;
    for (int r = 0; r < rows; ++r) {
        if (s.row(r) != l.text[r])
            return false;
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (l.text[r][c] == ' ')
                continue;
            harness::Cell cell = s.cell(r, c);
            if (cell.fg != l.fg[r][c] || cell.bold != (l.bold[r][c] != 0))
                return false;
        }
    }
    return true;
}

std::string as_text(const Look &l)
{
    std::string out;
    for (const std::string &row : l.text)
        out += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
    return out;
}

std::string faketime_of(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
    return b;
}

Options sky_at(std::time_t t, Size size = {24, 80}, const std::string &term = "xterm-256color")
{
    Options o;
    o.rows = size.rows;
    o.cols = size.cols;
    o.term = term;
    o.faketime = faketime_of(t);
    o.env = {"TZ=UTC"};
    return o;
}

// A session stepped pause by pause against the model's pauses. Which pause
// the first stop shows is found on the screen; where several look alike,
// the next steps tell them apart.
struct Stepper {
    Session &s;
    const std::vector<Look> &pauses;
    std::vector<std::size_t> at;  // the pauses the screen may be showing

    testing::AssertionResult stopped()
    {
        s.settle(300);
        at.clear();
        for (std::size_t k = 0; k < pauses.size(); ++k) {
            if (shows(s, pauses[k]))
                at.push_back(k);
        }
        if (at.empty())
            return testing::AssertionFailure() << "no pause of the model is on the screen\n"
                                               << s.dump();
        return testing::AssertionSuccess();
    }

    // One key, one pause on; with `still`, also that no other follows.
    testing::AssertionResult step(const char *key = "x", bool still = false)
    {
        s.type(key);
        std::vector<std::size_t> next;
        testing::AssertionResult r = s.wait_for(
            [&] {
                next.clear();
                for (std::size_t k : at) {
                    if (k + 1 < pauses.size() && shows(s, pauses[k + 1]))
                        next.push_back(k + 1);
                }
                return !next.empty();
            },
            "the next pause");
        if (!r) {
            if (!at.empty() && at[0] + 1 < pauses.size())
                r << "\nexpected:\n" << as_text(pauses[at[0] + 1]);
            return r;
        }
        at = next;
        if (still) {
            s.settle(200);
            if (!shows(s, pauses[at[0]]))
                return testing::AssertionFailure() << "the pauses ran on\n" << s.dump();
        }
        return r;
    }
};

// The cursor was made visible again after it was last hidden.
bool cursor_shown(const Session &s)
{
    std::size_t shown = s.raw().rfind("\x1b[?25h");
    std::size_t hidden = s.raw().rfind("\x1b[?25l");
    return shown != std::string::npos && (hidden == std::string::npos || shown > hidden);
}

}  // namespace

// A rocket going right leaves '/', one going left '\'; each pause shows two
// trail characters, then the six burst frames follow where the trail would
// have gone on, recoloured at every step, and the screen is cleared.
TEST(Fireworks, RocketAndBurstPauseByPause)
{
    for (int direction : {1, -1}) {
        SCOPED_TRACE(direction > 0 ? "going right" : "going left");
        // a rocket high enough to show its trail over several pauses
        std::time_t t = frozen_at;
        while (first_rocket(static_cast<unsigned>(t), {24, 80}).climb * direction < 10)
            ++t;
        Sky sky({24, 80}, true, static_cast<unsigned>(t), 80);
        Session s("fireworks", {}, sky_at(t));
        s.type("s");
        Stepper run{s, sky.pauses, {}};
        ASSERT_TRUE(run.stopped());
        ASSERT_TRUE(run.step("x", true));
        // to the cleared screen after the first rocket's burst
        bool trail = false;
        bool burst = false;
        for (int n = 0; n < 40 && !(burst && s.text() == std::string(24, '\n')); ++n) {
            ASSERT_TRUE(run.step());
            trail = trail || s.contains(direction > 0 ? "/" : "\\");
            burst = burst || s.contains("-+#+-");
            EXPECT_FALSE(s.contains(direction > 0 ? "\\" : "/")) << s.text();
        }
        EXPECT_TRUE(trail);
        EXPECT_TRUE(burst);
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
}

// An end column drawn below 2 is raised to 2: the burst then spans columns
// 0 to 4.
TEST(Fireworks, BurstAtTheLeftEdge)
{
    std::time_t t = frozen_at;
    while (first_rocket(static_cast<unsigned>(t), {24, 80}).drawn_end >= 2)
        ++t;
    int h = std::abs(first_rocket(static_cast<unsigned>(t), {24, 80}).climb);
    Sky sky({24, 80}, true, static_cast<unsigned>(t), 80);
    Session s("fireworks", {}, sky_at(t));
    s.type("s");
    Stepper run{s, sky.pauses, {}};
    ASSERT_TRUE(run.stopped());
    for (int n = 0; n < 40 && !s.contains("-+#+-"); ++n)
        ASSERT_TRUE(run.step());
    EXPECT_EQ(s.row(24 - h).substr(0, 6), "-+#+- ") << s.text();
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
}

// Blank lets the pauses run on by themselves; 's' stops them again.
TEST(Fireworks, BlankRunsOnAndSStopsAgain)
{
    Sky sky({24, 80}, true, frozen_at, 400);
    Session s("fireworks", {}, sky_at(frozen_at));
    s.type("s");
    Stepper run{s, sky.pauses, {}};
    ASSERT_TRUE(run.stopped());
    std::size_t first = run.at[0];
    s.type(" ");
    ASSERT_TRUE(s.wait_for(
        [&] {
            for (std::size_t k = first + 4; k < sky.pauses.size(); ++k) {
                if (shows(s, sky.pauses[k]))
                    return true;
            }
            return false;
        },
        "pauses running on by themselves"));
    s.type("s");
    ASSERT_TRUE(run.stopped());
    // past the one pause the blank itself ends: the screen seen above may
    // have been one in the making that looks like a later pause
    EXPECT_GT(run.at.back(), first + 1);
    ASSERT_TRUE(run.step("x", true));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
}

// Only the lower-case 'q' quits: 'Q' is one more key, while running too.
TEST(Fireworks, OnlyLowerCaseQQuits)
{
    Sky sky({24, 80}, true, frozen_at, 80);
    Session s("fireworks", {}, sky_at(frozen_at));
    s.type("s");
    Stepper run{s, sky.pauses, {}};
    ASSERT_TRUE(run.stopped());
    ASSERT_TRUE(run.step("Q", true));
    s.type(" ");
    s.type("Q");
    s.settle(300);
    ASSERT_TRUE(s.running());
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
    EXPECT_TRUE(cursor_shown(s));
}

// A resize ends no pause: the same sky shows at the new size at once, and
// every place after it is computed in the new size.
TEST(Fireworks, ResizeKeepsThePauseAndGoesOnInTheNewSize)
{
    for (Size size : {Size{15, 40}, Size{30, 100}}) {
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
        Sky plain({24, 80}, true, frozen_at, 80);
        Session s("fireworks", {}, sky_at(frozen_at));
        s.type("s");
        Stepper run{s, plain.pauses, {}};
        ASSERT_TRUE(run.stopped());
        while (run.at.size() > 1)
            ASSERT_TRUE(run.step());
        std::size_t k = run.at[0];
        Sky resized({24, 80}, true, frozen_at, 80, {{k, size}});
        Stepper after{s, resized.pauses, {k}};
        s.resize(size.rows, size.cols);
        const Look &same = resized.resized.at(k);
        ASSERT_TRUE(s.wait_for([&] { return shows(s, same); }, "the pause at the new size"))
            << "expected:\n" << as_text(same);
        s.settle(200);
        ASSERT_TRUE(shows(s, same)) << "the resize ended the pause\n" << s.dump();
        for (int n = 0; n < 20; ++n)
            ASSERT_TRUE(after.step());
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
    }
}

// Without colours every init_pair is refused: the burst stays in the
// terminal's own colour, and only bold comes and goes.
TEST(Fireworks, WithoutColoursOnlyBoldChanges)
{
    Sky sky({24, 80}, false, frozen_at, 80);
    Session s("fireworks", {}, sky_at(frozen_at, {24, 80}, "suite-mono"));
    s.type("s");
    Stepper run{s, sky.pauses, {}};
    ASSERT_TRUE(run.stopped());
    for (int n = 0; n < 30; ++n)
        ASSERT_TRUE(run.step());
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// No rocket fits under 8 columns or 5 lines: the program waits, reading
// keys at each pause, so 'q' and a signal still end it; once the screen
// grows, the first rocket goes up as it would have from the start (after the
// key that ends the pause, when single-stepping).
TEST(Fireworks, TooSmallForAnyRocket)
{
    for (Size size : {Size{1, 1}, Size{24, 3}, Size{24, 7}, Size{4, 80}, Size{3, 3}}) {
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.cols));
        Session s("fireworks", {}, sky_at(frozen_at, size));
        ASSERT_TRUE(s.wait_ready());
        s.settle(300);
        ASSERT_TRUE(s.running());
        s.type("q");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
    {
        Session s("fireworks", {}, sky_at(frozen_at, {4, 7}));
        ASSERT_TRUE(s.wait_ready());
        s.signal(SIGTERM);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
    }
    Sky sky({24, 80}, true, frozen_at, 10);
    Session s("fireworks", {}, sky_at(frozen_at, {4, 7}));
    s.type("s");
    ASSERT_TRUE(s.wait_ready());
    s.settle(200);
    s.resize(24, 80);
    s.settle(200);
    ASSERT_EQ(s.text(), std::string(24, '\n')) << "the resize ended the pause";
    s.type("x");
    ASSERT_TRUE(s.wait_for([&] { return shows(s, sky.pauses[0]); }, "the first rocket"))
        << "expected:\n" << as_text(sky.pauses[0]);
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// Each trapped signal ends the program with status 1, the cursor visible
// and the terminal restored: while the rockets fly, and while a pause
// waits for its key.
TEST(Fireworks, SignalsEndWithStatusOne)
{
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGPIPE, SIGALRM, SIGTERM}) {
        for (bool stepping : {false, true}) {
            if (stepping && sig != SIGINT && sig != SIGTERM)
                continue;
            SCOPED_TRACE(std::to_string(sig) + (stepping ? " single-stepping" : " running"));
            Session s("fireworks");
            if (stepping)
                s.type("s");
            ASSERT_TRUE(s.wait_ready());
            s.signal(sig);
            ASSERT_TRUE(s.wait_exit());
            EXPECT_EQ(s.exit_code(), 1);
            EXPECT_TRUE(s.modes_restored());
            EXPECT_TRUE(cursor_shown(s));
        }
    }
}

// A crash signal gives the terminal back and still ends as that signal.
TEST(Fireworks, CrashSignalRestoresTheTerminal)
{
    if (harness::sanitized())
        GTEST_SKIP() << "the sanitizers report a segmentation fault of their own";
    Session s("fireworks");
    ASSERT_TRUE(s.wait_ready());
    s.signal(SIGSEGV);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.term_signal(), SIGSEGV);
    EXPECT_TRUE(s.modes_restored());
}

// A signal ignored when the program starts stays ignored.
TEST(Fireworks, IgnoredSignalStaysIgnored)
{
    Session s("/bin/sh", {"-c", "trap '' USR1; exec \"$0\"", harness::program_path("fireworks")});
    s.type("s");
    ASSERT_TRUE(s.wait_ready());
    s.signal(SIGUSR1);
    s.settle(200);
    ASSERT_TRUE(s.running());
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// Single-stepped: a resize through tiny, narrow, short and large sizes back
// to 80x24 ends no pause and brings back the sky as it was, in its colours;
// the next keys step on as before and 'q' still quits.
TEST(Fireworks, RoundTripBringsBackTheSky)
{
    Sky plain({24, 80}, true, frozen_at, 80);
    Session s("fireworks", {}, sky_at(frozen_at));
    s.type("s");
    Stepper run{s, plain.pauses, {}};
    ASSERT_TRUE(run.stopped());
    // into the burst, where the most is on the screen
    while (run.at.size() > 1 || !s.contains("+"))
        ASSERT_TRUE(run.step());
    const Look &before = plain.pauses[run.at[0]];
    for (Size z : {Size{1, 1}, Size{3, 5}, Size{10, 20}, Size{60, 200}, Size{24, 80}, Size{24, 4},
                   Size{24, 8}, Size{2, 80}, Size{3, 200}, Size{24, 80}}) {
        SCOPED_TRACE(std::to_string(z.rows) + "x" + std::to_string(z.cols));
        s.resize(z.rows, z.cols);
        s.settle(150);
        ASSERT_TRUE(s.running()) << s.dump();
    }
    ASSERT_TRUE(s.wait_for([&] { return shows(s, before); }, "the sky as it was"))
        << "expected:\n" << as_text(before);
    s.settle(200);
    ASSERT_TRUE(shows(s, before)) << "a resize ended the pause\n" << s.dump();
    for (int n = 0; n < 5; ++n)
        ASSERT_TRUE(run.step());
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// The keypad in application mode sends ESC O and a letter; where the
// terminal description names no such key (screen's names none of the
// corners), keypad 1 (ESC O q) must not arrive as a 'q' that quits.
TEST(Fireworks, KeypadKeysNeverQuit)
{
    Session s("fireworks", {}, sky_at(frozen_at, {24, 80}, "screen"));
    ASSERT_TRUE(s.wait_ready());
    for (const char *keypad : {"\033Oq", "\033Ou", "\033Ow", "\033OE"}) {
        s.type(keypad);
        s.settle(300);
        ASSERT_TRUE(s.running()) << "a keypad key quit\n" << s.dump();
    }
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// kill -STOP then SIGCONT, single-stepped: the screen is painted again
// whole, the signal ends no pause, and the keys still work.
TEST(Fireworks, StopAndContinuePaintsAgainWithoutEndingThePause)
{
    Sky plain({24, 80}, true, frozen_at, 80);
    Session s("fireworks", {}, sky_at(frozen_at));
    s.type("s");
    Stepper run{s, plain.pauses, {}};
    ASSERT_TRUE(run.stopped());
    while (run.at.size() > 1)
        ASSERT_TRUE(run.step());
    const Look &before = plain.pauses[run.at[0]];
    ASSERT_TRUE(harness::stop_and_continue(s));
    s.settle(200);
    ASSERT_TRUE(shows(s, before)) << "the signal ended the pause\n" << s.dump();
    ASSERT_TRUE(run.step());
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
}

// The cursor is hidden and never needed: each pause, exact as the model's,
// sends its changed cells and no move to place the cursor after them.
TEST(Fireworks, APauseLeavesTheCursorWhereItIs)
{
    Sky plain({24, 80}, true, frozen_at, 80);
    Session s("fireworks", {}, sky_at(frozen_at));
    s.type("s");
    Stepper run{s, plain.pauses, {}};
    ASSERT_TRUE(run.stopped());
    for (int n = 0; n < 12; ++n) {
        SCOPED_TRACE("pause " + std::to_string(n + 1));
        std::size_t from = s.raw().size();
        ASSERT_TRUE(run.step("x", true));
        std::string pause = s.raw().substr(from);
        if (pause.empty())
            continue;  // a pause that changed nothing sends nothing
        EXPECT_FALSE(harness::ends_placing_the_cursor(pause))
            << testing::PrintToString(pause.substr(pause.size() > 80 ? pause.size() - 80 : 0));
    }
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
}
