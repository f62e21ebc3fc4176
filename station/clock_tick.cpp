// The clock event of the station: eight character bytes into the title row.
#include "station/clock_tick.h"

#include "console/clock.h"
#include "console/screen.h"

void clockTick() {
    const Text time = timeText();
    for (int k = 1; k <= 8 && static_cast<size_t>(k) <= time.size(); ++k) {
        putScreenByte(1, 71 + k, codeAt(time, static_cast<size_t>(k - 1)));
    }
}
