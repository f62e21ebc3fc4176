// Terminal key sequences to DOS keys: a small hand-written scanner over the
// byte stream, with tables for the extended keys and the Alt letters.
#include "console/keyparser.h"

#include <cstdint>

#include "console/control_codes.h"
#include "console/cp437.h"
#include "console/keyboard.h"

namespace {

// A sequence longer than this without its final byte is not one: dropped.
constexpr size_t kLongestSequence = 64;

// Named keys and their scan codes: plain (Shift gives the same), Ctrl, Alt.
enum Named { kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel, kF1 };
struct Scan {
    uint8_t plain, shift, ctrl, alt;
};
constexpr Scan kScans[] = {
    {71, 71, 119, 151},   {72, 72, 141, 152},   {73, 73, 132, 153}, {75, 75, 115, 155},
    {77, 77, 116, 157},   {79, 79, 117, 159},   {80, 80, 145, 160}, {81, 81, 118, 161},
    {82, 82, 146, 162},   {83, 83, 147, 163},   {59, 84, 94, 104},  {60, 85, 95, 105},
    {61, 86, 96, 106},    {62, 87, 97, 107},    {63, 88, 98, 108},  {64, 89, 99, 109},
    {65, 90, 100, 110},   {66, 91, 101, 111},   {67, 92, 102, 112}, {68, 93, 103, 113},
    {133, 135, 137, 139}, {134, 136, 138, 140},
};
// Modifier bits of xterm's parameter (value - 1).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

Text namedKey(int named, int modifiers) {
    const Scan& s = kScans[named];
    if (modifiers & (kAlt | kMeta)) return extendedKey(s.alt);
    if (modifiers & kCtrl) return extendedKey(s.ctrl);
    if (modifiers & kShift) return extendedKey(s.shift);
    return extendedKey(s.plain);
}

// The Alt form of an ASCII key, or empty when the PC has none.
Text altKey(int c) {
    static const char* const kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int kRowStart[] = {16, 30, 44};
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; kRows[r][i] != 0; ++i) {
            if (kRows[r][i] == c) return extendedKey(kRowStart[r] + i);
        }
    }
    if (c >= '1' && c <= '9') return extendedKey(120 + c - '1');
    switch (c) {
        case '0':
            return extendedKey(129);
        case '-':
            return extendedKey(130);
        case '=':
            return extendedKey(131);
        case '[':
            return extendedKey(26);
        case ']':
            return extendedKey(27);
        case ';':
            return extendedKey(39);
        case '\'':
            return extendedKey(40);
        case '`':
            return extendedKey(41);
        case '\\':
            return extendedKey(43);
        case ',':
            return extendedKey(51);
        case '.':
            return extendedKey(52);
        case '/':
            return extendedKey(53);
        case kBackspace:
        case kDelete:
            return extendedKey(14);
        case kEnter:
            return extendedKey(28);
        case kTab:
            return extendedKey(165);
        default:
            return Text{};
    }
}

// A control byte or DEL as its key.
Text controlKey(uint8_t b) {
    if (b == 0) return extendedKey(3);  // Ctrl-@
    if (b == kDelete) return Text(1, kBackspace);
    return Text(1, static_cast<char>(b));
}

// A character typed with modifiers (CSI u and xterm's modifyOtherKeys).
Text modifiedCharacter(long c, int modifiers) {
    if (c < 0 || c > 0x10FFFF) return Text{};
    if (modifiers & (kAlt | kMeta)) return c < 128 ? altKey(static_cast<int>(c)) : Text{};
    if ((modifiers & kCtrl) && c < 128 && ((c >= 'a' && c <= 'z') || (c >= '@' && c <= '_'))) {
        return controlKey(static_cast<uint8_t>(c & 0x1F));
    }
    if (c < 32 || c == kDelete) return controlKey(static_cast<uint8_t>(c));
    int code = cp437TypedCode(static_cast<char32_t>(c));
    return code < 0 ? Text{} : Text(1, static_cast<char>(code));
}

