// One local AGW client of the node: the frames it sends are answered the way
// Direwolf answers them, and what happens on its links comes back to it as
// AGW frames. The client's socket belongs to the server; this holds the
// client's decoder and its output buffer.
//
// Bounds, so that a client that reads slowly or not at all stalls only what
// goes to it: link data is handed to the client only while its output is
// below kClientOutputLimit (the rest waits in the network, which in turn
// stops reading the stations that send it); the client's own requests are
// taken only while its output is below kClientOutputLimit +
// kClientRequestRoom. A client whose link is full (Network::send) is not read
// until the network resumes it. The server cuts off a client that reads
// nothing at all for a long time (NodeOptions::readStallMs).
#pragma once

#include <cstdint>
#include <vector>

#include "link/agw_frame.h"
#include "link/byte_queue.h"
#include "node/endpoint.h"
#include "node/network.h"

// Output bytes of one client above which no more link data is handed to it.
// Below half of it, the data that waited goes on.
inline constexpr size_t kClientOutputLimit = 256 * 1024;
// Room above that for the answers to the client's own requests.
inline constexpr size_t kClientRequestRoom = 64 * 1024;

// What clients ask of the server, by client id: output to write, clients to
// drop, and clients whose input may be taken again. Filled by the clients,
// emptied by the server.
struct ClientRequests {
    std::vector<uint32_t> flush;
    std::vector<uint32_t> drop;
    std::vector<uint32_t> resume;
};

class LocalClient : public Endpoint {
  public:
    // `id` names the client in `requests`; `net` and `requests` outlive it.
    LocalClient(uint32_t id, int fd, Network& net, ClientRequests& requests);

    // Bytes read from the socket. Complete frames are handled at once while
    // the client is not held (see wantsInput); the others wait in the
    // decoder. A stream with a garbage header or an absurd data length cuts
    // the client off, and nothing more of it is handled.
    void receive(const char* bytes, size_t count);
    // The client is resumed (a request in `requests`): handles the frames
    // that waited, as far as it may.
    void continueInput();
    // True when the socket may be read: not cut off, not paused by the
    // network, and the output has room for answers.
    bool wantsInput() const;

    int fd() const { return fd_; }
    bool isCutOff() const { return cut_; }
    // The bytes waiting to be written, from the first one not yet written.
    const char* pendingData() const { return out_.pendingData(); }
    size_t pendingSize() const { return out_.pending(); }
    // `n` of the pending bytes have been written. Once the output is well
    // below its bound, what waited for it goes on.
    void consume(size_t n);
    // The server has taken this client's flush request.
    void flushTaken() { flushAsked_ = false; }
    // The server has taken this client's resume request.
    void resumeTaken() { resumeAsked_ = false; }

    void linkUp(const Text& station, const Text& peer, bool calledHere) override;
    void linkFailed(const Text& station, const Text& peer) override;
    void linkData(const Text& station, const Text& peer, const Text& bytes) override;
    void linkDown(const Text& station, const Text& peer) override;
    void cutOff() override;
    bool canTake() const override { return pendingSize() < kClientOutputLimit; }
    void resume() override;

  private:
    void handleFrames();
    void askResume();
    void handle(const AgwFrame& frame);
    void queue(char kind, const Text& from, const Text& to, const Text& data, uint8_t port = 0);

    int fd_;
    Network& net_;
    ClientRequests& requests_;
    AgwDecoder decoder_;
    ByteQueue out_;
    bool flushAsked_ = false;
    bool resumeAsked_ = false;
    bool cut_ = false;
    bool paused_ = false;        // a link was full: wait for resume()
    bool heldByOutput_ = false;  // frames wait for room in the output
    bool full_ = false;          // link data waits for room in the output
};
