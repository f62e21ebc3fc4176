// Stage times: the forms table applied to a text.
#include "board/stage_time.h"

#include <cstdio>
#include <cstring>

namespace {

bool separator(char c) {
    return c == '.' || c == ':' || c == ',' || c == '\'' || c == '"';
}

// The duration when the text fits the pattern exactly.
std::optional<int64_t> fit(const Text& t, const char* pattern) {
    if (t.size() != std::strlen(pattern)) return std::nullopt;
    int64_t hours = 0, minutes = 0, seconds = 0, tenths = 0, hundredths = 0;
    bool withHours = false;
    for (size_t i = 0; i < t.size(); ++i) {
        char p = pattern[i], c = t[i];
        if (p == ':') {
            if (!separator(c)) return std::nullopt;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        int d = c - '0';
        switch (p) {
            case 'H':
                hours = hours * 10 + d;
                withHours = true;
                break;
            case 'M':
                minutes = minutes * 10 + d;
                break;
            case 'S':
                seconds = seconds * 10 + d;
                break;
            case 'T':
                tenths = d;
                break;
            default:
                hundredths = d;
        }
    }
    if (seconds > 59 || (withHours && minutes > 59)) return std::nullopt;
    return ((hours * 60 + minutes) * 60 + seconds) * 100 + tenths * 10 + hundredths;
}

}  // namespace

std::optional<int64_t> readStageTime(const Text& time) {
    size_t first = time.find_first_not_of(' ');
    if (first == Text::npos) return std::nullopt;
    Text t = time.substr(first, time.find_last_not_of(' ') - first + 1);
    for (const StageTimeForm& form : kStageTimeForms) {
        if (std::optional<int64_t> d = fit(t, form.pattern)) return d;
    }
    return std::nullopt;
}

std::string durationText(int64_t hundredths) {
    char buf[48];
    bool negative = hundredths < 0;
    int64_t h = negative ? -hundredths : hundredths;
    int64_t s = h / 100, c = h % 100;
    if (s >= 3600) {
        std::snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld.%02lld", negative ? "-" : "",
                      static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                      static_cast<long long>(s % 60), static_cast<long long>(c));
    } else {
        std::snprintf(buf, sizeof buf, "%s%lld:%02lld.%02lld", negative ? "-" : "",
                      static_cast<long long>(s / 60), static_cast<long long>(s % 60),
                      static_cast<long long>(c));
    }
    return buf;
}

std::string secondsText(int64_t hundredths) {
    // Written by hand: a CSV has one on every line.
    uint64_t h =
        hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths) : static_cast<uint64_t>(hundredths);
    char buf[32];
    char* end = buf + sizeof buf;
    char* p = end;
    *--p = static_cast<char>('0' + h % 10);
    *--p = static_cast<char>('0' + h / 10 % 10);
    *--p = '.';
    uint64_t whole = h / 100;
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    if (hundredths < 0) *--p = '-';
    return std::string(p, end);
}
