/* A library to preload into a program under test, so that its paths for
 * running out of memory can be driven end to end: every malloc, calloc and
 * realloc that the program itself calls, asking for exactly
 * SUITE_FAIL_ALLOC_SIZE bytes (calloc: count times size), returns a null
 * pointer with errno ENOMEM; everything else goes to the C library's own
 * allocator.
 *
 * Only calls made from the program's own code fail. The libraries it uses
 * ask for sizes that hang on the environment (the terminal description's
 * path, the length of TERMINFO_DIRS), so a size matched by size alone would
 * now and then fail inside the library instead, on one machine and not on
 * another.
 *
 * Not for the sanitizer build: its allocator would be bypassed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <stddef.h>
#include <stdlib.h>

void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *old, size_t size);

static size_t failing_size(void)
{
    static int read_already = 0;
    static size_t size = 0;
    if (!read_already) {
        const char *text = getenv("SUITE_FAIL_ALLOC_SIZE");
        size = text ? (size_t)strtoull(text, NULL, 10) : 0;
        read_already = 1;
    }
    return size;
}

/* True when the code at the address belongs to the main program and not to
 * a shared library. The loader's first link map entry is the program. */
static int in_program(const void *address)
{
    static int busy = 0; /* the loader's own allocations come back here */
    if (busy)
        return 0;
    busy = 1;
    Dl_info info;
    struct link_map *map = NULL;
    int found = dladdr1(address, &info, (void **)&map, RTLD_DL_LINKMAP) != 0 &&
                map != NULL && map->l_prev == NULL;
    busy = 0;
    return found;
}

static int fails(size_t size, const void *caller)
{
    size_t n = failing_size();
    if (n == 0 || size != n || !in_program(caller))
        return 0;
    errno = ENOMEM;
    return 1;
}

void *malloc(size_t size)
{
    return fails(size, __builtin_return_address(0)) ? NULL : __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    if (size != 0 && count > (size_t)-1 / size)
        return __libc_calloc(count, size);
    return fails(count * size, __builtin_return_address(0))
               ? NULL
               : __libc_calloc(count, size);
}

void *realloc(void *old, size_t size)
{
    return fails(size, __builtin_return_address(0)) ? NULL
                                                     : __libc_realloc(old, size);
}
