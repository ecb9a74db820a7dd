// showcase end to end: the scenes of a cycle in order, exactly where the
// unseeded generator puts the letters and the bouncing characters, their
// colours, the keys that end each scene and the two prompts that alone
// quit, the band put back cell for cell, the six-second give-way on a
// sped-up clock, waits that sleep, the second cycle's background, a window
// shrunk by a resize, and the ends: a small screen, an interrupt, input gone.
//
// The clock is frozen where a test types at the waits (they then never give
// way by themselves) and runs ten times fast where the test watches the
// cycle go round alone.
#include "harness.h"
#include "screens_round_trip.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using harness::Cell;
using harness::Options;
using harness::Session;

namespace {

constexpr int H = 14;
constexpr int W = 48;

constexpr const char *frozen = "2026-12-24 03:00:00";
constexpr const char *ten_times = "+0 x10";

constexpr std::array<const char *, 11> map_rows = {{
    "           A           A ",
    "    N.T. AAAAA       AAAA ",
    "     AAAAAAAAAAA  AAAAAAAA ",
    "   AAAAAAAAAAAAAAAAAAAAAAAAA Qld.",
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAA ",
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA ",
    " AAAAAAAAAAAAAAAAAAAAAAAAAAAA ",
    "   AAAAAAAAAAAAAAAAAAAAAAAAA N.S.W.",
    "W.A. AAAAAAAAA      AAAAAA Vic.",
    "       AAA   S.A.     AA",
    "                       A  Tas.",
}};
constexpr const char *banner = " Tavistel 2.1 for DOS, OS/2 and Unix";
constexpr const char *prompt = " Type a key to continue or 'Q' to quit ";
// Line 7 once the sixth message is in: the scrolling scene's last step.
constexpr const char *last_scroll = "g and ... freezing nights and twinkling stars ";

// Palette indexes as the emulator reports them.
constexpr int BLACK = 0, RED = 1, GREEN = 2, YELLOW = 3, BLUE = 4, CYAN = 6, WHITE = 7;

// The window's characters, line by line.
using Picture = std::vector<std::u32string>;

struct Place {
    int top;
    int left;
};

Place window_place(int rows, int cols)
{
    return {(rows - H) / 2, (cols - W) / 2};
}

Picture blank_window()
{
    return Picture(H, std::u32string(W, U' '));
}

void put(Picture &pic, int y, int x, const std::string &text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        pic[y][x + i] = static_cast<char32_t>(text[i]);
}

void line_border(Picture &pic)
{
    for (int x = 1; x < W - 1; ++x)
        pic[0][x] = pic[H - 1][x] = U'─';
    for (int y = 1; y < H - 1; ++y)
        pic[y][0] = pic[y][W - 1] = U'│';
    pic[0][0] = U'┌';
    pic[0][W - 1] = U'┐';
    pic[H - 1][0] = U'└';
    pic[H - 1][W - 1] = U'┘';
}

// The letters scene after `count` letters, drawn from the generator as the
// program draws them (x, then y); the generator is left where the program's
// would be.
Picture letters(int count)
{
    Picture pic = blank_window();
    line_border(pic);
    std::srand(1);
    for (int i = 0; i < count; ++i) {
        int x = std::rand() % (W - 2) + 1;
        int y = std::rand() % (H - 2) + 1;
        pic[y][x] = i <= 2000 ? U'a' : U'b';
    }
    return pic;
}

// Three subwindows of 4 lines by 16 columns, erased and titled in order.
void subwindows(Picture &pic)
{
    for (int k = 0; k < 3; ++k) {
        for (int y = 3 + k; y < 7 + k; ++y) {
            for (int x = 5 + 3 * k; x < 21 + 3 * k; ++x)
                pic[y][x] = U' ';
        }
        put(pic, 3 + k, 8 + 3 * k, "Sub-window " + std::to_string(k + 1));
    }
}

bool in_subwindows(int y, int x)
{
    for (int k = 0; k < 3; ++k) {
        if (y >= 3 + k && y < 7 + k && x >= 5 + 3 * k && x < 21 + 3 * k)
            return true;
    }
    return false;
}

// How many letters the window shows when a 'q' typed during the letters
// ended them, echoed after the last letter, with the subwindows drawn over
// them; 0 when it shows no such thing.
int letters_before_key(const Picture &shown)
{
    Picture pic = letters(0);
    std::srand(1);
    for (int k = 1; k <= 5000; ++k) {
        int x = std::rand() % (W - 2) + 1;
        int y = std::rand() % (H - 2) + 1;
        pic[y][x] = k <= 2001 ? U'a' : U'b';
        Picture candidate = pic;
        candidate[y][x + 1] = U'q';
        subwindows(candidate);
        if (candidate == shown)
            return k;
    }
    return 0;
}

// The map scene with its banner: blank sides, line corners.
Picture map_window()
{
    Picture pic = blank_window();
    pic[0][0] = U'┌';
    pic[0][W - 1] = U'┐';
    pic[H - 1][0] = U'└';
    pic[H - 1][W - 1] = U'┘';
    for (std::size_t r = 0; r < map_rows.size(); ++r)
        put(pic, static_cast<int>(r) + 1, 8, map_rows[r]);
    put(pic, 12, 6, banner);
    return pic;
}

struct Mover {
    char32_t ch;
    int x, y;
    bool x_up, y_up;
};

void step(int &v, bool &up, int limit)
{
    v += up ? 1 : -1;
    if (v <= 1 || v >= limit - 2)
        up = !up;
}

// The cells the bouncing characters are drawn at, frame by frame ('O', '*',
// '@' in each), with the generator where the program's stands at the start
// of the scene.
struct Drawn {
    int y, x;
    char32_t ch;
};
std::vector<std::vector<Drawn>> bounce_frames(int frames)
{
    std::array<Mover, 3> m = {{{U'O', 0, 0, true, true},
                               {U'*', 0, 0, true, false},
                               {U'@', 0, 0, false, true}}};
    for (Mover &v : m) {
        v.x = std::rand() % (W - 4) + 2;
        v.y = std::rand() % (H - 4) + 2;
    }
    std::vector<std::vector<Drawn>> out;
    for (int f = 0; f < frames; ++f) {
        std::vector<Drawn> frame;
        for (Mover &v : m) {
            step(v.x, v.x_up, W);
            step(v.y, v.y_up, H);
        }
        for (const Mover &v : m)
            frame.push_back({v.y, v.x, v.ch});
        out.push_back(frame);
    }
    return out;
}

std::string utf8(const std::u32string &s)
{
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

Picture shown_window(const Session &s, Place at)
{
    Picture pic = blank_window();
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x)
            pic[y][x] = s.cell(at.top + y, at.left + x).ch;
    }
    return pic;
}

