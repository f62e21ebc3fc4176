// An endpoint: a party outside the node that holds the station ends of links.
// Today that is a local AGW client; a TNC that brings links in from the radio
// is another kind. The network tells an endpoint what happens on its links
// through this interface and never looks at how the endpoint reaches its
// station.
#pragma once

#include <cstdint>

#include "console/text.h"

class Endpoint {
  public:
    // `id` is unique among all endpoints of one network for its whole run.
    explicit Endpoint(uint32_t id) : endpointId(id) {}
    virtual ~Endpoint() = default;
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    // The link between `station` (a station of this endpoint) and `peer` is up.
    // `calledHere`: the peer called the station; otherwise the station's own
    // connect succeeded.
    virtual void linkUp(const Text& station, const Text& peer, bool calledHere) = 0;
    // The station's connect to `peer` failed: nobody has that callsign, or the
    // link cannot be made.
    virtual void linkFailed(const Text& station, const Text& peer) = 0;
    // Bytes that reached the station from `peer` over their link, unchanged.
    virtual void linkData(const Text& station, const Text& peer, const Text& bytes) = 0;
    // The link between `station` and `peer` has ended.
    virtual void linkDown(const Text& station, const Text& peer) = 0;
    // The endpoint broke one of the node's bounds and must be dropped; the
    // owner of the endpoint does that once the event in hand is done.
    virtual void cutOff() = 0;
    // True while link data may be handed over now (linkData): the endpoint's
    // output is below its bound. Status callbacks are always taken.
    virtual bool canTake() const { return true; }
    // The network takes data from this endpoint again, after send() said a
    // link was full. Called from inside the network: only note it.
    virtual void resume() {}

    const uint32_t endpointId;
};
