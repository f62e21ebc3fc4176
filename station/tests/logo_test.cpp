// The logo's shape: eight lines within 19 columns, only blanks, full blocks
// and shades, the shadow line on top and the feet with their dots at the bottom.
#include "console/logo.h"

#include <gtest/gtest.h>

#include "console/errortrap.h"
#include "console/screen.h"
#include "tests/support/console_fixture.h"

namespace {

constexpr uint8_t kBlock = 219;
constexpr uint8_t kShade = 177;

class LogoTest : public ConsoleTest {};

TEST_F(LogoTest, EightLinesOfBlocksAndShadesInTheirColumns) {
    setColours(15, 0);
    drawLogo(16, 40);
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            uint8_t code = cellAt(row, column).code;
            bool inside = row >= 16 && row <= 23 && column >= 40 && column < 40 + kLogoWidth;
            if (!inside) {
                EXPECT_EQ(code, ' ') << row << "," << column;
                continue;
            }
            EXPECT_TRUE(code == ' ' || code == kBlock || code == kShade) << row << "," << column;
            if (code != ' ') {
                EXPECT_EQ(colourAt(row, column), attribute(15, 0));
            }
            if (row == 16) {
                EXPECT_NE(code, kBlock);
            }
            if (row == 23) {
                EXPECT_NE(code, kShade);
            }
        }
    }
    // Every stroke casts its shadow up and to the right unless another stroke
    // stands there.
    for (int row = 17; row <= 23; ++row) {
        for (int column = 40; column < 40 + kLogoWidth - 1; ++column) {
            if (cellAt(row, column).code == kBlock) {
                EXPECT_NE(cellAt(row - 1, column + 1).code, ' ') << row << "," << column;
            }
        }
    }
    // The feet: R, dot, C, dot, C, dot.
    EXPECT_EQ(rowText(23, 40, kLogoWidth), "\xDB  \xDB \xDB \xDB\xDB\xDB \xDB \xDB\xDB\xDB \xDB ");
    EXPECT_EQ(errorFlag, 0);
}

}  // namespace
