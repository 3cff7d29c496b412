/*
 * Gathers helpers that describe the device, look up URL schemes, code tokens as hex text, build
 * query URLs, slide windows aside and find the front view controller, and converts app ids between
 * a decimal and a "JY" form. The window moves are relative, so each move out needs one move back
 * with the same exceptions. KXAppidConvert objects hold no result themselves: InitWithAppId()
 * fills one process-wide CKXAppidConvert record that the getters then read, so each call replaces
 * the result for all of them.
 */
#include "jyconnect/Common/ks_api_tool.h"

#include "platform/core/format.h"
#include "platform/core/text.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

platform::Dictionary KsApiTool::SDKInfo() {
    const auto& device = platform::Device::current();
    platform::Dictionary info;
    info.set("sdkv", "2.2");
    info.set("sdkp", "i");
    info.set("status_os", device.systemVersion());
    info.set("status_machine", KSOSDKdeviceMachine());
    info.set("status_version", platform::format("%d", platform::intValue(device.systemVersion())));
    return info;
}

std::string KsApiTool::KSOSDKdeviceMachine() {
    const auto& machine = platform::Device::current().machine();
    return machine.empty() ? "i386" : machine;
}

bool KsApiTool::isRegistSchemeInfoPlistFile(const std::optional<std::string>& scheme) {
    if (!scheme) return false;
    // The bundle's list skips URL types that are not dictionaries and scheme lists that are not arrays.
    const auto schemes = platform::Bundle::main().urlSchemes();
    return std::find(schemes.begin(), schemes.end(), *scheme) != schemes.end();
}

// Has three answers: nothing when "appSchema" is missing, "NO" when it is not a string or not
// registered, and "YES" when the bundle lists exactly that scheme.
std::optional<std::string> KsApiTool::jsIsRegistSchemeInfoPlistFile(const platform::Dictionary& params) {
    const auto* schema = params.find("appSchema");
    if (!schema) return std::nullopt;
    return isRegistSchemeInfoPlistFile(schema->stringIf() ? std::optional(*schema->stringIf()) : std::nullopt)
               ? "YES"
               : "NO";
}

std::optional<platform::Dictionary> KsApiTool::getAppDefinePath() {
    const auto* d = platform::Bundle::main().objectForInfoDictionaryKey("kestrelSDKResource").dictionaryIf();
    if (!d) return std::nullopt;
    return *d;
}

// Digits keep their low four bits, and letters of either case add 9 first: 'f' is 0x66, plus 9 is
// 0x6F, which gives 15, so "7f" yields 127. Characters are not checked to be hex; a length other
// than two yields 0.
int KsApiTool::NSString16toNSNumber(const std::string& twoDigits) {
    const auto units = platform::utf8ToUtf16(twoDigits);
    if (units.size() != 2) return 0;
    auto nibble = [](char16_t c) { return c < u':' ? (c & 0xF) : ((c + 9) & 0xF); };
    return (nibble(units[0]) << 4) | nibble(units[1]);
}

// Reverses encryAccessToken(): each pair of hex digits is XORed with the next key unit, and the
// key repeats when it runs out. "0304" with key "ab" gives 0x03^0x61='b' and 0x04^0x62='f', so
// "bf". An odd length or an empty key gives nothing; an empty key would also make the modulo below
// divide by zero.
std::optional<std::string> KsApiTool::decodeAccessToken(const std::optional<std::string>& token,
                                                        const std::optional<std::string>& key) {
    if (!token || !key || key->empty()) return std::nullopt;
    const auto units = platform::utf8ToUtf16(*token);
    const auto keyUnits = platform::utf8ToUtf16(*key);
    if (units.size() % 2 != 0) return std::nullopt;
    std::u16string out;
    for (std::size_t n = 0; n * 2 < units.size(); ++n) {
        const int v = NSString16toNSNumber(platform::utf16ToUtf8(units.substr(n * 2, 2)));
        const int k = keyUnits[n % keyUnits.size()];
        // Keeps the low eight bits, so each pair yields one character up to U+00FF.
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(v ^ k)));
    }
    return platform::utf16ToUtf8(out);
}

