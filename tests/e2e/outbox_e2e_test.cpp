// The control's outbox with the real programs: crnode, race direction's crbase
// and the controls' crpost in terminals of their own (tmux), over the agw:
// driver. A sheet race direction did not get goes out again by itself until
// it is acknowledged; a sheet confirmed just before the control was killed
// goes out after the restart; an acknowledgement forged by another station
// clears nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/crnode_process.h"
#include "tests/support/tmux_session.h"

namespace {

// The control sends this text addressed with "s DIREZ"; it arrives with the sender's name and "> "
// in front instead. Cars 7 and 8 fill the first and third of the ten slots, as a start sheet has
// no times.
constexpr const char* kStartSheet = "PART1> @P[ 1[ 1[7[[8[[[[[[[";
constexpr const char* kAcknowledged = "DIREZ> RICEVUTO FOGLIO N.  1";
constexpr const char* kWaitingOne = "IN ATTESA DI CONFERMA 1: 1";
// The first resend comes ten seconds after the sheet; a loaded machine gets
// a generous margin on top.
constexpr int kResendMs = 60000;

// Each test gets its own folder and its own node. The sessions are locals of the test body, so
// they are destroyed before TearDown stops the node and removes the folder they work in.
class OutboxRally : public ::testing::Test {
  protected:
    std::string folder;
    std::unique_ptr<CrnodeProcess> node;

    void SetUp() override {
        char pattern[] = "/tmp/outbox-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // The programs read their configuration from the current folder and crpost keeps its
        // outbox there, so each needs a folder of its own. Starting a control again in the same
        // folder gives it the same outbox.
        for (const char* d : {"direzione", "partenza", "falso"}) {
            std::filesystem::create_directory(folder + "/" + d);
        }
        std::ofstream(folder + "/direzione/crbase.cfg") << "DIREZIONE DIREZ\nNET NET\n";
        std::ofstream(folder + "/partenza/crpost.cfg")
            << "NOMINATIVO PART1\nSTAZIONE PARTENZA\nPROVA 1\nNET NET\nDIREZIONE DIREZ\n";
        std::ofstream(folder + "/falso/crpost.cfg")
            << "NOMINATIVO FALSO\nSTAZIONE PARTENZA\nPROVA 1\nNET NET\nDIREZIONE DIREZ\n";
        startNode(0);
    }
    void TearDown() override {
        node.reset();
        std::filesystem::remove_all(folder);
    }

    // Port 0 leaves the choice of a free port to the system; a restart passes the earlier port.
    // The new process is created before the old object is destroyed, so a test that reuses the
    // port must call node->stop() first.
    void startNode(int port) {
        node = std::make_unique<CrnodeProcess>(CR_BIN_DIR "/crnode",
                                               std::vector<std::string>{"--node", "NET"}, port);
        ASSERT_TRUE(node->ok());
    }

    // The driver address is taken from the node at the moment of the call, so a node must exist
    // before any program is started.
    TmuxOptions options(const std::string& sub) const {
        TmuxOptions o;
        o.cwd = folder + "/" + sub;
        o.env = {"CR_DRIVER=" + node->driver(), "CR_PRINTER=" + folder + "/direzione/paper"};
        return o;
    }

    std::unique_ptr<TmuxSession> startRaceDirection() {
        return startRaceDirectionPane("exec " CR_BIN_DIR "/crbase", options("direzione"));
    }

