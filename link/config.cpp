#include "link/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "console/colours.h"
#include "console/cp437.h"
#include "console/errortrap.h"
#include "console/screen.h"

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

namespace {

// Up to kMaxConfigBytes of the file; `more` tells whether it goes on past
// them. False when a read fails (the bytes before it are kept).
bool readBounded(int fd, Text& bytes, bool& more) {
    char buf[16 * 1024];
    more = false;
    for (;;) {
        size_t room = kMaxConfigBytes - bytes.size();
        // One byte beyond the bound is asked for, to know whether there is more.
        size_t asked = room < sizeof buf ? room + 1 : sizeof buf;
        ssize_t n = ::read(fd, buf, asked);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        size_t got = static_cast<size_t>(n);
        if (got > room) {
            bytes.append(buf, room);
            more = true;
            return true;
        }
        bytes.append(buf, got);
    }
}

// The UTF-8 form of UTF-16 code units (after the byte-order mark), in the
// byte order given; a lone surrogate becomes U+FFFD, an odd last byte is
// dropped.
std::string utf8FromUtf16(const Text& bytes, size_t from, bool bigEndian) {
    std::string out;
    auto unit = [&](size_t i) -> char32_t {
        uint8_t a = codeAt(bytes, i), b = codeAt(bytes, i + 1);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    for (size_t i = from; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        appendUtf8(out, c);
    }
    return out;
}

// The file's text as the lines are read from: a file that opens with a
// byte-order mark (UTF-8, or UTF-16 in either order: what editors write for
// "Unicode") is Unicode text, given in UTF-8 with `unicode` set; any other
// file is taken byte for byte.
Text fileText(const Text& bytes, bool& unicode) {
    unicode = true;
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return bytes.substr(3);
    if (bytes.rfind("\xFF\xFE", 0) == 0) return utf8FromUtf16(bytes, 2, false);
    if (bytes.rfind("\xFE\xFF", 0) == 0) return utf8FromUtf16(bytes, 2, true);
    unicode = false;
    return bytes;
}

// The line splitter: CR LF, LF and CR end a line; each line kept to
// kMaxConfigLineBytes. `ended` tells whether the last line had its line end.
std::vector<Text> splitLines(const Text& text, bool& ended) {
    std::vector<Text> lines;
    Text line;
    bool any = false;      // a line has begun since the last line end
    bool afterCr = false;  // the last byte was a CR (an LF now ends nothing)
    for (char ch : text) {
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
    ended = !any;
    if (any) lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<Text> readConfigLines(const char* path) {
    int fd = openRegularFile(path);
    if (fd < 0) {
        raiseError();
        return {};
    }
    Text bytes;
    bool more = false;
    if (!readBounded(fd, bytes, more)) raiseError();
    ::close(fd);
    bool unicode = false;
    bool ended = true;
    std::vector<Text> lines = splitLines(fileText(bytes, unicode), ended);
    // The line the bound cut is no line of the file.
    if (more && !ended) lines.pop_back();
    if (unicode) {
        for (Text& line : lines) line = cp437FromUtf8(line);
    }
    return lines;
}

bool configFileMisnamed(const char* path) {
    int fd = openRegularFile(path);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    fd = openRegularFile((std::string(path) + ".txt").c_str());
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

Text misnamedNotice(const char* path) {
    const Text name = path;
    return name + " NON TROVATO: C'E' " + name + ".txt, VA RINOMINATO " + name;
}

void drawMisnamedNotice(const char* path) {
    if (!configFileMisnamed(path)) return;
    setColours(kLightRed, kBlack);
    moveCursor(3, 5);
    writeText(misnamedNotice(path));
    setColours(kWhite, kBlack);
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
