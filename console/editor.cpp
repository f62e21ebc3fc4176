// The line editor's key table and redraw steps.
#include "console/editor.h"

#include "console/colours.h"
#include "console/control_codes.h"
#include "console/keyboard.h"
#include "console/screen.h"

// Set to 1 when Tab ends a field in the station variant. editField never puts it back to 0, so a
// caller that tests it must clear it beforehand.
int16_t leftWithTab = 0;

namespace {

// Picks the field colour and whether Tab ends a field; outside station, Tab steps the cursor
// right.
EditorVariant variant = EditorVariant::station;

// The field's text; the cell at the cursor shows black on white.
int fieldColour() {
    return variant == EditorVariant::station ? kYellow : kCyan;
}

struct Field {
    Text& text;
    int16_t originRow;
    int16_t originColumn;
    int p;  // cursor index, 1-based; length + 1 is the cell after the text
};

// The character at 1-based position i of the text, or a blank past its end.
Text charOrBlank(const Text& t, int i) {
    if (i >= 1 && static_cast<size_t>(i) <= t.size()) return Text(1, t[i - 1]);
    return Text(" ");
}

// Repaints the field with the cursor at 0-based offset q, which makes p q + 1. The last write
// clears a cursor cell left behind: Backspace on "AB" with p 3 comes here with q 1, "A " covers
// two cells, and the third, still white, is blanked.
void redraw(Field& f, int q) {
    setColours(fieldColour(), kBlack);
    moveCursor(f.originRow, f.originColumn);
    writeText(f.text + " ");
    setColours(kBlack, kWhite);
    moveCursor(f.originRow, f.originColumn + q);
    writeText(charOrBlank(f.text, q + 1));
    setColours(fieldColour(), kBlack);
    moveCursor(f.originRow, f.originColumn + q + 1);
    writeText(charOrBlank(f.text, q + 2));
    f.p = q + 1;
}

int length(const Field& f) {
    return static_cast<int>(f.text.size());
}

void deleteAtCursor(Field& f) {
    if (f.p > length(f)) return;
    f.text.erase(static_cast<size_t>(f.p - 1), 1);
    redraw(f, f.p - 1);
}

// Steps the cursor one cell right, since redraw sets p one above its argument; at fieldLength it
// stays put.
void commonTail(Field& f, int16_t fieldLength) {
    if (f.p < fieldLength) redraw(f, f.p);
}

}  // namespace

void resetEditor() {
    variant = EditorVariant::station;
    leftWithTab = 0;
}

void selectEditorVariant(EditorVariant v) {
    variant = v;
}

void editField(const Text& label, Text& text, int16_t fieldLength) {
    setColours(kWhite, kBlack);
    writeText(label);
    setColours(fieldColour(), kBlack);
    Field f{text, cursorRow(), cursorColumn(), static_cast<int>(text.size()) + 1};
    writeText(text);
    setColours(kBlack, kWhite);
    writeText(" ");

    for (;;) {
        Text key = waitKey();
        bool extended = key.size() == 2 && key[0] == '\0';
        int ext = extended ? codeAt(key, 1) : -1;
        int code = (!extended && key.size() == 1) ? codeAt(key, 0) : -1;
        int first = codeAt(key, 0);

        // With fieldLength 5, typing at the end stops after four characters, when p reaches 5.
        if (first >= 32 && f.p < fieldLength) {
            if (first == kDelete) {
                deleteAtCursor(f);
            } else {
                // A cursor standing past the end of the text: pad with blanks
                // up to it, so the key lands where the cursor shows it.
                if (static_cast<size_t>(f.p - 1) > f.text.size()) {
                    f.text.resize(static_cast<size_t>(f.p - 1), ' ');
                }
                f.text.insert(static_cast<size_t>(f.p - 1), 1, key[0]);
                redraw(f, f.p);
            }
        } else if (code == kTab && variant == EditorVariant::station) {
            leftWithTab = 1;
            break;
        } else if (code == kEnter) {
            break;
        } else if (ext == kScanLeft || code == kCursorDown) {
            // Two back, because commonTail steps one forward: p 3 becomes 1, then 2; p 1 becomes
            // 0, then 1.
            f.p = f.p - 2 < 0 ? 0 : f.p - 2;
            commonTail(f, fieldLength);
        } else if (ext == kScanRight || code == kCursorUp) {
            if (f.p <= length(f)) commonTail(f, fieldLength);
        } else if (code == kBackspace) {
            if (f.p >= 2) {
                // With the cursor further past the end there is no character to its left, so it
                // only moves.
                if (f.p - 1 <= length(f)) f.text.erase(static_cast<size_t>(f.p - 2), 1);
                redraw(f, f.p - 2);
            }
        } else if (ext == kScanDelete) {
            deleteAtCursor(f);
        } else {
            // Other keys, Esc included, step right, even past the end of the text; none cancels
            // the edit.
            commonTail(f, fieldLength);
        }
    }

    setColours(fieldColour(), kBlack);
    moveCursor(f.originRow, f.originColumn);
    writeText(f.text);
    writeLine(" ");
}

Text fieldPart(const Text& text, int16_t fieldLength) {
    // Without the test, a negative length cast to size_t would return the whole text.
    return text.substr(0, fieldLength < 0 ? 0 : static_cast<size_t>(fieldLength));
}

void editSetting(const Text& label, Text& text, int16_t fieldLength) {
    const Text shown = fieldPart(text, fieldLength);
    Text edited = shown;
    editField(label, edited, fieldLength);
    // Left unchanged, "ABCDEFG" in a field of 4 keeps all seven characters; after one Backspace on
    // the shown "ABCD", just "ABC" is stored.
    if (edited != shown) text = edited;
}
