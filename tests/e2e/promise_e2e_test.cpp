// The acknowledgement as a promise, kept while the field goes wrong: the real
// crnode, race direction's crbase and the controls' crpost in terminals of
// their own (tmux), over the agw: driver. Race direction and crnode killed
// and restarted in the middle of a control's sheets, another station
// flooding race direction, race direction killed with its printer stalled, a
// full disk under race direction and under a control. Whatever was
// acknowledged is in "LOG" and in the journal (or made whole there from LOG);
// whatever was not is sent again until it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/log_blocks.h"
#include "tests/support/agw_test_client.h"
#include "tests/support/crnode_process.h"
#include "tests/support/file_text.h"
#include "tests/support/tmux_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void pause(int ms) {
    std::this_thread::sleep_for(milliseconds(ms));
}

// Captures until the newest news of the link in the window is "(1)
// CONNECTED to NET" (the window scrolls: older news may have gone from it,
// and after "*** TNC RESTORED" the channel's refusals may follow).
bool connectedAgain(TmuxSession& s, int timeoutMs = 20000) {
    const auto end = Clock::now() + milliseconds(timeoutMs);
    for (;;) {
        const std::string screen = s.capture();
        std::string newest;
        size_t newestAt = 0;
        for (const char* news : {"(1) CONNECTED to NET", "*** TNC LOST", "*** TNC RESTORED",
                                 "CHANNEL NOT CONNECTED"}) {
            const size_t at = screen.rfind(news);
            if (at != std::string::npos && (newest.empty() || at > newestAt)) {
                newest = news;
                newestAt = at;
            }
        }
        if (newest == "(1) CONNECTED to NET") return true;
        if (Clock::now() > end) return false;
        pause(50);
    }
}

// The fault marks at columns 78-80 of row 1 (printer, log, journal).
std::string marks(TmuxSession& s) {
    std::string row = s.capture().substr(0, s.lastCapture.find('\n'));
    row.resize(80, ' ');
    return row.substr(77, 3);
}

bool waitForMark(TmuxSession& s, size_t column, char mark, int timeoutMs = 20000) {
    const auto end = Clock::now() + milliseconds(timeoutMs);
    while (marks(s)[column] != mark) {
        if (Clock::now() > end) return false;
        pause(20);
    }
    return true;
}

// The numbers of the whole sheet blocks from `sender` in a log.
std::set<int> loggedFrom(const std::string& log, const std::string& sender) {
    std::set<int> numbers;
    for (const LoggedSheet& l : sheetsInLog(log)) {
        if (l.sheet.sender == sender) numbers.insert(std::atoi(l.sheet.sheetNumber.c_str()));
    }
    return numbers;
}

// How many rows the journal holds for each sheet number from `sender`.
std::map<int, int> journaledFrom(const std::string& path, const std::string& sender) {
    std::map<int, int> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT CAST(number AS TEXT) FROM sheet WHERE CAST(sender AS TEXT) = ?",
                           -1, &q, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(q, 1, sender.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(q) == SQLITE_ROW) {
            ++rows[std::atoi(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)))];
        }
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    return rows;
}

// Kills the program of a session at once (SIGKILL) and waits for its end.
bool killProgram(TmuxSession& s) {
    const std::string pid = s.query("#{pane_pid}");
    if (pid.empty() || kill(std::stoi(pid), SIGKILL) != 0) return false;
    return s.waitForExit(20000);
}

// A station on NET played by a raw AGW client: it sends start sheets to
// DIREZ and reads the acknowledgements that come back.
class SheetSender {
  public:
    explicit SheetSender(int port, const std::string& call = "IW2ST")
        : client_(static_cast<uint16_t>(port)), call_(call) {}
    bool join() { return client_.joinNode(call_, "NET"); }

