/*
 * Consuming only advances start_; written bytes are erased once all are taken or on compact(),
 * rewind() or clear(), so short writes move no memory.
 */
#include "link/byte_queue.h"

namespace {
constexpr size_t kCompactFrom = 65536;
}  // namespace

void ByteQueue::consume(size_t n) {
    start_ += n;
    if (start_ == bytes_.size()) clear();
}

void ByteQueue::compact() {
    if (start_ > kCompactFrom && start_ > bytes_.size() / 2) {
        bytes_.erase(0, start_);
        start_ = 0;
    }
}

void ByteQueue::rewind(size_t at) {
    bytes_.erase(0, at);
    start_ = 0;
}

void ByteQueue::clear() {
    bytes_.clear();
    start_ = 0;
}
