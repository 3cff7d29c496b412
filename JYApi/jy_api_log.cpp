#include "JYApi/jy_api_log.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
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

#include <unistd.h>

namespace {

constexpr std::uintmax_t kTrimAbove = 1048576;
constexpr std::uintmax_t kKeep = 524288;
constexpr std::size_t kPiece = 16384;

struct LogFile {
    std::mutex mutex;
    std::FILE* file = nullptr;
    bool refusalTold = false;  // a log that cannot be opened is said once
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

// Keeps the last kKeep bytes of an over-long log: they are read in pieces and written back with an atomic write, so
// a crash leaves the old log or the trimmed one.
void trim(const std::filesystem::path& log) {
    // Only a regular file at the log's name, never through a link, and without waiting on a planted pipe.
    const auto file = platform::openRegularFile(log, platform::kAnyFileLength, platform::LinkAtName::Refuse);
    if (!file || file->size() <= kTrimAbove) return;
    std::string kept;
    kept.reserve(kKeep);
    std::uint64_t at = file->size() - kKeep;
    while (kept.size() < kKeep) {
        const auto piece = file->readAt(at, std::min<std::size_t>(kPiece, kKeep - kept.size()));
        if (!piece || piece->empty()) break;
        kept.append(piece->str());
        at += piece->size();
    }
    if (kept.size() == kKeep) (void)platform::writeFileAtomically(log, kept);
}

std::FILE* openLog() {
    if (!platform::Home::isSet()) return nullptr;
    const auto documents = platform::Home::documents();
    (void)platform::createDirectories(documents);
    const auto log = documents / "JYApi.log";
    trim(log);
    // Never through a link (at its name or at a folder of its path) and only into a regular file of its own.
    const auto judged = platform::fileStamp(log);
    auto opened = platform::openFileForAppending(log);
    auto& shared = logFile();  // its mutex is held
    // Something at its name that can never be the log (a folder, a pipe, a link, a file with another hard link) is
    // kept aside, like every file of the program's own that cannot be used, and a new log made in its place; tried
    // once a process, as the refusal is told once.
    if (!opened && !shared.refusalTold && platform::isUnusableFile(opened.error()) &&
        platform::keepAside(log, "jyapi", "the JY log", opened.error(), judged)) {
        opened = platform::openFileForAppending(log);
    }
    if (!opened) {
        if (!shared.refusalTold)
            platform::logEvent("jyapi", "not writing to " + log.string() + ": " + opened.error().message);
        shared.refusalTold = true;
        return nullptr;
    }
    const int fd = *opened;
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
    shared.refusalTold = false;
}
