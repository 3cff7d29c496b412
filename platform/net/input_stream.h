#pragma once
// Input streams: a readable source of bytes with the platform's stream states. The URL loading reads a request's
// body stream through this interface (on its loader thread, or on the caller's thread for a synchronous send), so a
// body never has to be assembled in one buffer.

#include "platform/core/value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

// The platform's stream states, with its numbers.
enum class StreamStatus {
    NotOpen = 0,
    Opening = 1,
    Open = 2,
    Reading = 3,
    Writing = 4,
    AtEnd = 5,
    Closed = 6,
    Error = 7,
};

class InputStream {
public:
    virtual ~InputStream() = default;

    virtual void open() = 0;
    virtual void close() = 0;
    // Copies up to `length` bytes into `buffer` and answers how many: 0 at the end (or when not open), -1 on an error.
    virtual std::int64_t read(std::uint8_t* buffer, std::size_t length) = 0;
    virtual bool hasBytesAvailable() const = 0;
    virtual StreamStatus streamStatus() const = 0;

    // A new stream, not yet open, that delivers the same bytes from the first one, or nullptr when this stream
    // cannot be read again. The URL loading uses it to send a body again: after a redirect, or when a kept-alive
    // connection turned out to be closed and the request is retried.
    virtual std::shared_ptr<InputStream> reopened() const { return nullptr; }
};
using InputStreamPtr = std::shared_ptr<InputStream>;

// An input stream over bytes held in memory. Reads advance through the bytes; at their end the status is AtEnd.
// Thread-safe (a stream is read by one reader, but its state may be asked from another thread).
class DataInputStream : public InputStream {
public:
    explicit DataInputStream(Bytes bytes) : bytes_(std::move(bytes)) {}

    void open() override;
    void close() override;
    std::int64_t read(std::uint8_t* buffer, std::size_t length) override;
    bool hasBytesAvailable() const override;
    StreamStatus streamStatus() const override;
    std::shared_ptr<InputStream> reopened() const override { return std::make_shared<DataInputStream>(bytes_); }

    const Bytes& bytes() const { return bytes_; }

private:
    const Bytes bytes_;
    mutable std::mutex mutex_;
    StreamStatus status_ = StreamStatus::NotOpen;
    std::size_t offset_ = 0;
};

}  // namespace platform
