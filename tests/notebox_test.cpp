// notebox end to end: card files written into a fresh directory, the editor
// run there, its screen read, keys typed, and the files it writes compared.
#include "harness.h"
#include "support.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using harness::ctrl;
using harness::Key;
using harness::Options;
using harness::Session;

namespace {

const std::string help_row_1 = "^Q/ESC -- exit form            ^W   -- writes data to file";

// A directory of its own for one test, removed with everything in it.
struct Scratch {
    harness::Temp_dir made{"notebox-test"};
    const std::string &dir = made.path;

    std::string path(const std::string &name) const { return dir + "/" + name; }
    void write(const std::string &name, const std::string &content) const
    {
        std::ofstream(path(name), std::ios::binary) << content;
    }
    // the file's bytes, or "<none>" when it cannot be read
    std::string read(const std::string &name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        if (!in)
            return "<none>";
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // the names in the directory (or in its subdirectory sub), sorted,
    // without "." and ".."
    std::vector<std::string> names(const std::string &sub = "") const
    {
        std::vector<std::string> result;
        if (DIR *d = opendir(sub.empty() ? dir.c_str() : path(sub).c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..")
                    result.push_back(n);
            }
            closedir(d);
        }
        std::sort(result.begin(), result.end());
        return result;
    }
};

Options in_dir(const Scratch &scratch, int rows = 24, int cols = 80)
{
    Options o;
    o.cwd = scratch.dir;
    o.rows = rows;
    o.cols = cols;
    o.env = {"ESCDELAY=25"};
    return o;
}

// Starts the editor (or the program that runs it, with that program's own
// arguments) and waits for its first screen.
std::unique_ptr<Session> start(const std::vector<std::string> &args, const Options &o,
                               const std::vector<std::string> &runner_args = {})
{
    auto s = runner_args.empty() ? std::make_unique<Session>("notebox", args, o)
                                 : std::make_unique<Session>(args[0], runner_args, o);
    EXPECT_TRUE(s->wait_row(o.rows - 3, help_row_1));
    EXPECT_TRUE(s->wait_ready());
    s->settle();
    return s;
}

// The text of width cells from (r, c), trailing blanks cut.
std::string cells(const Session &s, int r, int c, int width)
{
    std::string text;
    for (int i = 0; i < width && c + i < s.cols(); ++i)
        text += s.cell(r, c + i).text;
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Where card k of n shows its title and the first row of its body, and how
// wide they are, on a screen of cols columns.
struct Card_place {
    int title_row;
    int body_row;
    int col;
    int width;
};

Card_place place_of(int n, int k, int cols)
{
    int top = 2 * (n - 1 - k);
    return {top + 1, top + 2, 2 * k + 1, cols - 2 * n - 2};
}

std::string title_of(const Session &s, int n, int k)
{
    Card_place p = place_of(n, k, s.cols());
    return cells(s, p.title_row, p.col, p.width);
}

std::string body_row_of(const Session &s, int n, int k)
{
    Card_place p = place_of(n, k, s.cols());
    return cells(s, p.body_row, p.col, p.width);
}

// Waits until the file holds exactly want.
testing::AssertionResult wait_file(Session &s, const Scratch &scratch, const std::string &name,
                                   const std::string &want)
{
    testing::AssertionResult r = s.wait_for([&] { return scratch.read(name) == want; },
                                            "file " + name + " to hold the cards");
    if (!r)
        r << "\nfile " << name << " holds:\n[" << scratch.read(name) << "]\nwanted:\n[" << want
          << "]";
    return r;
}

// The cursor is in card k's field: row 0 the title, 1 the body's first row.
testing::AssertionResult wait_cursor_in(Session &s, int n, int k, int field_row, int col = 0)
{
    Card_place p = place_of(n, k, s.cols());
    int r = p.title_row + field_row;
    int c = p.col + col;
    return s.wait_for([&] { return s.cursor_row() == r && s.cursor_col() == c; },
                      "cursor at " + std::to_string(r) + "," + std::to_string(c));
}

void quit(Session &s)
{
    s.type(ctrl('Q'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.modes_restored());
}

// The rows above the help text, where the editor's messages go, as one line
// with every run of blanks made one (a message may wrap onto the next row).
std::string message_of(const Session &s)
{
    std::string joined;
    for (int r = s.rows() - 7; r < s.rows() - 3; ++r)
        joined += s.row(r);
    std::string text;
    for (char ch : joined) {
        if (ch == ' ' && (text.empty() || text.back() == ' '))
            continue;
        text += ch;
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

testing::AssertionResult wait_message(Session &s, const std::string &part)
{
    testing::AssertionResult r =
        s.wait_for([&] { return message_of(s).find(part) != std::string::npos; },
                   "a message with \"" + part + "\"");
    if (!r)
        r << "\nthe message rows hold: [" << message_of(s) << "]";
    return r;
}

constexpr uid_t other_user = 65534;  // nobody, on every system this runs on

// The editor run as another user, through setpriv, with its arguments; null
// (and why, in *skip) where this machine cannot do that.
std::unique_ptr<Session> start_as_other_user(const std::vector<std::string> &args,
                                             const Options &o, std::string *skip)
{
    if (geteuid() != 0) {
        *skip = "only root can run the editor as another user";
        return nullptr;
    }
    if (access("/usr/bin/setpriv", X_OK) != 0) {
        *skip = "no /usr/bin/setpriv to run the editor as another user";
        return nullptr;
    }
    std::vector<std::string> line = {"--reuid=" + std::to_string(other_user),
                                     "--regid=" + std::to_string(other_user), "--clear-groups",
                                     harness::program_path("notebox")};
    line.insert(line.end(), args.begin(), args.end());
    return start({"/usr/bin/setpriv"}, o, line);
}

// Makes the link as the user uid, from a child that has become that user;
// true once the link is there.
bool link_as_user(uid_t uid, const std::string &to, const std::string &link)
{
    const char *to_c = to.c_str();
    const char *link_c = link.c_str();
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
            _exit(2);
        _exit(symlink(to_c, link_c) == 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The editor run under strace with its arguments, for what strace injects
// into its system calls; null where strace cannot run it.
std::unique_ptr<Session> start_under_strace(const std::vector<std::string> &strace_args,
                                            const std::vector<std::string> &args,
                                            const Options &o)
{
    if (!harness::strace_runs())
        return nullptr;
    std::vector<std::string> line = {"-o", "/dev/null"};
    line.insert(line.end(), strace_args.begin(), strace_args.end());
    line.push_back(harness::program_path("notebox"));
    line.insert(line.end(), args.begin(), args.end());
    return start({"/usr/bin/strace"}, o, line);
}

// The whole screen, cell by cell, and the cursor: what a resize round trip
// must give back.
struct Picture {
    harness::Screen screen;
    int row;
    int col;
};

Picture picture_of(const Session &s)
{
    return {s.screen(), s.cursor_row(), s.cursor_col()};
}

// The session shows the picture again; otherwise what differs.
testing::AssertionResult shows_again(const Session &s, const Picture &before)
{
    testing::AssertionResult same = harness::same_screen(before.screen, s.screen());
    if (!same)
        return same;
    if (s.cursor_row() != before.row || s.cursor_col() != before.col)
        return testing::AssertionFailure()
               << "the cursor at " << s.cursor_row() << "," << s.cursor_col() << ", expected at "
               << before.row << "," << before.col;
    return same;
}

bool has_temporary_file(const Scratch &scratch)
{
    for (const std::string &name : scratch.names()) {
        if (name.compare(0, 9, ".notebox-") == 0)
            return true;
    }
    return false;
}

}  // namespace

// The reader's rules, seen on the screen (every card's title, the first
// card's body) and in what ^W writes.
TEST(Notebox, ReaderRulesOnScreenAndInTheFileWritten)
{
    const std::string long_title(1023, 'A');
    const std::string long_cont(1022, 'w');
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files;  // first is written
        std::vector<std::string> titles;                         // card list on screen
        std::string first_body;                                  // first card's body row
        std::string written;
    } cases[] = {
        {"continuation lines before any title go to the untitled card, listed first",
         {{"cards", "  lead text\n\tmore\nbeta\n\tb body\n"}},
         {"", "beta"},
         "lead text more",
         "\n\tlead text more\nbeta\n\tb body\n"},
        {"a title seen twice is one card, its bodies joined in reading order",
         {{"cards", "x\n\tone\ny\n\tmid\nx\n\ttwo\n"}},
         {"x", "y"},
         "one two",
         "x\n\tone two\ny\n\tmid\n"},
        {"titles in byte order; a card without body is written with a tab line",
         {{"cards", "beta\nalpha\nAlpha\nZeta\n"}},
         {"Alpha", "Zeta", "alpha", "beta"},
         "",
         "Alpha\n\t\nZeta\n\t\nalpha\n\t\nbeta\n\t\n"},
        {"a continuation line of blanks only names the untitled card",
         {{"cards", "a\n\tone\n \t \n\ttwo\n"}},
         {"", "a"},
         "two",
         "\n\ttwo\na\n\tone\n"},
        {"a lone tab line read back selects the untitled card",
         {{"cards", "a\n\t\n\tx\n"}},
         {"", "a"},
         "x",
         "\n\tx\na\n\t\n"},
        {"a line of more than 1023 bytes is read whole",
         {{"cards", long_title + "BB  x\n\tbody\n\t" + long_cont + "cc\n"}},
         {long_title.substr(0, 76)},
         "body " + long_cont,
         long_title + "BB  x\n\tbody " + long_cont + "cc\n"},
        {"an empty file gives the untitled card alone",
         {{"cards", ""}},
         {""},
         "",
         "\n\t\n"},
        {"operands merged; a second file's first lines do not continue the first's last card",
         {{"first", "a\n\tone\n"}, {"second", "\ttwo\nb\n\tthree\n"}, {"third", "a\n\tfour\n"}},
         {"", "a", "b"},
         "two",
         "\n\ttwo\na\n\tone four\nb\n\tthree\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        std::vector<std::string> args;
        for (const auto &file : c.files) {
            scratch.write(file.first, file.second);
            args.push_back(file.first);
        }
        auto s = start(args, in_dir(scratch));
        int n = static_cast<int>(c.titles.size());
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(title_of(*s, n, k), c.titles[k]) << "card " << k << "\n" << s->dump();
        EXPECT_EQ(body_row_of(*s, n, 0), c.first_body.substr(0, 80 - 2 * n - 2));
        EXPECT_TRUE(s->cell(place_of(n, 0, 80).title_row, 1).reverse);
        s->type(ctrl('W'));
        EXPECT_TRUE(wait_file(*s, scratch, c.files[0].first, c.written));
        for (std::size_t i = 1; i < c.files.size(); ++i)
            EXPECT_EQ(scratch.read(c.files[i].first), c.files[i].second);
        EXPECT_EQ(s->bells(), 0);
        quit(*s);
        EXPECT_EQ(scratch.names().size(), c.files.size()) << "nothing left behind";
    }
}

// What ^W writes reads back as the same cards: read, write, read and write
// again give the same file, with long titles and bodies, tabs inside the
// text and bytes from 0x80 up.
TEST(Notebox, WrittenFileReadsBackAsTheSameCards)
{
    const std::string long_body(5000, 'b');
    const std::string cards = std::string(3000, 'T') + "\n\t" + long_body + "\n\t" +
                              long_body + "z\n" + "caf\xc3\xa9 \xff\x80\n\tx\ty \xfe\n" +
                              "tab\tinside\n  lead\n";
    const std::string written = std::string(3000, 'T') + "\n\t" + long_body + " " + long_body +
                                "z\n" + "caf\xc3\xa9 \xff\x80\n\tx\ty \xfe\n" +
                                "tab\tinside\n\tlead\n";
    Scratch scratch;
    scratch.write("cards", cards);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first write" : "written file read back");
        auto s = start({"cards"}, in_dir(scratch));
        s->type(ctrl('W'));
        EXPECT_TRUE(wait_file(*s, scratch, "cards", written));
        quit(*s);
    }
}

// The default card file is read but never written: ^W goes to notebox.out.
TEST(Notebox, DefaultCardFileIsWrittenAsNoteboxOut)
{
    struct Case {
        const char *what;
        std::vector<std::string> args;
        bool have_dat;
        std::string written;
    } cases[] = {
        {"no operand", {}, true, "cat\n\tmeow\n"},
        {"notebox.dat named", {"notebox.dat"}, true, "cat\n\tmeow\n"},
        {"no operand and no notebox.dat: one empty untitled card", {}, false, "\n\t\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const std::string dat = "cat\n  meow\n";
        if (c.have_dat)
            scratch.write("notebox.dat", dat);
        auto s = start(c.args, in_dir(scratch));
        if (!c.have_dat) {
            EXPECT_EQ(title_of(*s, 1, 0), "");
            EXPECT_EQ(body_row_of(*s, 1, 0), "");
        }
        s->type(ctrl('W'));
        EXPECT_TRUE(wait_file(*s, scratch, "notebox.out", c.written));
        EXPECT_EQ(scratch.read("notebox.dat"), c.have_dat ? dat : "<none>");
        quit(*s);
    }
}

// Typing into fields of two cards, moving between fields and cards, and
// writing twice: each ^W writes the forms as they are then, the edits of the
// field still being edited included.
TEST(Notebox, EditedFieldsAreWritten)
{
    Scratch scratch;
    scratch.write("cards", "apple\n\tred\npear\n\tgreen\n");
    auto s = start({"cards"}, in_dir(scratch));
    const int n = 2;
    ASSERT_TRUE(wait_cursor_in(*s, n, 0, 0));
    s->key(Key::Right, 5);
    s->type("s");  // insert mode: "apples"
    s->key(Key::Down);
    ASSERT_TRUE(wait_cursor_in(*s, n, 0, 1));
    s->key(Key::Right, 3);
    s->type(" and ripe");
    ASSERT_TRUE(s->wait_for([&] { return body_row_of(*s, n, 0) == "red and ripe"; }, "body"));
    const harness::Screen screen = s->screen();
    s->type(ctrl('W'));
    EXPECT_TRUE(wait_file(*s, scratch, "cards", "apples\n\tred and ripe\npear\n\tgreen\n"));
    s->settle();
    EXPECT_TRUE(harness::same_screen(screen, s->screen(), harness::Looks::characters))
        << "^W shows nothing";

    s->type(ctrl('N'));
    ASSERT_TRUE(wait_cursor_in(*s, n, 1, 0));
    s->key(Key::Right, 4);
    s->type("!");
    s->key(Key::Left, 2);
    s->key(Key::Delete);
    s->key(Key::Backspace);
    ASSERT_TRUE(s->wait_for([&] { return title_of(*s, n, 1) == "pe!"; }, "title pe!"));
    s->type(ctrl('W'));
    EXPECT_TRUE(wait_file(*s, scratch, "cards", "apples\n\tred and ripe\npe!\n\tgreen\n"));
    EXPECT_EQ(s->bells(), 0);
    EXPECT_EQ(s->flashes(), 0);
    quit(*s);
}

// A key typed at a field's first position, while nothing in the field has
// changed since the cursor came into it or since ^W, replaces the whole
// field: the form library's way, kept, and what the manual page says, with
// the ways to keep the field that it names.
TEST(Notebox, KeyAtAFieldsFirstPositionReplacesTheField)
{
    const std::string right = harness::key_bytes(Key::Right);
    const std::string left = harness::key_bytes(Key::Left);
    const std::string up = harness::key_bytes(Key::Up);
    const std::string down = harness::key_bytes(Key::Down);
    const std::string backspace = harness::key_bytes(Key::Backspace);
    struct Case {
        const char *what;
        std::vector<std::string> keys;
        const char *title;
        const char *body;
    } cases[] = {
        {"the title, at start", {"y"}, "y", "body text"},
        {"the body, after the down arrow", {down, "y"}, "Title", "y"},
        {"the right arrow first keeps the field", {right, "y"}, "Tyitle", "body text"},
        {"going back to the first position does not", {right, left, "y"}, "y", "body text"},
        {"after a change further on, the first position inserts",
         {right, "x", backspace, left, "y"}, "yTitle", "body text"},
        {"^N and ^P keep that", {right, "x", ctrl('N'), ctrl('P'), left, left, "y"}, "yTxitle",
         "body text"},
        {"^W makes the field fresh again", {right, "x", ctrl('W'), left, left, "y"}, "y",
         "body text"},
        {"so does leaving it and coming back", {right, "x", down, up, "y"}, "y", "body text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        scratch.write("cards", "Title\n\tbody text\nZed\n\tlast\n");
        auto s = start({"cards"}, in_dir(scratch));
        const int n = 2;
        for (const std::string &key : c.keys)
            s->type(key);
        EXPECT_TRUE(s->wait_for(
            [&] { return title_of(*s, n, 0) == c.title && body_row_of(*s, n, 0) == c.body; },
            std::string("title ") + c.title + ", body " + c.body))
            << s->dump();
        quit(*s);
    }
}

// ^N and ^P stop quietly at the ends; the field order wraps; Return and Tab
// beep; the left arrow in the first column flashes; ESC quits.
TEST(Notebox, CardAndFieldMovesBeepsAndFlashes)
{
    Scratch scratch;
    scratch.write("cards", "one\ntwo\nthree\n");  // listed one, three, two
    auto s = start({"cards"}, in_dir(scratch));
    const int n = 3;
    ASSERT_TRUE(wait_cursor_in(*s, n, 0, 0));
    s->type(ctrl('P'));
    s->type(ctrl('N'));
    ASSERT_TRUE(wait_cursor_in(*s, n, 1, 0));
    s->type(ctrl('N'));
    ASSERT_TRUE(wait_cursor_in(*s, n, 2, 0));
    s->type(ctrl('N'));
    s->type(ctrl('N'));
    s->type(ctrl('P'));
    ASSERT_TRUE(wait_cursor_in(*s, n, 1, 0));
    s->type(ctrl('P'));
    s->type(ctrl('P'));
    ASSERT_TRUE(wait_cursor_in(*s, n, 0, 0));
    // the first card lies on top again, its border over the others
    EXPECT_EQ(s->cell(2 * (n - 1), 0).text, "┌");
    EXPECT_EQ(title_of(*s, n, 0), "one");
    s->settle();
    EXPECT_EQ(s->bells(), 0);
    EXPECT_EQ(s->flashes(), 0);

    s->key(Key::Up);  // from the title to the body: the order wraps
    ASSERT_TRUE(wait_cursor_in(*s, n, 0, 1));
    s->key(Key::Down);  // and back
    ASSERT_TRUE(wait_cursor_in(*s, n, 0, 0));

    s->key(Key::Enter);
    ASSERT_TRUE(s->wait_for([&] { return s->bells() == 1; }, "a bell for Return"));
    s->type("\t");
    ASSERT_TRUE(s->wait_for([&] { return s->bells() == 2; }, "a bell for Tab"));
    s->key(Key::Left);
    ASSERT_TRUE(s->wait_for([&] { return s->flashes() == 1; }, "a flash for the left arrow"));
    s->settle();
    EXPECT_EQ(s->bells(), 2);
    EXPECT_EQ(title_of(*s, n, 0), "one");

    s->key(Key::Escape);
    ASSERT_TRUE(s->wait_exit());
    EXPECT_EQ(s->exit_code(), 0);
    EXPECT_TRUE(s->modes_restored());
    EXPECT_EQ(scratch.read("cards"), "one\ntwo\nthree\n") << "quitting writes nothing";
}

// A title and a body far longer than their fields are shown from their start
// and written back whole, after an edit in the middle too.
TEST(Notebox, LongTitleAndBodyWrittenWhole)
{
    Scratch scratch;
    std::string title;
    for (int i = 0; i < 30; ++i)
        title += "title" + std::to_string(i) + " ";
    title.pop_back();
    std::string file = title + "\n";
    std::string body;
    for (int line = 0; line < 60; ++line) {
        file += "\t";
        for (int w = 0; w < 10; ++w) {
            std::string word = "w" + std::to_string(line * 10 + w);
            file += word + " ";
            body += word + " ";
        }
        file += "\n";
    }
    body.pop_back();
    scratch.write("cards", file);
    auto s = start({"cards"}, in_dir(scratch));
    EXPECT_EQ(title_of(*s, 1, 0), title.substr(0, 76));
    EXPECT_EQ(body_row_of(*s, 1, 0), body.substr(0, 76));
    s->type(ctrl('W'));
    EXPECT_TRUE(wait_file(*s, scratch, "cards", title + "\n\t" + body + "\n"));

    s->key(Key::Right, 5);
    s->type("Y");
    ASSERT_TRUE(s->wait_for([&] { return title_of(*s, 1, 0).compare(0, 7, "titleY0") == 0; },
                            "the title edited"));
    s->type(ctrl('W'));
    EXPECT_TRUE(wait_file(*s, scratch, "cards", "titleY" + title.substr(5) + "\n\t" + body + "\n"));
    EXPECT_EQ(s->bells(), 0);
    quit(*s);
}

// Text the form shows otherwise than it is (a tab, a control character,
// bytes from 0x80 up) is written back unchanged while the field is not edited.
TEST(Notebox, UneditedTextIsWrittenByteForByte)
{
    Scratch scratch;
    const std::string cards = "caf\xc3\xa9\n\ta\tb \x01 \xe2\x82\xac end\nplain\n\tbody\n";
    scratch.write("cards", cards);
    auto s = start({"cards"}, in_dir(scratch));
    s->type(ctrl('N'));
    ASSERT_TRUE(wait_cursor_in(*s, 2, 1, 0));
    s->key(Key::Right, 5);
    s->type("s");
    ASSERT_TRUE(s->wait_for([&] { return title_of(*s, 2, 1) == "plains"; }, "the title edited"));
    s->type(ctrl('W'));
    EXPECT_TRUE(wait_file(*s, scratch, "cards", "caf\xc3\xa9\n\ta\tb \x01 \xe2\x82\xac end\nplains\n\tbody\n"));
    quit(*s);
}

// A write that fails leaves the old file byte for byte and nothing beside
// it, rings the bell once and lets the editing go on.
TEST(Notebox, FailedWriteKeepsTheOldFile)
{
    struct Case {
        const char *what;
        long file_size_limit;
        bool target_is_directory;
    } cases[] = {
        {"the file-size limit is reached", 40, false},
        {"the target is a directory", -1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const std::string old = "first card\n\tsome text of the first card\nsecond card\n\tmore\n";
        scratch.write("cards", old);
        if (c.target_is_directory) {
            ASSERT_EQ(mkdir(scratch.path("out").c_str(), 0755), 0);
        }
        Options o = in_dir(scratch);
        o.file_size_limit = c.file_size_limit;
        auto s = start({c.target_is_directory ? "out" : "cards", "cards"}, o);
        s->type(ctrl('W'));
        ASSERT_TRUE(s->wait_for([&] { return s->bells() == 1; }, "one bell"));
        s->type("x");  // the editor goes on
        ASSERT_TRUE(s->wait_for([&] { return title_of(*s, 2, 0) == "x"; }, "typing goes on"));
        EXPECT_EQ(s->bells(), 1);
        EXPECT_EQ(s->flashes(), 0);
        EXPECT_TRUE(s->running());
        EXPECT_EQ(scratch.read("cards"), old);
        std::vector<std::string> want = {"cards"};
        if (c.target_is_directory)
            want.insert(want.begin() + 1, "out");
        EXPECT_EQ(scratch.names(), want);
        quit(*s);
    }
}

// The file written keeps the old one's permission bits and, when it is a
// symbolic link, stays a link to the file rewritten; a new file takes the
// bits that creating it gives.
TEST(Notebox, WrittenFileKeepsPermissionsAndLinks)
{
    Scratch scratch;
    scratch.write("cards", "a\n\tb\n");
    ASSERT_EQ(chmod(scratch.path("cards").c_str(), 0640), 0);
    scratch.write("real", "c\n");
    ASSERT_EQ(chmod(scratch.path("real").c_str(), 0604), 0);
    ASSERT_EQ(symlink("real", scratch.path("link").c_str()), 0);

    struct Case {
        std::vector<std::string> args;
        const char *written;
    } cases[] = {
        {{"cards"}, "a\n\tb\n"},
        {{"link", "cards"}, "a\n\tb\nc\n\t\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        auto s = start(c.args, in_dir(scratch));
        s->type(ctrl('W'));
        EXPECT_TRUE(wait_file(*s, scratch, c.args[0], c.written));
        quit(*s);
    }
    struct stat st {};
    ASSERT_EQ(stat(scratch.path("cards").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(lstat(scratch.path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(scratch.path("real").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"cards", "link", "real"}));

    mode_t mask = umask(0);
    umask(mask);
    auto s = start({}, in_dir(scratch));
    s->type(ctrl('W'));
    EXPECT_TRUE(wait_file(*s, scratch, "notebox.out", "\n\t\n"));
    quit(*s);
    ASSERT_EQ(stat(scratch.path("notebox.out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

// More cards than the screen holds: the terminal is restored, the message
// says what size that many cards need, the status is 1 and no file changes.
TEST(Notebox, TooManyCardsForTheScreen)
{
    struct Case {
        int rows, cols, cards;
        const char *message;  // null: the editor runs
    } cases[] = {
        {24, 80, 7, nullptr},
        {11, 5, 1, nullptr},
        {24, 80, 8, "notebox: 8 cards need a screen of at least 25 lines by 19 columns "
                    "(this one is 24 by 80)"},
        {40, 16, 7, "notebox: 7 cards need a screen of at least 23 lines by 17 columns "
                    "(this one is 40 by 16)"},
        {1, 1, 1, "notebox: 1 card needs a screen of at least 11 lines by 5 columns "
                  "(this one is 1 by 1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cards) + " cards on " + std::to_string(c.rows) + "x" +
                     std::to_string(c.cols));
        Scratch scratch;
        std::string file;
        for (int i = 0; i < c.cards; ++i)
            file += "card" + std::to_string(i) + "\n";
        scratch.write("cards", file);
        Session s("notebox", {"cards"}, in_dir(scratch, c.rows, c.cols));
        if (c.message == nullptr) {
            std::string last = "card" + std::to_string(c.cards - 1);
            last = last.substr(0, c.cols - 2 * c.cards - 2);
            ASSERT_TRUE(s.wait_for([&] { return title_of(s, c.cards, c.cards - 1) == last; },
                                   "the last card's title"));
            quit(s);
            continue;
        }
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(s.modes_restored());
        EXPECT_NE(s.raw().find(c.message), std::string::npos) << s.dump();
        EXPECT_EQ(s.raw().find("^Q/ESC"), std::string::npos) << "nothing drawn first";
        EXPECT_EQ(scratch.read("cards"), file);
    }
}

// A resize keeps the layout and only beeps; the editor survives a tiny
// screen and still writes.
TEST(Notebox, ResizeBeepsAndKeepsTheLayout)
{
    Scratch scratch;
    scratch.write("cards", "a\n\tone\nb\n\ttwo\n");
    auto s = start({"cards"}, in_dir(scratch));
    s->resize(30, 100);
    ASSERT_TRUE(s->wait_for([&] { return s->bells() == 1; }, "a bell for the resize"));
    s->resize(3, 5);
    ASSERT_TRUE(s->wait_for([&] { return s->bells() == 2; }, "a bell for the second resize"));
    s->resize(24, 80);
    ASSERT_TRUE(s->wait_for([&] { return s->bells() == 3; }, "a bell for the third resize"));
    s->type(ctrl('N'));
    s->key(Key::Right);
    s->type("z");
    s->type(ctrl('W'));
    EXPECT_TRUE(wait_file(*s, scratch, "cards", "a\n\tone\nbz\n\ttwo\n"));
    s->settle();
    EXPECT_EQ(title_of(*s, 2, 1), "bz");
    EXPECT_EQ(s->cell(0, 2).text, "┌");
    quit(*s);
}

// "--help" alone answers; after "--" it is a card file like any other.
TEST(Notebox, HelpAfterDoubleDashIsAFile)
{
    Scratch scratch;
    scratch.write("--help", "helpful\n\tcard\n");
    auto s = start({"--", "--help"}, in_dir(scratch));
    EXPECT_EQ(title_of(*s, 1, 0), "helpful");
    s->key(Key::Right, 7);
    s->type("!");
    s->type(ctrl('W'));
    EXPECT_TRUE(wait_file(*s, scratch, "--help", "helpful!\n\tcard\n"));
    quit(*s);
}

// In a sticky directory that everyone may write to, another user's link
// named as the output is not followed: the file it points at keeps its
// bytes, and the message names the link. A link the kernel would follow
// there (the user's own), or another user's link in an ordinary
// directory, is followed, and stays a link.
TEST(Notebox, PlantedLinkInASharedDirectoryIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another user";
    struct Case {
        const char *what;
        mode_t dir_mode;
        bool others_link;
        bool followed;
    } cases[] = {
        {"another user's link in a sticky directory open to all", 01777, true, false},
        {"one's own link there", 01777, false, true},
        {"another user's link in a directory that is not sticky", 0777, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        ASSERT_EQ(mkdir(scratch.path("shared").c_str(), 0700), 0);
        ASSERT_EQ(chmod(scratch.path("shared").c_str(), c.dir_mode), 0);
        const std::string secret = "root's own\n\tsecret\n";
        scratch.write("victim", secret);
        ASSERT_EQ(chmod(scratch.path("victim").c_str(), 0600), 0);
        scratch.write("shared/notebox.dat", "planted\n\ttext\n");
        const std::string link = scratch.path("shared/notebox.out");
        ASSERT_EQ(symlink(scratch.path("victim").c_str(), link.c_str()), 0);
        if (c.others_link) {
            ASSERT_EQ(lchown(link.c_str(), other_user, other_user), 0);
        }
        Options o = in_dir(scratch);
        o.cwd = scratch.path("shared");
        auto s = start({}, o);
        s->type(ctrl('W'));
        if (c.followed) {
            EXPECT_TRUE(wait_file(*s, scratch, "victim", "planted\n\ttext\n"));
        } else {
            EXPECT_TRUE(wait_message(*s, "not written: notebox.out is another user's link"));
            EXPECT_TRUE(s->wait_for([&] { return s->bells() == 1; }, "a bell"));
            EXPECT_EQ(scratch.read("victim"), secret);
        }
        struct stat st {};
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"shared", "victim"}));
        quit(*s);
    }
}

// Every link on the way to the output file, not only the file's own name, is
// followed only as a kernel that guards shared directories follows it:
// another user's link in a sticky directory that everyone may write to
// (unless the directory is that user's) is refused, with the link named, and
// nothing is made where it leads. The links are made by that other user.
TEST(Notebox, PlantedLinkAnywhereOnThePathIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can plant a link as another user";
    struct Case {
        const char *what;
        mode_t dir_mode;        // of the shared directory
        uid_t dir_owner;
        uid_t link_owner;
        const char *link;       // in the shared directory
        const char *to;         // in the scratch directory
        const char *operand;
        const char *refused;    // the link the message names; null: followed
    } cases[] = {
        {"another user's link to a directory, midway", 01777, 0, other_user, "mydir", "victim",
         "shared/mydir/cards", "shared/mydir"},
        {"the same, reached through one's own link", 01777, 0, other_user, "mydir", "victim",
         "via/cards", "shared/mydir"},
        {"another user's link as the last part", 01777, 0, other_user, "cards", "victim/cards",
         "shared/cards", "shared/cards"},
        {"one's own link to a directory there", 01777, 0, 0, "mydir", "victim",
         "shared/mydir/cards", nullptr},
        {"the link of the directory's owner", 01777, other_user, other_user, "mydir", "victim",
         "shared/mydir/cards", nullptr},
        {"another user's link in a directory that is not sticky", 0777, 0, other_user, "mydir",
         "victim", "shared/mydir/cards", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        ASSERT_EQ(chmod(scratch.dir.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(scratch.path("victim").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(scratch.path("shared").c_str(), 0700), 0);
        ASSERT_EQ(chown(scratch.path("shared").c_str(), c.dir_owner, c.dir_owner), 0);
        ASSERT_EQ(chmod(scratch.path("shared").c_str(), c.dir_mode), 0);
        const std::string link = scratch.path("shared/") + c.link;
        ASSERT_TRUE(link_as_user(c.link_owner, scratch.path(c.to), link));
        ASSERT_EQ(symlink("shared/mydir", scratch.path("via").c_str()), 0);
        struct stat st {};
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        ASSERT_EQ(st.st_uid, c.link_owner);

        auto s = start({c.operand}, in_dir(scratch));
        s->type("a");
        ASSERT_TRUE(s->wait_for([&] { return title_of(*s, 1, 0) == "a"; }, "title a"));
        s->type(ctrl('W'));
        if (c.refused == nullptr) {
            EXPECT_TRUE(wait_file(*s, scratch, "victim/cards", "a\n\t\n"));
        } else {
            EXPECT_TRUE(wait_message(*s, std::string("not written: ") + c.refused +
                                             " is another user's link in a directory that "
                                             "everyone may write to, and is not followed"));
            EXPECT_TRUE(s->wait_for([&] { return s->bells() == 1; }, "a bell"));
            EXPECT_EQ(scratch.read("victim/cards"), "<none>");
        }
        quit(*s);
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"shared", "via", "victim"}));
        EXPECT_EQ(scratch.names("shared"), std::vector<std::string>{c.link})
            << "nothing beside the link, no temporary file";
        EXPECT_EQ(scratch.names("victim"),
                  c.refused == nullptr ? std::vector<std::string>{"cards"}
                                       : std::vector<std::string>{})
            << "nothing where it leads but the cards written";
    }
}

// A title or body longer than a card holds is refused as the file is read,
// with the file and line named, the terminal given back and status 1; an
// endless line fails at once. Right at the limit, the card is kept whole.
TEST(Notebox, TextLongerThanACardHoldsIsRefusedAtLoad)
{
    const std::string at_limit(32000, 't');
    std::string long_body = "x\n";
    for (int i = 0; i < 5; ++i)
        long_body += "\t" + std::string(7000, 'b') + "\n";
    struct Case {
        const char *what;
        std::string file;  // "" for /dev/zero
        const char *message;
    } cases[] = {
        {"a title just past the limit", at_limit + "t\n",
         "notebox: cards:1: a title longer than a card holds (32000 characters)"},
        {"a title the form library broke on", "a\n\tb\n" + std::string(32767, 't') + "\n",
         "notebox: cards:3: a line longer than a card holds (32000 characters)"},
        {"a line of 70000 bytes", std::string(70000, 't') + "\n",
         "notebox: cards:1: a line longer than a card holds (32000 characters)"},
        {"a body grown past the limit line by line", long_body,
         "notebox: cards:6: the body of a card grows longer than a card holds (32000 characters)"},
        {"an endless line", "",
         "notebox: /dev/zero:1: a line longer than a card holds (32000 characters)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        scratch.write("cards", c.file);
        Session s("notebox", {c.file.empty() ? "/dev/zero" : "cards"}, in_dir(scratch));
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_TRUE(s.modes_restored());
        EXPECT_NE(s.raw().find(c.message), std::string::npos) << s.dump();
        EXPECT_EQ(scratch.read("cards"), c.file);
    }

    Scratch scratch;
    const std::string body(32000, 'b');
    scratch.write("cards", at_limit + "\n\t" + body + "\n");
    auto s = start({"cards"}, in_dir(scratch));
    EXPECT_EQ(title_of(*s, 1, 0), at_limit.substr(0, 76));
    s->type(ctrl('W'));
    EXPECT_TRUE(wait_file(*s, scratch, "cards", at_limit + "\n\t" + body + "\n"));
    quit(*s);
}

// A long run of refused keys costs one flash, not a tenth of a second
// each, so that ^Q typed behind them is taken at once.
TEST(Notebox, RefusedKeysQueueNoDelay)
{
    Scratch scratch;
    scratch.write("cards", "title\n\tbody\n");
    auto s = start({"cards"}, in_dir(scratch));
    std::string lefts;
    for (int i = 0; i < 2000; ++i)
        lefts += harness::key_bytes(Key::Left);
    s->type(lefts);  // every one refused: the cursor is in the first column
    ASSERT_TRUE(s->wait_for([&] { return s->flashes() == 1; }, "one flash for them all"));
    s->type(lefts);
    s->type(ctrl('Q'));
    ASSERT_TRUE(s->wait_exit());
    EXPECT_EQ(s->exit_code(), 0);
    EXPECT_LE(s->flashes(), 2);
}

// A field takes no more than a card holds: what is typed past that is
// refused, and the title written keeps the limit.
TEST(Notebox, TypingStopsAtTheLimit)
{
    Scratch scratch;
    const std::string title(31990, 'T');
    scratch.write("cards", title + "\n\tbody\n");
    auto s = start({"cards"}, in_dir(scratch));
    s->key(Key::Right);
    s->type(std::string(3000, 'y'));
    s->type(ctrl('W'));
    ASSERT_TRUE(s->wait_for([&] { return scratch.read("cards")[1] == 'y'; }, "the file written"));
    s->settle();
    std::string written = scratch.read("cards");
    EXPECT_EQ(written.size(), 32000u + 7u);
    EXPECT_TRUE(written == "T" + std::string(10, 'y') + title.substr(1) + "\n\tbody\n");
    EXPECT_LE(s->flashes(), 2);
    quit(*s);
}

// A file that could not be read to its end is said so at start and never
// replaced: ^W then says why it does not write, and the file keeps every
// byte. A card file that is not there yet is new, and says nothing.
TEST(Notebox, FileNotReadToItsEndIsNeverReplaced)
{
    std::string cards;  // more than one read's worth
    for (int k = 0; k < 3; ++k) {
        cards += "card " + std::to_string(k) + "\n";
        for (int i = 0; i < 150; ++i)
            cards += "\tline " + std::to_string(i) + " of the card\n";
    }
    struct Case {
        const char *what;
        std::vector<std::string> strace;  // strace's own arguments; empty: none
        bool as_other_user;               // the file is the other user's, mode 0200
        bool directory;                   // the file named is a directory
        const char *notice;
    } cases[] = {
        {"a read error midway", {"-e", "trace=read", "-e", "inject=read:error=EIO:when=2"},
         false, false, "cards: not read to its end (Input/output error): ^W will not replace it"},
        {"a file that cannot be read at all", {}, true, false,
         "cards: cannot be read (Permission denied): ^W will not replace it"},
        {"a directory", {}, false, true,
         "cards: not read to its end (Is a directory): ^W will not replace it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        Options o = in_dir(scratch);
        std::unique_ptr<Session> s;
        if (c.directory) {
            ASSERT_EQ(mkdir(scratch.path("cards").c_str(), 0755), 0);
            s = start({"cards"}, o);
        } else {
            scratch.write("cards", cards);
        }
        if (!c.strace.empty()) {
            std::vector<std::string> strace = {"-P", scratch.path("cards")};
            strace.insert(strace.end(), c.strace.begin(), c.strace.end());
            s = start_under_strace(strace, {"cards"}, o);
            if (s == nullptr) {
                std::cout << "skipped: no strace to inject a read error\n";
                continue;
            }
        }
        if (c.as_other_user) {
            ASSERT_EQ(chmod(scratch.dir.c_str(), 0777), 0);
            ASSERT_EQ(chown(scratch.path("cards").c_str(), other_user, other_user), 0);
            ASSERT_EQ(chmod(scratch.path("cards").c_str(), 0200), 0);
            std::string skip;
            s = start_as_other_user({"cards"}, o, &skip);
            if (s == nullptr) {
                std::cout << "skipped: " << skip << "\n";
                continue;
            }
        }
        ASSERT_TRUE(wait_message(*s, c.notice));
        s->type(ctrl('W'));
        EXPECT_TRUE(wait_message(*s, "not written: cards was not read to its end"));
        EXPECT_TRUE(s->wait_for([&] { return s->bells() == 1; }, "a bell"));
        quit(*s);
        if (!c.directory) {
            ASSERT_EQ(chmod(scratch.path("cards").c_str(), 0644), 0);
            EXPECT_TRUE(scratch.read("cards") == cards) << "the file keeps every byte";
        }
        EXPECT_FALSE(has_temporary_file(scratch));
    }
}

// Bytes a card cannot keep (what follows a NUL, a carriage return at a
// line's end) are named at start, line by line, before anything is
// written; a file without them shows no message at all.
TEST(Notebox, BytesACardCannotKeepAreNamedAtStart)
{
    struct Case {
        const char *what;
        std::string file;
        std::vector<std::string> notices;
    } cases[] = {
        {"a NUL byte", std::string("a\n\tone\0two\nb\n", 13),
         {"cards: a NUL byte on line 2: a card keeps nothing after it"}},
        {"lines ending in a carriage return", "a\r\n\tone\r\nb\n\ttwo \r\n",
         {"cards: a carriage return at the end of lines 1, 2 and 4: a card does not keep it"}},
        {"many of both", [] {
             std::string f;
             for (int i = 0; i < 5; ++i)
                 f += "t" + std::to_string(i) + "\r\n" + std::string("\tx\0y\r\n", 6);
             return f;
         }(),
         {"cards: a NUL byte on lines 2, 4, 6 and 2 more: a card keeps nothing after it",
          "cards: a carriage return at the end of lines 1, 3, 5 and 2 more: a card does not keep it"}},
        {"none", "a\n\tone\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        scratch.write("cards", c.file);
        auto s = start({"cards"}, in_dir(scratch));
        for (const std::string &notice : c.notices)
            EXPECT_TRUE(wait_message(*s, notice));
        if (c.notices.empty()) {
            EXPECT_EQ(message_of(*s), "");
        }
        EXPECT_EQ(scratch.read("cards"), c.file) << "nothing written before ^W";
        quit(*s);
    }
}

// The editor lets no title or body begin with a blank, since a card file
// could not hold it (the title would read back as body text of the card
// before): the field is not left, ^W says why it does not write, and once
// the blank is gone both work again.
TEST(Notebox, TextBeginningWithABlankIsNotWritten)
{
    struct Case {
        const char *what;
        bool in_body;
        const char *message;
    } cases[] = {
        {"a title", false, "a title cannot begin with a blank: a card file could not hold it"},
        {"a body", true, "a body cannot begin with a blank: a card file could not hold it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const std::string file = "apple\n\tred\npear\n\tgreen\n";
        scratch.write("cards", file);
        auto s = start({"cards"}, in_dir(scratch));
        if (c.in_body) {
            s->key(Key::Down);
            ASSERT_TRUE(wait_cursor_in(*s, 2, 0, 1));
        }
        // "apple" becomes " pple", "red" " ed": a blank typed after the
        // first letter, which is then deleted
        s->key(Key::Right);
        s->type(" ");
        s->key(Key::Left, 2);
        s->key(Key::Delete);
        ASSERT_TRUE(s->wait_for(
            [&] {
                return c.in_body ? body_row_of(*s, 2, 0) == " ed" : title_of(*s, 2, 0) == " pple";
            },
            "the blank in front"));
        s->key(Key::Down);
        EXPECT_TRUE(wait_message(*s, c.message));
        EXPECT_TRUE(s->wait_for([&] { return s->flashes() == 1; }, "a flash"));
        EXPECT_TRUE(wait_cursor_in(*s, 2, 0, c.in_body ? 1 : 0, 0)) << "the field is not left";
        s->type(ctrl('N'));
        ASSERT_TRUE(wait_cursor_in(*s, 2, 1, 0));
        s->type(ctrl('W'));
        EXPECT_TRUE(wait_message(*s, std::string("not written: card 1 of 2: ") + c.message));
        EXPECT_TRUE(s->wait_for([&] { return s->bells() == 1; }, "a bell"));
        EXPECT_EQ(scratch.read("cards"), file);

        s->type(ctrl('P'));
        s->key(Key::Delete);
        s->key(Key::Down);  // the field can be left now, and the message goes
        EXPECT_TRUE(s->wait_for([&] { return message_of(*s).empty(); }, "the message gone"));
        s->type(ctrl('W'));
        EXPECT_TRUE(wait_file(*s, scratch, "cards",
                              c.in_body ? "apple\n\ted\npear\n\tgreen\n"
                                        : "pple\n\tred\npear\n\tgreen\n"));
        EXPECT_TRUE(s->wait_for([&] { return message_of(*s).empty(); }, "the message gone"));
        EXPECT_EQ(s->bells(), 1);
        quit(*s);
    }
}

// A save keeps the file what it was: its other hard links, its extended
// attributes, its owner (also when another user saves it), a dangling link
// as a link, and a file in a directory the saver cannot write to is still
// written, in place.
TEST(Notebox, SaveKeepsTheFilesIdentity)
{
    const std::string old = "a\n\tone\n";
    const std::string written = "ax\n\tone\n";
    struct Case {
        const char *what;
        std::function<bool(const Scratch &, std::string *)> prepare;  // false: skip, why in *
        std::function<void(const Scratch &)> check;
        bool as_other_user;
        const char *name;  // the operand, and what it holds after ^W
    } cases[] = {
        {"a file with a second hard link",
         [&](const Scratch &d, std::string *) {
             d.write("cards", old);
             return link(d.path("cards").c_str(), d.path("other name").c_str()) == 0;
         },
         [&](const Scratch &d) {
             struct stat a {}, b {};
             ASSERT_EQ(stat(d.path("cards").c_str(), &a), 0);
             ASSERT_EQ(stat(d.path("other name").c_str(), &b), 0);
             EXPECT_EQ(a.st_ino, b.st_ino);
             EXPECT_EQ(a.st_nlink, 2u);
             EXPECT_EQ(d.read("other name"), written);
         },
         false, "cards"},
        {"a file with an extended attribute",
         [&](const Scratch &d, std::string *why) {
             d.write("cards", old);
             if (setxattr(d.path("cards").c_str(), "user.kept", "yes", 3, 0) == 0)
                 return true;
             *why = "the temporary directory keeps no extended attributes";
             return false;
         },
         [&](const Scratch &d) {
             char value[8] = {};
             EXPECT_EQ(getxattr(d.path("cards").c_str(), "user.kept", value, sizeof value), 3);
             EXPECT_STREQ(value, "yes");
         },
         false, "cards"},
        {"a dangling link",
         [&](const Scratch &d, std::string *) {
             return symlink("target", d.path("cards").c_str()) == 0;
         },
         [&](const Scratch &d) {
             struct stat st {};
             ASSERT_EQ(lstat(d.path("cards").c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             EXPECT_EQ(d.read("target"), "\n\t\n");
         },
         false, nullptr},
        {"another user's file, saved by root",
         [&](const Scratch &d, std::string *why) {
             d.write("cards", old);
             if (chown(d.path("cards").c_str(), other_user, other_user) == 0)
                 return true;
             *why = "only root can give a file to another user";
             return false;
         },
         [&](const Scratch &d) {
             struct stat st {};
             ASSERT_EQ(stat(d.path("cards").c_str(), &st), 0);
             EXPECT_EQ(st.st_uid, other_user);
             EXPECT_EQ(st.st_gid, other_user);
         },
         false, "cards"},
        {"root's file, open to all, saved by another user",
         [&](const Scratch &d, std::string *) {
             d.write("cards", old);
             return chmod(d.dir.c_str(), 0777) == 0 && chmod(d.path("cards").c_str(), 0666) == 0;
         },
         [&](const Scratch &d) {
             struct stat st {};
             ASSERT_EQ(stat(d.path("cards").c_str(), &st), 0);
             EXPECT_EQ(st.st_uid, geteuid());
             EXPECT_EQ(st.st_mode & 07777, 0666u);
         },
         true, "cards"},
        {"a directory the saver cannot write to",
         [&](const Scratch &d, std::string *) {
             d.write("cards", old);
             return chown(d.path("cards").c_str(), other_user, other_user) == 0 &&
                    chmod(d.dir.c_str(), 0555) == 0;
         },
         [&](const Scratch &d) {
             struct stat st {};
             ASSERT_EQ(stat(d.path("cards").c_str(), &st), 0);
             EXPECT_EQ(st.st_uid, other_user);
             EXPECT_EQ(chmod(d.dir.c_str(), 0700), 0);
         },
         true, "cards"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        std::string why;
        if (!c.prepare(scratch, &why)) {
            ASSERT_FALSE(why.empty()) << "the case could not be set up";
            std::cout << "skipped: " << c.what << ": " << why << "\n";
            continue;
        }
        std::unique_ptr<Session> s;
        if (c.as_other_user) {
            s = start_as_other_user({"cards"}, in_dir(scratch), &why);
            if (s == nullptr) {
                std::cout << "skipped: " << c.what << ": " << why << "\n";
                continue;
            }
        } else {
            s = start({"cards"}, in_dir(scratch));
        }
        if (c.name != nullptr) {
            s->key(Key::Right);
            s->type("x");
            s->type(ctrl('W'));
            EXPECT_TRUE(wait_file(*s, scratch, c.name, written));
        } else {
            s->type(ctrl('W'));
            s->settle(200);
        }
        EXPECT_EQ(s->bells(), 0) << message_of(*s);
        c.check(scratch);
        EXPECT_FALSE(has_temporary_file(scratch));
        quit(*s);
    }
}

// A save that fails says why, beside its one bell, and leaves the file as
// it was.
TEST(Notebox, FailedSaveSaysWhy)
{
    Scratch scratch;
    const std::string old = "first card\n\tsome text of the first card\nsecond card\n\tmore\n";
    scratch.write("cards", old);
    Options o = in_dir(scratch);
    o.file_size_limit = 40;
    auto s = start({"cards"}, o);
    s->type(ctrl('W'));
    EXPECT_TRUE(wait_message(*s, "cannot write cards: File too large; it is as it was"));
    EXPECT_TRUE(s->wait_for([&] { return s->bells() == 1; }, "one bell"));
    EXPECT_EQ(scratch.read("cards"), old);
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"cards"}));
    quit(*s);
}

// A file another program changed or made since notebox read it (or since
// notebox wrote it) is not written over on the first ^W, which says so with
// a bell; a second ^W writes over it. A change made after the first ^W told
// of one is told of again. Nothing to lose, nothing to tell: an unchanged
// notebox.out, or a file that is gone, is written at once.
TEST(Notebox, FileChangedMeanwhileIsWrittenOverOnlyOnASecondWrite)
{
    const std::string cards = "a\n\tone\n";
    const std::string written = "ax\n\tone\n";
    auto append = [](const std::string &path) {
        std::ofstream(path, std::ios::app) << "b\n\tfrom another program\n";
    };
    // the file's modification time, moved by a nanosecond
    auto touch_by_a_nanosecond = [](const std::string &path, const struct stat &was) {
        struct timespec times[2] = {was.st_atim, was.st_mtim};
        times[1].tv_nsec += times[1].tv_nsec == 999999999 ? -1 : 1;
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::function<void(const Scratch &)> before;  // the files at start, beside cards
        bool write_first;                              // notebox writes once before the change
        std::function<void(const Scratch &)> change;  // what another program does meanwhile
        const char *file;                              // the file ^W writes
        const char *told;                              // the message; null: written at once
    } cases[] = {
        {"appended to", {"cards"}, [](const Scratch &) {}, false,
         [&](const Scratch &d) { append(d.path("cards")); }, "cards",
         "not written: cards has changed since notebox read it; ^W again overwrites it"},
        {"replaced by a file of the same size and times", {"cards"}, [](const Scratch &) {},
         false,
         [&](const Scratch &d) {
             struct stat was {};
             ASSERT_EQ(stat(d.path("cards").c_str(), &was), 0);
             d.write("new cards", "a\n\tOne\n");
             struct timespec times[2] = {was.st_atim, was.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, d.path("new cards").c_str(), times, 0), 0);
             ASSERT_EQ(rename(d.path("new cards").c_str(), d.path("cards").c_str()), 0);
         },
         "cards", "cards has changed since notebox read it"},
        {"rewritten in place, the same size, a nanosecond later", {"cards"},
         [](const Scratch &) {}, false,
         [&](const Scratch &d) {
             struct stat was {};
             ASSERT_EQ(stat(d.path("cards").c_str(), &was), 0);
             int fd = open(d.path("cards").c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(pwrite(fd, "O", 1, 3), 1);
             close(fd);
             touch_by_a_nanosecond(d.path("cards"), was);
         },
         "cards", "cards has changed since notebox read it"},
        {"made while notebox ran", {"new", "cards"}, [](const Scratch &) {}, false,
         [](const Scratch &d) { d.write("new", "made\n\tby another program\n"); }, "new",
         "not written: new has been made since notebox started; ^W again overwrites it"},
        {"notebox.out made while notebox ran", {},
         [&](const Scratch &d) { d.write("notebox.dat", cards); }, false,
         [](const Scratch &d) { d.write("notebox.out", "made\n\tby another program\n"); },
         "notebox.out", "notebox.out has been made since notebox started"},
        {"notebox.out changed since notebox started", {},
         [&](const Scratch &d) {
             d.write("notebox.dat", cards);
             d.write("notebox.out", "old\n\toutput\n");
         },
         false, [&](const Scratch &d) { append(d.path("notebox.out")); }, "notebox.out",
         "notebox.out has changed since notebox started"},
        {"changed after notebox wrote it", {"cards"}, [](const Scratch &) {}, true,
         [&](const Scratch &d) { append(d.path("cards")); }, "cards",
         "cards has changed since notebox wrote it"},
        {"changed after notebox wrote it in place, for its second hard link", {"cards"},
         [](const Scratch &d) {
             ASSERT_EQ(link(d.path("cards").c_str(), d.path("other name").c_str()), 0);
         },
         true, [&](const Scratch &d) { append(d.path("cards")); }, "cards",
         "cards has changed since notebox wrote it"},
        {"notebox.out there at start and unchanged", {},
         [&](const Scratch &d) {
             d.write("notebox.dat", cards);
             d.write("notebox.out", "old\n\toutput\n");
         },
         false, [](const Scratch &) {}, "notebox.out", nullptr},
        {"removed while notebox ran", {"cards"}, [](const Scratch &) {}, false,
         [](const Scratch &d) { ASSERT_EQ(unlink(d.path("cards").c_str()), 0); }, "cards",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        scratch.write("cards", cards);
        c.before(scratch);
        auto s = start(c.args, in_dir(scratch));
        s->key(Key::Right);
        s->type("x");
        ASSERT_TRUE(s->wait_for([&] { return title_of(*s, 1, 0) == "ax"; }, "title ax"));
        if (c.write_first) {
            s->type(ctrl('W'));
            ASSERT_TRUE(wait_file(*s, scratch, c.file, written));
        }
        c.change(scratch);
        const std::string changed = scratch.read(c.file);
        s->type(ctrl('W'));
        if (c.told == nullptr) {
            EXPECT_TRUE(wait_file(*s, scratch, c.file, written));
            s->settle();
            EXPECT_EQ(s->bells(), 0) << message_of(*s);
            quit(*s);
            continue;
        }
        ASSERT_TRUE(wait_message(*s, c.told));
        EXPECT_TRUE(s->wait_for([&] { return s->bells() == 1; }, "a bell"));
        EXPECT_EQ(scratch.read(c.file), changed) << "the other program's change is kept";

        s->type(ctrl('W'));
        EXPECT_TRUE(wait_file(*s, scratch, c.file, written));
        EXPECT_TRUE(s->wait_for([&] { return message_of(*s).empty(); }, "the message gone"));
        EXPECT_EQ(s->bells(), 1);
        EXPECT_FALSE(has_temporary_file(scratch));
        quit(*s);
    }
}

// A change made after ^W told of one is told of in its turn: a second ^W
// writes over only the file as it was told about.
TEST(Notebox, ChangeAfterTheWarningIsToldOfAgain)
{
    Scratch scratch;
    scratch.write("cards", "a\n\tone\n");
    auto s = start({"cards"}, in_dir(scratch));
    const std::string told = "cards has changed since notebox read it; ^W again overwrites it";
    for (int bell = 1; bell <= 2; ++bell) {
        std::ofstream(scratch.path("cards"), std::ios::app) << "change " << bell << "\n";
        const std::string changed = scratch.read("cards");
        s->type(ctrl('W'));
        ASSERT_TRUE(s->wait_for([&] { return s->bells() == bell; }, "a bell"));
        EXPECT_TRUE(wait_message(*s, told));
        EXPECT_EQ(scratch.read("cards"), changed);
    }
    s->type(ctrl('W'));
    EXPECT_TRUE(wait_file(*s, scratch, "cards", "a\n\tone\n"));
    quit(*s);
}

// A signal that ends the editor during ^W ends it only once the write is
// done: no temporary file is left, and the file holds the cards whole.
TEST(Notebox, SignalDuringAWriteLeavesNoTemporaryFile)
{
    SKIP_WITHOUT_TOOL("/usr/bin/strace");
    for (const char *sig : {"TERM", "INT", "HUP", "QUIT"}) {
        SCOPED_TRACE(std::string("SIG") + sig);
        Scratch scratch;
        scratch.write("cards", "a\n\tone\n");
        auto s = start_under_strace({"-e", "trace=fsync", "-e", std::string("inject=fsync:signal=") + sig + ":when=1"},
                                    {"cards"}, in_dir(scratch));
        if (s == nullptr)
            GTEST_SKIP() << "no strace to send a signal in the middle of a write";
        s->key(Key::Right);
        s->type("x");
        s->type(ctrl('W'));
        ASSERT_TRUE(s->wait_exit());
        EXPECT_NE(s->exit_code(), 0);
        EXPECT_FALSE(has_temporary_file(scratch)) << testing::PrintToString(scratch.names());
        EXPECT_EQ(scratch.read("cards"), "ax\n\tone\n");
    }
}

// After a resize round trip the cards, their borders, the messages and the
// help text come back in full, the cursor where it was: a resized terminal
// does not change the layout. The editor then goes on as before.
TEST(Notebox, ResizeRoundTripGivesTheWholePictureBack)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> sizes;  // rows, columns; the last is 24x80
        int cards;
    } cases[] = {
        {"larger, tiny, back", {{30, 100}, {3, 5}, {24, 80}}, 2},
        {"narrower and shorter, back", {{20, 60}, {24, 80}}, 2},
        {"through every size", {{1, 1}, {3, 5}, {10, 20}, {60, 200}, {24, 80}}, 3},
        {"narrow and tall, wide and short", {{24, 4}, {24, 80}, {24, 8}, {24, 80}, {2, 80},
                                              {24, 80}, {3, 200}, {24, 80}}, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        std::string file;
        for (int k = 0; k < c.cards; ++k)
            file += "card " + std::to_string(k) + "\n\tthe text of card " + std::to_string(k) + "\n";
        file += "note\r\n";  // a message at start
        scratch.write("cards", file);
        auto s = start({"cards"}, in_dir(scratch));
        int n = c.cards + 1;
        ASSERT_TRUE(wait_message(*s, "cards: a carriage return at the end of line"));
        s->key(Key::Down);
        s->key(Key::Right, 4);  // the cursor in the first card's body, "the |text"
        ASSERT_TRUE(wait_cursor_in(*s, n, 0, 1, 4));
        s->settle();
        const Picture before = picture_of(*s);
        int bells = 0;
        for (auto [rows, cols] : c.sizes) {
            s->resize(rows, cols);
            ++bells;
            ASSERT_TRUE(s->wait_for([&] { return s->bells() == bells; }, "a bell for the resize"));
        }
        EXPECT_TRUE(s->wait_for([&] { return static_cast<bool>(shows_again(*s, before)); },
                                "the picture back"))
            << shows_again(*s, before).message();
        s->type("X");
        ASSERT_TRUE(s->wait_for([&] { return body_row_of(*s, n, 0) == "the Xtext of card 0"; },
                                "typing goes on where the cursor was"));
        s->type(ctrl('N'));
        ASSERT_TRUE(wait_cursor_in(*s, n, 1, 0));
        s->type(ctrl('W'));
        ASSERT_TRUE(s->wait_for([&] { return scratch.read("cards").find("the Xtext") != std::string::npos; },
                                "the file written"));
        quit(*s);
    }
}

// Storms of resizes between edits and card changes, through sizes that
// leave the cards' windows wholly or partly beyond the screen's right or
// bottom edge: nothing past the screen is ever drawn (the sanitizer build
// catches the read out of bounds), the editor goes on after each storm with
// the whole picture back, the cursor where it was, and the edits made
// between the storms are written. Six cards, and the seven a 24x80 screen
// holds at most.
TEST(Notebox, ResizeStormsBetweenEditsAndCardChanges)
{
    const std::vector<std::pair<int, int>> storm = {
        {1, 1}, {24, 4}, {24, 8}, {2, 80}, {3, 200}, {60, 200}, {3, 5}, {10, 20}, {24, 80}};
    struct Step {
        const char *what;
        std::string keys;
        int card;       // the current card after the keys
        int field_row;  // where the cursor is then: 0 the title, 1 the body
    } steps[] = {
        {"the first card", "", 0, 0},
        {"^N", ctrl('N'), 1, 0},
        // typed at a field's first position, a letter takes the place of
        // the field's text
        {"typed into the second card's title, then down to its body",
         "hello" + harness::key_bytes(Key::Down), 1, 1},
        {"^P twice, at once", ctrl('P') + ctrl('P'), 0, 0},
    };
    for (int n : {6, 7}) {
        SCOPED_TRACE(std::to_string(n) + " cards");
        Scratch scratch;
        std::string file;
        for (int k = 0; k < n; ++k)
            file += "Card" + std::to_string(k) + "\n\tbody " + std::to_string(k) + "\n";
        scratch.write("cards", file);
        auto s = start({"cards"}, in_dir(scratch));
        int bells = 0;
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            s->type(step.keys);
            ASSERT_TRUE(wait_cursor_in(*s, n, step.card, step.field_row)) << s->dump();
            s->settle();
            const Picture before = picture_of(*s);
            for (auto [rows, cols] : storm) {
                s->resize(rows, cols);
                ++bells;
                ASSERT_TRUE(
                    s->wait_for([&] { return s->bells() == bells; }, "a bell for the resize"))
                    << rows << "x" << cols << "\n" << s->dump();
            }
            ASSERT_TRUE(s->wait_for([&] { return static_cast<bool>(shows_again(*s, before)); },
                                    "the picture back"))
                << shows_again(*s, before).message();
        }
        s->type(ctrl('W'));
        std::string written = file;
        written.replace(written.find("Card1"), 5, "hello");
        EXPECT_TRUE(wait_file(*s, scratch, "cards", written));
        quit(*s);
    }
}

// A crash gives the terminal back before it ends the editor as the crash
// does.
TEST(Notebox, CrashGivesTheTerminalBack)
{
    Scratch scratch;
    scratch.write("cards", "a\n\tb\n");
    auto s = start({"cards"}, in_dir(scratch));
    s->signal(SIGABRT);
    ASSERT_TRUE(s->wait_exit());
    EXPECT_EQ(s->term_signal(), SIGABRT);
    EXPECT_TRUE(s->given_back());
    EXPECT_EQ(scratch.read("cards"), "a\n\tb\n");
}
