// The reader of a table of programs. cmake/program_table.cmake reads
// programs/index.txt for the build by the same rules, in the same order,
// with the same messages: a row one accepts the other accepts.
#include "program_table.h"

#include <array>
#include <cstring>

namespace {

constexpr std::size_t field_count = 9;
constexpr const char *none = "-";

bool is_control(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7f;
}

bool is_blank(char c)
{
    return c == ' ';
}

bool valid_name(const char *name)
{
    if (name[0] < 'a' || name[0] > 'z')
        return false;
    for (const char *p = name; *p != '\0'; ++p) {
        bool ok = (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9');
        if (!ok)
            return false;
    }
    return true;
}

bool known(const Table_words &list, const char *word, std::size_t length)
{
    for (std::size_t i = 0; i < list.count; ++i) {
        if (std::strlen(list.words[i]) == length && std::strncmp(list.words[i], word, length) == 0)
            return true;
    }
    return false;
}

// Each word of words (one blank between them; "" for none) is in list.
bool all_known(const Table_words &list, const char *words)
{
    if (words[0] == '\0')
        return true;
    for (const char *p = words;;) {
        std::size_t length = std::strcspn(p, " ");
        if (!known(list, p, length))
            return false;
        if (p[length] == '\0')
            return true;
        p += length + 1;
    }
}

}  // namespace

const Program_row *find_program_row(const char *name)
{
    for (std::size_t i = 0; i < program_row_count; ++i) {
        if (std::strcmp(program_rows[i].name, name) == 0)
            return &program_rows[i];
    }
    return nullptr;
}

bool has_word(const char *words, const char *word)
{
    std::size_t length = std::strlen(word);
    for (const char *p = words; *p != '\0';) {
        std::size_t n = std::strcspn(p, " ");
        if (n == length && std::strncmp(p, word, length) == 0)
            return true;
        p += n;
        while (*p == ' ')
            ++p;
    }
    return false;
}

const char *read_program_row(char *text, Program_row *row)
{
    for (const char *p = text; *p != '\0'; ++p) {
        if (is_control(*p))
            return "a control character";
    }
    std::array<char *, field_count> fields{};
    std::size_t n = 0;
    for (char *p = text;; ++n) {
        if (n == fields.size())
            return "not nine fields with one tab between each";
        fields[n] = p;
        p = std::strchr(p, '\t');
        if (p == nullptr)
            break;
        *p++ = '\0';
    }
    if (n + 1 != fields.size())
        return "not nine fields with one tab between each";
    for (const char *field : fields) {
        std::size_t length = std::strlen(field);
        if (length == 0)
            return "an empty field (\"-\" stands for none)";
        if (is_blank(field[0]) || is_blank(field[length - 1]))
            return "a field starts or ends with a blank";
    }
    if (!valid_name(fields[0]))
        return "the name is not a lower-case letter, then lower-case letters and digits";
    for (std::size_t i : {1u, 2u, 4u}) {
        if (std::strcmp(fields[i], none) == 0)
            return "no line, synopsis or kind (\"-\" stands for none in the other fields)";
    }
    for (char *&field : fields) {
        if (std::strcmp(field, none) == 0)
            field[0] = '\0';
    }
    *row = {fields[0], fields[1], fields[2], fields[3], fields[4],
            fields[5], fields[6], fields[7], fields[8]};
    if (!known(table_kinds, row->kind, std::strlen(row->kind)))
        return "a kind the table does not know";
    if (!all_known(table_libraries, row->libraries))
        return "a library the table does not know";
    if (!all_known(table_traits, row->traits))
        return "a trait the table does not know";
    return nullptr;
}

const char *read_program_table(char *text, std::size_t size, Program_row *rows,
                               std::size_t capacity, std::size_t *count,
                               std::size_t *line_number)
{
    *count = 0;
    *line_number = 0;
    char *end_of_text = text + size;
    char *line = text;
    for (std::size_t number = 1; line < end_of_text; ++number) {
        *line_number = number;
        std::size_t left = static_cast<std::size_t>(end_of_text - line);
        char *end = static_cast<char *>(std::memchr(line, '\n', left));
        if (end == nullptr)
            end = end_of_text;
        // as the build refuses them, wherever they are, in a comment too
        std::size_t length = static_cast<std::size_t>(end - line);
        if (std::memchr(line, '\0', length) != nullptr ||
            std::memchr(line, '\r', length) != nullptr)
            return "a control character";
        *end = '\0';
        if (line[0] != '\0' && line[0] != '#') {
            if (*count == capacity)
                return "more rows than can be held";
            Program_row &row = rows[*count];
            if (const char *why = read_program_row(line, &row))
                return why;
            for (std::size_t i = 0; i < *count; ++i) {
                if (std::strcmp(rows[i].name, row.name) == 0)
                    return "a name that comes twice";
            }
            ++*count;
        }
        line = end + 1;
    }
    return nullptr;
}
