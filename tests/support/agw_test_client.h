// The raw AGW client of the tests and benchmarks, on the frame codec of
// link/agw_frame.h: it sends frames and waits for the one it expects,
// keeping the frames that arrive meanwhile (a TNC interleaves its own frames
// with its replies) for later waits. It plays a station against crnode or a
// TNC, or (adopting an accepted socket) the TNC itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "console/text.h"
#include "link/agw_frame.h"

class AgwTestClient {
  public:
    // How long the operations without a time limit of their own wait.
    static constexpr int kWaitMs = 5000;

    AgwTestClient() = default;
    // Connects to 127.0.0.1:port at once (one attempt; connected() tells).
    // receiveBuffer: a small socket receive buffer (bytes) for a slow
    // reader; 0 the system's default.
    explicit AgwTestClient(uint16_t port, int receiveBuffer = 0);
    // Closes the socket (links the client still has up are dropped by the TNC).
    ~AgwTestClient();
    AgwTestClient(const AgwTestClient&) = delete;
    AgwTestClient& operator=(const AgwTestClient&) = delete;

    // Connects to HOST:PORT, trying again until timeoutMs has passed. False
    // when no connection could be made.
    bool connectTo(const char* host, int port, int timeoutMs);

    // Takes over a connected socket (one a test accepted, playing the TNC).
    void adopt(int fd);

    // True while the connection is there and the peer has not closed it.
    bool connected() const { return !closed(); }

    // Writes bytes as they are (all of them); false when the connection is gone.
    bool sendRaw(const Text& bytes);
    // Sends one frame; false when the connection is gone.
    bool send(const AgwFrame& frame);
    // pid < 0: kAgwPidText for a 'D' frame, 0 for the others.
    bool send(char kind, const Text& callFrom = "", const Text& callTo = "", const Text& data = "",
              int pid = -1);

    // The first frame (kept ones first, in order of arrival) for which match
    // is true, waiting up to timeoutMs; the others stay kept. Nothing when
    // the time runs out or the peer closed the connection.
    std::optional<AgwFrame> waitFor(const std::function<bool(const AgwFrame&)>& match,
                                    int timeoutMs);
    // The first frame of that kind (and, when given, from / to those calls).
    std::optional<AgwFrame> waitFor(char kind, int timeoutMs, const Text& callFrom = "",
                                    const Text& callTo = "");

    // The same as waitFor(match, kWaitMs), the frame in out: false when none came.
    bool expect(const std::function<bool(const AgwFrame&)>& match, AgwFrame& out);
    // The first frame of that kind from `from` to `to`.
    bool expect(char kind, const Text& from, const Text& to, AgwFrame& out);
    // The data of the next 'D' from `from` to `to`, or "<none>".
    Text data(const Text& from, const Text& to);
    // Connected data from `from` to `to` until `count` bytes have come (or
    // no more came within kWaitMs).
    Text dataBytes(const Text& from, const Text& to, size_t count);
    // True when the peer closes the connection within kWaitMs (frames that
    // come first are kept).
    bool closedByPeer();
    // The same within ms.
    bool closedByPeerWithin(int ms);

    // 'R' and its answer: true when the version answer arrived in time.
    bool askVersion(int timeoutMs = kWaitMs);
    // 'X' for call: true when the TNC answered 01.
    bool registerCall(const Text& call, int timeoutMs = kWaitMs);
    // 'C' from own to remote: true when the link came up ('C' back, not 'd').
    bool connectTo(const Text& own, const Text& remote);
    // Registers own and connects it to the node `node`, taking its greeting
    // (a 'D' that names the node): true when all of that came.
    bool joinNode(const Text& own, const Text& node);
    // 'Y' for the link own -> remote: the frames outstanding, -1 when no answer.
    long outstanding(const Text& own, const Text& remote, int timeoutMs = kWaitMs);
    // Asks 'Y' until nothing is outstanding: true when that happened in time.
    bool drain(const Text& own, const Text& remote, int timeoutMs);

    // True once the peer has closed the connection (or it failed).
    bool closed() const { return fd_ < 0 || peerClosed_; }
    // The socket, for a test that reads it on a thread of its own while this
    // client only sends.
    int descriptor() const { return fd_; }
    // Closes the socket now.
    void close();
    // Every frame received so far, in order (for diagnostics).
    const std::vector<AgwFrame>& received() const { return log_; }

  private:
    // Reads what arrived within timeoutMs into the decoder; false on close.
    bool readSome(int timeoutMs);

    int fd_ = -1;
    bool peerClosed_ = false;
    AgwDecoder decoder_;
    std::vector<AgwFrame> kept_;
    std::vector<AgwFrame> log_;
};

// A frame as one readable line: kind, calls and data with control bytes as
// <0x0d>, for failure messages.
Text describeAgwFrame(const AgwFrame& frame);
