// The terminal side of the engine: a pseudo-terminal whose master is read
// into libvterm, written to without ever blocking, and read back as text.
#include "engine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "screen/screen_svg.h"

namespace engine {

namespace {

constexpr std::size_t read_size = 65536;  // one read of the program's output at most

// The emulator's answers to the program's queries go behind what is
// already queued, so that nothing is lost when the terminal is full.
void on_answer(const char *s, size_t len, void *user)
{
    static_cast<Terminal *>(user)->unsent.append(s, len);
}

int on_bell(void *user)
{
    ++static_cast<Terminal *>(user)->bells;
    return 1;
}

int on_property(VTermProp prop, VTermValue *val, void *user)
{
    Terminal *t = static_cast<Terminal *>(user);
    if (prop == VTERM_PROP_REVERSE && val->boolean)
        ++t->flashes;
    else if (prop == VTERM_PROP_ALTSCREEN)
        t->alt_screen = val->boolean != 0;
    return 1;
}

// xterm's window operation "CSI 8 ; rows ; cols t", noted for a terminal
// that takes it; the size changes once the piece of output is read (pump),
// as a terminal window changes its size after the request.
int on_unrecognised_csi(const char *leader, const long args[], int argcount,
                        const char *intermed, char command, void *user)
{
    Terminal *t = static_cast<Terminal *>(user);
    if (!t->takes_resize_requests || command != 't' || leader != nullptr || intermed != nullptr ||
        argcount != 3 || CSI_ARG(args[0]) != 8)
        return 0;
    long rows = CSI_ARG(args[1]);
    long cols = CSI_ARG(args[2]);
    if (rows >= 1 && rows <= 1000 && cols >= 1 && cols <= 1000) {
        t->requested_rows = static_cast<int>(rows);
        t->requested_cols = static_cast<int>(cols);
    }
    return 1;
}

VTermParserCallbacks fallback_callbacks()
{
    VTermParserCallbacks cb;
    std::memset(&cb, 0, sizeof cb);
    cb.csi = on_unrecognised_csi;
    return cb;
}

const VTermParserCallbacks fallbacks = fallback_callbacks();

VTermScreenCallbacks screen_callbacks()
{
    VTermScreenCallbacks cb;
    std::memset(&cb, 0, sizeof cb);
    cb.bell = on_bell;
    cb.settermprop = on_property;
    return cb;
}

const VTermScreenCallbacks callbacks = screen_callbacks();

// Hands the terminal what it takes of the queue now.
void send_queued(Terminal &t)
{
    while (!t.unsent.empty() && t.master >= 0) {
        ssize_t n = write(t.master, t.unsent.data(), t.unsent.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // full (EAGAIN), or the terminal is gone: the queue waits
        t.unsent.erase(0, static_cast<std::size_t>(n));
    }
}

void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// libvterm uses the memory it asks for unchecked, so a screen too large for
// what is left (a resize under a memory limit) crashed it in the middle of a
// write: a request that cannot be met ends the program here instead.
void *emulator_alloc(size_t size, void *)
{
    // zeroed, as libvterm's own allocator gives it
    void *p = std::calloc(1, size);
    if (p != nullptr)
        return p;
    if (out_of_memory != nullptr)
        out_of_memory();
    std::fprintf(stderr, "%s: out of memory for the terminal emulator's screen\n",
                 program_invocation_short_name);
    std::abort();
}

void emulator_free(void *p, void *)
{
    std::free(p);
}

VTermAllocatorFunctions emulator_memory = {emulator_alloc, emulator_free};

// libvterm (0.1.4) can leave the cursor off its screen, and then reads and
// writes outside its own memory at the next character: a shrink that
// scrolls the lines below the cursor up past it leaves the cursor above
// the first row, and restoring a cursor saved before the screen shrank
// (ESC 8) leaves it below the last. The cursor goes to the nearest
// cell, where a terminal keeps it; on the screen it is left alone.
void keep_cursor_on_screen(VTerm *vt)
{
    VTermState *state = vterm_obtain_state(vt);
    VTermPos pos{};
    vterm_state_get_cursorpos(state, &pos);
    int rows = 0;
    int cols = 0;
    vterm_get_size(vt, &rows, &cols);
    if (pos.row >= 0 && pos.row < rows && pos.col >= 0 && pos.col < cols)
        return;
    int row = std::clamp(pos.row, 0, rows - 1);
    int col = std::clamp(pos.col, 0, cols - 1);
    std::string move = "\033[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
    vterm_input_write(vt, move.data(), move.size());
}

}  // namespace

void (*out_of_memory)() = nullptr;

Terminal::~Terminal()
{
    close_fd(master);
    close_fd(slave);
    if (vt != nullptr)
        vterm_free(vt);
}

VTerm *new_emulator(int rows, int cols, bool utf8)
{
    VTerm *vt = vterm_new_with_allocator(rows, cols, &emulator_memory, nullptr);
    vterm_set_utf8(vt, utf8 ? 1 : 0);
    VTermScreen *screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    // libvterm loops for ever on a repeat (CSI n b) with no character
    // written before it: a blank is written and wiped, so that there is one
    static constexpr char blank_written[] = " \033[H\033[2J";
    vterm_input_write(vt, blank_written, sizeof blank_written - 1);
    return vt;
}

void resize_emulator(VTerm *vt, int rows, int cols)
{
    vterm_set_size(vt, rows, cols);
    // The scrolling margins go back to the whole screen, as xterm and tmux
    // reset them on a resize: libvterm keeps margins of the old size, and
    // then writes outside its memory. Setting them homes the cursor, which
    // is put back, on the screen (see keep_cursor_on_screen).
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    int row = std::clamp(pos.row, 0, rows - 1);
    int col = std::clamp(pos.col, 0, cols - 1);
    std::string margins = "\033[r\033[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
    vterm_input_write(vt, margins.data(), margins.size());
}

bool open_terminal(Terminal &t, int rows, int cols, bool utf8, std::string &why)
{
    t.vt = new_emulator(rows, cols, utf8);
    vterm_output_set_callback(t.vt, on_answer, &t);
    t.screen = vterm_obtain_screen(t.vt);
    vterm_screen_set_callbacks(t.screen, &callbacks, &t);
    vterm_screen_set_unrecognised_fallbacks(t.screen, &fallbacks, &t);
    // both sides are opened closed on exec at once: a program that another
    // thread starts meanwhile must never hold them (the end of the output
    // is the end of the last holder)
    std::array<char, PATH_MAX> name{};
    t.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.master < 0 || grantpt(t.master) != 0 || unlockpt(t.master) != 0 ||
        ptsname_r(t.master, name.data(), name.size()) != 0 ||
        (t.slave = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
        why = std::string("a pseudo-terminal: ") + std::strerror(errno);
        close_fd(t.master);
        t.slave = -1;
        return false;
    }
    t.path = name.data();
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(t.master, TIOCSWINSZ, &ws);
    fcntl(t.master, F_SETFL, fcntl(t.master, F_GETFL) | O_NONBLOCK);
    t.last_output = Clock::now();
    return true;
}

void close_slave(Terminal &t)
{
    close_fd(t.slave);
}

void hang_up(Terminal &t)
{
    drain(t);
    close_fd(t.master);
    t.unsent.clear();
    t.ended = true;
}

bool pump(Terminal &t, int timeout_ms, pollfd *extra, std::size_t extra_count)
{
    send_queued(t);
    bool reading = t.master >= 0 && !t.ended;
    if (!reading && extra_count == 0)
        return false;
    std::array<pollfd, 8> fds{};
    std::size_t n_fds = 0;
    short wanted = static_cast<short>(POLLIN | (t.unsent.empty() ? 0 : POLLOUT));
    fds[n_fds++] = {reading ? t.master : -1, wanted, 0};
    for (std::size_t i = 0; i < extra_count && n_fds < fds.size(); ++i)
        fds[n_fds++] = {extra[i].fd, extra[i].events, 0};
    int ready = poll(fds.data(), n_fds, timeout_ms);
    for (std::size_t i = 0; i < extra_count; ++i)
        extra[i].revents = ready > 0 && i + 1 < n_fds ? fds[i + 1].revents : 0;
    if (ready <= 0 || !reading)
        return false;
    if (fds[0].revents & POLLOUT)
        send_queued(t);
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
        return false;
    std::array<char, read_size> buf;
    ssize_t n = read(t.master, buf.data(), buf.size());
    if (n > 0) {
        std::size_t got = static_cast<std::size_t>(n);
        t.raw.append(buf.data(), got);
        write_emulator(t.vt, t.held, buf.data(), got);
        send_queued(t);  // the emulator's answers, at once: the program may wait for them
        t.last_output = Clock::now();
        if (t.on_output != nullptr)
            t.on_output(t.user, buf.data(), got);
        if (t.requested_rows > 0) {
            int r = t.requested_rows;
            int c = t.requested_cols;
            t.requested_rows = t.requested_cols = 0;
            resize(t, r, c);
        }
        return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN))
        t.ended = true;  // the slave side is closed: whoever wrote to it is gone
    return false;
}

void write_emulator(VTerm *vt, std::string &held, const char *bytes, std::size_t len)
{
    std::string in = held + std::string(bytes, len);
    held.clear();
    std::size_t done = 0;
    for (std::size_t at = in.find('\033'); at != std::string::npos; at = in.find('\033', at + 1)) {
        std::size_t end = at + 1;
        if (end < in.size() && in[end] == '8') {
            // a saved cursor restored: it may be off a screen that has shrunk
            vterm_input_write(vt, in.data() + done, end + 1 - done);
            done = end + 1;
            keep_cursor_on_screen(vt);
            continue;
        }
        if (end < in.size() && in[end] == '[')
            ++end;
        else if (end < in.size())
            continue;
        while (end < in.size() && in[end] >= '0' && in[end] <= '9')
            ++end;
        if (end == in.size()) {
            // perhaps a repeat, the rest of it still to come
            held = in.substr(at);
            in.resize(at);
            break;
        }
        if (in[end] != 'b')
            continue;
        vterm_input_write(vt, in.data() + done, at - done);
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
        int rows = 0;
        int cols = 0;
        vterm_get_size(vt, &rows, &cols);
        long count = end - at > 2 ? std::strtol(in.substr(at + 2, end - at - 2).c_str(), nullptr, 10) : 1;
        vterm_input_write(vt, in.data() + at, end + 1 - at);
        done = end + 1;
        if (pos.col + std::max(count, 1L) == cols - 1) {
            // on the last column, no longer waiting to wrap
            std::string column = "\033[" + std::to_string(cols) + "G";
            vterm_input_write(vt, column.data(), column.size());
        }
    }
    if (done < in.size())
        vterm_input_write(vt, in.data() + done, in.size() - done);
}

void drain(Terminal &t)
{
    while (pump(t, 0)) {
    }
}

void type(Terminal &t, std::string_view bytes)
{
    t.unsent.append(bytes.data(), bytes.size());
    send_queued(t);
}

void resize(Terminal &t, int rows, int cols)
{
    drain(t);
    resize_emulator(t.vt, rows, cols);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (t.master >= 0)
        ioctl(t.master, TIOCSWINSZ, &ws);
}

std::string cell_text(const VTermScreenCell &cell)
{
    if (cell.chars[0] == 0 || cell.chars[0] == static_cast<std::uint32_t>(-1))
        return " ";
    std::string out;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        append_utf8(out, cell.chars[i]);
    return out;
}

std::string row_text(const Terminal &t, int r)
{
    std::string out;
    int rows = 0;
    int cols = 0;
    vterm_get_size(t.vt, &rows, &cols);
    if (r < 0 || r >= rows)
        return out;
    for (int c = 0; c < cols; ++c) {
        VTermScreenCell cell;
        std::memset(&cell, 0, sizeof cell);
        vterm_screen_get_cell(t.screen, VTermPos{r, c}, &cell);
        if (cell.chars[0] == static_cast<std::uint32_t>(-1))
            continue;  // the right half of a wide character
        out += cell_text(cell);
        if (cell.width == 2)
            ++c;
    }
    return out;
}

bool screen_contains(const Terminal &t, std::string_view needle)
{
    int rows = 0;
    int cols = 0;
    vterm_get_size(t.vt, &rows, &cols);
    for (int r = 0; r < rows; ++r) {
        if (row_text(t, r).find(needle) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace engine
