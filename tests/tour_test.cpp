// The tour: every program's script plays headless with every result ok; a
// changed expected cell, a wrong status and a terminal left in program mode
// are each seen and named; the JSON and the recordings read back, and a
// recording replayed shows the same screen again.
#include <array>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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

namespace {

// The names in a directory, each followed by a blank.
std::string names_in(const std::string &path)
{
    std::string names;
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names += std::string(e->d_name) + " ";
        }
        closedir(d);
    }
    return names;
}

// Every file the tour writes replaces a link planted at its name instead of
// writing through it, and a write that fails is an error that leaves no
// file behind, the table on standard output included.
TEST(Tour, OutputFilesReplaceAPlantedLinkAndAFailedWriteIsAnError)
{
    harness::Temp_dir dir("tour-out");
    write_file(dir.path + "/target", "kept\n");
    mkdir((dir.path + "/rec").c_str(), 0755);
    ASSERT_EQ(symlink((dir.path + "/target").c_str(), (dir.path + "/out.json").c_str()), 0);
    ASSERT_EQ(symlink((dir.path + "/target").c_str(), (dir.path + "/rec/keycodes.cast").c_str()), 0);
    harness::Batch b = harness::run_batch(
        "tour", {"--headless", "--json", dir.file("out.json"), "--record", dir.file("rec"), "keycodes"},
        tour_options(), harness::deadline(30));
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_EQ(harness::read_file(dir.file("target")), "kept\n");
    for (const char *written : {"out.json", "rec/keycodes.cast"}) {
        struct stat st {};
        ASSERT_EQ(lstat(dir.file(written).c_str(), &st), 0) << written;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << written << " is still a link";
    }
    EXPECT_NE(harness::read_file(dir.file("out.json")).find("\"keycodes\""), std::string::npos);

    // no room for any file: the tour says which and leaves none, not even
    // an empty one
    harness::Temp_dir full("tour-full");
    harness::Options o = tour_options();
    o.file_size_limit = 0;
    b = harness::run_batch("tour", {"--headless", "--json", full.file("x.json"), "keycodes"}, o,
                           harness::deadline(30));
    EXPECT_EQ(b.exit_code, 1) << b.out;
    EXPECT_NE(b.err.find("tour: " + full.file("x.json") + ": File too large"), std::string::npos) << b.err;
    b = harness::run_batch("tour", {"--headless", "--record", full.path, "keycodes"}, o,
                           harness::deadline(30));
    EXPECT_EQ(b.exit_code, 1) << b.out;
    EXPECT_NE(b.err.find("keycodes.cast: File too large"), std::string::npos) << b.err;
    EXPECT_EQ(names_in(full.path), "") << "a failed write leaves nothing behind";

    b = harness::run_batch("/bin/sh", {"-c", "exec \"$0\" --headless keycodes >/dev/full",
                                       harness::program_path("tour")},
                           tour_options(), harness::deadline(30));
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_EQ(b.err, "tour: standard output: No space left on device\n");
}

// A file to replay that is not a recording is refused with its line named;
// events that are not output are not shown; and whatever the recording
// left on is undone when it ends.
TEST(Tour, ReplayRefusesWhatIsNotARecordingAndGivesTheTerminalBack)
{
    harness::Temp_dir dir("tour-replay");
    const std::string header = "{\"version\": 2, \"width\": 80, \"height\": 24}\n";
    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"", ":1: not an asciicast version 2 recording"},
        {"not json at all\n", ":1: not an asciicast version 2 recording"},
        {"{\"version\": 1}\n", ":1: not an asciicast version 2 recording"},
        {"@\n[0.1, \"o\", \"x\"]\n[0.2, \"o\", \"y\"\n", ":3: not an asciicast event"},
        {"@\n[0.1, o, \"x\"]\n", ":2: not an asciicast event"},
        {"@\n[\"x\", \"o\", \"x\"]\n", ":2: not an asciicast event"},
    };
    for (const Case &c : cases) {
        std::string text = c.text;
        if (!text.empty() && text[0] == '@')
            text = header + text.substr(2);
        SCOPED_TRACE(text);
        write_file(dir.file("bad.cast"), text);
        harness::Batch b = harness::run_batch("tour", {"--replay", dir.file("bad.cast")});
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_EQ(b.err, "tour: " + dir.file("bad.cast") + c.message + "\n");
    }

    // the alternate screen, a hidden cursor, bold and the mouse left on
    write_file(dir.file("left.cast"),
               header + "[0.01, \"o\", \"\\u001b[?1049h\\u001b[?25l\\u001b[1m\\u001b[?1000h\"]\n"
                        "[0.02, \"i\", \"typed-key\"]\n[0.03, \"r\", \"40x10\"]\n[0.04, \"m\", \"shot\"]\n"
                        "[0.05, \"o\", \"shown\"]\n");
    harness::Session r("tour", {"--replay", dir.file("left.cast")});
    ASSERT_TRUE(r.wait_exit(harness::deadline(20)));
    EXPECT_EQ(r.exit_code(), 0);
    EXPECT_TRUE(r.given_back());
    EXPECT_EQ(r.count_raw("\033[?1000l"), 1u) << r.dump();
    EXPECT_EQ(r.count_raw("shown"), 1u) << r.dump();
    EXPECT_EQ(r.count_raw("typed-key"), 0u) << r.dump();
    EXPECT_EQ(r.count_raw("40x10"), 0u) << r.dump();
}

