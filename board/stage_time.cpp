// Stage times: the forms table applied to a text.
#include "board/stage_time.h"

#include <cstring>
#include <string_view>

namespace {

bool separator(char c) {
    return c == '.' || c == ':' || c == ',' || c == '\'' || c == '"';
}

// The duration when the text fits the pattern exactly.
std::optional<int64_t> fit(std::string_view t, const char* pattern) {
    // Each pattern character answers for exactly one byte, so the lengths must agree. Forms of
    // equal length have their separators in different places, so a text fits at most one:
    // "10.25.3" has them third and sixth and fits MM:SS:T, not M:SS:TC.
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
                // A lone tenth is worth ten hundredths, so ".3" and ".30" give the same duration.
                tenths = d;
                break;
            default:
                hundredths = d;
        }
    }
    if (seconds > 59 || (withHours && minutes > 59)) return std::nullopt;
    // "10.25.3" gives (10 * 60 + 25) * 100 + 3 * 10 = 62530.
    return ((hours * 60 + minutes) * 60 + seconds) * 100 + tenths * 10 + hundredths;
}

}  // namespace

std::optional<int64_t> readStageTime(const Text& time) {
    size_t first = time.find_first_not_of(' ');
    if (first == Text::npos) return std::nullopt;
    // The search from the end must succeed, because a character other than a blank was found
    // above. The view borrows from `time` and is used only within this call.
    std::string_view t =
        std::string_view(time).substr(first, time.find_last_not_of(' ') - first + 1);
    for (const StageTimeForm& form : kStageTimeForms) {
        if (std::optional<int64_t> d = fit(t, form.pattern)) return d;
    }
    return std::nullopt;
}

// Appends n with at least `digits` digits, leading zeros before it.
static void appendNumber(std::string& out, uint64_t n, int digits) {
    // 24 bytes hold the 20 digits of the largest uint64_t.
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    // The body runs once even for zero, which must still give a digit.
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (end - p < digits) *--p = '0';
    out.append(p, end);
}

std::string durationText(int64_t hundredths) {
    // Written by hand: pages and CSVs have one or two on every line.
    uint64_t h =
        hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths) : static_cast<uint64_t>(hundredths);
    // h is the size without its sign, negated as unsigned because the lowest int64_t has no
    // positive counterpart. For 372530, s is 3725 and the text "1:02:05.30"; for 62530 it is
    // "10:25.30".
    uint64_t s = h / 100;
    std::string out;
    if (hundredths < 0) out += '-';
    if (s >= 3600) {
        appendNumber(out, s / 3600, 1);
        out += ':';
        appendNumber(out, s / 60 % 60, 2);
    } else {
        appendNumber(out, s / 60, 1);
    }
    out += ':';
    appendNumber(out, s % 60, 2);
    out += '.';
    appendNumber(out, h % 100, 2);
    return out;
}

std::string secondsText(int64_t hundredths) {
    // Written by hand: a CSV has one on every line.
    uint64_t h =
        hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths) : static_cast<uint64_t>(hundredths);
    char buf[32];
    char* end = buf + sizeof buf;
    // The digits are written backwards from the end of the buffer, hundredths first, as the length
    // of the whole part is not known beforehand.
    char* p = end;
    *--p = static_cast<char>('0' + h % 10);
    *--p = static_cast<char>('0' + h / 10 % 10);
    *--p = '.';
    uint64_t whole = h / 100;
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    // The sign comes last because the text grows towards its front.
    if (hundredths < 0) *--p = '-';
    return std::string(p, end);
}
