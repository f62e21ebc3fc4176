// A rally over the air: two real TNCs (Direwolf) on the simulated 1200-baud
// channel of the radio loop, set up as README-radio.md tells. crnode puts the
// nodes NET (IW0DIR-1) and PONTE (IW0DIR-2) on the air through TNC A, race
// direction's crbase (IW0DIR) is on crnode's own AGW port, and a finish
// control's crpost (IW0ARR-1) is on TNC B, reaching the nodes by radio through
// the relay. Each program runs in a terminal of its own (tmux).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/file_text.h"
#include "tests/support/radio_loop.h"
#include "tests/support/radio_node.h"
#include "tests/support/tmux_session.h"

namespace {

constexpr int kAirMs = 30000;  // one exchange over the air, generously

class RadioRally : public ::testing::Test {
  protected:
    void SetUp() override {
        if (RadioLoop::findDirewolf().empty()) {
            GTEST_SKIP() << "direwolf is not installed (apt-get install -y direwolf): "
                            "the real-radio test is skipped, not passed";
        }
    }

    // The loop (with extra channel lines) and the folders of race direction
    // and the finish control.
    void startLoop(const std::string& extraTiming = "") {
        RadioLoopOptions options{CR_BIN_DIR "/audio_relay"};
        options.channelConfig += extraTiming;
        loop = std::make_unique<RadioLoop>(options);
        std::string error;
        ASSERT_TRUE(loop->start(error)) << error;
        folder = loop->folder();
        std::filesystem::create_directory(folder + "/direzione");
        std::filesystem::create_directory(folder + "/arrivo");
    }

    void startNode() {
        std::string error;
        ASSERT_TRUE(node.start(CR_BIN_DIR "/crnode",
                               {"--node", "IW0DIR-1", "--node", "IW0DIR-2", "--tnc",
                                "agw:127.0.0.1:" + std::to_string(loop->agwPort(0))},
                               folder, 1, error))
            << error << loop->logs();
    }

    void TearDown() override {
        control.reset();
        race.reset();
        node.process.stop();
        loop.reset();
    }

    std::string logs() const { return node.logText() + (loop ? loop->logs() : ""); }

    // Race direction through its configuration page, connected to NET.
    void startRaceDirection() {
        std::ofstream(folder + "/direzione/crbase.cfg") << "DIREZIONE IW0DIR\nNET IW0DIR-1\n";
        TmuxOptions o;
        o.cwd = folder + "/direzione";
        o.env = {"CR_DRIVER=agw:127.0.0.1:" + std::to_string(node.port),
                 "CR_PRINTER=" + folder + "/direzione/paper"};
        race = std::make_unique<TmuxSession>("exec " CR_BIN_DIR "/crbase", o);
        ASSERT_TRUE(race->waitForText("NET        >IW0DIR-1")) << race->lastCapture;
        race->sendKeys({"Enter", "Enter", "Enter"});
        ASSERT_TRUE(race->waitForText("(1) CONNECTED to IW0DIR-1")) << race->lastCapture;
    }

    // The finish control on TNC B through its configuration page.
    void startControl(const std::string& config) {
        std::ofstream(folder + "/arrivo/crpost.cfg") << config;
        TmuxOptions o;
        o.cwd = folder + "/arrivo";
        o.env = {"CR_DRIVER=agw:127.0.0.1:" + std::to_string(loop->agwPort(1))};
        control = std::make_unique<TmuxSession>("exec " CR_BIN_DIR "/crpost", o);
        ASSERT_TRUE(control->waitForText("DIREZIONE  >")) << control->lastCapture;
        for (int i = 0; i < 6; ++i) control->sendKeys({"Enter"});
    }

    // Types a finish sheet as an operator does.
    void typeSheet(const std::vector<std::string>& cars, const std::vector<std::string>& times,
                   const std::string& comment, const std::string& message) {
        ASSERT_TRUE(::typeSheet(*control, true, cars, times, comment, message))
            << control->lastCapture;
    }

