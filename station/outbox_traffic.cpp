// The outbox during the run: keeping, acknowledging and resending sheets.
#include "station/outbox_traffic.h"

#include <algorithm>

#include "console/control_codes.h"
#include "console/keyboard.h"
#include "console/wait.h"
#include "link/driver.h"
#include "station/outbox.h"
#include "station/outbox_view.h"
#include "station/received_lines.h"
#include "station/records.h"

namespace {

// How long a connect may be under way before resends go on all the same: the
// TNC gives up on a connect after a minute and says so.
constexpr int64_t kConnectLimitMs = 65000;
// Further keys are dropped until Enter, so typing without Enter can't grow the line without end.
constexpr size_t kOperatorLineLimit = 512;

struct Traffic {
    ReceivedLines received;
    Text operatorLine;        // typed for the link since the last Enter
    bool connecting = false;  // a connect is under way
    int64_t connectUntil = 0;
    std::vector<size_t> asked;  // sheets to send now (link back, F5), in order
};
Traffic traffic;

void connectStarted(int64_t now) {
    traffic.connecting = true;
    traffic.connectUntil = now + kConnectLimitMs;
}

// A resend waits while a connect is under way, a line is half typed or keys are still unread, so
// that a sheet isn't sent in the middle of the operator's input.
bool heldBack() {
    return traffic.connecting || !traffic.operatorLine.empty() || pendingKeys() > 0;
}

// Row 10 says whether a line in progress holds the resends back.
void showLineHold() {
    showResendsHeld(!traffic.operatorLine.empty());
}

void sent(size_t index) {
    outboxTransmitted(index, driverConnection());
}

// Adds sheets to those to send now, after the ones asked already.
void ask(const std::vector<size_t>& sheets) {
    for (size_t i : sheets) {
        if (std::find(traffic.asked.begin(), traffic.asked.end(), i) == traffic.asked.end()) {
            traffic.asked.push_back(i);
        }
    }
}

// When the sheet at index is due by itself: the oldest waiting sheet with
// lines after resendPause, the others after quietPause (nextDue); one loaded
// at the start is due at once.
int64_t dueAt(size_t index, size_t oldest) {
    const OutboxSheet& o = outbox.sheets[index];
    if (index != oldest || o.nextDue == 0) return o.nextDue;
    return std::min(o.nextDue, o.lastSentMs + resendPause(o.attempts));
}

// The oldest waiting sheet with lines to send; outbox.sheets.size() for none.
size_t oldestWaiting() {
    for (size_t i : outboxWaiting()) {
        if (!outbox.sheets[i].lines.empty()) return i;
    }
    return outbox.sheets.size();
}

// Wakes the main loop's wait when a resend falls due.
class ResendDeadline : public PollSource {
  public:
    // There is no descriptor to watch; the source exists for its deadline alone.
    int pollFd() const override { return -1; }
    short pollEvents() const override { return 0; }
    void pollReady(short) override {}
    int64_t pollDeadline() const override { return outboxWakeAt(); }
};
ResendDeadline resendDeadline;

}  // namespace

void outboxStart(int64_t now) {
    outboxOpen(kOutboxFile);
    sheet.number = outboxNextNumber(settings.stage, settings.role);
    connectStarted(now);
}

size_t outboxKeep(const std::vector<Text>& lines, int64_t now) {
    const size_t index = outboxAdd(sheet.number, settings.stage, settings.role, lines,
                                   outboxTimeNow(), now + quietPause(1));
    outbox.sheets[index].lastSentMs = now;
    return index;
}

void outboxHandedOver(size_t index) {
    sent(index);
}