// Parameters of a sequence: numbers separated by ';' (':' sub-parameters
// are cut off), missing ones as -1.
std::vector<long> parameters(std::string_view p) {
    std::vector<long> out{-1};
    bool sub = false;
    for (char ch : p) {
        if (ch == ';') {
            out.push_back(-1);
            sub = false;
        } else if (ch == ':') {
            sub = true;
        } else if (ch >= '0' && ch <= '9' && !sub) {
            long& v = out.back();
            if (v < 0) v = 0;
            if (v < 1000000) v = v * 10 + (ch - '0');
        }
    }
    return out;
}

int modifiersOf(const std::vector<long>& params, size_t index) {
    if (index >= params.size() || params[index] < 1) return 0;
    return static_cast<int>((params[index] - 1) & 15);
}

// The key of a letter final byte (CSI or SS3), or -1.
int namedOfLetter(char final) {
    switch (final) {
        case 'A':
            return kUp;
        case 'B':
            return kDown;
        case 'C':
            return kRight;
        case 'D':
            return kLeft;
        case 'H':
            return kHome;
        case 'F':
            return kEnd;
        case 'P':
            return kF1;
        case 'Q':
            return kF1 + 1;
        case 'R':
            return kF1 + 2;
        case 'S':
            return kF1 + 3;
        default:
            return -1;
    }
}

// The key of a "CSI n ~" number, or -1.
int namedOfTilde(long n) {
    switch (n) {
        case 1:
        case 7:
            return kHome;
        case 2:
            return kIns;
        case 3:
            return kDel;
        case 4:
        case 8:
            return kEnd;
        case 5:
            return kPgUp;
        case 6:
            return kPgDn;
        default:
            break;
    }
    if (n >= 11 && n <= 15) return kF1 + static_cast<int>(n - 11);
    if (n >= 17 && n <= 21) return kF1 + 5 + static_cast<int>(n - 17);
    if (n == 23 || n == 24) return kF1 + 10 + static_cast<int>(n - 23);
    return -1;
}

// A complete CSI sequence: parameter bytes, intermediate bytes, final byte.
Text csiKey(std::string_view params, std::string_view intermediates, char final) {
    if (!intermediates.empty()) return Text{};
    if (!params.empty() && params[0] >= '<' && params[0] <= '?') return Text{};  // private
    std::vector<long> p = parameters(params);
    if (final == '~') {
        if (p[0] == 27 && p.size() >= 3) return modifiedCharacter(p[2], modifiersOf(p, 1));
        int named = namedOfTilde(p[0]);
        return named < 0 ? Text{} : namedKey(named, modifiersOf(p, 1));
    }
    if (final == 'u') return modifiedCharacter(p[0], modifiersOf(p, 1));
    if (final == 'Z') return extendedKey(15);  // Shift-Tab
    int named = namedOfLetter(final);
    return named < 0 ? Text{} : namedKey(named, modifiersOf(p, 1));
}

// The key of an SS3 final byte: cursor and function keys, the keypad in
// application mode.
Text ss3Key(std::string_view params, char final) {
    int named = namedOfLetter(final);
    int modifiers = 0;
    if (!params.empty()) {
        std::vector<long> p = parameters(params);
        modifiers = modifiersOf(p, p.size() - 1);
    }
    if (named >= 0) return namedKey(named, modifiers);
    if (final >= 'p' && final <= 'y') return Text(1, static_cast<char>('0' + final - 'p'));
    switch (final) {
        case 'M':
            return Text(1, kEnter);
        case 'X':
            return Text(1, '=');
        case 'j':
            return Text(1, '*');
        case 'k':
            return Text(1, '+');
        case 'l':
            return Text(1, ',');
        case 'm':
            return Text(1, '-');
        case 'n':
            return Text(1, '.');
        case 'o':
            return Text(1, '/');
        default:
            return Text{};
    }
}

