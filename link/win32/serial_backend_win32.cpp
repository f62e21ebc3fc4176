// serial:COMn[:BAUD] on Windows: a hardware TNC in terminal mode on a serial
// port, set raw: 8 data bits, no parity, 1 stop bit, no flow control, at the
// given baud rate. The port is moved to and from one end of a loopback socket
// pair by two threads (one each way, overlapped I/O), so that the driver sees
// a socket like tcp: and the one wait sleeps on it. A port that fails (a USB
// adapter pulled out) closes the pair: the driver reports the TNC lost and
// opens the port again.
#include <poll.h>
#include <winsock_base.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "link/backends.h"
#include "link/stream_backend.h"
#include "link/tcp_socket.h"
#include "win32/socket_pair.h"

namespace {

// The port and the bridge's end of the pair, shared by the two threads; the
// last one to finish closes both.
struct Bridge {
    HANDLE port = INVALID_HANDLE_VALUE;
    int socket = -1;
    std::atomic<bool> over{false};
    ~Bridge() {
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
        closeSocket(socket);
    }
    void end() {
        if (over.exchange(true)) return;
        CancelIoEx(port, nullptr);
        shutdown(static_cast<SOCKET>(socket), SD_BOTH);
    }
};

// One overlapped transfer on the port; the byte count, or -1 when the port failed.
long transfer(HANDLE port, bool reading, char* bytes, DWORD count) {
    OVERLAPPED o{};
    o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD done = 0;
    BOOL ok = reading ? ReadFile(port, bytes, count, nullptr, &o)
                      : WriteFile(port, bytes, count, nullptr, &o);
    if (ok || GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(port, &o, &done, TRUE);
    CloseHandle(o.hEvent);
    return ok ? static_cast<long>(done) : -1;
}

void portToSocket(std::shared_ptr<Bridge> b) {
    char buf[4096];
    while (!b->over) {
        long n = transfer(b->port, true, buf, sizeof buf);
        if (n < 0) break;
        for (long sent = 0; sent < n;) {
            int k = send(static_cast<SOCKET>(b->socket), buf + sent, static_cast<int>(n - sent), 0);
            if (k <= 0) {
                b->end();
                return;
            }
            sent += k;
        }
    }
    b->end();
}

void socketToPort(std::shared_ptr<Bridge> b) {
    char buf[4096];
    while (!b->over) {
        int n = recv(static_cast<SOCKET>(b->socket), buf, sizeof buf, 0);
        if (n <= 0) break;
        for (long written = 0; written < n;) {
            long k = transfer(b->port, false, buf + written, static_cast<DWORD>(n - written));
            if (k < 0) {
                b->end();
                return;
            }
            written += k;
        }
    }
    b->end();
}

class SerialBackend : public StreamBackend {
  public:
    SerialBackend(const Text& device, int baud) : device_(device), baud_(baud) {}

  protected:
    bool prepare() override {
        if (serialBaudSupported(baud_)) return true;
        failedBecause("velocita' " + std::to_string(baud_) + " non gestita");
        return false;
    }
    Open openEndpoint(int& fd) override {
        fd = -1;
        // \\.\COM10 and above need the device namespace; it serves COM1 too.
        std::wstring name = L"\\\\.\\";
        for (char c : device_) name.push_back(static_cast<unsigned char>(c));
        HANDLE port = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (port == INVALID_HANDLE_VALUE) {
            failedBecause(systemErrorText(GetLastError()));
            return Open::failed;
        }
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        COMMTIMEOUTS timeouts{};
        // A read waits as long as it takes for the first byte, then returns
        // once the line has been quiet for 20 ms (at 1200 baud a character
        // takes 8 ms), with what came.
        timeouts.ReadIntervalTimeout = 20;
        bool ok = GetCommState(port, &dcb);
        dcb.BaudRate = static_cast<DWORD>(baud_);
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        ok = ok && SetCommState(port, &dcb) && SetCommTimeouts(port, &timeouts);
        if (!ok)
            failedBecause("non e' una porta seriale (" + systemErrorText(GetLastError()) + ")");
        int pair[2];
        if (!ok || !makeSocketPair(pair)) {
            CloseHandle(port);
            return Open::failed;
        }
        auto bridge = std::make_shared<Bridge>();
        bridge->port = port;
        bridge->socket = pair[1];
        std::thread(portToSocket, bridge).detach();
        std::thread(socketToPort, bridge).detach();
        setSocketNonBlocking(pair[0]);
        fd = pair[0];
        return Open::done;
    }
    bool finishOpen(int) override { return true; }
    long readSome(int fd, char* bytes, size_t count) override {
        return tcpReceive(fd, bytes, count);
    }
    long writeSome(int fd, const char* bytes, size_t count) override {
        return tcpSend(fd, bytes, count);
    }

  private:
    Text device_;
    int baud_;
};

}  // namespace

// The same rates as on Linux, so that a CR_DRIVER means the same on both.
bool serialBaudSupported(int baud) {
    static const int kBauds[] = {50,     75,      110,     134,     150,    200,    300,
                                 600,    1200,    1800,    2400,    4800,   9600,   19200,
                                 38400,  57600,   115200,  230400,  460800, 500000, 576000,
                                 921600, 1000000, 1152000, 1500000, 2000000};
    for (int b : kBauds) {
        if (b == baud) return true;
    }
    return false;
}

std::unique_ptr<DriverBackend> makeSerialBackend(const Text& device, int baud) {
    return std::make_unique<SerialBackend>(device, baud);
}
