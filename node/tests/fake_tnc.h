// A TNC played by the test: an AGW server on a free loopback port that
// crnode --tnc connects to. The test accepts crnode's connection and then
// sends and expects frames as a TNC would (AgwTestClient on the accepted
// socket).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "tests/support/agw_test_client.h"

class FakeTnc {
  public:
    FakeTnc() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(listenFd_, 4) == 0 &&
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
            port_ = ntohs(addr.sin_port);
        }
    }
    ~FakeTnc() {
        if (listenFd_ >= 0) ::close(listenFd_);
    }
    FakeTnc(const FakeTnc&) = delete;
    FakeTnc& operator=(const FakeTnc&) = delete;

    int port() const { return port_; }

    // Waits up to timeoutMs for crnode to connect; the connection is then `agw`.
    bool accept(int timeoutMs = 5000) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return false;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return false;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        agw.adopt(fd);
        return true;
    }

    // Takes an X for each of `calls` (in any order) and answers it `answer`
    // (1 ok, 0 refused).
    bool takeRegistrations(const std::vector<Text>& calls, char answer = '\x01') {
        for (size_t i = 0; i < calls.size(); ++i) {
            auto x = agw.waitFor('X', 5000);
            if (!x) return false;
            bool known = false;
            for (const Text& c : calls) known = known || c == x->callFrom;
            if (!known) return false;
            agw.send('X', x->callFrom, "", Text(1, answer));
        }
        return true;
    }

    // A radio station's connect to a node, as the TNC reports it.
    void stationConnects(const Text& station, const Text& node) {
        agw.send('C', station, node, "*** CONNECTED To Station " + station + "\r" + Text(1, '\0'));
    }
    // Connected data from the station.
    void stationSends(const Text& station, const Text& node, const Text& data) {
        agw.send('D', station, node, data, 0xF0);
    }

    AgwTestClient agw;

  private:
    int listenFd_ = -1;
    int port_ = 0;
};
