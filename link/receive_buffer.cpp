/*
 * Unread bytes are the tail of one string behind a moving offset, so taking a byte shifts nothing.
 * compact() cuts off the used front later. Boundaries are kept as totals of bytes taken, which
 * compacting leaves unchanged.
 */
#include "link/receive_buffer.h"

void ReceiveBuffer::compact() {
    if (start_ == data_.size()) {
        data_.clear();
        start_ = 0;
    } else if (start_ > 4096 && start_ >= data_.size() / 2) {
        data_.erase(0, start_);
        start_ = 0;
    }
}

void ReceiveBuffer::append(const char* bytes, size_t count) {
    if (count > space()) count = space();
    if (count == 0) return;
    compact();
    data_.append(bytes, count);
    atLineStart_ = bytes[count - 1] == kCR;
}

void ReceiveBuffer::appendNotice(const Text& text) {
    if (!atLineStart_) markBoundary();
    Text line = atLineStart_ ? text + kCR : kCR + text + kCR;
    if (size() + line.size() > capacity_ + kNoticeReserve) return;
    compact();
    data_ += line;
    atLineStart_ = true;
}

void ReceiveBuffer::markBoundary() {
    if (empty()) {
        ++passed_;
    } else {
        marks_.push_back(taken_ + size());
    }
}

uint8_t ReceiveBuffer::take() {
    uint8_t c = codeAt(data_, start_++);
    ++taken_;
    // With 3 bytes taken and 5 waiting, markBoundary() stores 8; the take that raises taken_ to 8
    // passes it, before the next byte is read.
    while (!marks_.empty() && marks_.front() <= taken_) {
        marks_.pop_front();
        ++passed_;
    }
    if (start_ == data_.size()) {
        data_.clear();
        start_ = 0;
    }
    return c;
}

void ReceiveBuffer::clear() {
    data_.clear();
    start_ = 0;
    // Waiting marks count as passed, plus one for the drop itself.
    passed_ = static_cast<uint16_t>(passed_ + marks_.size() + 1);
    marks_.clear();
    atLineStart_ = true;
}