void outboxReceived(const Text& text, uint16_t boundaries) {
    bool changed = false;
    for (const Text& line : assembleReceivedLines(traffic.received, text, boundaries)) {
        Text number;
        if (acknowledgementOf(line, settings.raceDirection, number)) {
            changed = outboxAcknowledge(number, boundaries, outboxTimeNow()) || changed;
            // What went before the answered one and is unanswered was lost;
            // what went after it may be on its way.
            ask(outboxUnanswered(boundaries));
            continue;
        }
        if (lineFrom(line, settings.raceDirection)) {
            traffic.asked = outboxWaiting();
            continue;
        }
        switch (linkNewsOf(line)) {
            case LinkNews::linkBack:
                traffic.connecting = false;
                traffic.asked = outboxWaiting();
                break;
            case LinkNews::connectOver:
                traffic.connecting = false;
                break;
            case LinkNews::none:
                break;
        }
    }
    if (changed) drawOutboxStatus();
}

void outboxConnectStarted(int64_t now) {
    connectStarted(now);
}

void outboxOperatorKey(const Text& key, int64_t now) {
    if (key == Text(1, kCR)) {
        if (isConnectCommand(traffic.operatorLine)) connectStarted(now);
        traffic.operatorLine.clear();
    } else if (key == Text(1, kBackspace)) {
        if (!traffic.operatorLine.empty()) traffic.operatorLine.pop_back();
    } else if (traffic.operatorLine.size() < kOperatorLineLimit) {
        traffic.operatorLine += key;
    }
    showLineHold();
}

void outboxResendAll() {
    traffic.asked = outboxWaiting();
}

bool outboxStep(int64_t now) {
    if (traffic.connecting && now >= traffic.connectUntil) traffic.connecting = false;
    if (traffic.asked.empty()) {
        const size_t oldest = oldestWaiting();
        for (size_t i : outboxWaiting()) {
            if (!outbox.sheets[i].lines.empty() && dueAt(i, oldest) <= now) {
                traffic.asked.push_back(i);
            }
        }
    }
    while (!traffic.asked.empty() && !outbox.sheets[traffic.asked.front()].acknowledged.empty()) {
        traffic.asked.erase(traffic.asked.begin());
    }
    if (traffic.asked.empty() || heldBack()) return false;
    DriverBackend* driver = currentDriver();
    if (driver == nullptr || !driver->ready()) return false;
    while (!traffic.asked.empty()) {
        const size_t i = traffic.asked.front();
        traffic.asked.erase(traffic.asked.begin());
        const int16_t attempts = outbox.sheets[i].attempts;
        const int64_t nextDue = now + quietPause(attempts < INT16_MAX ? attempts + 1 : attempts);
        // A sheet a damaged outbox gave without its lines has nothing to send.
        if (!outbox.sheets[i].acknowledged.empty() || outbox.sheets[i].lines.empty()) continue;
        if (outboxNumberBusy(i, driverConnection())) {
            // An older sheet of its number is on its way: this one's turn comes later.
            outbox.sheets[i].nextDue = nextDue;
            outbox.sheets[i].lastSentMs = now;
            continue;
        }
        for (const Text& line : outbox.sheets[i].lines) driverSend(line);
        sent(i);
        outbox.sheets[i].lastSentMs = now;
        outboxResent(i, outboxTimeNow(), nextDue);
        drawOutboxStatus();
        return true;
    }
    return false;
}

int64_t outboxWakeAt() {
    const std::vector<size_t> waiting = outboxWaiting();
    if (waiting.empty()) return -1;
    if (traffic.connecting) return traffic.connectUntil;
    if (!traffic.operatorLine.empty() || !traffic.asked.empty()) return -1;
    int64_t wake = -1;
    const size_t oldest = oldestWaiting();
    for (size_t i : waiting) {
        if (outbox.sheets[i].lines.empty()) continue;
        const int64_t due = dueAt(i, oldest);
        if (wake < 0 || due < wake) wake = due;
    }
    return wake;
}

void outboxWait() {
    // Registered only for this wait, so other waits in the program are not woken by resends.
    addPollSource(&resendDeadline);
    waitForEvent();
    removePollSource(&resendDeadline);
}

void outboxReset() {
    outboxClose();
    traffic = Traffic{};
    outboxViewReset();
}
