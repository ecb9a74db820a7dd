// The resize round trip of the screen-update tests and the window showcase:
// from a steady moment (a key wait, or a single step) through 1x1, 5x3,
// 20x10 and 200x60 (columns by lines) back to the size it started at, after
// which the screen must be the same again, cell for cell, colours and
// attributes included; and the narrow and short sizes every program must
// survive.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace screens {

struct Size {
    int rows;
    int cols;
};

// From 80x24 to each and back: narrow and tall, wide and short, the least.
inline const std::vector<Size> narrow_and_short = {{24, 4}, {24, 8}, {2, 80}, {3, 200}, {1, 1}};

// Every size of narrow_and_short and the extra ones.
inline std::vector<Size> narrow_and_short_and(std::vector<Size> extra)
{
    extra.insert(extra.begin(), narrow_and_short.begin(), narrow_and_short.end());
    return extra;
}

inline testing::AssertionResult resize_round_trip(harness::Session &s)
{
    const int rows = s.rows();
    const int cols = s.cols();
    s.settle(100);
    const harness::Screen before = s.screen();
    for (Size z : {Size{1, 1}, Size{3, 5}, Size{10, 20}, Size{60, 200}}) {
        s.resize(z.rows, z.cols);
        s.settle(100);
    }
    s.resize(rows, cols);
    return s.wait_screen(before, "the same screen after the round trip");
}

}  // namespace screens
