// The installed suite, from its Debian package: the package's contents
// unpacked into a temporary root (the machine's own packages untouched),
// moved elsewhere, and run from there: the suite command's --list, one
// program's --version and the launcher's first screen. Nothing of the build
// or source tree may be named inside, only the suite command stands in
// bin/, and lintian finds no error in the package. The suite command's own
// page formats without a warning. The set-up of ./demo and ./test, with the
// package tools stood in for, on a machine busy with another package
// manager or left half-upgraded.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support.h"

namespace fs = std::filesystem;
using harness::Options;
using harness::Session;

namespace {

std::string build_dir()
{
    std::string path = harness::program_path("launcher");
    return path.substr(0, path.rfind('/'));
}

std::string version()
{
    harness::Batch b = harness::run_batch("curshow", {"--version"});
    std::string v = b.out.substr(b.out.rfind(' ') + 1);
    v.erase(v.find_last_not_of('\n') + 1);
    return v;
}

// The package made from this build into dir, unpacked under dir/root; its
// path, "" when it could not be made.
std::string make_and_unpack(const std::string &dir)
{
    harness::Shell_output cpack = harness::run_shell("cpack --config " + harness::shell_quoted(build_dir() + "/CPackConfig.cmake") + " -B " +
                       harness::shell_quoted(dir + "/out") + " >&2");
    if (cpack.status != 0)
        return "";
    for (const auto &entry : fs::directory_iterator(dir + "/out")) {
        if (entry.path().extension() == ".deb") {
            std::string deb = entry.path().string();
            if (harness::run_shell("dpkg-deb -x " + harness::shell_quoted(deb) + " " + harness::shell_quoted(dir + "/root")).status != 0)
                return "";
            return deb;
        }
    }
    return "";
}

}  // namespace

