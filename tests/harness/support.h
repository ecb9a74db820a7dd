// Pieces that several program tests are made of, beside the harness itself.
#pragma once

#include <array>
#include <cstdint>

namespace harness {

// The C library's rand() (its additive feedback generator), as a plain
// value that a copied model takes along. Generator(seed) starts where
// srand(seed) does; unseeded, rand() behaves as after srand(1).
struct Generator {
    std::array<std::uint32_t, 34> r{};  // the last 34 values, by index % 34
    long i = 0;

    explicit Generator(unsigned seed = 1);
    std::uint32_t next_word();
    int rand() { return static_cast<int>(next_word() >> 1); }
    // rand() & 0x7fff as a fraction of 32768, as the programs scale it
    float unit() { return static_cast<float>(rand() & 0x7fff) / 32768.0f; }
};

}  // namespace harness
