// One finish sheet through a whole rally; see rally_sheet.h.
#include "tests/support/rally_sheet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/tmux_session.h"

std::string withoutTimes(const std::string& text) {
    // Two blanks must stand between date and time: "05-03-2024  14:07:09" becomes "DATE  TIME".
    // Stage times such as 11.02.7 do not match and stay, so a comparison still covers them.
    return std::regex_replace(
        text, std::regex("[0-9]{2}-[0-9]{2}-[0-9]{4}  [0-9]{2}:[0-9]{2}:[0-9]{2}"), "DATE  TIME");
}

std::string makeRallyFolders(const std::string& root) {
    std::filesystem::create_directories(root + "/direzione");
    std::filesystem::create_directories(root + "/arrivo");
    // Each stream is a temporary, closed at the end of its statement, so the configurations are
    // complete on disk before a program starts.
    std::ofstream(root + "/direzione/crbase.cfg") << "DIREZIONE DIREZ\nNET NET\n";
    std::ofstream(root + "/arrivo/crpost.cfg")
        << "NOMINATIVO ARR1\nSTAZIONE ARRIVO\nPROVA 3\nNET NET\nDIREZIONE DIREZ\n";
    return root;
}

void sendFinishSheet(const std::string& root, const std::string& raceCommand,
                     const std::string& controlCommand, CrnodeProcess& node,
                     const std::string& comment, const std::string& message, int slowMs) {
    TmuxOptions o;
    o.env = {"CR_DRIVER=" + node.driver()};
    o.cwd = root + "/direzione";
    // With exec the program takes the shell's place in the pane. When an ASSERT returns early, the
    // session's destructor ends the program.
    TmuxSession race("exec " + raceCommand, o);
    ASSERT_TRUE(race.waitForText("NET        >NET", slowMs)) << race.lastCapture;
    race.sendKeys({"Enter", "Enter", "Enter"});
    ASSERT_TRUE(race.waitForText("(1) CONNECTED to NET", 20000)) << race.lastCapture;

    // Only the folder changes; the copied environment keeps CR_DRIVER, so both programs reach the
    // same node.
    o.cwd = root + "/arrivo";
    TmuxSession control("exec " + controlCommand, o);
    ASSERT_TRUE(control.waitForText("DIREZIONE  >DIREZ", slowMs)) << control.lastCapture;
    for (int i = 0; i < 6; ++i) control.sendKeys({"Enter"});
    ASSERT_TRUE(control.waitForText("CONNECTED to NET", 20000)) << control.lastCapture;
    ASSERT_TRUE(typeSheet(control, true, {"17", "4", "251"}, {"11.02.7", "11.03.0", "11.05.9"},
                          comment, message))
        << control.lastCapture;
    ASSERT_TRUE(control.waitForText("DIREZ> RICEVUTO FOGLIO N.  1", 20000)) << control.lastCapture;
    // Stage 3, sheet 1, then car and time for five lines: the three cars fill three, and the two
    // empty lines leave the four closing brackets.
    ASSERT_TRUE(race.waitForText("ARR1> @A[ 3[ 1[17[11.02.7[4[11.03.0[251[11.05.9[[[[", 20000))
        << race.lastCapture;
    // EXPECT from here on, so that a miss still lets both programs get their ALT-X and end in
    // order.
    EXPECT_TRUE(race.waitForText("1) 17   TEMPO  11.02.7")) << race.lastCapture;
    race.sendKeys({"M-x"});
    EXPECT_TRUE(race.waitForExit(30000)) << race.lastCapture;
    control.sendKeys({"M-x"});
    EXPECT_TRUE(control.waitForExit(30000)) << control.lastCapture;
}
