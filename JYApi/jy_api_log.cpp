#include "JYApi/jy_api_log.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/runloop/clock.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uintmax_t kTrimAbove = 1048576;
constexpr std::uintmax_t kKeep = 524288;
constexpr std::size_t kPiece = 16384;

struct LogFile {
    std::mutex mutex;
    std::FILE* file = nullptr;
};

LogFile& logFile() {
    static LogFile* shared = new LogFile;
    return *shared;
}

struct LocalTime {
    std::tm tm{};
    int milliseconds = 0;
};

LocalTime localNow() {
    const double unixSeconds = platform::Clock::current() + 978307200.0;
    const double whole = std::floor(unixSeconds);
    LocalTime now;
    const std::time_t seconds = static_cast<std::time_t>(whole);
    localtime_r(&seconds, &now.tm);
    now.milliseconds = static_cast<int>(std::floor((unixSeconds - whole) * 1e6)) / 1000;
    return now;
}

// Opens the log for reading or appending without following a link, and only when it is a regular file: a link or
// anything else planted at its name is refused (-1, errno ELOOP or EINVAL), so nothing is written through it.
int openRegular(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Keeps the last kKeep bytes of an over-long log: they are read in pieces and written back with an atomic write, so
// a crash leaves the old log or the trimmed one.
void trim(const std::filesystem::path& log) {
    const int fd = openRegular(log, O_RDONLY);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::uintmax_t>(st.st_size) <= kTrimAbove) {
        ::close(fd);
        return;
    }
    std::string kept;
    kept.reserve(kKeep);
    off_t at = st.st_size - static_cast<off_t>(kKeep);
    std::vector<char> piece(kPiece);
    while (kept.size() < kKeep) {
        const ssize_t n = ::pread(fd, piece.data(), std::min<std::size_t>(kPiece, kKeep - kept.size()), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        kept.append(piece.data(), static_cast<std::size_t>(n));
        at += n;
    }
    ::close(fd);
    if (kept.size() == kKeep) (void)platform::writeFileAtomically(log, kept);
}

std::FILE* openLog() {
    if (!platform::Home::isSet()) return nullptr;
    const auto documents = platform::Home::documents();
    std::error_code error;
    std::filesystem::create_directories(documents, error);
    const auto log = documents / "JYApi.log";
    trim(log);
    const int fd = openRegular(log, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) {
        static bool told = false;  // under the log file's mutex
        const std::string why = errno == ELOOP || errno == EINVAL ? "it is a link or not a regular file" : std::strerror(errno);
        if (!told) platform::logEvent("jyapi", "not writing to " + log.string() + ": " + why);
        told = true;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "ab");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    const LocalTime now = localNow();
    std::fprintf(file, "\n\n\n\n\n********** BEGIN LOG ON %04d-%02d-%02d %02d:%02d:%02d **********\n",
                 now.tm.tm_year + 1900, now.tm.tm_mon + 1, now.tm.tm_mday, now.tm.tm_hour, now.tm.tm_min,
                 now.tm.tm_sec);
    return file;
}

}  // namespace

void JYApiLog(const char* file, int line, const char* format, ...) {
    assert(format && "JYApiLog needs a format");
    if (!format) return;
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, arguments);
    va_end(arguments);

    const LocalTime now = localNow();
    const std::string stamp =
        platform::format("%.4d-%.2d-%.2d:%.2d:%.2d:%.2d:%.3d", now.tm.tm_year + 1900, now.tm.tm_mon + 1,
                         now.tm.tm_mday, now.tm.tm_hour, now.tm.tm_min, now.tm.tm_sec, now.milliseconds);
    std::string base = file ? file : "";
    if (auto slash = base.rfind('/'); slash != std::string::npos) base.erase(0, slash + 1);
    if (base.size() > 63) base.resize(63);
    const std::string where = base.empty() ? std::string() : platform::format("%s:%d ", base.c_str(), line);

    platform::logEvent("jyapi", stamp + " -JYAPI- " + where + message);

    auto& shared = logFile();
    std::lock_guard lock(shared.mutex);
    if (!shared.file) shared.file = openLog();
    if (!shared.file) return;
    const std::string text = stamp + "-JYAPI- " + where + message + "\n";
    std::fwrite(text.data(), 1, text.size(), shared.file);
    std::fflush(shared.file);
}

void JYApiLogResetForTesting() {
    auto& shared = logFile();
    std::lock_guard lock(shared.mutex);
    if (shared.file) std::fclose(shared.file);
    shared.file = nullptr;
}
