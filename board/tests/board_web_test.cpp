// crboard --web itself, asked as a browser elsewhere, a slow client or a
// second board on the same port would ask.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "board/board_faces.h"
#include "board/tests/board_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

// crboard --web on a free port, asked as a browser elsewhere or a slow
// client would ask.
class WebTest : public ::testing::Test {
  protected:
    // Declared before board and so destroyed after it: the journal outlives the object that holds
    // the program reading it.
    JournalFixture j;
    ChildProcess board;
    int port = 0;

    // Records one start sheet with car 101 on stage 3, then starts crboard on port 0, which has
    // the kernel pick a free port. The real port is known only from the address the program
    // prints, so that line has to be read before a test can connect.
    void SetUp() override {
        j.start(" 3", " 1", {"101"}, 1000);
        ASSERT_TRUE(board.start(CR_BIN_DIR "/crboard", {"--web", "0", "--db", j.path}));
        std::string line = board.readLine(20000);
        // The match keeps iterators into line, so line must stay alive and unchanged until the
        // port has been taken out of it.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/")))
            << line;
        port = std::stoi(m[1]);
    }

    // A connection to the board.
    int connectToBoard() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // EXPECT and not ASSERT, since a fatal assertion can only stand in a function returning
        // void. There is no retry either: the tests count on the board already listening when it
        // prints its address.
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    }

    // The whole answer to a request sent in one piece.
    std::string ask(const std::string& request) {
        // Reads until the board closes the connection or recv fails, with no time bound of its
        // own. A request after which the board kept the connection open would leave the test
        // waiting here.
        int fd = connectToBoard();
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the whole test program.
        EXPECT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        std::string answer;
        char buf[4096];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
        close(fd);
        return answer;
    }
};

