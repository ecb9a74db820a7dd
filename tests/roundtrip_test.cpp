// Every program through a resize round trip: at a steady moment (its row in
// the suite-wide table names it: a key wait, or single-stepped where it
// moves on its own) the screen is taken, the terminal resized through 1x1,
// 5x3, 20x10 and 200x60 and back to 80x24; the same screen must come back,
// a resize is never taken as a key, its keys still work and it ends as
// usual. A program with no steady moment (it runs on, or ends on its own)
// is held to surviving the trip and ending as usual.
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "programs.h"
#include "support.h"

using harness::Session;

namespace {

using Program = harness::Suite_program;

// rows by columns: 1x1, 5x3, 20x10, 200x60 as columns by lines
const std::vector<std::pair<int, int>> trip = {{1, 1}, {3, 5}, {10, 20}, {60, 200}};

class RoundTrip : public testing::TestWithParam<Program> {
protected:
    void SetUp() override { ASSERT_TRUE(harness::is_built(GetParam())); }
};

TEST_P(RoundTrip, ThroughEverySizeAndBack)
{
    const Program &p = GetParam();
    harness::Scratch dir(p);
    const bool steady = !p.moment.empty();
    Session s(p.name, steady ? harness::moment_args(p) : p.args,
              steady ? harness::moment_options(dir, p) : harness::options_for(dir, p));
    if (steady) {
        ASSERT_TRUE(harness::reach_moment(s, p));
    } else if (p.curses_screen) {
        ASSERT_TRUE(s.wait_ready());
    } else {
        ASSERT_TRUE(s.wait_for([&] { return !s.raw().empty() || !s.running(); },
                               "the first output"));
    }
    harness::Screen_shot before = harness::shot_of(s);
    for (auto [rows, cols] : trip) {
        s.resize(rows, cols);
        s.settle(100);
        if (steady) {
            ASSERT_TRUE(s.running()) << "ended at " << cols << "x" << rows << "\n" << s.dump();
        }
    }
    s.resize(24, 80);
    if (!steady) {
        SCOPED_TRACE(p.no_moment);
        s.settle();
        if (p.ends_on_signal)
            s.signal(SIGTERM);
        ASSERT_TRUE(s.wait_exit(harness::deadline(20)));
        EXPECT_EQ(s.term_signal(), 0) << s.dump();
        EXPECT_EQ(s.exit_code(), p.status) << s.dump();
        EXPECT_TRUE(s.modes_restored());
        return;
    }
    SCOPED_TRACE("at " + p.moment);
    EXPECT_TRUE(harness::wait_screen(s, before, "the screen of " + p.moment + " again"));
    if (!p.key_after.empty()) {
        s.type(p.key_after);
        EXPECT_TRUE(s.wait_text(p.key_shows));
    }
    EXPECT_TRUE(harness::end_from_moment(s, p));
    EXPECT_TRUE(s.given_back());
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, RoundTrip, testing::ValuesIn(harness::suite_programs()),
                         [](const testing::TestParamInfo<Program> &param) {
                             return param.param.name;
                         });

}  // namespace