    static std::string line(int n) {
        return "@P[ 1[ " + std::to_string(n) + "[" + std::to_string(n % 97 + 1) + "[[[[[[[[[\r";
    }
    bool send(int first, int last) {
        Text data;
        for (int n = first; n <= last; ++n) data += "s DIREZ " + line(n);
        return client_.send('D', call_, "NET", data);
    }
    // Reads what came within timeoutMs (then what follows at once).
    void read(int timeoutMs) {
        for (int wait = timeoutMs;; wait = 0) {
            auto f = client_.waitFor([](const AgwFrame& g) { return g.kind == 'D'; }, wait);
            if (!f) return;
            text_ += f->data;
        }
    }
    // The sheet numbers acknowledged so far (whole lines only).
    std::set<int> acknowledged() const {
        std::set<int> numbers;
        const std::string head = "DIREZ> RICEVUTO FOGLIO N.";
        for (size_t at = text_.find(head); at != std::string::npos; at = text_.find(head, at + 1)) {
            const size_t end = text_.find('\r', at);
            if (end == std::string::npos) break;
            numbers.insert(
                std::atoi(text_.substr(at + head.size(), end - at - head.size()).c_str()));
        }
        return numbers;
    }
    bool waitForAck(int n, int timeoutMs) {
        const auto end = Clock::now() + milliseconds(timeoutMs);
        while (!acknowledged().count(n)) {
            if (Clock::now() > end) return false;
            read(50);
        }
        return true;
    }
    const std::string& text() const { return text_; }

  private:
    AgwTestClient client_;
    std::string call_;
    std::string text_;
};

class Promise : public ::testing::Test {
  protected:
    std::string folder;
    std::unique_ptr<CrnodeProcess> node;

    void SetUp() override {
        char pattern[] = "/tmp/promise-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        for (const char* d : {"direzione", "partenza"}) {
            std::filesystem::create_directory(folder + "/" + d);
        }
        startNode(0);
    }
    void TearDown() override {
        node.reset();
        for (const std::string& m : mounts) umount2(m.c_str(), MNT_DETACH);
        std::filesystem::remove_all(folder);
    }

    void startNode(int port) {
        node = std::make_unique<CrnodeProcess>(CR_BIN_DIR "/crnode",
                                               std::vector<std::string>{"--node", "NET"}, port);
        ASSERT_TRUE(node->ok());
    }

    void writeConfigs(const std::string& race, const std::string& control) {
        std::ofstream(race + "/crbase.cfg") << "DIREZIONE DIREZ\nNET NET\n";
        std::ofstream(control + "/crpost.cfg")
            << "NOMINATIVO PART1\nSTAZIONE PARTENZA\nPROVA 1\nNET NET\nDIREZIONE DIREZ\n";
    }

    TmuxOptions options(const std::string& dir, const std::string& printer) const {
        TmuxOptions o;
        o.cwd = dir;
        o.env = {"CR_DRIVER=" + node->driver(), "CR_PRINTER=" + printer};
        return o;
    }

    // Race direction through its configuration page, connected to NET.
    // `before`: shell commands run first (a limit set for the program).
    std::unique_ptr<TmuxSession> startRaceDirection(const std::string& dir,
                                                    const std::string& printer,
                                                    const std::string& before = "") {
        return startRaceDirectionPane(before + "exec " CR_BIN_DIR "/crbase", options(dir, printer));
    }

    std::unique_ptr<TmuxSession> startControl(const std::string& dir) {
        return startControlPane("exec " CR_BIN_DIR "/crpost",
                                options(dir, folder + "/paper-control"));
    }

    // A start sheet typed at the control, one car; true once the form is
    // back for the next number.
    static bool typeStartSheet(TmuxSession& control, int n) {
        return typeSheet(control, false, {std::to_string(100 + n)}, {}, "", "") &&
               control.waitForText("NUMERO FOGLIO " + std::to_string(n + 1), 20000);
    }

    // The operator connects the radio link again, as on a real TNC: ESC, a
    // pause (a lone ESC, not an ALT key), the command, Enter.
    static void reconnect(TmuxSession& s) {
        s.sendKeys({"Escape"});
        pause(100);
        s.sendText("C NET");
        s.sendKeys({"Enter"});
    }

    // A small file system of its own at dir; false (with why) when this
    // machine does not allow it.
    bool mountSmallDisk(const std::string& dir, std::string& why) {
        std::filesystem::create_directories(dir);
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) {
            why = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
            return false;
        }
        mounts.push_back(dir);
        return true;
    }

    std::vector<std::string> mounts;
};