// Bytes of a UTF-8 sequence led by b, or 0 for a byte that cannot lead one.
size_t utf8Length(uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

void add(std::vector<Text>& keys, const Text& key) {
    if (!key.empty()) keys.push_back(key);
}

// Reads one unit (a key, a sequence, or bytes to drop) at the start of `in`.
// Returns the bytes it used, or 0 when `in` ends inside the unit and more may
// come (never 0 when `final`).
size_t scanOne(std::string_view in, bool final, std::vector<Text>& keys, bool& runaway) {
    uint8_t b = static_cast<uint8_t>(in[0]);
    if (b != kEsc) {
        if (b < 0x80) {
            add(keys, b < 32 || b == kDelete ? controlKey(b) : Text(1, static_cast<char>(b)));
            return 1;
        }
        size_t n = utf8Length(b);
        if (n == 0) return 1;  // not a character: dropped
        char32_t c = b & (0x7F >> n);
        for (size_t i = 1; i < n; ++i) {
            if (i >= in.size()) return final ? in.size() : 0;
            uint8_t cont = static_cast<uint8_t>(in[i]);
            if ((cont & 0xC0) != 0x80) return i;  // cut off: dropped
            c = (c << 6) | (cont & 0x3F);
        }
        bool overlong = (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
        bool invalid = c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
        int code = overlong || invalid ? -1 : cp437TypedCode(c);
        if (code >= 0) add(keys, Text(1, static_cast<char>(code)));
        return n;
    }

    if (in.size() < 2) {
        if (!final) return 0;
        add(keys, Text(1, kEsc));
        return 1;
    }
    char second = in[1];
    if (second == kEsc) {
        add(keys, Text(1, kEsc));
        return 1;
    }
    if (second == '[' || second == 'O') {
        size_t i = 2;
        if (second == '[' && in.size() > 2 && in[2] == '[') {  // Linux console F1-F5
            if (in.size() < 4) {
                if (!final) return 0;
                return in.size();
            }
            char f = in[3];
            if (f >= 'A' && f <= 'E') add(keys, namedKey(kF1 + (f - 'A'), 0));
            return 4;
        }
        size_t paramsEnd = i;
        while (paramsEnd < in.size() && in[paramsEnd] >= 0x30 && in[paramsEnd] <= 0x3F) {
            ++paramsEnd;
        }
        size_t interEnd = paramsEnd;
        while (interEnd < in.size() && in[interEnd] >= 0x20 && in[interEnd] <= 0x2F) ++interEnd;
        if (interEnd >= kLongestSequence) {  // runaway: dropped up to its end
            runaway = true;
            return interEnd;
        }
        if (interEnd == in.size()) {
            if (!final) return 0;
            // Cut off. ESC + '[' or 'O' alone is the Alt key.
            if (in.size() == 2) add(keys, altKey(second));
            return in.size();
        }
        char f = in[interEnd];
        std::string_view params = in.substr(2, paramsEnd - 2);
        if (f < 0x40 || f > 0x7E) {
            // Not a sequence after all: the bytes so far are dropped, the
            // byte that broke it is read afresh.
            if (interEnd == 2) add(keys, altKey(second));
            return interEnd;
        }
        if (second == '[') {
            add(keys, csiKey(params, in.substr(paramsEnd, interEnd - paramsEnd), f));
        } else if (interEnd == paramsEnd) {
            add(keys, ss3Key(params, f));
        }
        return interEnd + 1;
    }
    uint8_t next = static_cast<uint8_t>(second);
    if (next >= 0x80) return 1;  // ESC before a non-ASCII character: the ESC is dropped
    add(keys, altKey(next));
    return 2;
}

void scan(KeyParser& parser, bool final, std::vector<Text>& keys) {
    std::string_view in = parser.pending;
    size_t pos = 0;
    while (pos < in.size()) {
        if (parser.discarding) {
            char b = in[pos];
            if (b >= 0x20 && b <= 0x3F) {
                ++pos;
                continue;
            }
            parser.discarding = false;
            if (b >= 0x40 && b <= 0x7E) {
                ++pos;
                continue;
            }
        }
        size_t used = scanOne(in.substr(pos), final, keys, parser.discarding);
        if (used == 0) break;
        pos += used;
    }
    parser.pending.erase(0, pos);
}

}  // namespace

void feedKeyBytes(KeyParser& parser, std::string_view bytes, std::vector<Text>& keys) {
    parser.pending.append(bytes);
    scan(parser, false, keys);
}

bool keyBytesPending(const KeyParser& parser) {
    return !parser.pending.empty() || parser.discarding;
}

void flushKeyBytes(KeyParser& parser, std::vector<Text>& keys) {
    scan(parser, true, keys);
    parser.discarding = false;
}
