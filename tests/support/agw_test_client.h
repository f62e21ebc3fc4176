// A raw AGW client for tests, on the frame codec of link/agw_frame.h: it
// sends frames and waits for the one it expects, keeping the frames that
// arrive meanwhile (a TNC interleaves its own frames with its replies) for
// later waits.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "console/text.h"
#include "link/agw_frame.h"

class AgwTestClient {
  public:
    AgwTestClient() = default;
    // Closes the socket (links the client still has up are dropped by the TNC).
    ~AgwTestClient();
    AgwTestClient(const AgwTestClient&) = delete;
    AgwTestClient& operator=(const AgwTestClient&) = delete;

    // Connects to HOST:PORT, trying again until timeoutMs has passed. False
    // when no connection could be made.
    bool connectTo(const char* host, int port, int timeoutMs);

    // Takes over a connected socket (one a test accepted, playing the TNC).
    void adopt(int fd);

    // Sends one frame; false when the connection is gone.
    bool send(const AgwFrame& frame);
    bool send(char kind, const Text& callFrom = "", const Text& callTo = "", const Text& data = "",
              uint8_t pid = 0);

    // The first frame (kept ones first, in order of arrival) for which match
    // is true, waiting up to timeoutMs; the others stay kept. Nothing when
    // the time runs out or the peer closed the connection.
    std::optional<AgwFrame> waitFor(const std::function<bool(const AgwFrame&)>& match,
                                    int timeoutMs);
    // The first frame of that kind (and, when given, from / to those calls).
    std::optional<AgwFrame> waitFor(char kind, int timeoutMs, const Text& callFrom = "",
                                    const Text& callTo = "");

    // 'R' and its answer: true when the version answer arrived in time.
    bool askVersion(int timeoutMs);
    // 'X' for call: true when the TNC answered 01.
    bool registerCall(const Text& call, int timeoutMs);
    // 'Y' for the link own -> remote: the frames outstanding, -1 when no answer.
    long outstanding(const Text& own, const Text& remote, int timeoutMs);
    // Asks 'Y' until nothing is outstanding: true when that happened in time.
    bool drain(const Text& own, const Text& remote, int timeoutMs);

    // True once the peer has closed the connection (or it failed).
    bool closed() const { return fd_ < 0 || peerClosed_; }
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
