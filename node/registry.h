// The callsign registry: which endpoint holds which callsign. A callsign is
// held by one endpoint at a time, and a node callsign by the node itself.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "console/text.h"
#include "node/endpoint.h"

// Most callsigns one endpoint may hold at once.
inline constexpr size_t kMaxCallsPerEndpoint = 64;

enum class RegisterResult { ok, taken, invalid, tooMany };

class CallRegistry {
  public:
    // The node callsigns (upper case) are reserved from the start.
    explicit CallRegistry(const std::vector<Text>& nodeCalls);

    // Gives `call` (upper case) to `ep`: ok also when `ep` holds it already;
    // taken when another endpoint or a node has it; invalid when it is no
    // AX.25 callsign; tooMany when `ep` holds kMaxCallsPerEndpoint already.
    RegisterResult add(Endpoint& ep, const Text& call);
    // Frees `call` when `ep` holds it; otherwise nothing happens.
    void remove(Endpoint& ep, const Text& call);
    // Frees every callsign `ep` holds.
    void removeAll(Endpoint& ep);
    // The endpoint holding `call`, or nullptr (also for a node callsign).
    Endpoint* owner(const Text& call) const;
    // True when `call` is one of the node callsigns.
    bool isNode(const Text& call) const { return nodes_.count(call) != 0; }
    const std::vector<Text>& nodes() const { return nodeList_; }

  private:
    std::vector<Text> nodeList_;
    std::unordered_set<Text> nodes_;
    std::unordered_map<Text, Endpoint*> owners_;
    std::unordered_map<uint32_t, std::vector<Text>> callsOf_;
};
