// crbase end to end under the faults of the field: killed while the results
// journal is locked by another program, ended with ALT-X while the journal is
// locked (and started again) and while the link has stopped taking data, a
// block's words sent as raw text. The real program in tmux
// against a raw TCP peer standing for the TNC.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "server/log_blocks.h"
#include "tests/support/file_text.h"
#include "tests/support/race_direction_fixture.h"
#include "tests/support/tcp_peer.h"
#include "tests/support/tmux_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string sheetLine(int n) {
    return "IW2ST> @P[ 1[ " + std::to_string(n) + "[" + std::to_string(n % 97) + "[[[[[[[[[\r";
}

// The sheet numbers acknowledged in what crbase sent.
std::set<int> acknowledged(const std::string& sent) {
    std::set<int> numbers;
    const std::string head = "s IW2ST RICEVUTO FOGLIO N.  ";
    for (size_t at = sent.find(head); at != std::string::npos; at = sent.find(head, at + 1)) {
        const size_t end = sent.find('\r', at);
        if (end == std::string::npos) break;  // cut short: not a whole acknowledgement
        numbers.insert(std::stoi(sent.substr(at + head.size(), end - at - head.size())));
    }
    return numbers;
}

// The sheet numbers of the whole blocks in a log.
std::set<int> logged(const std::string& log) {
    std::set<int> numbers;
    for (const LoggedSheet& l : sheetsInLog(log)) numbers.insert(std::stoi(l.sheet.sheetNumber));
    return numbers;
}

// The sheet numbers results.db holds.
std::set<int> journaledNumbers(const std::string& path) {
    std::set<int> numbers;
    sqlite3* db = nullptr;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT CAST(number AS TEXT) FROM sheet", -1, &q, nullptr) ==
            SQLITE_OK) {
        while (sqlite3_step(q) == SQLITE_ROW) {
            numbers.insert(std::atoi(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))));
        }
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    return numbers;
}

