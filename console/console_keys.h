// Key events of the Windows console read as PC keys in their DOS form.
//
// An event carries the virtual key, the typed character (UTF-16) and the
// modifier keys held, as the console reports them. Each event is turned into
// the byte sequence an xterm-like terminal sends for that key, and read by
// the same key parser as a terminal's input (console/keyparser.h), so that
// every key means on Windows exactly what it means on Linux: ALT-X is NUL 45,
// Left NUL 75, F1 NUL 59, Ctrl-A 1, a typed à 133, and so on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/text.h"

// One key event, with the console's own numbers (a KEY_EVENT_RECORD).
struct ConsoleKeyEvent {
    bool down = true;
    uint16_t repeat = 1;
    uint16_t virtualKey = 0;
    char16_t character = 0;  // 0 when the key types none
    uint32_t controlState = 0;
};

// Modifier bits of ConsoleKeyEvent::controlState (the console's values).
inline constexpr uint32_t kConsoleRightAlt = 0x0001;
inline constexpr uint32_t kConsoleLeftAlt = 0x0002;
inline constexpr uint32_t kConsoleRightCtrl = 0x0004;
inline constexpr uint32_t kConsoleLeftCtrl = 0x0008;
inline constexpr uint32_t kConsoleShift = 0x0010;

// The terminal bytes of one event (empty for a release or a modifier alone).
std::string consoleKeyBytes(const ConsoleKeyEvent& event);

// The keys of one event, in their DOS form, appended to `keys`.
void consoleKeys(const ConsoleKeyEvent& event, std::vector<Text>& keys);
