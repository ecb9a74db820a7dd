// The manual pages in man/: each one formats without a single warning, has
// the sections a reader looks for and the synopsis of programs/index.txt as
// the installed command runs it, examples that use that command, and
// belongs to a program (and every listed program has one); each is named
// after the suite, curshow-NAME(6), so that no page of a short name such as
// view(6) claims a name other packages use; the install puts every page
// where man finds it, and curshow --man finds them in the build tree.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

namespace {

const std::string source_dir = SUITE_SOURCE_DIR;

// The sections every page has, in this order; others (FILES, ENVIRONMENT,
// SEE ALSO) may stand between or after them.
const std::vector<std::string> sections = {"NAME",    "SYNOPSIS",    "DESCRIPTION", "OPTIONS",
                                           "KEYS",    "EXIT STATUS", "EXAMPLES"};

// A page of a program that reads no keys may say so in its description in
// place of a KEYS section.
const std::vector<std::string> reads_no_keys = {"reads no input", "reads no keys",
                                                "nothing is read from the keyboard"};

bool says_it_reads_no_keys(const std::string &text)
{
    return std::any_of(reads_no_keys.begin(), reads_no_keys.end(),
                       [&](const std::string &s) { return text.find(s) != std::string::npos; });
}

// What every page's name starts with: the suite's command and a dash.
const std::string page_prefix = "curshow-";

// The programs whose pages man/ holds, curshow-NAME.6 each; a file of
// another name fails the test.
std::vector<std::string> page_names()
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(source_dir + "/man")) {
        std::string stem = entry.path().stem().string();
        if (entry.path().extension() != ".6" || stem.rfind(page_prefix, 0) != 0) {
            ADD_FAILURE() << "man/" << entry.path().filename().string()
                          << " is not named curshow-NAME.6";
            continue;
        }
        names.push_back(stem.substr(page_prefix.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string page_path(const std::string &name)
{
    return source_dir + "/man/" + page_prefix + name + ".6";
}

// A shell command line, its output and errors collected.
harness::Shell_output run_with_errors(const std::string &command)
{
    return harness::run_shell(command + " 2>&1");
}

TEST(ManualPages, EveryPageFormatsWithoutWarnings)
{
    std::vector<std::string> pages = page_names();
    ASSERT_FALSE(pages.empty());
    for (const std::string &name : pages) {
        SCOPED_TRACE(name);
        // only the warnings and errors: the formatted page goes nowhere
        harness::Shell_output groff = run_with_errors("groff -man -ww -z -rCHECKSTYLE=3 " + harness::shell_quoted(page_path(name)));
        EXPECT_EQ(groff.status, 0);
        EXPECT_EQ(groff.out, "");
        harness::Shell_output man = run_with_errors("man --warnings -l " + harness::shell_quoted(page_path(name)) + " >/dev/null");
        EXPECT_EQ(man.status, 0);
        EXPECT_EQ(man.out, "");
    }
}

TEST(ManualPages, EveryPageHasTheSectionsInOrder)
{
    for (const std::string &name : page_names()) {
        SCOPED_TRACE(name);
        std::string text = harness::read_file(page_path(name));
        std::string upper = page_prefix + name;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_EQ(text.rfind(".TH " + upper + " 6 ", 0), 0u) << "a title line for section 6";

        std::vector<std::string> found;
        std::istringstream lines(text);
        std::string line;
        std::string name_line;
        while (std::getline(lines, line)) {
            if (line.rfind(".SH ", 0) == 0) {
                std::string title = line.substr(4);
                title.erase(std::remove(title.begin(), title.end(), '"'), title.end());
                found.push_back(title);
                if (title == "NAME")
                    std::getline(lines, name_line);
            }
        }
        // the page's name as whatis reads it, its dash escaped for groff
        EXPECT_EQ(name_line.rfind("curshow\\-" + name + " \\- ", 0), 0u)
            << "NAME line: " << name_line;
        std::size_t at = 0;
        for (const std::string &wanted : sections) {
            auto it = std::find(found.begin() + static_cast<long>(at), found.end(), wanted);
            if (it == found.end()) {
                if (wanted == "KEYS" && says_it_reads_no_keys(text))
                    continue;
                ADD_FAILURE() << "no section " << wanted << " (in order)";
                continue;
            }
            at = static_cast<std::size_t>(it - found.begin()) + 1;
        }
    }
}

TEST(ManualPages, EveryProgramHasAPageAndEveryPageAProgram)
{
    std::vector<std::string> names = harness::listed_programs();
    std::vector<std::string> pages = page_names();
    for (const std::string &name : names) {
        EXPECT_TRUE(harness::built(name)) << name << " is listed but not built";
        EXPECT_TRUE(std::find(pages.begin(), pages.end(), name) != pages.end())
            << name << " is listed but has no man/" << page_prefix << name << ".6";
    }
    // a program's source in programs/, a tool's in tools/ (a file or a
    // directory of its own)
    for (const std::string &page : pages) {
        const Program_row *row = find_program_row(page.c_str());
        bool tool = row != nullptr && std::string(row->kind) == "tool";
        bool source = tool ? fs::exists(source_dir + "/tools/" + page + ".cpp") ||
                                 fs::is_directory(source_dir + "/tools/" + page)
                           : fs::exists(source_dir + "/programs/" + page + ".cpp");
        EXPECT_TRUE(row != nullptr && source)
            << "man/" << page_prefix << page << ".6 describes no program of the suite";
    }
}

TEST(ManualPages, InstallPutsEveryPageInSection6)
{
    harness::Temp_dir prefix("manpages");
    ASSERT_FALSE(prefix.path.empty());
    harness::Shell_output install = run_with_errors(harness::shell_quoted(SUITE_CMAKE_COMMAND) + " --install " + harness::shell_quoted(SUITE_BUILD_DIR) +
                      " --prefix " + harness::shell_quoted(prefix.path));
    ASSERT_EQ(install.status, 0) << install.out;
    std::string man6 = prefix.path + "/share/man/man6";
    std::vector<std::string> wanted = {"curshow.6"};
    for (const std::string &name : page_names()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(harness::built(name)) << name << " has a page but is not built";
        std::string installed = man6 + "/" + page_prefix + name + ".6";
        ASSERT_TRUE(fs::exists(installed)) << install.out;
        EXPECT_EQ(harness::read_file(installed), harness::read_file(page_path(name)));
        // and man finds it there by name, as a user would ask for it
        harness::Shell_output man =
            run_with_errors("MANPATH=" + harness::shell_quoted(prefix.path + "/share/man") +
                            " man -w 6 " + page_prefix + name);
        EXPECT_EQ(man.out, installed + "\n");
        wanted.push_back(page_prefix + name + ".6");
    }
    // no page of a bare name: every one is the suite's
    std::vector<std::string> installed;
    for (const auto &entry : fs::directory_iterator(man6))
        installed.push_back(entry.path().filename().string());
    std::sort(installed.begin(), installed.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(installed, wanted);
}

// curshow --man finds a page in the build tree, as ./demo --man asks it to,
// and so does the launcher's m (tests/launcher_test.cpp); the installed and
// compressed pages, tests/install_test.cpp.
TEST(ManualPages, CurshowShowsAProgramsPageFromTheTree)
{
    for (const std::string &name : {std::string("view"), std::string("launcher")}) {
        SCOPED_TRACE(name);
        harness::Shell_output man = harness::run_shell(
            "MANWIDTH=80 MANPAGER=cat PAGER=cat " +
            harness::shell_quoted(harness::program_path("curshow")) + " --man " + name + " 2>&1");
        EXPECT_EQ(man.status, 0) << man.out;
        EXPECT_NE(man.out.find("curshow " + name + " "), std::string::npos) << man.out;
        EXPECT_NE(man.out.find("CURSHOW-"), std::string::npos) << man.out;
    }
}

// The synopsis of a program's row of the table, "" when it has none.
std::string index_synopsis(const std::string &name)
{
    const Program_row *row = find_program_row(name.c_str());
    return row != nullptr ? row->synopsis : "";
}

// Runs of blanks (new lines included) folded into one, none at the ends.
std::string folded(const std::string &text)
{
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// A page as a reader sees it: formatted as plain ASCII text on a wide line,
// without emphasis or hyphenation.
std::string formatted(const std::string &name)
{
    harness::Shell_output text = run_with_errors("groff -t -man -Tascii -rLL=300n -rHY=0 -P-cbou " + harness::shell_quoted(page_path(name)));
    std::string plain;
    for (char c : text.out) {
        if (c == '\b' && !plain.empty())
            plain.pop_back();
        else
            plain += c;
    }
    return plain;
}

// The SYNOPSIS section of a page as a reader sees it.
std::string formatted_synopsis(const std::string &name)
{
    std::string section;
    bool in_synopsis = false;
    std::istringstream lines(formatted(name));
    std::string plain;
    while (std::getline(lines, plain)) {
        if (!plain.empty() && plain[0] != ' ') {
            if (in_synopsis)
                break;
            in_synopsis = plain == "SYNOPSIS";
            continue;
        }
        if (in_synopsis)
            section += plain + "\n";
    }
    return folded(section);
}

TEST(ManualPages, EverySynopsisIsTheIndexs)
{
    for (const std::string &name : page_names()) {
        SCOPED_TRACE(name);
        std::string wanted = index_synopsis(name);
        EXPECT_NE(wanted, "") << name << " has no synopsis in programs/index.txt";
        // as the installed command runs it
        EXPECT_EQ(formatted_synopsis(name), "curshow " + wanted);
    }
}

// The commands of a page's EXAMPLES: the lines of its .nf and .EX blocks,
// the text of a .B that stands alone, the tag of a .TP, with groff's
// escapes of a dash and of a line start undone.
std::vector<std::string> example_commands(const std::string &name)
{
    std::vector<std::string> commands;
    std::istringstream lines(harness::read_file(page_path(name)));
    bool in_examples = false;
    bool in_block = false;
    bool tag_next = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".SH", 0) == 0) {
            in_examples = line == ".SH EXAMPLES";
            continue;
        }
        if (!in_examples)
            continue;
        std::string text;
        if (line == ".nf" || line == ".EX") {
            in_block = true;
        } else if (line == ".fi" || line == ".EE") {
            in_block = false;
        } else if (line == ".TP") {
            tag_next = true;
        } else if (line.rfind(".B ", 0) == 0) {
            text = line.substr(3);
        } else if (tag_next || (in_block && line[0] != '.')) {
            text = line;
        }
        if (line != ".TP")
            tag_next = false;
        if (text.empty())
            continue;
        for (std::size_t at; (at = text.find("\\-")) != std::string::npos;)
            text.replace(at, 2, "-");
        if (text.rfind("\\&", 0) == 0)
            text.erase(0, 2);
        commands.push_back(text);
    }
    return commands;
}

// Every example is a command a user of the installed suite types: curshow
// and the page's program (the launcher's may be curshow alone), after any
// settings of the environment; none of the source tree's ./demo or build/.
TEST(ManualPages, EveryExampleUsesTheInstalledCommand)
{
    for (const std::string &name : page_names()) {
        SCOPED_TRACE(name);
        std::vector<std::string> commands = example_commands(name);
        EXPECT_FALSE(commands.empty()) << "no example";
        for (std::string command : commands) {
            SCOPED_TRACE(command);
            // VAR=value words first, as a shell takes them
            while (command.find('=') != std::string::npos &&
                   command.find('=') < command.find(' '))
                command.erase(0, command.find(' ') + 1);
            bool alone = command == "curshow" && name == "launcher";
            EXPECT_TRUE(alone || command == "curshow " + name ||
                        command.rfind("curshow " + name + " ", 0) == 0);
        }
    }
}

// Where a key does less than a reader would expect, the page says so: the
// library's line editor takes the signal characters as typed ones, and
// knightmove's keypad centre sends a 5 with NumLock on, which only beeps.
TEST(ManualPages, PagesSayWhereKeysDoLessThanExpected)
{
    struct Saying {
        std::string page;
        std::string text;
    };
    const std::vector<Saying> sayings = {
        {"oneline", "Control-C, Control-Z and Control-\\ do not interrupt, stop or quit the "
                    "program. Each is taken as a typed character"},
        {"oneline", "Such a stop can only come from outside (kill -STOP from another terminal"},
        {"numprompt", "Control-C, Control-Z and Control-\\ do not interrupt, stop or quit it. "
                      "Each is taken as a typed character"},
        {"knightmove", "the digits 1 to 4 and 6 to 9, the arrow and keypad keys"},
        {"knightmove", "With NumLock on, the keypad sends its digits: its 1 to 4 and 6 to 9 "
                       "move the cursor as those digits do, and its centre is the digit 5, "
                       "which only beeps."},
    };
    for (const Saying &s : sayings) {
        SCOPED_TRACE(s.page);
        std::string text = folded(formatted(s.page));
        EXPECT_NE(text.find(s.text), std::string::npos) << s.text << "\n" << text;
    }
}

}  // namespace
