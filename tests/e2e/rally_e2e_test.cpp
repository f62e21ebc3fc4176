// A whole rally on one machine: crnode with the nodes NET and PONTE, race
// direction's crbase and the controls' crpost, each in a terminal of its own
// (tmux), all over the agw: driver. A sheet typed at a control must reach race
// direction's screen, "LOG" and printer, and its acknowledgement must come
// back to the control.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/crnode_process.h"
#include "tests/support/file_text.h"
#include "tests/support/tmux_session.h"

namespace {

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// True once the process has gone or is a zombie (within five seconds); the
// terminal's own bookkeeping of its end may lag behind.
bool hasEnded(int pid) {
    // A hundred looks, 50 ms apart, make up the five seconds. The file is opened afresh each time,
    // since the state has to be read anew.
    for (int i = 0; i < 100; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The state letter follows the command name, which stands in parentheses and may hold
        // spaces or a ')' of its own, so the search is for the last ')'. In "812 (crbase) Z 1" the
        // letter is two characters after it.
        const size_t close = text.rfind(')');
        // Empty text means that the entry could not be read because the process has gone. A zombie
        // keeps its entry until its parent collects it, so the letter Z has to count as ended too.
        if (text.empty() ||
            (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')) {
            return true;
        }
        pause(50);
    }
    return false;
}

// Captures until `needle` shows at least `count` times, for ten seconds at most.
bool waitForCount(TmuxSession& s, const std::string& needle, size_t count) {
    for (int i = 0; i < 200; ++i) {
        if (countOf(s.capture(), needle) >= count) return true;
        pause(50);
    }
    return false;
}

// Gives each test a temporary folder with one working directory per program, and a crnode of its
// own. The terminals are locals of the test body, so they are destroyed before TearDown stops
// crnode and deletes the folder they work in.
class Rally : public ::testing::Test {
  protected:
    std::string folder;
    std::unique_ptr<CrnodeProcess> node;

    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/rally-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        for (const char* d : {"direzione", "partenza", "arrivo"}) {
            std::filesystem::create_directory(folder + "/" + d);
        }
        std::ofstream(folder + "/direzione/crbase.cfg") << "DIREZIONE DIREZ\nNET NET\n";
        std::ofstream(folder + "/partenza/crpost.cfg")
            << "NOMINATIVO PART1\nSTAZIONE PARTENZA\nPROVA 1\nNET NET\nDIREZIONE DIREZ\n";
        // The PONTE line is what sends this control through the relay; the start control's file
        // has none and connects straight to NET.
        std::ofstream(folder + "/arrivo/crpost.cfg")
            << "NOMINATIVO ARR1\nSTAZIONE ARRIVO\nPROVA 1\n"
               "PONTE PONTE\nNET NET\nDIREZIONE DIREZ\n";
        node = std::make_unique<CrnodeProcess>(
            CR_BIN_DIR "/crnode", std::vector<std::string>{"--node", "NET", "--node", "PONTE"});
        ASSERT_TRUE(node->ok());
    }
    void TearDown() override {
        node.reset();
        std::filesystem::remove_all(folder);
    }

    // Asks the running node for its driver string, so it can only be called while `node` is set.
    // The configuration files are found through the working directory, `sub`.
    TmuxOptions options(const std::string& sub) const {
        TmuxOptions o;
        o.cwd = folder + "/" + sub;
        o.env = {"CR_DRIVER=" + node->driver(), "CR_PRINTER=" + folder + "/direzione/paper"};
        return o;
    }

    // Race direction through its configuration page, connected to NET.
    std::unique_ptr<TmuxSession> startRaceDirection() {
        // With exec the program takes the place of the shell, so the pane's process id is that of
        // crbase itself. The test that kills race direction depends on this.
        return startRaceDirectionPane("exec " CR_BIN_DIR "/crbase", options("direzione"));
    }

    // A control through its configuration page, connected to NET (directly
    // or through the relay).
    std::unique_ptr<TmuxSession> startControl(const std::string& sub) {
        // The awaited text leaves out what stands before CONNECTED, so it fits both a direct link
        // and one made through the relay.
        return startControlPane("exec " CR_BIN_DIR "/crpost", options(sub), "CONNECTED to NET");
    }
};

TEST_F(Rally, FinishSheetThroughTheRelayReachesRaceDirectionAndIsAcknowledged) {
    auto race = startRaceDirection();
    auto finish = startControl("arrivo");
    ASSERT_TRUE(finish->waitForText("CONNECTED to PONTE")) << finish->lastCapture;

    ASSERT_TRUE(typeSheet(*finish, true, {"101", "102"}, {"10.25.3", "10.26.0"}, "nebbia fitta",
                          "tutto ok"))
        << finish->lastCapture;

    ASSERT_TRUE(finish->waitForText("DIREZ> RICEVUTO FOGLIO N.  1")) << finish->lastCapture;
    EXPECT_TRUE(finish->waitForText("NUMERO FOGLIO 2")) << finish->lastCapture;
    // After the stage and sheet numbers come five pairs of car and time. Two pairs are filled
    // here, so the three empty rows leave six '[' at the end.
    ASSERT_TRUE(race->waitForText("ARR1> @A[ 1[ 1[101[10.25.3[102[10.26.0[[[[[["))
        << race->lastCapture;
    const std::string screen = race->capture();
    for (const char* shown : {"NOTE:nebbia fitta", "MSG:tutto ok", "MESSAGGIO DA ARR1",
                              "ARRIVO PROVA n.  1   FOGLIO n. 1", "1) 101   TEMPO  10.25.3",
                              "2) 102   TEMPO  10.26.0", "ARR1> %nebbia fitta", "ARR1> tutto ok"}) {
        EXPECT_NE(screen.find(shown), std::string::npos) << shown << "\n" << screen;
    }

    const std::string log = fileText(folder + "/direzione/LOG");
    // "LOG" ends its lines with a bare CR, while the printer file checked below has CR LF. A
    // leading \r in a needle proves that the text starts a line, and so is not the tail of the raw
    // "ARR1> " line.
    for (const char* logged :
         {"\rNOTE:nebbia fitta\r", "\rMSG:tutto ok\r", "ARRIVO PROVA n.  1   FOGLIO n. 1\r",
          "1) 101   TEMPO  10.25.3\r2) 102   TEMPO  10.26.0\r3)    TEMPO  \r",
          "ARR1> %nebbia fitta\r", "ARR1> tutto ok\r",
          "ARR1> @A[ 1[ 1[101[10.25.3[102[10.26.0[[[[[[\r"}) {
        EXPECT_NE(log.find(logged), std::string::npos) << logged;
    }
    const std::string paper = fileText(folder + "/direzione/paper");
    EXPECT_NE(paper.find("NOTE:nebbia fitta\r\n"), std::string::npos) << paper;
    EXPECT_NE(paper.find("ARRIVO PROVA n.  1   FOGLIO n. 1\r\n\n1) 101   TEMPO  10.25.3\r\n"),
              std::string::npos)
        << paper;
    EXPECT_EQ(paper.find("tutto ok"), std::string::npos) << "a message is never printed";
}

TEST_F(Rally, StartSheetStraightToNet) {
    auto race = startRaceDirection();
    auto start = startControl("partenza");

    ASSERT_TRUE(typeSheet(*start, false, {"7", "8"}, {}, "", "")) << start->lastCapture;

    ASSERT_TRUE(start->waitForText("DIREZ> RICEVUTO FOGLIO N.  1")) << start->lastCapture;
    // A start sheet has no times, but their fields are still sent empty: "7[[8[" is car 7, no
    // time, car 8.
    ASSERT_TRUE(race->waitForText("PART1> @P[ 1[ 1[7[[8[[[[[[[")) << race->lastCapture;
    EXPECT_NE(race->lastCapture.find("PARTENZA PROVA n.  1   FOGLIO n. 1"), std::string::npos);
    const std::string paper = fileText(folder + "/direzione/paper");
    EXPECT_NE(paper.find("1) 7\r\n2) 8\r\n3) \r\n"), std::string::npos) << paper;
}

TEST_F(Rally, RaceDirectionKilledMidTrafficKeepsInLogAllItShowed) {
    auto race = startRaceDirection();
    auto start = startControl("partenza");
    const std::string pid = race->query("#{pane_pid}");
    ASSERT_FALSE(pid.empty());

    // Sends cars 10, 20 and 30 on sheets 1 to 3. Waiting for the next sheet number makes sure that
    // the control has moved on before more is typed.
    for (int sheet = 1; sheet <= 3; ++sheet) {
        ASSERT_TRUE(typeSheet(*start, false, {std::to_string(10 * sheet)}, {},
                              "c" + std::to_string(sheet), "m" + std::to_string(sheet)))
            << start->lastCapture;
        ASSERT_TRUE(start->waitForText("NUMERO FOGLIO " + std::to_string(sheet + 1)))
            << start->lastCapture;
    }
    ASSERT_TRUE(race->waitForText("PART1> @P[ 1[ 3[30[[[[[[[[[")) << race->lastCapture;
    // One more sheet on its way while race direction is killed.
    ASSERT_TRUE(typeSheet(*start, false, {"40"}, {}, "c4", "m4")) << start->lastCapture;
    // Short on purpose: the fourth sheet may be at any point of its way when the kill comes, so
    // nothing below expects it to have arrived.
    pause(30);
    // The screen is read before the kill, so every row in it was shown by a live crbase. SIGKILL
    // cannot be caught, so no flush on exit can help: the rows must have been written to "LOG"
    // already.
    const std::vector<std::string> shown = windowRows(race->capture());
    ASSERT_EQ(kill(std::stoi(pid), SIGKILL), 0);
    ASSERT_TRUE(hasEnded(std::stoi(pid)));

    // Without a minimum number of rows, a blank capture would let the loop below pass without
    // checking anything.
    ASSERT_GE(shown.size(), 10u);
    const std::string log = fileText(folder + "/direzione/LOG");
    for (const std::string& row : shown) {
        EXPECT_NE(log.find(row), std::string::npos) << "shown but not in LOG: " << row;
    }
}

TEST_F(Rally, ControlSurvivesACrnodeRestartAndTheOperatorReconnects) {
    auto race = startRaceDirection();
    auto start = startControl("partenza");
    // Both programs were started with this port in CR_DRIVER, so the new crnode must listen on the
    // same one for them to find it again.
    const int port = node->port();

    // The explicit stop is needed: the assignment below builds the new process before it destroys
    // the old object, and the port has to be free by then.
    node->stop();
    ASSERT_TRUE(start->waitForText("*** TNC LOST")) << start->lastCapture;
    ASSERT_TRUE(race->waitForText("*** TNC LOST")) << race->lastCapture;
    node = std::make_unique<CrnodeProcess>(
        CR_BIN_DIR "/crnode", std::vector<std::string>{"--node", "NET", "--node", "PONTE"}, port);
    ASSERT_TRUE(node->ok());
    ASSERT_TRUE(start->waitForText("*** TNC RESTORED", 20000)) << start->lastCapture;
    ASSERT_TRUE(race->waitForText("*** TNC RESTORED", 20000)) << race->lastCapture;

    // The radio link has to be connected again, from the main screen: ESC, the
    // command, Enter, as on a real TNC.
    for (TmuxSession* s : {race.get(), start.get()}) {
        s->sendKeys({"Escape"});
        // An ESC followed at once by a letter can be read by a terminal program as Alt with that
        // letter, so the C must come clearly later.
        pause(100);
        s->sendText("C NET");
        s->sendKeys({"Enter"});
    }
    for (TmuxSession* s : {race.get(), start.get()}) {
        // The first connection may still be on the screen, so one match would prove nothing; the
        // second is the new link.
        EXPECT_TRUE(waitForCount(*s, "(1) CONNECTED to NET", 2)) << s->lastCapture;
    }

    ASSERT_TRUE(typeSheet(*start, false, {"5"}, {}, "", "")) << start->lastCapture;
    ASSERT_TRUE(start->waitForText("DIREZ> RICEVUTO FOGLIO N.  1")) << start->lastCapture;
    // The sheet number is still 1, as nothing was sent before the restart.
    ASSERT_TRUE(race->waitForText("PART1> @P[ 1[ 1[5[[[[[[[[[")) << race->lastCapture;
}

}  // namespace
