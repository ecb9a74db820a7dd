// knightmove: the knight's-move touring puzzle. An 8 by 8 board drawn with
// line-drawing characters; the player moves a knight so that it visits every
// square exactly once, starting anywhere. The squares the knight may go to
// next show '-', the knight's square "###", squares visited earlier plain
// "###"; a '+' is the cursor. Beside the board a help window shows either the
// game explanation or the keystroke help; below it a one-line message window
// shows the move number or why a move was refused.
//
// Command line: knightmove. --help and --version, alone, say what it is and
// end at once.
//
// Keys (on the board; the cursor wraps around at every edge):
//   y k u   7 8 9   keypad corners and arrows   move the cursor
//   h   l   4   6   (Home, Page Up, End and Page Down are the corners,
//   b j n   1 2 3   as the keypad sends them with NumLock off)
//   space, Enter, keypad centre   move the knight to the cursor square
//   backspace, ^H, undo key       take back the last move
//   ^L, r, redo key               redraw the screen
//   ?                             switch between the two help pages
//   q, x                          give up this game
//   left mouse button             select the square under the pointer
// Any other key beeps, '5' among them: with NumLock on the keypad sends its
// digits, and its centre is then a '5', which selects nothing. The keypad
// works in every form a terminal sends it: the keys its description names,
// and the application-mode sequences where the description lacks them; no
// keypad key ends the game.
//
// A game ends when the knight has nowhere left to go, or on q or x. The
// closing message gives the score and asks for another game: y or Y starts
// one with the cursor where it was, any other key ends the program with
// status 0. A screen smaller than 22 lines by 36 columns is refused with a
// message on standard error and status 1, as is a terminal that gives no
// more input. No signal is trapped: each one ends the program with the
// terminal given back.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include <curses.h>

#include "common.h"

