// The station's configuration page: what it shows, what the operator's edits
// make of the settings, and the link set-up it sends.
#include "station/config_page.h"

#include <gtest/gtest.h>

#include "console/errortrap.h"
#include "console/screen.h"
#include "station/tests/station_fixture.h"

namespace {

// Drives the configuration page with scripted keys and checks the screen, the settings and the
// texts handed to the driver. A test writes a configuration file or leaves it out, types the keys
// for all six fields, runs the page to its end and then looks at the results. The keys must be
// typed before the page starts, or from an action run while it waits, because the call returns
// only after the last field. Loops over several cases reset the settings first, so that a value
// left by one case cannot satisfy the next.
const Text kEsc = "\x1b";

class ConfigPageTest : public StationTest {
  protected:
    // Runs the page with `keys` typed (one key per character).
    void runPage(const Text& keys) {
        typeText(keys);
        stationConfigurationPage();
    }
};

TEST_F(ConfigPageTest, ShowsTitleFieldsAndLogoBeforeTheFirstEdit) {
    writeConfig(
        "NOMINATIVO IW2ABC\nSTAZIONE PARTENZA\nPROVA 3\nPONTE IW2RLY\nNET NODO\n"
        "DIREZIONE DIR\n");
    bool looked = false;
    // The first edit can only be seen from inside the page's wait, so the checks run as a waiter
    // action; `looked` proves that they ran at all.
    waiter.actions.push_back([&] {
        looked = true;
        EXPECT_EQ(rowText(1), "R.C.C.     PAGINA DI CONFIGURAZIONE" + Text(45, ' '));
        for (int column = 1; column <= 80; ++column) {
            EXPECT_EQ(colourAt(1, column), attribute(15, 1)) << column;
        }
        EXPECT_EQ(rowText(5, 5, 18), "NOMINATIVO >IW2ABC");
        EXPECT_EQ(rowText(6, 5, 20), "STAZIONE   >PARTENZA");
        // The number is offered with its sign position, " 3", and the blank after it is the cursor
        // cell.
        EXPECT_EQ(rowText(7, 5, 15), "PROVA      > 3 ");
        EXPECT_EQ(rowText(8, 5, 18), "PONTE      >IW2RLY");
        EXPECT_EQ(rowText(9, 5, 16), "NET        >NODO");
        EXPECT_EQ(rowText(10, 5, 15), "DIREZIONE  >DIR");
        EXPECT_EQ(colourAt(10, 5), attribute(15, 0));
        // The logo at row 16, column 40: the shadow line on top, the feet below.
        EXPECT_EQ(cellAt(16, 41).code, 177);
        EXPECT_EQ(cellAt(23, 40).code, 219);
        EXPECT_EQ(cellAt(24, 40).code, ' ');
        // The first field is being edited: its text yellow, the cursor cell after it.
        EXPECT_EQ(colourAt(5, 17), attribute(14, 0));
        // The label fills columns 5-16 and the six characters of the callsign 17-22, which puts
        // the cursor at 23.
        EXPECT_EQ(colourAt(5, 23), attribute(0, 15));
        // One Enter for each of the six fields; without them the page would go on waiting.
        typeText("\r\r\r\r\r\r");
    });
    stationConfigurationPage();
    EXPECT_TRUE(looked);
    EXPECT_EQ(settings.ownCall, "IW2ABC");
    EXPECT_EQ(settings.role, 1);
    EXPECT_EQ(settings.stage, 3);
    EXPECT_EQ(sheet.number, 1);
    EXPECT_EQ(errorFlag, 0);
}

TEST_F(ConfigPageTest, WithoutAFileShowsTheStartValues) {
    runPage("\r\r\r\r\r\r");
    EXPECT_EQ(rowText(6, 5, 19), "STAZIONE   >ARRIVO ");
    EXPECT_EQ(rowText(7, 5, 15), "PROVA      > 0 ");
    EXPECT_EQ(settings.role, 2);
    EXPECT_EQ(settings.stage, 0);
    // The missing file leaves the error flag set, yet the page runs on with its start values.
    EXPECT_EQ(errorFlag, 1);
    EXPECT_EQ(sheet.number, 1);
}

TEST_F(ConfigPageTest, LfOnlyCrOnlyAndDamagedFilesAreRead) {
    const Text cases[] = {
        "NOMINATIVO IW2ABC\nSTAZIONE PARTENZA\nPROVA 4\n",
        "NOMINATIVO IW2ABC\rSTAZIONE PARTENZA\rPROVA 4\r",
        "NOMINATIVO IW2ABC\r\nSTAZIONE PARTENZA\r\nPROVA 4",
        Text("\x01\xfe\0\x1b[2J\n", 8) + Text(100000, 'Z') + "\nSENZASPAZIO\n\n" +
            "NOMINATIVO IW2ABC\nSTAZIONE PARTENZA\nPROVA 4",
    };
    for (const Text& bytes : cases) {
        settings = StationSettings{};
        writeConfig(bytes);
        runPage("\r\r\r\r\r\r");
        EXPECT_EQ(settings.ownCall, "IW2ABC");
        EXPECT_EQ(settings.role, 1);
        EXPECT_EQ(settings.stage, 4);
    }
}

// A value longer than its field is shown cut to the field, and kept whole
// unless the operator changes what the field shows.
TEST_F(ConfigPageTest, LongValuesAreCutToTheirFields) {
    const Text longCall = "IW2ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    writeConfig("NOMINATIVO " + longCall + "\nPROVA 12345\nPONTE " + longCall + "\n");
    Text rows[6];
    waiter.actions.push_back([&] {
        for (int r = 0; r < 6; ++r) rows[r] = rowText(5 + r, 1, 40);
        // NOMINATIVO left as shown, PONTE shortened by one character.
        typeText("\r\r\r\b\r\r\r");
    });
    stationConfigurationPage();
    EXPECT_EQ(rows[0], "    NOMINATIVO >IW2ABCDEFG" + Text(14, ' '));
    EXPECT_EQ(rows[2], "    PROVA      > 123" + Text(20, ' '));
    EXPECT_EQ(rows[3], "    PONTE      >IW2ABCDEFG" + Text(14, ' '));
    EXPECT_EQ(rows[5], "    DIREZIONE  >" + Text(24, ' '));
    EXPECT_EQ(settings.ownCall, longCall);
    EXPECT_EQ(settings.stage, 12345);
    EXPECT_EQ(settings.relay, "IW2ABCDEF");
}

TEST_F(ConfigPageTest, AFileSavedWithTxtAddedIsNamed) {
    const Text notice = "crpost.cfg NON TROVATO: C'E' crpost.cfg.txt, VA RINOMINATO crpost.cfg";
    FILE* f = std::fopen("crpost.cfg.txt", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("NOMINATIVO IW2ABC\r\n", f);
    std::fclose(f);
    runPage("\r\r\r\r\r\r");
    EXPECT_EQ(rowText(3, 5, static_cast<int>(notice.size())), notice);
    EXPECT_EQ(colourAt(3, 5), attribute(12, 0));
    EXPECT_EQ(settings.ownCall, "");  // the file is named, not read

    writeConfig("NOMINATIVO IW2ABC\r\n");
    runPage("\r\r\r\r\r\r");
    EXPECT_EQ(rowText(3), Text(80, ' '));
    EXPECT_EQ(settings.ownCall, "IW2ABC");
}

TEST_F(ConfigPageTest, EditsDecideRoleAndStage) {
    struct Case {
        const char* roleKeys;   // typed in STAZIONE after its text is erased
        const char* stageKeys;  // typed in PROVA after its text is erased
        int16_t role;
        int16_t stage;
    };
    // Only the whole word "partenza", in any letter case, gives role 1; "partenz" and an empty
    // field give 2. In the stage, blanks inside the number are skipped ("1 2" is 12), an empty
    // text is 0, and halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
    const Case cases[] = {
        {"partenza", "12", 1, 12}, {"PARTENZA", "1 2", 1, 12}, {"Partenza", "-3", 1, -3},
        {"partenz", "", 2, 0},     {"", "2.5", 2, 2},          {"arrivo", "3.5", 2, 4},
    };
    for (const Case& c : cases) {
        settings = StationSettings{};
        // No file is written here, so this 9 is what the page offers and the two backspaces erase.
        settings.stage = 9;
        // STAZIONE shows "ARRIVO" (6 characters), PROVA " 9" (2).
        runPage(Text("\r") + Text(6, '\b') + c.roleKeys + "\r" + "\b\b" + c.stageKeys + "\r\r\r\r");
        EXPECT_EQ(settings.role, c.role) << c.roleKeys;
        EXPECT_EQ(settings.stage, c.stage) << c.stageKeys;
    }
}

TEST_F(ConfigPageTest, RefusedStageKeepsTheEarlierValue) {
    // 40000 does not fit the 16-bit stage, so the 7 of the line before it stands.
    writeConfig("PROVA 7\nPROVA 40000\n");
    runPage("\r\r\r\r\r\r");
    EXPECT_EQ(rowText(7, 5, 15), "PROVA      > 7 ");
    EXPECT_EQ(settings.stage, 7);
    EXPECT_EQ(errorFlag, 1);

    // Typed over " 7": 9E9, refused; the stage stays as the file left it.
    settings = StationSettings{};
    // The file is still in place, so the page reads 7 again before the typed value is refused.
    errorFlag = 0;
    runPage("\r\r\b\b9E9\r\r\r\r");
    EXPECT_EQ(settings.stage, 7);
    EXPECT_EQ(errorFlag, 1);
}

TEST_F(ConfigPageTest, TabMovesOnLikeEnter) {
    writeConfig("NOMINATIVO IW2ABC\nNET NODO\n");
    runPage("\t\t\t\t\t\t");
    EXPECT_EQ(settings.ownCall, "IW2ABC");
    EXPECT_EQ(settings.node, "NODO");
    // Three set-up lines and a single connect, as no relay is named.
    EXPECT_EQ(driver.sentTexts().size(), 4u);
}

TEST_F(ConfigPageTest, LinkSetUpBytes) {
    struct Case {
        const char* file;
        const char* keys;
        std::vector<Text> connect;  // the lines after "s 1", "d" and "i "
    };
    // A relay that differs from the node gets the connect with ESC, and the node's follows as a
    // plain line without it. Equal names give one connect. The comparison heeds letter case, so
    // "nodo" and "NODO" count as two stations. With no node named, the "C " line still goes out
    // with nothing after the blank.
    const Case cases[] = {
        {"NET NODO\n", "\r\r\r\r\r\r", {kEsc + "C NODO\r"}},
        {"PONTE NODO\nNET NODO\n", "\r\r\r\r\r\r", {kEsc + "C NODO\r"}},
        {"PONTE IW2RLY\nNET NODO\n", "\r\r\r\r\r\r", {kEsc + "C IW2RLY\r", "C NODO\r"}},
        // A relay typed in lower case differs from the node in letter case only.
        {"PONTE NODO\nNET NODO\n", "\r\r\r\b\b\b\bnodo\r\r\r", {kEsc + "C nodo\r", "C NODO\r"}},
        {"PONTE IW2RLY\n", "\r\r\r\r\r\r", {kEsc + "C IW2RLY\r", "C \r"}},
        {"", "\r\r\r\r\r\r", {kEsc + "C \r"}},
    };
    for (const Case& c : cases) {
        settings = StationSettings{};
        // The driver's record would otherwise still hold the lines of the case before.
        forgetSent();
        writeConfig(Text("NOMINATIVO IW2ABC\n") + c.file);
        runPage(c.keys);
        std::vector<Text> expected = {kEsc + "s 1\r", kEsc + "d\r", kEsc + "i IW2ABC\r"};
        expected.insert(expected.end(), c.connect.begin(), c.connect.end());
        EXPECT_EQ(driver.sentTexts(), expected) << c.file;
    }
}

TEST_F(ConfigPageTest, CallsignsTypedInLowerCaseGoOutAsTyped) {
    runPage("iw2abc\r\r\r\rnodo\r\r");
    // Index 2 is the callsign line, after "s 1" and "d"; index 3 is the connect.
    EXPECT_EQ(driver.sentTexts()[2], kEsc + "i iw2abc\r");
    EXPECT_EQ(driver.sentTexts()[3], kEsc + "C nodo\r");
}

TEST_F(ConfigPageTest, NothingIsWrittenToTheFile) {
    const Text bytes = "nominativo iw2abc\r\nPROVA 3\r\n";
    writeConfig(bytes);
    runPage("\b\b\b\b\b\bIW9ZZZ\rPARTENZA\r\b\b5\r\r\r\r");
    EXPECT_EQ(settings.ownCall, "IW9ZZZ");
    FILE* f = std::fopen("crpost.cfg", "rb");
    ASSERT_NE(f, nullptr);
    char buf[100];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    // Compared byte for byte, so even a rewrite that changed only letter case or line ends would
    // show.
    EXPECT_EQ(Text(buf, n), bytes);
}

}  // namespace
