// Reading files: the one reader (openRegularFile, readFile, RegularFile) with its limits, and what a failed read
// says about the file (isUnusableFile). See files.h.

#include "platform/foundation/files.h"

#include "platform/foundation/file_checks.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;
using files_detail::kindOf;
using files_detail::posixError;
using files_detail::refuseIfNotRegular;

void UniqueFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

// A file over its reader's limit.
Error tooLarge(const fs::path& path, std::uint64_t size, std::uint64_t limit) {
    return Error{kFileErrorDomain, EFBIG,
                 "cannot read " + path.string() + ": " + std::to_string(size) + " bytes, over the limit of " +
                     std::to_string(limit) + " bytes"};
}

// A file that grew past its reader's limit while it was read.
Error grewTooLarge(const fs::path& path, std::uint64_t limit) {
    return Error{kFileErrorDomain, EFBIG,
                 "cannot read " + path.string() + ": it grew past the limit of " + std::to_string(limit) +
                     " bytes while it was read"};
}

}  // namespace

Result<Bytes> RegularFile::readAt(std::uint64_t offset, std::size_t length) const {
    // Only as far as the limit: the bytes past it are never read, only whether there is one.
    const std::uint64_t room = offset < maxLength_ ? maxLength_ - offset : 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, room));
    std::string out;
    try {
        out.assign(wanted, '\0');
    } catch (const std::bad_alloc&) {
        return posixError(ENOMEM, "cannot read", path_);
    }
    std::size_t got = 0;
    while (got < wanted) {
        const ssize_t n = ::pread(fd_.get(), out.data() + got, wanted - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return posixError(errno, "cannot read", path_);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == wanted && wanted < length) {
        // The read stopped at the limit: a file that goes on past it grew over it since it was opened.
        char next = 0;
        ssize_t n = 0;
        do {
            n = ::pread(fd_.get(), &next, 1, static_cast<off_t>(offset + got));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return posixError(errno, "cannot read", path_);
        if (n > 0) return grewTooLarge(path_, maxLength_);
    }
    out.resize(got);
    return Bytes(std::move(out));
}

Result<Bytes> RegularFile::readAll() const {
    // Read straight into the result: room for the size the file had at the open and one byte more, so that the end
    // is seen in the same read; a file that grew meanwhile makes room for more, up to one byte past the limit.
    std::string out;
    std::size_t length = 0;
    try {
        out.assign(size_ > 0 ? static_cast<std::size_t>(size_) + 1 : 4096, '\0');
        for (;;) {
            if (length > maxLength_) return grewTooLarge(path_, maxLength_);
            if (length == out.size()) {
                const std::uint64_t room = std::min<std::uint64_t>(std::uint64_t(out.size()) * 2, maxLength_ + 1);
                out.resize(static_cast<std::size_t>(std::max<std::uint64_t>(room, length + 1)));
            }
            const ssize_t n = ::read(fd_.get(), out.data() + length, out.size() - length);
            if (n < 0) {
                if (errno == EINTR) continue;
                return posixError(errno, "cannot read", path_);
            }
            if (n == 0) break;
            length += static_cast<std::size_t>(n);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory is the process's trouble, not the file's: a failure like any other, never a crash.
        return posixError(ENOMEM, "cannot read", path_);
    }
    out.resize(length);
    return Bytes(std::move(out));
}

namespace {

// The error of an open that failed with `code`: what is there when it is no regular file (a socket refuses the open
// itself with ENXIO, as does a pipe opened for writing with no reader).
Error openError(int code, std::string_view what, const fs::path& path, bool followLink) {
    if (code == ELOOP && !followLink) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return Error{kFileErrorDomain, ELOOP, std::string(what) + " " + path.string() + ": a link, not followed"};
    }
    if (code == ENXIO || code == EOPNOTSUPP) {
        struct stat st {};
        const int looked = followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
        if (looked == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
            return Error{kFileErrorDomain, EINVAL,
                         std::string(what) + " " + path.string() + ": not a regular file (" + kindOf(st.st_mode) + ")"};
        }
    }
    return posixError(code, what, path);
}

}  // namespace

Result<RegularFile> openRegularFile(const fs::path& path, std::uint64_t maxLength, LinkAtName links) {
    // Opened without waiting, so that a pipe planted under the name is refused instead of hanging the reader.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == LinkAtName::Refuse ? O_NOFOLLOW : 0);
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) return openError(errno, "cannot read", path, links == LinkAtName::Follow);
    struct stat st {};
    if (auto refused = refuseIfNotRegular(fd.get(), path, st, "cannot read")) return *refused;
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    // Judged by its size before anything is read: a file over the limit (a sparse one costs nothing to make) is never
    // read, and no buffer is made for it.
    if (size > maxLength) return tooLarge(path, size, maxLength);
    return RegularFile(std::move(fd), size, maxLength, path);
}

Result<Bytes> readFile(const fs::path& path, std::uint64_t maxLength, LinkAtName links) {
    auto file = openRegularFile(path, maxLength, links);
    if (!file) return file.error();
    return file->readAll();
}

bool isUnusableFile(const fs::path& path, const Error& readError) {
    // The reader's finding about the bytes: the file holds something else.
    if (readError.domain != kFileErrorDomain) return true;
    switch (readError.code) {
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        case ENOBUFS:
        case EINTR:
        case EAGAIN:
            return false;  // the process's own trouble: the file may be fine
        case ENOENT:
        case ENOTDIR:
            return fileExists(path);  // a link that leads nowhere is there; nothing at all is not
        default:
            return true;
    }
}

Error contentsError(std::string why) { return Error{"FileContents", 1, std::move(why)}; }

}  // namespace platform
