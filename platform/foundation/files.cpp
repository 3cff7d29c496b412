#include "platform/foundation/files.h"

#include "platform/core/log.h"
#include "platform/core/planted_state.h"
#include "platform/foundation/file_checks.h"
#include "platform/foundation/file_size_limits.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <vector>
#include <stdexcept>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace fs = std::filesystem;

namespace files_detail {

Error posixError(int code, std::string_view what, const fs::path& path) {
    return Error{kFileErrorDomain, code, std::string(what) + " " + path.string() + ": " + std::strerror(code)};
}

const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISLNK(mode)) return "a link";
    if (S_ISDIR(mode)) return "a folder";
    return "not a file";
}

Error found(Error error, Finding finding) {
    error.finding = finding;
    return error;
}

Finding findingAtTheName(int dirFd, const char* name, int code) {
    if (code != ENOENT && code != ENOTDIR && code != ELOOP) return Finding::None;
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return S_ISLNK(st.st_mode) ? Finding::Unusable : Finding::None;
    return code == ENOENT && errno == ENOENT ? Finding::Missing : Finding::None;
}

std::optional<Error> refuseIfNotRegular(int fd, const fs::path& path, struct stat& st, std::string_view what) {
    if (::fstat(fd, &st) != 0) return posixError(errno, what, path);
    if (S_ISREG(st.st_mode)) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return found(posixError(EISDIR, what, path), Finding::Unusable);
    return Error{kFileErrorDomain, EINVAL,
                 std::string(what) + " " + path.string() + ": not a regular file (" + kindOf(st.st_mode) + ")",
                 Finding::Unusable};
}

}  // namespace files_detail

using files_detail::kindOf;
using files_detail::moveAsideAt;
using files_detail::namesIn;
using files_detail::plantedFault;
using files_detail::posixError;
using files_detail::refuseIfNotRegular;
using files_detail::removeTreeAt;

