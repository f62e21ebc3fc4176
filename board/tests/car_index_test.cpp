// Cars are told apart byte for byte, whether found by value or by text.
#include "board/car_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CarIndex, EveryTextIsACarOfItsOwn) {
    // Each text below is a car of its own; numbers by value, the rest by text.
    const std::vector<std::string> cars = {"12", "012",   " 12",    "12 ",      "0",
                                           "00", "99999", "100000", "123456",   "1234567",
                                           "7A", "",      "  ",     "\x80\x9a", "1"};
    CarIndex index(4);
    for (size_t i = 0; i < cars.size(); ++i) {
        EXPECT_EQ(index.find(cars[i]), -1) << "'" << cars[i] << "'";
        auto [number, fresh] = index.note(cars[i]);
        EXPECT_TRUE(fresh) << "'" << cars[i] << "'";
        EXPECT_EQ(number, i) << "'" << cars[i] << "'";
    }
    for (size_t i = 0; i < cars.size(); ++i) {
        std::string again = cars[i];  // another copy of the same bytes
        auto [number, fresh] = index.note(again);
        EXPECT_FALSE(fresh) << "'" << cars[i] << "'";
        EXPECT_EQ(number, i) << "'" << cars[i] << "'";
        EXPECT_EQ(index.find(again), static_cast<int64_t>(i)) << "'" << cars[i] << "'";
    }
    EXPECT_EQ(index.size(), cars.size());
}

TEST(CarIndex, PlainValueOnlyForNumbersWithoutLeadingZeros) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"0", 0}, {"7", 7},   {"999999", 999999}, {"012", -1}, {"1234567", -1},
                 {"", -1}, {" 1", -1}, {"1a", -1},         {"-1", -1}};
    for (const Case& c : cases) EXPECT_EQ(plainValue(c.text), c.value) << "'" << c.text << "'";
}
