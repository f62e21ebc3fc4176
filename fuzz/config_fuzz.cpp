// Fuzz target: a configuration file as an operator might have edited it,
// read with readConfigLines, each line split by the line rule, each value and
// the whole input read by the number rule; then the same file as "crpost.cfg"
// and "crbase.cfg" through both configuration pages, every field confirmed
// with ENTER as it stands.
//
// Checked: the lines hold exactly the file's bytes apart from the line ends
// (a file that opens with a byte-order mark: its text's);
// keys and values hold no blank and no lower-case letter and come from their
// line; the number rule agrees with exact decimal arithmetic wherever long
// double can decide the rounding, and a refused number leaves the value and
// raises the error flag; each page takes exactly its keys, ends with the
// settings the file gave (the last valid line of each key winning) and sends
// the link set-up for them.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "console/cp437.h"
#include "fuzz/fuzz_support.h"
#include "link/config.h"
#include "link/driver.h"
#include "server/config_page.h"
#include "station/config_page.h"
#include "station/records.h"
#include "tests/support/fake_driver.h"

namespace {

bool isDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// The number rule in exact decimal arithmetic: the value, or nullopt when the
// number is out of range; nothing when the rounding is beyond what this check
// decides (very long fractions).
struct Expected {
    bool decided = false;
    std::optional<int> value;  // empty: refused
};

Expected expectedNumber(const Text& text) {
    Text s;
    for (char ch : text) {
        if (ch != ' ' && ch != '\t' && ch != '\n') s.push_back(ch);
    }
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    Text intDigits, fracDigits;
    while (i < s.size() && isDigit(s[i])) intDigits.push_back(s[i++]);
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) fracDigits.push_back(s[i++]);
    }
    Text mantissa = intDigits + fracDigits;
    long exponent = 0;
    if (!mantissa.empty() && i < s.size() && Text("EeDd").find(s[i]) != Text::npos) {
        size_t j = i + 1;
        bool expNegative = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) expNegative = s[j++] == '-';
        Text expDigits;
        while (j < s.size() && isDigit(s[j])) expDigits.push_back(s[j++]);
        while (expDigits.size() > 1 && expDigits[0] == '0') expDigits.erase(0, 1);
        if (expDigits.size() > 4) return {};  // leave giant exponents to the fuzzer's sanitizers
        if (!expDigits.empty()) exponent = std::stol(expDigits) * (expNegative ? -1 : 1);
    }
    Expected e;
    e.decided = true;
    if (mantissa.find_first_not_of('0') == Text::npos) {
        e.value = 0;
        return e;
    }
    long point = static_cast<long>(intDigits.size()) + exponent;
    while (mantissa[0] == '0') {
        mantissa.erase(0, 1);
        --point;
    }
    Text whole, fraction;
    if (point <= 0) {
        fraction = Text(static_cast<size_t>(-point), '0') + mantissa;
    } else if (static_cast<size_t>(point) >= mantissa.size()) {
        if (point > 6) return e;  // refused
        whole = mantissa + Text(static_cast<size_t>(point) - mantissa.size(), '0');
    } else {
        whole = mantissa.substr(0, static_cast<size_t>(point));
        fraction = mantissa.substr(static_cast<size_t>(point));
    }
    if (whole.size() > 6) return e;  // refused
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (fraction.size() > 12) return {};
    long n = whole.empty() ? 0 : std::stol(whole);
    if (!fraction.empty()) {
        bool above = fraction[0] > '5' || (fraction[0] == '5' && fraction.size() > 1);
        bool half = fraction == "5";
        if (above || (half && n % 2 == 1)) ++n;
    }
    if (negative) n = -n;
    if (n >= -32768 && n <= 32767) e.value = static_cast<int>(n);
    return e;
}

void checkNumber(const Text& text) {
    const int16_t before = 12345;
    int16_t value = before;
    errorFlag = 0;
    bool ok = readNumber(text, value);
    FUZZ_CHECK(ok == (errorFlag == 0));
    if (!ok) FUZZ_CHECK(value == before);
    Expected e = expectedNumber(text);
    if (!e.decided) return;
    FUZZ_CHECK(ok == e.value.has_value());
    if (ok) FUZZ_CHECK(value == *e.value);
}

void checkLines(const Text& file, const std::vector<Text>& lines) {
    Text joined, withoutEnds;
    size_t expectedCount = 0;
    bool open = false;
    for (size_t i = 0; i < file.size(); ++i) {
        char ch = file[i];
        if (ch == '\r' || ch == '\n') {
            ++expectedCount;
            open = false;
            if (ch == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
        } else {
            withoutEnds.push_back(ch);
            open = true;
        }
    }
    if (open) ++expectedCount;
    for (const Text& line : lines) {
        FUZZ_CHECK(line.find_first_of("\r\n") == Text::npos);
        joined += line;
    }
    FUZZ_CHECK(lines.size() == expectedCount);
    FUZZ_CHECK(joined == withoutEnds);
}

// The lines of a UTF-8 file after its byte-order mark: the lines of its
// bytes, as checkLines splits them, each one read as code page 437.
void checkUtf8Lines(const Text& text, const std::vector<Text>& lines) {
    std::vector<Text> expected;
    Text line;
    bool open = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\r' || ch == '\n') {
            expected.push_back(cp437FromUtf8(line));
            line.clear();
            open = false;
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line.push_back(ch);
            open = true;
        }
    }
    if (open) expected.push_back(cp437FromUtf8(line));
    FUZZ_CHECK(lines == expected);
}

