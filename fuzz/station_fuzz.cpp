// Fuzz target: whatever a control receives over the link, in pieces as the
// driver hands them over, collected with driverPoll and scrolled into the
// message window with showMessage on the screen model; then the same text in
// race direction's window. The first byte chooses the pieces, the rest is what
// arrives.
//
// Checked after every piece: the poll gives exactly what arrived; no console
// call was out of range (the error flag stays 0); the rows outside the window
// are untouched; the write position and the cursor stay inside the window and
// the window mark stands at the write position; the print area is back to the
// program's own; race direction's log hand-off gets the text unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "link/driver.h"
#include "tests/support/fake_driver.h"

namespace {

constexpr uint8_t kMark = 219;

// A recognisable pattern in rows first..last, so that a stray write shows.
void fillRows(int first, int last) {
    for (int r = first; r <= last; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            screen.cells[r - 1][c - 1] =
                Cell{static_cast<uint8_t>('A' + (r + c) % 26), attribute((r + c) % 16, 1)};
        }
    }
}

bool rowsUnchanged(const Screen& before, int first, int last) {
    static_assert(sizeof(Cell) == 2, "cells compared as bytes");
    return std::memcmp(before.cells[first - 1], screen.cells[first - 1],
                       sizeof(Cell) * kColumns * static_cast<size_t>(last - first + 1)) == 0;
}

void checkWindow(int top, int bottom, int areaTop, int areaBottom) {
    FUZZ_CHECK(errorFlag == 0);
    FUZZ_CHECK(windowRow >= top && windowRow <= bottom);
    FUZZ_CHECK(windowColumn >= 1 && windowColumn <= kColumns);
    FUZZ_CHECK(cellAt(windowRow, windowColumn).code == kMark);
    FUZZ_CHECK(cellAt(windowRow, windowColumn).colour == attribute(14, 0));
    FUZZ_CHECK(screen.areaTop == areaTop && screen.areaBottom == areaBottom);
    FUZZ_CHECK(screen.row >= 1 && screen.row <= kRows);
    FUZZ_CHECK(screen.column >= 1 && screen.column <= kColumns);
    FUZZ_CHECK(cursorRow() >= 1 && cursorRow() <= kRows);
    FUZZ_CHECK(cursorColumn() >= 1 && cursorColumn() <= kColumns);
}

Text loggedText;
void logText(const Text& text) {
    loggedText += text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FakeDriver driver;
    useDriver(&driver);

    // A control: the main screen above, the window in rows 15-25, the print
    // area on rows 1-14 between calls.
    fuzzResetConsole();
    fillRows(1, 14);
    setPrintArea(1, 14);
    showWindowMark();
    const Screen station = screen;
    Text received;
    FuzzSplitter splitter(data[0], data + 1, size - 1);
    Text piece;
    while (splitter.next(piece)) {
        driver.receive(piece);
        Text got = driverPoll();
        FUZZ_CHECK(got == piece);
        showMessage(got);
        checkWindow(15, 25, 1, 14);
        FUZZ_CHECK(rowsUnchanged(station, 1, 14));
        received += got;
    }
    // Around a sheet entry the mark goes and comes back in the same place.
    const int16_t row = windowRow, column = windowColumn;
    hideWindowMark();
    FUZZ_CHECK(cellAt(row, column).code == ' ');
    showWindowMark();
    checkWindow(15, 25, 1, 14);
    FUZZ_CHECK(windowRow == row && windowColumn == column);

    // Race direction: title in row 1, the window on rows 2-25 in its colour.
    fuzzResetConsole();
    selectWindowVariant(WindowVariant::server);
    fillRows(1, 1);
    setPrintArea(2, 25);
    loggedText.clear();
    setLogHandOff(logText);
    const Screen server = screen;
    const int16_t colours[] = {15, 14, 12, 13};
    int n = 0;
    FuzzSplitter again(data[0], data + 1, size - 1);
    while (again.next(piece)) {
        messageColour = colours[n++ % 4];
        showMessage(piece);
        checkWindow(2, 25, 2, 25);
        FUZZ_CHECK(rowsUnchanged(server, 1, 1));
    }
    FUZZ_CHECK(loggedText == received);
    setLogHandOff(nullptr);
    useDriver(nullptr);
    return 0;
}
