// The pause schedule of a backend (or a TNC port of crnode) that reaches for
// its endpoint again after losing it.
#pragma once

#include <cstdint>

// A growing pause between attempts to reach an endpoint again: 250 ms, then
// doubled at every attempt up to 8 s; back to the start once it is reached.
class RetryPause {
  public:
    static constexpr int64_t kFirst = 250;
    static constexpr int64_t kLongest = 8000;
    // The pause before the next attempt, in milliseconds.
    int64_t next() {
        int64_t p = pause_;
        pause_ = pause_ * 2 > kLongest ? kLongest : pause_ * 2;
        return p;
    }
    void reset() { pause_ = kFirst; }

  private:
    int64_t pause_ = kFirst;
};