// Keys typed ahead are in the terminal before the program starts: a
// program that reads once, at once, without waiting, finds them there
// however late the tour comes to the script's first step. They come before
// the steps.
TEST(Tour, KeysTypedAheadAreThereAtTheFirstRead)
{
    harness::Temp_dir bin("tour-bin");
    write_file(bin.path + "/firstread",
               "#!/bin/sh\nmodes=$(stty -g)\nstty -icanon -echo min 0 time 0\n"
               "key=$(dd bs=1 count=1 2>/dev/null)\nstty \"$modes\"\n"
               "echo \"first read: [$key]\"\n",
               0755);
    Scripts s("program firstread\nahead k\nwait first read: [k]\n");
    harness::Batch b = harness::run_batch(
        "tour", {"--headless", "--scripts", s.path(), "--bin", bin.path}, tour_options(),
        harness::deadline(30));
    EXPECT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_NE(b.out.find("1 of 1 ok"), std::string::npos) << b.out;

    Scripts late("program firstread\nsettle\nahead k\n");
    b = harness::run_batch("tour", {"--headless", "--scripts", late.path(), "--bin", bin.path},
                           tour_options());
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_EQ(b.err, "tour: " + late.path() + ":3: keys typed ahead come before the steps\n");
}

// Every number and name a script gives is bounded, and a script that
// breaks a bound is refused with its line named, before anything runs.
TEST(Tour, AScriptsNumbersAndNamesAreBounded)
{
    struct Case {
        const char *line;
        const char *message;
    };
    const Case cases[] = {
        {"resize 99999999999x99999999999", "a size is COLSxROWS, each from 1 to 1000"},
        {"resize 40000x40000", "a size is COLSxROWS, each from 1 to 1000"},
        {"resize 0x5", "a size is COLSxROWS"},
        {"resize 80x", "a size is COLSxROWS"},
        {"resize -1x3", "a size is COLSxROWS"},
        {"exit 300", "an exit status is 0 to 255"},
        {"exit one", "an exit status is 0 to 255"},
        {"shot s at 99999999999999999999", "a shot takes cursor"},
        {"shot s skip 5-2", "a shot takes cursor"},
        {"shot s skip 2-99999999999", "a shot takes cursor"},
        {"shot ../../etc/s", "a shot's name is letters, digits, - and _"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        Scripts s(std::string("program numprompt\n") + c.line + "\n");
        harness::Batch b = harness::run_batch("tour", {"--headless", "--scripts", s.path()},
                                              tour_options());
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_EQ(b.err.find("tour: " + s.path() + ":2: " + c.message), 0u) << b.err;
        EXPECT_EQ(b.out, "");
    }
    Scripts s("program ../numprompt\n");
    harness::Batch b = harness::run_batch("tour", {"--headless", "--scripts", s.path()});
    EXPECT_EQ(b.err, "tour: " + s.path() + ":1: a program's name is letters, digits, - and _: ../numprompt\n");
}

// The tour run from the build tree compares against the tree's own expected
// screens, as they are now; blessing writes only beside the scripts it is
// given, and lists what it wrote.
TEST(Tour, BlessingWritesBesideTheGivenScriptsOnly)
{
    std::array<char, PATH_MAX> staged{};
    std::array<char, PATH_MAX> source{};
    ASSERT_NE(realpath((harness::program_path("tour").substr(0, harness::program_path("tour").rfind('/')) + "/share/curshow/tour/screens").c_str(), staged.data()), nullptr);
    ASSERT_NE(realpath((source_dir + "/tools/tour/screens").c_str(), source.data()), nullptr);
    EXPECT_STREQ(staged.data(), source.data());

    harness::Batch b = harness::run_batch("tour", {"--headless", "--bless", "keycodes"});
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_NE(b.err.find("tour: --bless writes the expected screens beside the scripts: give them with --scripts"),
              std::string::npos) << b.err;
    EXPECT_EQ(b.out, "");

    Scripts s(real_script("keycodes"));
    b = harness::run_batch("tour", {"--headless", "--bless", "--scripts", s.path()}, tour_options(),
                           harness::deadline(30));
    EXPECT_EQ(b.exit_code, 0) << b.out << b.err;
    std::string written = s.dir.path + "/screens/keycodes.list.screen";
    EXPECT_NE(b.out.find("written: " + written + "\n"), std::string::npos) << b.out;
    EXPECT_EQ(harness::read_file(written),
              harness::read_file(source_dir + "/tools/tour/screens/keycodes.list.screen"));
}

// On a terminal that cannot move the cursor the tour refuses to play, with
// the message every program gives, before anything reaches the terminal.
TEST(Tour, ADumbTerminalIsRefused)
{
    harness::Options o = tour_options();
    o.term = "dumb";
    harness::Session s("tour", {"keycodes"}, o);
    ASSERT_TRUE(s.wait_exit(harness::deadline(20)));
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_TRUE(s.contains("tour: the terminal type dumb cannot move the cursor")) << s.dump();
    EXPECT_EQ(s.count_raw("\033"), 0u) << s.dump();
}

// A type step of two million characters to a program that writes each one
// back: the keys go in while the echo comes out, so that neither side waits
// for the other, and every key is taken.
TEST(Tour, ALongTypeStepGoesInWhileTheOutputComesOut)
{
    harness::Temp_dir bin("tour-bin");
    write_file(bin.file("echoer"),
               "#!/bin/sh\nsaved=$(stty -g)\nstty raw -echo\necho ready\nhead -c 2000000\n"
               "stty \"$saved\"\necho; echo all taken\n",
               0755);
    Scripts s("program echoer\nwait ready\ntype " + std::string(2000000, 'x') +
              "\nwait all taken\n");
    harness::Batch b = harness::run_batch(
        "tour", {"--headless", "--scripts", s.path(), "--bin", bin.path}, tour_options(),
        harness::deadline(60));
    ASSERT_FALSE(b.timed_out) << b.out;
    EXPECT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_NE(b.out.find("1 of 1 ok"), std::string::npos) << b.out;
}

// A program that takes no keys: the type step ends at its deadline, and
// SIGINT or SIGTERM ends the tour before that, the program with it.
TEST(Tour, KeysThatAreNotTakenNeitherHoldTheTourNorItsSignals)
{
    harness::Temp_dir bin("tour-bin");
    std::string started = bin.file("started");
    write_file(bin.file("deaf"),
               "#!/bin/sh\nstty raw -echo\necho ready\n: > " + harness::shell_quoted(started) +
                   "\nexec sleep 100\n",
               0755);
    Scripts s("program deaf\nwait ready\ntype " + std::string(2000000, 'x') + "\n");
    std::vector<std::string> args = {"--headless", "--scripts", s.path(), "--bin", bin.path};

    // at its own deadline, on any machine: the keys can never be taken
    harness::Options unscaled;
    unscaled.env.push_back("TOUR_WAIT_SCALE=1");
    harness::Batch b = harness::run_batch("tour", args, unscaled, harness::deadline(60));
    ASSERT_FALSE(b.timed_out) << b.out;
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_NE(b.out.find("deaf         timed out"), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("the program did not take the 2000000 bytes typed"), std::string::npos)
        << b.out;

    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        unlink(started.c_str());
        harness::Session t("tour", args, tour_options());
        struct stat st {};
        ASSERT_TRUE(t.wait_for([&] { return stat(started.c_str(), &st) == 0; },
                               "the program started"));
        t.signal(sig);
        ASSERT_TRUE(t.wait_exit(harness::deadline(5)));
        EXPECT_EQ(t.exit_code(), 1);
        EXPECT_TRUE(t.contains("deaf         stopped")) << t.dump();
    }
}

