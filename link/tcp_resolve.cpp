// Name resolution for the tcp: and agw: backends, one for every platform:
// <netdb.h> is Winsock's on Windows.
#include <netdb.h>

#include <cstring>
#include <string>

#include "link/tcp_socket.h"

bool resolveTcpAddress(const Text& host, int port, TcpAddress& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list) return false;
    bool ok = list->ai_addrlen <= sizeof out.bytes;
    if (ok) {
        std::memcpy(out.bytes, list->ai_addr, list->ai_addrlen);
        out.length = static_cast<unsigned>(list->ai_addrlen);
    }
    freeaddrinfo(list);
    return ok;
}