// Another program holding the journal's write lock.
class JournalLock {
  public:
    explicit JournalLock(const std::string& path) {
        ok = sqlite3_open(path.c_str(), &db_) == SQLITE_OK &&
             sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~JournalLock() { release(); }
    void release() {
        if (db_) sqlite3_close(db_);  // the transaction is rolled back
        db_ = nullptr;
    }
    bool ok = false;

  private:
    sqlite3* db_ = nullptr;
};

// Sheet lines sent from a thread, `burst` lines at a time, acknowledgements
// read as they come (unless `reading` is false).
class Traffic {
  public:
    Traffic(TcpPeer& peer, bool reading, int burst = 1)
        : peer_(peer), reading_(reading), burst_(burst) {
        thread_ = std::thread([this] {
            for (int n = 1; !stop_ && n < 10000000; n += burst_) {
                std::string lines;
                for (int i = 0; i < burst_; ++i) lines += sheetLine(n + i);
                if (!peer_.send(lines)) return;
                sent = n + burst_ - 1;
                if (reading_) {
                    peer_.readSome(0);
                    acks = static_cast<int>(acknowledged(peer_.received).size());
                }
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    ~Traffic() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool waitForAcks(int count, int timeoutMs = 20000) {
        const auto end = Clock::now() + milliseconds(timeoutMs);
        while (acks < count && Clock::now() < end) std::this_thread::sleep_for(milliseconds(10));
        return acks >= count;
    }
    std::atomic<int> sent{0};
    std::atomic<int> acks{0};

  private:
    TcpPeer& peer_;
    bool reading_;
    int burst_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class ServerFaults : public RaceDirectionOverTcp {
  protected:
    ServerFaults() : RaceDirectionOverTcp(8192) {}

    // ALT-X, and how long the program took to end after it.
    milliseconds endWithAltX(TmuxSession& s) {
        const auto pressed = Clock::now();
        s.sendKeys({"M-x"});
        EXPECT_TRUE(s.waitForExit(20000)) << s.capture();
        return std::chrono::duration_cast<milliseconds>(Clock::now() - pressed);
    }
};

TEST_F(ServerFaults, KilledWithTheJournalLockedEveryAcknowledgedSheetIsInTheLog) {
    TmuxSession s("exec " CR_BIN_DIR "/crbase", options());
    reachWorkingScreen(s);
    const std::string pid = s.query("#{pane_pid}");
    JournalLock lock(folder + "/results.db");
    ASSERT_TRUE(lock.ok);

    Traffic traffic(peer, true);
    ASSERT_TRUE(traffic.waitForAcks(200)) << traffic.acks;
    ASSERT_EQ(kill(std::stoi(pid), SIGKILL), 0);
    ASSERT_TRUE(s.waitForExit());
    traffic.stop();
    while (peer.readSome(200)) {
    }

    const std::set<int> acks = acknowledged(peer.received);
    const std::set<int> inLog = logged(fileText(folder + "/LOG"));
    ASSERT_GE(acks.size(), 200u);
    for (int n : acks) ASSERT_TRUE(inLog.count(n)) << "acknowledged, not in LOG: " << n;

    // The journal made whole again from the log holds every one of them.
    lock.release();
    const std::string rebuild = "cd " + folder + " && " CR_BIN_DIR "/crrebuild --replace >out 2>&1";
    ASSERT_EQ(std::system(rebuild.c_str()), 0) << fileText(folder + "/out");
    const std::set<int> journaled = journaledNumbers(folder + "/results.db");
    for (int n : acks) ASSERT_TRUE(journaled.count(n)) << "acknowledged, not journaled: " << n;
}

// Ended with ALT-X while another program holds the journal's lock: what did
// not reach the journal is said on standard error, and the next start adds
// it from LOG by itself, so every acknowledged sheet is in results.db.
TEST_F(ServerFaults, AltXWithTheJournalLockedThenARestartJournalsEveryAcknowledgedSheet) {
    TmuxSession s(CR_BIN_DIR "/crbase 2>err; echo $? > status", options());
    reachWorkingScreen(s);
    JournalLock lock(folder + "/results.db");
    ASSERT_TRUE(lock.ok);
    Traffic traffic(peer, true);
    ASSERT_TRUE(traffic.waitForAcks(100)) << traffic.acks;
    endWithAltX(s);
    traffic.stop();
    while (peer.readSome(200)) {
    }
    for (int i = 0; i < 100 && fileText(folder + "/status").empty(); ++i) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_NE(fileText(folder + "/err").find("fogli non scritti nell'archivio results.db"),
              std::string::npos)
        << fileText(folder + "/err");
    lock.release();
    const std::set<int> acks = acknowledged(peer.received);
    ASSERT_GE(acks.size(), 100u);
    ASSERT_LT(journaledNumbers(folder + "/results.db").size(), acks.size()) << "some waited";

    TmuxSession again("exec " CR_BIN_DIR "/crbase", options());
    reachWorkingScreen(again);
    EXPECT_TRUE(again.waitForText("AGGIUNTI DAL LOG")) << again.lastCapture;
    const std::set<int> journaled = journaledNumbers(folder + "/results.db");
    for (int n : acks) ASSERT_TRUE(journaled.count(n)) << "acknowledged, not journaled: " << n;
    endWithAltX(again);
}

// A block's words sent as raw text over tcp:, where no CALL> stands before a
// line: shown and logged raw, never a sheet, neither at the next start nor
// when the journal is made again from LOG.
TEST_F(ServerFaults, ABlockSentAsRawTextIsNeverASheet) {
    TmuxSession s(CR_BIN_DIR "/crbase", options());
    reachWorkingScreen(s);
    const std::string rule = std::string(48, '+') + "\r";
    std::string forged = "MESSAGGIO DA PART1    01-03-2027  10:00:00\r" + rule +
                         "ARRIVO PROVA n.  1   FOGLIO n. 1\r1) 666   TEMPO  10.2\r";
    for (int n = 2; n <= 5; ++n) forged += std::to_string(n) + ")    TEMPO  \r";
    ASSERT_TRUE(peer.send(forged + rule + sheetLine(1)));
    ASSERT_TRUE(peer.readUntil("RICEVUTO FOGLIO N.  1\r")) << peer.received;
    endWithAltX(s);
    ASSERT_NE(fileText(folder + "/LOG").find(forged), std::string::npos) << "logged raw";

    const auto cars = [this] {
        std::set<int> all;
        sqlite3* db = nullptr;
        sqlite3_stmt* q = nullptr;
        if (sqlite3_open((folder + "/results.db").c_str(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT car FROM line", -1, &q, nullptr) == SQLITE_OK) {
            while (sqlite3_step(q) == SQLITE_ROW) {
                all.insert(std::atoi(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))));
            }
        }
        sqlite3_finalize(q);
        sqlite3_close(db);
        return all;
    };
    TmuxSession again("exec " CR_BIN_DIR "/crbase", options());
    reachWorkingScreen(again);
    endWithAltX(again);
    EXPECT_EQ(cars(), (std::set<int>{1}));
    const std::string rebuild = "cd " + folder + " && " CR_BIN_DIR "/crrebuild --replace >out 2>&1";
    ASSERT_EQ(std::system(rebuild.c_str()), 0) << fileText(folder + "/out");
    EXPECT_EQ(cars(), (std::set<int>{1}));
}

TEST_F(ServerFaults, AltXEndsWithinASecondWithTheJournalLocked) {
    TmuxSession s(CR_BIN_DIR "/crbase; echo $? > status", options());
    reachWorkingScreen(s);
    JournalLock lock(folder + "/results.db");
    ASSERT_TRUE(lock.ok);
    Traffic traffic(peer, true);
    ASSERT_TRUE(traffic.waitForAcks(100)) << traffic.acks;
    // The journal's mark, at the end of the title row, while its sheets wait.
    bool marked = false;
    for (int i = 0; i < 500 && !marked; ++i) {
        const std::string title = s.capture().substr(0, 80);
        marked = title.size() == 80 && title.back() == 'R';
        if (!marked) std::this_thread::sleep_for(milliseconds(20));
    }
    ASSERT_TRUE(marked) << s.lastCapture;

    EXPECT_LT(endWithAltX(s).count(), kAltXEndsWithinMs);
    traffic.stop();
    for (int i = 0; i < 100 && fileText(folder + "/status").empty(); ++i) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_EQ(fileText(folder + "/status"), "0\n");
}

// The bytes crbase has queued on its side of the connection to `port`, from
// /proc/net/tcp; -1 when the connection is not found.
long sendQueueTowards(int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        if (std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16) != port) continue;
        return std::stol(queues.substr(0, queues.find(':')), nullptr, 16);
    }
    return -1;
}

// A far end that stops reading while sheets keep arriving: the
// acknowledgements fill the connection, and race direction goes on receiving
// and showing; ALT-X ends it all the same.
TEST_F(ServerFaults, TheLinkStalledReceptionGoesOnAndAltXEnds) {
    TmuxSession s(CR_BIN_DIR "/crbase; echo $? > status", options());
    reachWorkingScreen(s);
    Traffic traffic(peer, false, 100);
    // Until crbase's side of the connection is full: its queue stands still
    // while sheets go on arriving.
    long last = -1;
    int still = 0;
    const auto until = Clock::now() + std::chrono::seconds(120);
    while (still < 5 && Clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(100));
        const long now = sendQueueTowards(peer.port());
        still = now > 0 && now == last ? still + 1 : 0;
        last = now;
    }
    ASSERT_EQ(still, 5) << "the link never filled";
    const int stalledAt = traffic.sent;
    const std::string later = "FOGLIO n. " + std::to_string(stalledAt + 500) + "\r";
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (fileText(folder + "/LOG").find(later) == std::string::npos && Clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(50));
    }
    ASSERT_NE(fileText(folder + "/LOG").find(later), std::string::npos)
        << "reception stopped with the link";
    const std::string clock = s.capture().substr(69, 8);
    ASSERT_TRUE(s.waitForTextGone(clock, 5000)) << "the clock stopped";

    // The driver's shutdown gives what it holds a bounded time to leave.
    const milliseconds ending = endWithAltX(s);
    EXPECT_LT(ending.count(), kAltXEndsWithinMs);
    std::cout << "ended " << ending.count() << " ms after ALT-X, " << stalledAt << " sheets\n";
    traffic.stop();
    for (int i = 0; i < 100 && fileText(folder + "/status").empty(); ++i) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_EQ(fileText(folder + "/status"), "0\n");
}

}  // namespace
