#pragma once
// Output streams: a writable sink of bytes with the platform's stream states (input_stream.h). A download writes its
// body into one as the bytes arrive: into memory (DataOutputStream, whose bytes are read back when the download is
// done) or into a file (FileOutputStream, whose write position can be read and moved, so that a download can be
// resumed after the bytes already in the file).
//
// Both are thread-safe: a stream is written by one writer, but its state and position may be asked from another
// thread.

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/net/input_stream.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

class OutputStream {
public:
    virtual ~OutputStream() = default;

    // Opening an open stream changes nothing.
    virtual void open() = 0;
    virtual void close() = 0;
    // Writes up to `length` bytes from `buffer` and answers how many: 0 when the stream is not open, -1 on an error
    // (the status is then Error) and for a stream that has failed. A write that fails after some bytes answers those
    // bytes, and the stream is then in the Error state.
    virtual std::int64_t write(const std::uint8_t* buffer, std::size_t length) = 0;
    virtual bool hasSpaceAvailable() const = 0;
    virtual StreamStatus streamStatus() const = 0;
    // Why a stream in the Error state failed (the file layer's error for a file that could not be opened or
    // written); nothing for a stream in any other state.
    virtual std::optional<Error> streamError() const { return std::nullopt; }

    // The bytes written so far, for a stream that writes to memory; nothing for any other.
    virtual std::optional<Bytes> dataWrittenToMemory() const { return std::nullopt; }
    // How many bytes a stream that writes to memory holds (without copying them); nothing for any other.
    virtual std::optional<std::uint64_t> lengthWrittenToMemory() const { return std::nullopt; }
    // The write position of a stream that writes to a file; nothing for any other.
    virtual std::optional<std::uint64_t> fileCurrentOffset() const { return std::nullopt; }
    // Moves a file stream's write position (the next bytes are written there); false for any other stream, or when
    // the file cannot be positioned. On a file stream not yet open it takes effect when the stream opens.
    virtual bool setFileCurrentOffset(std::uint64_t offset) {
        (void)offset;
        return false;
    }
    // Cuts a file stream's file to `length` bytes; false for any other stream, or when the file cannot be cut. On a
    // file stream not yet open it takes effect when the stream opens.
    virtual bool truncateFile(std::uint64_t length) {
        (void)length;
        return false;
    }
};
using OutputStreamPtr = std::shared_ptr<OutputStream>;

// Writes to memory: while open it always has space and takes every byte.
class DataOutputStream : public OutputStream {
public:
    void open() override;
    void close() override;
    std::int64_t write(const std::uint8_t* buffer, std::size_t length) override;
    bool hasSpaceAvailable() const override;
    StreamStatus streamStatus() const override;
    std::optional<Bytes> dataWrittenToMemory() const override;
    std::optional<std::uint64_t> lengthWrittenToMemory() const override;

private:
    mutable std::mutex mutex_;
    StreamStatus status_ = StreamStatus::NotOpen;
    Bytes bytes_;
};

// Writes to the file at a path. Opening makes the file when it is missing (mode 0644) and otherwise either empties it
// or, with `append`, puts the write position at its end. The file is opened by the file layer's in-place open
// (platform::openFileInPlace, platform/foundation/files.h), with its refusals: never through a link at its name or,
// inside the home, at one of its folders (ELOOP), only a regular file (EINVAL, EISDIR), and never one with another
// hard link (EMLINK: writing would change the file under its other name too). A file that cannot be opened, cut or
// written leaves the stream in the Error state with the reason in streamError() (a full disk: ENOSPC; a file over
// the process's file-size limit: EFBIG), which closing it keeps. The file is closed with the stream.
class FileOutputStream : public OutputStream {
public:
    FileOutputStream(std::filesystem::path path, bool append) : path_(std::move(path)), append_(append) {}
    ~FileOutputStream() override;

    void open() override;
    void close() override;
    std::int64_t write(const std::uint8_t* buffer, std::size_t length) override;
    bool hasSpaceAvailable() const override;
    StreamStatus streamStatus() const override;
    std::optional<Error> streamError() const override;
    std::optional<std::uint64_t> fileCurrentOffset() const override;
    bool setFileCurrentOffset(std::uint64_t offset) override;
    bool truncateFile(std::uint64_t length) override;

    const std::filesystem::path& path() const { return path_; }

private:
    void closeLocked();
    void failLocked(Error error);

    const std::filesystem::path path_;
    const bool append_;
    mutable std::mutex mutex_;
    StreamStatus status_ = StreamStatus::NotOpen;
    std::optional<Error> error_;
    int fd_ = -1;
    std::uint64_t offset_ = 0;
    std::optional<std::uint64_t> pendingOffset_;  // set before opening
    std::optional<std::uint64_t> pendingLength_;  // cut to before opening
};

}  // namespace platform
