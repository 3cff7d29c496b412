#pragma once
// Small system services of the phone that the screens use.
//
// System sounds: short sound files (WAV, AIFF or CAF) registered once and played by their id without waiting. There is
// no loudspeaker here: every play is recorded as a "sound" event "play <file name>" (for example "play boy.wav").
// Creating a sound checks that the file exists and is one of those formats; playing an id that was never made (or was
// disposed of) does nothing, as on the platform.
//
// The network-activity indicator of the status bar is Application::setNetworkActivityIndicatorVisible
// (application.h); it logs its changes in the "screen" category.

#include "platform/core/result.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace platform {

using SystemSoundID = std::uint32_t;

inline constexpr const char* kSystemSoundErrorDomain = "SystemSound";
enum class SystemSoundError {
    FileNotFound = 1,     // no file at the path
    UnsupportedFile = 2,  // not a WAV, AIFF or CAF file, or unreadable
    BadURL = 3,           // not a file URL
    UnknownSound = 4,     // disposing of an id that was never made
};

// Registers the sound file and returns its id (ids are never reused).
Result<SystemSoundID> createSystemSound(const std::filesystem::path& file);
// The same from a file URL ("file:///path/to/boy.wav", percent escapes decoded; the host may be empty or
// "localhost").
Result<SystemSoundID> createSystemSoundWithURL(std::string_view fileURL);
// Plays the sound: logs "sound" "play <file name>". Unknown ids play nothing.
void playSystemSound(SystemSoundID sound);
Status disposeSystemSound(SystemSoundID sound);

}  // namespace platform
