#include "jyconnect/jsUpdate/cz_zip_archive.h"

#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/net/size_limits.h"
#include "platform/runloop/clock.h"
#include "platform/web/script_text.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <string_view>
#include <ctime>
#include <fstream>
#include <set>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using platform::UniqueFd;

constexpr std::size_t kReadPieceSize = 4096;    // unpacking reads entries in pieces of this size
constexpr std::size_t kWritePieceSize = 16384;  // writing copies files in pieces of this size

bool isLinkAt(int dirFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// An entry's name as messages show it: quoted, with quotes, backslashes and control characters (a NUL among them)
// escaped, so that no name can break a line of the log or pass for another.
std::string quotedName(const std::string& name) { return "\"" + platform::escapeScriptString(name, '"') + "\""; }

// Where an entry goes, as components below the destination.
struct EntryPath {
    std::vector<std::string> components;
    bool safe = true;  // false: absolute or a ".." component
};

// Splits an entry name ("\" already turned into "/", no NUL byte) into components, dropping empty and "." ones.
// Absolute names and ".." components are unsafe: the entry would land outside the destination.
EntryPath splitEntryName(const std::string& name) {
    EntryPath out;
    if (!name.empty() && name.front() == '/') {
        out.safe = false;
        return out;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "..") {
            out.safe = false;
            return out;
        }
        if (!part.empty() && part != ".") out.components.push_back(std::move(part));
        start = end + 1;
    }
    return out;
}

// Whether a link placed in the folder `linkFolder` (components below the destination) with the target text stays
// inside the destination. ".." components may only lead the target: after a named component, which may itself be a
// link made by the archive, ".." would step back from wherever that link points, not lexically ("sub/lnk/../.."
// leaves the destination when sub/lnk points at a folder higher up). With the ".." in front, the lexical reading is
// the real one, because the link's own folder holds no links and every link it passes through stays inside too.
bool linkTargetStaysInside(const std::vector<std::string>& linkFolder, const std::string& target) {
    if (target.empty() || target.find('\0') != std::string::npos || target.front() == '/') return false;
    std::size_t depth = linkFolder.size();
    bool named = false;
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string::npos) end = target.size();
        const std::string part = target.substr(start, end - start);
        if (part == "..") {
            if (depth == 0 || named) return false;
            --depth;
        } else if (!part.empty() && part != ".") {
            ++depth;
            named = true;
        }
        start = end + 1;
    }
    return true;
}

// The process's file mode creation mask, as the system keeps it (read, never set: setting it to learn it would change
// it for every thread meanwhile). Where it cannot be read, the narrowest, 077, is taken.
mode_t creationMask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("Umask:")) continue;
        return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    return 077;
}

// The permissions of a file unpacked from an entry whose attributes give `mode` (0: none given): never more open than
// 0644, or 0755 for one marked executable, whatever the archive says, and never more than the creation mask allows.
mode_t unpackedFileMode(std::uint32_t mode, mode_t mask) {
    const mode_t given = mode == 0 ? 0644 : static_cast<mode_t>(mode & 0777);
    const mode_t widest = (given & 0111) != 0 ? 0755 : 0644;
    return given & widest & ~mask;
}

// The largest end record of an archive: its fixed 22 bytes and a comment of at most 65535.
constexpr std::size_t kMaxEndRecordLength = 22 + 0xFFFF;

// Whether the archive's end record, in `tail` (its last kMaxEndRecordLength bytes, or all of a shorter archive), is
// whole: the record minizip takes (the last signature) with its 22 bytes and its comment inside the archive. minizip
// itself reads a record cut short (an archive missing its last bytes) as though the bytes were there. An archive
// without the signature is no archive, which minizip says.
bool endRecordIsWhole(std::string_view tail) {
    const std::size_t at = tail.rfind(std::string_view("PK\x05\x06", 4));
    if (at == std::string_view::npos) return true;
    if (tail.size() - at < 22) return false;
    const std::size_t comment = static_cast<unsigned char>(tail[at + 20]) |
                                (static_cast<std::size_t>(static_cast<unsigned char>(tail[at + 21])) << 8);
    return tail.size() - at - 22 >= comment;
}

enum class Walk { Ok, Link, Failed };

// Opens the folder made of the first `count` components below `rootFd`, creating missing folders when asked. Never
// follows a link: a component that is a link gives Walk::Link. Walk::Failed leaves the failure's errno.
Walk openFolder(int rootFd, const std::vector<std::string>& components, std::size_t count, bool create, UniqueFd& out) {
    UniqueFd current(::dup(rootFd));
    if (!current.valid()) return Walk::Failed;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = components[i];
        const int made = create ? ::mkdirat(current.get(), name.c_str(), 0755) : 0;  // an existing one is fine
        const int madeError = errno;
        UniqueFd next(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            // The open's reason, unless the folder could not even be made (a name too long, say).
            const int code = made != 0 && madeError != EEXIST ? madeError : errno;
            if (isLinkAt(current.get(), name)) return Walk::Link;
            errno = code;
            return Walk::Failed;
        }
        current = std::move(next);
    }
    out = std::move(current);
    return Walk::Ok;
}

