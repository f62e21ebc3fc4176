// Sheet transmission: the addressed lines of one sheet, then the next sheet.
#include "station/transmit.h"

#include "link/driver.h"
#include "link/formats.h"
#include "station/main_screen.h"
#include "station/records.h"
#include "station/sheet_entry.h"

void transmitSheet() {
    for (const Text& line : composeSheetLines(sheet, settings)) driverSend(line);
    clearForm();
    sheet.number = wrapAdd(sheet.number, 1);
    drawForm();
}
