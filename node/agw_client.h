// One local AGW client of the node: the frames it sends are answered the way
// Direwolf answers them, and what happens on its links comes back to it as
// AGW frames. The client's socket belongs to the server; this holds the
// client's decoder and its bounded output buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "link/agw_frame.h"
#include "node/endpoint.h"
#include "node/network.h"

// Most bytes that may wait to be written to one client; a client that lets
// more pile up (it does not read) is cut off.
inline constexpr size_t kClientOutputLimit = 1024 * 1024;

// What clients ask of the server, by client id: output to write, and
// clients to drop. Filled by the clients, emptied by the server.
struct ClientRequests {
    std::vector<uint32_t> flush;
    std::vector<uint32_t> drop;
};

class LocalClient : public Endpoint {
  public:
    // `id` names the client in `requests`; `net` and `requests` outlive it.
    LocalClient(uint32_t id, int fd, Network& net, ClientRequests& requests);

    // Bytes read from the socket. Every complete frame is handled at once; a
    // stream with a garbage header or an absurd data length cuts the client
    // off, and nothing more of it is handled.
    void receive(const char* bytes, size_t count);

    int fd() const { return fd_; }
    bool isCutOff() const { return cut_; }
    // The bytes waiting to be written, from the first one not yet written.
    const char* pendingData() const { return out_.data() + outStart_; }
    size_t pendingSize() const { return out_.size() - outStart_; }
    // `n` of the pending bytes have been written.
    void consume(size_t n);
    // The server has taken this client's flush request.
    void flushTaken() { flushAsked_ = false; }

    void linkUp(const Text& station, const Text& peer, bool calledHere) override;
    void linkFailed(const Text& station, const Text& peer) override;
    void linkData(const Text& station, const Text& peer, const Text& bytes) override;
    void linkDown(const Text& station, const Text& peer) override;
    void cutOff() override;

  private:
    void handle(const AgwFrame& frame);
    void queue(char kind, const Text& from, const Text& to, const Text& data, uint8_t port = 0);

    int fd_;
    Network& net_;
    ClientRequests& requests_;
    AgwDecoder decoder_;
    Text out_;
    size_t outStart_ = 0;
    bool flushAsked_ = false;
    bool cut_ = false;
};