    std::unique_ptr<TmuxSession> startControl(const std::string& sub) {
        // With exec the shell is replaced by crpost, so the pane's process id is that of the
        // control itself and a test can kill it directly.
        return startControlPane("exec " CR_BIN_DIR "/crpost", options(sub));
    }
};

// The form moves on to sheet 2 while sheet 1 is still waiting, so the operator is not held up by a
// missing acknowledgement. The long limit covers the wait for the resend; the acknowledgement that
// follows has a shorter one.
TEST_F(OutboxRally, SheetSentWhileRaceDirectionIsDownReachesItWhenItIsBack) {
    auto control = startControl("partenza");
    ASSERT_TRUE(typeSheet(*control, false, {"7", "8"}, {}, "", "")) << control->lastCapture;
    ASSERT_TRUE(control->waitForText("*** DIREZ not connected")) << control->lastCapture;
    ASSERT_TRUE(control->waitForText(kWaitingOne)) << control->lastCapture;
    EXPECT_TRUE(control->waitForText("NUMERO FOGLIO 2")) << control->lastCapture;

    auto race = startRaceDirection();
    // No key is pressed at the control from here on.
    ASSERT_TRUE(race->waitForText(kStartSheet, kResendMs)) << race->lastCapture;
    ASSERT_TRUE(control->waitForText(kAcknowledged, 20000)) << control->lastCapture;
    EXPECT_TRUE(control->waitForTextGone("IN ATTESA DI CONFERMA")) << control->lastCapture;
}

TEST_F(OutboxRally, SheetSurvivesACrnodeRestartBetweenItsSendingAndTheAcknowledgement) {
    auto control = startControl("partenza");
    ASSERT_TRUE(typeSheet(*control, false, {"7", "8"}, {}, "", "")) << control->lastCapture;
    // This reply shows that the sheet's first sending reached the node and found no receiver, so
    // the restart below really falls between sending and acknowledgement.
    ASSERT_TRUE(control->waitForText("*** DIREZ not connected")) << control->lastCapture;
    const int port = node->port();
    ASSERT_TRUE(node->stop());
    ASSERT_TRUE(control->waitForText("*** TNC LOST")) << control->lastCapture;
    // The running control was given its driver address when it started, so the node has to come
    // back on the same port for the control to find it.
    startNode(port);
    ASSERT_TRUE(control->waitForText("*** TNC RESTORED", 20000)) << control->lastCapture;
    auto race = startRaceDirection();

    // The operator connects the radio link again, as on a real TNC; the sheet
    // goes out as soon as the link is up.
    control->sendKeys({"Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a lone ESC, not ALT-C
    control->sendText("C NET");
    control->sendKeys({"Enter"});
    ASSERT_TRUE(race->waitForText(kStartSheet, 20000)) << race->lastCapture;
    ASSERT_TRUE(control->waitForText(kAcknowledged, 20000)) << control->lastCapture;
    EXPECT_TRUE(control->waitForTextGone("IN ATTESA DI CONFERMA")) << control->lastCapture;
}

// The link is cut before the sheet is typed, so nothing can reach race direction before the kill.
// The outbox on disk is then the one place the sheet can come from.
TEST_F(OutboxRally, ControlKilledRightAfterSOnADeadLinkSendsTheSheetAfterItsRestart) {
    auto control = startControl("partenza");
    const int port = node->port();
    ASSERT_TRUE(node->stop());
    ASSERT_TRUE(control->waitForText("*** TNC LOST")) << control->lastCapture;

    ASSERT_TRUE(typeSheet(*control, false, {"7", "8"}, {}, "", "")) << control->lastCapture;
    // transmitSheet keeps the lines in the outbox, written and synced, before it raises the
    // number. Once 2 is on the screen the sheet is on disk, and killing the control earlier could
    // lose it.
    ASSERT_TRUE(control->waitForText("NUMERO FOGLIO 2")) << control->lastCapture;
    const std::string pid = control->query("#{pane_pid}");
    ASSERT_FALSE(pid.empty());
    // SIGKILL cannot be caught, so the control gets no chance to save anything on its way out.
    // std::stoi stops at the newline that ends the query's answer.
    ASSERT_EQ(kill(std::stoi(pid), SIGKILL), 0);
    control.reset();

    startNode(port);
    auto race = startRaceDirection();
    // The node and race direction are already up, so what the restarted control sends from its
    // outbox finds a receiver.
    control = startControl("partenza");
    ASSERT_TRUE(race->waitForText(kStartSheet, 20000)) << race->lastCapture;
    ASSERT_TRUE(control->waitForText(kAcknowledged, 20000)) << control->lastCapture;
    EXPECT_TRUE(control->waitForTextGone("IN ATTESA DI CONFERMA")) << control->lastCapture;
    EXPECT_TRUE(control->waitForText("NUMERO FOGLIO 2")) << "numbering goes on after the restart\n"
                                                         << control->lastCapture;
}

// Race direction is never started here, so no genuine acknowledgement can arrive and the sheet has
// to stay waiting throughout.
TEST_F(OutboxRally, AcknowledgementForgedByAnotherStationClearsNothing) {
    auto control = startControl("partenza");
    ASSERT_TRUE(typeSheet(*control, false, {"7", "8"}, {}, "", "")) << control->lastCapture;
    ASSERT_TRUE(control->waitForText(kWaitingOne)) << control->lastCapture;

    auto forger = startControl("falso");
    // The second text carries "DIREZ> " itself and arrives as "FALSO> DIREZ> RICEVUTO FOGLIO N.
    // 1". That contains the whole genuine acknowledgement, so a search anywhere in the line would
    // accept it; the sender's name at the very start has to decide.
    for (const char* forged :
         {"s PART1 RICEVUTO FOGLIO N.  1", "s PART1 DIREZ> RICEVUTO FOGLIO N.  1"}) {
        forger->sendText(forged);
        forger->sendKeys({"Enter"});
    }
    // This is the text sent last, so once it is shown the first one should be in the same capture,
    // and the next check reads that capture without waiting again.
    ASSERT_TRUE(control->waitForText("FALSO> DIREZ> RICEVUTO FOGLIO N.  1"))
        << control->lastCapture;
    ASSERT_NE(control->lastCapture.find("FALSO> RICEVUTO FOGLIO N.  1"), std::string::npos)
        << control->lastCapture;
    EXPECT_NE(control->capture().find(kWaitingOne), std::string::npos) << control->lastCapture;

    // The outbox view says the same.
    control->sendKeys({"F6"});
    ASSERT_TRUE(control->waitForText("ARCHIVIO DEI FOGLI")) << control->lastCapture;
    EXPECT_TRUE(control->waitForText("     NO")) << control->lastCapture;
    // Escape leaves the outbox view; the received lines and the waiting row must both be back on
    // the main screen.
    control->sendKeys({"Escape"});
    EXPECT_TRUE(control->waitForText("FALSO> DIREZ> RICEVUTO")) << control->lastCapture;
    EXPECT_NE(control->lastCapture.find(kWaitingOne), std::string::npos) << control->lastCapture;
}

}  // namespace
