#pragma once
// Small tools of the JY-connect client: the SDK information every request carries, the URL scheme check, the
// access-token hex/XOR codec and the random token key, the slide of the application's windows while an SDK window is
// shown, the one query appender (KsApiTool and URLTools share it), and the app-id conversion (KXAppidConvert).

#include "platform/core/value.h"
#include "platform/graphics/geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ViewController;
class Window;
}

class KsApiTool {
public:
    // {"sdkv": "2.2", "sdkp": "i", "status_os", "status_machine", "status_version"}, built anew on each call.
    static platform::Dictionary SDKInfo();
    // The device profile's machine identifier; "i386" when it is unknown (empty).
    static std::string KSOSDKdeviceMachine();
    // Whether the application declares the URL scheme (Info.plist CFBundleURLTypes / CFBundleURLSchemes).
    static bool isRegistSchemeInfoPlistFile(const std::optional<std::string>& scheme);
    // nothing without "appSchema"; else "YES" or "NO" by isRegistSchemeInfoPlistFile.
    static std::optional<std::string> jsIsRegistSchemeInfoPlistFile(const platform::Dictionary& params);
    // The Info.plist dictionary under "kestrelSDKResource", or nothing.
    static std::optional<platform::Dictionary> getAppDefinePath();

    static std::optional<std::string> decodeAccessToken(const std::optional<std::string>& token,
                                                        const std::optional<std::string>& key);
    static std::optional<std::string> encryAccessToken(const std::optional<std::string>& text,
                                                       const std::optional<std::string>& key);
    static int NSString16toNSNumber(const std::string& twoDigits);
    static std::string random16Str();
    // "1", "2", ... (process-wide counter).
    static std::string seq();
    static float systemVersion();

    // The base followed by "?k=v&k=v" in the dictionary's order; keys as they are, values percent-escaped (UTF-8)
    // keeping only letters, digits and "-._~'@". Nothing for a missing base; an empty dictionary gives the base.
    static std::optional<std::string> GetURLWithParam(const std::optional<std::string>& base,
                                                      const platform::Dictionary& params);

    // The controller at the top of the presentation chain that starts at `controller`: presented controllers are
    // followed, and a presented navigation controller gives its top (last) controller. Nothing for nothing.
    static std::shared_ptr<platform::ViewController> topViewController(
        const std::shared_ptr<platform::ViewController>& controller);

    // Whether the window slide moves a window: not when its description begins "<UITextEffectsWindow",
    // "<_UIAlertNormalizingOverlayWindow" or "<_UIAlertOverlayWindow" (the system's own windows over the application:
    // the alerts and the open-in menu here, platform::Window::systemClassName).
    static bool isSlidableWindow(const platform::Window& window);
    // Slide every window of the application (except those given and those that are not slidable) right by the screen
    // width, or back.
    static void MoveAllWindowOutOfScreen(const std::vector<std::shared_ptr<platform::Window>>& except, bool animated);
    static void MoveAllWindowIntoScreen(const std::vector<std::shared_ptr<platform::Window>>& except, bool animated);
    // One animated frame change: the frame is set only for animation id 0.
    static void MoveWindowAnimation(const std::shared_ptr<platform::Window>& window, int animationId,
                                    const platform::Rect& rect, double seconds);
    // The slide's duration: single-precision 0.3 widened to double.
    static constexpr double kSlideSeconds = static_cast<double>(0.3f);
};

// URLTools GetURLWithParam is the same function.
class URLTools {
public:
    static std::optional<std::string> GetURLWithParam(const std::optional<std::string>& base,
                                                      const platform::Dictionary& params) {
        return KsApiTool::GetURLWithParam(base, params);
    }
};

// The conversion between a connect app id (decimal, at most ten digits) and a mobile-JY app id ("JY" and eight
// hexadecimal digits). One shared record (main thread only).
class CKXAppidConvert {
public:
    static int IsConnectionAppId(const char* text);
    static int IsMJYAppId(const char* text);
    int InitWithAppId(const char* text);

    static CKXAppidConvert& shared();
    const char* connectionAppId() const { return connection_; }
    const char* mjyAppId() const { return mjy_; }

    struct Row {
        std::uint32_t mjy;
        std::uint32_t connection;
    };
    // The exception table, ended by a row of zeros.
    static const Row* GetAppIdTable();

private:
    char connection_[12] = {};
    char mjy_[12] = {};
};

class KXAppidConvert {
public:
    bool InitWithAppId(const std::optional<std::string>& appId);
    std::optional<std::string> GetConnectionAppId() const;
    std::optional<std::string> GetMJYAppId() const;
};