timespec timespecOf(platform::Date date) {
    const double unixSeconds = date.unix();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(unixSeconds);
    ts.tv_nsec = static_cast<long>((unixSeconds - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_nsec < 0) ts.tv_nsec = 0;
    return ts;
}

// Sets the modification (and access) date of the item at the components below `rootFd`, without following links.
void setDateBelow(int rootFd, const std::vector<std::string>& components, platform::Date date) {
    if (components.empty()) return;
    UniqueFd parent;
    if (openFolder(rootFd, components, components.size() - 1, false, parent) != Walk::Ok) return;
    const timespec times[2] = {timespecOf(date), timespecOf(date)};
    ::utimensat(parent.get(), components.back().c_str(), times, AT_SYMLINK_NOFOLLOW);
}

CZZipFileInfo fileInfoOf(const unz_file_info& info) {
    CZZipFileInfo out;
    out.compressionMethod = static_cast<std::uint32_t>(info.compression_method);
    out.dosDate = static_cast<std::uint32_t>(info.dosDate);
    out.compressedSize = info.compressed_size;
    out.uncompressedSize = info.uncompressed_size;
    out.fileNameLength = static_cast<std::uint32_t>(info.size_filename);
    out.externalAttributes = static_cast<std::uint32_t>(info.external_fa);
    return out;
}

// A link's target is a path: no longer than the system takes.
constexpr std::uint64_t kMaxLinkTargetLength = 4096;

// A symbolic link as the archives we read store one: stored without compression, 0x4000 in the attribute word's bits
// 0xF000, and some data (the link's target).
bool isStoredLink(unsigned long method, unsigned long externalAttributes, std::uint64_t compressedSize) {
    return method == 0 && (externalAttributes & 0xF000) == 0x4000 && compressedSize != 0;
}

// What an entry is when the file type that archivers on Unix keep in the upper 16 bits of its attributes (the file's
// mode) is neither a regular file nor a folder: "a symbolic link", "a named pipe", "a device", "a socket"; nothing
// for every other entry (no type there, a file or a folder). Such an entry's data is no file's contents (a link's is
// its target), and its mode is no file's mode (a link's is 0777): it is never written as a file.
const char* specialKindOf(unsigned long externalAttributes) {
    switch ((externalAttributes >> 16) & S_IFMT) {
        case S_IFLNK: return "a symbolic link";
        case S_IFIFO: return "a named pipe";
        case S_IFCHR:
        case S_IFBLK: return "a device";
        case S_IFSOCK: return "a socket";
        default: return nullptr;
    }
}

// One unpacking run: the open archive, the destination and what the loop remembers. What it unpacks stays within the
// script package's size limits (platform/net/size_limits.h): at most kMaxPackageEntryCount entries, each file at
// most kMaxPackageFileLength, all of them together at most kMaxPackageTotalLength, judged by what an entry says of
// itself and again by what it unpacks to. An entry over a limit stops the unpacking, and its file is removed: nothing
// past a limit stays on the disk.
class Unpacker {
public:
    Unpacker(unzFile zip, std::string archivePath, std::string destination, bool overwrite,
             const std::optional<std::string>& password, CZZipArchiveDelegate* delegate, CZZipArchiveInfo info)
        : zip_(zip), archivePath_(std::move(archivePath)), destination_(std::move(destination)),
          overwrite_(overwrite), password_(password), delegate_(delegate), info_(info) {}

    // Runs the entry loop; false at a stop.
    bool run() {
        // Made the way every folder is (inside the home, never through a link); what lies below it is then opened
        // from it without following links.
        if (info_.numberOfEntries > static_cast<std::uint64_t>(platform::kMaxPackageEntryCount)) {
            refuseArchive("it holds more entries than a script package may (" +
                          std::to_string(platform::kMaxPackageEntryCount) + ")");
            return false;
        }
        if (auto made = platform::createDirectories(destination_); !made) {
            stop(made.error().message);
            return false;
        }
        root_ = UniqueFd(::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root_.valid()) {  // nothing could be written anywhere
            stop("cannot open " + destination_ + ": " + std::strerror(errno));
            return false;
        }

        std::uint64_t index = 0;
        for (std::uint64_t seen = 1;; ++seen) {
            if (seen > static_cast<std::uint64_t>(platform::kMaxPackageEntryCount)) {
                refuseArchive("it holds more entries than a script package may (" +
                          std::to_string(platform::kMaxPackageEntryCount) + ")");
                return false;
            }
            const int entry = unpackEntry(index);
            if (entry < 0) return false;
            const int next = unzGoToNextFile(zip_);
            if (entry > 0) {
                tell(CZZipArchiveDelegate::Operation::zipArchiveDidUnzipFileAtIndex, index);
                ++index;
            }
            if (next == UNZ_END_OF_LIST_OF_FILE) return true;
            if (next != UNZ_OK) {  // a damaged central directory is not the end of the archive
                stop("its list of entries is damaged (" + std::to_string(next) + ")");
                return false;
            }
        }
    }

    // Sets the remembered dates again, so folders keep the archive's dates after files were written into them.
    void restoreDates() {
        if (!root_.valid()) return;
        for (const auto& [components, date] : dated_) setDateBelow(root_.get(), components, date);
    }

private:
    void tell(CZZipArchiveDelegate::Operation operation, std::uint64_t index) {
        if (delegate_ && delegate_->respondsTo(operation)) {
            if (operation == CZZipArchiveDelegate::Operation::zipArchiveWillUnzipFileAtIndex)
                delegate_->zipArchiveWillUnzipFileAtIndex(index, info_.numberOfEntries, archivePath_, current_);
            else
                delegate_->zipArchiveDidUnzipFileAtIndex(index, info_.numberOfEntries, archivePath_, current_);
        }
    }

    void refuse(const std::string& name, std::string_view why) {
        platform::logEvent("zip",
                           "refused entry " + quotedName(name) + " of " + archivePath_ + ": " + std::string(why));
    }
    void refuseArchive(std::string_view why) {
        platform::logEvent("zip", "refused " + archivePath_ + ": " + std::string(why));
    }
    // A stop that is no refusal of the archive's contents: said with its reason, like every stop.
    void stop(std::string_view why) {
        platform::logEvent("zip", "stopped unpacking " + archivePath_ + ": " + std::string(why));
    }
    // An entry that could not be written where it goes (its folder or its file cannot be made there): the unpacking
    // goes on without it, and says so.
    void skip(const std::string& name, std::string_view why) {
        platform::logEvent("zip",
                           "skipped entry " + quotedName(name) + " of " + archivePath_ + ": " + std::string(why));
    }

    // 1: unpacked, 0: skipped (the index stays), -1: stop.
    int unpackEntry(std::uint64_t index) {
        const int opened = (password_ && !password_->empty())
                               ? unzOpenCurrentFilePassword(zip_, password_->c_str())
                               : unzOpenCurrentFile(zip_);
        if (opened != UNZ_OK) {
            stop("an entry cannot be opened (" + std::to_string(opened) + ": damaged, or encrypted)");
            return -1;
        }

        unz_file_info info{};
        if (const int described = unzGetCurrentFileInfo(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0);
            described != UNZ_OK) {
            stop("an entry cannot be read (" + std::to_string(described) + ")");
            unzCloseCurrentFile(zip_);
            return -1;
        }
        current_ = fileInfoOf(info);
        tell(CZZipArchiveDelegate::Operation::zipArchiveWillUnzipFileAtIndex, index);

        std::string name(info.size_filename, '\0');
        if (!name.empty() &&
            unzGetCurrentFileInfo(zip_, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                                  0) != UNZ_OK) {
            stop("an entry's name cannot be read");
            unzCloseCurrentFile(zip_);
            return -1;
        }
        const bool isDirectory = !name.empty() && (name.back() == '/' || name.back() == '\\');
        const bool isLink = isStoredLink(info.compression_method, info.external_fa, info.compressed_size);
        for (char& ch : name)
            if (ch == '\\') ch = '/';

        if (name.find('\0') != std::string::npos) {
            skip(name, "its name holds a NUL byte, which no file's name can");
            return closeEntry(name) ? 1 : -1;
        }
        const EntryPath path = splitEntryName(name);
        if (!path.safe) {
            refuse(name, "the name leads outside the destination");
            unzCloseCurrentFile(zip_);
            return -1;
        }
        if (const char* kind = isLink || isDirectory ? nullptr : specialKindOf(info.external_fa)) {
            // Nothing is made for it, not even its folder.
            skip(name, std::string("it is ") + kind + ", which is not unpacked");
            return closeEntry(name) ? 1 : -1;
        }
        // A file's entry whose name ends in no file's name ("", ".", "js/."): there is nowhere to write its data.
        const std::string_view last = std::string_view(name).substr(name.rfind('/') == std::string::npos
                                                                         ? 0
                                                                         : name.rfind('/') + 1);
        if (!isDirectory && (last.empty() || last == ".")) {
            skip(name, "its name names no file, so its " + std::to_string(current_.uncompressedSize) +
                           " bytes are not unpacked");
            return closeEntry(name) ? 1 : -1;
        }
        // One entry per file: a later entry of the same name is not written over the earlier one.
        const std::string where = [&] {
            std::string joined;
            for (const std::string& part : path.components) joined += "/" + part;
            return joined;
        }();
        if (!isDirectory && !unpackedNames_.insert(where).second) {
            skip(name, "an entry before it has the same name, and it is not written over that one");
            return closeEntry(name) ? 1 : -1;
        }
        const platform::Date date = CZZipArchive::_dateWithMSDOSFormat(current_.dosDate);

        // The folder itself, or the file's parent folder, with every folder on the way.
        const std::size_t folderDepth =
            isDirectory ? path.components.size() : (path.components.empty() ? 0 : path.components.size() - 1);
        UniqueFd folder;
        const Walk walk = openFolder(root_.get(), path.components, folderDepth, true, folder);
        if (walk == Walk::Link) {
            refuse(name, "the path passes through a link");
            unzCloseCurrentFile(zip_);
            return -1;
        }
        if (!isLink && current_.dosDate != 0) dated_.emplace_back(path.components, date);

        if (walk != Walk::Ok) {
            // A folder that could not be made (a file in the way, a name too long): nothing is written for it.
            skip(name, std::string(isDirectory ? "cannot make it: " : "cannot make its folder: ") + std::strerror(errno));
            return closeEntry(name) ? 1 : -1;
        }
        if (isDirectory) {  // a folder entry, made
            if (current_.uncompressedSize != 0)
                skip(name, "a folder's entry that holds " + std::to_string(current_.uncompressedSize) +
                               " bytes, which are not unpacked");
            return closeEntry(name) ? 1 : -1;
        }

        const std::string& leaf = path.components.back();
        struct stat existing {};
        if (::fstatat(folder.get(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && !overwrite_) {
            unzCloseCurrentFile(zip_);
            return 0;
        }
        return isLink ? unpackLink(name, path, folder.get()) : unpackFile(name, folder.get(), leaf, date);
    }

    // Closes the entry; false (logged) when minizip reports a damaged entry (a checksum mismatch shows only here).
    bool closeEntry(const std::string& name) {
        const int rc = unzCloseCurrentFile(zip_);
        if (rc == UNZ_OK) return true;
        platform::logEvent("zip", "entry " + quotedName(name) + " of " + archivePath_ + " is damaged (" +
                                      std::to_string(rc) + ")");
        return false;
    }

    int unpackLink(const std::string& name, const EntryPath& path, int folderFd) {
        std::string target;
        char buffer[kReadPieceSize];
        for (;;) {
            const int n = unzReadCurrentFile(zip_, buffer, sizeof buffer);
            if (n < 0 || target.size() + static_cast<std::size_t>(std::max(n, 0)) > kMaxLinkTargetLength) {
                if (n > 0) refuse(name, "the link's target is longer than a path may be");
                unzCloseCurrentFile(zip_);
                return -1;
            }
            if (n == 0) break;
            target.append(buffer, static_cast<std::size_t>(n));
        }
        if (!closeEntry(name)) return -1;
        const std::vector<std::string> linkFolder(path.components.begin(), path.components.end() - 1);
        if (!linkTargetStaysInside(linkFolder, target)) {
            refuse(name, "the link leads outside the destination");
            return -1;
        }
        if (::symlinkat(target.c_str(), folderFd, path.components.back().c_str()) != 0)
            skip(name, std::string("cannot make the link: ") + std::strerror(errno));  // an existing item stays
        return 1;
    }

    int unpackFile(const std::string& name, int folderFd, const std::string& leaf, platform::Date date) {
        // Judged before anything is written by what the entry says of itself, and again by what it unpacks to.
        const auto bound = static_cast<std::uint64_t>(platform::kMaxPackageFileLength);
        const auto totalLeft = static_cast<std::uint64_t>(platform::kMaxPackageTotalLength) - unpacked_;
        if (current_.uncompressedSize > bound || current_.uncompressedSize > totalLeft) {
            refuse(name, overLimit(current_.uncompressedSize > bound));
            unzCloseCurrentFile(zip_);
            return -1;
        }
        // Without waiting: a pipe planted under the entry's name (which refuses the open when no one reads it) is
        // no file to unpack into, and neither is anything else that is not a regular file. An existing file is
        // emptied only once it is known to be a file of its own: one with another hard link (whose other name may
        // lie anywhere) is left as it is.
        UniqueFd file(::openat(folderFd, leaf.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
        std::string cannot = file.valid() ? std::string() : std::strerror(errno);
        struct stat st {};
        if (file.valid() && (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
            cannot = "not a regular file";
            file.reset();
        }
        if (file.valid() && st.st_nlink > 1) {
            refuse(name, "the file has another hard link");
            file.reset();
            unzCloseCurrentFile(zip_);
            return -1;
        }
        // Its permissions before a byte is written: never setuid, setgid or sticky, never more open than 0644 (0755
        // executable) or than the creation mask allows, whatever the archive or a file already there says.
        if (file.valid() && ::fchmod(file.get(), unpackedFileMode(current_.externalAttributes >> 16, mask_)) != 0) {
            cannot = std::string("cannot set its permissions: ") + std::strerror(errno);
            file.reset();
        }
        if (file.valid() && ::ftruncate(file.get(), 0) != 0) {
            cannot = std::strerror(errno);
            file.reset();
        }
        if (!file.valid()) {
            if (isLinkAt(folderFd, leaf)) {
                refuse(name, "the file is a link");
                unzCloseCurrentFile(zip_);
                return -1;
            }
            // Cannot be created or emptied (a folder of that name, an immutable file, a name too long): nothing is
            // written.
            skip(name, "cannot write it: " + cannot);
            return closeEntry(name) ? 1 : -1;
        }
        const auto fail = [&] {
            file.reset();
            ::unlinkat(folderFd, leaf.c_str(), 0);
            return -1;
        };

        char buffer[kReadPieceSize];
        std::uint64_t written = 0;
        for (;;) {
            const int n = unzReadCurrentFile(zip_, buffer, sizeof buffer);
            if (n < 0) {
                platform::logEvent("zip", "entry " + quotedName(name) + " of " + archivePath_ + " cannot be read (" +
                                              std::to_string(n) + ")");
                unzCloseCurrentFile(zip_);
                return fail();
            }
            if (n == 0) break;
            written += static_cast<std::uint64_t>(n);
            if (written > bound || written > totalLeft) {
                // It says less than it unpacks to: stopped at the first byte over.
                refuse(name, overLimit(written > bound));
                unzCloseCurrentFile(zip_);
                return fail();
            }
            if (!platform::writeAll(file.get(), std::string_view(buffer, static_cast<std::size_t>(n)))) {
                platform::logEvent("zip", "entry " + quotedName(name) + " of " + archivePath_ + " cannot be written: " +
                                              std::strerror(errno));
                unzCloseCurrentFile(zip_);
                return fail();
            }
        }
        if (!closeEntry(name)) return fail();
        unpacked_ += written;
        if (current_.dosDate != 0) {
            const timespec times[2] = {timespecOf(date), timespecOf(date)};
            ::futimens(file.get(), times);
        }
        return 1;
    }

    // Why an entry passes a limit, with the limit: that of one file (`ofOneFile`), or that of all of them together.
    std::string overLimit(bool ofOneFile) const {
        if (ofOneFile)
            return "it unpacks to more than " + std::to_string(platform::kMaxPackageFileLength) +
                   " bytes, over a script package's limit for one file";
        return "with the " + std::to_string(unpacked_) + " bytes unpacked before it, the files come to more than " +
               std::to_string(platform::kMaxPackageTotalLength) +
               " bytes, over a script package's limit for all its files together";
    }

    unzFile zip_;
    std::uint64_t unpacked_ = 0;  // bytes of the files unpacked so far
    std::string archivePath_;
    std::string destination_;
    bool overwrite_;
    const std::optional<std::string>& password_;
    CZZipArchiveDelegate* delegate_;
    CZZipArchiveInfo info_;
    UniqueFd root_;
    CZZipFileInfo current_;
    std::vector<std::pair<std::vector<std::string>, platform::Date>> dated_;
    std::set<std::string> unpackedNames_;  // where the file and link entries went ("/a/b"), so far
    const mode_t mask_ = creationMask();
};

}  // namespace

void CZZipArchive::zipInfoSetDate(tm_zip_s& record, const platform::Date& date) {
    const auto t = static_cast<std::time_t>(date.unix());
    std::tm tm{};
    localtime_r(&t, &tm);
    record.tm_sec = static_cast<uInt>(tm.tm_sec);
    record.tm_min = static_cast<uInt>(tm.tm_min);
    record.tm_hour = static_cast<uInt>(tm.tm_hour);
    record.tm_mday = static_cast<uInt>(tm.tm_mday);
    record.tm_mon = static_cast<uInt>(tm.tm_mon);
    record.tm_year = static_cast<uInt>(tm.tm_year + 1900);
}

bool CZZipArchive::createArchive(const std::string& path,
                                 const std::vector<std::pair<std::string, std::string>>& files,
                                 std::vector<std::string>* skipped) {
    CZZipArchive archive(path);
    if (!archive.open()) return false;
    bool ok = true;
    for (const auto& [file, name] : files) {
        const EntryOutcome outcome = archive.writeFileEntry(file, name);
        if (outcome == EntryOutcome::Failed) {
            ok = false;
            break;
        }
        if (outcome == EntryOutcome::NotOpened) {
            platform::logEvent("zip", "skipped " + file + ": it cannot be opened");
            if (skipped) skipped->push_back(file);
        }
    }
    ok = archive.close() && ok;
    // No half-written archive stays behind.
    if (!ok && platform::fileExists(path)) (void)platform::removeFile(path);
    return ok;
}

// ---- Unpacking ----

bool CZZipArchive::unzipFileAtPath(const std::string& path, const std::string& destination) {
    return unzipFileAtPath(path, destination, true, std::nullopt, nullptr, nullptr);
}

bool CZZipArchive::unzipFileAtPath(const std::string& path, const std::string& destination,
                                   CZZipArchiveDelegate* delegate) {
    return unzipFileAtPath(path, destination, true, std::nullopt, nullptr, delegate);
}

bool CZZipArchive::unzipFileAtPath(const std::string& path, const std::string& destination, bool overwrite,
                                   const std::optional<std::string>& password, platform::Error* error,
                                   CZZipArchiveDelegate* delegate) {
    // The archive is opened the way every file is read (without waiting, only a regular file), and minizip reads
    // that open file: a pipe planted under the name fails here instead of blocking.
    auto file = platform::openRegularFile(path, platform::kMaxPackageBodyLength);
    if (file) {
        const std::uint64_t from = file->size() > kMaxEndRecordLength ? file->size() - kMaxEndRecordLength : 0;
        auto tail = file->readAt(from, static_cast<std::size_t>(file->size() - from));
        if (!tail) {
            file = tail.error();
        } else if (!endRecordIsWhole(tail->view())) {
            platform::logEvent("zip", "refused " + path + ": its end record is cut short (the archive misses its " +
                                          "last bytes)");
            if (error) *error = platform::Error{kErrorDomain, -1, "failed to open zip file"};
            return false;
        }
    }
    unzFile zip = nullptr;
    if (file) {
        zlib_filefunc64_def io{};
        fill_fopen64_filefunc(&io);
        io.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf {
            const int copy = ::fcntl(*static_cast<const int*>(opaque), F_DUPFD_CLOEXEC, 0);
            if (copy < 0) return nullptr;
            std::FILE* stream = ::fdopen(copy, "rb");
            if (!stream) ::close(copy);
            return stream;
        };
        int fd = file->descriptor();
        io.opaque = &fd;
        zip = unzOpen2_64(path.c_str(), &io);
    }
    if (!zip) {
        // Why, for whoever reads the log (the error says only that it failed): the open's own error (nothing there, a
        // pipe, a folder, a file larger than a package may be), or bytes that are not a zip archive.
        platform::logEvent("zip", file ? "refused " + path + ": not a zip archive" : file.error().message);
        if (error) *error = platform::Error{kErrorDomain, -1, "failed to open zip file"};
        return false;
    }
    unz_global_info global{};
    unzGetGlobalInfo(zip, &global);
    if (unzGoToFirstFile(zip) != UNZ_OK) {
        unzClose(zip);
        if (error) *error = platform::Error{kErrorDomain, -2, "failed to open first file in zip file"};
        return false;
    }
    CZZipArchiveInfo info;
    info.numberOfEntries = global.number_entry;
    if (delegate && delegate->respondsTo(CZZipArchiveDelegate::Operation::zipArchiveWillUnzipArchiveAtPath))
        delegate->zipArchiveWillUnzipArchiveAtPath(path, info);

    Unpacker unpacker(zip, path, destination, overwrite, password, delegate, info);
    const bool ok = unpacker.run();
    unzClose(zip);
    unpacker.restoreDates();
    if (ok && delegate &&
        delegate->respondsTo(CZZipArchiveDelegate::Operation::zipArchiveDidUnzipArchiveAtPath))
        delegate->zipArchiveDidUnzipArchiveAtPath(path, info, destination);
    return ok;
}

platform::Date CZZipArchive::_dateWithMSDOSFormat(std::uint32_t msdos) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(1980 + ((msdos >> 25) & 0x7F)) - 1900;
    tm.tm_mon = static_cast<int>((msdos >> 21) & 0x0F) - 1;
    tm.tm_mday = static_cast<int>((msdos >> 16) & 0x1F);
    tm.tm_hour = static_cast<int>((msdos >> 11) & 0x1F);
    tm.tm_min = static_cast<int>((msdos >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>(2 * (msdos & 0x1F));
    tm.tm_isdst = -1;
    return platform::Date::fromUnix(static_cast<double>(std::mktime(&tm)));
}

// ---- Writing ----

bool CZZipArchive::createZipFileAtPath(const std::string& path, const std::vector<std::string>& filePaths,
                                       std::vector<std::string>* skipped) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& file : filePaths)
        files.emplace_back(file, std::filesystem::path(file).filename().string());
    return createArchive(path, files, skipped);
}

bool CZZipArchive::createZipFileAtPathWithContentsOfDirectory(const std::string& path, const std::string& directory,
                                                              std::vector<std::string>* skipped) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> files;
    // Each folder is listed on its own, so that one that cannot be listed is skipped like an unreadable file. Links
    // are not followed into folders: a link to a folder is not written, as a folder is not.
    std::vector<fs::path> folders{fs::path(directory)};
    while (!folders.empty()) {
        const fs::path folder = folders.back();
        folders.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) {
            if (folder == fs::path(directory)) return false;
            const std::string listed = folder.string() + "/";
            platform::logEvent("zip", "skipped " + listed + ": it cannot be listed");
            if (skipped) skipped->push_back(listed);
            continue;
        }
        for (const fs::directory_entry& entry : it) {
            std::error_code kind;
            if (entry.is_directory(kind)) {
                if (!entry.is_symlink(kind)) folders.push_back(entry.path());
                continue;
            }
            files.emplace_back(entry.path().string(), fs::relative(entry.path(), directory, kind).generic_string());
        }
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return createArchive(path, files, skipped);
}

CZZipArchive::~CZZipArchive() {
    if (zip_) zipClose(static_cast<zipFile>(zip_), nullptr);
}

bool CZZipArchive::open() {
    if (zip_) throw std::logic_error("jsUpdate/CZZipArchive/KSOSDKCZZipArchive: Attempting open an archive which is already open");
    zip_ = zipOpen(path_.c_str(), APPEND_STATUS_CREATE);
    return zip_ != nullptr;
}

bool CZZipArchive::writeFileAtPath(const std::string& filePath, const std::optional<std::string>& fileName) {
    return writeFileEntry(filePath, fileName) == EntryOutcome::Written;
}

CZZipArchive::EntryOutcome CZZipArchive::writeFileEntry(const std::string& filePath,
                                                        const std::optional<std::string>& fileName) {
    if (!zip_) throw std::logic_error("Attempting to write to an archive which was never opened");
    // Only a regular file, opened without waiting (a pipe under the name is refused), and read in pieces that stop at
    // its limit even while it grows.
    auto file = platform::openRegularFile(filePath, platform::kMaxPackageBodyLength);
    if (!file) return EntryOutcome::NotOpened;
    const std::string name = fileName ? *fileName : std::filesystem::path(filePath).filename().string();

    zip_fileinfo info{};
    struct stat st {};
    if (::fstat(file->descriptor(), &st) == 0) {
        zipInfoSetDate(info.tmz_date, platform::Date::fromUnix(static_cast<double>(st.st_mtime)));
        info.external_fa = (0x8000u + (st.st_mode & 07777u)) << 16;  // a regular file with those permissions
    }
    zipFile zip = static_cast<zipFile>(zip_);
    bool ok = zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION) == ZIP_OK;
    if (ok) {
        for (std::uint64_t offset = 0; ok;) {
            auto piece = file->readAt(offset, kWritePieceSize);
            if (!piece) ok = false;
            if (!ok || piece->empty()) break;
            ok = zipWriteInFileInZip(zip, piece->data(), static_cast<unsigned>(piece->size())) == ZIP_OK;
            offset += piece->size();
        }
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    }
    return ok ? EntryOutcome::Written : EntryOutcome::Failed;
}

bool CZZipArchive::writeData(const platform::Bytes* data, const std::string& filename) {
    if (!zip_ || !data) return false;
    zip_fileinfo info{};
    zipInfoSetDate(info.tmz_date, platform::Date{platform::Clock::current()});
    zipFile zip = static_cast<zipFile>(zip_);
    if (zipOpenNewFileInZip(zip, filename.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION) != ZIP_OK)
        return false;
    const bool written = zipWriteInFileInZip(zip, data->data(), static_cast<unsigned>(data->size())) == ZIP_OK;
    return zipCloseFileInZip(zip) == ZIP_OK && written;
}

bool CZZipArchive::close() {
    if (!zip_) throw std::logic_error("[CZZipArchive] Attempting to close an archive which was never opened");
    const int rc = zipClose(static_cast<zipFile>(zip_), nullptr);
    zip_ = nullptr;
    return rc == ZIP_OK;  // a file that could not be finished is not a written archive
}

// ---- Reading from memory ----

struct CZZipReader::Passkey {};

// minizip's file functions over the reader's bytes (read only).
struct CZZipMemoryIO {
    static voidpf open(voidpf opaque, const void*, int) {
        static_cast<CZZipReader*>(opaque)->position_ = 0;
        return opaque;
    }
    static uLong read(voidpf, voidpf stream, void* buffer, uLong size) {
        auto* r = static_cast<CZZipReader*>(stream);
        const std::uint64_t length = r->archive_.size();
        const std::uint64_t n = r->position_ >= length ? 0 : std::min<std::uint64_t>(size, length - r->position_);
        if (n > 0) std::memcpy(buffer, r->archive_.data() + r->position_, n);
        r->position_ += n;
        return static_cast<uLong>(n);
    }
    static uLong write(voidpf, voidpf, const void*, uLong) { return 0; }
    static ZPOS64_T tell(voidpf, voidpf stream) { return static_cast<CZZipReader*>(stream)->position_; }
    static long seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
        auto* r = static_cast<CZZipReader*>(stream);
        const std::uint64_t length = r->archive_.size();
        std::uint64_t base = 0;
        if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = r->position_;
        else if (origin == ZLIB_FILEFUNC_SEEK_END) base = length;
        else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
        if (offset > length || base + offset > length) return -1;
        r->position_ = base + offset;
        return 0;
    }
    static int close(voidpf, voidpf) { return 0; }
    static int error(voidpf, voidpf) { return 0; }
};

CZZipReader::CZZipReader(const Passkey&, platform::Bytes archive) : archive_(std::move(archive)) {}

CZZipReader::~CZZipReader() {
    if (zip_) unzClose(static_cast<unzFile>(zip_));
}

std::unique_ptr<CZZipReader> CZZipReader::open(platform::Bytes archive, std::uint64_t maxEntries, std::string* why) {
    const auto refused = [why](std::string reason) -> std::unique_ptr<CZZipReader> {
        if (why) *why = std::move(reason);
        return nullptr;
    };
    const std::string_view bytes = archive.view();
    if (!endRecordIsWhole(bytes.substr(bytes.size() > kMaxEndRecordLength ? bytes.size() - kMaxEndRecordLength : 0)))
        return refused("its end record is cut short (the archive misses its last bytes)");
    auto reader = std::make_unique<CZZipReader>(Passkey{}, std::move(archive));
    zlib_filefunc64_def io{};
    io.zopen64_file = &CZZipMemoryIO::open;
    io.zread_file = &CZZipMemoryIO::read;
    io.zwrite_file = &CZZipMemoryIO::write;
    io.ztell64_file = &CZZipMemoryIO::tell;
    io.zseek64_file = &CZZipMemoryIO::seek;
    io.zclose_file = &CZZipMemoryIO::close;
    io.zerror_file = &CZZipMemoryIO::error;
    io.opaque = reader.get();
    unzFile zip = unzOpen2_64("memory", &io);
    if (!zip) return refused("not a zip archive");
    reader->zip_ = zip;
    unz_global_info64 global{};
    const std::string tooMany = "it holds more entries than " + std::to_string(maxEntries);
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return refused("its list of entries cannot be read");
    if (global.number_entry > maxEntries) return refused(tooMany);
    for (int rc = unzGoToFirstFile(zip); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(zip)) {
        if (rc != UNZ_OK) return refused("its list of entries is damaged (" + std::to_string(rc) + ")");
        if (reader->entries_.size() >= maxEntries) return refused(tooMany);
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return refused("an entry cannot be read");
        std::string name(info.size_filename, '\0');
        if (!name.empty() && unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr,
                                                     0, nullptr, 0) != UNZ_OK)
            return refused("an entry cannot be read");
        for (char& ch : name)
            if (ch == '\\') ch = '/';
        // Each entry is found by its name: two of one name would leave which one is read to chance.
        if (std::any_of(reader->entries_.begin(), reader->entries_.end(),
                        [&](const Entry& other) { return other.name == name; }))
            return refused("two entries are named " + quotedName(name));
        Entry entry;
        entry.isDirectory = !name.empty() && name.back() == '/';
        entry.isLink = isStoredLink(info.compression_method, info.external_fa, info.compressed_size) ||
                       specialKindOf(info.external_fa) != nullptr;
        entry.name = std::move(name);
        entry.compressedSize = info.compressed_size;
        entry.uncompressedSize = info.uncompressed_size;
        reader->entries_.push_back(std::move(entry));
    }
    return reader;
}

