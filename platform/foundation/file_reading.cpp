// Reading files: the one reader (openRegularFile, readFile, RegularFile) with its limits, what a failed read says
// about the file (isUnusableFile), and the failures tests plant (file_faults.h). See files.h.

#include "platform/foundation/files.h"

#include "platform/foundation/file_checks.h"

#include "platform/core/planted_state.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace fs = std::filesystem;
using files_detail::kindOf;
using files_detail::plantedFault;
using files_detail::plantedGrowth;
using files_detail::posixError;
using files_detail::refuseIfNotRegular;

// ---- planted failures (file_faults.h) ----

namespace {

struct PlantedFaults {
    std::mutex mutex;
    std::map<std::pair<std::string, FileFaultAt>, std::pair<int, int>> byPath;  // -> (code, times left)
    std::map<std::string, std::pair<std::string, int>> growths;                 // -> (bytes, times left)
    int count() const { return static_cast<int>(byPath.size() + growths.size()); }
};

PlantedFaults& plantedFaults() {
    static auto* faults = new PlantedFaults;  // lives as long as the process: files are read while it exits
    return *faults;
}

// How many failures are planted: the layer looks no further while there are none.
std::atomic<int> plantedCount{0};

}  // namespace

void plantFileFault(const fs::path& path, FileFaultAt at, int code, int times) {
    forgetAfterEveryTest(&clearFileFaults);
    auto& faults = plantedFaults();
    std::lock_guard lock(faults.mutex);
    faults.byPath[{path.lexically_normal().string(), at}] = {code, times};
    plantedCount = faults.count();
}

void plantFileGrowth(const fs::path& path, std::string bytes, int times) {
    forgetAfterEveryTest(&clearFileFaults);
    auto& faults = plantedFaults();
    std::lock_guard lock(faults.mutex);
    faults.growths[path.lexically_normal().string()] = {std::move(bytes), times};
    plantedCount = faults.count();
}

void clearFileFaults() {
    auto& faults = plantedFaults();
    std::lock_guard lock(faults.mutex);
    faults.byPath.clear();
    faults.growths.clear();
    plantedCount = 0;
}

std::optional<Error> files_detail::plantedFault(const fs::path& path, FileFaultAt at, std::string_view what) {
    if (plantedCount.load(std::memory_order_relaxed) == 0) return std::nullopt;
    auto& faults = plantedFaults();
    std::lock_guard lock(faults.mutex);
    const auto found = faults.byPath.find({path.lexically_normal().string(), at});
    if (found == faults.byPath.end()) return std::nullopt;
    const int code = found->second.first;
    if (--found->second.second <= 0) faults.byPath.erase(found);
    plantedCount = faults.count();
    return posixError(code, what, path);
}

void files_detail::plantedGrowth(const fs::path& path) {
    if (plantedCount.load(std::memory_order_relaxed) == 0) return;
    auto& faults = plantedFaults();
    std::lock_guard lock(faults.mutex);
    const auto found = faults.growths.find(path.lexically_normal().string());
    if (found == faults.growths.end()) return;
    const std::string bytes = found->second.first;
    if (--found->second.second <= 0) faults.growths.erase(found);
    plantedCount = faults.count();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// ---- the reader ----

void UniqueFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

// A file over its reader's limit.
Error tooLarge(const fs::path& path, std::uint64_t size, std::uint64_t limit) {
    return Error{kFileErrorDomain, EFBIG,
                 "cannot read " + path.string() + ": " + std::to_string(size) + " bytes, over the limit of " +
                     std::to_string(limit) + " bytes",
                 Finding::Unusable};
}

// A file that grew past its reader's limit while it was read.
Error grewTooLarge(const fs::path& path, std::uint64_t limit) {
    return Error{kFileErrorDomain, EFBIG,
                 "cannot read " + path.string() + ": it grew past the limit of " + std::to_string(limit) +
                     " bytes while it was read",
                 Finding::Unusable};
}

}  // namespace

Result<Bytes> RegularFile::readAt(std::uint64_t offset, std::size_t length) const {
    if (auto fault = plantedFault(path_, FileFaultAt::Read, "cannot read")) return *fault;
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
    if (auto fault = plantedFault(path_, FileFaultAt::Read, "cannot read")) return *fault;
    const off_t position = ::lseek(fd_.get(), 0, SEEK_CUR);
    const std::uint64_t start = position > 0 ? static_cast<std::uint64_t>(position) : 0;
    // Read straight into the result, made with room for what the file held when it was measured and one byte more,
    // so that the end is seen in the same read. A file that grew meanwhile fills it: the buffer is given back and the
    // file read again into one of its new size (from the third time on at least twice the last, so that a file that
    // keeps growing costs a few reads at most), never two buffers at once; so a read holds at most its limit and one
    // byte. A file that grows past the limit is refused.
    std::uint64_t size = size_;
    for (int pass = 0;; ++pass) {
        if (size > maxLength_) return grewTooLarge(path_, maxLength_);
        plantedGrowth(path_);
        const std::uint64_t room = (size > start ? size - start : 0) + 1;
        std::string out;
        try {
            out.assign(static_cast<std::size_t>(room), '\0');
        } catch (const std::bad_alloc&) {
            // Out of memory is the process's trouble, not the file's: a failure like any other, never a crash.
            return posixError(ENOMEM, "cannot read", path_);
        }
        std::size_t length = 0;
        while (length < out.size()) {
            const ssize_t n =
                ::pread(fd_.get(), out.data() + length, out.size() - length, static_cast<off_t>(start + length));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return posixError(errno, "cannot read", path_);
            if (n == 0) break;
            length += static_cast<std::size_t>(n);
        }
        if (length < out.size()) {
            out.resize(length);
            (void)::lseek(fd_.get(), static_cast<off_t>(start + length), SEEK_SET);
            return Bytes(std::move(out));
        }
        out = std::string();  // given back before the next one is made
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0) return posixError(errno, "cannot read", path_);
        const std::uint64_t now = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
        // What the file is known to hold: past the limit, it is refused. Otherwise a file whose size says nothing (a
        // system file that reports none) is given twice the room each time, but never more than the limit (and the
        // one byte that shows a file going past it): the room guessed is not the file's size.
        const std::uint64_t known = std::max(now, start + length);
        size = known > maxLength_ ? known : std::min(std::max(known, pass >= 1 ? start + 2 * length : 0), maxLength_);
    }
}

