// Sheet entry: the fixed forward walk through the form's fields.
#include "station/sheet_entry.h"

#include "console/editor.h"
#include "console/screen.h"
#include "console/window.h"
#include "link/config.h"
#include "link/formats.h"
#include "station/main_screen.h"
#include "station/records.h"

namespace {

// Edits one field with its label at (row, column); true when the operator
// left the form with TAB.
bool editLeftWithTab(int row, int column, const char* label, Text& text, int16_t length) {
    moveCursor(row, column);
    editField(label, text, length);
    return leftWithTab == 1;
}

// The fields from the first car number to the message; true when the operator
// left the form with TAB in one of them.
bool enterLinesCommentMessage() {
    for (int i = 0; i < kSheetLines; ++i) {
        if (editLeftWithTab(5 + i, 2, kCarLabels[i], sheet.carNumbers[i], 5)) return true;
        if (settings.role == 2 && editLeftWithTab(5 + i, 20, kTimeLabel, sheet.times[i], 10)) {
            return true;
        }
    }
    if (editLeftWithTab(11, 2, kCommentLabel, sheet.comment, 60)) return true;
    return editLeftWithTab(12, 2, kMessageLabel, sheet.message, 60);
}

}  // namespace

void clearForm() {
    for (int i = 0; i < kSheetLines; ++i) {
        sheet.carNumbers[i].clear();
        sheet.times[i].clear();
    }
    sheet.comment.clear();
    sheet.message.clear();
    for (int row = 2; row <= 12; ++row) {
        moveCursor(row, 1);
        writeText(Text(kColumns, ' '));
    }
}

void enterSheet() {
    Text numberField = numberText(sheet.number);
    hideWindowMark();
    leftWithTab = 0;

    bool tabbedOut = editLeftWithTab(3, 2, kSheetNumberLabel, numberField, 4);
    readNumber(numberField, sheet.number);
    if (!tabbedOut) tabbedOut = enterLinesCommentMessage();

    sheet.answer.clear();
    if (!tabbedOut) {
        moveCursor(5, 40);
        editField(kAnswerLabel, sheet.answer, 3);
        sheet.answer = upperCase(sheet.answer);
    }
    showWindowMark();
}
