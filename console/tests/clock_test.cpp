// Dates and times of the clock past 2038, where a 32-bit time_t (the ARM
// boards' 32-bit systems, unless built for a 64-bit one) would wrap: a sheet
// that arrives then must keep its place in the journal's order.
#include "console/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

static_assert(sizeof(time_t) == 8, "dates past 2038 need a 64-bit time_t");

TEST(Clock, UnixSecondsPast2038) {
    const char* zone = std::getenv("TZ");
    const std::string saved = zone ? zone : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    struct Case {
        TimeOfDay t;
        int64_t seconds;
    };
    const Case cases[] = {
        {{2038, 1, 19, 3, 14, 7, 0}, 2147483647LL},
        {{2038, 1, 19, 3, 14, 8, 0}, 2147483648LL},
        {{2040, 6, 1, 12, 0, 0, 0}, 2222164800LL},
        {{2106, 2, 7, 6, 28, 16, 0}, 4294967296LL},
    };
    for (const Case& c : cases) EXPECT_EQ(unixSeconds(c.t), c.seconds) << c.t.year;
    if (zone) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
