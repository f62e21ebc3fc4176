// crbase end to end: the real program in a terminal (tmux) against a raw TCP
// peer standing in for the TNC (CR_DRIVER=tcp:...), with its printer, its
// "LOG" and its "crbase.cfg" in a temporary folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/race_direction_fixture.h"
#include "tests/support/tcp_peer.h"
#include "tests/support/tmux_session.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kRule = std::string(48, '+') + "\r";
const std::string kFinishLine = "IW1XYZ> @A[ 3[ 12[101[10.25.3[[[[[[[[\r";

// Every row of a query on a journal, its columns joined by "|", one per line.
std::string journalRows(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    std::string rows;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
        while (q && sqlite3_step(q) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(q); ++c) {
                const unsigned char* text = sqlite3_column_text(q, c);
                rows +=
                    (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
            }
            rows += "\n";
        }
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return rows;
}

class ServerEndToEnd : public RaceDirectionOverTcp {
  protected:
    // Takes crbase through its configuration page to the working screen.
    void reachWorkingScreen(TmuxSession& s) {
        RaceDirectionOverTcp::reachWorkingScreen(s);
        if (!HasFatalFailure()) {
            EXPECT_EQ(linkSetUp, kSetUp);
        }
    }
};

TEST_F(ServerEndToEnd, SheetIsAcknowledgedLoggedAndPrinted) {
    // The shell keeps the exit status in a file: tmux sometimes loses it.
    TmuxSession s(CR_BIN_DIR "/crbase; echo $? > status", options());
    reachWorkingScreen(s);

    ASSERT_TRUE(peer.send(kFinishLine));
    ASSERT_TRUE(peer.readUntil("s IW1XYZ RICEVUTO FOGLIO N.  12\r")) << peer.received;
    EXPECT_EQ(peer.received, "s IW1XYZ RICEVUTO FOGLIO N.  12\r");
    ASSERT_TRUE(s.waitForText("ARRIVO PROVA n.  3   FOGLIO n. 12")) << s.lastCapture;
    ASSERT_TRUE(s.waitForText("IW1XYZ> @A[ 3[ 12[101[10.25.3[[[[[[[[")) << s.lastCapture;

    peer.received.clear();
    s.sendKeys({"a", "F1"});
    ASSERT_TRUE(peer.readUntil(std::string("a") + '\0' + ';')) << peer.received;

    s.sendKeys({"M-x"});
    ASSERT_TRUE(s.waitForExit()) << s.capture();
    for (int i = 0; i < 100 && fileText(folder + "/status").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(fileText(folder + "/status"), "0\n");

    // The log: the banner, then the block (its heading with the moment), then
    // the raw line.
    const std::string log = fileText(folder + "/LOG");
    const std::string stars = std::string(70, '*') + "\r";
    ASSERT_EQ(log.compare(0, stars.size() + 15, stars + "Server avviato "), 0) << log;
    const size_t block = log.find("MESSAGGIO DA IW1XYZ    ");
    ASSERT_NE(block, std::string::npos) << log;
    const size_t headingEnd = log.find('\r', block) + 1;
    EXPECT_EQ(log.substr(headingEnd),
              kRule + "ARRIVO PROVA n.  3   FOGLIO n. 12\r1) 101   TEMPO  10.25.3\r" +
                  "2)    TEMPO  \r3)    TEMPO  \r4)    TEMPO  \r5)    TEMPO  \r" + kRule +
                  kFinishLine);

    // The printer: CR LF after each line, a lone LF after the stage line, ten
    // at the end.
    const std::string paper = fileText(folder + "/paper");
    ASSERT_EQ(paper.compare(0, 23, "MESSAGGIO DA IW1XYZ    "), 0) << paper;
    const size_t paperHeadingEnd = paper.find("\r\n") + 2;
    EXPECT_EQ(paper.substr(paperHeadingEnd),
              kRule + "\n" + "ARRIVO PROVA n.  3   FOGLIO n. 12\r\n\n1) 101   TEMPO  10.25.3\r\n" +
                  "2)    TEMPO  \r\n3)    TEMPO  \r\n4)    TEMPO  \r\n5)    TEMPO  \r\n" + kRule +
                  "\n" + std::string(10, '\n'));
}

TEST_F(ServerEndToEnd, KilledMidTrafficLoseNothingThatWasShown) {
    TmuxSession s("exec " CR_BIN_DIR "/crbase", options());
    reachWorkingScreen(s);
    const std::string pid = s.query("#{pane_pid}");
    ASSERT_FALSE(pid.empty());

    // A stream of messages, comments and sheets, lines split at random places
    // by the pace of the writes, while acknowledgements are drained.
    std::atomic<bool> stop{false};
    std::atomic<bool> pause{false};
    std::atomic<bool> paused{false};
    std::atomic<int> sentLines{0};
    std::thread traffic([&] {
        for (int i = 0; !stop && i < 100000; ++i) {
            std::string line;
            switch (i % 3) {
                case 0:
                    line = "IW2ST> message " + std::to_string(i) + "\r";
                    break;
                case 1:
                    line = "IW2ST> %comment " + std::to_string(i) + "\r";
                    break;
                default:
                    line = "IW2ST> @P[ 1[ " + std::to_string(i) + "[" + std::to_string(i % 97) +
                           "[[[[[[[[[\r";
            }
            const size_t half = line.size() / 2;
            if (!peer.send(line.substr(0, half))) return;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            // Held here, half a line sent, while the screen is read.
            while (pause && !stop) {
                paused = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (!peer.send(line.substr(half))) return;
            ++sentLines;
            peer.readSome(0);
            std::this_thread::sleep_for(std::chrono::microseconds(700));
        }
    });

    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } joiner{stop, traffic};
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (sentLines < 300 && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(sentLines.load(), 300);
    // Let the screen settle on a half-sent line (so that no capture catches the
    // terminal half-way through an update), then kill crbase.
    pause = true;
    std::string screenNow = s.capture();
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string again = s.capture();
        if (paused && again == screenNow) break;
        screenNow = again;
    }
    const std::vector<std::string> shown = windowRows(screenNow);
    ASSERT_EQ(kill(std::stoi(pid), SIGKILL), 0);
    ASSERT_TRUE(s.waitForExit());

    ASSERT_GE(shown.size(), 20u);
    const std::string log = fileText(folder + "/LOG");
    for (const std::string& row : shown) {
        EXPECT_NE(log.find(row), std::string::npos) << "shown but not in LOG: " << row;
    }
}

TEST_F(ServerEndToEnd, SheetLineCutByALostTncIsNeverTakenAndTheWholeOneIsTakenOnce) {
    TmuxSession s(CR_BIN_DIR "/crbase", options());
    reachWorkingScreen(s);
    const std::string cut = "IW1XYZ> @A[ 1[ 5[101[10.2";
    ASSERT_TRUE(peer.send(cut));
    ASSERT_TRUE(s.waitForText(cut)) << s.lastCapture;
    peer.drop();
    ASSERT_TRUE(s.waitForText("*** TNC LOST")) << s.lastCapture;
    // crbase reaches the TNC again; the control sends the whole sheet.
    ASSERT_TRUE(peer.accept()) << s.capture();
    ASSERT_TRUE(s.waitForText("*** TNC RESTORED")) << s.lastCapture;
    peer.received.clear();
    const std::string whole = "IW1XYZ> @A[ 1[ 5[101[10.25.3[[[[[[[[\r";
    ASSERT_TRUE(peer.send(whole));
    ASSERT_TRUE(peer.readUntil("s IW1XYZ RICEVUTO FOGLIO N.  5\r")) << peer.received;
    peer.readSome(500);
    EXPECT_EQ(peer.received, "s IW1XYZ RICEVUTO FOGLIO N.  5\r") << "acknowledged once";
    s.sendKeys({"M-x"});
    ASSERT_TRUE(s.waitForExit()) << s.capture();

    // LOG: the cut line raw, the notices on lines of their own, one block.
    const std::string log = fileText(folder + "/LOG");
    EXPECT_NE(log.find(cut + "\r*** TNC LOST\r"), std::string::npos) << log;
    const size_t block = log.find("ARRIVO PROVA n.  1   FOGLIO n. 5\r");
    ASSERT_NE(block, std::string::npos) << log;
    EXPECT_EQ(log.find("MESSAGGIO DA"), log.rfind("MESSAGGIO DA")) << log;
    EXPECT_EQ(log.find("1) 101   TEMPO  10.25.3\r"), log.find("\r", block) + 1) << log;
    EXPECT_LT(log.find("*** TNC RESTORED\r"), block);
    // Printed once, with its time; the journal holds the one whole sheet.
    const std::string paper = fileText(folder + "/paper");
    EXPECT_EQ(paper.find("MESSAGGIO DA"), paper.rfind("MESSAGGIO DA")) << paper;
    EXPECT_NE(paper.find("1) 101   TEMPO  10.25.3"), std::string::npos) << paper;
    EXPECT_EQ(journalRows(folder + "/results.db",
                          "SELECT stage, number, car, time FROM sheet JOIN line"
                          " ON line.sheet = sheet.id WHERE car <> ''"),
              "1|5|101|10.25.3\n");
}

}  // namespace
