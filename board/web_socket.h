// The few socket operations the page server needs that Linux and Windows
// spell differently (web_socket.cpp, win32/web_socket_win32.cpp), and the
// listening that does not differ (web_listen.cpp). A connection's bytes move
// by the link's own calls (tcpReceive, tcpSend, closeTcp of
// link/tcp_socket.h). Every socket here is non-blocking and not inherited by
// programs started later.
#pragma once

#include <cstddef>
#include <string>

struct addrinfo;

// Listens on host:port (port 0: one the system picks). The port is this
// server's alone while it runs: another program listening there already makes
// it fail, and no one else can listen there beside it. Returns the socket and
// sets port to the one taken, or -1 with the system's reason in problem.
int listenOnPort(const char* host, int& port, std::string& problem);

// The problem listenOnPort gives for a port another program holds.
inline constexpr const char* kPortTaken = "la tiene gia' un altro programma";

// The platform's part of listenOnPort: a socket bound to `address` and
// listening, the port this server's alone. Returns it, or -1 with the
// system's reason in problem.
int listenSocket(const addrinfo& address, std::string& problem);

// The next connection waiting on the listening socket, or -1 when none waits
// (or none can be taken now).
int acceptConnection(int listening);

// Says to the far end that nothing more is sent.
void shutdownSending(int fd);

// A connected pair of sockets: bytes written to fds[1] wake a wait on fds[0].
bool makeWakePair(int fds[2]);

// Forgets an epoll set.
void closeEventSet(int set);