testing::AssertionResult wait_window(Session &s, Place at, const Picture &want,
                                     const std::string &what)
{
    testing::AssertionResult shown =
        s.wait_for([&] { return shown_window(s, at) == want; }, what);
    if (!shown) {
        shown << "\nexpected window:\n";
        for (const std::u32string &row : want)
            shown << utf8(row) << "\n";
    }
    return shown;
}

Options clock(const char *faketime, int rows = 24, int cols = 80)
{
    Options o;
    o.faketime = faketime;
    o.rows = rows;
    o.cols = cols;
    // a window at the right margin needs a terminal without repeats
    if (cols == W)
        o.term = "suite-showcase-norep";
    return o;
}

bool colours(const Cell &c, int fg, int bg)
{
    return c.fg == fg && c.bg == bg;
}

// Processor time the process has used, in clock ticks.
long cpu_ticks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

}  // namespace

// Left alone, the letters run to 5000 (2001 'a' in white on blue, then 'b'
// in cyan on yellow) inside a red border, and the subwindows cascade over
// them; their titles all take pair 8 as last defined, yellow on green. A
// screen of exactly 14 by 48 holds the window at its corner.
TEST(Showcase, LettersAndSubwindowsLandWhereTheGeneratorSays)
{
    Picture want = letters(5000);
    subwindows(want);
    struct Size {
        int rows, cols;
    };
    const std::vector<Size> sizes = {{24, 80}, {14, 48}};
    std::vector<std::unique_ptr<Session>> sessions;
    for (Size z : sizes)
        sessions.push_back(std::make_unique<Session>("showcase", std::vector<std::string>{},
                                                     clock(frozen, z.rows, z.cols)));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(std::to_string(sizes[i].rows) + "x" + std::to_string(sizes[i].cols));
        Session &s = *sessions[i];
        Place at = window_place(sizes[i].rows, sizes[i].cols);
        ASSERT_TRUE(wait_window(s, at, want, "the letters and the subwindows"));

        auto cell = [&](int y, int x) { return s.cell(at.top + y, at.left + x); };
        EXPECT_TRUE(colours(cell(0, 0), RED, RED));
        EXPECT_TRUE(colours(cell(5, W - 1), RED, RED));
        int a_cells = 0;
        int b_cells = 0;
        for (int y = 1; y < H - 1; ++y) {
            for (int x = 1; x < W - 1; ++x) {
                if (in_subwindows(y, x))
                    continue;  // their titles hold a 'b'
                Cell c = cell(y, x);
                if (c.ch == U'a') {
                    ++a_cells;
                    EXPECT_TRUE(colours(c, WHITE, BLUE)) << y << "," << x;
                } else if (c.ch == U'b') {
                    ++b_cells;
                    EXPECT_TRUE(colours(c, CYAN, YELLOW)) << y << "," << x;
                }
            }
        }
        EXPECT_GT(a_cells, 0);
        EXPECT_GT(b_cells, 300);
        EXPECT_TRUE(colours(cell(3, 8), YELLOW, GREEN));    // "Sub-window 1"
        EXPECT_TRUE(colours(cell(5, 25), YELLOW, GREEN));   // "Sub-window 3"
        EXPECT_TRUE(colours(cell(8, 12), WHITE, BLACK));    // erased blank
        // outside the window nothing is drawn
        if (at.top > 0) {
            EXPECT_EQ(s.cell(at.top - 1, at.left).ch, U' ');
            EXPECT_EQ(s.cell(at.top, at.left - 1).ch, U' ');
        }
    }
    for (auto &s : sessions) {
        s->signal(SIGINT);
        ASSERT_TRUE(s->wait_exit());
        EXPECT_EQ(s->exit_code(), 1);
        EXPECT_TRUE(s->modes_restored());
    }
}