// Fills the file system that holds `path` with that file, to its last byte.
void fill(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string block(4096, '#');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
}

TEST_F(Promise, EverySheetReachesRaceDirectionThroughItsKillAndACrnodeRestart) {
    const std::string race = folder + "/direzione", post = folder + "/partenza";
    writeConfigs(race, post);
    const std::string paper = race + "/paper";
    auto direction = startRaceDirection(race, paper);
    auto control = startControl(post);
    constexpr int kSheets = 20;

    for (int n = 1; n <= 5; ++n) ASSERT_TRUE(typeStartSheet(*control, n)) << control->lastCapture;
    ASSERT_TRUE(control->waitForText("DIREZ> RICEVUTO FOGLIO N.  5", 20000))
        << control->lastCapture;
    // Sheet 6 on its way as race direction is killed; 7 to 9 while it is down.
    ASSERT_TRUE(typeSheet(*control, false, {"106"}, {}, "", ""));
    pause(20);
    ASSERT_TRUE(killProgram(*direction));
    direction.reset();
    ASSERT_TRUE(control->waitForText("NUMERO FOGLIO 7", 20000)) << control->lastCapture;
    for (int n = 7; n <= 9; ++n) ASSERT_TRUE(typeStartSheet(*control, n)) << control->lastCapture;
    ASSERT_TRUE(control->waitForText("*** DIREZ not connected")) << control->lastCapture;

    direction = startRaceDirection(race, paper);
    for (int n = 10; n <= 13; ++n) {
        ASSERT_TRUE(typeStartSheet(*control, n)) << control->lastCapture;
    }

    // crnode goes and comes back; sheet 14 is typed while it is away.
    const int port = node->port();
    ASSERT_TRUE(node->stop());
    ASSERT_TRUE(control->waitForText("*** TNC LOST")) << control->lastCapture;
    ASSERT_TRUE(direction->waitForText("*** TNC LOST")) << direction->lastCapture;
    ASSERT_TRUE(typeStartSheet(*control, 14)) << control->lastCapture;
    startNode(port);
    for (TmuxSession* s : {direction.get(), control.get()}) {
        ASSERT_TRUE(s->waitForText("*** TNC RESTORED", 20000)) << s->lastCapture;
    }
    // Race direction first, so that what the control sends again finds it.
    reconnect(*direction);
    ASSERT_TRUE(connectedAgain(*direction)) << direction->lastCapture;
    reconnect(*control);
    ASSERT_TRUE(connectedAgain(*control)) << control->lastCapture;
    for (int n = 15; n <= kSheets; ++n) {
        ASSERT_TRUE(typeStartSheet(*control, n)) << control->lastCapture;
    }

    // No key from here on: the control sends again what is not acknowledged
    // (the first resend comes ten seconds after a sheet), until none waits.
    ASSERT_TRUE(control->waitForTextGone("IN ATTESA DI CONFERMA", 90000)) << control->lastCapture;
    ASSERT_TRUE(direction->waitForText("PART1> @P[ 1[ " + std::to_string(kSheets) + "[120[", 20000))
        << direction->lastCapture;

    // Every sheet once in the journal, and whole in LOG.
    std::map<int, int> journaled;
    const auto until = Clock::now() + std::chrono::seconds(20);
    do {
        journaled = journaledFrom(race + "/results.db", "PART1");
        if (journaled.size() >= static_cast<size_t>(kSheets)) break;
        pause(100);
    } while (Clock::now() < until);
    const std::set<int> logged = loggedFrom(fileText(race + "/LOG"), "PART1");
    for (int n = 1; n <= kSheets; ++n) {
        EXPECT_TRUE(logged.count(n)) << "sheet " << n << " not in LOG";
        EXPECT_EQ(journaled[n], 1) << "sheet " << n << " in the journal";
    }
    EXPECT_EQ(journaled.size(), static_cast<size_t>(kSheets));
}

