// What a backend has received and the program has not yet taken: a bounded
// queue of bytes.
//
// Received data is taken only as far as there is space (a backend reads at
// most space() bytes), so a flood of text costs bounded memory and a poll
// takes a bounded amount. The backend's own notices ("*** TNC LOST", the link
// texts of the agw: backend) always start on a line of their own and end with
// CR; they may use a small reserve above the capacity.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/text.h"

inline constexpr size_t kReceiveCapacity = 64 * 1024;
inline constexpr size_t kNoticeReserve = 4096;

class ReceiveBuffer {
  public:
    explicit ReceiveBuffer(size_t capacity = kReceiveCapacity) : capacity_(capacity) {}
    // Bytes of received data that still fit.
    size_t space() const { return size() >= capacity_ ? 0 : capacity_ - size(); }
    // Appends received data; the caller gives at most space() bytes (more are cut).
    void append(const char* bytes, size_t count);
    // Appends a notice line: a CR first when the data so far ends inside a
    // line, then the text and CR. Dropped when even the reserve is full.
    void appendNotice(const Text& text);
    bool empty() const { return start_ == data_.size(); }
    size_t size() const { return data_.size() - start_; }
    // The oldest byte (call only when not empty).
    uint8_t take();
    void clear();

  private:
    Text data_;
    size_t start_ = 0;
    size_t capacity_;
    bool atLineStart_ = true;
    void compact();
};