// One round watched on a clock ten times fast, no key typed until the
// bouncing: the map and banner, the last step of the scrolling line, the
// band and the prompt over the banner, the prompt giving way by itself, the
// band back as it was with the bouncing characters' trails exactly where
// they go, and after a key and the second prompt's give-way, a second cycle
// on the map's background.
TEST(Showcase, OneCycleOnItsOwn)
{
    Session s("showcase", {}, clock(ten_times));
    const Place at = window_place(24, 80);
    auto cell = [&](int y, int x) { return s.cell(at.top + y, at.left + x); };
    using Moment = std::chrono::steady_clock::time_point;
    auto now = [] { return std::chrono::steady_clock::now(); };

    // the map: every row of it and the banner, before the line scrolls over row 7
    Picture map = map_window();
    std::array<Cell, W> map_line_4{};
    ASSERT_TRUE(s.wait_for(
        [&] {
            Picture shown = shown_window(s, at);
            for (int y = 0; y < H; ++y) {
                if (y != 7 && shown[y] != map[y])
                    return false;
            }
            for (int x = 0; x < W; ++x)
                map_line_4[x] = cell(4, x);
            return true;
        },
        "the map and the banner"));
    EXPECT_TRUE(map_line_4[11].bold);
    EXPECT_TRUE(colours(map_line_4[11], YELLOW, GREEN));  // 'A'
    EXPECT_TRUE(colours(map_line_4[3], YELLOW, GREEN));   // the background
    Cell side = cell(4, 0);
    EXPECT_TRUE(colours(side, RED, RED));
    Cell banner_cell = cell(12, 7);
    EXPECT_TRUE(colours(banner_cell, BLUE, WHITE));
    EXPECT_TRUE(banner_cell.blink);

    // the first prompt: over the banner, after the scrolling line's last step,
    // with line 4 rewritten in red on green; six seconds later by the
    // program's clock the band is back and the characters bounce, every
    // frame adding three characters and erasing nothing. One wait watches
    // both, so that the moments seen are those of the screen.
    Picture at_prompt = map;
    put(at_prompt, 7, 1, last_scroll);
    put(at_prompt, 12, 5, prompt);
    std::srand(1);
    for (int i = 0; i < 2 * 5000; ++i)
        std::rand();
    std::vector<std::vector<Drawn>> frames = bounce_frames(200);
    std::vector<Picture> after(frames.size());
    Picture trail = at_prompt;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        for (const Drawn &d : frames[f])
            trail[d.y][d.x] = d.ch;
        after[f] = trail;
    }
    bool prompted = false;
    Moment prompt_seen{};
    Moment bounce_seen{};
    std::size_t frame_seen = 0;
    std::array<Cell, W> band{};
    std::array<Cell, W> restored{};
    Cell scroll_cell;
    Cell prompt_cell;
    ASSERT_TRUE(s.wait_for(
        [&] {
            Picture shown = shown_window(s, at);
            if (!prompted) {
                if (shown != at_prompt)
                    return false;
                prompted = true;
                prompt_seen = now();
                for (int x = 0; x < W; ++x)
                    band[x] = cell(4, x);
                scroll_cell = cell(7, 1);
                prompt_cell = cell(12, 5);
                return false;
            }
            for (std::size_t f = 0; f < after.size(); ++f) {
                if (shown == after[f]) {
                    bounce_seen = now();
                    frame_seen = f + 1;
                    for (int x = 0; x < W; ++x)
                        restored[x] = cell(4, x);
                    return true;
                }
            }
            return false;
        },
        "the first prompt, then the bouncing characters", harness::deadline(10)));
    for (int x = 2; x <= 43; ++x)
        EXPECT_TRUE(colours(band[x], RED, GREEN)) << "band column " << x;
    EXPECT_TRUE(colours(band[1], YELLOW, GREEN));
    EXPECT_TRUE(colours(band[44], YELLOW, GREEN));
    EXPECT_TRUE(colours(scroll_cell, YELLOW, WHITE));
    EXPECT_TRUE(colours(prompt_cell, BLUE, WHITE));
    EXPECT_FALSE(prompt_cell.blink);
    // the wait is 5 to 6 seconds of a clock ten times fast
    EXPECT_GE(std::chrono::duration<double>(bounce_seen - prompt_seen).count(), 0.4) << "frame " << frame_seen;
    for (int x = 0; x < W; ++x) {
        Cell c = restored[x];
        if (c.ch == U'O' || c.ch == U'*' || c.ch == U'@') {
            // every trail shows pair 8 as last defined: yellow on white
            EXPECT_TRUE(colours(c, YELLOW, WHITE)) << "trail at column " << x;
            continue;
        }
        EXPECT_EQ(c.fg, map_line_4[x].fg) << "column " << x << " after frame " << frame_seen;
        EXPECT_EQ(c.bg, map_line_4[x].bg) << "column " << x;
        EXPECT_EQ(c.bold, map_line_4[x].bold) << "column " << x;
    }

    // a key ends the bouncing; the second prompt gives way too, and the
    // next cycle erases to the map's background: bold yellow on green
    s.type("x");
    ASSERT_TRUE(s.wait_for(
        [&] {
            return cell(5, 14).ch == U'S' && cell(5, 25).ch == U'3' && cell(0, 1).ch == U'─' &&
                   colours(cell(8, 12), YELLOW, GREEN);
        },
        "the second cycle's subwindows", harness::deadline(10)));
    EXPECT_TRUE(cell(8, 12).bold);
    EXPECT_TRUE(s.running());

    s.signal(SIGINT);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_TRUE(s.modes_restored());
}

