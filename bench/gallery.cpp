// The gallery, made by bench/gallery (never by ctest): every program built
// from programs/index.txt is run on a 24x80 xterm-256color screen to a moment
// that shows what it is for, and the screen is written as a picture to
// docs/gallery/NAME.svg.
//
// Each program has a row in the table below: its arguments, files made for
// it in a scratch directory it runs in, the clock it runs on and the keys
// that bring it to its moment. A program without a row runs with no
// arguments on the frozen clock until its output settles, so a program
// added to programs/index.txt later has its picture from the start and a
// row only when a better moment needs one.
//
// Usage: gallery SOURCE_DIR [name...]   (default: every listed program)
// With GALLERY_SHOW set, each screen is also printed as text.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "harness.h"
#include "support.h"

namespace {

// Every clock-driven picture shows this moment.
constexpr const char *frozen = "2026-12-24 10:08:30";

// Keys typed once the program has set its terminal modes, then the text
// waited for ("" waits for the output to settle).
struct Step {
    std::string keys;
    std::string wait;
};

struct Shot {
    std::string name;
    std::vector<std::string> args;   // "{terminal}": a second terminal's path;
                                     // "{program}": the program's own path
    std::vector<Step> steps;
    std::string faketime = frozen;   // "" for the real clock
    std::string program;             // what runs, when not the program itself
    std::vector<std::pair<std::string, std::string>> files;  // made in its directory
    std::string first;               // text of the first screen ("" any text)
    bool blank_start = false;        // the first screen is blank: go on at once
    std::string term = "xterm-256color";
    int settle_ms = 300;             // quiet time before the picture
};

std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A text file for the viewer: numbered lines of words, a few long ones.
std::string sample_text()
{
    static const char *const words[] = {"curses", "window", "refresh", "terminal", "scroll",
                                        "region", "cell",   "line",    "update",   "cursor",
                                        "screen", "buffer", "colour",  "pair",     "pad"};
    std::string out;
    unsigned seed = 7;
    for (int line = 1; line <= 200; ++line) {
        int count = 3 + static_cast<int>(seed % 9);
        if (line % 17 == 0)
            count += 14;
        for (int w = 0; w < count; ++w) {
            seed = seed * 1103515245u + 12345u;
            out += words[(seed >> 16) % (sizeof words / sizeof *words)];
            out += w + 1 < count ? " " : "";
        }
        out += "\n";
    }
    return out;
}

Shot row(const std::string &name, std::vector<std::string> args = {},
         std::vector<Step> steps = {})
{
    Shot shot;
    shot.name = name;
    shot.args = std::move(args);
    shot.steps = std::move(steps);
    return shot;
}

std::vector<Shot> table()
{
    std::vector<Shot> shots;
    // five moves of a tour from the top left corner
    shots.push_back(row("knightmove", {},
                        {{" ", "Move 1"}, {"jjl ", "Move 2"}, {"jjl ", "Move 3"},
                         {"jll ", "Move 4"}, {"kkl ", "Move 5"}}));
    shots.push_back(row("gapfill", {"7"}));
    // three moves of five tiles, and the prompt for the fourth
    shots.push_back(row("tolva", {"5"},
                        {{"13", "Moves : 1"}, {"12", "Moves : 2"}, {"32", "Moves : 3"}}));
    shots.push_back(row("digiclock"));
    shots.push_back(row("dialclock"));
    Shot view = row("view", {"sample.txt"}, {{"3n", "  4:"}});
    view.files = {{"sample.txt", sample_text()}};
    shots.push_back(view);
    // the worms stopped at once on a slow clock, then stepped along
    Shot worms = row("worms", {"-trail"}, {{"s", ""}, {repeat("n", 60), ""}});
    worms.faketime = "+0 x0.1";
    shots.push_back(worms);
    // raindrops, fireworks, redrawbench, cornercheck and the launcher: the
    // defaults, until a moment of their own is worth a row
    shots.push_back(row("raindrops"));
    shots.push_back(row("fireworks"));
    shots.push_back(row("showcase"));
    Shot notebox = row("notebox", {"cards"}, {{"\x0e", ""}});
    notebox.files = {{"cards",
                      "Ada Lovelace\n\tanalyst\n\tnotes on the engine\n"
                      "Grace Hopper\n\tcompilers\n\tnanoseconds of wire\n"
                      "Alan Turing\n\tmachines\n\tthe imitation game\n"
                      "Edsger Dijkstra\n\tshortest paths\n"}};
    shots.push_back(notebox);
    // the words in place, on a fast clock
    Shot slidetext = row("slidetext", {"slide", "text"});
    slidetext.first = "text";
    slidetext.faketime = "+0 x10";
    shots.push_back(slidetext);
    shots.push_back(row("dotfield"));
    shots.push_back(row("redrawbench"));
    shots.push_back(row("cornercheck"));
    // the second stage: the small window's test string over the large window
    shots.push_back(row("overlap", {}, {{"\r", ""}}));
    shots.push_back(row("attrmix"));
    // lines typed here, copied to the other terminal
    Shot ditto = row("ditto", {"{terminal}"},
                     {{"hello, terminal\r", ""}, {"copied as typed\r", ""}});
    ditto.blank_start = true;
    shots.push_back(ditto);
    // in filter mode on a shell's screen, a command being typed
    Shot oneline = row("oneline", {"-c", "printf '$ oneline\\n'; exec \"$0\"", "{program}"},
                       {{"echo the line", "echo the line"}});
    oneline.program = "/bin/sh";
    oneline.term = "suite-oneline-line";  // no alternate screen hides the shell's line
    shots.push_back(oneline);
    // the list where the named keys begin, on a shell's screen
    Shot keycodes = row("keycodes", {"-c", "\"$0\" | sed -n '255,277p'", "{program}"});
    keycodes.program = "/bin/sh";
    keycodes.first = "KEY_";
    shots.push_back(keycodes);
    shots.push_back(row("numprompt", {}, {{"1234", "1234"}}));
    shots.push_back(row("launcher"));
    return shots;
}

bool screen_shows_anything(const harness::Session &s)
{
    for (char c : s.text())
        if (c != ' ' && c != '\n')
            return true;
    return false;
}

// Runs one program to its moment and writes its picture; false on failure.
bool take(const Shot &shot, const std::string &out_dir, bool show)
{
    harness::Temp_dir scratch("gallery");
    for (const auto &[file, content] : shot.files)
        scratch.write(file, content);
    std::unique_ptr<harness::Pty> other;
    std::vector<std::string> args;
    for (const std::string &a : shot.args) {
        if (a == "{terminal}") {
            if (!other)
                other = std::make_unique<harness::Pty>();
            args.push_back(other->path());
        } else if (a == "{program}") {
            args.push_back(harness::program_path(shot.name));
        } else {
            args.push_back(a);
        }
    }
    harness::Options o = harness::Options::screen(24, 80, shot.term);
    o.faketime = shot.faketime;
    o.cwd = scratch.path;
    o.env = {"TZ=UTC", "ESCDELAY=25"};
    harness::Session s(shot.program.empty() ? shot.name : shot.program, args, o);

    testing::AssertionResult ok = testing::AssertionSuccess();
    if (!shot.first.empty())
        ok = s.wait_text(shot.first);
    else if (!shot.blank_start)
        ok = s.wait_for([&] { return screen_shows_anything(s); }, "a first screen");
    for (std::size_t i = 0; ok && i < shot.steps.size(); ++i) {
        const Step &step = shot.steps[i];
        if (i == 0)
            ok = s.wait_ready();
        if (!ok)
            break;
        s.type(step.keys);
        if (!step.wait.empty())
            ok = s.wait_text(step.wait);
        else
            s.settle(shot.settle_ms);
    }
    if (!ok) {
        std::fprintf(stderr, "gallery: %s: %s\n", shot.name.c_str(), ok.message());
        return false;
    }
    s.settle(shot.settle_ms);
    if (show)
        std::printf("--- %s\n%s", shot.name.c_str(), s.text().c_str());
    std::string path = out_dir + "/" + shot.name + ".svg";
    std::ofstream out(path, std::ios::binary);
    out << s.svg();
    out.close();
    if (!out) {
        std::perror(path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: gallery SOURCE_DIR [name...]\n");
        return 2;
    }
    std::string source = argv[1];
    bool show = std::getenv("GALLERY_SHOW") != nullptr;
    std::vector<std::string> wanted(argv + 2, argv + argc);
    if (wanted.empty()) {
        // every listed program, so that one not built is said to be missing
        wanted = harness::listed_programs();
    }
    std::string out_dir = source + "/docs/gallery";
    mkdir((source + "/docs").c_str(), 0755);
    mkdir(out_dir.c_str(), 0755);

    std::vector<Shot> shots = table();
    bool all = true;
    for (const std::string &name : wanted) {
        Shot shot = row(name);
        for (const Shot &row : shots)
            if (row.name == name)
                shot = row;
        if (!harness::built(name)) {
            std::fprintf(stderr, "gallery: %s is not built\n", name.c_str());
            all = false;
            continue;
        }
        all = take(shot, out_dir, show) && all;
    }
    return all ? 0 : 1;
}
