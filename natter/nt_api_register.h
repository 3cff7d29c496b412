#pragma once
// NTApiRegister: the registration record the Natter app reads, kept on the persistent named pasteboard
// "natter_register" as a binary property list of a dictionary from app id to that app's record:
//
//   "appIcon"            the bytes of the application's icon file (left out when none can be read)
//   "appIdentifier"      the bundle's CFBundleIdentifier, when present
//   "appName"            CFBundleDisplayName when present and not empty, else CFBundleName when present
//   "firstLaunchTime"    kept from this app id's previous record, else the current time
//   "laststLaunchTime"   the current time
//   "appID"              the app id
//   "appDescriptionSDK"  the description, only when it has 1 to 1024 characters
// Times are whole seconds since 1970 of the platform clock, written with "%ld". Other apps' entries stay.
//
// The icon: from the bundle's CFBundleIconFiles the first name with "@2x" on a 2x screen (the first without it on
// other screens), the last entry when none matches; else CFBundleIconFile; else "Icon@2x.png" or "Icon.png". When
// that file cannot be read, "Icon.png" is tried once more.

#include "platform/core/value.h"
#include "platform/foundation/bundle.h"
#include "platform/system/pasteboard.h"

#include <memory>
#include <optional>
#include <string>

inline constexpr std::size_t kNTMaxRegisterDescriptionLength = 1024;

class NTApiRegister {
public:
    static std::string getRegisterPasteboardName() { return "natter_register"; }
    // The decoded dictionary on the pasteboard, or nothing.
    static std::optional<platform::Dictionary> getRegisterDictionary(const std::shared_ptr<platform::Pasteboard>& board);
    // The path of the icon file chosen as above, or nothing when the bundle has no information dictionary.
    static std::optional<std::string> getIconString();
    // The new record of the app id, from the previous one (for "firstLaunchTime").
    static platform::Dictionary buildAppDictionary(const std::string& appId,
                                                   const std::optional<platform::Dictionary>& oldAppDictionary);
    static bool registerApp(const std::optional<std::string>& appId);
    // Writes the record; NO for an absent app id, or when the pasteboard cannot be had, encoded or written.
    static bool registerApp(const std::optional<std::string>& appId, const std::optional<std::string>& description);

    // The bundle the record is read from (the main bundle unless a test sets another; nullptr goes back to it).
    static void setBundleForTesting(std::shared_ptr<const platform::Bundle> bundle);
};
