// The manual pages in man/: each one formats without a single warning, has
// the sections a reader looks for, and belongs to a program (and every built
// program has one); the install puts every page where man finds it.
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

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Output {
    int status = -1;
    std::string out;  // standard output and standard error together
};

// Runs a shell command line, its output and errors collected.
Output run(const std::string &command)
{
    Output r;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        r.out.append(buf, n);
    int st = pclose(pipe);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string shell_quoted(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

TEST(ManualPages, EveryPageFormatsWithoutWarnings)
{
    std::vector<std::string> pages = page_names();
    ASSERT_FALSE(pages.empty());
    for (const std::string &name : pages) {
        SCOPED_TRACE(name);
        // only the warnings and errors: the formatted page goes nowhere
        Output groff = run("groff -man -ww -z -rCHECKSTYLE=3 " + shell_quoted(page_path(name)));
        EXPECT_EQ(groff.status, 0);
        EXPECT_EQ(groff.out, "");
        Output man = run("man --warnings -l " + shell_quoted(page_path(name)) + " >/dev/null");
        EXPECT_EQ(man.status, 0);
        EXPECT_EQ(man.out, "");
    }
}

TEST(ManualPages, EveryPageHasTheSectionsInOrder)
{
    for (const std::string &name : page_names()) {
        SCOPED_TRACE(name);
        std::string text = read_file(page_path(name));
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
        if (access(harness::program_path(name).c_str(), X_OK) != 0)
            continue;
        EXPECT_TRUE(std::find(pages.begin(), pages.end(), name) != pages.end())
            << name << " is built but has no man/" << name << ".6";
    }
    for (const std::string &page : pages) {
        bool listed = std::find(names.begin(), names.end(), page) != names.end();
        EXPECT_TRUE(listed && fs::exists(source_dir + "/programs/" + page + ".cpp"))
            << "man/" << page << ".6 describes no program of the suite";
    }
}

// A temporary directory, removed with everything in it.
struct TempDir {
    std::string path;
    TempDir()
    {
        std::string pattern = fs::temp_directory_path().string() + "/manpages-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) != nullptr)
            path = buf.data();
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

TEST(ManualPages, InstallPutsEveryPageInSection6)
{
    TempDir prefix;
    ASSERT_FALSE(prefix.path.empty());
    Output install = run(shell_quoted(SUITE_CMAKE_COMMAND) + " --install " + shell_quoted(SUITE_BUILD_DIR) +
                      " --prefix " + shell_quoted(prefix.path));
    ASSERT_EQ(install.status, 0) << install.out;
    std::string man6 = prefix.path + "/share/man/man6";
    for (const std::string &name : page_names()) {
        if (access(harness::program_path(name).c_str(), X_OK) != 0)
            continue;
        SCOPED_TRACE(name);
        std::string installed = man6 + "/" + name + ".6";
        ASSERT_TRUE(fs::exists(installed)) << install.out;
        EXPECT_EQ(read_file(installed), read_file(page_path(name)));
        // and man finds it there by name, as a user would ask for it
        Output man = run("MANPATH=" + shell_quoted(prefix.path + "/share/man") + " man -w 6 " + name);
        EXPECT_EQ(man.out, installed + "\n");
    }
}

}  // namespace
