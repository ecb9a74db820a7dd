// The tour: every program's script plays headless with every result ok; a
// changed expected cell, a wrong status and a terminal left in program mode
// are each seen and named; the JSON and the recordings read back, and a
// recording replayed shows the same screen again.
#include <array>
#include <cctype>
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

// The scripts of attrmix and keycodes with their expected screens, one cell
// of attrmix's changed: row 0, column 0, the first after the header line
// and its bar, 'T' in the program's output, kept as 'X'.
struct Planted_difference : Scripts {
    Planted_difference() : Scripts(real_script("attrmix") + real_script("keycodes"))
    {
        std::string expected = harness::read_file(source_dir + "/tools/tour/screens/attrmix.mix.screen");
        std::size_t at = expected.find("\n|T") + 2;
        EXPECT_EQ(expected[at], 'T');
        expected[at] = 'X';
        write_file(dir.path + "/screens/attrmix.mix.screen", expected);
        for (const char *shot : {"attrmix.small", "attrmix.back", "keycodes.list"})
            write_file(dir.path + "/screens/" + shot + ".screen",
                       harness::read_file(source_dir + "/tools/tour/screens/" + shot + ".screen"));
    }
};

// The part of text from the first from on to the next to after it, "" when
// either is missing.
std::string part_of(const std::string &text, const std::string &from, const std::string &to,
                    std::size_t start = 0)
{
    std::size_t at = text.find(from, start);
    std::size_t end = at == std::string::npos ? at : text.find(to, at + from.size());
    return end == std::string::npos ? "" : text.substr(at, end + to.size() - at);
}

