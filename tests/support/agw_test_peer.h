// The TNC that the tests play on the AGW port: a listener on a free loopback
// port that the agw: backend or crnode --tnc connects to. Either it answers
// by itself, in a thread of its own, as crnode and Direwolf do (automatic),
// or the test plays it frame by frame through `agw`, a raw client on the
// accepted connection (scripted).
//
// Automatic answers: R the version (while answerVersion), X ok, Y
// `outstanding`, d on a link the disconnect notice, and a C to a callsign
// that setConnect named gets what the entry says ("ok": connected, "busy",
// "retry": retries run out, "later": connected after 200 ms, anything else:
// no answer; NET is "ok" and PONTE "later" unless set). Every frame received
// is recorded.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "console/text.h"
#include "link/agw_frame.h"
#include "tests/support/agw_test_client.h"
#include "tests/support/tcp_listener.h"

// A frame of that kind between the two calls, with that data.
AgwFrame agwFrame(char kind, const Text& from, const Text& to, const Text& data = Text());

class AgwTestPeer {
  public:
    enum class Answers { automatic, scripted };

    // Listens; with automatic answers, serves one connection after another
    // until destroyed.
    explicit AgwTestPeer(Answers answers = Answers::automatic);
    ~AgwTestPeer();
    AgwTestPeer(const AgwTestPeer&) = delete;
    AgwTestPeer& operator=(const AgwTestPeer&) = delete;

    int port() const { return listener_.port(); }

    // Automatic answers.
    std::atomic<bool> answerVersion{true};
    std::atomic<uint32_t> outstanding{0};
    // What a C to call gets (see above).
    void setConnect(const Text& call, const Text& how);
    // The frames received so far, all or of one kind.
    std::vector<AgwFrame> frames();
    std::vector<AgwFrame> frames(char kind);
    // All data of the D frames, in order.
    Text data();
    // Bytes the TNC sends to its client as they are; a frame.
    void sendRaw(const Text& bytes);
    void send(const AgwFrame& f);
    // Closes the client's connection (the TNC restarts); the next connect is served.
    void dropClient() { drop_ = true; }
    // Connections accepted so far.
    int connections() const { return connections_; }
    // Waits up to ms until `count` frames of that kind have arrived.
    bool waitFor(char kind, size_t count = 1, int ms = 5000);

    // Scripted: waits up to timeoutMs for the connection; it is then `agw`.
    bool accept(int timeoutMs = 5000);
    // Takes an X for each of `calls` (in any order) and answers it `answer`
    // (1 ok, 0 refused). False when one did not come or named another call.
    bool takeRegistrations(const std::vector<Text>& calls, char answer = '\x01');
    // A radio station's connect to a node, as the TNC reports it.
    void stationConnects(const Text& station, const Text& node);
    // Connected data from the station to the node.
    void stationSends(const Text& station, const Text& node, const Text& data);
    // The scripted end of the connection.
    AgwTestClient agw;

  private:
    TcpListener listener_;
    std::mutex mutex_;
    std::vector<AgwFrame> frames_;
    Text outbox_;
    std::atomic<bool> stop_{false}, drop_{false};
    std::atomic<int> connections_{0};
    std::vector<std::pair<int64_t, AgwFrame>> later_;
    std::map<Text, Text> connects_{{"NET", "ok"}, {"PONTE", "later"}};
    std::thread thread_;

    void answer(const AgwFrame& f);
    void serve(int fd);
    void run();
};
