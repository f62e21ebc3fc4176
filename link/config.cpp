#include "link/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "console/errortrap.h"

namespace {

#ifdef _WIN32
// Windows: the bytes as they are (no CR LF or Ctrl-Z turned into anything).
constexpr int kOpenFlags = O_RDONLY | O_BINARY;
#else
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
#endif

// Opens `path` for reading when it is a regular file; -1 otherwise. The open
// does not wait (a FIFO without a writer, a device), and what is no regular
// file is closed again unread.
int openRegularFile(const char* path) {
    int fd = ::open(path, kOpenFlags);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::vector<Text> readConfigLines(const char* path) {
    std::vector<Text> lines;
    int fd = openRegularFile(path);
    if (fd < 0) {
        raiseError();
        return lines;
    }
    Text line;
    bool any = false;      // a line has begun since the last line end
    bool afterCr = false;  // the last byte was a CR (an LF now ends nothing)
    char buf[16 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) raiseError();
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            char ch = buf[i];
            if (ch == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = ch == '\r';
            if (ch == '\r' || ch == '\n') {
                lines.push_back(line);
                line.clear();
                any = false;
            } else {
                if (line.size() < kMaxConfigLineBytes) line.push_back(ch);
                any = true;
            }
        }
    }
    ::close(fd);
    if (any) lines.push_back(line);
    return lines;
}

Text upperCase(const Text& text) {
    Text t = text;
    for (char& ch : t) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return t;
}

bool splitConfigLine(const Text& line, Text& key, Text& value) {
    Text up = upperCase(line);
    size_t blank = up.find(' ');
    if (blank == Text::npos) return false;
    key = up.substr(0, blank);
    size_t end = up.find(' ', blank + 1);
    value = up.substr(blank + 1, end == Text::npos ? Text::npos : end - blank - 1);
    return true;
}

namespace {

// The characters of one number as the number rule reads them.
struct NumberParts {
    bool negative = false;
    Text digits;         // integer and fraction digits, the point left out
    int pointIndex = 0;  // digits before the point
    bool anyDigit = false;
    bool exponentNegative = false;
    long exponent = 0;  // saturated far beyond any value that fits
};

NumberParts scanNumber(const Text& text) {
    NumberParts n;
    enum { kSign, kInteger, kFraction, kExpSign, kExpDigits } state = kSign;
    for (char ch : text) {
        if (ch == ' ' || ch == '\t' || ch == '\n') continue;
        bool isDigit = ch >= '0' && ch <= '9';
        if (state == kSign && (ch == '+' || ch == '-')) {
            n.negative = ch == '-';
            state = kInteger;
        } else if ((state == kSign || state == kInteger) && isDigit) {
            n.digits.push_back(ch);
            ++n.pointIndex;
            n.anyDigit = true;
            state = kInteger;
        } else if ((state == kSign || state == kInteger) && ch == '.') {
            state = kFraction;
        } else if (state == kFraction && isDigit) {
            n.digits.push_back(ch);
            n.anyDigit = true;
        } else if ((state == kInteger || state == kFraction) && n.anyDigit &&
                   (ch == 'E' || ch == 'e' || ch == 'D' || ch == 'd')) {
            state = kExpSign;
        } else if (state == kExpSign && (ch == '+' || ch == '-')) {
            n.exponentNegative = ch == '-';
            state = kExpDigits;
        } else if ((state == kExpSign || state == kExpDigits) && isDigit) {
            if (n.exponent < 1000000) n.exponent = n.exponent * 10 + (ch - '0');
            state = kExpDigits;
        } else {
            break;
        }
    }
    return n;
}

}  // namespace

bool readNumber(const Text& text, int16_t& value) {
    // The value is worked out on the decimal digits themselves, so that the
    // rounding of an exact half is exact and no locale's decimal point matters.
    NumberParts n = scanNumber(text);
    long point = n.pointIndex + (n.exponentNegative ? -n.exponent : n.exponent);
    size_t lead = n.digits.find_first_not_of('0');
    long whole = 0;
    if (lead != Text::npos) {
        Text digits = n.digits.substr(lead);
        point -= static_cast<long>(lead);
        if (point > 6) {
            raiseError();
            return false;
        }
        // Digits of the whole part, then the first dropped digit and whether
        // any non-zero digit follows it.
        for (long i = 0; i < point; ++i) {
            size_t at = static_cast<size_t>(i);
            whole = whole * 10 + (at < digits.size() ? digits[at] - '0' : 0);
        }
        int dropped = 0;
        bool beyond = false;
        if (point >= 0) {
            size_t at = static_cast<size_t>(point);
            if (at < digits.size()) dropped = digits[at] - '0';
            beyond = at + 1 < digits.size() && digits.find_first_not_of('0', at + 1) != Text::npos;
        } else {
            beyond = true;  // below a tenth, and not zero
        }
        if (dropped > 5 || (dropped == 5 && (beyond || whole % 2 == 1))) ++whole;
    }
    if (n.negative) whole = -whole;
    if (whole < -32768 || whole > 32767) {
        raiseError();
        return false;
    }
    value = static_cast<int16_t>(whole);
    return true;
}
