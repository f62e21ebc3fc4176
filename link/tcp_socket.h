// TCP for the tcp: and agw: backends: the one place that opens and uses
// sockets. Every socket is non-blocking, keeps a dead peer from going
// unnoticed (TCP keep-alive) and never raises SIGPIPE.
#pragma once

#include <cstddef>

#include "console/text.h"

// A resolved address (kept as bytes so that this header needs no socket headers).
struct TcpAddress {
    unsigned char bytes[128] = {};
    unsigned length = 0;
};

// Resolves HOST (a name or a numeric address) and PORT; false when it cannot.
// May wait for name resolution: called once, at start. The same on every
// platform (tcp_resolve.cpp).
bool resolveTcpAddress(const Text& host, int port, TcpAddress& out);

// The system's words for why the last of the calls below failed (a connect
// refused, timed out...).
Text socketFailure();

enum class ConnectStart { failed, done, pending };

// Starts a non-blocking connect. done: fd is connected; pending: fd becomes
// usable once writable, then finishTcpConnect tells; failed: no fd.
ConnectStart startTcpConnect(const TcpAddress& address, int& fd);

// For a pending connect whose socket is writable: true when it is connected.
bool finishTcpConnect(int fd);

// Connects within timeoutMs; the descriptor or -1.
int connectTcpWithin(const TcpAddress& address, int timeoutMs);

// Non-blocking send and receive: the byte count (> 0), 0 when nothing can be
// moved now, -1 when the connection is gone (closed by the peer or failed).
long tcpSend(int fd, const char* bytes, size_t count);
long tcpReceive(int fd, char* bytes, size_t count);

void closeTcp(int fd);
