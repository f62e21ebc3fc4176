// Winsock for the Windows build, brought in once, and the socket names of the
// POSIX headers that Winsock spells another way. The POSIX socket headers of
// this folder all come here, so the programs' socket code builds unchanged
// where it only needs those names. A socket is kept in an int, as a
// descriptor is: Windows gives sockets small handle values.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0  // Winsock never raises a signal on a broken connection
#endif
#ifndef MSG_DONTWAIT
#define MSG_DONTWAIT 0  // every socket of the programs is non-blocking already
#endif

// Makes a socket non-blocking; false when it cannot.
inline bool setSocketNonBlocking(int fd) {
    u_long on = 1;
    return ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &on) == 0;
}

// Closes a socket.
inline void closeSocket(int fd) {
    if (fd >= 0) closesocket(static_cast<SOCKET>(fd));
}

// The last socket call failed only because it would have had to wait.
inline bool socketWouldBlock() {
    int e = WSAGetLastError();
    return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS || e == WSAEINTR;
}

// The system's own words for an error code (GetLastError, WSAGetLastError),
// on one line; the number when the system has none.
inline std::string systemErrorText(DWORD code) {
    char buf[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buf, sizeof buf, nullptr);
    std::string text(buf, n);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text.empty() ? "errore " + std::to_string(code) : text;
}