namespace {

// The error of an open of `name` in the folder open at `dirFd` that failed with `code`, with what it found out at the
// name: what is there when it is no regular file (a socket refuses the open itself with ENXIO, as does a pipe opened
// for writing with no reader), a link there, or nothing there.
Error openError(int code, std::string_view what, const fs::path& path, int dirFd, const char* name, bool followLink) {
    if (code == ELOOP && !followLink) {
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return Error{kFileErrorDomain, ELOOP, std::string(what) + " " + path.string() + ": a link, not followed",
                         Finding::Unusable};
    }
    if (code == ENXIO || code == EOPNOTSUPP) {
        struct stat st {};
        const int looked = ::fstatat(dirFd, name, &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW);
        if (looked == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
            return Error{kFileErrorDomain, EINVAL,
                         std::string(what) + " " + path.string() + ": not a regular file (" + kindOf(st.st_mode) + ")",
                         Finding::Unusable};
        }
    }
    return files_detail::found(posixError(code, what, path), files_detail::findingAtTheName(dirFd, name, code));
}

}  // namespace

Result<RegularFile> openRegularFile(const fs::path& path, std::uint64_t maxLength, LinkAtName links) {
    // Opened without waiting, so that a pipe planted under the name is refused instead of hanging the reader.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == LinkAtName::Refuse ? O_NOFOLLOW : 0);
    if (auto fault = plantedFault(path, FileFaultAt::Open, "cannot read")) return *fault;
    // Opened in its folder, reached as the file operations reach it: inside the home never through a link at a folder
    // of the path (a folder swapped with a link fails this read, and what it reads is always the file the keep-aside
    // step would move); elsewhere (the bundle, the pasteboard store) as the path says.
    const std::string name = path.filename().string();
    UniqueFd folder;
    if (!name.empty() && name != "." && name != "..") {
        auto opened = files_detail::openFolderStep(path.has_parent_path() ? path.parent_path() : fs::path("."),
                                                   "cannot read", path);
        if (!opened) return opened.error();
        folder = std::move(*opened);
    }
    const int dirFd = folder ? folder.get() : AT_FDCWD;
    const std::string at = folder ? name : path.string();
    UniqueFd fd(::openat(dirFd, at.c_str(), flags));
    if (!fd) return openError(errno, "cannot read", path, dirFd, at.c_str(), links == LinkAtName::Follow);
    struct stat st {};
    if (auto refused = refuseIfNotRegular(fd.get(), path, st, "cannot read")) return *refused;
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    // Judged by its size before anything is read: a file over the limit (a sparse one costs nothing to make) is never
    // read, and no buffer is made for it.
    if (size > maxLength) return tooLarge(path, size, maxLength);
    return RegularFile(std::move(fd), size, maxLength, path);
}

Result<unsigned> itemModeAt(const fs::path& path) {
    if (auto fault = plantedFault(path, FileFaultAt::Look, "cannot look at")) return *fault;
    const std::string name = path.filename().string();
    UniqueFd folder;
    if (!name.empty() && name != "." && name != "..") {
        auto opened = files_detail::openFolderStep(path.has_parent_path() ? path.parent_path() : fs::path("."),
                                                   "cannot look at", path);
        if (!opened) return opened.error();
        folder = std::move(*opened);
    }
    const int dirFd = folder ? folder.get() : AT_FDCWD;
    const std::string at = folder ? name : path.string();
    struct stat st {};
    if (::fstatat(dirFd, at.c_str(), &st, 0) != 0) {
        const int code = errno;
        return files_detail::found(posixError(code, "cannot look at", path),
                                   files_detail::findingAtTheName(dirFd, at.c_str(), code));
    }
    return static_cast<unsigned>(st.st_mode);
}

Result<Bytes> readFile(const fs::path& path, std::uint64_t maxLength, LinkAtName links) {
    auto file = openRegularFile(path, maxLength, links);
    if (!file) return file.error();
    return file->readAll();
}

bool isUnusableFile(const Error& readError) {
    // The reader's finding about the bytes: the file holds something else.
    if (readError.domain != kFileErrorDomain) return true;
    return readError.finding == Finding::Unusable;
}

bool isMissingFile(const Error& readError) {
    return readError.domain == kFileErrorDomain && readError.finding == Finding::Missing;
}

Error contentsError(std::string why) { return Error{"FileContents", 1, std::move(why), Finding::Unusable}; }

}  // namespace platform
