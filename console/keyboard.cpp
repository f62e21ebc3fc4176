/*
 * Holds keys first in, first out; waitKey polls readKey between waits.
 */
#include "console/keyboard.h"

#include <algorithm>
#include <deque>

#include "console/wait.h"

namespace {
std::deque<Text> keys;
}

void pushKey(const Text& key) {
    // An empty text means no key to waitKey, so none is queued.
    if (!key.empty()) keys.push_back(key);
}

Text readKey() {
    // This can queue keys, so emptiness is tested again.
    if (keys.empty()) serviceNow();
    if (keys.empty()) return Text{};
    Text k = keys.front();
    keys.pop_front();
    return k;
}

size_t pendingKeys() {
    return keys.size();
}

bool keyWaiting(const Text& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void clearKeys() {
    keys.clear();
}

Text waitKey() {
    for (;;) {
        Text k = readKey();
        if (!k.empty()) return k;
        waitForEvent();
    }
}
