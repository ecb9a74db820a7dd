// Numbers: the random fraction the animations share, and a number from a
// command-line word that a range check can refuse.
#include <climits>
#include <cstdlib>

#include "common.h"

float unit_random()
{
    return static_cast<float>(std::rand() & 0x7fff) / 32768.0f;
}

int int_from_text(const char *text)
{
    long n = std::strtol(text, nullptr, 10);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}
