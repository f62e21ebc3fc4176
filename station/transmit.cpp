// Sheet transmission: the addressed lines of one sheet, then the next sheet.
#include "station/transmit.h"

#include "console/clock.h"
#include "link/driver.h"
#include "link/formats.h"
#include "station/main_screen.h"
#include "station/outbox_traffic.h"
#include "station/outbox_view.h"
#include "station/records.h"
#include "station/sheet_entry.h"

void transmitSheet() {
    const std::vector<Text> lines = composeSheetLines(sheet, settings);
    outboxKeep(lines, monotonicMilliseconds());
    for (const Text& line : lines) driverSend(line);
    clearForm();
    sheet.number = wrapAdd(sheet.number, 1);
    drawForm();
    drawOutboxStatus();
}
