// A tiny program on the real terminal for the console's end-to-end test: it
// shows glyphs and colours, echoes each key it reads as its codes, ends on
// ALT-X, and with the argument "crash" crashes on the key "c".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"

int main(int argc, char** argv) {
    bool crashOnC = argc > 1 && std::strcmp(argv[1], "crash") == 0;
    printPlainLine("PROBE \x01\xDB");
    if (!startTerminal()) return 2;
    setColours(14, 1);
    moveCursor(1, 1);
    writeText("GLYPHS:");
    const int codes[] = {1, 8, 27, 219, 177, 133, 0x1B};
    for (int i = 0; i < 7; ++i) putScreenByte(1, 9 + i, codes[i]);
    moveCursor(2, 1);
    setColours(12, 0);
    writeText("RED");
    setColours(31, 9);
    writeText("BLINK");
    setColours(7, 0);
    moveCursor(3, 1);
    writeText("READY");
    int count = 0;
    for (;;) {
        Text key = waitKey();
        if (key == extendedKey(kScanAltX)) break;
        if (crashOnC && key == "c") std::abort();
        std::string shown = "KEY#" + std::to_string(++count);
        for (char ch : key) shown += " " + std::to_string(static_cast<unsigned char>(ch));
        shown.resize(40, ' ');
        setColours(7, 0);
        moveCursor(4, 1);
        writeText(shown);
    }
    stopTerminal();
    return 0;
}
