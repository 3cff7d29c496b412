#include "platform/net/output_stream.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// ---- Memory ----

void DataOutputStream::open() {
    std::lock_guard lock(mutex_);
    if (status_ == StreamStatus::NotOpen) status_ = StreamStatus::Open;
}

void DataOutputStream::close() {
    std::lock_guard lock(mutex_);
    status_ = StreamStatus::Closed;
}

std::int64_t DataOutputStream::write(const std::uint8_t* buffer, std::size_t length) {
    std::lock_guard lock(mutex_);
    if (status_ != StreamStatus::Open) return 0;
    bytes_.append(buffer, length);
    return static_cast<std::int64_t>(length);
}

bool DataOutputStream::hasSpaceAvailable() const {
    std::lock_guard lock(mutex_);
    return status_ == StreamStatus::Open;
}

StreamStatus DataOutputStream::streamStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<Bytes> DataOutputStream::dataWrittenToMemory() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::optional<std::uint64_t> DataOutputStream::lengthWrittenToMemory() const {
    std::lock_guard lock(mutex_);
    return bytes_.size();
}

// ---- File ----

FileOutputStream::~FileOutputStream() {
    std::lock_guard lock(mutex_);
    closeLocked();
}

void FileOutputStream::closeLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void FileOutputStream::open() {
    std::lock_guard lock(mutex_);
    if (status_ != StreamStatus::NotOpen) return;
    // Without waiting (a named pipe planted at the name must not block the writer), never through a link at the name.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat info {};
    const bool usable = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // Not appending empties the file; a cut asked for before opening is made now.
    const std::optional<std::uint64_t> cut = append_ ? pendingLength_ : std::optional<std::uint64_t>(0);
    if (!usable || (cut && ::ftruncate(fd, static_cast<off_t>(*cut)) != 0)) {
        if (fd >= 0) ::close(fd);
        status_ = StreamStatus::Error;
        return;
    }
    fd_ = fd;
    const std::uint64_t end = cut.value_or(static_cast<std::uint64_t>(info.st_size));
    offset_ = pendingOffset_.value_or(end);
    pendingOffset_.reset();
    pendingLength_.reset();
    status_ = StreamStatus::Open;
}

void FileOutputStream::close() {
    std::lock_guard lock(mutex_);
    closeLocked();
    status_ = StreamStatus::Closed;
}

std::int64_t FileOutputStream::write(const std::uint8_t* buffer, std::size_t length) {
    std::lock_guard lock(mutex_);
    if (status_ != StreamStatus::Open) return 0;
    std::size_t done = 0;
    while (done < length) {
        if (offset_ + done > static_cast<std::uint64_t>(LLONG_MAX)) break;
        ssize_t wrote = ::pwrite(fd_, buffer + done, length - done, static_cast<off_t>(offset_ + done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (done == 0) {
                status_ = StreamStatus::Error;
                return -1;
            }
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    offset_ += done;
    return static_cast<std::int64_t>(done);
}

bool FileOutputStream::hasSpaceAvailable() const {
    std::lock_guard lock(mutex_);
    return status_ == StreamStatus::Open;
}

StreamStatus FileOutputStream::streamStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<std::uint64_t> FileOutputStream::fileCurrentOffset() const {
    std::lock_guard lock(mutex_);
    return pendingOffset_.value_or(offset_);
}

bool FileOutputStream::setFileCurrentOffset(std::uint64_t offset) {
    std::lock_guard lock(mutex_);
    if (offset > static_cast<std::uint64_t>(LLONG_MAX) || status_ == StreamStatus::Closed ||
        status_ == StreamStatus::Error)
        return false;
    if (status_ == StreamStatus::NotOpen) pendingOffset_ = offset;
    else offset_ = offset;
    return true;
}

bool FileOutputStream::truncateFile(std::uint64_t length) {
    std::lock_guard lock(mutex_);
    if (length > static_cast<std::uint64_t>(LLONG_MAX)) return false;
    if (status_ == StreamStatus::NotOpen) {
        pendingLength_ = length;
        return true;
    }
    return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

}  // namespace platform