// Started with its standard input or output closed, the tour keeps the
// programs' terminals off the standard descriptors: the program reads and
// writes its own terminal and the result is ok.
TEST(Tour, StartedWithAStandardDescriptorClosedItStillPlays)
{
    harness::Temp_dir bin("tour-bin");
    write_file(bin.file("greeter"),
               "#!/bin/sh\necho hello\nread line\necho \"got $line\"\n", 0755);
    Scripts s("program greeter\nwait hello\ntype yes\\r\nwait got yes\n");
    for (const char *closing : {"<&-", ">&-"}) {
        SCOPED_TRACE(closing);
        std::string json = s.dir.file(std::string("out") + (closing[0] == '<' ? "0" : "1") +
                                      ".json");
        std::string command = "exec \"$0\" --headless --scripts " +
                              harness::shell_quoted(s.path()) + " --bin " +
                              harness::shell_quoted(bin.path) + " --json " +
                              harness::shell_quoted(json) + " " + closing;
        harness::Batch b = harness::run_batch(
            "/bin/sh", {"-c", command, harness::program_path("tour")}, tour_options(),
            harness::deadline(30));
        ASSERT_FALSE(b.timed_out);
        EXPECT_EQ(b.exit_code, 0) << b.out << b.err;
        auto results = results_of(harness::read_file(json));
        ASSERT_EQ(results.size(), 1u) << harness::read_file(json);
        EXPECT_EQ(results[0].second, "ok") << harness::read_file(json);
    }
}

