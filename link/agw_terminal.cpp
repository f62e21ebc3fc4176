/*
 * Turns the characters a program writes into AGW frames on wire_, and the frames that come back
 * into received text and notices. take() splits its input into command lines and text lines; text
 * goes out through flushLine() and sendData(), while commands and incoming frames move state_
 * through connect, linkIsUp(), disconnect() and linkEnds(). There is no clock in here: time-outs
 * and repeat queries run only inside tick(), which ready() also calls. Incoming callsigns are
 * compared in canonical form with linkOwn_ and remote_, the two ends of the current link.
 */
#include "link/agw_terminal.h"

#include "console/control_codes.h"
#include "link/callsign.h"

namespace {

// Characters past this are dropped, but the command still runs at its CR.
constexpr size_t kCommandLimit = 256;
// Bytes of text lines kept while a connect is under way; 4096 is sixteen full lines of 256.
constexpr size_t kHeldLimit = 4096;
// How long after a connect is given up a late 'C' from that station is still answered with 'd'.
constexpr int64_t kAbandonedMs = 120000;

Text trimmed(const Text& t) {
    size_t a = t.find_first_not_of(' ');
    if (a == Text::npos) return Text();
    return t.substr(a, t.find_last_not_of(' ') - a + 1);
}

}  // namespace

void AgwTerminal::take(uint8_t code, int64_t now) {
    char ch = static_cast<char>(code);
    // ESC is taken anywhere, even in the middle of a text line: line_ keeps what was typed and
    // goes on after the command. A second ESC starts the command afresh.
    if (ch == kEsc) {
        inCommand_ = true;
        command_.clear();
        return;
    }
    if (ch == kBackspace) {
        // The line being typed is edited, as a TNC's terminal edits it: a
        // line erased back to nothing sends nothing.
        if (inCommand_ && command_.empty()) {
            inCommand_ = false;
        } else if (inCommand_) {
            command_.pop_back();
        } else if (!line_.empty()) {
            line_.pop_back();
        }
        return;
    }
    if (inCommand_) {
        if (ch == kCR) {
            inCommand_ = false;
            command(command_, now);
        } else if (command_.size() < kCommandLimit) {
            command_.push_back(ch);
        }
        return;
    }
    line_.push_back(ch);
    // The CR is sent as part of the line. 300 characters and a CR go out as two frames, of 256 and
    // 45 bytes.
    if (ch == kCR || line_.size() >= kFrameText) flushLine();
}

bool AgwTerminal::ready(int64_t now) {
    tick(now);
    // With the TNC gone nothing can drain, so waiting would be pointless; flushLine() then answers
    // each line with a notice.
    if (!tncUp_) return true;
    switch (state_) {
        case State::idle:
            return true;
        case State::up:
            return outstanding_ < kReadyLimit;
        case State::connecting:
        case State::disconnecting:
            return false;
    }
    return true;
}

void AgwTerminal::frame(const AgwFrame& f, int64_t now) {
    switch (f.kind) {
        case 'X':
            // After ident() has changed ownCall_, a late answer for the former callsign no longer
            // matches and is passed over. A refusal is only reported: ownCall_ stays set.
            if (registering_ && canonicalCallsign(f.callFrom) == ownCall_) {
                registering_ = false;
                if (f.data.empty() || f.data[0] == 0) print("CALLSIGN NOT REGISTERED");
            }
            return;
        case 'C':
            return onConnect(f, now);
        case 'd':
            return onDisconnect(f, now);
        case 'D':
            if (state_ == State::up && canonicalCallsign(f.callFrom) == remote_ &&
                canonicalCallsign(f.callTo) == linkOwn_) {
                received_.append(f.data.data(), f.data.size());
            }
            return;
        case 'Y':
            // An answer to 'Y' carries the own callsign in CallFrom, the reverse of the 'D' frames
            // received from the station.
            if (queryPending_ && state_ == State::up && canonicalCallsign(f.callFrom) == linkOwn_ &&
                canonicalCallsign(f.callTo) == remote_) {
                queryPending_ = false;
                // The TNC's count cannot include lines written after the query, so they are added:
                // an answer of 2 with one line sent since gives 3.
                outstanding_ = agwReadUint32(f.data, 0) + sentSinceQuery_;
                // Ask again at once when the count is next reached, unless the
                // link is really full: then give the TNC a pause between asks.
                queryAt_ = outstanding_ >= kReadyLimit ? now + kQueryPauseMs : now;
            }
            return;
        default:
            return;
    }
}

