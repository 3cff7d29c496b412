#pragma once
// The windows of the JY-connect session, as the session sees them: the owner protocols of the SDK web window
// (`KSWebViewKitDelegate`), of the web sign-in kit (`KSLoginViewDelegate`) and of the head-picture screen
// (`setHeadImageDelegate`), and the factories of the kits the session holds (KSUiKit, KSLoginViewKit,
// SetUserHeaderImageUiKit; jyconnect/screens/). Without an installed factory the session gets the real kit; tests
// install stand-ins (the kits' operations are virtual).

#include "jyconnect/Common/api_response.h"

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/graphics/image.h"
#include "platform/net/url_request.h"
#include "platform/ui/application.h"
#include "platform/web/web_view.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ViewController;
}

class KSUiKit;
class KSWebViewKit;
class KSLoginViewKit;
class SetUserHeaderImageUiKit;
class KestrelLoginDelegate;

// The owner of an SDK web window. Every operation is optional: the answers default to "not implemented".
class KSWebViewKitDelegate {
public:
    virtual ~KSWebViewKitDelegate() = default;
    // The window's page screen was closed; the error is the page's last load error.
    virtual void webViewKitDidFinishedWithError(KSWebViewKit& kit, const std::optional<platform::Error>& error) {
        (void)kit, (void)error;
    }
    // A load was cancelled (URL error -999).
    virtual void webViewKitDidLoadWithContentError(KSWebViewKit& kit, const platform::Error& error) {
        (void)kit, (void)error;
    }
    // Any other load failure (an interrupted frame load is not reported).
    virtual void webViewKitDidLoadWithNetworkError(KSWebViewKit& kit, const platform::Error& error) {
        (void)kit, (void)error;
    }
    // Whether a navigation that is not a bridge call may load (nothing: yes).
    virtual std::optional<bool> webViewKitShouldStartLoad(KSWebViewKit& kit, const platform::URLRequest& request,
                                                          platform::WebViewNavigationType navigationType) {
        (void)kit, (void)request, (void)navigationType;
        return std::nullopt;
    }
    // Whether the window's page screen may turn to the orientation (nothing: yes).
    virtual std::optional<bool> webViewKitShouldAutorotate(KSWebViewKit& kit,
                                                           platform::InterfaceOrientation orientation) {
        (void)kit, (void)orientation;
        return std::nullopt;
    }
};

// The owner of a web sign-in kit (the session): how the sign-in in the kit's window ended. The serial is the one the
// owner gave the kit (for a browser sign-in: the callback's).
class KSLoginViewDelegate {
public:
    virtual ~KSLoginViewDelegate() = default;
    // The kit's accessToken(), openId() and expirationDate() hold the result.
    virtual void loginViewKitDidSucceedLogin(KSLoginViewKit& kit, const std::optional<std::string>& serial) = 0;
    // The sign-in failed: no error when the user cancelled or refused, else the load or service error.
    virtual void loginViewKit(KSLoginViewKit& kit, const std::optional<platform::Error>& error,
                              const std::optional<std::string>& serial) = 0;
};

// The owner of the head-picture screen (the session). Both operations are optional (responds... tells).
class setHeadImageDelegate {
public:
    virtual ~setHeadImageDelegate() = default;
    // Starts the upload of the cropped picture; the sequence number of the request, -1 when none was started.
    virtual int didFinishedSetUserLocalPic(platform::ViewController& screen, const platform::ImagePtr& image,
                                           const std::string& fileName) {
        (void)screen, (void)image, (void)fileName;
        return -1;
    }
    // The screen is finished (cancelled, or done after an upload); the owner closes it.
    virtual bool didCancelled(int seq) {
        (void)seq;
        return false;
    }
    virtual bool respondsToDidFinishedSetUserLocalPic() const { return false; }
    virtual bool respondsToDidCancelled() const { return false; }
};

// Who hears how a sign-in ended: the session itself (it then tells the page and the application) or an application
// object. The three outcomes are required; the permission question is optional (nothing: keep the permissions).
class KestrelLoginDelegate {
public:
    virtual ~KestrelLoginDelegate() = default;
    virtual void kestrelDidLogin() = 0;
    // `cancelled` when the user cancelled.
    virtual void kestrelDidNotLogin(bool cancelled) = 0;
    virtual void kestrelDidNotNetWork() = 0;
    virtual std::optional<std::vector<std::string>> getAuthorizedPermissions(
        const std::vector<std::string>& permissions, const std::optional<platform::Dictionary>& extraParams) {
        (void)permissions, (void)extraParams;
        return std::nullopt;
    }
};

using KSUiKitFactory = std::function<std::shared_ptr<KSUiKit>(const std::string& appId)>;
using SetUserHeaderImageUiKitFactory = std::function<std::shared_ptr<SetUserHeaderImageUiKit>(const std::string& appId)>;
// Makes a sign-in kit (initWithAppId:redirectURI:permissions:loginDelegate:).
using KSLoginViewKitFactory = std::function<std::shared_ptr<KSLoginViewKit>(
    const std::string& appId, const std::optional<std::string>& redirectURI,
    const std::vector<std::string>& permissions, std::weak_ptr<KSLoginViewDelegate> loginDelegate)>;
// Installs a factory (nullptr goes back to the real kits).
void setKSUiKitFactory(KSUiKitFactory factory);
void setKSLoginViewKitFactory(KSLoginViewKitFactory factory);
void setSetUserHeaderImageUiKitFactory(SetUserHeaderImageUiKitFactory factory);
std::shared_ptr<KSUiKit> makeKSUiKit(const std::string& appId);
std::shared_ptr<SetUserHeaderImageUiKit> makeSetUserHeaderImageUiKit(const std::string& appId);
std::shared_ptr<KSLoginViewKit> makeKSLoginViewKit(const std::string& appId,
                                                   const std::optional<std::string>& redirectURI,
                                                   const std::vector<std::string>& permissions,
                                                   std::weak_ptr<KSLoginViewDelegate> loginDelegate);
