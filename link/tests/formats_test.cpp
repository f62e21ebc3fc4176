// The link lines: composing a sheet's lines and the acknowledgement, and
// recognising and decoding delivered lines.
#include "link/formats.h"

#include <gtest/gtest.h>

namespace {

// Checks both directions of the link text: a Sheet and StationSettings go out as lines, and a
// delivered line is recognised, cut into fields and acknowledged. A sheet line holds twelve "["
// between thirteen fields: the head, the stage, the sheet number and five pairs of car number and
// time. The composing tests build their input with sheetOf; the decoding tests start from literal
// lines, with the sender in front of "> ". Fields are not escaped, so a "[" typed in one shifts
// those behind it, and both directions pin that down.
Sheet sheetOf(int16_t number, std::vector<std::pair<Text, Text>> lines, Text comment = "",
              Text message = "") {
    Sheet s;
    s.number = number;
    // The arrays are filled without a bounds check, so a caller may give at most kSheetLines
    // pairs. Lines not given keep what a new Sheet holds.
    for (size_t i = 0; i < lines.size(); ++i) {
        s.carNumbers[i] = lines[i].first;
        s.times[i] = lines[i].second;
    }
    s.comment = comment;
    s.message = message;
    return s;
}

// A number that is not negative gets a space where the sign would stand. The two ends of the
// int16_t range are included because -32768 has no positive counterpart in that type.
TEST(Formats, NumberText) {
    struct Case {
        int16_t n;
        const char* text;
    } cases[] = {{0, " 0"},  {3, " 3"},         {12, " 12"},
                 {-5, "-5"}, {32767, " 32767"}, {-32768, "-32768"}};
    for (const Case& c : cases) EXPECT_EQ(numberText(c.n), c.text);
}

// The second setting picks the line, 2 for @A and 1 for @P; the third is sent as the stage and the
// last is the addressee, in the case it was typed. A comment goes out first, then the message,
// then the sheet; an empty comment or message gives no line.
TEST(Formats, Compose) {
    StationSettings finish{"IW1ABC", 2, 3, "", "NET", "DIREZ"};
    StationSettings start{"IW1ABC", 1, -2, "", "NET", "direz"};
    struct Case {
        const char* what;
        Sheet sheet;
        StationSettings settings;
        std::vector<Text> lines;
    } cases[] = {
        {"finish stage 3 sheet 12",
         sheetOf(12, {{"101", "10.25.3"}}),
         finish,
         {"s DIREZ @A[ 3[ 12[101[10.25.3[[[[[[[[\r"}},
        {"start sheet, empty times",
         sheetOf(1, {{"7", ""}, {"8", ""}}),
         start,
         {"s direz @P[-2[ 1[7[[8[[[[[[[\r"}},
        {"all lines empty", sheetOf(0, {}), finish, {"s DIREZ @A[ 3[ 0[[[[[[[[[[\r"}},
        {"negative number", sheetOf(-7, {}), finish, {"s DIREZ @A[ 3[-7[[[[[[[[[[\r"}},
        {"comment and message, as typed",
         sheetOf(2, {}, " ok [x", "ciao "),
         finish,
         {"s DIREZ % ok [x\r", "s DIREZ ciao \r", "s DIREZ @A[ 3[ 2[[[[[[[[[[\r"}},
        {"message only",
         sheetOf(2, {}, "", "m"),
         finish,
         {"s DIREZ m\r", "s DIREZ @A[ 3[ 2[[[[[[[[[[\r"}},
        {"a [ typed in a field",
         sheetOf(4, {{"1[2", "3"}}),
         finish,
         {"s DIREZ @A[ 3[ 4[1[2[3[[[[[[[[\r"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(composeSheetLines(c.sheet, c.settings), c.lines) << c.what;
    }
    // The number is put in as it stands after "N. ", so " 12" shows two spaces and "-3" one.
    EXPECT_EQ(composeAcknowledgement("IW1ABC", " 12"), "s IW1ABC RICEVUTO FOGLIO N.  12\r");
    EXPECT_EQ(composeAcknowledgement("X", "-3"), "s X RICEVUTO FOGLIO N. -3\r");
}

// A field ends at the first "[", which is removed with it. That the old value survives when no "["
// is left is what leaves members unassigned in the decoding cases below.
TEST(Formats, TakeField) {
    Text buffer = "ab[cd[", field = "old";
    takeField(buffer, field);
    EXPECT_EQ(field, "ab");
    EXPECT_EQ(buffer, "cd[");
    takeField(buffer, field);
    EXPECT_EQ(field, "cd");
    EXPECT_EQ(buffer, "");
    takeField(buffer, field);  // no "[": nothing changes
    EXPECT_EQ(field, "cd");
    EXPECT_EQ(buffer, "");
}

// What a delivered line is taken for, in the order race direction tries the rules.
Text recognise(const Text& line) {
    Text rest;
    // The sheet patterns must be tried first: "A> @A[" would otherwise pass as a message with the
    // text "@A[".
    if (isStartSheetLine(line)) return "start";
    if (isFinishSheetLine(line)) return "finish";
    if (isCommentLine(line, rest)) return "comment:" + rest;
    if (isMessageLine(line, rest)) return "message:" + rest;
    return "none";
}

// A line needs at least one character of origin before its "> ". In "A> ciao> %x" the comment
// begins after the later "> %", and the "ciao" before it is lost.
TEST(Formats, Recognition) {
    struct Case {
        Text line, taken;
    } cases[] = {
        {"IW1ABC> @A[ 3[ 12[101[10.25.3[[[[[[[[", "finish"},
        {"IW1ABC> @P[ 1[ 1[7[[8[[[[[[[", "start"},
        {"", "none"},
        {"> @P[ 1[ 1", "none"},               // no origin: pattern at position 1
        {"> @P[x> @P[", "none"},              // only the first occurrence counts
        {"A> @p[ 1[ 1", "message:@p[ 1[ 1"},  // lower-case letter
        {"A> %", "comment:"},                 // empty comment
        {"A> %nota [1]", "comment:nota [1]"},
        {"A> %@P[", "comment:@P["},
        {"A> ciao> %x", "comment:x"},  // "> %" anywhere
        {"> %x", "none"},              // "> %" at 1 and never a message
        {"A> ciao", "message:ciao"},
        {"A>ciao", "none"},
        {"> ciao", "none"},
        {"IW1ABC> RICEVUTO FOGLIO N.  12", "message:RICEVUTO FOGLIO N.  12"},
        {"A> @A[", "finish"},  // a message starting with "@A["
    };
    for (const Case& c : cases) EXPECT_EQ(recognise(c.line), c.taken) << "'" << c.line << "'";
}

// Traced for "F> @A[ 3[ 4[1[2[3[[[[[[[[": the first three fields give F, " 3" and " 4", then 1 and
// 2 become the first pair and 3 the second car. Twelve "[" are used up and one is left over, which
// becomes the fifth time. That last time is copied from the buffer, not taken out, so a finish
// line cut short puts its unread remainder there. In a start line the times are skipped and the
// fifth is not copied.
TEST(Formats, Decode) {
    struct Case {
        const char* what;
        Text line;
        SheetKind kind;
        Text sender, stage, number;
        std::vector<Text> cars, times;  // expected members; "?" = left unassigned
        Text rest;                      // the buffer afterwards
    } cases[] = {
        {"finish stage 3 sheet 12",
         "IW1ABC> @A[ 3[ 12[101[10.25.3[[[[[[[[",
         SheetKind::finish,
         "IW1ABC",
         " 3",
         " 12",
         {"101", "", "", "", ""},
         {"10.25.3", "", "", "", ""},
         ""},
        {"start sheet: times dropped",
         "S> @P[ 1[ 9[1[x[2[[3[[4[[5[tail",
         SheetKind::start,
         "S",
         " 1",
         " 9",
         {"1", "2", "3", "4", "5"},
         {"?", "?", "?", "?", "?"},
         "tail"},
        {"[ in a finish field",
         "F> @A[ 3[ 4[1[2[3[[[[[[[[",
         SheetKind::finish,
         "F",
         " 3",
         " 4",
         {"1", "3", "", "", ""},
         {"2", "", "", "", "["},
         "["},
        {"[ in a start field",
         "S> @P[ 1[ 4[1[2[[3[[4[[5[[6[",
         SheetKind::start,
         "S",
         " 1",
         " 4",
         {"1", "", "", "", ""},
         {"?", "?", "?", "?", "?"},
         "6["},
        {"fewer than twelve [",
         "F> @A[ 3[ 5[101[10.2",
         SheetKind::finish,
         "F",
         " 3",
         " 5",
         {"101", "?", "?", "?", "?"},
         {"?", "?", "?", "?", "10.2"},
         "10.2"},
        {"negative numbers",
         "F> @A[-3[-12[[[[[[[[[[",
         SheetKind::finish,
         "F",
         "-3",
         "-12",
         {"", "", "", "", ""},
         {"", "", "", "", ""},
         ""},
        {"no [ at all",
         "F> @A",
         SheetKind::finish,
         "?",
         "?",
         "?",
         {"?", "?", "?", "?", "?"},
         {"?", "?", "?", "?", "F> @A"},
         "F> @A"},
        {"no > in the first field",
         "ABC[ 1[ 2[[[[[[[[[[",
         SheetKind::start,
         "ABC",
         " 1",
         " 2",
         {"", "", "", "", ""},
         {"?", "?", "?", "?", "?"},
         ""},
    };
    for (const Case& c : cases) {
        ReceivedSheet s;
        s.sender = s.stage = s.sheetNumber = "?";
        // The mark tells a member the decoder never assigned from one it set to an empty text.
        for (int i = 0; i < kSheetLines; ++i) s.carNumbers[i] = s.times[i] = "?";
        // Decoding eats the buffer from the front, so it works on a copy and the table row stays
        // whole.
        Text buffer = c.line;
        decodeSheetLine(buffer, c.kind, s);
        EXPECT_EQ(s.kind, c.kind) << c.what;
        EXPECT_EQ(s.sender, c.sender) << c.what;
        EXPECT_EQ(s.stage, c.stage) << c.what;
        EXPECT_EQ(s.sheetNumber, c.number) << c.what;
        for (int i = 0; i < kSheetLines; ++i) {
            // Both expected vectors must hold kSheetLines entries, as they are indexed without a
            // check.
            EXPECT_EQ(s.carNumbers[i], c.cars[i]) << c.what << " car " << i + 1;
            EXPECT_EQ(s.times[i], c.times[i]) << c.what << " time " << i + 1;
        }
        EXPECT_EQ(buffer, c.rest) << c.what;
    }
    // The acknowledgement of the finish sheet of stage 3, number 12.
    ReceivedSheet s;
    Text line = "IW1ABC> @A[ 3[ 12[101[10.25.3[[[[[[[[";
    decodeSheetLine(line, SheetKind::finish, s);
    // The sheet number keeps its leading space through decoding, hence the two spaces before 12.
    EXPECT_EQ(composeAcknowledgement(s.sender, s.sheetNumber), "s IW1ABC RICEVUTO FOGLIO N.  12\r");
}

}  // namespace