TEST(Install, ThePackageRunsFromATemporaryRootMovedElsewhere)
{
    harness::Temp_dir t("install-test");
    ASSERT_FALSE(t.path.empty());
    std::string deb = make_and_unpack(t.path);
    ASSERT_FALSE(deb.empty()) << "no package made";
    // relocatable: nothing depends on where the tree was unpacked
    const std::string root = t.path + "/moved";
    fs::rename(t.path + "/root", root);
    const std::string usr = root + "/usr";

    // only the suite's command in bin/; every program and page in its place
    std::vector<std::string> in_bin;
    for (const auto &entry : fs::directory_iterator(usr + "/bin"))
        in_bin.push_back(entry.path().filename().string());
    EXPECT_EQ(in_bin, std::vector<std::string>{"curshow"});
    // the pages under the suite's name only, none under a program's short
    // name (view(6) is vim's)
    std::vector<std::string> pages = {"curshow.6.gz"};
    for (const std::string &name : harness::listed_programs()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::exists(usr + "/libexec/curshow/" + name));
        pages.push_back("curshow-" + name + ".6.gz");
    }
    std::vector<std::string> in_man6;
    for (const auto &entry : fs::directory_iterator(usr + "/share/man/man6"))
        in_man6.push_back(entry.path().filename().string());
    std::sort(pages.begin(), pages.end());
    std::sort(in_man6.begin(), in_man6.end());
    EXPECT_EQ(in_man6, pages);
    EXPECT_TRUE(fs::exists(usr + "/libexec/curshow/launcher"));
    // curshow --man finds a compressed page there
    harness::Shell_output man = harness::run_shell(
        "MANWIDTH=80 " + harness::shell_quoted(usr + "/bin/curshow") + " --man view 2>&1");
    EXPECT_EQ(man.status, 0) << man.out;
    EXPECT_NE(man.out.find("curshow view [-n num]"), std::string::npos) << man.out;
    EXPECT_TRUE(fs::exists(usr + "/share/doc/curshow/copyright"));
    EXPECT_TRUE(fs::exists(usr + "/share/doc/curshow/changelog.gz"));
    EXPECT_EQ(harness::read_file(usr + "/share/curshow/index.txt"),
              harness::read_file(std::string(SUITE_SOURCE_DIR) + "/programs/index.txt"));

    // nothing of the build or the source tree is compiled in (the
    // sanitizers keep source names for their reports)
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || harness::sanitized())
            continue;
        std::string bytes = harness::read_file(entry.path().string());
        EXPECT_EQ(bytes.find(SUITE_SOURCE_DIR), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find(build_dir()), std::string::npos) << entry.path();
    }

    // the suite command's list: every program but the launcher, in order
    harness::Shell_output list = harness::run_shell(harness::shell_quoted(usr + "/bin/curshow") + " --list");
    EXPECT_EQ(list.status, 0);
    std::vector<std::string> names;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(2, line.find(' ', 2) - 2));
    std::vector<std::string> expected = harness::listed_programs();
    expected.erase(std::remove(expected.begin(), expected.end(), "launcher"), expected.end());
    EXPECT_EQ(names, expected) << list.out;
    EXPECT_NE(list.out.find("  knightmove   knight's-move touring puzzle"), std::string::npos);

    // one program's --version, through the command and by itself
    const std::string v = version();
    harness::Shell_output through = harness::run_shell(harness::shell_quoted(usr + "/bin/curshow") + " launcher --version");
    EXPECT_EQ(through.status, 0);
    EXPECT_EQ(through.out, "launcher (curshow) " + v + "\n");
    harness::Shell_output direct = harness::run_shell(harness::shell_quoted(usr + "/libexec/curshow/launcher") + " --version");
    EXPECT_EQ(direct.out, "launcher (curshow) " + v + "\n");
    harness::Shell_output unknown = harness::run_shell(harness::shell_quoted(usr + "/bin/curshow") + " vi 2>&1");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "curshow: there is no program called 'vi'; curshow --list lists them\n");

    // the launcher's first screen, its table, samples and pages found from
    // there (m shows a compressed page, in a pager that keeps it)
    Options o;
    o.rows = 30;
    o.cols = 100;
    const std::string pager = t.path + "/pager";
    std::ofstream(pager) << "#!/bin/sh\ncat > '" << t.path << "/paged'\n";
    fs::permissions(pager, fs::perms::owner_all);
    o.env = {"MANPAGER=" + pager, "PAGER=" + pager, "MANWIDTH=80"};
    Session s(usr + "/bin/curshow", {}, o);
    ASSERT_TRUE(s.wait_row(2, "> knightmove"));
    EXPECT_EQ(s.row(1).rfind("21 programs and the tour; ", 0), 0u) << s.dump();
    s.type("v");
    ASSERT_TRUE(s.wait_text("Runs: view " + usr + "/share/curshow/samples/view.txt"));
    s.type("m");
    ASSERT_TRUE(s.wait_for(
        [&] {
            return harness::read_file(t.path + "/paged").find("curshow view") != std::string::npos;
        },
        "the page in the pager"));
    ASSERT_TRUE(s.wait_text("Runs: view"));
    s.type("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.given_back());

    // what the package says of itself
    harness::Shell_output depends = harness::run_shell("dpkg-deb -f " + harness::shell_quoted(deb) + " Depends");
    for (const char *library : {"libc6", "libncursesw6", "libtinfo6"})
        EXPECT_NE(depends.out.find(library), std::string::npos) << depends.out;
    harness::Shell_output name = harness::run_shell("dpkg-deb -f " + harness::shell_quoted(deb) + " Package Version");
    EXPECT_EQ(name.out, "Package: curshow\nVersion: " + v + "\n");
}

// lintian, where it is installed, finds no error in the package; its
// warnings and notes are left to the reader of its output.
TEST(Install, LintianFindsNoError)
{
    SKIP_WITHOUT_TOOL("lintian");
    if (harness::sanitized())
        GTEST_SKIP() << "the package of the sanitizer build is not one to ship";
    harness::Temp_dir t("install-lintian");
    ASSERT_FALSE(t.path.empty());
    std::string deb = make_and_unpack(t.path);
    ASSERT_FALSE(deb.empty());
    harness::Shell_output lintian = harness::run_shell("lintian --no-tag-display-limit " + harness::shell_quoted(deb) + " 2>&1");
    std::cerr << lintian.out;
    std::istringstream lines(lintian.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
}

TEST(Install, TheSuiteCommandsPageFormatsWithoutWarnings)
{
    std::string page = build_dir() + "/share/man/man6/curshow.6";
    ASSERT_TRUE(fs::exists(page));
    harness::Shell_output groff = harness::run_shell("groff -man -ww -z -rCHECKSTYLE=3 " + harness::shell_quoted(page) + " 2>&1");
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.out, "");
    // it lists every program of the table, each with its page
    std::string text = harness::read_file(page);
    for (const std::string &name : harness::listed_programs()) {
        if (name != "launcher") {
            EXPECT_NE(text.find(".B " + name + "\n"), std::string::npos) << name;
            EXPECT_NE(text.find(".BR \\%curshow\\-" + name + " (6)"), std::string::npos) << name;
        }
    }
}

