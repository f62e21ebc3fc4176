// The link to the node kept up by the programs themselves: the real crnode,
// race direction's crbase and a control's crpost in terminals of their own
// (tmux), over the agw: driver. The node ending a session ("B"), crnode
// going away and coming back, and the operator's own
// disconnect; the mark on race direction's title row while it is not
// connected.
#include <gtest/gtest.h>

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

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kMark = "NON CONNESSO";

void pause(int ms) {
    std::this_thread::sleep_for(milliseconds(ms));
}

// Columns 57-68 of race direction's title row.
std::string markCells(TmuxSession& s) {
    std::string row = s.capture().substr(0, s.lastCapture.find('\n'));
    row.resize(80, ' ');
    return row.substr(56, 12);
}

bool markBecomes(TmuxSession& s, const std::string& want, int timeoutMs) {
    const auto end = Clock::now() + milliseconds(timeoutMs);
    while (markCells(s) != want) {
        if (Clock::now() > end) return false;
        pause(20);
    }
    return true;
}

// How many times `text` shows in the window.
size_t shown(TmuxSession& s, const std::string& text) {
    const std::string screen = s.capture();
    size_t count = 0;
    for (size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) {
        ++count;
    }
    return count;
}

// True once the window's newest news of the link, below its last
// "DISCONNECTED fm NET", is "(1) CONNECTED to NET" (the window scrolls: older
// lines may have gone).
bool connectedAfterDisconnect(TmuxSession& s, int timeoutMs = 20000) {
    const auto end = Clock::now() + milliseconds(timeoutMs);
    for (;;) {
        const std::string screen = s.capture();
        const size_t up = screen.rfind("(1) CONNECTED to NET");
        const size_t down = screen.rfind("(1) DISCONNECTED fm NET");
        if (up != std::string::npos && (down == std::string::npos || up > down)) return true;
        if (Clock::now() > end) return false;
        pause(50);
    }
}

class LinkUpkeep : public ::testing::Test {
  protected:
    std::string folder;
    std::unique_ptr<CrnodeProcess> node;

    void SetUp() override {
        char pattern[] = "/tmp/upkeep-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        for (const char* d : {"direzione", "partenza"}) {
            std::filesystem::create_directory(folder + "/" + d);
        }
        std::ofstream(folder + "/direzione/crbase.cfg") << "DIREZIONE DIREZ\nNET NET\n";
        std::ofstream(folder + "/partenza/crpost.cfg")
            << "NOMINATIVO PART1\nSTAZIONE PARTENZA\nPROVA 1\nNET NET\nDIREZIONE DIREZ\n";
        startNode(0);
    }
    void TearDown() override {
        node.reset();
        std::filesystem::remove_all(folder);
    }

    void startNode(int port) {
        node = std::make_unique<CrnodeProcess>(CR_BIN_DIR "/crnode",
                                               std::vector<std::string>{"--node", "NET"}, port);
        ASSERT_TRUE(node->ok());
    }

    TmuxOptions options(const std::string& dir) const {
        TmuxOptions o;
        o.cwd = folder + "/" + dir;
        o.env = {"CR_DRIVER=" + node->driver(), "CR_PRINTER=" + folder + "/paper-" + dir};
        return o;
    }

    // A start sheet typed at the control; true once race direction's
    // acknowledgement of it shows there.
    static bool acknowledged(TmuxSession& control, int n) {
        return typeSheet(control, false, {std::to_string(100 + n)}, {}, "", "") &&
               control.waitForText("DIREZ> RICEVUTO FOGLIO N.  " + std::to_string(n), 20000);
    }
};