std::optional<std::string> KsApiTool::encryAccessToken(const std::optional<std::string>& text,
                                                       const std::optional<std::string>& key) {
    if (!text || !key || key->empty()) return std::nullopt;
    const auto units = platform::utf8ToUtf16(*text);
    const auto keyUnits = platform::utf8ToUtf16(*key);
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const unsigned v = units[i] ^ keyUnits[i % keyUnits.size()];
        // Results below 16 get a leading zero, because decodeAccessToken() cuts the text into
        // pairs. That layout holds as long as the XOR result is at most 0xFF.
        out += platform::format(v > 15 ? "%x" : "0%x", v);
    }
    return out;
}

std::string KsApiTool::random16Str() {
    auto random = [] {
        const auto bytes = platform::randomBytes(4);
        std::uint32_t r = 0;
        std::memcpy(&r, bytes.data(), 4);
        return r;
    };
    // Gives an even length from 2 to 16: a remainder of 3 makes 8 digits. Each digit then takes
    // the low four bits of a fresh random number.
    const std::uint32_t length = 2 * (random() % 8) + 2;
    std::string key;
    for (std::uint32_t i = 0; i < length; ++i) key += platform::format("%x", random() & 0xF);
    return key;
}

std::string KsApiTool::seq() {
    static std::atomic<std::uint32_t> counter{0};
    // The atomic increment gives concurrent callers different numbers. Counting starts at "1" in
    // each process and wraps to "0" after 4294967295.
    return platform::format("%u", ++counter);
}

float KsApiTool::systemVersion() { return platform::Device::current().systemVersionFloat(); }

// Starts with "?" whatever the base holds, unlike KestrelRequest::serializeURL(), so the base must
// not carry a query yet. Keys go in unescaped, and a value that is not a string leaves just
// "key=".
std::optional<std::string> KsApiTool::GetURLWithParam(const std::optional<std::string>& base,
                                                      const platform::Dictionary& params) {
    if (!base) return std::nullopt;
    static const std::string unescaped = std::string(platform::kAsciiLettersAndDigits) + "-._~'@";
    std::string url = *base;
    bool first = true;
    for (const auto& [key, value] : params) {
        url += first ? "?" : "&";
        first = false;
        url += key + "=";
        if (const auto* s = value.stringIf()) url += platform::percentEscape(*s, unescaped);
    }
    return url;
}

// Judges a window by the start of its description text, so a class whose name merely begins with
// one of these is held back as well.
bool KsApiTool::isSlidableWindow(const platform::Window& window) {
    const std::string description = window.description();
    for (const char* prefix : {"<UITextEffectsWindow", "<_UIAlertNormalizingOverlayWindow", "<_UIAlertOverlayWindow"}) {
        if (description.starts_with(prefix)) return false;
    }
    return true;
}

namespace {

// Shifts each frame by one screen width from where it stands now. On a 375-wide screen x goes from
// 0 to 375 and back to 0, but two moves out in a row reach 750 and need two moves back.
void slideWindows(const std::vector<std::shared_ptr<platform::Window>>& except, bool animated, double direction) {
    const double width = platform::Screen::main().bounds().width();
    for (const auto& window : platform::Application::shared().windows()) {
        if (!window || std::find(except.begin(), except.end(), window) != except.end()) continue;
        if (!KsApiTool::isSlidableWindow(*window)) continue;
        auto frame = window->frame();
        frame.origin.x += direction * width;
        if (animated) {
            KsApiTool::MoveWindowAnimation(window, 0, frame, KsApiTool::kSlideSeconds);
        } else {
            window->setFrame(frame);
        }
    }
}

}  // namespace

void KsApiTool::MoveAllWindowOutOfScreen(const std::vector<std::shared_ptr<platform::Window>>& except,
                                         bool animated) {
    slideWindows(except, animated, 1);
}

void KsApiTool::MoveAllWindowIntoScreen(const std::vector<std::shared_ptr<platform::Window>>& except, bool animated) {
    slideWindows(except, animated, -1);
}

// Only animationId 0 moves the window; with another id the animation block changes nothing. The
// block holds its own shared pointer, so the window outlives the caller's reference.
void KsApiTool::MoveWindowAnimation(const std::shared_ptr<platform::Window>& window, int animationId,
                                    const platform::Rect& rect, double seconds) {
    platform::View::animate(seconds, [window, animationId, rect] {
        if (animationId == 0 && window) window->setFrame(rect);
    });
}

// ---- app ids ----

