// The pieces of support.h.
#include "support.h"

namespace harness {

Generator::Generator(unsigned seed)
{
    std::int64_t word = seed == 0 ? 1 : seed;
    r[0] = static_cast<std::uint32_t>(word);
    for (int k = 1; k < 31; ++k) {
        word = (16807 * word) % 2147483647;
        if (word < 0)
            word += 2147483647;
        r[k] = static_cast<std::uint32_t>(word);
    }
    for (int k = 31; k < 34; ++k)
        r[k] = r[k - 31];
    i = 34;
    for (int k = 34; k < 344; ++k)
        next_word();
}

std::uint32_t Generator::next_word()
{
    std::uint32_t v = r[(i + 3) % 34] + r[(i + 31) % 34];
    r[i % 34] = v;
    ++i;
    return v;
}

}  // namespace harness
