// Draws a screen on the terminal it runs in, reads that terminal's screen
// back as the tour would, and writes what it found, for readback_test.
//   readback_probe DRAWN EXPECTED REPORT
// DRAWN and EXPECTED are screens in the tour's text form; the read-back is
// first waited for until it shows DRAWN, then compared with EXPECTED.
// REPORT gets lines "key value":
//   kind tmux|screen|checksum|none   the read-back chosen here
//   why TEXT                         the choice's reason
//   size ROWSxCOLS                   this terminal's size
//   drawn N                          cells differing from DRAWN at the end of the wait
//   compared 0|1, what TEXT, differing N
//   difference ROW COL EXPECTED | GOT
//   row R COMPUTED ANSWER            checksums of DRAWN's rows (checksum only)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include <poll.h>

#include "readback.h"

namespace {

bool read_grid(const char *path, Grid &grid)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    std::string why;
    if (!grid_from_screen_text(text.str(), grid, why)) {
        std::fprintf(stderr, "readback_probe: %s: %s\n", path, why.c_str());
        return false;
    }
    return true;
}

std::string colour_sgr(int colour, bool foreground)
{
    int base = foreground ? 30 : 40;
    if (colour == colour_default)
        return ";" + std::to_string(base + 9);
    if (colour & colour_rgb)
        return ";" + std::to_string(base + 8) + ";2;" + std::to_string((colour >> 16) & 0xFF) + ";" +
               std::to_string((colour >> 8) & 0xFF) + ";" + std::to_string(colour & 0xFF);
    if (colour < 8)
        return ";" + std::to_string(base + colour);
    return ";" + std::to_string(base + 8) + ";5;" + std::to_string(colour);
}

std::string drawing(const Grid &g)
{
    std::string out = "\x1b[H\x1b[2J";
    for (int r = 0; r < g.rows; ++r) {
        out += "\x1b[" + std::to_string(r + 1) + ";1H";
        for (const Cell &c : g.cells[static_cast<std::size_t>(r)]) {
            if (c.text.empty())
                continue;
            out += "\x1b[0";
            out += c.bold ? ";1" : "";
            out += c.italic ? ";3" : "";
            out += c.underline ? ";4" : "";
            out += c.blink ? ";5" : "";
            out += c.reverse ? ";7" : "";
            out += colour_sgr(c.fg, true) + colour_sgr(c.bg, false) + "m";
            // the corners through DEC's line drawing set, as curses draws them
            if (c.text == "┌" || c.text == "┐")
                out += std::string("\x1b(0") + (c.text == "┌" ? "l" : "k") + "\x1b(B";
            else
                out += c.text;
        }
    }
    out += "\x1b[0m";
    if (g.cursor_row >= 0)
        out += "\x1b[" + std::to_string(g.cursor_row + 1) + ";" + std::to_string(g.cursor_col + 1) + "H";
    return out;
}

const char *kind_name(Readback_kind k)
{
    switch (k) {
    case Readback_kind::TMUX: return "tmux";
    case Readback_kind::SCREEN: return "screen";
    case Readback_kind::CHECKSUM: return "checksum";
    case Readback_kind::NONE: break;
    }
    return "none";
}

// The comparison with a grid read back, waiting up to seconds for it to
// show want (the multiplexer draws what it reads when it gets to it).
Comparison read_and_compare(const Readback_choice &choice, const Grid &want, double seconds)
{
    Comparison cmp;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    for (;;) {
        Readback rb = choice.kind == Readback_kind::TMUX ? read_tmux(choice.target, choice.pane)
                                                         : read_screen(choice.target, choice.pane);
        if (!rb.read) {
            cmp.what = rb.why;
            return cmp;
        }
        cmp = compare_grids(want, rb.grid);
        if ((cmp.compared && cmp.cells_differing == 0) || std::chrono::steady_clock::now() >= end)
            return cmp;
        poll(nullptr, 0, 20);
    }
}

void report_comparison(std::ofstream &out, const Comparison &cmp)
{
    out << "compared " << cmp.compared << "\nwhat " << cmp.what << "\ndiffering " << cmp.cells_differing
        << "\n";
    for (const Cell_difference &d : cmp.differences)
        out << "difference " << d.row << " " << d.col << " " << d.expected << " | " << d.got << "\n";
}

}  // namespace

int main(int argc, char **argv)
{
    Grid drawn;
    Grid expected;
    if (argc != 4 || !read_grid(argv[1], drawn) || !read_grid(argv[2], expected))
        return 2;
    std::ofstream out(argv[3]);
    Readback_choice choice = choose_readback(terminal_env());
    out << "kind " << kind_name(choice.kind) << "\nwhy " << choice.why << "\n";
    winsize size{};
    ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
    out << "size " << size.ws_row << "x" << size.ws_col << "\n";
    std::string bytes = drawing(drawn);
    if (write(STDOUT_FILENO, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        return 2;
    std::string typed;
    if (choice.kind == Readback_kind::CHECKSUM) {
        std::vector<Rectangle> rows;
        for (int r = 0; r < drawn.rows; ++r)
            rows.push_back({r, 0, r, drawn.cols - 1});
        Checksum_answers a = ask_checksums(STDIN_FILENO, STDOUT_FILENO, rows, 5000, typed);
        for (int r = 0; r < drawn.rows; ++r)
            out << "row " << r << " " << rectangle_checksum(drawn, r, 0, r, drawn.cols - 1) << " "
                << a.sums[static_cast<std::size_t>(r)] << "\n";
        Comparison back = compare_by_checksum(STDIN_FILENO, STDOUT_FILENO, drawn, 5000, typed);
        out << "drawn " << (back.compared ? static_cast<long>(back.cells_differing) : -1L) << "\n";
        report_comparison(out, compare_by_checksum(STDIN_FILENO, STDOUT_FILENO, expected, 5000, typed));
    } else if (choice.kind != Readback_kind::NONE) {
        Comparison back = read_and_compare(choice, drawn, 10);
        out << "drawn " << (back.compared ? static_cast<long>(back.cells_differing) : -1L) << "\n";
        report_comparison(out, read_and_compare(choice, expected, 0));
    }
    return out.flush() ? 0 : 1;
}