namespace {

Error fsError(const std::error_code& ec, std::string_view what, const fs::path& path) {
    return Error{kFileErrorDomain, ec.value(), std::string(what) + " " + path.string() + ": " + ec.message()};
}

struct HomeState {
    std::mutex mutex;
    std::optional<fs::path> path;
};

HomeState& homeState() {
    static auto* state = new HomeState;  // lives as long as the process: background writes may ask during exit
    return *state;
}

const char* const kHomeFolders[] = {"Documents", "Library/Preferences", "Library/Caches", "tmp"};
// Other folders of the home that the platform writes files into (the device identity in Library, the photo album),
// made when first written.
const char* const kOtherHomeFolders[] = {"Library", "Media/DCIM"};

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// The temporary files of atomic writes of `name` are "." + name + ".tmp-" and six random characters, in its folder.
std::string temporaryPrefix(const std::string& name) { return "." + name + ".tmp-"; }

// Six random characters of a temporary file's name.
std::string randomSuffix() {
    static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, 6> random{};
    std::size_t got = 0;
    while (got < random.size()) {
        const ssize_t n = ::getrandom(random.data() + got, random.size() - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
        else if (errno != EINTR) break;
    }
    if (got < random.size()) {  // no random source: the clock and a counter still make clashes rare (O_EXCL decides)
        static std::atomic<unsigned> counter{0};
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        const auto mixed = static_cast<unsigned long long>(now) ^ (static_cast<unsigned long long>(counter++) << 40);
        for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<unsigned char>(mixed >> (8 * i));
    }
    std::string out;
    for (unsigned char c : random) out.push_back(kCharacters[c % (sizeof kCharacters - 1)]);
    return out;
}

}  // namespace

std::optional<std::vector<std::string>> files_detail::namesIn(int dirFd) {
    // A description of its own, so that listing leaves the caller's descriptor as it is.
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

namespace {

// The temporary files that interrupted writes of `name` left in `folder` (open at `dirFd`; the process was killed
// between making one and renaming it), as far as this process knows them. Only a writer of an earlier run (or
// another process) can have left them: this process's failed writes remove theirs. So a folder is listed once per
// process, at its first atomic write there, and what the listing found is kept by file name for each name's first
// write.
std::vector<std::string> leftoversOf(int dirFd, const fs::path& folder, const std::string& name) {
    struct Listings {
        std::mutex mutex;
        std::map<std::string, std::map<std::string, std::vector<std::string>>> folders;
        pid_t owner = 0;
    };
    // Lives as long as the process: a write on a background queue may still run while the program's statics go.
    static auto* listings = new Listings;
    auto& folders = listings->folders;
    constexpr std::string_view kMarker = ".tmp-";
    std::error_code ec;
    fs::path key = fs::absolute(folder, ec);
    if (ec) key = folder;
    std::lock_guard lock(listings->mutex);
    if (listings->owner != ::getpid()) {
        // A forked child is a process of its own: it has listed nothing yet.
        listings->owner = ::getpid();
        folders.clear();
    }
    auto [found, first] = folders.try_emplace(key.lexically_normal().string());
    auto& byName = found->second;
    if (first) {
        for (const std::string& entry : namesIn(dirFd).value_or(std::vector<std::string>())) {
            // "." + name + ".tmp-" + six characters.
            if (entry.size() < 1 + 1 + kMarker.size() + 6 || entry[0] != '.' ||
                entry.compare(entry.size() - 6 - kMarker.size(), kMarker.size(), kMarker) != 0) {
                continue;
            }
            byName[entry.substr(1, entry.size() - 1 - kMarker.size() - 6)].push_back(entry);
        }
    }
    std::vector<std::string> entries;
    if (name.empty()) {  // every name's
        for (auto& [entryName, entryNames] : byName)
            entries.insert(entries.end(), entryNames.begin(), entryNames.end());
        byName.clear();
        return entries;
    }
    auto leftovers = byName.find(name);
    if (leftovers == byName.end()) return {};
    entries = std::move(leftovers->second);
    byName.erase(leftovers);
    return entries;
}

// Removes the temporary files left by interrupted writes of `name` (of every name when it is empty) in `folder`, open
// at `dirFd`. A writer holds an exclusive lock on its temporary file from its creation to its rename, so a temporary
// file whose lock can be taken belongs to no write in progress, in this process or another.
void removeStaleTemporaries(int dirFd, const fs::path& folder, const std::string& name) {
    for (const std::string& entry : leftoversOf(dirFd, folder, name)) {
        UniqueFd fd(::openat(dirFd, entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!fd) continue;
        struct stat st {};
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
            ::unlinkat(dirFd, entry.c_str(), 0) == 0) {
            logEvent("file", "removed " + (folder / entry).string() + ", left by an interrupted write");
        }
    }
}

// Whether `name` in the folder open at `dirFd` is a regular file of mode 0644 that holds exactly `bytes`: writing
// them would change nothing.
bool holdsExactly(int dirFd, const std::string& name, std::string_view bytes) {
    UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return false;
    struct stat st {};
    bool same = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0644 &&
                static_cast<std::uint64_t>(st.st_size) == bytes.size();
    char buffer[8192];
    std::size_t offset = 0;
    while (same && offset < bytes.size()) {
        ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, bytes.size() - offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || std::memcmp(buffer, bytes.data() + offset, static_cast<std::size_t>(n)) != 0) same = false;
        if (n > 0) offset += static_cast<std::size_t>(n);
    }
    return same;
}

FileStamp stampOf(const struct stat& st) {
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_size,
                     st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// `path` made absolute and normal, without a trailing separator.
fs::path normalPath(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    absolute = absolute.lexically_normal();
    if (absolute.has_relative_path() && absolute.filename().empty()) absolute = absolute.parent_path();
    return absolute;
}

// When `folder` (normal) lies inside the home: the home and the names of the folders from the home down to it (none
// for the home itself). Nothing when there is no home or the folder lies outside it.
std::optional<std::pair<fs::path, std::vector<std::string>>> belowHome(const fs::path& folder,
                                                                       const std::optional<fs::path>& homeBeingSet) {
    fs::path home;
    if (homeBeingSet) {
        home = normalPath(*homeBeingSet);
    } else {
        auto& state = homeState();
        std::lock_guard lock(state.mutex);
        if (!state.path) return std::nullopt;
        home = normalPath(*state.path);
    }
    const fs::path relative = folder.lexically_relative(home);
    if (relative.empty()) return std::nullopt;
    std::vector<std::string> names;
    for (const fs::path& part : relative) {
        const std::string name = part.string();
        if (name == "..") return std::nullopt;
        if (!name.empty() && name != ".") names.push_back(name);
    }
    return std::make_pair(std::move(home), std::move(names));
}

// Opens `folder` for the *at() calls of a write (`what` and `subject` make the error message). Inside the home each
// folder below the home is opened without following a link, and a link refuses the write (ELOOP, naming the link);
// `create` makes missing folders (mode 0755) on the way. Outside the home the folder is taken as it is (made first
// when `create`). `homeBeingSet` stands for the home while Home::set makes its folders; `use` says in the refusal what
// is not done through a link ("written", "read").
// The failure of a folder of the path: nothing there (ENOENT) leaves nothing at the file's name either
// (Finding::Missing); any other failure there is the folder's, and finds nothing about the file.
Error folderError(int code, std::string_view what, const fs::path& subject) {
    return files_detail::found(posixError(code, what, subject), code == ENOENT ? Finding::Missing : Finding::None);
}

Result<UniqueFd> openFolderForWriting(const fs::path& folder, bool create, std::string_view what,
                                      const fs::path& subject,
                                      const std::optional<fs::path>& homeBeingSet = std::nullopt,
                                      std::string_view use = "written") {
    const fs::path normal = normalPath(folder);
    const auto inside = belowHome(normal, homeBeingSet);
    if (!inside) {
        if (create) {
            std::error_code ec;
            fs::create_directories(normal, ec);
            if (ec) return fsError(ec, what, subject);
        }
        if (auto fault = plantedFault(normal, FileFaultAt::Open, what)) return folderError(int(fault->code), what, subject);
        UniqueFd fd(::open(normal.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) return folderError(errno, what, subject);
        return fd;
    }
    const auto& [home, names] = *inside;
    UniqueFd current(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current) return posixError(errno, what, subject);
    fs::path reached = home;
    for (const std::string& name : names) {
        reached /= name;
        // A failure planted for a folder of the path fails its open here, as the system's would.
        if (auto fault = plantedFault(reached, FileFaultAt::Open, what)) return folderError(int(fault->code), what, subject);
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd next(::openat(current.get(), name.c_str(), kFlags));
        if (!next && errno == ENOENT && create) {
            if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
                return posixError(errno, what, subject);
            next = UniqueFd(::openat(current.get(), name.c_str(), kFlags));
        }
        if (!next) {
            const int code = errno;
            struct stat st {};
            if (::fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                return Error{kFileErrorDomain, ELOOP,
                             std::string(what) + " " + subject.string() + ": " + reached.string() +
                                 " is a link, and nothing inside the home is " + std::string(use) +
                                 " through a link"};
            }
            return folderError(code, what, subject);
        }
        current = std::move(next);
    }
    return current;
}

}  // namespace

Result<UniqueFd> files_detail::openFolderStep(const fs::path& folder, std::string_view what, const fs::path& subject) {
    return openFolderForWriting(folder, false, what, subject, std::nullopt, "read");
}

namespace {

// Logs a write refused at a link (the other failures are the caller's to report).
void logLinkRefusal(const Error& error) {
    if (error.code == ELOOP) logEvent("file", "refused: " + error.message);
}

// openFolderForWriting for a change of the folder's items, with a refusal at a link logged.
Result<UniqueFd> openFolderToChange(const fs::path& folder, bool create, std::string_view what,
                                    const fs::path& subject) {
    auto opened = openFolderForWriting(folder, create, what, subject);
    if (!opened) logLinkRefusal(opened.error());
    return opened;
}

// An item of the home to change: its folder, opened through the folder step, and its name there.
struct ItemToChange {
    UniqueFd folder;
    std::string name;
    fs::path folderPath;
};

// Opens the folder of `path` for a change of its item (`what` and `subject` make the messages); with `mustExist`, an
// item that is not there is refused (with its errno, ENOENT).
Result<ItemToChange> itemToChange(const fs::path& path, std::string_view what, const fs::path& subject,
                                  bool mustExist) {
    const fs::path normal = normalPath(path);
    std::string name = normal.filename().string();
    if (name.empty()) return posixError(EINVAL, what, subject);
    auto folder = openFolderToChange(normal.parent_path(), false, what, subject);
    if (!folder) return folder.error();
    struct stat st {};
    if (mustExist && ::fstatat(folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return posixError(errno, what, subject);
    return ItemToChange{std::move(*folder), std::move(name), normal.parent_path()};
}

}  // namespace

int files_detail::removeTreeAt(int dirFd, const std::string& name) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirFd, name.c_str(), 0) == 0 ? 0 : errno;
    UniqueFd folder(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return errno;
    const auto entries = namesIn(folder.get());
    if (!entries) return errno ? errno : EIO;
    for (const std::string& entry : *entries) {
        if (const int code = removeTreeAt(folder.get(), entry); code != 0 && code != ENOENT) return code;
    }
    return ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

void removeInterruptedWrites(const fs::path& folder) {
    auto opened = openFolderForWriting(folder, false, "cannot look for interrupted writes in", folder);
    if (!opened) {
        logLinkRefusal(opened.error());  // a missing folder holds nothing to remove
        return;
    }
    removeStaleTemporaries(opened->get(), folder, "");
}

// ---- Home ----

Status Home::set(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return fsError(ec, "cannot resolve the home folder", path);
    absolute = absolute.lexically_normal();
    fs::create_directories(absolute, ec);
    if (ec) return fsError(ec, "cannot create the home folder", absolute);
    for (const char* folder : kHomeFolders) {
        // Made like every folder inside the home: a folder replaced by a link is left alone (and logged), and the
        // writes into it are refused later, each with its own line.
        auto made = openFolderForWriting(absolute / folder, true, "cannot create the home folder", absolute / folder,
                                         absolute);
        if (!made && made.error().code == ELOOP) {
            logLinkRefusal(made.error());
        } else if (!made) {
            return made.error();
        }
    }
    {
        auto& state = homeState();
        std::lock_guard lock(state.mutex);
        state.path = absolute;
    }
    forgetAfterEveryTest(&Home::clear);  // a test's home is not the next test's (the test programs' main forgets it)
    // What writes a killed run left half-done in the home's own folders goes now, whether or not this run writes the
    // same files again (the writes of other folders clear theirs at their first write). Once the home is known, so
    // that a folder replaced by a link is not cleaned through it.
    for (const char* folder : kHomeFolders) removeInterruptedWrites(absolute / folder);
    for (const char* folder : kOtherHomeFolders) removeInterruptedWrites(absolute / folder);
    return {};
}

Status Home::useExisting(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return fsError(ec, "cannot resolve the home folder", path);
    absolute = absolute.lexically_normal();
    struct stat st {};
    if (::stat(absolute.c_str(), &st) != 0) return posixError(errno, "no home folder at", absolute);
    if (!S_ISDIR(st.st_mode)) return posixError(ENOTDIR, "no home folder at", absolute);
    forgetAfterEveryTest(&Home::clear);
    auto& state = homeState();
    std::lock_guard lock(state.mutex);
    state.path = absolute;
    return {};
}

bool Home::isSet() {
    auto& state = homeState();
    std::lock_guard lock(state.mutex);
    return state.path.has_value();
}

void Home::clear() {
    auto& state = homeState();
    std::lock_guard lock(state.mutex);
    state.path.reset();
}

fs::path Home::path() {
    auto& state = homeState();
    std::lock_guard lock(state.mutex);
    if (!state.path) throw std::logic_error("no home folder was set (programs take --home DIR; tests call Home::set)");
    return *state.path;
}

fs::path Home::documents() { return path() / "Documents"; }
fs::path Home::library() { return path() / "Library"; }
fs::path Home::preferences() { return path() / "Library" / "Preferences"; }
fs::path Home::caches() { return path() / "Library" / "Caches"; }
fs::path Home::temporary() { return path() / "tmp"; }

// ---- files ----

namespace {

// The atomic writes under way, so that the end of the program can wait for them (waitForAtomicWrites).
struct AtomicWrites {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t count = 0;
};

AtomicWrites& atomicWrites() {
    static auto* writes = new AtomicWrites;  // lives as long as the process: writes may run during exit
    return *writes;
}

class AtomicWriteUnderWay {
public:
    AtomicWriteUnderWay() {
        auto& writes = atomicWrites();
        std::lock_guard lock(writes.mutex);
        ++writes.count;
    }
    ~AtomicWriteUnderWay() {
        auto& writes = atomicWrites();
        std::lock_guard lock(writes.mutex);
        --writes.count;
        writes.ended.notify_all();
    }
    AtomicWriteUnderWay(const AtomicWriteUnderWay&) = delete;
    AtomicWriteUnderWay& operator=(const AtomicWriteUnderWay&) = delete;
};

}  // namespace

std::size_t atomicWritesUnderWay() {
    auto& writes = atomicWrites();
    std::lock_guard lock(writes.mutex);
    return writes.count;
}

bool waitForAtomicWrites(double maxSeconds) {
    auto& writes = atomicWrites();
    std::unique_lock lock(writes.mutex);
    return writes.ended.wait_for(lock, std::chrono::duration<double>(std::max(0.0, maxSeconds)),
                                 [&] { return writes.count == 0; });
}

Status writeFileAtomically(const fs::path& path, std::string_view bytes, Durability durability) {
    const AtomicWriteUnderWay underWay;  // until the file is replaced or the temporary file removed
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return Error{kFileErrorDomain, EINVAL, "cannot write " + path.string() + ": no file name"};
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // Everything below happens inside the folder opened here, so no link met later can redirect the write.
    auto opened = openFolderForWriting(folder, false, "cannot write", path);
    if (!opened) {
        logEvent("file", "write failed: " + opened.error().message);
        return opened.error();
    }
    const int dirFd = opened->get();

    // A file that already holds the bytes is left as it is: no write, no flush, same modification time.
    if (holdsExactly(dirFd, name, bytes)) return {};
    removeStaleTemporaries(dirFd, folder, name);

    // The temporary file lives in the target's folder so that the rename stays on one file system and is atomic. It
    // is locked until it has been renamed (see removeStaleTemporaries); one that another write removed between its
    // creation and its lock is made again.
    std::string temp;
    UniqueFd fd;
    for (int attempt = 0; attempt < 5 && !fd; ++attempt) {
        temp = temporaryPrefix(name) + randomSuffix();
        fd = UniqueFd(::openat(dirFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            break;
        }
        const bool locked = ::flock(fd.get(), LOCK_EX) == 0;
        struct stat st {};
        const bool present = ::fstat(fd.get(), &st) == 0 && st.st_nlink > 0;
        if (!locked || !present) {
            if (present) ::unlinkat(dirFd, temp.c_str(), 0);
            fd = UniqueFd();
            errno = EAGAIN;
        }
    }
    if (!fd) {
        Error error = posixError(errno, "cannot write", path);
        logEvent("file", "write failed: " + error.message);
        return error;
    }
    auto fail = [&](std::string_view what) -> Status {
        Error error = posixError(errno, what, path);
        ::unlinkat(dirFd, temp.c_str(), 0);
        fd = UniqueFd();
        logEvent("file", "write failed: " + error.message);
        return error;
    };
    if (::fchmod(fd.get(), 0644) != 0) return fail("cannot set the mode of");
    if (!writeAll(fd.get(), bytes)) return fail("cannot write");
    const bool flushed = durability == Durability::Flushed;
    if (flushed && ::fsync(fd.get()) != 0) return fail("cannot flush");
    // Something at the name that the file could never be (a folder, which refuses the rename, or a pipe, socket or
    // device, which it would silently replace) is kept aside, so that nothing is lost and the write goes on.
    struct stat there {};
    if (::fstatat(dirFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(there.st_mode) &&
        !S_ISLNK(there.st_mode)) {
        auto aside = moveAsideAt(dirFd, folder, name, "file");
        if (!aside) {
            errno = static_cast<int>(aside.error().code);
            return fail("cannot replace");
        }
        logEvent("file", path.string() + " was " + kindOf(there.st_mode) + " where a file is written; moved aside to " +
                             aside->path.string());
    }
    // Renamed while still open and locked, so that no other write takes it for a stale one.
    if (::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) return fail("cannot replace");
    fd = UniqueFd();
    // Flush the folder too, so that the rename itself survives a power loss.
    if (flushed) ::fsync(dirFd);
    logEvent("file", "wrote " + path.string() + " (" + std::to_string(bytes.size()) + " bytes)");
    return {};
}

Result<UniqueFd> openFileInPlace(const fs::path& path, int flags, unsigned mode) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return Error{kFileErrorDomain, EINVAL, "cannot open " + path.string() + ": no file name"};
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    const std::string_view what = writing ? "cannot write" : "cannot open";
    auto opened = openFolderToChange(folder, false, what, path);
    if (!opened) return opened.error();
    if (auto fault = files_detail::plantedFault(path, FileFaultAt::OpenInPlace, what)) return *fault;
    UniqueFd fd(::openat(opened->get(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd) {
        // A pipe without a reader refuses the open itself (ENXIO), as does a socket: say what is there.
        const int code = errno;
        struct stat st {};
        if (::fstatat(opened->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) &&
            !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
            return Error{kFileErrorDomain, EINVAL,
                         std::string(what) + " " + path.string() + ": not a regular file (" + kindOf(st.st_mode) + ")",
                         Finding::Unusable};
        }
        // A folder at the name refuses an open to write (EISDIR): it can never be the file.
        if (code == EISDIR && ::fstatat(opened->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode)) {
            return files_detail::found(posixError(code, what, path), Finding::Unusable);
        }
        // A link at the name is never opened (O_NOFOLLOW): it can never be the file.
        return files_detail::found(posixError(code, what, path),
                                   files_detail::findingAtTheName(opened->get(), name.c_str(), code));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return posixError(errno, what, path);
    if (S_ISDIR(st.st_mode) && !writing) return fd;  // a folder opened to flush it
    if (auto refused = refuseIfNotRegular(fd.get(), path, st, what)) return *refused;
    if (writing && st.st_nlink > 1) {
        // Another name of the same file may lie anywhere on the file system: writing here would change it there.
        Error error{kFileErrorDomain, EMLINK,
                    std::string(what) + " " + path.string() + ": the file has " + std::to_string(st.st_nlink) +
                        " hard links, and a file is written in place only under its one name",
                    Finding::Unusable};
        logEvent("file", "refused: " + error.message);
        return error;
    }
    // Only the open had to be without waiting.
    if (const int current = ::fcntl(fd.get(), F_GETFL); current >= 0) ::fcntl(fd.get(), F_SETFL, current & ~O_NONBLOCK);
    return fd;
}

Result<int> openFileForAppending(const fs::path& path) {
    auto opened = openFileInPlace(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (!opened) return opened.error();
    return opened->release();
}

std::optional<FileStamp> fileStamp(const fs::path& path, int* error) {
    if (auto fault = plantedFault(path, FileFaultAt::Look, "cannot look at")) {
        if (error) *error = int(fault->code);
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    return stampOf(st);
}

bool isInsideHome(const fs::path& path) {
    const auto inside = belowHome(normalPath(path), std::nullopt);
    return inside && !inside->second.empty();
}

bool fileExists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status createDirectories(const fs::path& path) {
    auto opened = openFolderToChange(path, true, "cannot create the folder", path);
    if (!opened) return opened.error();
    return {};
}

Status removeItem(const fs::path& path) {
    auto item = itemToChange(path, "cannot remove", path, true);
    if (!item) return item.error();
    if (const int code = removeTreeAt(item->folder.get(), item->name); code != 0)
        return posixError(code, "cannot remove", path);
    return {};
}

Status moveItem(const fs::path& from, const fs::path& to) {
    auto source = itemToChange(from, "cannot move", from, true);
    if (!source) return source.error();
    const std::string onto = "cannot move " + from.string() + " to";
    auto target = itemToChange(to, onto, to, false);
    if (!target) return target.error();
    struct stat st {};
    if (::fstatat(target->folder.get(), target->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return posixError(EEXIST, onto, to);
    if (::renameat(source->folder.get(), source->name.c_str(), target->folder.get(), target->name.c_str()) != 0)
        return posixError(errno, onto, to);
    return {};
}

Status removeFile(const fs::path& path) {
    auto item = itemToChange(path, "cannot remove", path, false);
    if (!item) return item.error();
    if (::unlinkat(item->folder.get(), item->name.c_str(), 0) != 0) return posixError(errno, "cannot remove", path);
    return {};
}

Status exchangeItems(const fs::path& first, const fs::path& second) {
    const std::string what = "cannot swap " + first.string() + " with";
    auto a = itemToChange(first, what, first, false);
    if (!a) return a.error();
    auto b = itemToChange(second, what, second, false);
    if (!b) return b.error();
    if (::renameat2(a->folder.get(), a->name.c_str(), b->folder.get(), b->name.c_str(), RENAME_EXCHANGE) != 0)
        return posixError(errno == ENOSYS ? EINVAL : errno, what, second);
    return {};
}

Result<fs::path> createUniqueFolder(const fs::path& folder, std::string_view prefix) {
    auto opened = openFolderToChange(folder, false, "cannot create a folder in", folder);
    if (!opened) return opened.error();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = std::string(prefix) + randomSuffix();
        if (::mkdirat(opened->get(), name.c_str(), 0700) == 0) return folder / name;
        if (errno != EEXIST) return posixError(errno, "cannot create", folder / name);
    }
    return posixError(EEXIST, "cannot create a folder in", folder);
}

Result<fs::path> moveAside(const fs::path& path) {
    auto item = itemToChange(path, "cannot move aside", path, true);
    if (!item) return item.error();
    auto aside = moveAsideAt(item->folder.get(), item->folderPath, item->name, "file");
    if (!aside) return aside.error();
    // Named as the caller named the file.
    fs::path named = path;
    named += aside->path.filename().string().substr(item->name.size());
    return named;
}

Result<fs::path> keepAside(const fs::path& path, std::string_view category, std::string_view what, const Error& why,
                           const std::optional<FileStamp>& judged, std::span<const std::string_view> companions) {
    if (!isUnusableFile(why)) {
        // Nothing there, or an error of the system (the process's own trouble, the device, a permission, a folder on
        // the way): the file may hold everything, and stays as it is.
        if (!isMissingFile(why) && !(why.code == ENOENT && !fileExists(path)))
            logEvent(category, std::string(what) + " cannot be read: " + why.message + "; left as it is");
        return why;
    }
    // Two lines, so that neither the reason nor the new name is lost where a log cuts long lines.
    logEvent(category, std::string(what) + " cannot be used: " + why.message);
    auto item = itemToChange(path, "cannot move aside", path, false);
    if (item) {
        // Only the file that was judged, looked at in the folder it is moved in: one written, replaced or removed
        // since the read (by another process, say) may be good, and is judged by the next read.
        struct stat st {};
        std::optional<FileStamp> there;
        if (::fstatat(item->folder.get(), item->name.c_str(), &st, 0) == 0) there = stampOf(st);
        if (there != judged) {
            logEvent(category, std::string(what) + " changed since it was read; left as it is");
            return Error{kFileErrorDomain, EAGAIN, path.string() + " changed since it was read"};
        }
    }
    auto aside = item ? moveAsideAt(item->folder.get(), item->folderPath, item->name, category, companions)
                      : Result<files_detail::MovedAside>(item.error());
    if (aside) {
        // Named as the caller named the file.
        fs::path named = path;
        named += aside->path.filename().string().substr(item->name.size());
        std::string with;
        for (const std::string& suffix : aside->companions) with += (with.empty() ? " (with its " : ", ") + suffix;
        logEvent(category, std::string(what) + " moved aside to " + named.string() + (with.empty() ? "" : with + ")"));
        return named;
    }
    logEvent(category, std::string(what) + " could not be moved aside: " + aside.error().message);
    return aside.error();
}

std::string withHomeRelativePaths(std::string_view text) {
    std::string home;
    {
        auto& state = homeState();
        std::lock_guard lock(state.mutex);
        if (!state.path) return std::string(text);
        home = normalPath(*state.path).string();
    }
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t found = text.find(home, at);
        if (found == std::string_view::npos) {
            out.append(text.substr(at));
            return out;
        }
        out.append(text.substr(at, found - at));
        at = found + home.size();
        // Only a whole folder name: "/home/a" in "/home/ab" is no path of the home.
        if (at < text.size() && text[at] == '/') {
            ++at;
        } else if (at < text.size() && text[at] != ' ' && text[at] != ':' && text[at] != ')' && text[at] != ',') {
            out.append(home);
        } else {
            out.append("the home folder");
        }
    }
}

Result<std::vector<std::string>> listDirectory(const fs::path& path) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return fsError(ec, "cannot list", path);
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fsError(ec, "cannot list", path);
        names.push_back(it->path().filename().string());
    }
    if (ec) return fsError(ec, "cannot list", path);
    std::sort(names.begin(), names.end());
    return names;
}

Result<FileAttributes> fileAttributes(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return posixError(errno, "cannot read the attributes of", path);
    FileAttributes attributes;
    attributes.size = static_cast<std::uint64_t>(st.st_size);
    attributes.isDirectory = S_ISDIR(st.st_mode);
    attributes.modificationDate =
        Date::fromUnix(static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
    return attributes;
}

}  // namespace platform