std::optional<platform::Bytes> CZZipReader::read(const std::string& name, std::uint64_t maxSize,
                                                 std::uint64_t maxRatio) {
    auto zip = static_cast<unzFile>(zip_);
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    if (found == entries_.end() || found->isDirectory || found->isLink) return std::nullopt;
    // The bound on what the entry may unpack to: its size limit, and its compressed size times the ratio.
    const std::uint64_t byRatio =
        std::max<std::uint64_t>(found->compressedSize, 1) > maxSize / std::max<std::uint64_t>(maxRatio, 1)
            ? maxSize
            : std::max<std::uint64_t>(found->compressedSize, 1) * maxRatio;
    const std::uint64_t bound = std::min(maxSize, byRatio);
    if (found->uncompressedSize > bound) return std::nullopt;
    // The stored name may have used "\\": locate by index order instead of by name.
    if (unzGoToFirstFile(zip) != UNZ_OK) return std::nullopt;
    for (auto it = entries_.begin(); it != found; ++it)
        if (unzGoToNextFile(zip) != UNZ_OK) return std::nullopt;
    if (unzOpenCurrentFile(zip) != UNZ_OK) return std::nullopt;
    std::string bytes;
    char buffer[kReadPieceSize];
    for (;;) {
        const int n = unzReadCurrentFile(zip, buffer, sizeof buffer);
        if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > bound) {
            unzCloseCurrentFile(zip);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (unzCloseCurrentFile(zip) != UNZ_OK) return std::nullopt;  // a checksum mismatch shows here
    return platform::Bytes(std::move(bytes));
}
