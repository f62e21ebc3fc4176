// The outbox during the run: keeping, acknowledging and resending sheets.
#include "station/outbox_traffic.h"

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

bool heldBack() {
    return traffic.connecting || !traffic.operatorLine.empty() || pendingKeys() > 0;
}

// Wakes the main loop's wait when a resend falls due.
class ResendDeadline : public PollSource {
  public:
    int pollFd() const override { return -1; }
    short pollEvents() const override { return 0; }
    void pollReady(short) override {}
    int64_t pollDeadline() const override { return outboxWakeAt(); }
};
ResendDeadline resendDeadline;

}  // namespace

void outboxStart(int64_t now) {
    outboxOpen(kOutboxFile);
    sheet.number = outboxFirstNumber(settings.stage, settings.role);
    connectStarted(now);
}

void outboxKeep(const std::vector<Text>& lines, int64_t now) {
    outboxAdd(sheet.number, settings.stage, settings.role, lines, outboxTimeNow(),
              now + resendPause(1));
}

void outboxReceived(const Text& text) {
    bool changed = false;
    for (const Text& line : assembleReceivedLines(traffic.received, text)) {
        Text number;
        if (acknowledgementOf(line, settings.raceDirection, number)) {
            changed = outboxAcknowledge(number, outboxTimeNow()) || changed;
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
    } else if (traffic.operatorLine.size() < kOperatorLineLimit) {
        traffic.operatorLine += key;
    }
}

void outboxResendAll() {
    traffic.asked = outboxWaiting();
}

bool outboxStep(int64_t now) {
    if (traffic.connecting && now >= traffic.connectUntil) traffic.connecting = false;
    if (traffic.asked.empty()) {
        for (size_t i : outboxWaiting()) {
            if (outbox.sheets[i].nextDue <= now) traffic.asked.push_back(i);
        }
    }
    while (!traffic.asked.empty() && !outbox.sheets[traffic.asked.front()].acknowledged.empty()) {
        traffic.asked.erase(traffic.asked.begin());
    }
    if (traffic.asked.empty() || heldBack()) return false;
    DriverBackend* driver = currentDriver();
    if (driver == nullptr || !driver->ready()) return false;
    const size_t i = traffic.asked.front();
    traffic.asked.erase(traffic.asked.begin());
    for (const Text& line : outbox.sheets[i].lines) driverSend(line);
    const int16_t attempts = outbox.sheets[i].attempts;
    outboxResent(i, outboxTimeNow(),
                 now + resendPause(attempts < INT16_MAX ? attempts + 1 : attempts));
    drawOutboxStatus();
    return true;
}

int64_t outboxWakeAt() {
    const std::vector<size_t> waiting = outboxWaiting();
    if (waiting.empty()) return -1;
    if (traffic.connecting) return traffic.connectUntil;
    if (!traffic.operatorLine.empty() || !traffic.asked.empty()) return -1;
    int64_t wake = -1;
    for (size_t i : waiting) {
        const int64_t due = outbox.sheets[i].nextDue;
        if (wake < 0 || due < wake) wake = due;
    }
    return wake;
}

void outboxWait() {
    addPollSource(&resendDeadline);
    waitForEvent();
    removePollSource(&resendDeadline);
}

void outboxReset() {
    outboxClose();
    traffic = Traffic{};
    outboxViewReset();
}