// Fifty connections stop in the middle of a header line, before the blank line that ends a
// request, so there is nothing yet to answer on them. A complete request sent after them has to be
// served all the same.
TEST_F(WebTest, HalfSentRequestsDoNotHoldThePageUp) {
    std::vector<int> slow;
    for (int i = 0; i < 50; ++i) {
        int fd = connectToBoard();
        const char half[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: te";
        send(fd, half, sizeof half - 1, MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    auto began = std::chrono::steady_clock::now();
    std::string answer =
        ask("GET /?prova=3 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // rfind with position 0 can match only at the very start, so this asks whether the answer
    // begins with the status line.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(answer.find("TABELLONE"), std::string::npos);
    EXPECT_LT(seconds, 1.5) << "served beside the half-sent requests";
    // The half-sent requests are dropped once their time is up.
    for (int fd : slow) {
        char buf[512];
        // Starts above zero so that a poll that times out leaves n positive and the check below
        // fails. Only a recv that returns 0, an orderly close, or -1, such as a reset, counts as
        // closed.
        ssize_t n = 1;
        pollfd p{fd, POLLIN, 0};
        while (n > 0 && poll(&p, 1, 20000) == 1) n = recv(fd, buf, sizeof buf, 0);
        EXPECT_LE(n, 0) << "closed";
        close(fd);
    }
}

TEST_F(WebTest, AReaderThatDropsTheConnectionMidAnswerEndsNothing) {
    // A page larger than the socket buffers, so that answers are cut short.
    std::vector<Text> cars;
    journalBeginPass();  // one transaction for the lot
    // Sheet n holds cars n*10+1 to n*10+5, so 11 to 15 up to 10001 to 10005: 5000 cars, no two
    // alike. Sheet numbers run from 2 because SetUp has used 1.
    for (int n = 1; n <= 1000; ++n) {
        cars = {};
        for (int i = 1; i <= 5; ++i) cars.push_back(std::to_string(n * 10 + i));
        j.start(" 3", " " + std::to_string(n + 1), cars, 1000 + n);
    }
    journalEndPass();
    std::ifstream status("/proc/" + std::to_string(board.pid()) + "/status");
    std::string line;
    while (std::getline(status, line) && line.rfind("SigIgn:", 0) != 0) {
    }
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u);
    // The mask is hexadecimal and signal N is bit N-1: SIGPIPE, 13 on Linux, is 0x1000. substr(7)
    // drops the label, and stoull skips the tab after it.
    EXPECT_TRUE(std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGPIPE - 1)))
        << "a write to a connection gone is an error, not the end: " << line;
    for (int round = 0; round < 10; ++round) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        // Set before connect, so that the small window is in force from the handshake on and the
        // board still has much of the page to send when the reset comes.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const char request[] = "GET /?prova=3 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        char buf[1024];
        pollfd p{fd, POLLIN, 0};
        // Waits for the first bytes, so the connection is dropped while an answer is under way and
        // not before it has begun.
        if (poll(&p, 1, 20000) == 1) recv(fd, buf, sizeof buf, 0);
        linger reset{1, 0};  // closed with a reset, the rest of the answer unread
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
    }
    std::string answer =
        ask("GET /?prova=3 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(answer.find("</body></html>"), std::string::npos) << "the whole page";
    EXPECT_TRUE(board.running());
}

TEST_F(WebTest, OnlyLoopbackNamesAndKnownStages) {
    // The port in localhost:80 is not the one the board listens on, so only the name in Host
    // decides.
    for (const char* host : {"127.0.0.1", "localhost:80", "[::1]"}) {
        EXPECT_EQ(
            ask("GET / HTTP/1.1\r\nHost: " + std::string(host) + "\r\nConnection: close\r\n\r\n")
                .rfind("HTTP/1.1 200", 0),
            0u)
            << host;
    }
    // One name has an empty port, and the last begins with a loopback address: comparing only the
    // start of the name would let it through.
    for (const char* host : {"evil.example", "evil.example:", "127.0.0.1.evil.example"}) {
        std::string answer =
            ask("GET / HTTP/1.1\r\nHost: " + std::string(host) + "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(answer.rfind("HTTP/1.1 421", 0), 0u) << host << ": " << answer.substr(0, 100);
        // Car 101 is in the journal from SetUp, so a refusal must not carry any of the page with
        // it.
        EXPECT_EQ(answer.find("101"), std::string::npos);
    }
    EXPECT_EQ(ask("GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.1 421", 0), 0u) << "no Host";
    std::string missing =
        ask("GET /?prova=abc HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(missing.rfind("HTTP/1.1 404", 0), 0u) << missing.substr(0, 100);
    EXPECT_NE(missing.find("<a href=\"/\">"), std::string::npos);
}

// What a program starting crboard --web PORT on a port already held gets:
// its exit status and what it said.
struct SecondBoard {
    int status = -1;
    std::string said;
};

SecondBoard boardOnPort(int port, const std::string& journal) {
    ScratchDir dir;
    std::string log = dir.file("crboard.log");
    ChildProcess board;
    std::string error;
    SecondBoard second;
    if (!board.start({CR_BIN_DIR "/crboard", "--web", std::to_string(port), "--db", journal},
                     dir.path.string(), log, {}, error)) {
        // ADD_FAILURE, as FAIL cannot be used in a function that returns a value. The status stays
        // -1, so a caller expecting 1 fails too.
        ADD_FAILURE() << error;
        return second;
    }
    second.status = board.wait(10000);
    // Opened only after wait has returned, so that the log holds what the program said up to its
    // end.
    std::ifstream in(log);
    second.said.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return second;
}

TEST_F(WebTest, APortTakenAlreadyIsRefused) {
    SecondBoard second = boardOnPort(port, j.path);
    EXPECT_EQ(second.status, 1) << second.said;
    EXPECT_NE(second.said.find("crboard: la porta " + std::to_string(port) +
                               " di 127.0.0.1 non si puo' usare: la tiene gia' un altro "
                               "programma"),
              std::string::npos)
        << second.said;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ask("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u)
            << "the first board still answers";
    }

    // A listener that lets others share its port is no way in either.
    int other = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Both options must be set before bind. A second socket with SO_REUSEPORT, run by the same
    // user, could then bind this port too, so a board that set it would start here instead of
    // ending with 1.
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(other, 4), 0);
    // The port was left 0 in bind, so the one the kernel chose has to be asked for.
    socklen_t length = sizeof a;
    getsockname(other, reinterpret_cast<sockaddr*>(&a), &length);
    EXPECT_EQ(boardOnPort(ntohs(a.sin_port), j.path).status, 1);
    close(other);
}

// A client that sends its request a byte at a time, one byte every 1.5 s,
// and connects again when the board closes it.
struct SlowClient {
    // -1 means no connection yet, which tells reconnect that there is nothing to close.
    int fd = -1;
    size_t sent = 0;
};

TEST_F(WebTest, AThousandSlowClientsHoldNoRequestUp) {
    constexpr int kSlow = 1000;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_max < kSlow + 64) GTEST_SKIP() << "descriptors allowed: " << files.rlim_max;
    // Raises the soft limit of this process alone. The board was started in SetUp, before this,
    // and keeps the limit it had.
    if (files.rlim_cur < kSlow + 64) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, kSlow + 256);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    auto reconnect = [&](SlowClient& c) {
        if (c.fd >= 0) close(c.fd);
        // Non-blocking, so that opening a thousand connections does not wait for each handshake in
        // turn.
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        c.sent = 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);  // completes in the background
    };
    // One byte from each; a client the board closed connects again.
    auto trickle = [&](std::vector<SlowClient>& clients) {
        for (SlowClient& c : clients) {
            pollfd p{c.fd, POLLIN, 0};
            char buf[512];
            bool gone = poll(&p, 1, 0) == 1 && recv(c.fd, buf, sizeof buf, 0) <= 0;
            if (gone || send(c.fd, &request[c.sent % request.size()], 1, MSG_NOSIGNAL) < 0) {
                if (errno != EAGAIN && errno != ENOTCONN) reconnect(c);
                continue;
            }
            ++c.sent;
        }
    };
    std::vector<SlowClient> clients(kSlow);
    for (SlowClient& c : clients) reconnect(c);

    using Clock = std::chrono::steady_clock;
    Clock::time_point began = Clock::now(), nextByte = began;
    double slowest = 0;
    int answered = 0;
    while (Clock::now() - began < std::chrono::milliseconds(4800)) {
        if (Clock::now() >= nextByte) {
            trickle(clients);
            // Steps from the planned time, not from now, so a late round does not push back the
            // next ones. Rounds fall due at 0, 1.5, 3 and 4.5 s: four bytes of a 35-byte request,
            // so no slow client gets to the end of its own.
            nextByte += std::chrono::milliseconds(1500);
        }
        Clock::time_point asked = Clock::now();
        std::string answer = ask(request);
        double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
        slowest = std::max(slowest, seconds);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 100);
        ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_LT(slowest, 1.0) << "the slowest of " << answered << " requests beside " << kSlow
                            << " slow clients";
    // With instant answers the 300 ms pause would allow about 16 requests in 4.8 s; asking for 8
    // leaves up to 600 ms for each request and its pause.
    EXPECT_GE(answered, 8);
    for (SlowClient& c : clients) close(c.fd);
    EXPECT_TRUE(board.running());
}

}  // namespace
