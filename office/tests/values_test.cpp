// The office's typed values: penalty durations and times.
#include "office/values.h"

#include <gtest/gtest.h>

namespace {

TEST(Values, DurationsAndTimes) {
    struct Case {
        std::string text;
        int64_t duration;  // -1: refused
        int64_t time;      // -1: refused
    } cases[] = {
        {"10s", 1000, -1},
        {"1m", 6000, -1},
        {"1m30s", 9000, -1},
        {"1M30S", 9000, -1},
        {"2.5s", 250, -1},
        {"0.25s", 25, -1},
        {"90s", 9000, -1},
        {"1.30.0", 9000, 9000},
        {"4.58.31", 29831, 29831},
        {"1.02.25.3", 374530, 374530},
        {"0s", -1, -1},
        {"0.00.0", -1, -1},
        {"10", -1, -1},
        {"1m30", -1, -1},
        {"s", -1, -1},
        {"m", -1, -1},
        {"-10s", -1, -1},
        {"10 s", -1, -1},
        {"2.555s", -1, -1},
        {"", -1, -1},
        {"99999999s", -1, -1},
        {"5.99.0", -1, -1},
    };
    for (const Case& c : cases) {
        // -1 can stand for a refusal because the readers accept only values above zero.
        EXPECT_EQ(readDuration(c.text).value_or(-1), c.duration) << c.text;
        EXPECT_EQ(readOfficeTime(c.text).value_or(-1), c.time) << c.text;
    }
}

}  // namespace
