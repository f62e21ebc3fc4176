// tcp:HOST:PORT: a raw byte stream to a TNC in terminal mode behind a
// serial-to-TCP bridge (or a test's own peer).
#include "link/backends.h"
#include "link/stream_backend.h"
#include "link/tcp_socket.h"

namespace {

class TcpBackend : public StreamBackend {
  public:
    TcpBackend(const Text& host, int port) : host_(host), port_(port) {}

  protected:
    // Called from present() before the first open; later reconnects reuse address_, so the name is
    // not resolved again.
    bool prepare() override {
        if (resolveTcpAddress(host_, port_, address_)) return true;
        failedBecause("nome " + host_ + " non risolto");
        return false;
    }
    Open openEndpoint(int& fd) override {
        switch (startTcpConnect(address_, fd)) {
            case ConnectStart::done:
                return Open::done;
            case ConnectStart::pending:
                // The connect is still under way; StreamBackend gives fd up to 2 seconds to become
                // writable and learns the outcome from finishOpen().
                return Open::pending;
            case ConnectStart::failed:
                break;
        }
        failedBecause(socketFailure());
        return Open::failed;
    }
    bool finishOpen(int fd) override {
        if (finishTcpConnect(fd)) return true;
        // present() has already set a no-answer text; this replaces it with the socket's own
        // reason, such as a refusal.
        failedBecause(socketFailure());
        return false;
    }
    long readSome(int fd, char* bytes, size_t count) override {
        // The result goes on unchanged, so tcpReceive() has to keep readSome()'s meaning: a count,
        // 0 for nothing now, -1 for gone.
        return tcpReceive(fd, bytes, count);
    }
    long writeSome(int fd, const char* bytes, size_t count) override {
        return tcpSend(fd, bytes, count);
    }

  private:
    Text host_;
    int port_;
    TcpAddress address_;
};

}  // namespace

std::unique_ptr<DriverBackend> makeTcpBackend(const Text& host, int port) {
    return std::make_unique<TcpBackend>(host, port);
}