std::size_t count_of(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A frame sought in a clock's output that never comes (one cell of the
// third changed) is named with its cell; the frames before it are found.
TEST(Tour, AFrameSoughtThatNeverComesIsNamed)
{
    Scripts s(real_script("digiclock"));
    for (const char *shot : {"time", "time2", "time3", "time4", "small", "back"}) {
        std::string name = std::string("digiclock.") + shot + ".screen";
        std::string expected = harness::read_file(source_dir + "/tools/tour/screens/" + name);
        if (std::string(shot) == "time3") {
            std::size_t at = expected.find("Thu Dec");
            ASSERT_NE(at, std::string::npos);
            expected[at] = 'X';
        }
        write_file(s.dir.path + "/screens/" + name, expected);
    }
    harness::Batch b = harness::run_batch("tour", {"--headless", "--scripts", s.path()}, tour_options(),
                                          harness::deadline(60));
    EXPECT_EQ(b.exit_code, 1) << b.out;
    EXPECT_NE(b.out.find("digiclock    differs"), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("time3 row 16 column 30: expected 'X' fg1, got 'T' fg1"), std::string::npos) << b.out;
    EXPECT_EQ(b.out.find("time2 row"), std::string::npos) << b.out;
}

TEST(Tour, AChangedCellIsNamed)
{
    Planted_difference s;
    std::string json = s.dir.path + "/out.json";
    std::string junit = s.dir.path + "/out.xml";
    harness::Batch b = harness::run_batch(
        "tour", {"--headless", "--scripts", s.path(), "--json", json, "--junit", junit},
        tour_options(), harness::deadline(30));
    EXPECT_EQ(b.exit_code, 1) << b.out;
    EXPECT_NE(b.out.find("attrmix      differs"), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("mix row 0 column 0: expected 'X' fg7 bg0, got 'T' fg7 bg0"),
              std::string::npos)
        << b.out;

    // the characters plain, their looks beside them; the run as a whole
    std::string j = harness::read_file(json);
    EXPECT_NE(j.find("\"shot\": \"mix\", \"row\": 0, \"col\": 0, \"expected\": \"X\", "
                     "\"expected_style\": \"fg7 bg0\", \"got\": \"T\", \"got_style\": \"fg7 bg0\""),
              std::string::npos)
        << j;
    for (const char *field : {"\"schema\": 2,", "\"verdict\": \"failed\",", "\"version\": \"1.0.0\",",
                              "\"totals\": {\"programs\": 2, \"ok\": 1, \"differs\": 1,"})
        EXPECT_NE(j.find(field), std::string::npos) << field << "\n" << j;
    // ISO 8601 to the second, with the zone: 2026-12-25T10:11:12+01:00
    std::string date = part_of(j, "\"date\": \"", "\",");
    const std::string form = "\"date\": \"0000-00-00T00:00:00+00:00\",";
    ASSERT_EQ(date.size(), form.size()) << j;
    for (std::size_t i = 0; i < form.size(); ++i) {
        bool fits = form[i] == '0'   ? std::isdigit(static_cast<unsigned char>(date[i])) != 0
                    : form[i] == '+' ? date[i] == '+' || date[i] == '-'
                                     : date[i] == form[i];
        EXPECT_TRUE(fits) << date << " at " << i;
    }

    // JUnit: a test case a program, the failure naming the first cells
    std::string x = harness::read_file(junit);
    EXPECT_EQ(x.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << x;
    EXPECT_NE(x.find("<testsuite name=\"tour\" tests=\"2\" failures=\"1\" errors=\"0\" skipped=\"0\""),
              std::string::npos) << x;
    EXPECT_NE(x.find("<testcase name=\"keycodes\" classname=\"tour\" time=\""), std::string::npos) << x;
    std::string attrmix = part_of(x, "<testcase name=\"attrmix\"", "</testcase>");
    EXPECT_NE(attrmix.find("<failure type=\"differs\" message=\"differs: mix row 0 column 0: "
                           "expected 'X' fg7 bg0, got 'T' fg7 bg0\">"),
              std::string::npos) << x;
    EXPECT_EQ(count_of(x, "<testcase "), 2u) << x;
    EXPECT_EQ(count_of(x, "<failure "), 1u) << x;

    // TAP, instead of the table
    b = harness::run_batch("tour", {"--headless", "--scripts", s.path(), "--tap"}, tour_options(),
                           harness::deadline(30));
    EXPECT_EQ(b.exit_code, 1) << b.out;
    EXPECT_EQ(b.out.rfind("TAP version 13\n1..2\n", 0), 0u) << b.out;
    EXPECT_NE(b.out.find("\nnot ok 1 - attrmix\n  ---\n  message: \"mix row 0 column 0: expected 'X' "
                         "fg7 bg0, got 'T' fg7 bg0\"\n  severity: fail\n"),
              std::string::npos) << b.out;
    EXPECT_NE(b.out.find("    differences:\n      - shot: \"mix\"\n        row: 0\n        col: 0\n"
                         "        expected: \"X\"\n        expected_style: \"fg7 bg0\"\n"
                         "        got: \"T\"\n        got_style: \"fg7 bg0\"\n  ...\n"),
              std::string::npos) << b.out;
    EXPECT_NE(b.out.find("\nok 2 - keycodes\n"), std::string::npos) << b.out;
    EXPECT_EQ(b.out.find("program      result"), std::string::npos) << "no table beside TAP\n" << b.out;
}

// Debian's chromium, "" where it is not installed.
std::string chromium_path()
{
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(at, end - at) + "/chromium";
        if (end > at && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "";
}

// Headless chromium with the network off: a profile of its own, no name
// resolved, every request logged to netlog.
harness::Batch browse(const std::string &chromium, const harness::Temp_dir &dir,
                      std::vector<std::string> args)
{
    std::vector<std::string> all = {"--headless", "--disable-gpu", "--no-first-run",
                                    "--disable-background-networking", "--disable-component-update",
                                    "--disable-sync", "--user-data-dir=" + dir.file("profile"),
                                    "--host-resolver-rules=MAP * ~NOTFOUND",
                                    "--log-net-log=" + dir.file("netlog.json")};
    if (geteuid() == 0)
        all.push_back("--no-sandbox");  // chromium's sandbox refuses root
    all.insert(all.end(), args.begin(), args.end());
    return harness::run_batch(chromium, all, {}, harness::deadline(60));
}

// The requests the netlog holds that a page made: the browser's own (its
// update checks) have no origin, a page's has its own.
std::size_t requests_by_a_page(const std::string &netlog)
{
    return count_of(netlog, "\"initiator\":\"") - count_of(netlog, "\"initiator\":\"not an origin\"");
}

// The page of a run with a planted difference, shown by a real browser from
// file:// with the network off: a row per program, the planted cell outlined
// in the expected picture and in the one got and listed in words, no
// request made, and a picture of it that is not blank.
TEST(Tour, TheReportShowsThePlantedCellInABrowser)
{
    std::string chromium = chromium_path();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup.sh adds it as root)";
    Planted_difference s;
    std::string page = s.dir.file("page");
    std::string rec = s.dir.file("rec");
    harness::Batch b = harness::run_batch(
        "tour", {"--headless", "--scripts", s.path(), "--report", page, "--record", rec},
        tour_options(), harness::deadline(30));
    ASSERT_EQ(b.exit_code, 1) << b.out << b.err;
    std::string html = harness::read_file(page + "/index.html");
    ASSERT_FALSE(html.empty());
    EXPECT_EQ(html.find("http:"), std::string::npos) << "nothing the page could fetch";
    EXPECT_EQ(html.find("https:"), std::string::npos);

    harness::Temp_dir browser("tour-browser");
    b = browse(chromium, browser, {"--dump-dom", "file://" + page + "/index.html"});
    ASSERT_EQ(b.exit_code, 0) << b.err;
    const std::string &dom = b.out;
    std::string table = part_of(dom, "<tbody>", "</tbody>");
    EXPECT_EQ(count_of(table, "<tr class=\"v-"), 2u) << table;
    EXPECT_NE(table.find("<tr class=\"v-differs\"><td><a href=\"#program-attrmix\">attrmix</a>"),
              std::string::npos) << table;
    EXPECT_NE(table.find("<tr class=\"v-ok\"><td><a href=\"#program-keycodes\">keycodes</a>"),
              std::string::npos) << table;
    std::string shot = part_of(dom, "id=\"shot-attrmix-mix\"", "</ol>");
    const std::string outline = "class=\"differs\" data-row=\"0\" data-col=\"0\"";
    for (const char *picture : {"<figure class=\"expected\">", "<figure class=\"got\">"}) {
        std::string figure = part_of(shot, picture, "</figure>");
        EXPECT_NE(figure.find("<svg class=\"screen\""), std::string::npos) << picture;
        EXPECT_EQ(count_of(figure, outline), 1u) << picture;
        EXPECT_EQ(count_of(figure, "class=\"differs\""), 1u) << picture << ": that cell alone";
    }
    EXPECT_NE(shot.find("<li data-row=\"0\" data-col=\"0\">row 0, column 0: expected “X”, white on "
                        "black; got “T”, white on black</li>"),
              std::string::npos) << shot;
    EXPECT_EQ(count_of(part_of(dom, "id=\"program-keycodes\"", "</section>"), "class=\"differs\""), 0u);
    // the recordings beside the page, linked, and the picture as it played
    EXPECT_NE(dom.find("<a href=\"../rec/attrmix.cast\">"), std::string::npos);
    EXPECT_FALSE(harness::read_file(rec + "/attrmix.cast").empty());
    EXPECT_NE(dom.find("<img class=\"played\" src=\"keycodes.svg\""), std::string::npos);
    EXPECT_FALSE(harness::read_file(page + "/keycodes.svg").empty());

    std::string netlog = harness::read_file(browser.file("netlog.json"));
    ASSERT_NE(netlog.find("\"events\""), std::string::npos) << "a netlog was written";
    EXPECT_EQ(requests_by_a_page(netlog), 0u);

    // a picture of the page, against one of a blank page of the same size
    write_file(browser.file("blank.html"), "<!DOCTYPE html><title>blank</title>\n");
    for (const char *name : {"blank", "index"}) {
        harness::Temp_dir profile("tour-browser");
        std::string url = std::string("file://") +
                          (std::string(name) == "blank" ? browser.file("blank.html") : page + "/index.html");
        b = browse(chromium, profile,
                   {"--screenshot=" + browser.file(std::string(name) + ".png"), "--window-size=1200,2000", url});
        ASSERT_EQ(b.exit_code, 0) << b.err;
    }
    std::string blank = harness::read_file(browser.file("blank.png"));
    std::string shown = harness::read_file(browser.file("index.png"));
    ASSERT_EQ(shown.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << "a PNG";
    ASSERT_FALSE(blank.empty());
    EXPECT_GT(shown.size(), 5 * blank.size()) << "the page's picture is not blank";
}

// A run with every program ok: a page of every checkpoint's pictures with no
// cell outlined, and TAP and JUnit that say it passed.
TEST(Tour, AnAllOkRunReportsNoOutlinedCell)
{
    harness::Temp_dir dir("tour-ok");
    harness::Batch b = harness::run_batch(
        "tour", {"--headless", "--report", dir.file("page"), "--junit", dir.file("out.xml"), "--tap",
                 "attrmix", "keycodes"},
        tour_options(), harness::deadline(30));
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
    std::string html = harness::read_file(dir.file("page/index.html"));
    EXPECT_EQ(count_of(part_of(html, "<tbody>", "</tbody>"), "<tr class=\"v-ok\">"), 2u) << html;
    EXPECT_EQ(count_of(html, "class=\"differs\""), 0u);
    EXPECT_EQ(count_of(html, "<div class=\"checkpoint\""), 4u);
    EXPECT_EQ(count_of(html, "<figure class=\"expected\">"), 4u);
    EXPECT_EQ(count_of(html, "<figure class=\"got\">"), 4u);
    EXPECT_EQ(b.out.rfind("TAP version 13\n1..2\n", 0), 0u) << b.out;
    EXPECT_NE(b.out.find("\nok 1 - "), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("\nok 2 - "), std::string::npos) << b.out;
    EXPECT_EQ(b.out.find("not ok"), std::string::npos) << b.out;
    std::string x = harness::read_file(dir.file("out.xml"));
    EXPECT_NE(x.find("tests=\"2\" failures=\"0\" errors=\"0\" skipped=\"0\""), std::string::npos) << x;
    EXPECT_EQ(count_of(x, "<testcase "), 2u) << x;
}

// Scripts and programs named relative to where the tour starts are found
// there, though each program runs in a directory of its own.
TEST(Tour, RelativeScriptsAndProgramsAreFound)
{
    harness::Temp_dir dir("tour-relative");
    mkdir(dir.file("bin").c_str(), 0755);
    mkdir(dir.file("screens").c_str(), 0755);
    write_file(dir.file("bin/hello"), "#!/bin/sh\nprintf hello\n", 0755);
    write_file(dir.file("tour.txt"), "program hello\nwait hello\nshot one\n");
    harness::Options o = tour_options();
    o.cwd = dir.path;
    harness::Batch b = harness::run_batch(
        "tour", {"--headless", "--bless", "--scripts", "tour.txt", "--bin", "bin"}, o, harness::deadline(30));
    EXPECT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_NE(b.out.find("written: ./screens/hello.one.screen\n"), std::string::npos) << b.out;
    b = harness::run_batch("tour", {"--headless", "--scripts", "tour.txt", "--bin", "bin"}, o,
                           harness::deadline(30));
    EXPECT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_NE(b.out.find("hello        ok"), std::string::npos) << b.out;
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
        // [seconds, "o", "data"], or "i", "r" and "m" for the keys, the
        // resizes and the checkpoints
        char *end = nullptr;
        std::strtod(line.c_str() + 1, &end);
        EXPECT_TRUE(line[0] == '[' && end != line.c_str() + 1) << line;
        std::string kind = std::string(end).substr(0, 7);
        EXPECT_TRUE(kind == ", \"o\", " || kind == ", \"m\", ") << line;
        EXPECT_EQ(line.substr(line.size() - 2), "\"]") << line;
    }
    EXPECT_GT(events, 0);
    EXPECT_NE(cast.find("[0."), std::string::npos);
    EXPECT_NE(cast.find(", \"m\", \"list\"]"), std::string::npos) << "the checkpoint's marker";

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
// one, and the clocks, which move).
TEST(Tour, TheGalleryIsTheToursPictures)
{
    harness::Temp_dir dir("tour-pictures");
    std::vector<std::string> names = {"worms", "dotfield", "knightmove", "digiclock", "dialclock"};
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
    // the clocks move too, a second a frame
    for (const char *moving : {"worms", "digiclock", "dialclock"})
        EXPECT_NE(harness::read_file(dir.path + "/" + moving + ".svg").find("<animate "),
                  std::string::npos)
            << moving;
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
    b = harness::run_batch("tour", {"--headless", "--junit", full.file("x.xml"), "keycodes"}, o,
                           harness::deadline(30));
    EXPECT_EQ(b.exit_code, 1) << b.out;
    EXPECT_NE(b.err.find("tour: " + full.file("x.xml") + ": File too large"), std::string::npos) << b.err;
    EXPECT_EQ(names_in(full.path), "") << "a failed write leaves nothing behind";
    b = harness::run_batch("tour", {"--headless", "--report", full.file("page"), "keycodes"}, o,
                           harness::deadline(30));
    EXPECT_EQ(b.exit_code, 1) << b.out;
    EXPECT_NE(b.err.find("tour: " + full.file("page/index.html") + ": File too large"), std::string::npos)
        << b.err;
    EXPECT_EQ(names_in(full.file("page")), "");

    // a name nothing can be renamed over: the reason is the rename's
    harness::Temp_dir taken("tour-taken");
    mkdir(taken.file("x.json").c_str(), 0755);
    b = harness::run_batch("tour", {"--headless", "--json", taken.file("x.json"), "keycodes"},
                           tour_options(), harness::deadline(30));
    EXPECT_EQ(b.exit_code, 1) << b.out;
    EXPECT_NE(b.err.find("tour: " + taken.file("x.json") + ": Is a directory"), std::string::npos) << b.err;
    EXPECT_EQ(names_in(taken.path), "x.json ");

    b = harness::run_batch("/bin/sh", {"-c", "exec \"$0\" --headless keycodes >/dev/full",
                                       harness::program_path("tour")},
                           tour_options(), harness::deadline(30));
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_EQ(b.err, "tour: standard output: No space left on device\n");
}

// A name that leads to a fifo, or to the tour's own standard output (as
// /dev/stdout does), is written there: a file renamed over it would take
// the place of the fifo or of the link (of /dev/null or /dev/stdout
// themselves, for root), and what was written would reach nobody.
TEST(Tour, OutputToAFifoOrToStandardOutputGoesWhereTheNameLeads)
{
    harness::Temp_dir dir("tour-in-place");
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // opened for reading first, so that the tour's open does not wait
    int reader = open(dir.file("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    harness::Batch b = harness::run_batch("tour", {"--headless", "--json", dir.file("pipe"), "keycodes"},
                                          tour_options(), harness::deadline(30));
    EXPECT_EQ(b.exit_code, 0) << b.out << b.err;
    std::string piped;
    std::array<char, 4096> buf{};
    for (ssize_t n; (n = read(reader, buf.data(), buf.size())) > 0;)
        piped.append(buf.data(), static_cast<std::size_t>(n));
    close(reader);
    EXPECT_NE(piped.find("\"keycodes\""), std::string::npos) << piped;

    ASSERT_EQ(symlink("/proc/self/fd/1", dir.file("stdout").c_str()), 0);
    b = harness::run_batch("tour", {"--headless", "--json", dir.file("stdout"), "keycodes"},
                           tour_options(), harness::deadline(30));
    EXPECT_EQ(b.exit_code, 0) << b.err;
    EXPECT_NE(b.out.find("\"programs\": ["), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("1 of 1 ok"), std::string::npos) << b.out;

    for (const char *name : {"pipe", "stdout"}) {
        struct stat st {};
        ASSERT_EQ(lstat(dir.file(name).c_str(), &st), 0) << name;
        EXPECT_FALSE(S_ISREG(st.st_mode)) << name << " was replaced by a file";
    }
    std::string names = names_in(dir.path);
    EXPECT_EQ(names.find("pipe."), std::string::npos) << names;
    EXPECT_EQ(names.find("stdout."), std::string::npos) << names;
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

// The largest size a script may give, under a memory limit too small for
// the emulator's screen of that size: the tour says so and ends with status
// 1, where the emulator crashed on the memory it did not get.
TEST(Tour, TheLargestSizeUnderAMemoryLimitIsAMessage)
{
    if (harness::sanitized())
        GTEST_SKIP() << "the sanitizers' allocator does not run under a memory limit";
    Scripts s("program numprompt\nwait -->\nresize 1000x1000\ntype 0\\r\n");
    // well above what the tour needs at 80x24, well below two screens of a
    // million cells
    harness::Batch b = harness::run_batch(
        "/bin/sh", {"-c", "ulimit -v 40000 && exec \"$0\" --headless --scripts \"$1\"",
                    harness::program_path("tour"), s.path()},
        tour_options(), harness::deadline(30));
    EXPECT_EQ(b.term_signal, 0) << b.err;
    EXPECT_EQ(b.exit_code, 1) << b.out << b.err;
    EXPECT_EQ(b.err, "tour: out of memory for the terminal emulator's screen\n");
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

// The fixed clocks preload a time library before the program's own; a
// sanitizer build's program starts under it all the same when the tour is
// run by hand, without the sanitizer options the tests give.
TEST(Tour, AFixedClockStartsWhateverTheSanitizerOptions)
{
    Scripts s("program digiclock 3\nclock 2026-12-24 03:00:00\nwait Dec 24 2026\n");
    harness::Options o = tour_options();
    o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    harness::Batch b = harness::run_batch("tour", {"--headless", "--scripts", s.path()}, o,
                                          harness::deadline(30));
    EXPECT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_NE(b.out.find("1 of 1 ok"), std::string::npos) << b.out;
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

namespace {

// The events of a recording after its header: {kind, data}, the data as
// written (escaped).
std::vector<std::pair<std::string, std::string>> events_of(const std::string &cast)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream lines(cast);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::size_t k = line.find(", \"");
        std::size_t d = line.find("\", \"", k + 3);
        if (k == std::string::npos || d == std::string::npos || line.size() < d + 6)
            continue;
        out.emplace_back(line.substr(k + 3, d - k - 3), line.substr(d + 4, line.size() - d - 6));
    }
    return out;
}

// A recording carries the whole session: the keys, each resize and a marker
// at each checkpoint, in the order they came. Replayed on a terminal that
// takes xterm's request for a size, the output made at 40x12 lands at
// 40x12: the mark a program puts in the corner of its screen after each
// resize stands where that size's corner was.
TEST(Tour, ARecordingHoldsTheKeysResizesAndCheckpointsAndItsReplayResizes)
{
    harness::Temp_dir bin("tour-bin");
    // at each resize: its size at the top, a mark in its corner
    write_file(bin.file("sizer"),
               "#!/usr/bin/perl\nchomp($saved = `stty -g`);\nsystem('stty raw -echo');\n$| = 1;\n"
               "sub show { my $s = `stty size`; chomp $s; print \"\\e[1;1Hsize $s\\e[999;999HX\"; }\n"
               "$SIG{WINCH} = \\&show;\nshow();\n"
               "for (;;) {\n  my $n = sysread(STDIN, $c, 1);\n  next if !defined $n && $!{EINTR};\n"
               "  last if !$n || $c eq 'q';\n  print \"\\e[2;1Hkey $c\";\n}\n"
               "system('stty', $saved);\n",
               0755);
    Scripts s("program sizer\nwait size 24 80\ntype k\nwait key k\nresize 40x12\nwait size 12 40\n"
              "shot small\nresize back\nwait size 24 80\nshot back\ntype q\n");
    harness::Temp_dir rec("tour-record");
    harness::Batch b = harness::run_batch(
        "tour", {"--headless", "--bless", "--scripts", s.path(), "--bin", bin.path, "--record", rec.path},
        tour_options(), harness::deadline(30));
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;

    std::string cast = harness::read_file(rec.file("sizer.cast"));
    std::vector<std::pair<std::string, std::string>> others;
    for (const auto &e : events_of(cast)) {
        if (e.first != "o")
            others.push_back(e);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"i", "k"}, {"r", "40x12"}, {"m", "small"}, {"r", "80x24"}, {"m", "back"}, {"i", "q"}};
    EXPECT_EQ(others, expected) << cast;

    harness::Options o;
    o.takes_resize_requests = true;
    harness::Session r("tour", {"--replay", rec.file("sizer.cast")}, o);
    ASSERT_TRUE(r.wait_exit(harness::deadline(20)));
    EXPECT_EQ(r.exit_code(), 0);
    EXPECT_EQ(r.count_raw("\033[8;12;40t"), 1u) << r.dump();
    EXPECT_EQ(r.rows(), 24);
    EXPECT_EQ(r.cell(11, 39).text, "X") << r.dump();
    EXPECT_EQ(r.cell(23, 79).text, "X") << r.dump();
    EXPECT_EQ(r.trimmed(0), "size 24 80");
    // (the restore leaves an alternate screen the recording never entered,
    // which the emulator answers with the pen of a cursor never saved: the
    // colours are not looked at here)
    EXPECT_TRUE(r.modes_restored());

    // a terminal that does not take the request is asked once, and the
    // output made for 40x12 is shown as it comes
    harness::Session n("tour", {"--replay", rec.file("sizer.cast")});
    ASSERT_TRUE(n.wait_exit(harness::deadline(20)));
    EXPECT_EQ(n.exit_code(), 0);
    EXPECT_EQ(n.count_raw("\033[8;"), 1u) << n.dump();
    EXPECT_EQ(n.cell(11, 39).text, " ") << n.dump();
}

// Side by side, the scripts give the results they give one after another,
// in the scripts' order: what each program did is its own, however they
// interleave.
TEST(Tour, JobsGiveTheResultsOfOneAfterAnother)
{
    harness::Temp_dir bin("tour-bin");
    write_file(bin.file("rude"), "#!/bin/sh\nsleep 0.3\nprintf '\\033[?1049h\\033[?25lrude'\n", 0755);
    write_file(bin.file("failing"), "#!/bin/sh\nsleep 0.2\necho failing; exit 3\n", 0755);
    write_file(bin.file("greeter"), "#!/bin/sh\nsleep 0.1\necho hello $1\nread line\necho \"got $line\"\n",
               0755);
    for (const char *real : {"attrmix", "keycodes"})
        ASSERT_EQ(symlink(harness::program_path(real).c_str(), bin.file(real).c_str()), 0);
    std::string text = real_script("attrmix") + "program greeter one\nwait hello one\ntype one\\r\n"
                       "wait got one\nprogram rude\nwait rude\nprogram failing\nwait failing\n"
                       "program greeter two\nwait hello two\ntype two\\r\nwait got two\n" +
                       real_script("keycodes");
    Scripts s(text);
    // attrmix differs in one cell; keycodes is as kept
    std::string mix = harness::read_file(source_dir + "/tools/tour/screens/attrmix.mix.screen");
    mix[mix.find("\n|T") + 2] = 'X';
    write_file(s.dir.file("screens/attrmix.mix.screen"), mix);
    for (const char *shot : {"attrmix.small", "attrmix.back", "keycodes.list"})
        write_file(s.dir.file(std::string("screens/") + shot + ".screen"),
                   harness::read_file(source_dir + "/tools/tour/screens/" + shot + ".screen"));

    auto play = [&](const std::string &jobs) {
        std::string json = s.dir.file("jobs" + jobs + ".json");
        harness::Batch b = harness::run_batch(
            "tour", {"--headless", "--jobs", jobs, "--scripts", s.path(), "--bin", bin.path, "--json", json},
            tour_options(), harness::deadline(60));
        EXPECT_EQ(b.exit_code, 1) << b.out << b.err;
        // the lines that say why, in the table's order
        std::string why;
        std::istringstream lines(b.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.compare(0, 15, std::string(15, ' ')) == 0)
                why += line + "\n";
        }
        return std::make_pair(results_of(harness::read_file(json)), why);
    };
    auto serial = play("1");
    auto side_by_side = play("6");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"attrmix", "differs"},        {"greeter", "ok"},     {"rude", "terminal not given back"},
        {"failing", "wrong status"},   {"greeter", "ok"},     {"keycodes", "ok"}};
    EXPECT_EQ(serial.first, expected);
    EXPECT_EQ(side_by_side.first, serial.first);
    EXPECT_EQ(side_by_side.second, serial.second);
    EXPECT_NE(serial.second.find("mix row 0 column 0: expected 'X'"), std::string::npos) << serial.second;
}

// Names choose scripts by pattern: a part of a name, or a shell pattern;
// --list names the scripts chosen and plays none, and a pattern that
// matches no script is refused.
TEST(Tour, NamesChooseScriptsByPatternAndListNamesThem)
{
    auto names = [](const std::string &out) {
        std::vector<std::string> n;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            n.push_back(line.substr(0, line.find(' ')));
        return n;
    };
    harness::Batch b = harness::run_batch("tour", {"--list"});
    EXPECT_EQ(b.exit_code, 0) << b.err;
    std::vector<std::string> listed;
    for (const std::string &n : harness::listed_programs()) {
        if (n != "tour")
            listed.push_back(n);
    }
    EXPECT_EQ(names(b.out), listed);
    EXPECT_NE(b.out.find("dialclock    dial clock"), std::string::npos) << b.out;
    EXPECT_FALSE(b.touched_terminal);

    struct Case {
        std::vector<std::string> patterns;
        std::vector<std::string> chosen;
    };
    const Case cases[] = {
        {{"clock"}, {"digiclock", "dialclock"}},
        {{"k*"}, {"knightmove", "keycodes"}},
        {{"*prompt", "view"}, {"view", "numprompt"}},
        {{"[dv]i*", "dialclock"}, {"digiclock", "dialclock", "view", "ditto"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--list"};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        SCOPED_TRACE(c.patterns.front());
        b = harness::run_batch("tour", args);
        EXPECT_EQ(b.exit_code, 0) << b.err;
        EXPECT_EQ(names(b.out), c.chosen) << b.out;
    }
    b = harness::run_batch("tour", {"--list", "clock", "no*such"});
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_EQ(b.err, "tour: there is no script for no*such\n");
    EXPECT_EQ(b.out, "");

    // what a pattern chooses is what plays
    harness::Temp_dir dir("tour-chosen");
    b = harness::run_batch("tour", {"--headless", "--json", dir.file("out.json"), "*prompt"},
                           tour_options(), harness::deadline(30));
    EXPECT_EQ(b.exit_code, 0) << b.out;
    const std::vector<std::pair<std::string, std::string>> played = {{"numprompt", "ok"}};
    EXPECT_EQ(results_of(dir.read("out.json")), played);
}

// At a pace the keys go one at a time, an escape sequence whole: a program
// that says how many bytes each read brought sees them so.
TEST(Tour, APaceTypesOneKeyAtATime)
{
    harness::Temp_dir bin("tour-bin");
    write_file(bin.file("reads"),
               "#!/usr/bin/perl\nchomp($saved = `stty -g`);\nsystem('stty raw -echo');\n"
               "print \"ready\\n\";\n$| = 1;\n"
               "while (sysread(STDIN, $b, 64)) { print length($b), ' '; last if $b =~ /q/; }\n"
               "system('stty', $saved);\n",
               0755);
    Scripts s("program reads\nwait ready\ntype a\\e[Abq\nwait 1 3 1 1\n");
    harness::Batch b = harness::run_batch(
        "tour", {"--headless", "--pace", "300", "--scripts", s.path(), "--bin", bin.path},
        tour_options(), harness::deadline(30));
    EXPECT_EQ(b.exit_code, 0) << b.out << b.err;
    b = harness::run_batch("tour", {"--headless", "--pace", "-1", "keycodes"});
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_NE(b.err.find("usage: tour"), std::string::npos) << b.err;
}

// Under a terminal type that is not xterm's the tour writes that type's own
// sequences: its clean page, and, after a program that left its keypad
// transmitting (or, on konsole, its own alternate screen shown), the type's
// way of undoing it; the judge of the terminal given back looks for the
// type's own sequences, so that the program is named for what it left, and
// a curses program that gave everything back is not.
TEST(Tour, UnderAnotherTerminalTypeItWritesThatTypesSequences)
{
    harness::Temp_dir bin("tour-bin");
    // the program mode of its terminal type, as a program sets it, left on
    write_file(bin.file("modal"), "#!/bin/sh\ntput smkx\ntput smcup\necho modal\n", 0755);
    ASSERT_EQ(symlink(harness::program_path("numprompt").c_str(), bin.file("numprompt").c_str()), 0);
    struct Case {
        const char *term;
        const char *clear;
        const char *undo;       // what the tour sends after modal
        const char *left;       // what the judge names
        bool csi;               // the type's controls are ECMA-48's
    };
    const Case cases[] = {
        {"vt52", "\033H\033J", "\033>", "the keypad is left in application mode", false},
        {"hp2621", "\033H\033J", "\033&jA", "the keypad is left in application mode", false},
        {"konsole", "\033[H\033[2J", "\033[2J\033[?47l\0338", "the alternate screen is still shown", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.term);
        harness::Temp_dir dir("tour-type");
        dir.write("tour.txt", "program modal\nwait modal\nprogram numprompt\nwait -->\ntype 0\\r\n");
        harness::Options o = tour_options();
        o.term = c.term;
        harness::Session s("tour", {"--scripts", dir.file("tour.txt"), "--bin", bin.path}, o);
        ASSERT_TRUE(s.wait_exit(harness::deadline(30))) << s.dump();
        EXPECT_EQ(s.exit_code(), 1) << s.dump();
        const std::string &raw = s.raw();
        EXPECT_EQ(raw.find(c.clear), 0u) << "the clean page first";
        std::size_t modal = raw.find("modal");
        ASSERT_NE(modal, std::string::npos);
        EXPECT_NE(raw.find(c.undo, modal), std::string::npos) << "undone in the type's sequences";
        EXPECT_TRUE(s.contains(c.left)) << s.dump();
        EXPECT_EQ(s.count_raw("terminal not given back"), 1u) << s.dump();
        if (!c.csi)
            EXPECT_EQ(s.count_raw("\033["), 0u) << "no xterm sequence at all";
        else
            EXPECT_EQ(s.count_raw("\033[?1049"), 0u) << "never xterm's alternate screen";
        EXPECT_TRUE(s.modes_restored());
    }
}

}  // namespace
