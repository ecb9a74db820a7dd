// The table of programs, programs/index.txt: the build's reading of it,
// compiled in, and the one reader of a table of the same form given at run
// time (the launcher's --index). The rules of a row are in the table's head
// comment; cmake/program_table.cmake holds the build to the same ones.
#pragma once

#include <cstddef>

// One row. Every field points at text that lives as long as the table; a
// field that is "-" in the table ("none") is "" here.
struct Program_row {
    const char *name;
    const char *line;       // one line on what it shows
    const char *synopsis;   // its command line
    const char *keys;       // its keys, the way out first
    const char *kind;       // game, clock, ..., probe; tool for the suite's own
    const char *libraries;  // what it links beyond curses and common/
    const char *traits;     // leaves-output, writes-back, steps
    const char *arguments;  // the launcher's default arguments, @/FILE a sample
    const char *note;       // what the launcher says beside them
};

// Every row of programs/index.txt, in its order: the twenty-one, then the
// launcher and the tour.
extern const Program_row program_rows[];
extern const std::size_t program_row_count;

// The row named name, or nullptr.
const Program_row *find_program_row(const char *name);

// Whether words (libraries, traits, arguments: words with one blank between
// them) hold word.
bool has_word(const char *words, const char *word);

// The words the kind, the libraries and the traits of a row may be, as the
// build states them.
struct Table_words {
    const char *const *words;
    std::size_t count;
};
extern const Table_words table_kinds;
extern const Table_words table_libraries;
extern const Table_words table_traits;

// Reads one row, text, a line without its newline, which it cuts into its
// fields in place (each tab becomes '\0'), into row. Returns nullptr, or
// what is wrong with the row.
const char *read_program_row(char *text, Program_row *row);

// Reads a whole table, the size bytes at text (a file's contents, cut in
// place: text[size] must be writable), into rows, at most capacity of them;
// blank lines and lines starting with '#' are skipped. Returns nullptr with
// *count set, or what is wrong, with *line_number set to the line it is on
// (from 1).
const char *read_program_table(char *text, std::size_t size, Program_row *rows,
                               std::size_t capacity, std::size_t *count,
                               std::size_t *line_number);

// The suite's name and version, set in the build beside the table.
extern const char *const suite_name;
extern const char *const suite_version;