void checkSplit(const Text& line) {
    Text key = "unset", value = "unset";
    bool split = splitConfigLine(line, key, value);
    if (!split) {
        FUZZ_CHECK(line.find(' ') == Text::npos);
        FUZZ_CHECK(key == "unset" && value == "unset");
        return;
    }
    FUZZ_CHECK(key.find(' ') == Text::npos && value.find(' ') == Text::npos);
    for (char ch : key + value) FUZZ_CHECK(!(ch >= 'a' && ch <= 'z'));
    FUZZ_CHECK(key.size() + 1 + value.size() <= line.size());
    FUZZ_CHECK(upperCase(line).compare(0, key.size() + 1 + value.size(), key + " " + value) == 0);
    checkNumber(value);
}

// The texts setUpLink hands to the driver for these callsigns.
std::vector<Text> setUpTexts(const Text& own, const Text& relay, const Text& node) {
    const Text esc(1, 27);
    std::vector<Text> t = {esc + "s 1\r", esc + "d\r", esc + "i " + own + "\r"};
    if (!relay.empty() && relay != node) {
        t.push_back(esc + "C " + relay + "\r");
        t.push_back("C " + node + "\r");
    } else {
        t.push_back(esc + "C " + node + "\r");
    }
    return t;
}

void checkScreen() {
    FUZZ_CHECK(screen.row >= 1 && screen.row <= kRows);
    FUZZ_CHECK(screen.column >= 1 && screen.column <= kColumns);
    FUZZ_CHECK(screen.areaTop >= 1 && screen.areaTop <= screen.areaBottom &&
               screen.areaBottom <= kRows);
}

void checkStationPage(const std::vector<Text>& lines) {
    StationSettings expected;
    for (const Text& line : lines) {
        Text key, value;
        if (!splitConfigLine(line, key, value)) continue;
        if (key == "NOMINATIVO") expected.ownCall = value;
        if (key == "STAZIONE" && value == "PARTENZA") expected.role = 1;
        if (key == "STAZIONE" && value == "ARRIVO") expected.role = 2;
        if (key == "PROVA") readNumber(value, expected.stage);
        if (key == "PONTE") expected.relay = value;
        if (key == "NET") expected.node = value;
        if (key == "DIREZIONE") expected.raceDirection = value;
    }
    if (expected.role != 1) expected.role = 2;  // the page shows "ARRIVO" for anything else

    fuzzResetConsole();
    settings = StationSettings{};
    sheet = Sheet{};
    FakeDriver driver;
    useDriver(&driver);
    for (int i = 0; i < 6; ++i) pushKey("\r");
    stationConfigurationPage();
    FUZZ_CHECK(pendingKeys() == 0);
    FUZZ_CHECK(settings.ownCall == expected.ownCall);
    FUZZ_CHECK(settings.role == expected.role);
    FUZZ_CHECK(settings.stage == expected.stage);
    FUZZ_CHECK(settings.relay == expected.relay);
    FUZZ_CHECK(settings.node == expected.node);
    FUZZ_CHECK(settings.raceDirection == expected.raceDirection);
    FUZZ_CHECK(sheet.number == 1);
    const std::vector<Text>& sent = driver.sentTexts();
    FUZZ_CHECK(sent == setUpTexts(expected.ownCall, expected.relay, expected.node));
    checkScreen();
    useDriver(nullptr);
}

void checkServerPage(const std::vector<Text>& lines) {
    ServerSettings expected;
    for (const Text& line : lines) {
        Text key, value;
        if (!splitConfigLine(line, key, value)) continue;
        if (key == "DIREZIONE") expected.raceDirection = value;
        if (key == "PONTE") expected.relay = value;
        if (key == "NET") expected.node = value;
    }

    fuzzResetConsole();
    selectEditorVariant(EditorVariant::server);
    serverSettings = ServerSettings{};
    FakeDriver driver;
    useDriver(&driver);
    for (int i = 0; i < 3; ++i) pushKey("\r");
    serverConfigurationPage();
    FUZZ_CHECK(pendingKeys() == 0);
    FUZZ_CHECK(serverSettings.raceDirection == expected.raceDirection);
    FUZZ_CHECK(serverSettings.relay == expected.relay);
    FUZZ_CHECK(serverSettings.node == expected.node);
    const std::vector<Text>& sent = driver.sentTexts();
    FUZZ_CHECK(sent == setUpTexts(expected.raceDirection, expected.relay, expected.node));
    checkScreen();
    useDriver(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInScratchFolder inScratch;
    const std::string path = fuzzScratchFolder() + "/fuzz.cfg";
    const Text file(reinterpret_cast<const char*>(data), size);
    fuzzWriteFile(path, file);

    errorFlag = 0;
    std::vector<Text> lines = readConfigLines(path.c_str());
    FUZZ_CHECK(errorFlag == 0);
    if (file.rfind("\xFF\xFE", 0) == 0 || file.rfind("\xFE\xFF", 0) == 0) {
        // UTF-16 text (the unit tests check its characters): lines at least.
        for (const Text& line : lines) FUZZ_CHECK(line.find_first_of("\r\n") == Text::npos);
    } else if (file.rfind("\xEF\xBB\xBF", 0) == 0) {
        // UTF-8 text after its mark: the lines are those of the bytes after
        // it, each in code page 437.
        checkUtf8Lines(file.substr(3), lines);
    } else {
        checkLines(file, lines);
    }
    for (const Text& line : lines) checkSplit(line);

    // The same bytes as a stage text typed on the configuration page.
    checkNumber(file);

    fuzzWriteFile(kStationConfigFile, file);
    fuzzWriteFile(kServerConfigFile, file);
    checkStationPage(lines);
    checkServerPage(lines);
    return 0;
}
