// The outbox's rows on the main screen and the outbox view.
#include "station/outbox_view.h"

#include <string>

#include "console/colours.h"
#include "console/control_codes.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "link/formats.h"
#include "station/outbox.h"

namespace {

constexpr const char* kKeysHelp = "F5 RITRASMETTE  F6 ARCHIVIO";
constexpr const char* kViewTitle = "R.C.C.     ARCHIVIO DEI FOGLI INVIATI (outbox.db)";
constexpr const char* kViewHeader =
    " FOGLIO  PROVA  STAZIONE  PRIMO INVIO          INVII  CONFERMATO";
constexpr const char* kViewHelp = " F6 o ESC per tornare   PgDn PgUp per scorrere";
constexpr const char* kViewEmpty = " NESSUN FOGLIO IN ARCHIVIO";
constexpr int kViewFirstRow = 4;
// Also the step of PgDn and PgUp, so turning a page neither skips nor repeats a sheet.
constexpr size_t kViewRows = 20;  // rows 4-23

constexpr uint8_t kBlank = attribute(kWhite, kBlack);
constexpr uint8_t kNotice = attribute(kYellow, kBlack);
constexpr uint8_t kPlain = attribute(kWhite, kBlack);
constexpr uint8_t kFault = attribute(kLightRed, kBlack);
constexpr uint8_t kTitle = attribute(kWhite, kBlue);

struct StatusRows {
    // Row 10 holds the waiting list now; without this, the row could not be blanked once and then
    // left alone.
    bool waitingShown = false;
    bool held = false;  // a line in progress holds the resends back
};
StatusRows status;

// Writes text into a whole row: its characters in `colour`, the rest of the
// row blank in `rest`.
void putRow(int row, const Text& text, uint8_t colour, uint8_t rest) {
    // Text longer than the row is cut at the last column.
    for (int c = 1; c <= kColumns; ++c) {
        Cell& cell = screen.cells[row - 1][c - 1];
        const bool inText = static_cast<size_t>(c) <= text.size();
        cell.code = inText ? codeAt(text, static_cast<size_t>(c - 1)) : ' ';
        cell.colour = inText ? colour : rest;
    }
}

Text padded(Text t, size_t width) {
    // Cuts as well as fills: text longer than `width` loses its end, so the columns after it stay
    // in place.
    t.resize(width, ' ');
    return t;
}

Text waitingRow(const std::vector<size_t>& waiting) {
    const Text help = status.held ? kResendsHeld : kKeysHelp;
    // Two blanks at least stay between the numbers and the help. Both helps have 27 characters, so
    // on 80 columns the room is 51 either way and a change of `held` moves no number.
    const size_t room = kColumns - help.size() - 2;
    Text row = " IN ATTESA DI CONFERMA " + std::to_string(waiting.size()) + ":";
    for (size_t k = 0; k < waiting.size(); ++k) {
        Text number = numberText(outbox.sheets[waiting[k]].number);
        if (number[0] == '-') number.insert(0, 1, ' ');
        const bool last = k + 1 == waiting.size();
        // The 4 is the length of " ...": a number that is not the last goes in only if the dots
        // still fit after it, while the last may use the whole room.
        if (row.size() + number.size() + (last ? 0 : 4) > room) {
            row += " ...";
            break;
        }
        row += number;
    }
    return padded(row, kColumns - help.size()) + help;
}

Text sheetRow(const OutboxSheet& o) {
    // The widths 9, 7, 10, 21 and 7 are those of the columns in kViewHeader; change them together.
    Text row = padded(" " + numberText(o.number), 9);
    row += padded(numberText(o.stage), 7);
    row += padded(o.role == 1 ? "PARTENZA" : "ARRIVO", 10);
    row += padded(o.firstSent, 21);
    row += padded(" " + std::to_string(o.attempts), 7);
    row += o.acknowledged.empty() ? Text("NO") : "SI " + o.acknowledged;
    return row;
}

void drawView(size_t first) {
    putRow(1, kViewTitle, kTitle, kTitle);
    // Blanks every row first, so that a short last page shows nothing of the page before.
    for (int row = 2; row <= kRows; ++row) putRow(row, "", kBlank, kBlank);
    putRow(3, kViewHeader, kNotice, kBlank);
    const size_t total = outbox.sheets.size();
    if (total == 0) putRow(kViewFirstRow, kViewEmpty, kPlain, kBlank);
    for (size_t k = 0; k < kViewRows && first + k < total; ++k) {
        // Counts back from the end, as new sheets are last in `sheets`: with 45 sheets and `first`
        // 20, the page runs from index 24 down to 5.
        const OutboxSheet& o = outbox.sheets[total - 1 - first - k];
        putRow(kViewFirstRow + static_cast<int>(k), sheetRow(o),
               o.acknowledged.empty() ? kNotice : kPlain, kBlank);
    }
    const Text counts = "FOGLI " + std::to_string(total) + "  IN ATTESA " +
                        std::to_string(outboxWaiting().size()) + " ";
    putRow(kRows, padded(kViewHelp, kColumns - counts.size()) + counts, kNotice, kBlank);
}

}  // namespace

void showResendsHeld(bool held) {
    // Called after every operator key, so an unchanged state must cost no redraw.
    if (held == status.held) return;
    status.held = held;
    if (status.waitingShown) drawOutboxStatus();
}

void drawOutboxStatus() {
    const std::vector<size_t> waiting = outboxWaiting();
    if (!waiting.empty()) {
        putRow(10, waitingRow(waiting), kNotice, kBlank);
        status.waitingShown = true;
    } else if (status.waitingShown) {
        putRow(10, "", kBlank, kBlank);
        status.waitingShown = false;
    }
    if (outbox.failed) {
        // Stays drawn, since nothing here blanks row 2 again.
        putRow(2, kOutboxFault, kFault, kBlank);
    }
}

void showOutboxView() {
    const Screen saved = screen;
    size_t first = 0;
    for (;;) {
        drawView(first);
        const Text key = waitKey();
        if (key == Text(1, kEsc) || key == extendedKey(kScanOutboxView)) break;
        const size_t total = outbox.sheets.size();
        // With 45 sheets `first` goes 0, 20, 40 and stops; with 40 it stops at 20, so no empty
        // page comes up.
        if (key == extendedKey(kScanPageDown) && first + kViewRows < total) first += kViewRows;
        // The test comes before the subtraction because `first` is unsigned and would wrap below
        // 0.
        if (key == extendedKey(kScanPageUp)) first = first >= kViewRows ? first - kViewRows : 0;
    }
    const Screen shown = screen;
    screen = saved;
    // Only the codes are taken over; the colours remain those of the saved screen.
    for (int c = 72; c <= 79; ++c) screen.cells[0][c - 1].code = shown.cells[0][c - 1].code;
    screen.bells = shown.bells;
}

void outboxViewReset() {
    // Changes no cell: a row 10 still on the screen is not blanked by a later drawOutboxStatus
    // with nothing waiting.
    status = StatusRows{};
}