namespace {

// The exception rows (mobile-JY id, connect id), ended by zeros.
constexpr CKXAppidConvert::Row kAppIdTable[] = {
    {0x25397024u, 100393032u}, {0x8990AC34u, 100393033u}, {0x8E307830u, 100393034u},
    {0x6BF159C6u, 100383649u}, {0x17E59D9Fu, 201293u},    {0, 0},
};

}  // namespace

const CKXAppidConvert::Row* CKXAppidConvert::GetAppIdTable() { return kAppIdTable; }

CKXAppidConvert& CKXAppidConvert::shared() {
    static CKXAppidConvert record;
    return record;
}

// Accepts up to ten decimal digits. Null is refused, but an empty string passes, and
// InitWithAppId() then reads it as 0.
int CKXAppidConvert::IsConnectionAppId(const char* text) {
    if (!text) return 0;
    const std::size_t length = std::strlen(text);
    if (length > 10) return 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
    }
    return 1;
}

int CKXAppidConvert::IsMJYAppId(const char* text) {
    if (!text || std::strlen(text) != 10 || text[0] != 'J' || text[1] != 'Y') return 0;
    for (int i = 2; i < 10; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return 0;
    }
    return 1;
}

int CKXAppidConvert::InitWithAppId(const char* text) {
    // Both texts are emptied first, so a rejected id leaves no earlier result behind and the
    // getters return nothing.
    connection_[0] = 0;
    mjy_[0] = 0;
    unsigned c = 0, m = 0;
    if (IsConnectionAppId(text)) {
        if (std::sscanf(text, "%u", &c) != 1) c = 0;
        // Outside the table both forms are the same number: 100000 pairs with JY000186A0. A table
        // row overrides that, so 201293 pairs with JY17E59D9F. The scan stops at the closing zero
        // row.
        m = c;
        for (const Row* row = GetAppIdTable(); row->connection != 0; ++row) {
            if (row->connection == c) {
                m = row->mjy;
                break;
            }
        }
    } else if (IsMJYAppId(text)) {
        // Skips the "JY" prefix and reads the eight hex digits, then applies the same table in the
        // other direction: JY17E59D9F gives 201293.
        if (std::sscanf(text + 2, "%x", &m) != 1) m = 0;
        c = m;
        for (const Row* row = GetAppIdTable(); row->mjy != 0; ++row) {
            if (row->mjy == m) {
                c = row->connection;
                break;
            }
        }
    } else {
        return 0;
    }
    std::snprintf(connection_, sizeof connection_, "%u", c);
    std::snprintf(mjy_, sizeof mjy_, "JY%08X", m);
    return 1;
}

bool KXAppidConvert::InitWithAppId(const std::optional<std::string>& appId) {
    // A missing id is passed on as null, which is rejected but still clears the shared record.
    return CKXAppidConvert::shared().InitWithAppId(appId ? appId->c_str() : nullptr) != 0;
}

std::optional<std::string> KXAppidConvert::GetConnectionAppId() const {
    const auto& record = CKXAppidConvert::shared();
    if (record.connectionAppId()[0] == 0) return std::nullopt;
    return std::string(record.connectionAppId());
}

std::optional<std::string> KXAppidConvert::GetMJYAppId() const {
    const auto& record = CKXAppidConvert::shared();
    // Testing the connection id is enough, since InitWithAppId() fills or empties both texts
    // together.
    if (record.connectionAppId()[0] == 0) return std::nullopt;
    return std::string(record.mjyAppId());
}

// Follows the chain of presented controllers to its end; null in gives null out. A navigation
// controller is replaced by its last controller only when it was itself presented, so one passed
// in that presents nothing is returned as it is.
std::shared_ptr<platform::ViewController> KsApiTool::topViewController(
    const std::shared_ptr<platform::ViewController>& controller) {
    auto top = controller;
    while (top) {
        auto presented = top->presentedViewController();
        if (!presented) break;
        top = presented;
        // A navigation controller that presents nothing itself stands for its last controller.
        if (auto* navigation = dynamic_cast<platform::NavigationController*>(presented.get());
            navigation && !presented->presentedViewController()) {
            // The loop goes on from this controller, so anything it presents is followed too. A
            // navigation controller without controllers stays the result.
            if (auto last = navigation->topViewController()) top = last;
        }
    }
    return top;
}
