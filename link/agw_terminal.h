// The TNC's terminal mode that the agw: backend gives the programs: it
// interprets the command lines (ESC + command + CR), carries other text over
// the connected link as AGW 'D' frames, and prints what such a TNC prints.
// Plain logic on frames and texts; the transport (agw_backend.cpp) moves the
// frames and supplies the time.
//
// Commands (the letter in either case, then a blank and the argument):
//   s N     selects channel N (AGW port N-1) while no link is up
//   d       disconnects the channel's link
//   i CALL  sets the own callsign and registers it (AGW 'X'; 'x' for the old one)
//   C CALL  connects to CALL (AGW 'C')
// Other command lines are ignored. Text is sent one 'D' frame per CR-ended
// line or per 256 characters, only on a link that is up. Backspace takes back
// the last character of the line not yet sent (before a command's first
// letter: the ESC).
//
// Printed, each line ended by CR, N the channel:
//   "(N) CONNECTED to CALL"      the link is up (also for an incoming connect)
//   "(N) DISCONNECTED fm CALL"   it ended
//   "(N) LINK FAILURE with CALL" the connect failed or timed out (60 s)
//   "(N) BUSY fm CALL"           the far end refused
//   "CHANNEL NOT CONNECTED"      a text line with no link up (not sent)
//   "CHANNEL ALREADY CONNECTED"  "C" while the channel has a link or a connect
//   "INVALID CALLSIGN"           a callsign AX.25 cannot carry (nothing changes)
//   "CALLSIGN NOT REGISTERED"    the TNC refused the own callsign
//
// Ready: not while a connect or disconnect is under way (so that text handed
// over after "C" goes over the link once it is up), and on an up link only
// while its outstanding frames (AGW 'Y') are below kReadyLimit. An answer the
// TNC owes for kAnswerTimeoutMs counts as "nothing outstanding", so no ready
// wait lasts for ever.
//
// A link that comes up, ends or is reset marks a boundary in the received
// text (receive_buffer.h): no line runs across two links.
//
// The channel's link (the TNC itself may be lost meanwhile: tncLost() ends
// any link at once, printing nothing; the program's "*** TNC LOST" says it):
//
//   state          event                          action                        next
//   idle           ESC C CALL                     send 'C'                      connecting
//   idle           'C' for the own call           "CONNECTED to"                up
//                  (one given up on: send 'd')                                  idle
//   connecting     'C' from the called station    "CONNECTED to", held lines    up
//   connecting     'd' (BUSY in its text)         "BUSY fm"                     idle
//   connecting     'd'                            "LINK FAILURE with"           idle
//   connecting     60 s gone                      send 'd', "LINK FAILURE with" idle
//   connecting     ESC d                          send 'd'                      disconnecting
//   up             ESC d                          send 'd'                      disconnecting
//   up             'd' from the station           "DISCONNECTED fm"             idle
//   up             a line handed over             send 'D' (counted)            up
//   up             kReadyLimit outstanding        send 'Y' (then every 250 ms)  up
//   disconnecting  'd', or 10 s gone              "DISCONNECTED fm"             idle
//   disconnecting  'C' from the station           send 'd' again                disconnecting
//   any but idle   'C' from another station       send 'd' to it                (same)
#pragma once

#include <cstdint>
#include <vector>

#include "console/text.h"
#include "link/agw_frame.h"
#include "link/callsign.h"
#include "link/receive_buffer.h"

class AgwTerminal {
  public:
    static constexpr uint32_t kReadyLimit = 4;
    static constexpr int64_t kConnectTimeoutMs = 60000;
    static constexpr int64_t kDisconnectTimeoutMs = 10000;
    static constexpr int64_t kAnswerTimeoutMs = 5000;
    static constexpr int64_t kQueryPauseMs = 250;
    static constexpr size_t kFrameText = 256;

    // Frames to send are appended to wire as bytes; printed texts and
    // received data go to received. Both outlive the terminal.
    AgwTerminal(Text& wire, ReceiveBuffer& received) : wire_(wire), received_(received) {}

    // One character handed to the driver.
    void take(uint8_t code, int64_t now);
    // The ready answer (may send a 'Y' query).
    bool ready(int64_t now);
    // A frame from the TNC ('R' and unknown kinds are ignored).
    void frame(const AgwFrame& frame, int64_t now);
    // Runs due time-outs and queries; call when deadline() has passed.
    void tick(int64_t now);
    // When tick() is next wanted; -1 for never.
    int64_t deadline() const;

    // The connection to the TNC is gone: so is any link.
    void tncLost();
    // It is back: the own callsign is registered again.
    void tncRestored();

    // For the end of the program: is a link up, ask its outstanding frames,
    // the last answer, and take it down.
    bool linkUp() const { return state_ == State::up; }
    void queryOutstanding(int64_t now);
    bool answerPending() const { return queryPending_; }
    uint32_t outstanding() const { return outstanding_; }
    void disconnectNow(int64_t now);

  private:
    enum class State { idle, connecting, up, disconnecting };
    Text& wire_;
    ReceiveBuffer& received_;
    bool tncUp_ = true;
    int channel_ = 1;
    Text ownCall_;
    bool registering_ = false;
    State state_ = State::idle;
    Text linkOwn_, remote_;
    int64_t stateDeadline_ = -1;
    std::vector<Text> held_;  // lines handed over while connecting
    size_t heldBytes_ = 0;
    Text abandoned_;  // a connect given up; a late success is taken down
    int64_t abandonedUntil_ = -1;
    uint32_t outstanding_ = 0;
    bool queryPending_ = false;
    uint32_t sentSinceQuery_ = 0;
    int64_t queryAt_ = -1;  // pending: when sent; else when the next is due
    bool inCommand_ = false;
    Text command_, line_;

    void command(const Text& text, int64_t now);
    void selectChannel(const Text& arg);
    void ident(const Text& arg);
    void connect(const Text& arg, int64_t now);
    void disconnect(int64_t now);
    void flushLine();
    void sendData(const Text& data);
    void send(char kind, const Text& from, const Text& to, const Text& data = Text());
    void print(const Text& what, const Text& call = Text());
    void linkIsUp(const Text& remote);
    void linkEnds(int64_t now);
    void abandon(int64_t now);
    void onConnect(const AgwFrame& f, int64_t now);
    void onDisconnect(const AgwFrame& f, int64_t now);
};
