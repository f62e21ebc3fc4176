// The reading of "crpost.cfg": the line ends, the line rule, the number rule
// and what each key does to the station's settings.
#include "link/config.h"

#include <gtest/gtest.h>

#include "console/errortrap.h"
#include "station/config_page.h"
#include "station/tests/station_fixture.h"

namespace {

// Checks the configuration rules from the smallest step up: a text becomes a number, a line
// becomes key and value, a key changes a setting, a file becomes lines. The tests are tables run
// in a loop, with the input as the failure message. Errors show in the global errorFlag and
// applied lines land in the global settings, so the loops that check these reset them before each
// case; otherwise one case's error or setting would pass into the next.
class ConfigTest : public StationTest {};

TEST_F(ConfigTest, NumberRuleAcceptsAndRounds) {
    struct Case {
        const char* text;
        int16_t value;
    };
    // Blanks are dropped before reading, so "1 2" gives 12, and reading stops at the first
    // character that does not belong, so "12,5" gives 12 and "abc" gives 0 without an error.
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4. The long case exceeds 2.5 by less
    // than a double can hold and must still give 3.
    const Case cases[] = {
        {"12", 12},
        {"12a", 12},
        {"1 2", 12},
        {"12 34 5", 12345},
        {"", 0},
        {"abc", 0},
        {"A1", 0},
        {"-3", -3},
        {"+5", 5},
        {" - 4", -4},
        {"0009", 9},
        {"\t7\n", 7},
        {"2.5", 2},
        {"3.5", 4},
        {"-2.5", -2},
        {"0.5", 0},
        {"1.5", 2},
        {"2.51", 3},
        {"2.6", 3},
        {"2.4999", 2},
        {".5", 0},
        {".51", 1},
        {"5.", 5},
        {"1.2.3", 1},
        {"1E2", 100},
        {"1e2", 100},
        {"1D2", 100},
        {"1d+2", 100},
        {"15E-1", 2},
        {"25e-1", 2},
        {"35E-1", 4},
        {"1 E 2", 100},
        {"1E", 1},
        {"1E+", 1},
        {"E5", 0},
        {"0E99999", 0},
        {"1e-99999", 0},
        {"0.000000001e9", 1},
        {"1-2", 1},
        {"--1", 0},
        {"&H10", 0},
        {"12,5", 12},
        {"2.5000000000000000000001", 3},
        {"32767", 32767},
        {"-32768", -32768},
        {"32767.4", 32767},
        {"-32768.5", -32768},
        {"3276.74E1", 32767},
    };
    for (const Case& c : cases) {
        errorFlag = 0;
        // No case expects 77, so a call that reports success without writing the value is caught.
        int16_t value = 77;
        EXPECT_TRUE(readNumber(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(errorFlag, 0) << c.text;
    }
}

TEST_F(ConfigTest, NumberRuleRefusesWhatDoesNotFitAndKeepsTheValue) {
    // The range applies after rounding: 32767.5 is a tie that goes to the even 32768 and no longer
    // fits, while -32768.5 in the table above goes to -32768 and does.
    const char* cases[] = {
        "32768", "-32769", "99999",   "32767.5",       "-32768.51",
        "9E9",   "4E4",    "1000000", "1e99999999999", "123456789012345678901234567890"};
    for (const char* text : cases) {
        errorFlag = 0;
        int16_t value = 77;
        EXPECT_FALSE(readNumber(text, value)) << text;
        EXPECT_EQ(value, 77) << text;
        EXPECT_EQ(errorFlag, 1) << text;
    }
}

TEST_F(ConfigTest, LineRuleSplitsKeyAndValue) {
    struct Case {
        const char* line;
        bool split;
        const char* key;
        const char* value;
    };
    // The key ends at the first blank and the value at the next one, so two blanks in a row give
    // an empty value and a leading blank gives an empty key. A tab does not separate. Letters are
    // raised to capitals, but byte 0x85 stays as it is.
    const Case cases[] = {
        {"NOMINATIVO IW2ABC", true, "NOMINATIVO", "IW2ABC"},
        {"nominativo iw2abc", true, "NOMINATIVO", "IW2ABC"},
        {"PROVA  3", true, "PROVA", ""},
        {"PROVA 3 la prova lunga", true, "PROVA", "3"},
        {"PROVA ", true, "PROVA", ""},
        {" PROVA 3", true, "", "PROVA"},
        {"NET\tNODO", false, "", ""},
        {"PROVA", false, "", ""},
        {"", false, "", ""},
        {"net n\x85z", true, "NET", "N\x85Z"},
    };
    for (const Case& c : cases) {
        // The old text shows that a split overwrites both outputs, even with an empty value.
        Text key = "old";
        Text value = "old";
        EXPECT_EQ(splitConfigLine(c.line, key, value), c.split) << c.line;
        if (c.split) {
            EXPECT_EQ(key, c.key) << c.line;
            EXPECT_EQ(value, c.value) << c.line;
        }
    }
}

TEST_F(ConfigTest, EachKeySetsItsSetting) {
    struct Case {
        std::vector<Text> lines;
        StationSettings expected;
        int16_t error;
    };
    // Starts from default settings and applies one change, so a case names just the fields that
    // must differ.
    auto with = [](auto change) {
        StationSettings s;
        change(s);
        return s;
    };
    // An unknown role keeps the earlier one, and a refused number keeps the earlier stage: "PROVA
    // 40000" after "PROVA 7" leaves 7 and raises the error.
    const Case cases[] = {
        {{"STAZIONE PARTENZA"}, with([](auto& s) { s.role = 1; }), 0},
        {{"stazione partenza"}, with([](auto& s) { s.role = 1; }), 0},
        {{"STAZIONE ARRIVO"}, with([](auto& s) { s.role = 2; }), 0},
        {{"STAZIONE PARTENZA", "STAZIONE BOH"}, with([](auto& s) { s.role = 1; }), 0},
        {{"STAZIONE  PARTENZA"}, StationSettings{}, 0},
        {{"PROVA 12 commento"}, with([](auto& s) { s.stage = 12; }), 0},
        {{"PROVA 2.6"}, with([](auto& s) { s.stage = 3; }), 0},
        {{"PROVA 1E2"}, with([](auto& s) { s.stage = 100; }), 0},
        {{"PROVA A1"}, StationSettings{}, 0},
        {{"PROVA 99999"}, StationSettings{}, 1},
        {{"PROVA 7", "PROVA 40000"}, with([](auto& s) { s.stage = 7; }), 1},
        {{"NOMINATIVO IW2AAA", "NOMINATIVO IW2BBB"},
         with([](auto& s) { s.ownCall = "IW2BBB"; }),
         0},
        {{"ponte iw2xyz", "net nodo", "direzione dir"},
         with([](auto& s) {
             s.relay = "IW2XYZ";
             s.node = "NODO";
             s.raceDirection = "DIR";
         }),
         0},
        {{" NET NODO", "NET", "CHIAVE VALORE", "NET  "}, StationSettings{}, 0},
    };
    for (const Case& c : cases) {
        settings = StationSettings{};
        errorFlag = 0;
        for (const Text& line : c.lines) applyStationConfigLine(line);
        const Text where = c.lines.front();
        EXPECT_EQ(settings.ownCall, c.expected.ownCall) << where;
        EXPECT_EQ(settings.role, c.expected.role) << where;
        EXPECT_EQ(settings.stage, c.expected.stage) << where;
        EXPECT_EQ(settings.relay, c.expected.relay) << where;
        EXPECT_EQ(settings.node, c.expected.node) << where;
        EXPECT_EQ(settings.raceDirection, c.expected.raceDirection) << where;
        EXPECT_EQ(errorFlag, c.error) << where;
    }
}

TEST_F(ConfigTest, LinesEndWithCrLfLfOrCr) {
    struct Case {
        Text bytes;
        std::vector<Text> lines;
    };
    const Text longLine(200000, 'X');
    // CR LF is one line end, but LF CR is two and leaves an empty line between. A last line
    // without an end still counts, and a final end adds no empty line. The case with a zero byte
    // needs its length given, or the text would stop at that byte.
    const Case cases[] = {
        {"A 1\r\nB 2\r\n", {"A 1", "B 2"}},
        {"A 1\nB 2\n", {"A 1", "B 2"}},
        {"A 1\rB 2\r", {"A 1", "B 2"}},
        {"A 1\r\nB 2", {"A 1", "B 2"}},
        {"A 1\n\rB 2", {"A 1", "", "B 2"}},
        {"\r\n\r\n", {"", ""}},
        {"", {}},
        {Text("A\0\xff 1\n", 6), {Text("A\0\xff 1", 5)}},
        {longLine + "\nB 2", {longLine, "B 2"}},
    };
    for (const Case& c : cases) {
        writeConfig(c.bytes);
        errorFlag = 0;
        EXPECT_EQ(readConfigLines("crpost.cfg"), c.lines) << c.bytes.substr(0, 20);
        EXPECT_EQ(errorFlag, 0);
    }
}

TEST_F(ConfigTest, MissingFileGivesNoLineAndRaisesTheError) {
    errorFlag = 0;
    // An empty file also gives no lines; the error flag is what tells a missing one apart.
    EXPECT_TRUE(readConfigLines("crpost.cfg").empty());
    EXPECT_EQ(errorFlag, 1);
}

}  // namespace
