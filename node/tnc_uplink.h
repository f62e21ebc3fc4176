// The nodes on the air: crnode as an AGW client of a TNC (a soundcard modem
// such as Direwolf), given with --tnc agw:HOST:PORT. The TNC is one endpoint
// of the network whose stations are the radio stations that connect to a
// node callsign over the air; from there on they are served exactly like
// local stations (node sessions, "s CALL text" with the origin taken from the
// caller's callsign, the relay hop with "C CALL").
//
// This is the logic on AGW frames; tnc_port.cpp moves the bytes. Frames to
// the TNC are appended to `wire`. A radio station's data that finds its link
// full pauses the uplink: its owner reads no more frames from the TNC until
// the network resumes it; link data for the TNC waits in the network while
// `wire` is at the owner's limit (setWireLimit).
//
// To the TNC:   X for every node callsign once the TNC answers; D connected
//               data, only on a link the TNC reported up ('C') and not yet
//               down; Y for a link the network has ended, repeated until
//               nothing is outstanding (a disconnect throws away what the
//               TNC has not sent yet); then d.
// From the TNC: X the answer to a registration; C a station connected to a
//               node callsign ("*** CONNECTED To Station CALL"); D its data;
//               d its link ended or was lost; Y the answer to a Y. Replies
//               and unsolicited frames come in any order; every frame is
//               sorted by kind and callsigns, and others are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "console/text.h"
#include "link/agw_frame.h"
#include "node/endpoint.h"
#include "node/network.h"

class TncUplink : public Endpoint {
  public:
    // A station's link is drained with Y for at most this long before the d.
    static constexpr int64_t kDrainMs = 30000;
    // Pause between two Y questions while draining.
    static constexpr int64_t kQueryPauseMs = 250;
    // A Y or d answer that has not come within this is given up on.
    static constexpr int64_t kAnswerMs = 60000;
    // Most data bytes in one D frame.
    static constexpr size_t kFrameData = 256;
    // Most radio links kept at once; a connect beyond is turned away (d).
    static constexpr size_t kMaxLinks = 256;

    // `nodes`: the node callsigns to register, upper case. `net` and `wire`
    // outlive the uplink.
    TncUplink(uint32_t id, Network& net, const std::vector<Text>& nodes, Text& wire);

    // The connection to the TNC is up: every node callsign is registered.
    void tncUp();
    // The connection is gone (the TNC restarted or stopped): so is every
    // radio link; the network's far ends are told.
    void tncLost();
    // One frame from the TNC.
    void frame(const AgwFrame& f, int64_t now);
    // Work that waits: the network's requests made during its callbacks, due
    // Y questions, answers given up on. Call after every event and when
    // deadline() has passed.
    void service(int64_t now);
    // When service() is next wanted; -1 for never.
    int64_t deadline() const;

    // crnode ends: no new link is taken; links still up are drained and then
    // disconnected by service(). finished() once none is left.
    void beginShutdown();
    // The end is near: a d now for every link still up or draining.
    void disconnectAll(int64_t now);
    // No link is up or being drained (disconnects may still be answered).
    bool drained() const;
    // No link is left at all.
    bool finished() const { return links_.empty(); }

    // True when the TNC answered 01 to every node callsign.
    bool registered() const { return registered_.size() == nodes_.size(); }
    // The node callsigns the TNC refused (answer 00).
    const std::vector<Text>& refused() const { return refused_; }
    // True once the network found the uplink over one of its bounds; the
    // owner then drops the connection (and the links with it).
    bool isCutOff() const { return cut_; }
    // True while a radio link's data waits for room in the network: the
    // owner then reads no more frames from the TNC.
    bool isPaused() const { return paused_; }
    // The owner's bound on `wire`: link data is taken only while wire.size()
    // is below `limit`. A limit that gives room again lets waiting data go on.
    void setWireLimit(size_t limit);

    void linkUp(const Text& station, const Text& peer, bool calledHere) override;
    void linkFailed(const Text& station, const Text& peer) override;
    void linkData(const Text& station, const Text& peer, const Text& bytes) override;
    void linkDown(const Text& station, const Text& peer) override;
    void cutOff() override { cut_ = true; }
    bool canTake() const override { return wire_.size() < wireLimit_; }
    void resume() override { paused_ = false; }

  private:
    enum class State { up, draining, disconnecting };
    struct RadioLink {
        Text onAir;  // the station's callsign as the TNC gives it
        Text node;
        State state = State::up;
        bool asked = false;  // a Y is on its way
        // Draining: when the next Y is due (or, asked, given up on);
        // disconnecting: when the d's answer is given up on. 0: not yet set
        // (a callback has no time), service() sets it.
        int64_t nextAt = 0;
        int64_t drainUntil = 0;  // draining: the d goes out by then at the latest
    };
    using Key = std::pair<Text, Text>;  // station (upper case), node

    void onConnect(const AgwFrame& f);
    void onData(const AgwFrame& f);
    void onDisconnect(const AgwFrame& f);
    void onOutstanding(const AgwFrame& f, int64_t now);
    void sendDisconnect(RadioLink& link, int64_t now);
    void send(char kind, const Text& from, const Text& to, const Text& data = Text());
    bool isNode(const Text& call) const;

    Network& net_;
    std::vector<Text> nodes_;
    Text& wire_;
    std::map<Key, RadioLink> links_;
    std::set<Text> stations_;    // station callsigns the network holds for this TNC
    std::vector<Key> toEnd_;     // links of the network to take down (asked in a callback)
    std::set<Text> registered_;  // node callsigns the TNC took
    std::vector<Text> refused_;
    bool shuttingDown_ = false;
    bool cut_ = false;
    bool paused_ = false;
    size_t wireLimit_ = SIZE_MAX;
};