// Whoever packages the suite names the maintainer and the home page once,
// at configure: the package's fields, its change log and its copyright
// file all say them; a maintainer without an address is refused there.
TEST(Install, TheMaintainerAndTheHomePageAreSetOnce)
{
    harness::Temp_dir t("install-maintainer");
    ASSERT_FALSE(t.path.empty());
    auto configure = [&](const std::string &dir, const std::string &settings) {
        return harness::run_shell(harness::shell_quoted(SUITE_CMAKE_COMMAND) + " -S " +
                                  harness::shell_quoted(SUITE_SOURCE_DIR) + " -B " +
                                  harness::shell_quoted(t.path + "/" + dir) +
                                  " -DBUILD_TESTING=OFF " + settings + " 2>&1");
    };
    harness::Shell_output set = configure(
        "set", "'-DSUITE_MAINTAINER=Ada Lovelace <ada@example.net>' "
               "-DSUITE_HOMEPAGE=https://example.net/curshow");
    ASSERT_EQ(set.status, 0) << set.out;
    const std::string cpack = harness::read_file(t.path + "/set/CPackConfig.cmake");
    EXPECT_NE(cpack.find("set(CPACK_PACKAGE_CONTACT \"Ada Lovelace <ada@example.net>\")"),
              std::string::npos);
    EXPECT_NE(cpack.find("set(CPACK_DEBIAN_PACKAGE_HOMEPAGE \"https://example.net/curshow\")"),
              std::string::npos);
    const std::string changelog = harness::read_file(t.path + "/set/packaging/changelog");
    EXPECT_NE(changelog.find("\n -- Ada Lovelace <ada@example.net>  "), std::string::npos)
        << changelog;
    const std::string copyright = harness::read_file(t.path + "/set/packaging/copyright");
    EXPECT_NE(copyright.find("\nSource: https://example.net/curshow\n"), std::string::npos)
        << copyright;
    for (const std::string &text : {cpack, changelog, copyright})
        EXPECT_EQ(text.find("example.org"), std::string::npos);

    harness::Shell_output refused = configure("refused", "-DSUITE_MAINTAINER=ada");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.out.find("SUITE_MAINTAINER is \"ada\"; it wants a name and an address"),
              std::string::npos)
        << refused.out;
}

