// The queue of texts waiting for the driver, in shares that take turns.
#include "server/outgoing.h"

#include <deque>
#include <map>

#include "link/driver.h"

namespace {

struct Share {
    std::deque<Text> texts;
    size_t bytes = 0;
};

// The operator's share has a name no callsign has.
const Text kOperator = Text(1, '\0');

std::map<Text, Share> shares;  // only shares with something waiting
std::deque<Text> turns;        // their names, in the order of their turns
size_t bytes = 0;
size_t count = 0;

bool queueIn(const Text& name, const Text& text) {
    Share& share = shares[name];
    if (bytes + text.size() > kOutgoingLimit || share.bytes + text.size() > kShareLimit) {
        if (share.texts.empty()) shares.erase(name);
        return false;
    }
    if (share.texts.empty()) turns.push_back(name);
    share.texts.push_back(text);
    share.bytes += text.size();
    bytes += text.size();
    ++count;
    return true;
}

}  // namespace

bool queueAcknowledgement(const Text& control, const Text& text) {
    return queueIn(control, text);
}

bool queueForDriver(const Text& text) {
    return queueIn(kOperator, text);
}

void sendQueued() {
    while (!turns.empty()) {
        const auto found = shares.find(turns.front());
        Share& share = found->second;
        if (!driverSendIfReady(share.texts.front())) return;
        share.bytes -= share.texts.front().size();
        bytes -= share.texts.front().size();
        --count;
        share.texts.pop_front();
        const Text name = turns.front();
        turns.pop_front();
        if (share.texts.empty()) {
            shares.erase(found);
        } else {
            turns.push_back(name);
        }
    }
}

size_t queuedForDriver() {
    return count;
}

void clearQueuedForDriver() {
    shares.clear();
    turns.clear();
    bytes = 0;
    count = 0;
}
