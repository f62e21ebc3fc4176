// The link kept up: the TNC's words about it, the operator's own commands,
// and the attempts to connect again.
#include "link/link_upkeep.h"

#include "console/control_codes.h"
#include "link/driver.h"

// The one state that the received words, the operator's keys and the timed step all work on. An
// attempt moves it from paused to answering, then to up, back to paused, or to quiet, where
// nothing is due.
LinkUpkeep linkUpkeep;

namespace {

// Bounds the received and the typed line alike. What comes after the limit is dropped, so an
// over-long received line is judged by its first 512 characters.
constexpr size_t kLineLimit = 512;

bool startsWith(const Text& line, const char* prefix) {
    return line.compare(0, Text(prefix).size(), prefix) == 0;
}

// "(N) " at the start of a line: its length, else 0.
size_t channelPrefix(const Text& line) {
    if (line.size() < 4 || line[0] != '(') return 0;
    size_t at = 1;
    while (at < line.size() && at < 4 && line[at] >= '0' && line[at] <= '9') ++at;
    // One to three digits are accepted: "(1) " gives 4 and "(123) " gives 6, while "(1234) " gives
    // 0 because a digit stands where the bracket must be.
    if (at == 1 || at + 1 >= line.size() || line[at] != ')' || line[at + 1] != ' ') return 0;
    return at + 2;
}

// The words the attempt's own ESC d may bring while its lines still go out.
bool fromTheAttempt(const Text& line) {
    // LINK FAILURE and BUSY are left out on purpose of this test: they report a connect that
    // failed, not the disconnect that opens the set-up, and so still lead to a pause.
    const size_t at = channelPrefix(line);
    return line == "CHANNEL NOT CONNECTED" || startsWith(line, "*** DISCONNECTED") ||
           (at > 0 && startsWith(line.substr(at), "DISCONNECTED fm "));
}

// Ends the current attempt and plans the next one. The wait uses the present pause, which is then
// doubled for the time after: P, 2P, 4P and so on up to kLongestPauseMs. After an operator's
// disconnect kept is false, and nothing more is planned.
void pauseFrom(int64_t now) {
    LinkUpkeep& u = linkUpkeep;
    u.lines.clear();
    if (!u.kept) {
        u.state = LinkUpkeep::State::quiet;
        u.due = -1;
        return;
    }
    u.state = LinkUpkeep::State::paused;
    u.due = now + u.pause;
    u.pause = u.pause * 2 > kLongestPauseMs ? kLongestPauseMs : u.pause * 2;
}

void answering(int64_t now) {
    linkUpkeep.state = LinkUpkeep::State::answering;
    linkUpkeep.due = now + kAnswerMs;
}

void heard(const Text& line, int64_t now) {
    LinkUpkeep& u = linkUpkeep;
    switch (linkWordOf(line)) {
        case LinkWord::none:
            return;
        case LinkWord::up:
            u.down = false;
            u.state = LinkUpkeep::State::up;
            u.due = -1;
            u.pause = kFirstPauseMs;
            return;
        case LinkWord::lost:
            u.down = true;
            // Without the TNC an attempt could reach nobody, so none is planned until the TNC is
            // reported back.
            u.state = LinkUpkeep::State::quiet;
            u.due = -1;
            u.lines.clear();
            return;
        case LinkWord::back:
            u.down = true;
            return pauseFrom(now);
        case LinkWord::down:
            u.down = true;
            // Lines still queued mean that the set-up's own disconnect may have caused this word.
            // Pausing now would clear those lines and drop the attempt before its connect went
            // out.
            if (u.state == LinkUpkeep::State::answering && !u.lines.empty() &&
                fromTheAttempt(line)) {
                return;
            }
            if (u.state == LinkUpkeep::State::answering && line == "CHANNEL NOT CONNECTED") {
                return;  // text handed over while the connect is under way
            }
            // A further word during a pause changes nothing; otherwise each one would push the
            // attempt back and double the next pause.
            if (u.state == LinkUpkeep::State::paused) return;
            return pauseFrom(now);
    }
}

// The command of an operator's line: the text after its last ESC, else empty.
Text commandOf(const Text& typed) {
    const size_t esc = typed.rfind(kEsc);
    if (esc == Text::npos) return Text();
    const Text rest = typed.substr(esc + 1);
    const size_t at = rest.find_first_not_of(' ');
    if (at == Text::npos) return Text();
    return rest.substr(at);
}

// The operator's line ended with Enter: a disconnect lets the link go, a
// connect keeps it again.
void operatorLine(const Text& typed, int64_t now) {
    LinkUpkeep& u = linkUpkeep;
    const Text command = commandOf(typed);
    // Only one-letter commands count: "d" and "c CALL" pass, "conn CALL" does not, since its
    // second character is no blank.
    if (command.empty() || (command.size() > 1 && command[1] != ' ')) return;
    if (command[0] == 'd' || command[0] == 'D') {
        u.kept = false;
        u.state = LinkUpkeep::State::quiet;
        u.due = -1;
        u.lines.clear();
    } else if ((command[0] == 'c' || command[0] == 'C') && command.size() > 2) {
        // Copies active instead of setting true, so a connect typed by hand brings the retries
        // back only where the upkeep was started.
        u.kept = u.active;
        u.lines.clear();
        answering(now);
    }
}

// Wakes the main loop's wait when an attempt falls due.
class UpkeepDeadline : public PollSource {
  public:
    // There is no descriptor to watch; this source takes part in the wait through its deadline
    // alone.
    int pollFd() const override { return -1; }
    short pollEvents() const override { return 0; }
    void pollReady(short) override {}
    int64_t pollDeadline() const override { return linkUpkeepWakeAt(); }
};
UpkeepDeadline upkeepDeadline;

}  // namespace