    std::unique_ptr<RadioLoop> loop;
    RadioNode node;
    std::string folder;
    std::unique_ptr<TmuxSession> race;
    std::unique_ptr<TmuxSession> control;
};

TEST_F(RadioRally, FinishSheetGoesOverTheAirAndItsAcknowledgementComesBack) {
    ASSERT_NO_FATAL_FAILURE(startLoop());
    ASSERT_NO_FATAL_FAILURE(startNode());
    ASSERT_NO_FATAL_FAILURE(startRaceDirection());
    ASSERT_NO_FATAL_FAILURE(
        startControl("NOMINATIVO IW0ARR-1\nSTAZIONE ARRIVO\nPROVA 3\nPONTE IW0DIR-2\nNET "
                     "IW0DIR-1\nDIREZIONE IW0DIR\n"));
    ASSERT_TRUE(control->waitForText("(1) CONNECTED to IW0DIR-2", kAirMs))
        << control->lastCapture << logs();
    ASSERT_TRUE(control->waitForText("*** CONNECTED to IW0DIR-1", kAirMs))
        << control->lastCapture << logs();

    ASSERT_NO_FATAL_FAILURE(typeSheet({"101", "102"}, {"10.25.3", "10.26.0"}, "nebbia fitta", ""));

    const std::string sheet = "IW0ARR-1> @A[ 3[ 1[101[10.25.3[102[10.26.0[[[[[[";
    ASSERT_TRUE(race->waitForText(sheet, kAirMs)) << race->lastCapture << logs();
    ASSERT_TRUE(control->waitForText("IW0DIR> RICEVUTO FOGLIO N.  1", kAirMs))
        << control->lastCapture << logs();
    EXPECT_TRUE(control->waitForText("NUMERO FOGLIO 2")) << control->lastCapture;

    const std::string screen = race->capture();
    for (const char* shown :
         {"NOTE:nebbia fitta", "IW0ARR-1> %nebbia fitta", "ARRIVO PROVA n.  3   FOGLIO n. 1",
          "1) 101   TEMPO  10.25.3", "2) 102   TEMPO  10.26.0"}) {
        EXPECT_NE(screen.find(shown), std::string::npos) << shown << "\n" << screen;
    }
    const std::string log = fileText(folder + "/direzione/LOG");
    for (const std::string& logged :
         {std::string("IW0ARR-1> %nebbia fitta\r"), std::string("\rNOTE:nebbia fitta\r"),
          sheet + "\r", std::string("ARRIVO PROVA n.  3   FOGLIO n. 1\r"),
          std::string("1) 101   TEMPO  10.25.3\r2) 102   TEMPO  10.26.0\r3)    TEMPO  \r")}) {
        EXPECT_NE(log.find(logged), std::string::npos) << logged << "\nLOG:\n" << log;
    }
    const std::string paper = fileText(folder + "/direzione/paper");
    EXPECT_NE(paper.find("NOTE:nebbia fitta\r\n"), std::string::npos) << paper;
    EXPECT_NE(paper.find("ARRIVO PROVA n.  3   FOGLIO n. 1\r\n\n1) 101   TEMPO  10.25.3\r\n"
                         "2) 102   TEMPO  10.26.0\r\n"),
              std::string::npos)
        << paper;

    // The control ends: its link is taken down on the air before it lets go
    // of its TNC, so race direction's node knows at once that it has gone.
    control->sendKeys({"M-x"});
    ASSERT_TRUE(control->waitForExit()) << control->lastCapture;
    bool gone = false;
    for (int i = 0; i < 10 && !gone; ++i) {
        race->sendText("s IW0ARR-1 ci sei");
        race->sendKeys({"Enter"});
        gone = race->waitForText("*** IW0ARR-1 not connected", 500);
    }
    EXPECT_TRUE(gone) << race->lastCapture << logs();
}

TEST_F(RadioRally, ControlWhoseTncRestartsConnectsAgainAndSendsOn) {
    ASSERT_NO_FATAL_FAILURE(startLoop());
    ASSERT_NO_FATAL_FAILURE(startNode());
    ASSERT_NO_FATAL_FAILURE(startRaceDirection());
    ASSERT_NO_FATAL_FAILURE(
        startControl("NOMINATIVO IW0ARR-1\nSTAZIONE ARRIVO\nPROVA 3\nPONTE IW0DIR-2\nNET "
                     "IW0DIR-1\nDIREZIONE IW0DIR\n"));
    ASSERT_TRUE(control->waitForText("*** CONNECTED to IW0DIR-1", kAirMs))
        << control->lastCapture << logs();

    std::string error;
    ASSERT_TRUE(loop->restartTnc(1, error)) << error;
    ASSERT_TRUE(control->waitForText("*** TNC LOST")) << control->lastCapture;
    ASSERT_TRUE(control->waitForText("*** TNC RESTORED", kAirMs)) << control->lastCapture;

    // As on a real TNC, the operator connects again from the main screen:
    // ESC, the command, Enter; then the line for the relay.
    control->sendKeys({"Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    control->sendText("C IW0DIR-2");
    control->sendKeys({"Enter"});
    control->sendText("C IW0DIR-1");
    control->sendKeys({"Enter"});
    ASSERT_TRUE(control->waitForText("(1) CONNECTED to IW0DIR-2", kAirMs))
        << control->lastCapture << logs();

    ASSERT_NO_FATAL_FAILURE(typeSheet({"7"}, {"11.00.0"}, "", ""));
    ASSERT_TRUE(race->waitForText("IW0ARR-1> @A[ 3[ 1[7[11.00.0[[[[[[[[", kAirMs))
        << race->lastCapture << logs();
    ASSERT_TRUE(control->waitForText("IW0DIR> RICEVUTO FOGLIO N.  1", kAirMs))
        << control->lastCapture << logs();
}

TEST_F(RadioRally, ConnectThatTheTncGivesUpOnIsALinkFailure) {
    ASSERT_NO_FATAL_FAILURE(startLoop("RETRY 2\n"));
    ASSERT_NO_FATAL_FAILURE(startControl(
        "NOMINATIVO IW0ARR-1\nSTAZIONE ARRIVO\nPROVA 3\nNET NOBODY\nDIREZIONE IW0DIR\n"));
    ASSERT_TRUE(control->waitForText("(1) LINK FAILURE with NOBODY", kAirMs))
        << control->lastCapture << logs();
    // Text typed on the main screen now is not sent.
    control->sendText("ciao");
    control->sendKeys({"Enter"});
    EXPECT_TRUE(control->waitForText("CHANNEL NOT CONNECTED")) << control->lastCapture;
}

}  // namespace
