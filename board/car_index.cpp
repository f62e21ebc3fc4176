// Cars numbered in the order first met.
#include "board/car_index.h"

int32_t plainValue(std::string_view v) {
    // The length cap keeps n at 999999 or less, so the sum below can't overflow; "0" alone passes
    // as value 0.
    if (v.empty() || v.size() > 6 || (v[0] == '0' && v.size() > 1)) return -1;
    int32_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

CarIndex::CarIndex(size_t cars) {
    byValue_.reserve(cars);
    others_.reserve(cars / 16);
}

std::pair<size_t, bool> CarIndex::note(std::string_view car) {
    int32_t value = plainValue(car);
    if (value >= 0 && value <= kMostByValue) {
        auto at = static_cast<size_t>(value);
        // Grows only as far as the value met: car 250 in an empty table makes 251 entries, the new
        // ones 0 for unmet.
        if (at >= byValue_.size()) byValue_.resize(at + 1, 0);
        if (byValue_[at] != 0) return {static_cast<size_t>(byValue_[at] - 1), false};
        byValue_[at] = static_cast<int32_t>(count_ + 1);
        return {count_++, true};
    }
    // Six-digit values such as 100000 come here too; both paths draw on count_, so numbers stay
    // unique across them.
    auto [at, fresh] = others_.try_emplace(car, count_);
    if (fresh) ++count_;
    return {at->second, fresh};
}

int64_t CarIndex::find(std::string_view car) const {
    int32_t value = plainValue(car);
    if (value >= 0 && value <= kMostByValue) {
        auto at = static_cast<size_t>(value);
        // An unmet entry holds 0, so the subtraction itself gives -1.
        return at < byValue_.size() ? static_cast<int64_t>(byValue_[at]) - 1 : -1;
    }
    auto at = others_.find(car);
    return at == others_.end() ? -1 : static_cast<int64_t>(at->second);
}
