// Sheet transmission: the addressed lines of one sheet, then the next sheet.
#include "station/transmit.h"

#include "console/clock.h"
#include "console/colours.h"
#include "console/screen.h"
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
    // The lines go into the outbox before the first driverSend, so an interruption while sending
    // still finds them kept; the returned value then tells outboxHandedOver which lines went out.
    const size_t kept = outboxKeep(lines, monotonicMilliseconds());
    for (const Text& line : lines) driverSend(line);
    outboxHandedOver(kept);
    clearForm();
    // Set before drawForm, so that the form drawn already shows the new number.
    sheet.number = outboxNextNumber(settings.stage, settings.role);
    drawForm();
    drawOutboxStatus();
}

namespace {

constexpr int kNotSentRow = 4;
constexpr int kNotSentColumn = 40;

void putNotSent(bool shown) {
    // Blanking also walks this text, so it covers exactly the cells the sign used: 40 characters
    // from column 40, thus columns 40 to 79.
    const Text text = kSheetNotSent;
    for (size_t i = 0; i < text.size(); ++i) {
        // Row and column count from 1, the cells from 0: the first character lands in
        // cells[3][39].
        Cell& cell = screen.cells[kNotSentRow - 1][kNotSentColumn - 1 + i];
        cell.code = shown ? codeAt(text, i) : ' ';
        cell.colour = shown ? attribute(kLightRed, kBlack) : attribute(kWhite, kBlack);
    }
}

}  // namespace

void showSheetNotSent() {
    putNotSent(true);
}

void clearSheetNotSent() {
    putNotSent(false);
}
