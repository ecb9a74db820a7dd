// The tour: every program's script plays headless with every result ok; a
// changed expected cell, a wrong status and a terminal left in program mode
// are each seen and named; the JSON and the recordings read back, and a
// recording replayed shows the same screen again.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support.h"

namespace {

const std::string source_dir = SUITE_SOURCE_DIR;

void write_file(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

// Every deadline of the tour scaled as the harness scales its own.
harness::Options tour_options()
{
    harness::Options o;
    o.env.push_back("TOUR_WAIT_SCALE=" + std::to_string(harness::deadline(1.0)));
    return o;
}

// The results of a JSON summary, in order: {name, result}.
std::vector<std::pair<std::string, std::string>> results_of(const std::string &json)
{
    std::vector<std::pair<std::string, std::string>> out;
    const std::string name = "{\"name\": \"";
    const std::string result = "\", \"result\": \"";
    for (std::size_t at = json.find(name); at != std::string::npos; at = json.find(name, at + 1)) {
        std::size_t n = at + name.size();
        std::size_t r = json.find(result, n);
        if (r == std::string::npos)
            break;
        std::size_t end = json.find('"', r + result.size());
        out.emplace_back(json.substr(n, r - n), json.substr(r + result.size(), end - r - result.size()));
    }
    return out;
}

TEST(Tour, EveryProgramPlaysWithEveryResultOk)
{
    harness::Temp_dir dir("tour");
    ASSERT_FALSE(dir.path.empty());
    std::string json = dir.path + "/tour.json";
    harness::Batch b = harness::run_batch("tour", {"--headless", "--json", json}, tour_options(),
                                          harness::deadline(120));
    ASSERT_FALSE(b.timed_out) << b.out;
    EXPECT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_NE(b.out.find("22 of 22 ok"), std::string::npos) << b.out;

    auto results = results_of(harness::read_file(json));
    std::vector<std::string> names;
    for (const auto &[name, result] : results) {
        names.push_back(name);
        EXPECT_EQ(result, "ok") << name;
    }
    std::vector<std::string> listed;
    for (const std::string &n : harness::listed_programs()) {
        if (n != "tour")
            listed.push_back(n);
    }
    EXPECT_EQ(names, listed) << "every program and the launcher have a script, in the table's order";
    EXPECT_NE(harness::read_file(json).find("\"library\": \"ncurses"), std::string::npos);
}

// A scripts folder of the test's own: the real script of a program and its
// expected screens, so that one of them can be changed.
struct Scripts {
    harness::Temp_dir dir{"tour-scripts"};

    explicit Scripts(const std::string &text)
    {
        mkdir((dir.path + "/screens").c_str(), 0755);
        write_file(dir.path + "/tour.txt", text);
    }
    std::string path() const { return dir.path + "/tour.txt"; }
};

// The block of one program in the real scripts.
std::string real_script(const std::string &name)
{
    std::string all = harness::read_file(source_dir + "/tools/tour/tour.txt");
    std::size_t at = all.find("\nprogram " + name);
    std::size_t end = all.find("\nprogram ", at + 1);
    return all.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
}

TEST(Tour, AChangedCellIsNamed)
{
    Scripts s(real_script("attrmix"));
    std::string expected = harness::read_file(source_dir + "/tools/tour/screens/attrmix.mix.screen");
    // row 0, column 0: the first cell after the header line and its bar
    std::size_t at = expected.find("\n|T") + 2;
    ASSERT_EQ(expected[at], 'T');
    expected[at] = 'X';
    write_file(s.dir.path + "/screens/attrmix.mix.screen", expected);

    std::string json = s.dir.path + "/out.json";
    harness::Batch b = harness::run_batch(
        "tour", {"--headless", "--scripts", s.path(), "--json", json}, tour_options(),
        harness::deadline(30));
    EXPECT_EQ(b.exit_code, 1) << b.out;
    EXPECT_NE(b.out.find("attrmix      differs"), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("mix row 0 column 0: expected 'X' fg7 bg0, got 'T' fg7 bg0"),
              std::string::npos)
        << b.out;
    std::string j = harness::read_file(json);
    EXPECT_NE(j.find("\"shot\": \"mix\", \"row\": 0, \"col\": 0, \"expected\": \"'X' fg7 bg0\", "
                     "\"got\": \"'T' fg7 bg0\""),
              std::string::npos)
        << j;
}

TEST(Tour, AWrongStatusAndATerminalLeftInProgramModeAreSeen)
{
    harness::Temp_dir bin("tour-bin");
    // one leaves the alternate screen on and the cursor hidden, one fails
    write_file(bin.path + "/rude", "#!/bin/sh\nprintf '\\033[?1049h\\033[?25lrude'\n", 0755);
    write_file(bin.path + "/failing", "#!/bin/sh\necho failing; exit 3\n", 0755);
    Scripts s("program rude\nwait rude\nprogram failing\nwait failing\n");
    harness::Batch b = harness::run_batch(
        "tour", {"--headless", "--scripts", s.path(), "--bin", bin.path}, tour_options(),
        harness::deadline(30));
    EXPECT_EQ(b.exit_code, 1) << b.out;
    EXPECT_NE(b.out.find("rude         terminal not given back"), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("the alternate screen is still shown"), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("the cursor is hidden"), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("failing      wrong status"), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("exit status 3"), std::string::npos) << b.out;
}

TEST(Tour, ARecordingReadsBackAndReplaysToTheSameScreen)
{
    // keycodes ends with its list on the screen: a final screen to replay
    Scripts s(real_script("keycodes"));
    std::string expected = harness::read_file(source_dir + "/tools/tour/screens/keycodes.list.screen");
    write_file(s.dir.path + "/screens/keycodes.list.screen", expected);
    harness::Temp_dir rec("tour-record");
    harness::Batch b = harness::run_batch(
        "tour", {"--headless", "--scripts", s.path(), "--record", rec.path}, tour_options(),
        harness::deadline(30));
    ASSERT_EQ(b.exit_code, 0) << b.out;

    std::string cast = harness::read_file(rec.path + "/keycodes.cast");
    std::istringstream lines(cast);
    std::string header;
    std::getline(lines, header);
    EXPECT_NE(header.find("\"version\": 2, \"width\": 80, \"height\": 24"), std::string::npos)
        << header;
    int events = 0;
    for (std::string line; std::getline(lines, line); ++events) {
        // [seconds, "o", "data"]
        char *end = nullptr;
        std::strtod(line.c_str() + 1, &end);
        EXPECT_TRUE(line[0] == '[' && end != line.c_str() + 1) << line;
        EXPECT_EQ(std::string(end).compare(0, 7, ", \"o\", "), 0) << line;
        EXPECT_EQ(line.substr(line.size() - 2), "\"]") << line;
    }
    EXPECT_GT(events, 0);

    // replayed on a terminal of its own, the recorded screen comes back
    harness::Session r("tour", {"--replay", rec.path + "/keycodes.cast"});
    ASSERT_TRUE(r.wait_exit(harness::deadline(20)));
    EXPECT_EQ(r.exit_code(), 0);
    std::istringstream rows(expected);
    std::string row;
    std::getline(rows, row);  // the header
    for (int n = 0; n < 24 && std::getline(rows, row); ++n) {
        // the kept row between its bars; the cursor's row also holds the
        // shell prompt's place, so compare what was written
        std::string kept = row.substr(1, row.size() - 2);
        EXPECT_EQ(r.row(n).substr(0, 20), kept.substr(0, 20)) << "row " << n;
    }
}

TEST(Tour, UsageErrorsAndUnknownPrograms)
{
    harness::Batch b = harness::run_batch("tour", {"--no-such-option"});
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_NE(b.err.find("usage: tour"), std::string::npos) << b.err;
    b = harness::run_batch("tour", {"--headless", "nosuchprogram"});
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_EQ(b.err, "tour: there is no script for nosuchprogram\n");
}

// The gallery is the tour's: a program's picture made again is the one in
// docs/gallery, byte for byte (a moving one, an animated one and a still
// one).
TEST(Tour, TheGalleryIsTheToursPictures)
{
    harness::Temp_dir dir("tour-pictures");
    std::vector<std::string> names = {"worms", "dotfield", "knightmove"};
    std::vector<std::string> args = {"--headless", "--pictures", dir.path};
    args.insert(args.end(), names.begin(), names.end());
    harness::Batch b = harness::run_batch("tour", args, tour_options(), harness::deadline(60));
    ASSERT_EQ(b.exit_code, 0) << b.out;
    for (const std::string &name : names) {
        std::string made = harness::read_file(dir.path + "/" + name + ".svg");
        ASSERT_FALSE(made.empty()) << name;
        EXPECT_TRUE(harness::same_picture(harness::read_file(source_dir + "/docs/gallery/" + name + ".svg"), made))
            << name << ": run bench/gallery " << name;
    }
    EXPECT_NE(harness::read_file(dir.path + "/worms.svg").find("<animate "), std::string::npos);
}
}  // namespace

namespace {

// --help and --version, as every program answers them.
TEST(Tour, HelpAndVersion)
{
    harness::Batch b = harness::run_batch("tour", {"--help"});
    EXPECT_EQ(b.exit_code, 0);
    EXPECT_EQ(b.out.rfind("usage: tour [options] [name ...]\n", 0), 0u) << b.out;
    EXPECT_EQ(b.err, "");
    EXPECT_FALSE(b.touched_terminal);
    b = harness::run_batch("tour", {"--version"});
    EXPECT_EQ(b.exit_code, 0);
    EXPECT_EQ(b.out, "tour (curshow) 1.0.0\n");
}

// Played on a terminal: the programs' output shows there as it comes, q
// ends the tour and the program it runs, and the terminal is given back.
TEST(Tour, PlaysOnTheTerminalAndQEndsIt)
{
    harness::Temp_dir dir("tour-play");
    dir.write("tour.txt", "program numprompt\nwait -->\ntype 42\\r\nwait --> 42\n"
                          "wait never shown\n");
    harness::Session s("tour", {"--scripts", dir.file("tour.txt")}, tour_options());
    ASSERT_TRUE(s.wait_text("--> 42"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_TRUE(s.contains("numprompt    stopped")) << s.dump();
    EXPECT_TRUE(s.given_back());
}

}  // namespace

namespace {

// A hang-up or a quit while the tour plays here gives the terminal back
// (its modes, out of the alternate screen the program had entered) and ends
// the tour as the signal does.
TEST(Tour, AHangUpOrAQuitGivesTheTerminalBack)
{
    for (int sig : {SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        harness::Temp_dir dir("tour-signal");
        dir.write("tour.txt", "program numprompt\nwait -->\nwait never shown\n");
        harness::Session s("tour", {"--scripts", dir.file("tour.txt")}, tour_options());
        ASSERT_TRUE(s.wait_text("Enter a number"));
        s.signal(sig);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.term_signal(), sig);
        EXPECT_TRUE(s.given_back());
    }
}

}  // namespace
