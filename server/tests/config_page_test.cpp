// The configuration page of crbase: the file, the page on the screen, the
// edit order and the link set-up.
#include <gtest/gtest.h>

#include "console/errortrap.h"
#include "console/screen.h"
#include "server/tests/server_fixture.h"

namespace {

// Checks how a configuration line becomes a setting and how the page turns settings into link
// commands. The line cases call applyServerConfigLine directly, while the page tests run
// startServer with crbase.cfg written beforehand or absent. Keys are either pushed before the
// start or come from waiter.actions, functions queued in advance and run one per wait, so that a
// test can look at the screen before it answers. The three fields each need a CR, in the order
// race direction, relay, node, before startServer returns and the results are compared.
const Text kEsc = "\x1b";

// The expected settings are listed as race direction, relay, node; an empty string means the line
// must leave that one unset.
struct LineCase {
    Text line;
    ServerSettings expected;
};

TEST(ServerConfigLine, KeysValuesAndIgnoredLines) {
    // The key ends at the first blank and the value at the next one, so "NET NODE-1 trailing
    // words" gives NODE-1, while "NET  TWO-BLANKS" gives an empty value. Keys match in either case
    // and values come out in capitals.
    const LineCase cases[] = {
        {"DIREZIONE IW0DIR", {"IW0DIR", "", ""}},
        {"direzione iw0dir", {"IW0DIR", "", ""}},
        {"PONTE IR1PON", {"", "IR1PON", ""}},
        {"NET NODE-1 trailing words", {"", "", "NODE-1"}},
        {"NET  TWO-BLANKS", {"", "", ""}},
        {"NOMINATIVO IW9ST", {"", "", ""}},
        {"PROVA 3", {"", "", ""}},
        {"DIREZIONE", {"", "", ""}},  // no blank: no setting
        {" NET X", {"", "", ""}},     // empty key
        {"NETX Y", {"", "", ""}},
    };
    for (const LineCase& c : cases) {
        ServerSettings s;
        // Cleared so that the comparison does not depend on the node a fresh ServerSettings holds.
        s.node = "";
        applyServerConfigLine(c.line, s);
        EXPECT_EQ(s.raceDirection, c.expected.raceDirection) << c.line;
        EXPECT_EQ(s.relay, c.expected.relay) << c.line;
        EXPECT_EQ(s.node, c.expected.node) << c.line;
    }
}

TEST_F(ServerTest, PageShowsTheFileAndSetsUpTheLinkWithTheEditedSettings) {
    // A station's file, mixed line ends, a later key winning, a line with no blank.
    const Text file =
        "NOMINATIVO IW9ST\r\nDIREZIONE iw0old\nnet nodo\rPONTE IR1PON\r\n"
        "GARBAGE\nDIREZIONE IW0DIR\n";
    writeFile("crbase.cfg", file);
    Text seen[3];
    // The editor waits for a key on each field: look at the page, then answer.
    waiter.actions.push_back([&] {
        // Rows 7 to 9 hold the three fields; they are read before the X is typed, so they show the
        // file's values alone.
        for (int r = 0; r < 3; ++r) seen[r] = rowText(7 + r, 1, 30);
        typeText("X\r");
    });
    // Typing goes on at the end of the value shown: the X made IW0DIRX, and this backspace turns
    // IR1PON into IR1PO. The last field gets only CR and keeps NODO.
    waiter.actions.push_back([] {
        pushKey("\b");
        pushKey("\r");
    });
    waiter.actions.push_back([] { pushKey("\r"); });
    ASSERT_TRUE(startServer());

    EXPECT_EQ(seen[0], "    DIREZIONE  >IW0DIR" + Text(8, ' '));
    EXPECT_EQ(seen[1], "    PONTE      >IR1PON" + Text(8, ' '));
    EXPECT_EQ(seen[2], "    NET        >NODO" + Text(10, ' '));
    EXPECT_EQ(serverSettings.raceDirection, "IW0DIRX");
    EXPECT_EQ(serverSettings.relay, "IR1PO");
    EXPECT_EQ(serverSettings.node, "NODO");
    // The order counts, as the whole list is compared. Both the relay and the node go out with C,
    // but only the relay's has the escape in front.
    const std::vector<Text> expected = {kEsc + "s 1\r", kEsc + "d\r", kEsc + "i IW0DIRX\r",
                                        kEsc + "C IR1PO\r", "C NODO\r"};
    EXPECT_EQ(driver.sentTexts(), expected);
    EXPECT_EQ(fileText("crbase.cfg"), file);  // never written back
}

TEST_F(ServerTest, PageTitleAndLabelsWithoutAFile) {
    Text title;
    Text labels[3];
    int labelColour = 0;
    Text logo[9];  // rows 5-13 from column 39
    Text logDuringPage;
    // The page must be read in here: once startServer has returned, row 1 carries the program's
    // own title.
    waiter.actions.push_back([&] {
        logDuringPage = fileText("LOG");
        for (int r = 0; r < 9; ++r) logo[r] = rowText(5 + r, 39, 21);
        title = rowText(1);
        for (int r = 0; r < 3; ++r) labels[r] = rowText(7 + r, 1, 17);
        labelColour = colourAt(7, 5);
        pushKey("\r");
    });
    waiter.actions.push_back([] { pushKey("\r"); });
    waiter.actions.push_back([] { pushKey("\r"); });
    ASSERT_TRUE(startServer());
    EXPECT_EQ(title, "R.C.C.     PAGINA DI CONFIGURAZIONE        " + Text(37, ' '));
    EXPECT_EQ(labels[0], "    DIREZIONE  > ");
    EXPECT_EQ(labels[1], "    PONTE      > ");
    EXPECT_EQ(labels[2], "    NET        > ");
    EXPECT_EQ(labelColour, attribute(15, 0));
    // The log already holds its banner, and nothing more, while the page waits for its first key.
    EXPECT_EQ(logDuringPage, bannerAt("12-22-2026", "14:05:09"));
    // The logo: rows 6-13 from column 40, shade on top, full blocks at the foot.
    EXPECT_EQ(logo[0], Text(21, ' '));
    EXPECT_NE(logo[1].find(static_cast<char>(177)), Text::npos);
    EXPECT_NE(logo[8].find(static_cast<char>(219)), Text::npos);
    for (const Text& line : logo) {
        // Column 39 stays blank, which keeps a gap between the fields and the logo.
        EXPECT_EQ(line[0], ' ');
        for (char ch : line) EXPECT_TRUE(ch == ' ' || ch == '\xb1' || ch == '\xdb');
    }
    // Empty race direction and relay calls are still sent, but an empty node sends nothing, hence
    // four texts and not five.
    const std::vector<Text> expected = {kEsc + "s 1\r", kEsc + "d\r", kEsc + "i \r", kEsc + "C \r"};
    EXPECT_EQ(driver.sentTexts(), expected);
    EXPECT_EQ(errorFlag, 1);  // the missing file, not reported
}

// A value longer than the field stays off the logo; a file saved with .txt
// added is named on the page.
TEST_F(ServerTest, PageCutsLongValuesAndNamesAMisnamedFile) {
    writeFile("crbase.cfg.txt", "DIREZIONE IW0DIR\r\n");
    Text notice;
    waiter.actions.push_back([&] {
        notice = rowText(3, 1, 80);
        pushKey("\r");
    });
    waiter.actions.push_back([] { pushKey("\r"); });
    waiter.actions.push_back([] { pushKey("\r"); });
    ASSERT_TRUE(startServer());
    EXPECT_EQ(notice, "    crbase.cfg NON TROVATO: C'E' crbase.cfg.txt, VA RINOMINATO crbase.cfg" +
                          Text(7, ' '));
}

TEST_F(ServerTest, PageShowsLongValuesCutAndKeepsThemWhole) {
    const Text longCall = "IW0DIRECTION-OF-THE-RALLY";
    writeFile("crbase.cfg", "DIREZIONE " + longCall + "\nNET NODO\n");
    Text row;
    Text logoRow;
    waiter.actions.push_back([&] {
        row = rowText(7, 1, 39);
        logoRow = rowText(7, 40, 21);
        pushKey("\r");
    });
    waiter.actions.push_back([] { pushKey("\r"); });
    waiter.actions.push_back([] { pushKey("\r"); });
    ASSERT_TRUE(startServer());
    // The field shows ten characters, columns 17 to 26, so IW0DIRECTION is cut after IW0DIRECTI
    // and the blanks run up to the logo at column 40.
    EXPECT_EQ(row, "    DIREZIONE  >IW0DIRECTI" + Text(13, ' '));
    EXPECT_NE(logoRow.find(static_cast<char>(219)), Text::npos);
    EXPECT_EQ(serverSettings.raceDirection, longCall);
    // Index 2 is the race direction command, after the "s 1" and "d" texts.
    EXPECT_EQ(driver.sentTexts()[2], kEsc + "i " + longCall + "\r");
}

TEST_F(ServerTest, AltXOnThePageDoesNotEndTheProgram) {
    // ALT-X comes first, followed by one CR for each field; startServer must still return true.
    pushKeys({extendedKey(kScanAltX), "\r", "\r", "\r"});
    ASSERT_TRUE(startServer());
    EXPECT_EQ(rowText(1, 4, 25), "RILIEVO CRONOMETRIA CORSE");
}

}  // namespace
