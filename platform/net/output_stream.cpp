#include "platform/net/output_stream.h"

#include "platform/foundation/files.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The file layer's form of an error of a file stream: domain "File", the errno value, "<what> <path>: <reason>".
Error writeError(int code, const char* what, const std::filesystem::path& path) {
    return Error{kFileErrorDomain, code, std::string(what) + " " + path.string() + ": " + std::strerror(code)};
}

}  // namespace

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

void FileOutputStream::failLocked(Error error) {
    closeLocked();
    error_ = std::move(error);
    status_ = StreamStatus::Error;
}

void FileOutputStream::open() {
    std::lock_guard lock(mutex_);
    if (status_ != StreamStatus::NotOpen) return;
    // Through the file layer: without waiting (a named pipe planted at the name must not block the writer), never
    // through a link, never a file with another name elsewhere. Not O_TRUNC: the file is cut only once it has passed
    // those checks.
    Result<UniqueFd> opened = openFileInPlace(path_, O_WRONLY | O_CREAT, 0644);
    if (!opened) return failLocked(opened.error());
    struct stat info {};
    if (::fstat(opened->get(), &info) != 0) return failLocked(writeError(errno, "cannot open", path_));
    // Not appending empties the file; a cut asked for before opening is made now.
    const std::optional<std::uint64_t> cut = append_ ? pendingLength_ : std::optional<std::uint64_t>(0);
    if (cut && ::ftruncate(opened->get(), static_cast<off_t>(*cut)) != 0)
        return failLocked(writeError(errno, "cannot cut", path_));
    fd_ = opened->release();
    const std::uint64_t end = cut.value_or(static_cast<std::uint64_t>(info.st_size));
    offset_ = pendingOffset_.value_or(end);
    pendingOffset_.reset();
    pendingLength_.reset();
    status_ = StreamStatus::Open;
}

void FileOutputStream::close() {
    std::lock_guard lock(mutex_);
    closeLocked();
    if (status_ != StreamStatus::Error) status_ = StreamStatus::Closed;
}

std::int64_t FileOutputStream::write(const std::uint8_t* buffer, std::size_t length) {
    std::lock_guard lock(mutex_);
    if (status_ == StreamStatus::Error) return -1;
    if (status_ != StreamStatus::Open) return 0;
    std::size_t done = 0;
    while (done < length) {
        if (offset_ + done > static_cast<std::uint64_t>(LLONG_MAX)) {
            failLocked(writeError(EFBIG, "cannot write", path_));
            break;
        }
        ssize_t wrote = ::pwrite(fd_, buffer + done, length - done, static_cast<off_t>(offset_ + done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A full disk (ENOSPC), a file past the process's size limit (EFBIG), a failing device (EIO): the stream
            // has failed, and says why.
            failLocked(writeError(wrote < 0 ? errno : ENOSPC, "cannot write", path_));
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    offset_ += done;
    if (done == 0 && status_ == StreamStatus::Error) return -1;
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

std::optional<Error> FileOutputStream::streamError() const {
    std::lock_guard lock(mutex_);
    return error_;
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
