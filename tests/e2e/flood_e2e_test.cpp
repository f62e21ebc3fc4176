// A station that floods race direction with sheets: the real crnode and
// race direction's crbase in a terminal (tmux) over the agw: driver; the
// flooding station and a control played by raw AGW clients. The flood's
// acknowledgements take their own share of race direction's outgoing queue,
// so the control's sheet is acknowledged at once all the same.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/agw_frame.h"
#include "tests/support/agw_test_client.h"
#include "tests/support/crnode_process.h"
#include "tests/support/file_text.h"
#include "tests/support/tmux_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A control's sheet is acknowledged within two seconds during the flood. In
// the sanitizers' build race direction takes the flood in several times more
// slowly than crnode hands it on, so the control's line waits behind
// megabytes of it in the connection to crnode (in order, as on any TNC):
// there it need only be acknowledged while the flood goes on.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kAcknowledgedWithinMs = 20000;
#else
constexpr long kAcknowledgedWithinMs = 2000;
#endif

long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
}

std::string startSheet(int n) {
    return "@P[ 1[ " + std::to_string(n) + "[" + std::to_string(n % 97 + 1) + "[[[[[[[[[\r";
}

// Reads and throws away what comes on `fd` until `stop`: a station that
// reads its link all the time, whatever it is sending.
void readAway(int fd, const std::atomic<bool>& stop) {
    char buffer[65536];
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
    }
}

class Flood : public ::testing::Test {
  protected:
    std::string folder;
    std::unique_ptr<CrnodeProcess> node;

    void SetUp() override {
        char pattern[] = "/tmp/flood-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        std::ofstream(folder + "/crbase.cfg") << "DIREZIONE DIREZ\nNET NET\n";
        node = std::make_unique<CrnodeProcess>(CR_BIN_DIR "/crnode",
                                               std::vector<std::string>{"--node", "NET"}, 0);
        ASSERT_TRUE(node->ok());
    }
    void TearDown() override {
        node.reset();
        std::filesystem::remove_all(folder);
    }
};

TEST_F(Flood, ControlsSheetIsAcknowledgedWithinTwoSecondsWhileAnotherStationFloods) {
    TmuxOptions o;
    o.cwd = folder;
    o.env = {"CR_DRIVER=" + node->driver(), "CR_PRINTER=" + folder + "/paper"};
    auto direction = startRaceDirectionPane("exec " CR_BIN_DIR "/crbase", o);

    AgwTestClient flooder(static_cast<uint16_t>(node->port()));
    ASSERT_TRUE(flooder.joinNode("IW1FLD", "NET"));
    AgwTestClient control(static_cast<uint16_t>(node->port()));
    ASSERT_TRUE(control.joinNode("PART1", "NET"));

    // 100,000 sheet lines, 40 a frame, sent as fast as crnode takes them; the
    // flooder reads what comes back all the while.
    constexpr int kLines = 100000;
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread reader(readAway, flooder.descriptor(), std::cref(stop));
    std::thread flood([&] {
        Text batch, frame;
        for (int i = 1; i <= kLines && !stop; ++i) {
            frame += "s DIREZ " + startSheet(i);
            if (i % 40 == 0 || i == kLines) {
                batch += agwFrameBytes('D', "IW1FLD", "NET", frame);
                frame.clear();
            }
            if (batch.size() > 16 * 1024 || i == kLines) {
                if (!flooder.sendRaw(batch)) return;
                batch.clear();
                sent = i;
            }
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& flood;
        std::thread& reader;
        ~Join() {
            stop = true;
            flood.join();
            reader.join();
        }
    } join{stop, flood, reader};

    // The control's sheets, one at a time, while the flood is under way.
    const auto until = Clock::now() + std::chrono::seconds(120);
    while (sent < kLines / 4 && Clock::now() < until) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_GE(sent, kLines / 4);
    const std::string last = "IW1FLD> @P[ 1[ " + std::to_string(kLines) + "[";
    for (int n = 1; n <= 3; ++n) {
        const auto start = Clock::now();
        ASSERT_TRUE(control.send('D', "PART1", "NET", "s DIREZ " + startSheet(n)));
        const Text ack = "DIREZ> RICEVUTO FOGLIO N.  " + std::to_string(n) + "\r";
        const auto f = control.waitFor(
            [&](const AgwFrame& g) { return g.kind == 'D' && g.data.find(ack) != Text::npos; },
            20000);
        ASSERT_TRUE(f.has_value()) << "sheet " << n << " not acknowledged";
        EXPECT_LT(msSince(start), kAcknowledgedWithinMs) << "sheet " << n;
    }
    // The flood gets in whole all the same.
    while (fileText(folder + "/LOG").find(last) == std::string::npos && Clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(200));
    }
    EXPECT_EQ(sent, kLines);
    EXPECT_NE(fileText(folder + "/LOG").find(last), std::string::npos);
}

}  // namespace
