// The table of programs, compiled into the build: a row by its name.
#include <cstring>

#include "common.h"

const Program_row *find_program_row(const char *name)
{
    for (std::size_t i = 0; i < program_row_count; ++i) {
        if (std::strcmp(program_rows[i].name, name) == 0)
            return &program_rows[i];
    }
    return nullptr;
}