TEST_F(LinkUpkeep, RaceDirectionConnectsAgainByItselfAndIsMarkedWhileItIsNot) {
    auto direction = startRaceDirectionPane("exec " CR_BIN_DIR "/crbase", options("direzione"));
    auto control = startControlPane("exec " CR_BIN_DIR "/crpost", options("partenza"));
    ASSERT_TRUE(markBecomes(*direction, std::string(12, ' '), 5000)) << direction->lastCapture;
    ASSERT_TRUE(acknowledged(*control, 1)) << control->lastCapture;

    // A stray "B" Enter: the node ends the session; marked, then connected
    // again without a key, and the mark goes.
    const size_t connects = shown(*direction, "(1) CONNECTED to NET");
    direction->sendText("B");
    direction->sendKeys({"Enter"});
    ASSERT_TRUE(direction->waitForText("(1) DISCONNECTED fm NET")) << direction->lastCapture;
    EXPECT_TRUE(markBecomes(*direction, kMark, 2000)) << direction->lastCapture;
    ASSERT_TRUE(markBecomes(*direction, std::string(12, ' '), 20000)) << direction->lastCapture;
    EXPECT_EQ(shown(*direction, "(1) CONNECTED to NET"), connects + 1) << direction->lastCapture;
    ASSERT_TRUE(acknowledged(*control, 2)) << control->lastCapture;

    // The same at the control: its session ended by the node, and back.
    control->sendText("B");
    control->sendKeys({"Enter"});
    ASSERT_TRUE(control->waitForText("(1) DISCONNECTED fm NET")) << control->lastCapture;
    EXPECT_TRUE(connectedAfterDisconnect(*control)) << control->lastCapture;
    ASSERT_TRUE(acknowledged(*control, 3)) << control->lastCapture;

    // crnode goes and comes back: both programs connect again by themselves.
    const int port = node->port();
    ASSERT_TRUE(node->stop());
    ASSERT_TRUE(direction->waitForText("*** TNC LOST")) << direction->lastCapture;
    EXPECT_TRUE(markBecomes(*direction, kMark, 2000)) << direction->lastCapture;
    ASSERT_TRUE(control->waitForText("*** TNC LOST")) << control->lastCapture;
    startNode(port);
    ASSERT_TRUE(direction->waitForText("*** TNC RESTORED", 20000)) << direction->lastCapture;
    EXPECT_EQ(markCells(*direction), kMark);
    ASSERT_TRUE(markBecomes(*direction, std::string(12, ' '), 20000)) << direction->lastCapture;
    ASSERT_TRUE(control->waitForText("(1) CONNECTED to NET", 20000)) << control->lastCapture;
    ASSERT_TRUE(acknowledged(*control, 4)) << control->lastCapture;
}

TEST_F(LinkUpkeep, AfterTheOperatorsOwnDisconnectRaceDirectionWaitsForTheOperator) {
    auto direction = startRaceDirectionPane("exec " CR_BIN_DIR "/crbase", options("direzione"));
    ASSERT_TRUE(markBecomes(*direction, std::string(12, ' '), 5000)) << direction->lastCapture;

    // ESC, a pause (a lone ESC, not an ALT key), the command, Enter.
    const size_t connects = shown(*direction, "(1) CONNECTED to NET");
    direction->sendKeys({"Escape"});
    pause(100);
    direction->sendText("D");
    direction->sendKeys({"Enter"});
    ASSERT_TRUE(direction->waitForText("(1) DISCONNECTED fm NET")) << direction->lastCapture;
    ASSERT_TRUE(markBecomes(*direction, kMark, 2000)) << direction->lastCapture;
    pause(6000);  // longer than the first pause and the one after it
    EXPECT_EQ(markCells(*direction), kMark) << direction->lastCapture;
    EXPECT_EQ(shown(*direction, "(1) CONNECTED to NET"), connects) << direction->lastCapture;

    direction->sendKeys({"Escape"});
    pause(100);
    direction->sendText("C NET");
    direction->sendKeys({"Enter"});
    ASSERT_TRUE(markBecomes(*direction, std::string(12, ' '), 10000)) << direction->lastCapture;
    EXPECT_EQ(shown(*direction, "(1) CONNECTED to NET"), connects + 1) << direction->lastCapture;
}

}  // namespace