namespace {

constexpr int board_size = 8;
constexpr int square_count = board_size * board_size;

// Windows and their places on the screen.
constexpr int board_lines = 17;
constexpr int board_cols = 33;
constexpr int board_top = 2;
constexpr int help_left = 35;
constexpr int message_line = 21;
constexpr int message_cols = 34;
constexpr int min_lines = 22;
constexpr int min_cols = 36;

constexpr int title_col = 20;
constexpr const char *title = "KNIGHT'S MOVE -- a logical solitaire";

// Screen area where a click selects a square. It is one line higher than the
// grid (line 1 maps to row 0) and reaches two columns past the grid's right
// edge (those map to column 8, that is column 0).
constexpr int click_top = 1;
constexpr int click_bottom = 17;
constexpr int click_left = 2;
constexpr int click_right = 34;

struct Offset {
    int dr;
    int dc;
};

// The order matters: targets are marked and tested in this order.
constexpr std::array<Offset, 8> knight_offsets = {{
    {2, 1}, {2, -1}, {-2, 1}, {-2, -1}, {1, 2}, {1, -2}, {-1, 2}, {-1, -2},
}};

struct Cursor_step {
    int key;
    int dr;
    int dc;
};

// The keypad's corners are also Home, Page Up, End and Page Down, which is
// what they send with NumLock off.
constexpr std::array<Cursor_step, 28> cursor_steps = {{
    {'y', -1, -1}, {'7', -1, -1}, {KEY_A1, -1, -1}, {KEY_HOME, -1, -1},
    {'k', -1, 0},  {'8', -1, 0},  {KEY_UP, -1, 0},
    {'u', -1, 1},  {'9', -1, 1},  {KEY_A3, -1, 1},  {KEY_PPAGE, -1, 1},
    {'h', 0, -1},  {'4', 0, -1},  {KEY_LEFT, 0, -1},
    {'l', 0, 1},   {'6', 0, 1},   {KEY_RIGHT, 0, 1},
    {'b', 1, -1},  {'1', 1, -1},  {KEY_C1, 1, -1},  {KEY_END, 1, -1},
    {'j', 1, 0},   {'2', 1, 0},   {KEY_DOWN, 1, 0},
    {'n', 1, 1},   {'3', 1, 1},   {KEY_C3, 1, 1},  {KEY_NPAGE, 1, 1},
}};

// Keypad keys that descriptions may name only among their extended
// capabilities (xterm's keypad 8, 4, 6, 2 and 5), for which the library makes
// up codes of its own: each is taken as the standard key it stands for.
struct Extended_keypad_key {
    const char *name;
    int key;
};
constexpr std::array<Extended_keypad_key, 5> extended_keypad_keys = {{
    {"ka2", KEY_UP}, {"kb1", KEY_LEFT}, {"kb3", KEY_RIGHT}, {"kc2", KEY_DOWN}, {"kp5", KEY_B2},
}};

// The rest of the keypad in application mode: 0, the point, the operators,
// the comma and the equals sign. Where the terminal description names none
// of them (tmux's and screen's), each would arrive as ESC, 'O' and a letter,
// and the point or the plus would move the cursor as 'n' or 'k' does; as
// keys of their own they have no meaning, like the keypad's Enter.
constexpr int key_other_keypad = KEY_MAX + 1;
constexpr std::array<const char *, 8> other_keypad_sequences = {{
    "\033Op", "\033On", "\033Oj", "\033Ok", "\033Om", "\033Oo", "\033Ol", "\033OX",
}};

// The trailing blanks belong to the texts.
constexpr std::array<const char *, 15> game_help = {{
    "Knight's move is a solitaire puzzle.  Your\n",
    "objective is to visit each square of the  \n",
    "chessboard exactly once by making knight's\n",
    "moves (one square right or left followed  \n",
    "by two squares up or down, or two squares \n",
    "right or left followed by one square up or\n",
    "down).  You may start anywhere.\n\n",
    "Use arrow keys to move the cursor around.\n",
    "When you want to move your knight to the \n",
    "cursor location, press <space> or Enter.\n",
    "Illegal moves will be rejected with an  \n",
    "audible beep.\n\n",
    "The program will detect if you solve the\n",
    "puzzle; also inform you when you run out\n",
    "of legal moves.\n\n",
}};
constexpr const char *game_help_last = "Press `?' to go to keystroke help.";

constexpr std::array<const char *, 14> key_help = {{
    "Possible moves are shown with `-'.\n\n",
    "You can move around with the arrow keys or\n",
    "with the rogue/hack movement keys.  Other\n",
    "commands allow you to undo moves or redraw.\n",
    "Your mouse may work; try left-button to\n",
    "move to the square under the pointer.\n\n",
    "x,q -- exit             y k u    7 8 9\n",
    "r -- redraw screen       \\|/      \\|/ \n",
    "bksp -- undo move       h-+-l    4-+-6\n",
    "                         /|\\      /|\\ \n",
    "                        b j n    1 2 3\n",
    "\nYou can place your knight on the selected\n",
    "square with spacebar, Enter, or the keypad\n",
    "center key.  You can quit with `x' or `q'.\n",
}};
constexpr const char *key_help_last = "Press `?' to go to game explanation";

// Help-window line of each page's last line; the text above ends on line 16
// of a window at least 44 columns wide.
constexpr int help_last_line = 19;

// The colour pairs of the marks.
enum Pair : short { PAIR_TRAIL = 1, PAIR_CURSOR, PAIR_TARGET };

struct Square {
    int row;
    int col;
};

// One move of the history: the column first, then the row.
struct History_entry {
    std::int16_t col;
    std::int16_t row;
};

// One game: the squares visited and the moves that visited them.
struct Game {
    std::array<std::array<std::int16_t, board_size>, board_size> visited;  // 0 free, 1 visited
    std::array<History_entry, square_count + 1> history;  // entry 0 is the sentinel (-1, -1)
    int move_number = 1;  // the next move's; the knight stands on history[move_number - 1]
};

// --- the game ---
Game game;  // the game under way

// The marks; the colour pairs are added at start-up when there are colours.
chtype trail_mark = '#';   // the three cells of the knight's square
chtype target_mark = '-';  // the centre of every square the knight may go to
chtype cursor_mark = '+';  // the centre of the cursor square

// --- the screen ---
WINDOW *board_win;  // the grid, the marks and the cursor
WINDOW *help_win;   // one of the two help pages
WINDOW *msg_win;    // one scrolling line: each message replaces the last
// Whether the screen has room for each window. One without room is parked
// in the top left corner, one cell large and blank, and never refreshed.
bool board_shown = true;
bool help_shown = true;
bool msg_shown = true;
int laid_out_lines;  // the screen size the windows were last placed for
int laid_out_cols;
int cursor_row = 0;  // the cursor square, kept from one game to the next
int cursor_col = 0;
Square last_drawn = {-2, -2};  // where cursor_mark was last drawn; (-2, -2) none
chtype saved_char;  // what the cursor square's centre showed under cursor_mark
int help_page = 1;  // 1 the game explanation, 2 the keystroke help

// ======================================================================
// The board picture and the moves
// ======================================================================

bool on_board(int r, int c)
{
    return r >= 0 && r < board_size && c >= 0 && c < board_size;
}

bool is_target(int r, int c)
{
    return on_board(r, c) && game.visited[r][c] == 0;
}

// The writes below go through wmove, so a board window that a resize has
// cut down loses pieces of the picture instead of writing elsewhere.
void put_centre(int r, int c, chtype ch)
{
    mvwaddch(board_win, 2 * r + 1, 4 * c + 2, ch);
}

void put_square(int r, int c, chtype ch)
{
    if (mvwaddch(board_win, 2 * r + 1, 4 * c + 1, ch) == ERR)
        return;
    waddch(board_win, ch);
    waddch(board_win, ch);
}

// Reads the centre cell of (r, c) into *out; false when it is off the window.
bool read_centre(int r, int c, chtype *out)
{
    if (wmove(board_win, 2 * r + 1, 4 * c + 2) == ERR)
        return false;
    *out = winch(board_win);
    return true;
}

// Writes ch at the centre of every target of (r, c), in the offsets' order.
void mark_targets(int r, int c, chtype ch)
{
    for (const Offset &o : knight_offsets) {
        if (is_target(r + o.dr, c + o.dc))
            put_centre(r + o.dr, c + o.dc, ch);
    }
}

// One grid line: left, then three times fill and a joint seven times, then
// three times fill and right.
void draw_grid_line(int line, chtype left, chtype fill, chtype joint, chtype right)
{
    if (wmove(board_win, line, 0) == ERR)
        return;
    waddch(board_win, left);
    for (int c = 0; c < board_size; ++c) {
        for (int i = 0; i < 3; ++i)
            waddch(board_win, fill);
        // the write into the lower right corner fails in curses; the
        // character is stored all the same
        waddch(board_win, c < board_size - 1 ? joint : right);
    }
}

void draw_grid()
{
    draw_grid_line(0, ACS_ULCORNER, ACS_HLINE, ACS_TTEE, ACS_URCORNER);
    for (int r = 0; r < board_size; ++r) {
        draw_grid_line(2 * r + 1, ACS_VLINE, ' ', ACS_VLINE, ACS_VLINE);
        if (r < board_size - 1)
            draw_grid_line(2 * r + 2, ACS_LTEE, ACS_HLINE, ACS_PLUS, ACS_RTEE);
    }
    draw_grid_line(board_lines - 1, ACS_LLCORNER, ACS_HLINE, ACS_BTEE, ACS_LRCORNER);
}

void new_game()
{
    for (int r = 0; r < board_size; ++r) {
        for (int c = 0; c < board_size; ++c) {
            game.visited[r][c] = 0;
            put_centre(r, c, target_mark);
        }
    }
    for (History_entry &h : game.history)
        h = {0, 0};
    game.history[0] = {-1, -1};
    game.move_number = 1;
}

// True when the knight may move to (r, c); otherwise says why (the caller
// beeps). A visited square is refused as such even when it is also not a
// knight's move away.
bool is_legal(int r, int c)
{
    if (game.move_number == 1)
        return true;
    if (game.visited[r][c] != 0) {
        waddstr(msg_win, "\nYou've already been there.");
        return false;
    }
    const History_entry &k = game.history[game.move_number - 1];
    int dr = std::abs(r - k.row);
    int dc = std::abs(c - k.col);
    if ((dr == 1 && dc == 2) || (dr == 2 && dc == 1))
        return true;
    waddstr(msg_win, "\nThat's not a legal knight's move.");
    return false;
}

void place_knight(int r, int c)
{
    if (game.move_number == 1) {
        // nothing on the board but marks; the cursor's centre shows the
        // cursor, not a mark, and is left alone
        for (int tr = 0; tr < board_size; ++tr) {
            for (int tc = 0; tc < board_size; ++tc) {
                chtype shown;
                if (read_centre(tr, tc, &shown) && shown == target_mark)
                    put_centre(tr, tc, ' ');
            }
        }
    } else {
        const History_entry &k = game.history[game.move_number - 1];
        put_square(k.row, k.col, '#');
        mark_targets(k.row, k.col, ' ');
    }
    put_square(r, c, trail_mark);
    mark_targets(r, c, target_mark);
    game.visited[r][c] = 1;
    wprintw(msg_win, "\nMove %d", game.move_number);
    game.history[game.move_number] = {static_cast<std::int16_t>(c), static_cast<std::int16_t>(r)};
    ++game.move_number;
}

// Undoes the last move (there is one) and returns the square the cursor
// should go to: the knight's square, or the freed square when the only move
// was taken back.
Square take_back()
{
    const History_entry &last = game.history[game.move_number - 1];
    int lr = last.row;
    int lc = last.col;
    game.visited[lr][lc] = 0;
    --game.move_number;
    if (game.move_number > 1) {
        const History_entry &before = game.history[game.move_number - 1];
        int pr = before.row;
        int pc = before.col;
        put_square(lr, lc, ' ');
        mark_targets(lr, lc, ' ');
        // (lr, lc) is free again and one of these targets
        put_square(pr, pc, trail_mark);
        mark_targets(pr, pc, target_mark);
        game.visited[pr][pc] = 1;
        wprintw(msg_win, "\nMove %d", game.move_number);
        return {pr, pc};
    }
    // No knight is left: every square is free and, as at the start of a game,
    // the next move may go anywhere, so every square shows a target again.
    put_square(lr, lc, ' ');
    for (int r = 0; r < board_size; ++r) {
        for (int c = 0; c < board_size; ++c)
            put_centre(r, c, target_mark);
    }
    wprintw(msg_win, "\nMove %d", game.move_number);
    return {lr, lc};
}

bool can_move(int r, int c)
{
    for (const Offset &o : knight_offsets) {
        if (is_target(r + o.dr, c + o.dc))
            return true;
    }
    return false;
}

int filled_count()
{
    int n = 0;
    for (const auto &row : game.visited) {
        for (std::int16_t v : row)
            n += v != 0;
    }
    return n;
}

void closing_message()
{
    int n = filled_count();
    if (n == square_count)
        waddstr(msg_win, "\nYou won.  Care to try again? ");
    else
        wprintw(msg_win, "\n%d squares filled.  Try again? ", n);
}

// ======================================================================
// The screen, the keys and the help
// ======================================================================

// The keypad in every form a terminal sends it: the application-mode
// sequences where the description lacks them, its extended keypad keys as
// the standard ones, and the rest of the keypad as keys of their own.
void define_keypad_keys()
{
    for (const Extended_keypad_key &k : extended_keypad_keys) {
        const char *sequence = tigetstr(k.name);
        if (sequence == nullptr || sequence == reinterpret_cast<char *>(-1))
            continue;
        // a sequence that is also a standard key (xterm's kp5 is its kbeg)
        // keeps that meaning
        if (key_defined(sequence) <= KEY_MAX)
            continue;
        define_key(sequence, 0);
        define_key(sequence, k.key);
    }
    for (const char *sequence : other_keypad_sequences) {
        if (key_defined(sequence) == 0)
            define_key(sequence, key_other_keypad);
    }
}

WINDOW *make_window(int lines, int cols, int top, int left)
{
    WINDOW *win = newwin(lines, cols, top, left);
    if (win == nullptr)
        die("cannot create a %dx%d window at line %d, column %d", lines, cols, top, left);
    return win;
}

void setup_marks()
{
    if (!has_colors())
        return;
    short bg = setup_colors();
    if (init_pair(PAIR_TRAIL, COLOR_CYAN, bg) == OK)
        trail_mark |= COLOR_PAIR(PAIR_TRAIL);
    if (init_pair(PAIR_CURSOR, COLOR_RED, bg) == OK)
        cursor_mark |= COLOR_PAIR(PAIR_CURSOR);
    if (init_pair(PAIR_TARGET, COLOR_GREEN, bg) == OK)
        target_mark |= COLOR_PAIR(PAIR_TARGET);
}

template <std::size_t N>
void write_help(const std::array<const char *, N> &lines, const char *last)
{
    wmove(help_win, 0, 0);
    for (const char *line : lines)
        waddstr(help_win, line);
    if (wmove(help_win, help_last_line, 0) == OK)
        waddstr(help_win, last);
}

void write_title()
{
    // cut at the right edge rather than wrap onto the line below
    if (wmove(stdscr, 0, title_col) == OK)
        waddnstr(stdscr, title, COLS - title_col);
}

void refresh_later(WINDOW *win, bool shown)
{
    if (shown)
        wnoutrefresh(win);
}

// What was drawn into a parked window must not show where it is parked (a
// key read refreshes the window it reads from).
void blank_parked()
{
    if (!board_shown)
        werase(board_win);
    if (!help_shown)
        werase(help_win);
    if (!msg_shown)
        werase(msg_win);
}

// Puts the screen out as drawn: the standard screen, then the windows with
// room on the screen, the board last so that the cursor stays on it.
void show_all()
{
    blank_parked();
    wnoutrefresh(stdscr);
    refresh_later(help_win, help_shown);
    refresh_later(msg_win, msg_shown);
    refresh_later(board_win, board_shown);
    doupdate();
}

void start_game()
{
    werase(board_win);
    werase(help_win);
    werase(msg_win);
    write_title();
    draw_grid();
    write_help(game_help, game_help_last);
    show_all();
    new_game();
    last_drawn = {-2, -2};
    help_page = 1;
}

// Puts cursor_mark on the cursor square, first giving back to the square it
// last covered what that square showed.
void show_cursor()
{
    if (cursor_row != last_drawn.row || cursor_col != last_drawn.col) {
        if (last_drawn.row >= 0 && last_drawn.col >= 0) {
            put_centre(last_drawn.row, last_drawn.col,
                       game.visited[last_drawn.row][last_drawn.col] != 0 ? trail_mark : saved_char);
        }
        read_centre(cursor_row, cursor_col, &saved_char);
        last_drawn = {cursor_row, cursor_col};
    }
    put_centre(cursor_row, cursor_col, cursor_mark);
    wmove(board_win, 2 * cursor_row + 1, 4 * cursor_col + 2);
}

void take_back_key()
{
    if (game.move_number == 1) {
        waddstr(msg_win, "\nNo previous move.");
        beep();
        return;
    }
    Square knight = take_back();
    // The take-back may have redrawn the centre under the cursor. If it did
    // not, that centre still shows cursor_mark, and what was saved before is
    // still what lies beneath it.
    chtype shown;
    if (last_drawn.row >= 0 && read_centre(last_drawn.row, last_drawn.col, &shown) &&
        shown != cursor_mark)
        saved_char = shown;
    cursor_row = knight.row;
    cursor_col = knight.col;
}

void redraw_screen()
{
    clearok(curscr, TRUE);
    wnoutrefresh(stdscr);
    refresh_later(board_win, board_shown);
    refresh_later(msg_win, msg_shown);
    refresh_later(help_win, help_shown);
    doupdate();
}

void switch_help()
{
    werase(help_win);
    if (help_page == 2) {
        write_help(game_help, game_help_last);
        help_page = 1;
    } else {
        write_help(key_help, key_help_last);
        help_page = 2;
    }
    blank_parked();
    if (help_shown)
        wrefresh(help_win);
}

// A click inside the board area moves the cursor there and queues a select
// on it; anywhere else, or an event that cannot be fetched, only beeps.
void mouse_click()
{
    MEVENT event;
    if (getmouse(&event) != OK || event.y < click_top || event.y > click_bottom ||
        event.x < click_left || event.x > click_right) {
        beep();
        return;
    }
    cursor_row = ((event.y - board_top) / 2) % board_size;
    cursor_col = ((event.x - 1) / 4) % board_size;
    ungetch('\n');
}

// Paints the marks of the game so far as its moves left them: earlier
// squares plain, the knight's square and its targets marked.
void paint_marks()
{
    for (int r = 0; r < board_size; ++r) {
        for (int c = 0; c < board_size; ++c) {
            if (game.visited[r][c] != 0)
                put_square(r, c, '#');
            else if (game.move_number == 1)
                put_centre(r, c, target_mark);
        }
    }
    if (game.move_number > 1) {
        const History_entry &k = game.history[game.move_number - 1];
        put_square(k.row, k.col, trail_mark);
        mark_targets(k.row, k.col, target_mark);
    }
}

// Puts win at (top, left) with as much of lines x cols as the screen holds
// there; false when it holds none, and the window is parked instead. Its
// contents go: everything is painted again afterwards.
bool place_window(WINDOW *win, int lines, int cols, int top, int left)
{
    int room_lines = std::min(lines, LINES - top);
    int room_cols = std::min(cols, COLS - left);
    bool shown = room_lines > 0 && room_cols > 0;
    if (!shown) {
        room_lines = 1;
        room_cols = 1;
        top = 0;
        left = 0;
    }
    // one cell large in the top left corner first, which fits any screen,
    // so that the window fits at every step wherever it was left
    wresize(win, 1, 1);
    mvwin(win, 0, 0);
    wresize(win, room_lines, room_cols);
    mvwin(win, top, left);
    return shown;
}

// After a resize. The library keeps each window where it was when the
// screen shrinks, beyond its edges too, and leaves it cut down when the
// screen grows again; so every window is placed again, at its designed size
// where the screen has room, and everything is painted again from the game.
// The message window is left empty.
void repaint_after_resize()
{
    board_shown = place_window(board_win, board_lines, board_cols, board_top, 0);
    help_shown = place_window(help_win, LINES - board_top, COLS - help_left, board_top, help_left);
    msg_shown = place_window(msg_win, 1, message_cols, message_line, 0);
    laid_out_lines = LINES;
    laid_out_cols = COLS;
    werase(stdscr);
    werase(board_win);
    werase(help_win);
    werase(msg_win);
    write_title();
    draw_grid();
    paint_marks();
    if (help_page == 1)
        write_help(game_help, game_help_last);
    else
        write_help(key_help, key_help_last);
    show_all();
    last_drawn = {-2, -2};
}

// A refresh can take in a new screen size before a key read reports it, and
// no window may be refreshed before it has been placed for that size.
bool resized_since_layout()
{
    return LINES != laid_out_lines || COLS != laid_out_cols;
}

void lay_out_if_resized()
{
    if (resized_since_layout())
        repaint_after_resize();
}

// Handles one key of the game; false when the game is over.
bool handle_key(int ch)
{
    for (const Cursor_step &s : cursor_steps) {
        if (s.key == ch) {
            cursor_row = (cursor_row + s.dr + board_size) % board_size;
            cursor_col = (cursor_col + s.dc + board_size) % board_size;
            return true;
        }
    }
    switch (ch) {
    case ' ':
    case '\n':
    case KEY_B2:
    case KEY_BEG:  // the keypad centre with NumLock off, where it is not KEY_B2
        if (!is_legal(cursor_row, cursor_col)) {
            beep();
            return true;
        }
        place_knight(cursor_row, cursor_col);
        return can_move(cursor_row, cursor_col);
    case CTRL('H'):
    case KEY_BACKSPACE:
    case KEY_UNDO:
        take_back_key();
        return true;
    case CTRL('L'):
    case 'r':
    case KEY_REDO:
        redraw_screen();
        return true;
    case '?':
        switch_help();
        return true;
    case 'q':
    case 'x':
        return false;
    case KEY_MOUSE:
        mouse_click();
        return true;
    case KEY_RESIZE:
        beep();
        repaint_after_resize();
        return true;
    default:
        beep();
        return true;
    }
}

// A key from the board. When a signal cuts a read of a window with the
// keypad on short (a stop and continue), the library hands that read's
// failure out once more at the next read, which read_key would take for
// input that has ended; the timed read tells the two apart, and waits for
// ever with a timeout of -1.
int read_board_key()
{
    int ch;
    do
        ch = read_key_within(board_win, -1);
    while (ch == ERR);
    return ch;
}

void play_game()
{
    start_game();
    for (;;) {
        lay_out_if_resized();
        show_cursor();
        if (msg_shown)
            wrefresh(msg_win);
        // the key read refreshes the board
        if (resized_since_layout())
            continue;
        int ch = read_board_key();
        // erased now, seen at the next refresh: a message lasts one key
        werase(msg_win);
        if (!handle_key(ch))
            return;
    }
}

// Shows the score and asks for another game; true to play one. The answer
// is read from the message window, whose keypad is off.
bool play_again()
{
    lay_out_if_resized();
    closing_message();
    // the board's last move must show while the question waits
    blank_parked();
    refresh_later(board_win, board_shown);
    int ch = read_key(msg_win);
    // a resize is no answer
    while (ch == KEY_RESIZE) {
        repaint_after_resize();
        closing_message();
        blank_parked();
        ch = read_key(msg_win);
    }
    return ch == 'y' || ch == 'Y';
}

}  // namespace

int main(int argc, char **argv)
{
    start_program("knightmove", argc, argv);
    initscr();
    screen_started();
    require_screen(min_lines, min_cols);
    cbreak();
    noecho();

    board_win = make_window(board_lines, board_cols, board_top, 0);
    help_win = make_window(0, 0, board_top, help_left);
    msg_win = make_window(1, message_cols, message_line, 0);
    laid_out_lines = LINES;
    laid_out_cols = COLS;
    scrollok(msg_win, TRUE);
    keypad(board_win, TRUE);
    define_keypad_keys();

    setup_marks();
    mousemask(BUTTON1_CLICKED, nullptr);
    saved_char = target_mark;

    do {
        play_game();
    } while (play_again());

    // the rest of a key sequence answered with its first byte must not reach
    // the shell
    flushinp();
    leave(0);
}
