#include "JYApi/jy_api_log.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/runloop/clock.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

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

// Keeps the last kKeep bytes of an over-long log, copied in pieces through the temporary file.
void trim(const std::filesystem::path& log, const std::filesystem::path& temp) {
    std::error_code error;
    const auto size = std::filesystem::file_size(log, error);
    if (error || size <= kTrimAbove) return;
    std::filesystem::remove(temp, error);
    {
        std::ifstream in(log, std::ios::binary);
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!in || !out) return;
        in.seekg(static_cast<std::streamoff>(size - kKeep));
        std::vector<char> piece(kPiece);
        std::uintmax_t left = kKeep;
        while (left > 0 && in) {
            const auto chunk = static_cast<std::streamsize>(std::min<std::uintmax_t>(left, kPiece));
            in.read(piece.data(), chunk);
            out.write(piece.data(), in.gcount());
            left -= static_cast<std::uintmax_t>(in.gcount());
        }
    }
    if (std::filesystem::remove(log, error)) {
        std::filesystem::rename(temp, log, error);
    } else {
        std::filesystem::remove(temp, error);
    }
}

std::FILE* openLog() {
    if (!platform::Home::isSet()) return nullptr;
    const auto documents = platform::Home::documents();
    std::error_code error;
    std::filesystem::create_directories(documents, error);
    const auto log = documents / "JYApi.log";
    trim(log, documents / "JYApiTemp.log");
    std::FILE* file = std::fopen(log.c_str(), "ab");
    if (!file) return nullptr;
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
