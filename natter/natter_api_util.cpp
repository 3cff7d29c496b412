/*
 * Builds and tests the URLs that two apps use to open each other, converts property lists to and
 * from bytes, and answers cached questions about the device. The URL functions build on
 * getNatterUrl and getAppUrl, so the two URL shapes are each defined in one place. The only state
 * kept here is the pair of caches, filled on first use. The string functions at the end prepare
 * their input and leave the percent coding to the platform.
 */
#include "natter/natter_api_util.h"

#include "platform/core/text.h"
#include "platform/plist/property_list.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"

namespace {

// The process-wide caches (main thread only, as the rest of the client).
struct Caches {
    double systemVersion = 0;  // read from the device while below 0.1
    int screenScale = -1;      // -1 until first asked, then 2 or 1
};

Caches& caches() {
    // Allocated once and not freed, so the caches stay usable while other static objects are being
    // destroyed at exit.
    static Caches* state = new Caches;
    return *state;
}

std::string replacePlusWithSpace(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '+') c = ' ';
    return out;
}

}  // namespace

bool NatterApiUtil::isiOS7plus() {
    auto& state = caches();
    // A version that reads as 0 is below the threshold and is asked for again on the next call;
    // any real version is asked for once.
    if (state.systemVersion < 0.1) state.systemVersion = platform::Device::current().systemVersionFloat();
    return state.systemVersion > 6.9;
}

bool NatterApiUtil::is2xScreen() {
    auto& state = caches();
    // Only a scale of exactly 2.0 is stored as 2. Any other scale, 3.0 included, is stored as 1
    // and answers NO.
    if (state.screenScale < 0) state.screenScale = platform::Screen::main().scale() == 2.0 ? 2 : 1;
    return state.screenScale == 2;
}

void NatterApiUtil::resetCachesForTesting() { caches() = Caches{}; }

std::optional<platform::Value> NatterApiUtil::propertyListFromData(const std::optional<platform::Bytes>& data) {
    if (!data) return std::nullopt;
    auto value = platform::readPropertyList(data->view());
    if (!value) return std::nullopt;
    return std::move(*value);
}

std::optional<platform::Bytes> NatterApiUtil::dataFromPropertyList(const std::optional<platform::Value>& plist) {
    if (!plist) return std::nullopt;
    auto bytes = platform::writePropertyList(*plist, platform::PlistFormat::Binary);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::optional<std::string> NatterApiUtil::getNatterUrl(const std::optional<std::string>& appId) {
    if (!appId) return std::nullopt;
    return "natapp://app/" + *appId + "/";
}

std::optional<std::string> NatterApiUtil::getNatterUrl(const std::optional<std::string>& appId,
                                                       const std::string& extraUrl) {
    auto url = getNatterUrl(appId);
    if (url && !extraUrl.empty()) *url += extraUrl;
    return url;
}

std::string NatterApiUtil::getAppUrl(const std::string& appId) { return appId + "://"; }

bool NatterApiUtil::isAppOpenUrl(const std::string& url, const std::optional<std::string>& appId) {
    if (!appId) return false;
    return url.rfind(getAppUrl(*appId), 0) == 0;
}

bool NatterApiUtil::isAppInstalled(const std::string& appId) {
    return platform::Application::shared().canOpenURL(getAppUrl(appId));
}

bool NatterApiUtil::launchApp(const std::string& appId) {
    return platform::Application::shared().openURL(getAppUrl(appId));
}

std::string NatterApiUtil::getAppUrlWithPlatformId(const std::string& appId) {
    return getAppUrl(appId) + kNatterPlatformIdPath;
}

bool NatterApiUtil::isNTAppSupportApi() { return platform::Application::shared().canOpenURL(kNatterApiProbeUrl); }

std::optional<std::string> NatterApiUtil::internal_getSDKVersion() {
    auto board = platform::Pasteboard::withName(kNatterSdkInfoPasteboardName, false);
    if (!board) return std::nullopt;
    auto plist = propertyListFromData(board->dataForPasteboardType(kNatterPasteboardType));
    if (!plist || !plist->isDictionary()) return std::nullopt;
    const platform::Value& version = (*plist)["version"];
    // A version stored as a number counts as missing, so getSDKVersion goes on to its fallback.
    if (!version.isString()) return std::nullopt;
    return *version.stringIf();
}

std::string NatterApiUtil::getSDKVersion() {
    if (auto version = internal_getSDKVersion()) return *version;
    return isNTAppSupportApi() ? "1.0" : "";
}

std::string rz_stringByEscapingForURLArgument(std::string_view text) {
    // "a b&c" becomes "a%20b%26c". A "%" is escaped as well, so text that is already escaped gets
    // escaped twice: "%20" becomes "%2520".
    return platform::percentEscape(text, kURLArgumentUnescaped);
}

std::string rz_stringByEscapingForURLArgumentOnly(std::string_view text) {
    // "%" and "&" are among the kept characters, so "a b&c" becomes "a%20b&c" and an existing
    // "%20" stays as it is.
    return platform::percentEscape(text, kURLArgumentOnlyUnescaped);
}

std::optional<std::string> rz_stringByUnescapingFromURLArgument(std::string_view text) {
    // The plus signs must go before decoding, or an escaped plus would turn into a space too:
    // "a+b%2Bc" gives "a b+c".
    return platform::percentUnescape(replacePlusWithSpace(text));
}

std::optional<std::string> rz_stringByEncodeByJsonAndUrlEncode(std::string_view text) {
    std::string spaced = replacePlusWithSpace(text);
    std::string out;
    out.reserve(spaced.size());
    for (std::size_t i = 0; i < spaced.size(); ++i) {
        // Both characters of the marker are consumed and one "%" is written, so "\x41+\X42"
        // becomes "%41 %42" and decodes to "A B". The bounds check lets a backslash at the very
        // end be copied unchanged.
        if (spaced[i] == '\\' && i + 1 < spaced.size() && (spaced[i + 1] == 'x' || spaced[i + 1] == 'X')) {
            out += '%';
            ++i;
        } else {
            out += spaced[i];
        }
    }
    return platform::percentUnescape(out);
}
