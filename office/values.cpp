// Reading the office's typed values.
#include "office/values.h"

#include <cctype>

#include "board/stage_time.h"

namespace {

// Digits from i, as a number; false when there are none or too many.
bool digitsAt(const std::string& t, size_t& i, int64_t& value) {
    size_t from = i;
    value = 0;
    // At most seven digits are taken, which keeps the later products far inside 64 bits: 9999999
    // minutes is about 6e10 hundredths.
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && i - from < 7) {
        value = value * 10 + (t[i++] - '0');
    }
    // An eighth digit refuses the number instead of leaving it to be read as something else, so
    // "99999999s" fails. The index has moved even then, and callers give up at once.
    return i > from && (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i])));
}

// "1m", "30s", "1m30s", "2.5s": minutes, then seconds, at least one of them.
std::optional<int64_t> unitsDuration(const std::string& t) {
    size_t i = 0;
    int64_t total = 0;
    int64_t n = 0;
    if (!digitsAt(t, i, n)) return std::nullopt;
    if (i < t.size() && t[i] == 'm') {
        total = n * 6000;
        // "1m" ends here. Anything after the m must be seconds with their s, so "1m30" is refused
        // at the end.
        if (++i == t.size()) return total;
        if (!digitsAt(t, i, n)) return std::nullopt;
    }
    // Without an m this is still the first number read. Seconds aren't held below 60: "90s" gives
    // 9000.
    int64_t hundredths = n * 100;
    if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
        ++i;
        size_t from = i;
        int64_t fraction = 0;
        if (!digitsAt(t, i, fraction) || i - from > 2) return std::nullopt;
        // One digit after the point is tenths, two are hundredths: "2.5s" gives 200 + 50, "0.25s"
        // gives 25.
        hundredths += i - from == 1 ? fraction * 10 : fraction;
    }
    if (i >= t.size() || t[i] != 's' || i + 1 != t.size()) return std::nullopt;
    return total + hundredths;
}

std::string lower(const std::string& t) {
    std::string out;
    // tolower is undefined for negative values other than EOF, and a plain char may be negative
    // for accented letters, hence the cast.
    for (char c : t) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<int64_t> readDuration(const std::string& text) {
    std::string t = lower(text);
    std::optional<int64_t> d = unitsDuration(t);
    // A text that isn't in units is tried as a stage time, such as 1.30.0.
    if (!d) d = readStageTime(text);
    // Zero is refused in either form, "0s" as much as "0.00.0".
    if (!d || *d <= 0) return std::nullopt;
    return d;
}

std::optional<int64_t> readOfficeTime(const std::string& text) {
    std::optional<int64_t> d = readStageTime(text);
    if (!d || *d <= 0) return std::nullopt;
    return d;
}

std::optional<CarStatus> readStatus(const std::string& text) {
    std::string t = lower(text);
    if (t == "rit") return CarStatus::retired;
    if (t == "np") return CarStatus::notStarted;
    if (t == "sq") return CarStatus::disqualified;
    return std::nullopt;
}

const char* statusCode(CarStatus s) {
    switch (s) {
        case CarStatus::notStarted:
            return "NP";
        case CarStatus::disqualified:
            return "SQ";
        case CarStatus::retired:
            // Leaves the switch for the return at the end, which also gives the function a value
            // on every path.
            break;
    }
    return "RIT";
}

std::optional<int64_t> readCount(const std::string& text) {
    size_t i = 0;
    int64_t n = 0;
    // The whole text must be digits, at most seven with leading zeros counted, and the number at
    // least 1.
    if (!digitsAt(text, i, n) || i != text.size() || n <= 0) return std::nullopt;
    return n;
}
