// The node's AGWPE TCP server: the listening socket, the clients' sockets
// and the one event loop (epoll) that serves them all. Sockets are
// non-blocking and every client's output is bounded: what a slow reader
// cannot take waits, and the stations that send it are read no further
// (see local_client.h), so one slow or dead client never holds up the others.
// A client that reads nothing at all for options.readStallMs while output
// waits for it is cut off.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "console/text.h"
#include "node/local_client.h"
#include "node/network.h"
#include "node/options.h"
#include "node/tnc_set.h"

struct addrinfo;

class NodeServer {
  public:
    explicit NodeServer(const NodeOptions& options);
    ~NodeServer();
    NodeServer(const NodeServer&) = delete;
    NodeServer& operator=(const NodeServer&) = delete;

    // Binds and listens on the options' address. False with one line in
    // `error` when that fails.
    bool open(Text& error);
    // The port actually bound (after open; useful with port 0).
    uint16_t port() const { return port_; }
    // Serves clients until stop() is asked for; then every link is told it
    // has ended (AGW 'd' to the stations), output is written out for at
    // most half a second, and every socket is closed.
    void run();
    // Asks run() to end. Safe from another thread and from a signal handler.
    void stop();

    // The network, for tests and benchmarks (only from run()'s thread, or after it).
    const Network& network() const { return net_; }

  private:
    static constexpr uint64_t kListenId = 0;  // epoll ids of the listening socket
    static constexpr uint64_t kStopId = 1;    // and of the stop event

    struct ClientSlot {
        std::unique_ptr<LocalClient> client;
        uint32_t events = 0;                // the epoll events asked for
        NodeClock::time_point lastWritten;  // output waiting: when bytes last went out
    };

    void acceptClients();
    void readClient(LocalClient& client);
    void flushClient(ClientSlot& slot);
    // Drops, takes up again and writes out the clients that asked for it,
    // until no request is left.
    void serveRequests();
    void flushRequested();
    void dropRequested();
    void resumeRequested();
    void closeClient(uint32_t id);
    // Asks epoll for input while the client wants it, for output while some waits.
    void updateWatch(ClientSlot& slot);
    // Cuts off the clients that have read nothing for too long; lowers
    // `timeoutMs` (-1: none) to when the next one would be.
    void cutOffStalled(int& timeoutMs);
    void drainAtEnd();
    // The platform's own: a socket closed (nothing for -1); whether a wait
    // that failed was only interrupted by a signal.
    static void closeSocketFd(int fd);
    static bool waitInterrupted();
    // The platform's own too: a non-blocking socket listening on `a`, or -1
    // with the system's words in `why`; the system's words for the last
    // socket call that failed.
    static int listenSocket(const addrinfo* a, Text& why);
    static Text lastSocketError();

    NodeOptions options_;
    Network net_;
    TncSet tncs_;  // --tnc: the nodes on the air
    ClientRequests requests_;
    std::unordered_map<uint32_t, ClientSlot> clients_;
    std::unordered_set<uint32_t> writeWatched_;  // clients with output waiting on EPOLLOUT
    std::vector<char> readBuffer_;
    uint32_t nextClientId_ = 2;  // 0 and 1 name the listening socket and the stop event
    int listenFd_ = -1;
    int epollFd_ = -1;
    int stopFd_ = -1;
    int spareFd_ = -1;  // given up when the process runs out of descriptors
    uint16_t port_ = 0;
};
