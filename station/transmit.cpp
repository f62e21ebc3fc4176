// Sheet transmission: the addressed lines of one sheet, then the next sheet.
#include "station/transmit.h"

#include "console/clock.h"
#include "link/driver.h"
#include "link/formats.h"
#include "station/main_screen.h"
#include "station/outbox.h"
#include "station/outbox_traffic.h"
#include "station/outbox_view.h"
#include "station/records.h"
#include "station/sheet_entry.h"

void transmitSheet() {
    const std::vector<Text> lines = composeSheetLines(sheet, settings);
    const size_t kept = outboxKeep(lines, monotonicMilliseconds());
    for (const Text& line : lines) driverSend(line);
    outboxHandedOver(kept);
    clearForm();
    sheet.number = outboxNextNumber(settings.stage, settings.role);
    drawForm();
    drawOutboxStatus();
}
