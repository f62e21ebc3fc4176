// Test support for crnode: a node server run in-process on a free port, for
// the raw AGW clients of the tests (tests/support/agw_test_client.h).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "node/node_server.h"
#include "tests/support/agw_test_client.h"

// crnode on 127.0.0.1 and a free port, serving from its own thread.
class TestNode {
  public:
    explicit TestNode(NodeOptions options = {}) : server_(withFreePort(options)) {
        Text error;
        opened_ = server_.open(error);
        if (opened_) thread_ = std::thread([this] { server_.run(); });
    }
    ~TestNode() { shutDown(); }
    // Ends the server (links told) and waits for its thread.
    void shutDown() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }
    bool opened() const { return opened_; }
    uint16_t port() const { return server_.port(); }

  private:
    static NodeOptions withFreePort(NodeOptions options) {
        options.listenHost = "127.0.0.1";
        options.listenPort = 0;
        if (options.nodes.empty()) options.nodes.push_back("NET");
        return options;
    }
    NodeServer server_;
    bool opened_ = false;
    std::thread thread_;
};

// True once `check` holds, trying for a few seconds (for what another
// connection's frames change, which the node may handle in any order).
inline bool eventually(const std::function<bool()>& check,
                       std::chrono::seconds within = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Sends R and waits for its answer: everything sent before has been handled.
inline bool roundTrip(AgwTestClient& c) {
    return c.askVersion();
}
