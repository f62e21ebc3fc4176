// crpost in a pseudo-terminal against a raw TCP peer standing in for the TNC:
// an operator's session from the configuration page to ALT-X, checked on the
// wire and on the screen.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tcp_listener.h"
#include "tests/support/tmux_session.h"

namespace {

using Clock = std::chrono::steady_clock;

// The far end of the link: a listening socket on an ephemeral loopback port
// and the one connection crpost opens to it.
class RawPeer {
  public:
    RawPeer() = default;
    ~RawPeer() {
        if (connection_ >= 0) close(connection_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    int port() const { return listener_.port(); }

    // The far side has closed the connection.
    bool closed() const { return closed_; }

    // Accepts crpost's connection within timeoutMs.
    bool accept(int timeoutMs = 10000) {
        connection_ = listener_.accept(timeoutMs);
        return connection_ >= 0;
    }

    // Reads until `expected` has arrived since the last take, or timeoutMs
    // pass; gives everything that came and forgets it.
    std::string readUntil(const std::string& expected, int timeoutMs = 10000) {
        auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (received_.find(expected) == std::string::npos && Clock::now() < end) {
            if (!readSome(50)) break;
        }
        std::string all = received_;
        received_.clear();
        return all;
    }

    // Everything that arrives within timeoutMs.
    std::string readFor(int timeoutMs) {
        auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            if (!readSome(20)) break;
        }
        std::string all = received_;
        received_.clear();
        return all;
    }

    void send(const std::string& text) {
        ASSERT_EQ(::send(connection_, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }

    // Sends `chunk` over and over, as fast as the connection takes it, until
    // `stop` is set or timeoutMs pass; `sending` is true meanwhile.
    void flood(const std::string& chunk, const std::atomic<bool>& stop, std::atomic<bool>& sending,
               int timeoutMs) {
        auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        sending = true;
        size_t done = 0;
        while (!stop && Clock::now() < end) {
            pollfd p{connection_, POLLOUT, 0};
            if (poll(&p, 1, 20) != 1) continue;
            ssize_t n = ::send(connection_, chunk.data() + done, chunk.size() - done,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            if (n > 0) done = (done + static_cast<size_t>(n)) % chunk.size();
        }
        sending = false;
    }

  private:
    // False at the end of the stream.
    bool readSome(int timeoutMs) {
        pollfd p{connection_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) return true;
        char buf[4096];
        ssize_t n = recv(connection_, buf, sizeof buf, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        received_.append(buf, static_cast<size_t>(n));
        return true;
    }

    TcpListener listener_;
    int connection_ = -1;
    bool closed_ = false;
    std::string received_;
};

// A fresh folder for the run, holding crpost.cfg; removed afterwards.
class StationFolder {
  public:
    explicit StationFolder(const std::string& config) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "crpost-e2e-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
        std::ofstream(std::filesystem::path(path) / "crpost.cfg", std::ios::binary) << config;
    }
    ~StationFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// Row `row` (from 1) of a capture.
std::string captureRow(const std::string& capture, int row) {
    std::istringstream lines(capture);
    std::string line;
    for (int i = 0; i < row && std::getline(lines, line); ++i) {
    }
    return line;
}

std::string clockDigits(TmuxSession& s) {
    std::string title = captureRow(s.capture(), 1);
    return title.size() >= 79 ? title.substr(71, 8) : std::string();
}

bool looksLikeTime(const std::string& t) {
    return t.size() == 8 && t[2] == ':' && t[5] == ':' && std::isdigit(t[0]) && std::isdigit(t[7]);
}

// The exit status the shell around the program wrote into `path`, waiting for
// it for a while; -1 when none came. (Under load tmux may learn of an ended
// program only seconds later, so its own pane status is not relied on.)
int exitStatusFrom(const std::string& path) {
    auto end = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::ifstream in(path);
        int status = -1;
        if (in >> status) return status;
        if (Clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The command that runs crpost and records its exit status in crpost.status.
const std::string kRunCrpost = "'" CR_BIN_DIR "/crpost'; echo $? > crpost.status";

const std::string kEsc = "\x1b";

TEST(StationEndToEnd, OperatorSendsASheetOverTheLink) {
    RawPeer peer;
    ASSERT_NE(peer.port(), 0);
    StationFolder folder(
        "nominativo iw2abc\nSTAZIONE ARRIVO\nPROVA 3\nNET NODO\n"
        "DIREZIONE DIREZ1\n");
    TmuxSession s(kRunCrpost, {.env = {"CR_DRIVER=tcp:127.0.0.1:" + std::to_string(peer.port())},
                               .cwd = folder.path});
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(peer.accept()) << s.capture();

    // The configuration page, with the file's values; the clock runs on it.
    ASSERT_TRUE(s.waitForText("PAGINA DI CONFIGURAZIONE")) << s.lastCapture;
    ASSERT_TRUE(s.waitForText("NOMINATIVO >IW2ABC")) << s.lastCapture;
    EXPECT_NE(s.lastCapture.find("DIREZIONE  >DIREZ1"), std::string::npos) << s.lastCapture;
    EXPECT_NE(s.lastCapture.find("\u2588  \u2588 \u2588 \u2588\u2588\u2588"), std::string::npos)
        << s.lastCapture;
    for (int i = 0; i < 6; ++i) s.sendKeys({"Enter"});

    const std::string setUp =
        kEsc + "s 1\r" + kEsc + "d\r" + kEsc + "i IW2ABC\r" + kEsc + "C NODO\r";
    EXPECT_EQ(peer.readUntil(setUp), setUp);

    // The main screen; what the link sends scrolls in the window.
    ASSERT_TRUE(s.waitForText("TAB per immettere i dati")) << s.lastCapture;
    EXPECT_NE(captureRow(s.lastCapture, 1).find("R.C.C.    ARRIVO   P. 3     DIREZ. DIREZ1"),
              std::string::npos)
        << s.lastCapture;
    peer.send("*** CONNECTED to NODO\r\n");
    ASSERT_TRUE(s.waitForText("*** CONNECTED to NODO")) << s.lastCapture;
    EXPECT_EQ(captureRow(s.lastCapture, 18).rfind("*** CONNECTED to NODO", 0), 0u) << s.lastCapture;

    // A sheet: number 12, car 101 at 10.25.3, a comment, answer s.
    s.sendKeys({"Tab"});
    ASSERT_TRUE(s.waitForText("NUMERO FOGLIO 1")) << s.lastCapture;
    s.sendKeys({"BSpace"});
    s.sendText("12");
    s.sendKeys({"Enter"});
    s.sendText("101");
    s.sendKeys({"Enter"});
    s.sendText("10.2");
    ASSERT_TRUE(s.waitForText("TEMPO :10.2")) << s.lastCapture;

    // While the time field is being edited the clock goes on.
    // (Right after the main screen is drawn the clock columns are blank until
    // the next tick.)
    std::string before = clockDigits(s);
    auto end = Clock::now() + std::chrono::seconds(5);
    while (!looksLikeTime(before) && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        before = clockDigits(s);
    }
    ASSERT_TRUE(looksLikeTime(before)) << s.lastCapture;
    std::string after = before;
    end = Clock::now() + std::chrono::seconds(5);
    while (after == before && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        after = clockDigits(s);
    }
    EXPECT_NE(after, before);
    EXPECT_TRUE(looksLikeTime(after)) << after;
    EXPECT_EQ(peer.readFor(100), "");  // nothing goes out while the sheet is typed

    s.sendText("5.3");
    s.sendKeys({"Enter"});
    for (int i = 0; i < 8; ++i) s.sendKeys({"Enter"});
    s.sendText("tutto ok");
    s.sendKeys({"Enter", "Enter"});
    ASSERT_TRUE(s.waitForText("TRASMETTO (S/N):")) << s.lastCapture;
    s.sendText("s");
    s.sendKeys({"Enter"});

    const std::string lines = "s DIREZ1 %tutto ok\rs DIREZ1 @A[ 3[ 12[101[10.25.3[[[[[[[[\r";
    EXPECT_EQ(peer.readUntil(lines), lines);
    ASSERT_TRUE(s.waitForText("NUMERO FOGLIO 13")) << s.lastCapture;
    EXPECT_EQ(s.lastCapture.find("tutto ok"), std::string::npos) << s.lastCapture;
    EXPECT_EQ(captureRow(s.lastCapture, 5).substr(0, 19), " 1) :              ") << s.lastCapture;

    // The acknowledgement comes back and is shown; an ordinary key goes out.
    peer.send("DIREZ1> RICEVUTO FOGLIO N.  12\r");
    ASSERT_TRUE(s.waitForText("DIREZ1> RICEVUTO FOGLIO N.  12")) << s.lastCapture;
    s.sendText("x");
    EXPECT_EQ(peer.readUntil("x"), "x");
    s.sendKeys({"Left", "F1"});

    // ALT-X: the program ends with status 0, lets the link go and sends
    // nothing more.
    s.sendKeys({"M-x"});
    EXPECT_EQ(peer.readFor(20000), "");
    EXPECT_TRUE(peer.closed());
    EXPECT_EQ(exitStatusFrom(folder.path + "/crpost.status"), 0) << s.capture();
}

TEST(StationEndToEnd, AFloodOfReceivedTextStillReachesTheScreen) {
    RawPeer peer;
    ASSERT_NE(peer.port(), 0);
    StationFolder folder("NOMINATIVO IW2ABC\nNET NODO\nDIREZIONE DIREZ1\n");
    TmuxSession s(kRunCrpost, {.env = {"CR_DRIVER=tcp:127.0.0.1:" + std::to_string(peer.port())},
                               .cwd = folder.path});
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(peer.accept()) << s.capture();
    ASSERT_TRUE(s.waitForText("PAGINA DI CONFIGURAZIONE")) << s.lastCapture;
    for (int i = 0; i < 6; ++i) s.sendKeys({"Enter"});
    ASSERT_TRUE(s.waitForText("TAB per immettere i dati")) << s.lastCapture;

    // The link pours in text faster than the station can take it, so that no
    // pass of its loop finds nothing to do.
    std::string chunk;
    for (int i = 0; i < 4000; ++i) chunk += "piena " + std::to_string(10000 + i) + "\r\n";
    std::atomic<bool> stop{false};
    std::atomic<bool> sending{false};
    std::thread flooder([&] { peer.flood(chunk, stop, sending, 30000); });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join() {
            stop = true;
            thread.join();
        }
    } join{stop, flooder};

    // While it pours in, the window shows it and the clock goes on.
    EXPECT_TRUE(s.waitForText("piena 1")) << s.lastCapture;
    EXPECT_TRUE(sending);
    std::string before = clockDigits(s);
    auto end = Clock::now() + std::chrono::seconds(5);
    while (!looksLikeTime(before) && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        before = clockDigits(s);
    }
    std::string after = before;
    end = Clock::now() + std::chrono::seconds(5);
    while ((after == before || !looksLikeTime(after)) && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        after = clockDigits(s);
    }
    EXPECT_TRUE(looksLikeTime(before)) << s.lastCapture;
    EXPECT_NE(after, before) << s.lastCapture;
    EXPECT_TRUE(sending);

    // ALT-X still ends the program at once.
    s.sendKeys({"M-x"});
    EXPECT_EQ(exitStatusFrom(folder.path + "/crpost.status"), 0) << s.capture();
}

TEST(StationEndToEnd, AbsentDriverIsReportedAsPlainText) {
    int port = 0;
    {
        RawPeer closed;  // a port that nobody listens on once this goes
        port = closed.port();
    }
    StationFolder folder("NOMINATIVO IW2ABC\n");
    TmuxSession s("printf 'prima\\nseconda\\n'; " + kRunCrpost,
                  {.env = {"CR_DRIVER=tcp:127.0.0.1:" + std::to_string(port)}, .cwd = folder.path});
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.waitForExit()) << s.capture();
    EXPECT_EQ(exitStatusFrom(folder.path + "/crpost.status"), 0);
    // The message stands right below what the terminal showed. (tmux scrolls
    // the dead pane up one row for its own notice, so the first row may be gone.)
    std::string screen = s.capture();
    int messageRow = 0;
    for (int row = 1; row <= 25; ++row) {
        if (captureRow(screen, row) ==
            "DRIVER ASSENTE O CARICATO SULL INTERRUPT SBAGLIATO (&hFE)") {
            messageRow = row;
        }
    }
    ASSERT_GT(messageRow, 1) << screen;
    EXPECT_EQ(captureRow(screen, messageRow - 1), "seconda") << screen;
    // Below it, from standard error, what was tried (the line wraps at 80 columns).
    std::string below;
    for (int row = messageRow + 1; row <= 25; ++row) below += captureRow(screen, row);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    EXPECT_NE(below.find("CR_DRIVER=tcp:" + where + ": nessun collegamento a " + where + " ("),
              std::string::npos)
        << screen;
}

}  // namespace