// The set-up of ./demo and ./test on a busy or half-upgraded machine, with
// the package tools stood in for: a package left half-configured is told
// from a missing one, SUITE_NO_INSTALL only prints what to run, and a held
// package lock is waited for with a message, for a bounded time.
TEST(Install, SetUpTellsHalfConfiguredFromMissingAndWaitsForTheLock)
{
    harness::Temp_dir t("install-setup");
    ASSERT_FALSE(t.path.empty());
    const std::string bin = t.path + "/bin";
    fs::create_directory(bin);
    auto stub = [&](const std::string &name, const std::string &body) {
        std::ofstream(bin + "/" + name) << "#!/bin/sh\n" << body;
        fs::permissions(bin + "/" + name, fs::perms::owner_all);
    };
    stub("dpkg-query", "case \"$3\" in\n"
                       "have-pkg) printf 'install ok installed' ;;\n"
                       "half-pkg) printf 'install ok half-configured' ;;\n"
                       "*) exit 1 ;;\nesac\n");
    stub("id", "echo 0\n");
    stub("apt-get", "echo \"$*\" >> '" + t.path + "/apt-get.ran'\n");
    stub("dpkg", "echo \"$*\" >> '" + t.path + "/dpkg.ran'\n");
    // the lock is free unless a step says otherwise: the machine's own fuser
    // and package managers decide nothing here
    auto lock_held = [&](bool held) {
        stub("fuser", "echo \"$*\" >> '" + t.path + "/fuser.ran'\nexit " + (held ? "0" : "1") + "\n");
    };
    lock_held(false);
    auto set_up = [&](const std::string &settings, const std::string &packages) {
        // nor do the settings of whoever runs the tests
        return harness::run_shell("env -u SUITE_NO_INSTALL -u SUITE_LOCK_WAIT " + settings + " PATH=" + harness::shell_quoted(bin) + ":\"$PATH\" bash -c " +
                   harness::shell_quoted(". " + std::string(SUITE_SOURCE_DIR) +
                                "/scripts/setup.sh && suite_install " + packages) +
                   " 2>&1");
    };
    auto ran = [&](const std::string &tool) { return harness::read_file(t.path + "/" + tool + ".ran"); };

    harness::Shell_output nothing = set_up("", "have-pkg");
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "");

    harness::Shell_output told = set_up("SUITE_NO_INSTALL=1", "have-pkg half-pkg no-pkg");
    EXPECT_EQ(told.status, 1);
    EXPECT_EQ(told.out, "These packages are installed but not configured: half-pkg; finish them with:\n"
                        "  dpkg --configure -a\n"
                        "These packages are missing; install them with:\n"
                        "  apt-get install -y no-pkg\n");
    EXPECT_EQ(ran("apt-get") + ran("dpkg"), "");

    harness::Shell_output mended = set_up("", "half-pkg");
    EXPECT_EQ(mended.status, 0) << mended.out;
    EXPECT_EQ(mended.out, "Configuring half-pkg, left half-installed\n");
    EXPECT_EQ(ran("dpkg"), "--configure -a\n");
    EXPECT_EQ(ran("apt-get"), "");
    EXPECT_NE(ran("fuser").find("/var/lib/dpkg/lock"), std::string::npos) << "the lock not asked about";

    // another manager holds the lock the whole time
    lock_held(true);
    harness::Shell_output busy = set_up("SUITE_LOCK_WAIT=2", "no-pkg");
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.out.find("Another package manager is running (an automatic upgrade?); waiting "
                            "up to 2s for it to finish\n"),
              std::string::npos)
        << busy.out;
    EXPECT_NE(busy.out.find("The package lock is still held after 2s"), std::string::npos)
        << busy.out;
    EXPECT_EQ(ran("apt-get"), "");

    // and lets go of it: the install goes on
    lock_held(false);
    harness::Shell_output free = set_up("", "no-pkg");
    EXPECT_EQ(free.status, 0) << free.out;
    EXPECT_NE(ran("apt-get").find("install -y -q no-pkg"), std::string::npos) << ran("apt-get");
}

