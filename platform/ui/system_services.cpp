/*
 * Registers short sound files under numeric ids and turns playing one into a log entry. A file is
 * opened, recognised by its first bytes and, if it is a WAV, measured, all before the shared
 * registry is locked to store it under a fresh id. The URL form reduces its argument to a local
 * path and then takes the same route. Playing and disposing look the id up in that registry, whose
 * mutex guards both the table and the id counter.
 */
#include "platform/ui/system_services.h"

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

namespace {

struct Sound {
    std::filesystem::path file;
    // Stays empty for AIFF and CAF, which are accepted by their header alone; playing such a sound
    // logs the name without a length.
    std::optional<long long> milliseconds;  // a WAV's length
};

struct SoundRegistry {
    std::mutex mutex;
    std::map<SystemSoundID, Sound> sounds;
    SystemSoundID next = 4096;
};

SoundRegistry& registry() {
    // Built on first use and shared by every caller; the language makes that first construction
    // thread-safe, and the mutex inside covers what follows.
    static SoundRegistry r;
    return r;
}

Error soundError(SystemSoundError code, std::string message) {
    return Error{kSystemSoundErrorDomain, static_cast<std::int64_t>(code), std::move(message)};
}

// True for the headers of the formats the platform plays as system sounds.
bool isSoundFile(const std::string& head) {
    // The size test comes first because comparing at position 8 throws when the string is shorter
    // than that.
    if (head.size() >= 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WAVE") == 0) return true;
    if (head.size() >= 12 && head.compare(0, 4, "FORM") == 0 &&
        (head.compare(8, 4, "AIFF") == 0 || head.compare(8, 4, "AIFC") == 0)) {
        return true;
    }
    return head.size() >= 4 && head.compare(0, 4, "caff") == 0;
}

// Reads four bytes, lowest first, so 44 AC 00 00 gives 44100. Going through uint8_t keeps a byte
// above 127 from being sign-extended. The caller must make sure that at + 3 lies within the
// string.
std::uint32_t little32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// The length of a WAV file's sound in milliseconds, from its "fmt " and "data" chunks; nothing when the file is no
// readable WAV (a chunk missing or cut short, no byte rate).
std::optional<long long> wavMilliseconds(const RegularFile& file) {
    auto read = file.readAt(0, static_cast<std::size_t>(file.size()));
    if (!read) return std::nullopt;
    const std::string& bytes = read->str();
    std::uint32_t byteRate = 0;
    std::optional<std::uint32_t> dataSize;
    // Chunks start after the 12-byte RIFF header; each has a 4-byte id and a 4-byte size ahead of
    // its content.
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::string id = bytes.substr(at, 4);
        std::uint32_t size = little32(bytes, at + 4);
        // The subtraction cannot wrap, since the loop condition guarantees at + 8 bytes. Passing
        // this test also makes the read inside "fmt " below stay in range.
        if (size > bytes.size() - at - 8) return std::nullopt;
        if (id == "fmt " && size >= 16) byteRate = little32(bytes, at + 8 + 8);
        if (id == "data") dataSize = size;
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    if (!dataSize || byteRate == 0) return std::nullopt;
    // 88200 data bytes at 176400 bytes per second give 500 ms. The widening comes before the
    // multiplication, which would overflow 32 bits from about 4.3 million bytes on.
    return (long long)(*dataSize) * 1000 / byteRate;
}

}  // namespace

Result<SystemSoundID> createSystemSound(const std::filesystem::path& file) {
    // Only a regular file, opened without waiting (a pipe under the name is no sound file).
    auto opened = openRegularFile(file, kMaxSoundFileLength);
    if (!opened) return soundError(SystemSoundError::FileNotFound, "no sound file at " + file.string());
    auto headBytes = opened->readAt(0, 12);
    if (!headBytes) return soundError(SystemSoundError::UnsupportedFile, "cannot read " + file.string());
    const std::string& head = headBytes->str();
    if (!isSoundFile(head)) {
        return soundError(SystemSoundError::UnsupportedFile, file.string() + " is not a WAV, AIFF or CAF file");
    }
    std::optional<long long> milliseconds;
    if (head.compare(0, 4, "RIFF") == 0) {
        milliseconds = wavMilliseconds(*opened);
        if (!milliseconds) return soundError(SystemSoundError::UnsupportedFile, file.string() + " is not a readable WAV file");
    }
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    SystemSoundID id = r.next++;
    r.sounds[id] = Sound{file, milliseconds};
    return id;
}

Result<SystemSoundID> createSystemSoundWithURL(std::string_view fileURL) {
    constexpr std::string_view kScheme = "file://";
    if (!hasPrefixIgnoringCase(fileURL, kScheme)) {
        return soundError(SystemSoundError::BadURL, "not a file URL: " + std::string(fileURL));
    }
    std::string_view rest = fileURL.substr(kScheme.size());
    if (hasPrefixIgnoringCase(rest, "localhost/")) rest.remove_prefix(std::string_view("localhost").size());
    if (rest.empty() || rest.front() != '/') {
        return soundError(SystemSoundError::BadURL, "not a local file URL: " + std::string(fileURL));
    }
    // Decoding waits until the host has been checked, so an escaped slash cannot stand in for the
    // one that begins the path.
    auto path = percentUnescape(rest);
    if (!path) return soundError(SystemSoundError::BadURL, "bad percent escape in " + std::string(fileURL));
    return createSystemSound(std::filesystem::path(*path));
}

void playSystemSound(SystemSoundID sound) {
    std::string name;
    {
        // The lock covers the lookup and the copying of the name; the block ends before logging,
        // so the registry is not held during the log call.
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.sounds.find(sound);
        if (it == r.sounds.end()) return;
        name = it->second.file.filename().string();
        if (it->second.milliseconds) name += " (" + std::to_string(*it->second.milliseconds) + " ms)";
    }
    logEvent("sound", "play " + name);
}

Status disposeSystemSound(SystemSoundID sound) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // An id disposed of a second time is gone from the table and gets the same error as an unknown
    // one.
    if (r.sounds.erase(sound) == 0) {
        return soundError(SystemSoundError::UnknownSound, "no system sound " + std::to_string(sound));
    }
    return Status::success();
}

}  // namespace platform
