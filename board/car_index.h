// Cars numbered in the order first met, by their texts as received, byte for
// byte. A rally's cars are numbers: a plain car number is found by its value
// in a table, any other text through a hash table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The value of a plain car number written without leading zeros, up to six
// digits; -1 for any other text ("012" and "12" are two cars).
int32_t plainValue(std::string_view v);

class CarIndex {
  public:
    // Room for about `cars` cars, made once.
    explicit CarIndex(size_t cars);

    // The car's number, and whether it was met here first. The text must
    // outlive the index.
    std::pair<size_t, bool> note(std::string_view car);

    // The car's number; -1 when it was never met.
    int64_t find(std::string_view car) const;

    size_t size() const { return count_; }

  private:
    static constexpr int32_t kMostByValue = 99999;  // values found in the table
    std::vector<int32_t> byValue_;                  // number + 1 of each value, 0 unmet
    std::unordered_map<std::string_view, size_t> others_;
    size_t count_ = 0;
};
