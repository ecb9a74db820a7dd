/* A library to preload into a program under test, so that its paths for
 * running out of memory can be driven end to end: every malloc, calloc and
 * realloc asking for exactly SUITE_FAIL_ALLOC_SIZE bytes (calloc: count
 * times size) returns a null pointer with errno ENOMEM; everything else goes
 * to the C library's own allocator. Pick a size that the program asks for
 * and the libraries it uses do not, such as a screen row of counters on a
 * screen of an unusual width.
 *
 * Not for the sanitizer build: its allocator would be bypassed. */
#include <errno.h>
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

static int fails(size_t size)
{
    size_t n = failing_size();
    if (n == 0 || size != n)
        return 0;
    errno = ENOMEM;
    return 1;
}

void *malloc(size_t size)
{
    return fails(size) ? NULL : __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    if (size != 0 && count > (size_t)-1 / size)
        return __libc_calloc(count, size);
    return fails(count * size) ? NULL : __libc_calloc(count, size);
}

void *realloc(void *old, size_t size)
{
    return fails(size) ? NULL : __libc_realloc(old, size);
}