// A witness of stray signals: a process of the tour's user (nobody, for a
// tour that root runs under a process limit) that notes every SIGCONT.
struct Witness {
    pid_t pid = -1;
    int noted = -1;  // a byte here for every signal

    explicit Witness(bool as_nobody)
    {
        int p[2];
        if (pipe(p) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            if (as_nobody && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(1);
            static int out = -1;
            out = p[1];
            struct sigaction a {};
            a.sa_handler = [](int) { (void)!write(out, "c", 1); };
            sigaction(SIGCONT, &a, nullptr);
            (void)!write(out, "r", 1);  // ready
            for (;;)
                pause();
        }
        close(p[1]);
        noted = p[0];
        char ready = 0;
        if (pid < 0 || read(noted, &ready, 1) != 1 || ready != 'r')
            ADD_FAILURE() << "the witness did not start";
        fcntl(noted, F_SETFL, O_NONBLOCK);
    }
    ~Witness()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(noted);
    }
    bool signalled() const
    {
        char c = 0;
        return read(noted, &c, 1) == 1;
    }
};

// A program that is not there, or that cannot be forked under a limit of
// one process: its result says so, with the reason, and the script's
// signal goes to nobody.
TEST(Tour, AProgramThatCannotStartIsAResultAndNothingIsSignalled)
{
    harness::Temp_dir empty("tour-bin");
    Scripts missing("program nosuch\nwait never shown\n");
    harness::Batch m = harness::run_batch(
        "tour", {"--headless", "--scripts", missing.path(), "--bin", empty.path}, tour_options(),
        harness::deadline(30));
    EXPECT_EQ(m.exit_code, 1) << m.out << m.err;
    EXPECT_NE(m.out.find("nosuch       could not start"), std::string::npos) << m.out;
    EXPECT_NE(m.out.find("cannot run " + empty.path + "/nosuch: No such file or directory"),
              std::string::npos)
        << m.out;

    // the limit binds every user but root, who runs the tour as nobody
    bool root = geteuid() == 0;
    Witness witness(root);
    Scripts s("program numprompt\nsignal CONT\nwait never shown\n");
    chmod(s.dir.path.c_str(), 0755);
    std::vector<std::string> args = {"--nproc=1", harness::program_path("tour"), "--headless",
                                     "--scripts", s.path()};
    std::string program = "/usr/bin/prlimit";
    if (root) {
        args.insert(args.begin(), program);
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
        program = "/usr/bin/setpriv";
    }
    harness::Batch b = harness::run_batch(program, args, tour_options(), harness::deadline(30));
    ASSERT_FALSE(b.timed_out) << b.out;
    EXPECT_EQ(b.exit_code, 1) << b.out << b.err;
    EXPECT_NE(b.out.find("numprompt    could not start"), std::string::npos) << b.out << b.err;
    EXPECT_NE(b.out.find("fork: Resource temporarily unavailable"), std::string::npos) << b.out;
    EXPECT_FALSE(witness.signalled()) << "a signal went to every process of the user";
}

}  // namespace
