/*
 * Serves bytes held in memory as a one-way stream: the status, guarded with the offset by one
 * mutex, decides whether a read delivers anything.
 */
#include "platform/net/input_stream.h"

#include <algorithm>
#include <cstring>

namespace platform {

void DataInputStream::open() {
    std::lock_guard lock(mutex_);
    if (status_ != StreamStatus::NotOpen) return;
    // Empty data skips Open, so hasBytesAvailable() is false from the start.
    status_ = bytes_.empty() ? StreamStatus::AtEnd : StreamStatus::Open;
}

void DataInputStream::close() {
    std::lock_guard lock(mutex_);
    // Final: open() acts only on NotOpen, so reading again takes reopened().
    status_ = StreamStatus::Closed;
}

std::int64_t DataInputStream::read(std::uint8_t* buffer, std::size_t length) {
    std::lock_guard lock(mutex_);
    if (status_ != StreamStatus::Open) return 0;
    std::size_t count = std::min(length, bytes_.size() - offset_);
    if (count > 0) std::memcpy(buffer, bytes_.data() + offset_, count);
    offset_ += count;
    // Set by the read that takes the last byte: 10 bytes read by 4 give 4, 4, 2, then 0.
    if (offset_ == bytes_.size()) status_ = StreamStatus::AtEnd;
    return static_cast<std::int64_t>(count);
}

bool DataInputStream::hasBytesAvailable() const {
    std::lock_guard lock(mutex_);
    return status_ == StreamStatus::Open;
}

StreamStatus DataInputStream::streamStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

}  // namespace platform
