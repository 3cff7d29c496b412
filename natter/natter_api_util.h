#pragma once
// NatterApiUtil: the small helpers of the Natter client: the system-version and screen tests (cached), binary
// property-list coding, the URLs of the exchange and the Natter app's SDK version probe. Also the four URL-argument
// string operations the client offers (the `rz_` family), thin wrappers over the platform's percent escapes.
//
// URLs ("%@" is the app id):
//   "natapp://app/%@/"                 the Natter app, for this app id (open, installed test)
//   "natapp://app/%@/sendreq/?"        after a request was written;  ".../sendresp/?" after an answer
//   "%@://"                            the application's own URL prefix (incoming test, installed test, launch)
//   "%@://platformId=natter"           the application's URL that names the Natter platform
//   "natter://"                        does the Natter app support the API

#include "platform/core/value.h"

#include <optional>
#include <string>
#include <string_view>

// The version of the client, written as "sdkver" and answered by NTApi::getApiVersion.
inline constexpr const char* kNatterSdkVersion = "1.4.2";
// The pasteboard the Natter app publishes its SDK version on ({"version": ...}); opened without creating it.
inline constexpr const char* kNatterSdkInfoPasteboardName = "natter_sdk_infomation";
// The pasteboard type of every Natter pasteboard item.
inline constexpr const char* kNatterPasteboardType = "content";
inline constexpr const char* kNatterApiProbeUrl = "natter://";
inline constexpr const char* kNatterPlatformIdPath = "platformId=natter";

class NatterApiUtil {
public:
    // YES when the system version, read as a number from its leading digits, is above 6.9 ("7.0" counts, "6.1" does
    // not). The version is read from the device once and cached.
    static bool isiOS7plus();
    // YES when the main screen's scale is 2.0; cached.
    static bool is2xScreen();
    // Forgets both caches (tests switch device profiles).
    static void resetCachesForTesting();

    // The decoded property list, or nothing (also for absent bytes).
    static std::optional<platform::Value> propertyListFromData(const std::optional<platform::Bytes>& data);
    // The binary property-list encoding, or nothing (also for an absent value or one a property list cannot hold).
    static std::optional<platform::Bytes> dataFromPropertyList(const std::optional<platform::Value>& plist);

    // "natapp://app/<appId>/"; nothing for an absent app id.
    static std::optional<std::string> getNatterUrl(const std::optional<std::string>& appId);
    // That URL followed by `extraUrl` when it is not empty.
    static std::optional<std::string> getNatterUrl(const std::optional<std::string>& appId,
                                                   const std::string& extraUrl);
    // "<appId>://".
    static std::string getAppUrl(const std::string& appId);
    // Whether the URL begins with "<appId>://"; NO for an absent app id.
    static bool isAppOpenUrl(const std::string& url, const std::optional<std::string>& appId);
    // Can the platform open, or open, "<appId>://".
    static bool isAppInstalled(const std::string& appId);
    static bool launchApp(const std::string& appId);
    // "<appId>://platformId=natter".
    static std::string getAppUrlWithPlatformId(const std::string& appId);
    // Whether the platform can open "natter://".
    static bool isNTAppSupportApi();
    // "version" of the dictionary on "natter_sdk_infomation"; nothing when the pasteboard, its content or a text
    // version is missing.
    static std::optional<std::string> internal_getSDKVersion();
    // internal_getSDKVersion when present; otherwise "1.0" when isNTAppSupportApi, else "".
    static std::string getSDKVersion();
};

// ---- URL arguments ----
// rz_stringByEscapingForURLArgument keeps these ASCII characters and escapes every other UTF-8 byte as "%XX".
inline constexpr std::string_view kURLArgumentUnescaped =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~";
// rz_stringByEscapingForURLArgumentOnly keeps every printable ASCII character except the ones that are never legal
// in a URL; it escapes controls, space, DEL, non-ASCII bytes and  " < > \ ^ ` { | }
inline constexpr std::string_view kURLArgumentOnlyUnescaped =
    "!#$%&'()*+,-./0123456789:;=?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_abcdefghijklmnopqrstuvwxyz~";

std::string rz_stringByEscapingForURLArgument(std::string_view text);
std::string rz_stringByEscapingForURLArgumentOnly(std::string_view text);
// Every "+" becomes a space, then percent escapes are decoded as UTF-8; nothing when an escape is malformed or the
// bytes are not UTF-8.
std::optional<std::string> rz_stringByUnescapingFromURLArgument(std::string_view text);
// Every "+" becomes a space, every "\x" or "\X" becomes "%", then percent escapes are decoded as UTF-8; nothing when
// that fails.
std::optional<std::string> rz_stringByEncodeByJsonAndUrlEncode(std::string_view text);