TEST_F(Promise, FloodFromAnotherStationNeitherCutsOffRaceDirectionNorHoldsUpAControl) {
    const std::string race = folder + "/direzione", post = folder + "/partenza";
    writeConfigs(race, post);
    auto direction = startRaceDirection(race, race + "/paper");
    auto control = startControl(post);
    AgwTestClient flooder(static_cast<uint16_t>(node->port()));
    ASSERT_TRUE(flooder.joinNode("IW1FLD", "NET"));

    // About 4 MB of addressed lines, 40 a frame, sent as fast as crnode takes them.
    constexpr int kLines = 40000;
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread flood([&] {
        const Text padding(90, 'x');
        Text batch, frame;
        for (int i = 0; i < kLines && !stop; ++i) {
            frame += "s DIREZ " + std::to_string(i) + " " + padding + "\r";
            if (i % 40 == 39 || i == kLines - 1) {
                batch += agwFrameBytes('D', "IW1FLD", "NET", frame);
                frame.clear();
            }
            if (batch.size() > 64 * 1024 || i == kLines - 1) {
                if (!flooder.sendRaw(batch)) return;
                batch.clear();
                sent = i + 1;
            }
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join() {
            stop = true;
            thread.join();
        }
    } join{stop, flood};

    // The control's sheet goes in while the flood is under way.
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (sent < kLines / 4 && Clock::now() < until) pause(10);
    ASSERT_GE(sent, kLines / 4);
    ASSERT_TRUE(typeStartSheet(*control, 1)) << control->lastCapture;
    const bool acknowledged = control->waitForText("DIREZ> RICEVUTO FOGLIO N.  1", 60000);
    while (sent < kLines && Clock::now() < until) pause(50);
    ASSERT_TRUE(acknowledged) << control->lastCapture;
    ASSERT_EQ(sent, kLines);
    EXPECT_TRUE(direction->waitForText("IW1FLD> " + std::to_string(kLines - 1) + " ", 60000))
        << direction->lastCapture;
    EXPECT_EQ(direction->capture().find("*** TNC LOST"), std::string::npos)
        << direction->lastCapture;
    // Nor at any moment of the flood (the window scrolls; LOG keeps all it showed).
    EXPECT_EQ(fileText(race + "/LOG").find("*** TNC LOST"), std::string::npos);

    // Still connected, both ways.
    ASSERT_TRUE(typeStartSheet(*control, 2)) << control->lastCapture;
    EXPECT_TRUE(control->waitForText("DIREZ> RICEVUTO FOGLIO N.  2", 20000))
        << control->lastCapture;
}

// A FIFO as race direction's printer, whose reader never reads.
struct StalledPrinter {
    int fd = -1;
    explicit StalledPrinter(const std::string& path) {
        if (mkfifo(path.c_str(), 0600) != 0) return;
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) fcntl(fd, F_SETPIPE_SZ, 4096);
    }
    ~StalledPrinter() {
        if (fd >= 0) close(fd);
    }
};

TEST_F(Promise, KilledWithThePrinterStalledEveryAcknowledgedSheetIsInLogAndTheRebuiltJournal) {
    const std::string race = folder + "/direzione";
    writeConfigs(race, folder + "/partenza");
    StalledPrinter printer(race + "/paper");
    ASSERT_GE(printer.fd, 0);
    auto direction = startRaceDirection(race, race + "/paper");
    SheetSender sender(node->port());
    ASSERT_TRUE(sender.join());

    // Sheets in bursts, at most 40 waiting for their acknowledgement, until
    // 300 are acknowledged; then race direction is killed with sheets on
    // their way.
    int next = 1;
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (sender.acknowledged().size() < 300 && Clock::now() < until) {
        if (next - 1 - static_cast<int>(sender.acknowledged().size()) < 40) {
            ASSERT_TRUE(sender.send(next, next + 4));
            next += 5;
        }
        sender.read(5);
    }
    ASSERT_GE(sender.acknowledged().size(), 300u) << sender.text().substr(0, 2000);
    ASSERT_TRUE(sender.send(next, next + 4));
    ASSERT_TRUE(killProgram(*direction));
    sender.read(1000);

    const std::set<int> acks = sender.acknowledged();
    const std::set<int> inLog = loggedFrom(fileText(race + "/LOG"), "IW2ST");
    for (int n : acks) ASSERT_TRUE(inLog.count(n)) << "acknowledged, not in LOG: " << n;

    const std::string rebuild = "cd " + race + " && " CR_BIN_DIR "/crrebuild --replace >out 2>&1";
    ASSERT_EQ(std::system(rebuild.c_str()), 0) << fileText(race + "/out");
    const std::map<int, int> journaled = journaledFrom(race + "/results.db", "IW2ST");
    for (int n : acks) ASSERT_TRUE(journaled.count(n)) << "acknowledged, not journaled: " << n;
}

// How race direction's disk refuses to take more: a small file system of its
// own filled to the last byte (a filler file freed later), or a file-size
// limit on the program that LOG and the printer's file are grown past (and
// cut back to their size later), for a machine where mounting is not allowed.
enum class Refusal { fullDisk, sizeLimit };

struct DiskCase {
    const char* name;
    Refusal refusal;
};

void PrintTo(const DiskCase& c, std::ostream* os) {
    *os << c.name;
}

class FullDisk : public Promise, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(FullDisk, RaceDirectionAcknowledgesNothingItCouldNotKeepAndGoesOnWhenThereIsRoom) {
    const Refusal refusal = GetParam().refusal;
    std::string race = folder + "/direzione";
    std::string before;
    if (refusal == Refusal::fullDisk) {
        race = folder + "/disk";
        std::string why;
        if (!mountSmallDisk(race, why)) GTEST_SKIP() << why;
    } else {
        // 2000 blocks: 1 MB in the shell's 512-byte blocks, 2 MB in 1024-byte ones.
        before = "ulimit -f 2000; ";
    }
    const std::string log = race + "/LOG", paper = race + "/paper";
    writeConfigs(race, folder + "/partenza");
    auto direction = startRaceDirection(race, paper, before);
    SheetSender sender(node->port());
    ASSERT_TRUE(sender.join());
    ASSERT_TRUE(sender.send(1, 1));
    ASSERT_TRUE(sender.waitForAck(1, 20000)) << direction->capture();

    // No more room. What is left in the last pages of LOG and of the
    // printer's file may still take a sheet or two; sheets go on until LOG
    // and the printer have both failed, and three more after that.
    std::map<std::string, uintmax_t> sizes;
    if (refusal == Refusal::fullDisk) {
        fill(race + "/filler");
    } else {
        for (const std::string& f : {log, paper}) {
            sizes[f] = std::filesystem::file_size(f);
            std::ofstream(f, std::ios::binary | std::ios::app) << std::string(3 << 20, '#');
        }
    }
    int n = 2;
    int unacknowledged = 0;
    for (; n < 60 && unacknowledged < 3; ++n) {
        ASSERT_TRUE(sender.send(n, n));
        ASSERT_TRUE(direction->waitForText("IW2ST> @P[ 1[ " + std::to_string(n) + "[", 20000))
            << direction->lastCapture;
        const bool acked = sender.waitForAck(n, 1500);
        const std::string m = marks(*direction);
        if (m[0] == 'S' && m[1] == 'L') unacknowledged = acked ? 0 : unacknowledged + 1;
    }
    ASSERT_EQ(unacknowledged, 3) << direction->lastCapture;
    EXPECT_EQ(marks(*direction).substr(0, 2), "SL") << direction->lastCapture;
    const int lost = n - 1;  // the last sheet sent, not acknowledged

    // Whatever was acknowledged is in LOG or on the printer's file.
    sender.read(200);
    const std::set<int> inLog = loggedFrom(fileText(log), "IW2ST");
    const std::string printed = fileText(paper);
    for (int a : sender.acknowledged()) {
        EXPECT_TRUE(inLog.count(a) ||
                    printed.find("FOGLIO n. " + std::to_string(a) + "\r") != std::string::npos)
            << "acknowledged, kept nowhere: " << a;
    }

    // Room again: the next sheet is acknowledged, and so is the lost one
    // when it is sent again; the log's mark goes, and the journal has both.
    if (refusal == Refusal::fullDisk) {
        std::filesystem::remove(race + "/filler");
    } else {
        for (const auto& [f, size] : sizes) std::filesystem::resize_file(f, size);
    }
    ASSERT_TRUE(sender.send(n, n));
    EXPECT_TRUE(sender.waitForAck(n, 20000)) << direction->capture();
    ASSERT_TRUE(sender.send(lost, lost));
    EXPECT_TRUE(sender.waitForAck(lost, 20000)) << direction->capture();
    EXPECT_TRUE(waitForMark(*direction, 1, ' ')) << direction->lastCapture;
    const std::set<int> later = loggedFrom(fileText(log), "IW2ST");
    EXPECT_TRUE(later.count(n));
    EXPECT_TRUE(later.count(lost));
    std::map<int, int> journaled;
    for (int i = 0; i < 200 && !(journaled.count(n) && journaled.count(lost)); ++i) {
        journaled = journaledFrom(race + "/results.db", "IW2ST");
        pause(100);
    }
    EXPECT_TRUE(journaled.count(n) && journaled.count(lost));
}

INSTANTIATE_TEST_SUITE_P(Refusals, FullDisk,
                         ::testing::Values(DiskCase{"FullDisk", Refusal::fullDisk},
                                           DiskCase{"FileSizeLimit", Refusal::sizeLimit}),
                         [](const auto& test) { return std::string(test.param.name); });

// LOG refused (past the file-size limit) and the printer a FIFO whose reader
// does not read: once the FIFO is full a printout only waits in the
// program's memory, and its sheet is kept nowhere. Killed then, every sheet
// acknowledged is on the printer's side of the FIFO.
TEST_F(Promise, WithLogRefusedOnlyWhatReachedTheStalledPrinterIsAcknowledged) {
    const std::string race = folder + "/direzione";
    writeConfigs(race, folder + "/partenza");
    std::ofstream(race + "/LOG", std::ios::binary) << std::string(3 << 20, '#');
    StalledPrinter printer(race + "/paper");
    ASSERT_GE(printer.fd, 0);
    auto direction = startRaceDirection(race, race + "/paper", "ulimit -f 2000; ");
    SheetSender sender(node->port());
    ASSERT_TRUE(sender.join());

    // Far more printouts than the FIFO holds.
    for (int n = 1; n <= 30; n += 5) ASSERT_TRUE(sender.send(n, n + 4));
    ASSERT_TRUE(direction->waitForText("IW2ST> @P[ 1[ 30[", 20000)) << direction->lastCapture;
    ASSERT_TRUE(waitForMark(*direction, 1, 'L')) << direction->lastCapture;
    sender.read(1500);
    ASSERT_TRUE(killProgram(*direction));
    sender.read(1000);  // what it sent before its end

    std::string paper;
    char buf[65536];
    for (ssize_t got; (got = read(printer.fd, buf, sizeof buf)) > 0;) {
        paper.append(buf, static_cast<size_t>(got));
    }
    ASSERT_FALSE(paper.empty());
    EXPECT_EQ(paper.find("FOGLIO n. 30\r"), std::string::npos) << "the FIFO took them all";
    for (int a : sender.acknowledged()) {
        EXPECT_NE(paper.find("FOGLIO n. " + std::to_string(a) + "\r"), std::string::npos)
            << "acknowledged, kept nowhere: " << a;
    }
}

TEST_F(Promise, ControlOnAFullDiskShowsItsOutboxFaultAndStillSendsTheSheet) {
    const std::string post = folder + "/disk";
    std::string why;
    if (!mountSmallDisk(post, why)) GTEST_SKIP() << why;
    const std::string race = folder + "/direzione";
    writeConfigs(race, post);
    auto direction = startRaceDirection(race, race + "/paper");
    auto control = startControl(post);

    fill(post + "/filler");
    ASSERT_TRUE(typeStartSheet(*control, 1)) << control->lastCapture;
    EXPECT_TRUE(control->waitForText("ARCHIVIO outbox.db NON SCRIVIBILE")) << control->lastCapture;
    EXPECT_TRUE(direction->waitForText("PART1> @P[ 1[ 1[101[", 20000)) << direction->lastCapture;
    EXPECT_TRUE(control->waitForText("DIREZ> RICEVUTO FOGLIO N.  1", 20000))
        << control->lastCapture;
}

}  // namespace
