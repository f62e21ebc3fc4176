// Registration of callsigns by endpoints (AGW 'X' and 'x').
#include "node/registry.h"

#include <algorithm>

#include "link/callsign.h"

CallRegistry::CallRegistry(const std::vector<Text>& nodeCalls)
    : nodeList_(nodeCalls), nodes_(nodeCalls.begin(), nodeCalls.end()) {}

RegisterResult CallRegistry::add(Endpoint& ep, const Text& call) {
    if (!isValidCallsign(call)) return RegisterResult::invalid;
    if (isNode(call)) return RegisterResult::taken;
    auto it = owners_.find(call);
    // Tested before the limit, so an endpoint with a full list can still repeat a callsign it
    // holds.
    if (it != owners_.end()) return it->second == &ep ? RegisterResult::ok : RegisterResult::taken;
    std::vector<Text>& calls = callsOf_[ep.endpointId];
    if (calls.size() >= kMaxCallsPerEndpoint) return RegisterResult::tooMany;
    calls.push_back(call);
    owners_[call] = &ep;
    return RegisterResult::ok;
}

void CallRegistry::remove(Endpoint& ep, const Text& call) {
    auto it = owners_.find(call);
    // Only the holder can free a callsign; a request from another endpoint changes nothing.
    if (it == owners_.end() || it->second != &ep) return;
    owners_.erase(it);
    std::vector<Text>& calls = callsOf_[ep.endpointId];
    calls.erase(std::remove(calls.begin(), calls.end(), call), calls.end());
}

// Uses the endpoint's own list, so owners_ need not be searched. owners_ keeps bare pointers: this
// has to run before an endpoint is destroyed, or owner() would return a dangling one.
void CallRegistry::removeAll(Endpoint& ep) {
    auto it = callsOf_.find(ep.endpointId);
    if (it == callsOf_.end()) return;
    for (const Text& call : it->second) owners_.erase(call);
    callsOf_.erase(it);
}

Endpoint* CallRegistry::owner(const Text& call) const {
    auto it = owners_.find(call);
    return it == owners_.end() ? nullptr : it->second;
}