// 'q' ends the letters, the pause and the scrolling line and the bouncing
// without quitting; at either prompt 'q' or 'Q' ends with status 0. A key in
// the scrolling line throws away the key typed after it, so the prompt still
// waits. The clock stands still, so no wait gives way by itself.
TEST(Showcase, QuitsOnlyAtThePrompts)
{
    struct Case {
        const char *name;
        bool at_second;
        const char *key;
    };
    const std::vector<Case> cases = {
        {"first prompt, q", false, "q"},
        {"first prompt, Q", false, "Q"},
        {"second prompt, q", true, "q"},
        {"second prompt, Q", true, "Q"},
    };
    const Place at = window_place(24, 80);
    std::vector<std::unique_ptr<Session>> sessions;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        sessions.push_back(std::make_unique<Session>("showcase", std::vector<std::string>{},
                                                     clock(frozen)));
        // typed ahead: the first letter's read takes it
        sessions.back()->type("q");
    }

    // the letters end at the key, which is echoed after the last of them,
    // and the subwindows are drawn over them
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Session &s = *sessions[i];
        int shown = 0;
        ASSERT_TRUE(s.wait_for(
            [&] {
                if (s.cell(at.top + 5, at.left + 14).ch != U'S')
                    return false;
                shown = letters_before_key(shown_window(s, at));
                return shown > 0;
            },
            "the letters ended by the key"));
        EXPECT_LT(shown, 5000);
        s.type("q");
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Session &s = *sessions[i];
        ASSERT_TRUE(s.wait_text(banner));
        s.type("qx");
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Session &s = *sessions[i];
        auto cell = [&](int y, int x) { return s.cell(at.top + y, at.left + x); };
        ASSERT_TRUE(s.wait_text(prompt));
        // cut short: the line had not scrolled over the map's row 7
        EXPECT_EQ(cell(7, 9).ch, U'A');
        EXPECT_TRUE(s.running());
        // the 'x' typed after the 'q' is gone: the prompt still waits, the band stays
        s.settle(300);
        EXPECT_TRUE(colours(cell(4, 20), RED, GREEN));
        if (!cases[i].at_second) {
            s.type(cases[i].key);
            continue;
        }
        s.type("x");
        ASSERT_TRUE(s.wait_for(
            [&] {
                return colours(cell(4, 20), YELLOW, GREEN) || colours(cell(4, 20), YELLOW, WHITE);
            },
            "the band put back"));
        s.type("q");
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Session &s = *sessions[i];
        if (!cases[i].at_second)
            continue;
        // the bouncing stops and the prompt is written again, whole
        ASSERT_TRUE(s.wait_for(
            [&] {
                std::size_t before = s.raw().size();
                s.settle(300);
                return s.raw().size() == before;
            },
            "the bouncing stopped"));
        EXPECT_TRUE(s.running());
        EXPECT_EQ(s.row(at.top + 12).substr(at.left + 5, 39), prompt);
        s.type(cases[i].key);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Session &s = *sessions[i];
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 0);
        EXPECT_TRUE(s.modes_restored());
    }
}

