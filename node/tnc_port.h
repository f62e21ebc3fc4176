// One --tnc agw:HOST:PORT: the TCP connection to the TNC under a TncUplink.
// It connects without blocking, reaches the TNC again with a growing pause
// whenever it goes away (the uplink registers the nodes again), moves the
// AGW frames both ways and bounds what waits to be written. It says on
// standard output when the TNC is reached, refuses a node callsign, or is
// lost.
//
//   state       event                             action                        next
//   waiting     start(), or the pause is over     start the connect (done or    connecting
//               failed at once: as below)
//   connecting  writable and connected            "raggiunto", pause back to    up
//                                                 the first, uplink registers
//                                                 nodes
//   connecting  fails, or the time is gone        "non raggiunto" (once), pause waiting
//   up          read or write fails, a bad        close, uplink drops its       waiting
//               frame, the uplink is cut off,     links, a longer
//               too much waits to be written      pause ("perso")
//   up          the uplink registered the nodes   "nodi registrati" (once)      up
//   up          the TNC refused a node callsign   "ha rifiutato il nominativo"  up
//   any         close()                           write what waits (a while)    waiting,
//                                                                               never again
#pragma once

#include <cstdint>
#include <vector>

#include "console/text.h"
#include "link/agw_frame.h"
#include "link/byte_queue.h"
#include "link/retry_pause.h"
#include "link/tcp_socket.h"
#include "node/network.h"
#include "node/options.h"
#include "node/tnc_uplink.h"

// Bytes waiting to be written to a TNC above which no more link data is
// handed to it (it waits in the network). A TNC that takes none of what waits
// for the stall time is taken for gone: the connection is made again.
inline constexpr size_t kTncOutputLimit = 1024 * 1024;

class TncPort {
  public:
    // `id`: the uplink's endpoint id. `net` outlives the port. `stallMs`: how
    // long the TNC may take nothing of what waits for it.
    TncPort(uint32_t id, const Text& host, int port, Network& net, const std::vector<Text>& nodes,
            int64_t stallMs = kReadStallMs);
    ~TncPort();
    TncPort(const TncPort&) = delete;
    TncPort& operator=(const TncPort&) = delete;

    // Resolves the address (may wait for name resolution: once, at start).
    // False with one line in `error` when it cannot.
    bool resolve(Text& error);
    // The first attempt to reach the TNC.
    void start(int64_t now);

    // The socket to watch, or -1 while there is none.
    int fd() const { return state_ == State::waiting ? -1 : fd_; }
    // Changes whenever fd() is a new socket.
    uint32_t generation() const { return generation_; }
    // Readiness wanted: reading (unless the uplink is paused); writing while
    // connecting or bytes wait.
    bool wantsRead() const { return state_ == State::up && !uplink_.isPaused(); }
    bool wantsWrite() const;
    // The socket is ready (readable / writable / failed).
    void ready(bool readable, bool writable, bool failed, int64_t now);
    // Timers, the uplink's waiting work, output; after every pass of the loop.
    void service(int64_t now);
    // When service() is next wanted; -1 for never.
    int64_t deadline() const;

    // crnode ends: the uplink takes no new link and drains the ones up; the
    // TNC is not reached again.
    void beginShutdown();
    // True when no link is up or being drained (or there is no TNC).
    bool drained() const { return state_ != State::up || uplink_.drained(); }
    // A d now for every link still up or draining.
    void disconnectAll();
    // True when no link is left at all (or there is no TNC).
    bool finished() const { return state_ != State::up || uplink_.finished(); }
    // Writes out what waits, for writeMs at most, and closes the socket.
    void close(int64_t writeMs);

    TncUplink& uplink() { return uplink_; }

  private:
    enum class State { waiting, connecting, up };

    void attempt(int64_t now);
    void connected();
    void lost(int64_t now);
    void readAll(int64_t now);
    // Hands the decoded frames to the uplink while it is not paused; false
    // when the TNC is lost on the way.
    bool takeFrames(int64_t now);
    void writeWire();
    void report();

    Text name_;
    Text host_;
    int port_;
    TcpAddress address_;
    State state_ = State::waiting;
    int fd_ = -1;
    uint32_t generation_ = 0;
    int64_t deadline_ = -1;
    RetryPause pause_;
    ByteQueue wire_;
    int64_t stallMs_;
    int64_t lastWritten_ = 0;  // bytes waiting: when some last went out
    AgwDecoder decoder_;
    bool heldFrames_ = false;  // the decoder may hold frames the paused uplink did not take
    TncUplink uplink_;
    bool shuttingDown_ = false;
    bool toldUnreachable_ = false;
    bool toldRegistered_ = false;
    size_t toldRefused_ = 0;
};
