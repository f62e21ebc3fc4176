// What a backend has received and the program has not yet taken: a bounded
// queue of bytes.
//
// Received data is taken only as far as there is space (a backend reads at
// most space() bytes), so a flood of text costs bounded memory and a poll
// takes a bounded amount. The backend's own notices ("*** TNC LOST", the link
// texts of the agw: backend) always start on a line of their own and end with
// CR; they may use a small reserve above the capacity.
//
// Boundaries: where the connection that brings the data ends, comes back or
// changes (and where a notice cuts into a line), the backend marks a boundary
// between the bytes before and after it. A line is whole only when all of it,
// its CR included, lies between the same two boundaries; the readers count
// the boundaries they have passed (boundaries()) and drop a line in progress
// when the count moves. The count is 16 bits and wraps: compare it for
// equality only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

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
    // line, then the text and CR. Dropped when even the reserve is full. A
    // notice that cuts into a line marks a boundary before it.
    void appendNotice(const Text& text);
    // Marks a boundary after everything appended so far.
    void markBoundary();
    // The boundaries that lie before the next byte take() gives (once
    // everything is taken: every boundary marked).
    uint16_t boundaries() const { return passed_; }
    // Every boundary marked so far, passed or not: the connection that text
    // handed over now goes out on.
    uint16_t marked() const { return static_cast<uint16_t>(passed_ + marks_.size()); }
    bool empty() const { return start_ == data_.size(); }
    size_t size() const { return data_.size() - start_; }
    // The oldest byte (call only when not empty).
    uint8_t take();
    // Drops what waits; that is a boundary too.
    void clear();

  private:
    Text data_;
    size_t start_ = 0;
    size_t capacity_;
    bool atLineStart_ = true;
    uint64_t taken_ = 0;          // bytes taken since the start
    std::deque<uint64_t> marks_;  // boundaries not yet passed, by bytes taken before them
    uint16_t passed_ = 0;
    void compact();
};
