// The queue of texts waiting for the driver.
#include "server/outgoing.h"

#include <deque>

#include "link/driver.h"

namespace {
std::deque<Text> texts;
// Sum of the sizes of the waiting texts; each change to the deque must adjust it too, or the limit
// check goes wrong.
size_t bytes = 0;
}  // namespace

bool queueForDriver(const Text& text) {
    if (bytes + text.size() > kOutgoingLimit) return false;
    texts.push_back(text);
    bytes += text.size();
    return true;
}

void sendQueued() {
    while (!texts.empty() && driverSendIfReady(texts.front())) {
        // Subtracted before the pop, which destroys the front text.
        bytes -= texts.front().size();
        texts.pop_front();
    }
}

size_t queuedForDriver() {
    return texts.size();
}

void clearQueuedForDriver() {
    texts.clear();
    bytes = 0;
}