// The pause and the prompt sleep while they wait; an interrupt during a
// wait ends the program at once, with status 1.
TEST(Showcase, WaitsUseNoProcessorTime)
{
    Session s("showcase", {}, clock(frozen));
    s.type("q");
    ASSERT_TRUE(s.wait_text("Sub-window 3"));
    s.settle(100);
    long before = cpu_ticks(s.pid());
    s.settle(1000);
    long pause_ticks = cpu_ticks(s.pid()) - before;
    EXPECT_LE(pause_ticks, 20) << "ticks used in a second of the pause";

    s.type("q");
    ASSERT_TRUE(s.wait_text(banner));
    s.type("q");
    ASSERT_TRUE(s.wait_text(prompt));
    s.settle(100);
    before = cpu_ticks(s.pid());
    s.settle(1000);
    long prompt_ticks = cpu_ticks(s.pid()) - before;
    EXPECT_LE(prompt_ticks, 20) << "ticks used in a second of the prompt";
    EXPECT_TRUE(s.running());

    s.signal(SIGINT);
    ASSERT_TRUE(s.wait_exit(harness::deadline(1)));
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_TRUE(s.modes_restored());
}

// A screen too small for the window ends before anything is drawn, saying
// what size is needed.
TEST(Showcase, SmallScreenEndsWithTheSizeNeeded)
{
    struct Size {
        int rows, cols;
        bool message_fits;
    };
    const std::vector<Size> sizes = {{13, 80, true}, {24, 47, false}, {13, 47, false}, {1, 1, false}};
    std::vector<std::unique_ptr<Session>> sessions;
    for (Size z : sizes)
        sessions.push_back(std::make_unique<Session>("showcase", std::vector<std::string>{},
                                                     clock(frozen, z.rows, z.cols)));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const Size z = sizes[i];
        SCOPED_TRACE(std::to_string(z.rows) + "x" + std::to_string(z.cols));
        Session &s = *sessions[i];
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(s.modes_restored());
        EXPECT_EQ(s.count_raw("Sub-window"), 0u);
        if (z.message_fits) {
            EXPECT_TRUE(s.wait_text("14 lines by 48 columns"));
        }
        EXPECT_NE(s.raw().find("showcase: the screen must be at least 14 lines by 48 columns"),
                  std::string::npos);
    }
}