// The counting of ./test, on a tree of made-up tests run by ctest: the
// skipped ones are counted apart and listed with the reasons they gave, and
// under CI=true, whose set-up installs every tool, a skip for want of one
// fails the run.
TEST(Install, TestRunsCountSkipsAndTellTheirReasons)
{
    harness::Temp_dir t("install-counts");
    ASSERT_FALSE(t.path.empty());
    auto skipping = [](const std::string &name, const std::string &why) {
        return "add_test(" + name + " /bin/sh -c \"printf 'a_test.cpp:3: Skipped\\\\n" + why +
               "\\\\n[  SKIPPED ] " + name + " (0 ms)\\\\n'\")\n"
               "set_tests_properties(" + name +
               " PROPERTIES SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n";
    };
    t.write("tree/CTestTestfile.cmake",
            "add_test(Made.Passes /bin/sh -c \"echo fine\")\n"
            "add_test(Made.AlsoPasses /bin/sh -c \"echo fine\")\n" +
                skipping("Made.LacksATool", "missing tool: frob (for <its> & checks)") +
                skipping("Made.OnlyElsewhere", "only the other build can") +
                "add_test(Made.Fails /bin/sh -c \"echo broken; exit 1\")\n");
    auto run = [&](const std::string &settings, const std::string &pattern) {
        return harness::run_shell(
            "env -u CI " + settings + " bash -c " +
            harness::shell_quoted(". " + std::string(SUITE_SOURCE_DIR) +
                                  "/scripts/setup.sh && suite_tests_reset && suite_run_tests " +
                                  harness::shell_quoted(t.file("tree")) + " " +
                                  harness::shell_quoted(pattern) + " && suite_tests_summary") +
            " 2>&1");
    };
    const std::string lacking =
        "  Made.LacksATool (" + t.file("tree") + "): missing tool: frob (for <its> & checks)\n";
    const std::string elsewhere =
        "  Made.OnlyElsewhere (" + t.file("tree") + "): only the other build can\n";

    harness::Shell_output all = run("", "");
    EXPECT_EQ(all.status, 1);
    EXPECT_NE(all.out.find("broken"), std::string::npos) << "a failing test's output shown";
    std::string listing = "== skipped\n" + lacking + elsewhere + "2 passed, 2 skipped, 1 failed\n";
    EXPECT_EQ(all.out.substr(all.out.size() - std::min(all.out.size(), listing.size())), listing)
        << all.out;
    EXPECT_EQ(all.out.find("SKIPPED"), std::string::npos) << "the skipped tests' own lines shown";

    harness::Shell_output passing = run("", "Pass|Elsewhere");
    EXPECT_EQ(passing.status, 0) << passing.out;
    EXPECT_NE(passing.out.find("== skipped\n" + elsewhere + "2 passed, 1 skipped, 0 failed\n"),
              std::string::npos)
        << passing.out;

    harness::Shell_output ci = run("CI=true", "Pass|Elsewhere|Lacks");
    EXPECT_EQ(ci.status, 1);
    EXPECT_NE(ci.out.find("== failed under CI: skipped for want of a tool the set-up installs\n" +
                          lacking + "== skipped\n" + elsewhere + "2 passed, 1 skipped, 1 failed\n"),
              std::string::npos)
        << ci.out;
}

// The suite command's answers that need no terminal, from the build tree.
TEST(Install, TheSuiteCommandsOptions)
{
    const std::string v = version();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // the start of standard output
        std::string err;  // standard error
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "usage: curshow [program [arguments]]\n", ""},
        {{"--version"}, 0, "curshow " + v + "\n", ""},
        {{"--list"}, 0, "  knightmove   knight's-move touring puzzle", ""},
        {{"launcher", "--version"}, 0, "launcher (curshow) " + v + "\n", ""},
        {{"vi"}, 1, "", "curshow: there is no program called 'vi'; curshow --list lists them\n"},
        {{"../bin/sh"}, 1, "",
         "curshow: there is no program called '../bin/sh'; curshow --list lists them\n"},
        {{"--man", "vi"}, 1, "",
         "curshow: there is no program called 'vi'; curshow --list lists them\n"},
        {{"--colour"}, 1, "", "curshow: unknown option '--colour'\n"},
        // "--" ends the command's options, as it ends a program's
        {{"--", "--help"}, 1, "",
         "curshow: there is no program called '--help'; curshow --list lists them\n"},
        {{"--", "launcher", "--version"}, 0, "launcher (curshow) " + v + "\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        harness::Batch b = harness::run_batch("curshow", c.args);
        EXPECT_EQ(b.exit_code, c.status);
        EXPECT_EQ(b.out.rfind(c.out, 0), 0u) << b.out;
        EXPECT_EQ(b.err.substr(0, c.err.empty() ? std::string::npos : c.err.size()), c.err);
        EXPECT_FALSE(b.touched_terminal);
    }
    // with its output not a terminal, no launcher: the list, under how to
    // run one
    harness::Shell_output piped = harness::run_shell(
        harness::shell_quoted(harness::program_path("curshow")) + " </dev/null | cat");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out.rfind("Programs (run one with curshow NAME [arguments]):\n"
                              "  knightmove   knight's-move touring puzzle",
                              0),
              0u)
        << piped.out;
    EXPECT_EQ(piped.out.find('\033'), std::string::npos) << piped.out;
    // the tour only where there is one
    harness::Batch tour = harness::run_batch("curshow", {"--tour"});
    if (!harness::built("tour")) {
        EXPECT_EQ(tour.exit_code, 1);
        EXPECT_NE(tour.err.find("curshow: tour is not installed in "), std::string::npos) << tour.err;
    }
}
