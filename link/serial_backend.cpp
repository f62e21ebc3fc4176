// serial:DEVICE[:BAUD]: a hardware TNC in terminal mode on a serial port. The
// port is set raw: 8 data bits, no parity, 1 stop bit, no flow control, the
// modem lines ignored, at the given baud rate. The one file that touches ttys.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "link/backends.h"
#include "link/stream_backend.h"

namespace {

struct BaudSetting {
    int baud;
    speed_t speed;
};

constexpr BaudSetting kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000},
};

// Matches the rate exactly, with no rounding to a neighbour; when it returns false, speed is left
// as it was.
bool speedFor(int baud, speed_t& speed) {
    for (const BaudSetting& b : kBauds) {
        if (b.baud == baud) {
            speed = b.speed;
            return true;
        }
    }
    return false;
}

class SerialBackend : public StreamBackend {
  public:
    SerialBackend(const Text& device, int baud) : device_(device), baud_(baud) {}

  protected:
    bool prepare() override {
        speed_t speed;
        // Only the rate is checked here, before the device is touched, so an unsupported one makes
        // present() fail without opening the port.
        if (speedFor(baud_, speed)) return true;
        failedBecause("velocita' " + std::to_string(baud_) + " non gestita");
        return false;
    }
    Open openEndpoint(int& fd) override {
        // O_NOCTTY stops the port becoming the program's controlling terminal; O_NONBLOCK keeps
        // open() from waiting for a carrier and makes reads and writes return at once.
        fd = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            failedBecause(std::strerror(errno));
            return Open::failed;
        }
        termios t{};
        speed_t speed = B9600;
        // prepare() has already accepted this rate, so the result needs no check.
        speedFor(baud_, speed);
        if (!isatty(fd) || tcgetattr(fd, &t) != 0) {
            failedBecause("non e' una porta seriale");
            return fail(fd);
        }
        cfmakeraw(&t);
        t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
        // CLOCAL ignores the modem lines, so a dropped carrier is no hang-up; without CREAD
        // nothing would be received.
        t.c_cflag |= CS8 | CLOCAL | CREAD;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        t.c_cc[VMIN] = 1;  // a read without data then says "nothing now", not "end"
        t.c_cc[VTIME] = 0;
        if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0 ||
            tcsetattr(fd, TCSANOW, &t) != 0) {
            failedBecause(std::strerror(errno));
            return fail(fd);
        }
        return Open::done;
    }
    // openEndpoint() answers done or failed, not pending, so there is no later step to finish.
    bool finishOpen(int) override { return true; }
    long readSome(int fd, char* bytes, size_t count) override {
        // A read of zero bytes would return 0 and be taken for a hang-up below.
        if (count == 0) return 0;
        for (;;) {
            ssize_t n = read(fd, bytes, count);
            if (n > 0) return static_cast<long>(n);
            if (n == 0) return -1;  // hung up
            if (errno == EINTR) continue;
            // No data yet gives 0, to be asked again later; -1 makes StreamBackend close the port
            // and start its pauses.
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
    }
    long writeSome(int fd, const char* bytes, size_t count) override {
        for (;;) {
            ssize_t n = write(fd, bytes, count);
            // A short write returns what was accepted, which may be less than count.
            if (n >= 0) return static_cast<long>(n);
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
    }

  private:
    Text device_;
    int baud_;

    // StreamBackend does not close a descriptor after a failed open, so it is closed here;
    // otherwise retries would leak them.
    static Open fail(int& fd) {
        close(fd);
        fd = -1;
        return Open::failed;
    }
};

}  // namespace

bool serialBaudSupported(int baud) {
    speed_t speed;
    return speedFor(baud, speed);
}

std::unique_ptr<DriverBackend> makeSerialBackend(const Text& device, int baud) {
    return std::make_unique<SerialBackend>(device, baud);
}
