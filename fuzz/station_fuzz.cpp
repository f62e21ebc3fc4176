// Fuzz target: whatever a control receives over the link, in pieces as the
// driver hands them over, through passes of the station's main loop
// (stationPass: driverPoll, then showMessage into the message window) on the
// screen model of a station that has just started up. The first byte chooses
// the pieces, the rest is what arrives.
//
// Checked after every pass: the pass goes on and waits for nothing; nothing
// received goes back out to the driver; no console call was out of range;
// rows 1-14 (title, form, help, bar) are untouched; the write position and the
// cursor stay inside the window, the window mark stands at the write position
// and the print area is back on rows 1-14. At the end the mark goes and comes
// back in its place, as around a sheet entry.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "link/driver.h"
#include "station/records.h"
#include "station/station.h"
#include "tests/support/fake_driver.h"

namespace {

constexpr uint8_t kMark = 219;

struct StartedStation {
    Screen screen;
    int16_t windowRow = 0;
    int16_t windowColumn = 0;
};

// A control after its start-up with the configuration page confirmed as it
// stood (no configuration file): main screen, empty form, the window at row 18.
const StartedStation& startedStation() {
    static const StartedStation started = [] {
        FuzzInScratchFolder inScratch;  // no "crpost.cfg" there
        fuzzResetConsole();
        settings = StationSettings{};
        sheet = Sheet{};
        fillRoleLabel();
        FakeDriver driver;
        useDriver(&driver);
        for (int i = 0; i < 6; ++i) pushKey("\r");
        stationSetUp();
        useDriver(nullptr);
        return StartedStation{screen, windowRow, windowColumn};
    }();
    return started;
}

bool rowsUnchanged(const Screen& before, int first, int last) {
    static_assert(sizeof(Cell) == 2, "cells compared as bytes");
    return std::memcmp(before.cells[first - 1], screen.cells[first - 1],
                       sizeof(Cell) * kColumns * static_cast<size_t>(last - first + 1)) == 0;
}

void checkWindow() {
    FUZZ_CHECK(errorFlag == 0);
    FUZZ_CHECK(windowRow >= 15 && windowRow <= kRows);
    FUZZ_CHECK(windowColumn >= 1 && windowColumn <= kColumns);
    FUZZ_CHECK(cellAt(windowRow, windowColumn).code == kMark);
    FUZZ_CHECK(cellAt(windowRow, windowColumn).colour == attribute(14, 0));
    FUZZ_CHECK(screen.areaTop == 1 && screen.areaBottom == 14);
    FUZZ_CHECK(screen.row >= 1 && screen.row <= kRows);
    FUZZ_CHECK(screen.column >= 1 && screen.column <= kColumns);
    FUZZ_CHECK(cursorRow() >= 1 && cursorRow() <= kRows);
    FUZZ_CHECK(cursorColumn() >= 1 && cursorColumn() <= kColumns);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const StartedStation& started = startedStation();
    fuzzResetConsole();
    screen = started.screen;
    windowRow = started.windowRow;
    windowColumn = started.windowColumn;
    FakeDriver driver;
    useDriver(&driver);

    FuzzSplitter splitter(data[0], data + 1, size - 1);
    Text piece;
    while (splitter.next(piece)) {
        driver.receive(piece);
        FUZZ_CHECK(stationPass());
        FUZZ_CHECK(driver.incoming.empty());
        FUZZ_CHECK(driver.sent.empty());
        checkWindow();
        FUZZ_CHECK(rowsUnchanged(started.screen, 1, 14));
    }

    const int16_t row = windowRow, column = windowColumn;
    hideWindowMark();
    FUZZ_CHECK(cellAt(row, column).code == ' ');
    showWindowMark();
    checkWindow();
    FUZZ_CHECK(windowRow == row && windowColumn == column);
    useDriver(nullptr);
    return 0;
}
