#pragma once
// TAL4JCHelper: the reporter's supporting services. Class operations: RC4 and gzip/gunzip (tal4jc_cipher.h), the
// hardware address of "en0" and a Wi-Fi test. The one instance gathers the device environment once, at creation,
// and keeps the app user record (loaded from the store on first use, marked on a new calendar day or a new
// application version).

#include "TAL/tal4jc_cipher.h"
#include "TAL/tal4jc_event.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class TAL4JCHelper {
public:
    static std::shared_ptr<TAL4JCHelper> getInstance();
    static void resetForTesting();

    static void ChiperRC4(platform::Bytes& bytes) { tal4jcRc4(bytes); }
    static int GZip(const platform::Bytes& input, platform::Bytes* out) { return tal4jcGzip(input, out); }
    static int GUnzip(const platform::Bytes& input, platform::Bytes* out) { return tal4jcGunzip(input, out); }
    // "%02X:%02X:%02X:%02X:%02X:%02X" of the interface "en0", or the text of the step that failed.
    static std::string getMacAddress();
    // Whether "en0" has an IPv4 address and is not a loopback interface.
    static bool isWiFiAvailable();

    // The folder the jailbreak paths ("/Applications/Cydia.app", "/private/var/lib/apt/") are looked up under: the
    // file system root unless a test points it elsewhere. Read when the environment is gathered.
    static void setDeviceRootForTesting(std::optional<std::filesystem::path> root);

    TAL4JCHelper();

    const TAL4JCEnv& getEnv() const { return env_; }
    std::optional<TAL4JCUser> getUser();

private:
    TAL4JCEnv env_;
    std::mutex userMutex_;
    std::optional<TAL4JCUser> user_;
};

// The device's machine identifier (the uname machine of the device profile) and its device identifier (the one
// shared SlotUDID).
std::string tal4jcMachineIdentifier();
std::string tal4jcDeviceIdentifier();

// The name of the process's time zone: TZ (without a leading ':'), else the system's configured zone, else "UTC".
std::string tal4jcTimeZoneName();
// Whole seconds since 1970 of the next local midnight after `now`.
std::uint32_t tal4jcNextLocalMidnight(std::uint32_t now);
// Whether the two times fall on different local calendar dates.
bool tal4jcIsDifferentLocalDay(std::uint32_t a, std::uint32_t b);