// A screen shrunk to 4 by 4 under the window: the screen shows the window's
// top left corner, the cycle goes on in the whole window all the same (the
// map's blank sides come), and once the screen holds the window again it is
// back whole, the map in it.
TEST(Showcase, SurvivesAWindowShrunkByAResize)
{
    Session s("showcase", {}, clock(ten_times, 14, 48));
    ASSERT_TRUE(s.wait_text("Sub-window 3"));
    s.resize(4, 4);
    ASSERT_TRUE(s.wait_for([&] { return s.row(0) == "┌───"; }, "the letters' corner"));
    ASSERT_TRUE(s.wait_for([&] { return s.row(0) == "┌   "; }, "the map's blank sides",
                           harness::deadline(10)));
    s.resize(14, 48);
    ASSERT_TRUE(s.wait_for(
        [&] {
            return s.cell(0, 0).ch == U'┌' && s.cell(13, 47).ch == U'┘' &&
                   s.row(5).find("AAAAAAAAAAAAAAAAAAAA") != std::string::npos;
        },
        "the whole window with the map", harness::deadline(10)));
    EXPECT_TRUE(s.running());
    s.signal(SIGINT);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_TRUE(s.modes_restored());
}

// Narrow and tall, wide and short, while the scenes run on a fast clock: the
// window left beyond the screen's edge is never refreshed, so nothing is read
// outside the screen, and the cycle goes on.
TEST(Showcase, NarrowAndShortScreensLeaveNoWindowOutside)
{
    // 5 columns, the widest that once read outside the screen
    const std::vector<screens::Size> sizes = screens::narrow_and_short_and({{24, 5}});
    std::vector<std::unique_ptr<Session>> sessions;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        sessions.push_back(std::make_unique<Session>("showcase", std::vector<std::string>{},
                                                     clock(ten_times)));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Session &s = *sessions[i];
        ASSERT_TRUE(s.wait_text("Sub-window 3"));
        s.resize(sizes[i].rows, sizes[i].cols);
    }
    // the map, the scrolling line, the band and a prompt come at the small size
    for (auto &s : sessions)
        s->settle(1500);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(std::to_string(sizes[i].cols) + "x" + std::to_string(sizes[i].rows));
        Session &s = *sessions[i];
        ASSERT_TRUE(s.running());
        s.resize(24, 80);
        // the window whole again at its place, its corners where they belong
        const Place at = window_place(24, 80);
        ASSERT_TRUE(s.wait_for(
            [&] {
                return s.cell(at.top, at.left).ch == U'┌' &&
                       s.cell(at.top + H - 1, at.left + W - 1).ch == U'┘';
            },
            "the window back in the middle"));
        s.signal(SIGINT);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(s.modes_restored());
    }
}

