// The manual pages in man/: each one formats without a single warning, has
// the sections a reader looks for and the synopsis of programs/index.txt, and
// belongs to a program (and every listed program has one); the install puts
// every page where man finds it.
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

std::vector<std::string> page_names()
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(source_dir + "/man"))
        if (entry.path().extension() == ".6")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string page_path(const std::string &name)
{
    return source_dir + "/man/" + name + ".6";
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
        std::string upper = name;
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
        EXPECT_EQ(name_line.rfind(name + " \\- ", 0), 0u) << "NAME line: " << name_line;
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
            << name << " is listed but has no man/" << name << ".6";
    }
    for (const std::string &page : pages) {
        bool listed = std::find(names.begin(), names.end(), page) != names.end();
        // the twenty-one in programs/, the launcher and the tour in tools/
        bool source = fs::exists(source_dir + "/programs/" + page + ".cpp") ||
                      fs::exists(source_dir + "/tools/" + page + ".cpp") ||
                      fs::exists(source_dir + "/tools/" + page + "/" + page + ".cpp");
        EXPECT_TRUE(listed && source) << "man/" << page << ".6 describes no program of the suite";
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
    for (const std::string &name : page_names()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(harness::built(name)) << name << " has a page but is not built";
        std::string installed = man6 + "/" + name + ".6";
        ASSERT_TRUE(fs::exists(installed)) << install.out;
        EXPECT_EQ(harness::read_file(installed), harness::read_file(page_path(name)));
        // and man finds it there by name, as a user would ask for it
        harness::Shell_output man = run_with_errors("MANPATH=" + harness::shell_quoted(prefix.path + "/share/man") + " man -w 6 " + name);
        EXPECT_EQ(man.out, installed + "\n");
    }
}

// The synopsis field of programs/index.txt for a program, "" when none.
std::string index_synopsis(const std::string &name)
{
    std::ifstream in(source_dir + "/programs/index.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t'))
            fields.push_back(field);
        if (!fields.empty() && fields[0] == name)
            return fields.size() > 2 ? fields[2] : "";
    }
    return "";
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

// The SYNOPSIS section of a page as a reader sees it: formatted as plain
// ASCII text on a wide line, without emphasis.
std::string formatted_synopsis(const std::string &name)
{
    harness::Shell_output text = run_with_errors("groff -t -man -Tascii -rLL=300n -P-cbou " + harness::shell_quoted(page_path(name)));
    std::string section;
    bool in_synopsis = false;
    std::istringstream lines(text.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::string plain;
        for (char c : line) {
            if (c == '\b' && !plain.empty())
                plain.pop_back();
            else
                plain += c;
        }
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
        EXPECT_EQ(formatted_synopsis(name), wanted);
    }
}

}  // namespace
