// Stage times: the forms table applied to a text.
#include "board/stage_time.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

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
        int64_t& part = parts[std::strchr(kParts, p) - kParts];
        part = part * 10 + (c - '0');
        withHours = withHours || p == 'H';
    }
    if (parts[2] > 59 || (withHours && parts[1] > 59)) return std::nullopt;
    return ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 100 + parts[3] * 10 + parts[4];
}

Precision precisionOf(const char* pattern) {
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
    return hundredths - hundredths % step;
}

Precision coarser(Precision a, Precision b) {
    return static_cast<int>(a) < static_cast<int>(b) ? a : b;
}

std::string durationText(int64_t hundredths, Precision precision) {
    uint64_t h =
        hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths) : static_cast<uint64_t>(hundredths);
    uint64_t s = h / 100;
    char buf[48];
    const char* sign = hundredths < 0 ? "-" : "";
    int n = s >= 3600
                ? std::snprintf(buf, sizeof buf, "%s%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, sign,
                                s / 3600, s / 60 % 60, s % 60)
                : std::snprintf(buf, sizeof buf, "%s%" PRIu64 ":%02" PRIu64, sign, s / 60, s % 60);
    std::string out(buf, static_cast<size_t>(n));
    if (precision == Precision::hundredths) {
        std::snprintf(buf, sizeof buf, ".%02" PRIu64, h % 100);
        out += buf;
    } else if (precision == Precision::tenths) {
        out += '.';
        out += static_cast<char>('0' + h % 100 / 10);
    }
    return out;
}

std::string secondsText(int64_t hundredths) {
    uint64_t h =
        hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths) : static_cast<uint64_t>(hundredths);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%" PRIu64 ".%02" PRIu64, hundredths < 0 ? "-" : "", h / 100,
                  h % 100);
    return buf;
}