LinkWord linkWordOf(const Text& line) {
    if (line == "*** TNC LOST") return LinkWord::lost;
    if (line == "*** TNC RESTORED") return LinkWord::back;
    if (startsWith(line, "*** CONNECTED to ")) return LinkWord::up;
    if (startsWith(line, "*** DISCONNECTED") || line == "CHANNEL NOT CONNECTED") {
        return LinkWord::down;
    }
    // The remaining forms carry a channel number, as in "(1) CONNECTED to X". They are compared
    // from the start of the rest, so "DISCONNECTED fm " cannot pass for a connect.
    const size_t at = channelPrefix(line);
    if (at == 0) return LinkWord::none;
    const Text rest = line.substr(at);
    if (startsWith(rest, "CONNECTED to ")) return LinkWord::up;
    for (const char* down : {"DISCONNECTED fm ", "LINK FAILURE with ", "BUSY fm "}) {
        if (startsWith(rest, down)) return LinkWord::down;
    }
    return LinkWord::none;
}

void keepLinkUp(const Text& ownCall, const Text& relay, const Text& node, int64_t now) {
    // The reset also takes the deadline out of the poll sources, so it has to be added after this
    // call, not before.
    linkUpkeepReset();
    LinkUpkeep& u = linkUpkeep;
    u.ownCall = ownCall;
    u.relay = relay;
    u.node = node;
    u.active = true;
    u.kept = true;
    // Not connected until the TNC says so, when it is one that always says.
    u.down = currentDriver() != nullptr && currentDriver()->saysLinkChanges();
    u.pause = kFirstPauseMs;
    // No lines are queued here: the answer time simply starts to run, and linkUpkeepStep() sends
    // the set-up only once a pause has passed.
    answering(now);
}

void linkUpkeepReceived(const Text& text, int64_t now) {
    LinkUpkeep& u = linkUpkeep;
    for (char ch : text) {
        const auto code = static_cast<uint8_t>(ch);
        if (code == static_cast<uint8_t>(kCR)) {
            heard(u.received, now);
            // Control codes are skipped below, so the line feed of a CR LF pair does not end up at
            // the start of the next line.
            u.received.clear();
        } else if (code >= 32 && u.received.size() < kLineLimit) {
            u.received.push_back(ch);
        }
    }
}

// Keeps a copy of the line being typed, ESC included, because commandOf() looks for it when Enter
// comes.
void linkUpkeepOperatorKey(const Text& key, int64_t now) {
    LinkUpkeep& u = linkUpkeep;
    if (key == Text(1, kCR)) {
        operatorLine(u.typed, now);
        u.typed.clear();
    } else if (key == Text(1, kBackspace)) {
        if (!u.typed.empty()) u.typed.pop_back();
    } else if (u.typed.size() < kLineLimit) {
        u.typed += key;
    }
}

bool linkUpkeepStep(int64_t now, bool busy) {
    LinkUpkeep& u = linkUpkeep;
    if (u.state == LinkUpkeep::State::answering && now >= u.due) {
        // The answer time has run out. If the link still counts as down, the attempt failed and a
        // pause follows; if not, silence is accepted and the upkeep rests.
        if (u.down) {
            pauseFrom(now);
        } else {
            u.state = LinkUpkeep::State::quiet;
            u.due = -1;
            u.lines.clear();
        }
    }
    // Stands after the time check, so an answer time can still run out while the caller is busy.
    // Holding back during typing keeps the set-up lines from landing inside the operator's line.
    if (busy || !u.typed.empty()) return false;
    if (u.state == LinkUpkeep::State::paused && now >= u.due) {
        u.lines = setUpLines(u.ownCall, u.relay, u.node);
        answering(now);
    }
    bool handed = false;
    // A line leaves the queue only after it was handed over; when the driver is not ready it stays
    // in front for the next call, and the order is kept.
    while (!u.lines.empty() && driverSendIfReady(u.lines.front())) {
        u.lines.erase(u.lines.begin());
        handed = true;
    }
    return handed;
}

int64_t linkUpkeepWakeAt() {
    const LinkUpkeep& u = linkUpkeep;
    // linkUpkeepStep() starts nothing while a line is being typed, so a due time already past
    // would wake the loop again and again for no work.
    if (!u.typed.empty()) return -1;  // the operator's Enter comes as a key
    if (u.state == LinkUpkeep::State::paused || u.state == LinkUpkeep::State::answering) {
        return u.due;
    }
    return -1;
}

bool linkNotConnected() {
    return linkUpkeep.down;
}

PollSource* linkUpkeepDeadline() {
    return &upkeepDeadline;
}

void linkUpkeepReset() {
    removePollSource(&upkeepDeadline);
    linkUpkeep = LinkUpkeep{};
}
