#include "console/console_keys.h"

#include "console/cp437.h"
#include "console/keyparser.h"

namespace {

// Virtual keys of the named keys.
constexpr uint16_t kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkEscape = 0x1B,
                   kVkMenu = 0x12, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24,
                   kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28, kVkInsert = 0x2D,
                   kVkDelete = 0x2E, kVkF1 = 0x70, kVkF12 = 0x7B;

// xterm's modifier parameter less one: Shift 1, Alt 2, Ctrl 4.
int modifiers(uint32_t state) {
    int m = 0;
    if (state & kConsoleShift) m |= 1;
    if (state & (kConsoleLeftAlt | kConsoleRightAlt)) m |= 2;
    if (state & (kConsoleLeftCtrl | kConsoleRightCtrl)) m |= 4;
    return m;
}

std::string csi(int number, int mods, char final) {
    std::string s = "\x1b[";
    if (number >= 0 || mods != 0) s += std::to_string(number >= 0 ? number : 1);
    if (mods != 0) s += ";" + std::to_string(mods + 1);
    s += final;
    return s;
}

// The sequence of a named key, or empty when the key is not one.
std::string namedKeyBytes(uint16_t vk, int mods) {
    switch (vk) {
        case kVkHome:
            return csi(-1, mods, 'H');
        case kVkEnd:
            return csi(-1, mods, 'F');
        case kVkUp:
            return csi(-1, mods, 'A');
        case kVkDown:
            return csi(-1, mods, 'B');
        case kVkRight:
            return csi(-1, mods, 'C');
        case kVkLeft:
            return csi(-1, mods, 'D');
        case kVkPrior:
            return csi(5, mods, '~');
        case kVkNext:
            return csi(6, mods, '~');
        case kVkInsert:
            return csi(2, mods, '~');
        case kVkDelete:
            return csi(3, mods, '~');
        default:
            break;
    }
    if (vk >= kVkF1 && vk <= kVkF12) {
        int f = vk - kVkF1;
        if (f < 4) return mods == 0 ? std::string("\x1bO") + "PQRS"[f] : csi(1, mods, "PQRS"[f]);
        static const int kTilde[] = {15, 17, 18, 19, 20, 21, 23, 24};
        return csi(kTilde[f - 4], mods, '~');
    }
    return {};
}

}  // namespace

std::string consoleKeyBytes(const ConsoleKeyEvent& e) {
    char32_t c = e.character;
    // Alt and a number typed on the keypad: the character comes with the
    // release of Alt.
    if (!e.down)
        return e.virtualKey == kVkMenu && c != 0 ? consoleKeyBytes({true, 1, 0, e.character, 0})
                                                 : "";
    // Backspace, Tab, Enter and Esc are keys of their own even where the
    // console gives no character with them (Wine's does not for Esc).
    if (c == 0 && (e.virtualKey == kVkBack || e.virtualKey == kVkTab || e.virtualKey == kVkReturn ||
                   e.virtualKey == kVkEscape)) {
        c = e.virtualKey;
    }
    std::string one;
    bool altGr = (e.controlState & kConsoleRightAlt) && (e.controlState & kConsoleLeftCtrl);
    int mods = altGr ? modifiers(e.controlState & ~(kConsoleRightAlt | kConsoleLeftCtrl))
                     : modifiers(e.controlState);
    std::string named = namedKeyBytes(e.virtualKey, mods);
    if (!named.empty()) {
        one = named;
    } else if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) {
        return {};  // a modifier alone, or a key that types nothing the page has
    } else if ((mods & 2) && c < 128) {
        one = "\x1b";  // Alt and a key: ESC and the key, as a terminal's Meta
        one += static_cast<char>(c);
    } else if (c == 27) {
        one = "\x1b";
    } else if (c < 32 || c == 127) {
        one = std::string(1, static_cast<char>(c));
    } else {
        appendUtf8(one, c);
    }
    std::string out;
    for (int i = 0; i < (e.repeat == 0 ? 1 : e.repeat); ++i) out += one;
    return out;
}

void consoleKeys(const ConsoleKeyEvent& e, std::vector<Text>& keys) {
    std::string bytes = consoleKeyBytes(e);
    if (bytes.empty()) return;
    // Each event is whole keys: what the parser still holds at its end (a
    // lone Esc) is taken as it stands at once.
    KeyParser parser;
    int repeat = e.repeat == 0 ? 1 : e.repeat;
    size_t each = bytes.size() / static_cast<size_t>(repeat);
    for (int i = 0; i < repeat; ++i) {
        feedKeyBytes(parser, std::string_view(bytes).substr(static_cast<size_t>(i) * each, each),
                     keys);
        flushKeyBytes(parser, keys);
    }
}
