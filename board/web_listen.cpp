// The page server's listening socket, the same on every platform: the
// address resolved, and the port taken read back. The socket itself is made
// by the platform's listenSocket() (web_socket.cpp, win32/web_socket_win32.cpp);
// <netdb.h> is Winsock's on Windows.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "board/web_socket.h"

int listenOnPort(const char* host, int& port, std::string& problem) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host, std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        problem = gai_strerror(rc);
        return -1;
    }
    int fd = listenSocket(*found, problem);
    freeaddrinfo(found);
    if (fd < 0) return -1;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    if (bound.ss_family == AF_INET) port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    if (bound.ss_family == AF_INET6) {
        port = ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }
    return fd;
}
