// The bytes a program has for a socket that takes them when it can: whoever
// has bytes to send appends them at the end; the write loop takes them from
// the front as the socket accepts them. Used by the `agw:`, `tcp:` and
// `serial:` backends and by crnode's TNC ports and local clients.
#pragma once

#include <cstddef>

#include "console/text.h"

class ByteQueue {
  public:
    // Every byte held, the written front included: producers append here.
    Text& bytes() { return bytes_; }
    const Text& bytes() const { return bytes_; }
    // The bytes not yet written, from the first of them.
    const char* pendingData() const { return bytes_.data() + start_; }
    size_t pending() const { return bytes_.size() - start_; }
    bool empty() const { return start_ == bytes_.size(); }
    // How many bytes at the front of bytes() are written already.
    size_t written() const { return start_; }

    // `n` more of the pending bytes are written (n <= pending()). Once all
    // are, the queue is emptied and written() is 0 again.
    void consume(size_t n);
    // Frees the written front once it is over 64 KiB and more than half of
    // what is held: written() becomes 0, the pending bytes stay.
    void compact();
    // Drops the bytes before `at` (at <= bytes().size()); those from `at` on
    // are pending again, from the first.
    void rewind(size_t at);
    // Drops every byte.
    void clear();

    // Writes the pending bytes with `write(data, count)`, which returns how
    // many it took, 0 when it takes nothing now, below 0 when the far end is
    // gone, until all are written or it takes nothing more. Returns the count
    // written, or -1 when `write` failed (what it took before stays consumed).
    template <typename Write>
    long writeWith(Write&& write) {
        long total = 0;
        while (!empty()) {
            long n = write(pendingData(), pending());
            if (n < 0) return -1;
            if (n == 0) break;
            consume(static_cast<size_t>(n));
            total += n;
        }
        return total;
    }

  private:
    Text bytes_;
    size_t start_ = 0;
};
