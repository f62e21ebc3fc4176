// Stage times: the forms table applied to a text.
#include "board/stage_time.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace {

// Reads typed stage times by trying a table of patterns in turn, and writes durations back as
// text. readTypedTime strips the outer blanks and passes the rest to fit, which turns the digits
// into whole hundredths of a second; the pattern that fits also decides the precision. Durations
// stay integers throughout, so cutting and printing them brings in no rounding.
bool separator(char c) {
    return c == '.' || c == ':' || c == ',' || c == '\'' || c == '"';
}

// The duration when the text fits the pattern exactly.
std::optional<int64_t> fit(std::string_view t, const char* pattern) {
    if (t.size() != std::strlen(pattern)) return std::nullopt;
    int64_t parts[5] = {};  // hours, minutes, seconds, tenth, hundredth
    const char* const kParts = "HMSTC";
    bool withHours = false;
    for (size_t i = 0; i < t.size(); ++i) {
        char p = pattern[i], c = t[i];
        if (p == ':') {
            if (!separator(c)) return std::nullopt;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        // A pattern letter's place in kParts is its index in parts, so a pattern may hold only
        // those letters and ':'; strchr would return null for another.
        int64_t& part = parts[std::strchr(kParts, p) - kParts];
        part = part * 10 + (c - '0');
        withHours = withHours || p == 'H';
    }
    // Minutes are bounded only when the pattern has hours: "100.25.3" passes and gives (100 * 60 +
    // 25) * 100 + 30 = 602530.
    if (parts[2] > 59 || (withHours && parts[1] > 59)) return std::nullopt;
    return ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 100 + parts[3] * 10 + parts[4];
}

Precision precisionOf(const char* pattern) {
    // C is looked for first, since the patterns with a hundredth contain T as well.
    if (std::strchr(pattern, 'C')) return Precision::hundredths;
    return std::strchr(pattern, 'T') ? Precision::tenths : Precision::seconds;
}

}  // namespace

std::optional<TypedTime> readTypedTime(const Text& time) {
    size_t first = time.find_first_not_of(' ');
    if (first == Text::npos) return std::nullopt;
    std::string_view t =
        std::string_view(time).substr(first, time.find_last_not_of(' ') - first + 1);
    for (size_t i = 0; i < std::size(kStageTimeForms); ++i) {
        const char* pattern = kStageTimeForms[i].pattern;
        if (std::optional<int64_t> d = fit(t, pattern)) {
            return TypedTime{*d, precisionOf(pattern), i};
        }
    }
    return std::nullopt;
}

std::optional<int64_t> readStageTime(const Text& time) {
    std::optional<TypedTime> t = readTypedTime(time);
    if (!t) return std::nullopt;
    return t->hundredths;
}

int64_t truncated(int64_t hundredths, Precision precision) {
    int64_t step = precision == Precision::seconds ? 100 : precision == Precision::tenths ? 10 : 1;
    // The remainder takes the sign of the duration, so the cut goes towards zero: in seconds,
    // 30057 becomes 30000 and -504 becomes -500.
    return hundredths - hundredths % step;
}

Precision coarser(Precision a, Precision b) {
    // Relies on the enumerators of Precision rising from coarse to fine, as does finer.
    return static_cast<int>(a) < static_cast<int>(b) ? a : b;
}

Precision finer(Precision a, Precision b) {
    return static_cast<int>(a) < static_cast<int>(b) ? b : a;
}

void appendDigits(std::string& out, uint64_t n, int width) {
    char buf[24];
    char* end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    // Only pads: a number longer than width is written whole.
    for (auto k = end - buf; k < width; ++k) out += '0';
    out.append(buf, end);
}

namespace {

uint64_t magnitude(int64_t n) {
    // Negating after the cast to unsigned also works for the lowest int64_t, whose negation does
    // not fit the signed type.
    return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
}

}  // namespace

std::string durationText(int64_t hundredths, Precision precision) {
    uint64_t h = magnitude(hundredths);
    uint64_t s = h / 100;
    std::string out = hundredths < 0 ? "-" : "";
    // Minutes are padded only behind hours: 62530 gives "10:25.30" and 362530 gives "1:00:25.30".
    if (s >= 3600) {
        appendDigits(out, s / 3600, 1);
        out += ':';
        appendDigits(out, s / 60 % 60, 2);
    } else {
        appendDigits(out, s / 60, 1);
    }
    out += ':';
    appendDigits(out, s % 60, 2);
    if (precision == Precision::hundredths) {
        out += '.';
        appendDigits(out, h % 100, 2);
    } else if (precision == Precision::tenths) {
        out += '.';
        appendDigits(out, h % 100 / 10, 1);
    }
    return out;
}

std::string secondsText(int64_t hundredths) {
    uint64_t h = magnitude(hundredths);
    std::string out = hundredths < 0 ? "-" : "";
    appendDigits(out, h / 100, 1);
    out += '.';
    appendDigits(out, h % 100, 2);
    return out;
}