// A resize never ends a scene or a wait. On a clock that stands still the
// pause after the subwindows and the prompts wait for a key: a round trip
// through tiny and huge sizes at each leaves the same screen, still waiting;
// 30x10 then 80x24 gives the window its size and place back; the scrolling
// line, resized under, runs to its last step; the keys still work after.
TEST(Showcase, ResizeNeverEndsASceneOrAWait)
{
    Session s("showcase", {}, clock(frozen));
    const Place at = window_place(24, 80);
    auto cell = [&](int y, int x) { return s.cell(at.top + y, at.left + x); };
    s.type("q");  // ends the letters
    ASSERT_TRUE(s.wait_text("Sub-window 3"));
    {
        SCOPED_TRACE("the pause after the subwindows");
        ASSERT_TRUE(screens::resize_round_trip(s));
        EXPECT_FALSE(s.contains("AAAA"));
    }
    s.type("x");
    ASSERT_TRUE(s.wait_text(banner));
    s.resize(10, 30);
    s.settle(200);
    s.resize(24, 80);
    s.settle(200);
    s.resize(1, 1);
    s.settle(200);
    s.resize(24, 80);
    ASSERT_TRUE(s.wait_text(prompt, harness::deadline(30)));
    EXPECT_EQ(s.row(at.top + 7).substr(at.left + 1, 46), last_scroll);
    {
        SCOPED_TRACE("the first prompt");
        ASSERT_TRUE(screens::resize_round_trip(s));
        s.settle(100);
        const harness::Screen before = s.screen();
        s.resize(10, 30);
        s.settle(100);
        s.resize(24, 80);
        ASSERT_TRUE(s.wait_screen(before, "the window back in place"));
    }
    // the keys: one goes on to the bouncing, which draws again; one ends it
    s.type("x");
    ASSERT_TRUE(s.wait_for(
        [&] {
            for (int y = 1; y < H - 1; ++y) {
                for (int x = 1; x < W - 1; ++x) {
                    char32_t c = cell(y, x).ch;
                    if (c == U'O' || c == U'@')
                        return true;
                }
            }
            return false;
        },
        "the bouncing characters"));
    s.type("x");
    ASSERT_TRUE(s.wait_for([&] { return s.row(at.top + 12).find(prompt) != std::string::npos; },
                           "the second prompt"));
    {
        SCOPED_TRACE("the second prompt");
        ASSERT_TRUE(screens::resize_round_trip(s));
    }
    s.type("Q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// After 1x1 then 80x24 the scenes draw again: at the pause after the
// subwindows, a key then brings the map and its banner, in the middle of the
// screen.
TEST(Showcase, DrawsAgainAfterOneByOne)
{
    Session s("showcase", {}, clock(frozen));
    const Place at = window_place(24, 80);
    s.type("q");
    ASSERT_TRUE(s.wait_text("Sub-window 3"));
    s.resize(1, 1);
    s.settle(100);
    s.resize(24, 80);
    ASSERT_TRUE(s.wait_for([&] { return s.cell(at.top + H - 1, at.left + W - 1).ch == U'┘'; },
                           "the window back"));
    s.type("x");
    ASSERT_TRUE(s.wait_for([&] { return s.row(at.top + 12).find(banner) == at.left + 6u; },
                           "the banner"));
    s.signal(SIGINT);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 1);
}
