// The line editor's key table and redraw steps.
#include "console/editor.h"

#include "console/keyboard.h"
#include "console/screen.h"

int16_t leftWithTab = 0;

namespace {

EditorVariant variant = EditorVariant::station;

int fieldColour() { return variant == EditorVariant::station ? 14 : 3; }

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

void redraw(Field& f, int q) {
    setColours(fieldColour(), 0);
    moveCursor(f.originRow, f.originColumn);
    writeText(f.text + " ");
    setColours(0, 15);
    moveCursor(f.originRow, f.originColumn + q);
    writeText(charOrBlank(f.text, q + 1));
    setColours(fieldColour(), 0);
    moveCursor(f.originRow, f.originColumn + q + 1);
    writeText(charOrBlank(f.text, q + 2));
    f.p = q + 1;
}

int length(const Field& f) { return static_cast<int>(f.text.size()); }

void deleteAtCursor(Field& f) {
    if (f.p > length(f)) return;
    f.text.erase(static_cast<size_t>(f.p - 1), 1);
    redraw(f, f.p - 1);
}

void commonTail(Field& f, int16_t fieldLength) {
    if (f.p < fieldLength) redraw(f, f.p);
}

}  // namespace

void selectEditorVariant(EditorVariant v) { variant = v; }

void editField(const Text& label, Text& text, int16_t fieldLength) {
    setColours(15, 0);
    writeText(label);
    setColours(fieldColour(), 0);
    Field f{text, cursorRow(), cursorColumn(), static_cast<int>(text.size()) + 1};
    writeText(text);
    setColours(0, 15);
    writeText(" ");

    for (;;) {
        Text key = waitKey();
        bool extended = key.size() == 2 && key[0] == '\0';
        int ext = extended ? codeAt(key, 1) : -1;
        int code = (!extended && key.size() == 1) ? codeAt(key, 0) : -1;
        int first = codeAt(key, 0);

        if (first >= 32 && f.p < fieldLength) {
            if (first == 127) {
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
        } else if (code == 9 && variant == EditorVariant::station) {
            leftWithTab = 1;
            break;
        } else if (code == 13) {
            break;
        } else if (ext == kScanLeft || code == 31) {
            f.p = f.p - 2 < 0 ? 0 : f.p - 2;
            commonTail(f, fieldLength);
        } else if (ext == kScanRight || code == 30) {
            if (f.p <= length(f)) commonTail(f, fieldLength);
        } else if (code == 8) {
            if (f.p >= 2) {
                if (f.p - 1 <= length(f)) f.text.erase(static_cast<size_t>(f.p - 2), 1);
                redraw(f, f.p - 2);
            }
        } else if (ext == kScanDelete) {
            deleteAtCursor(f);
        } else {
            commonTail(f, fieldLength);
        }
    }

    setColours(fieldColour(), 0);
    moveCursor(f.originRow, f.originColumn);
    writeText(f.text);
    writeLine(" ");
}