void AgwTerminal::tick(int64_t now) {
    switch (state_) {
        case State::connecting:
            if (now >= stateDeadline_) {
                send('d', linkOwn_, remote_);
                print("LINK FAILURE with", remote_);
                abandon(now);
                linkEnds(now);
            }
            return;
        case State::disconnecting:
            if (now >= stateDeadline_) {
                print("DISCONNECTED fm", remote_);
                linkEnds(now);
            }
            return;
        case State::up:
            // While a query is pending, queryAt_ is the time it was sent. Zeroing the count also
            // keeps the next test from asking again at once.
            if (queryPending_ && now >= queryAt_ + kAnswerTimeoutMs) {
                queryPending_ = false;
                outstanding_ = 0;
            }
            if (!queryPending_ && outstanding_ >= kReadyLimit && now >= queryAt_) {
                queryOutstanding(now);
            }
            return;
        case State::idle:
            return;
    }
}

int64_t AgwTerminal::deadline() const {
    switch (state_) {
        case State::connecting:
        case State::disconnecting:
            return stateDeadline_;
        case State::up:
            if (queryPending_) return queryAt_ + kAnswerTimeoutMs;
            return outstanding_ >= kReadyLimit ? queryAt_ : -1;
        case State::idle:
            return -1;
    }
    return -1;
}

// Held lines are dropped without a notice. ownCall_ and channel_ survive, so that tncRestored()
// can register the callsign again.
void AgwTerminal::tncLost() {
    tncUp_ = false;
    registering_ = false;
    state_ = State::idle;
    held_.clear();
    heldBytes_ = 0;
    queryPending_ = false;
}

void AgwTerminal::tncRestored() {
    tncUp_ = true;
    if (!ownCall_.empty()) {
        send('X', ownCall_, Text());
        registering_ = true;
    }
}

void AgwTerminal::queryOutstanding(int64_t now) {
    if (state_ != State::up) return;
    send('Y', linkOwn_, remote_);
    queryPending_ = true;
    sentSinceQuery_ = 0;
    queryAt_ = now;
}

void AgwTerminal::disconnectNow(int64_t now) {
    if (state_ == State::up || state_ == State::connecting) disconnect(now);
}

void AgwTerminal::command(const Text& text, int64_t now) {
    size_t at = text.find_first_not_of(' ');
    if (at == Text::npos) return;
    // "c I1ABC" passes; "cI1ABC" and "connect I1ABC" are ignored without a notice.
    if (at + 1 < text.size() && text[at + 1] != ' ') return;  // one letter, then a blank
    Text arg = trimmed(text.substr(at + 1));
    switch (text[at]) {
        case 's':
        case 'S':
            return selectChannel(arg);
        case 'd':
        case 'D':
            return disconnect(now);
        case 'i':
        case 'I':
            return ident(arg);
        case 'c':
        case 'C':
            return connect(arg, now);
        default:
            return;
    }
}

void AgwTerminal::selectChannel(const Text& arg) {
    if (arg.size() != 1 || arg[0] < '1' || arg[0] > '9') return;
    // Every frame takes its port from channel_, so changing it during a link would send that
    // link's frames to another port.
    if (state_ == State::idle) channel_ = arg[0] - '0';
}

void AgwTerminal::ident(const Text& arg) {
    Text call;
    if (!ax25Callsign(arg, call)) return print("INVALID CALLSIGN");
    if (call == ownCall_) return;
    // The old callsign is released before the new one is registered. While the TNC is away the new
    // one is just stored, and tncRestored() registers it.
    if (tncUp_ && !ownCall_.empty()) send('x', ownCall_, Text());
    ownCall_ = call;
    registering_ = false;
    if (tncUp_) {
        send('X', ownCall_, Text());
        registering_ = true;
    }
}

void AgwTerminal::connect(const Text& arg, int64_t now) {
    Text call;
    // A missing own callsign gives the same notice as a bad argument, and both are checked before
    // the channel's state.
    if (!ax25Callsign(arg, call) || ownCall_.empty()) return print("INVALID CALLSIGN");
    if (state_ != State::idle) return print("CHANNEL ALREADY CONNECTED");
    if (!tncUp_) return print("LINK FAILURE with", call);
    // A copy, so that a later ident() does not change the callsign this link's frames carry.
    linkOwn_ = ownCall_;
    remote_ = call;
    send('C', linkOwn_, remote_);
    state_ = State::connecting;
    stateDeadline_ = now + kConnectTimeoutMs;
}

void AgwTerminal::disconnect(int64_t now) {
    if (state_ != State::up && state_ != State::connecting) return;
    // The TNC may still complete a connect that is being cancelled, even after the disconnect has
    // timed out to idle; onConnect() then recognises the station.
    if (state_ == State::connecting) abandon(now);
    send('d', linkOwn_, remote_);
    state_ = State::disconnecting;
    stateDeadline_ = now + kDisconnectTimeoutMs;
}

void AgwTerminal::flushLine() {
    Text line;
    line.swap(line_);
    if (tncUp_ && state_ == State::up) return sendData(line);
    // A line that would take the held bytes over the limit is dropped and falls through to the
    // notice below.
    if (tncUp_ && state_ == State::connecting && heldBytes_ + line.size() <= kHeldLimit) {
        heldBytes_ += line.size();
        held_.push_back(line);
        return;
    }
    print("CHANNEL NOT CONNECTED");
}

void AgwTerminal::sendData(const Text& data) {
    wire_ += agwFrameBytes('D', linkOwn_, remote_, data, static_cast<uint8_t>(channel_ - 1));
    // Counted here without asking the TNC; the count comes down only through a 'Y' answer, its
    // time-out or a new link.
    ++outstanding_;
    if (queryPending_) ++sentSinceQuery_;
}

void AgwTerminal::send(char kind, const Text& from, const Text& to, const Text& data) {
    wire_ += agwFrameBytes(kind, from, to, data, static_cast<uint8_t>(channel_ - 1));
}

void AgwTerminal::print(const Text& what, const Text& call) {
    if (call.empty()) return received_.appendNotice(what);
    // Built piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // a literal + a returned temporary.
    Text line = "(";
    line += std::to_string(channel_);
    line += ") ";
    line += what;
    line += ' ';
    line += call;
    received_.appendNotice(line);
}

// The caller must have set linkOwn_. The counters are reset before the held lines go out, because
// sendData() counts each of them: five held lines leave outstanding_ at 5, and ready() then says
// no.
void AgwTerminal::linkIsUp(const Text& remote) {
    remote_ = remote;
    state_ = State::up;
    stateDeadline_ = -1;
    outstanding_ = 0;
    queryPending_ = false;
    queryAt_ = -1;
    received_.markBoundary();
    print("CONNECTED to", remote_);
    std::vector<Text> held;
    held.swap(held_);
    heldBytes_ = 0;
    for (const Text& line : held) sendData(line);
}

// Callers print their notice first, so it falls before the boundary, with the link that ended.
// Lines still held from a connect that never came up get one notice between them.
void AgwTerminal::linkEnds(int64_t) {
    received_.markBoundary();
    state_ = State::idle;
    stateDeadline_ = -1;
    queryPending_ = false;
    if (!held_.empty()) print("CHANNEL NOT CONNECTED");
    held_.clear();
    heldBytes_ = 0;
}

void AgwTerminal::abandon(int64_t now) {
    abandoned_ = remote_;
    abandonedUntil_ = now + kAbandonedMs;
}

void AgwTerminal::onConnect(const AgwFrame& f, int64_t now) {
    Text from = canonicalCallsign(f.callFrom), to = canonicalCallsign(f.callTo);
    switch (state_) {
        case State::connecting:
            if (from == remote_ && to == linkOwn_) return linkIsUp(from);
            break;
        case State::up:
            // The same link, reset: what was under way on it may be lost.
            if (from == remote_ && to == linkOwn_) return received_.markBoundary();
            break;
        case State::disconnecting:
            // State and deadline stay as they are, so repeated 'C' frames cannot prolong the
            // disconnect.
            if (from == remote_ && to == linkOwn_) return send('d', linkOwn_, remote_);
            break;
        case State::idle:
            // The test for an empty ownCall_ keeps a frame with a blank CallTo from matching when
            // no callsign is set.
            if (to != ownCall_ || ownCall_.empty()) return;
            // The mark works once: it is cleared on use, so the station's next call is accepted
            // even within the 120 seconds.
            if (from == abandoned_ && now < abandonedUntil_) {
                // A connect given up on that came through after all.
                abandoned_.clear();
                return send('d', to, from);
            }
            linkOwn_ = ownCall_;
            return linkIsUp(from);
    }
    // The channel is taken: a second caller is turned away.
    if (to == ownCall_ || to == linkOwn_) send('d', to, from);
}

void AgwTerminal::onDisconnect(const AgwFrame& f, int64_t now) {
    if (state_ == State::idle) return;
    // A 'd' for any other pair of callsigns, such as a caller that was turned away, must not end
    // this link.
    if (canonicalCallsign(f.callFrom) != remote_ || canonicalCallsign(f.callTo) != linkOwn_) return;
    if (f.data.find("BUSY") != Text::npos) {
        print("BUSY fm", remote_);
    } else if (state_ == State::connecting) {
        print("LINK FAILURE with", remote_);
    } else {
        print("DISCONNECTED fm", remote_);
    }
    linkEnds(now);
}
