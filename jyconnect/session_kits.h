#pragma once
// The windows of the JY-connect session, as the session sees them: the SDK web window (KSUiKit), the web sign-in kit
// (KSLoginViewKit) and the head-picture crop kit (SetUserHeaderImageUiKit). The session makes them through factories
// that the window code installs; with no factory installed nothing is shown and the log says so (category
// "jyconnect").

#include "jyconnect/Common/api_response.h"

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/graphics/image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ViewController;
}

class KestrelOAuth;
class KSUiKit;

// What the session answers as the delegate of its web windows.
class KSWebViewKitDelegate {
public:
    virtual ~KSWebViewKitDelegate() = default;
    // Whether the window may load the URL.
    virtual bool webViewKitShouldStartLoad(KSUiKit& kit, const std::string& url) = 0;
    virtual void webViewKitDidLoadWithNetworkError(KSUiKit& kit) = 0;
};

// An SDK web window.
class KSUiKit {
public:
    virtual ~KSUiKit() = default;
    // Shows the page at the URL with the title in the window.
    virtual void popWebViewWnd(const std::string& url, const std::string& title,
                               std::weak_ptr<KSWebViewKitDelegate> delegate) = 0;
    // Closes the window.
    virtual void doClose() = 0;
};

// The head-picture crop kit.
class SetUserHeaderImageUiKit {
public:
    virtual ~SetUserHeaderImageUiKit() = default;
    virtual void popSetHeadImageViewWnd(std::weak_ptr<KestrelOAuth> session, const platform::ImagePtr& image,
                                        const std::string& fileName, const std::string& userNick) = 0;
    virtual std::shared_ptr<platform::ViewController> getHeadImageViewController(
        std::weak_ptr<KestrelOAuth> session, const platform::ImagePtr& image, const std::string& fileName,
        const std::string& userNick) = 0;
    virtual void setViewControllerResponse(const APIResponsePtr& response) = 0;
    virtual void setViewControllerData(const platform::Dictionary& data) = 0;
    virtual std::shared_ptr<platform::ViewController> headImageViewController() = 0;
    virtual void doClose() = 0;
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

class KSLoginViewKit;

// The owner of a web sign-in kit (the session): how the sign-in in the kit's window ended. The serial is the one the
// owner gave the kit.
class KSLoginViewDelegate {
public:
    virtual ~KSLoginViewDelegate() = default;
    // The kit's accessToken(), openId() and expirationDate() hold the result.
    virtual void loginViewKitDidSucceedLogin(KSLoginViewKit& kit, const std::optional<std::string>& serial) = 0;
    // The sign-in failed: no error when the user cancelled or refused, else the load or service error.
    virtual void loginViewKit(KSLoginViewKit& kit, const std::optional<platform::Error>& error,
                              const std::optional<std::string>& serial) = 0;
};

// The web sign-in kit: the sign-in page in the SDK web window. The session keeps one and re-arms it for each
// sign-in: clearData and setAuthorData (or a new kit), then setSerial, setNewloginDelegate, setExtraParams and
// openWithExtraParams.
class KSLoginViewKit {
public:
    virtual ~KSLoginViewKit() = default;
    // Forgets the result, the error page, the application login delegate, permissions and redirect URI.
    virtual void clearData() = 0;
    virtual void setAuthorData(const std::string& appId, const std::optional<std::string>& redirectURI,
                               const std::vector<std::string>& permissions) = 0;
    virtual void setSerial(const std::optional<std::string>& serial) = 0;
    virtual void setNewloginDelegate(std::weak_ptr<KestrelLoginDelegate> delegate) = 0;
    virtual void setExtraParams(const std::optional<platform::Dictionary>& extraParams) = 0;
    // Opens the sign-in page; NO when it cannot (no app id).
    virtual bool openWithExtraParams(const std::optional<platform::Dictionary>& extraParams) = 0;
    virtual std::optional<std::string> accessToken() const = 0;
    virtual std::optional<std::string> openId() const = 0;
    virtual std::optional<platform::Date> expirationDate() const = 0;
    // Whether an incoming URL is the result of a browser sign-in this kit started; taking it.
    virtual bool canHandleOpenURL(const std::string& url) = 0;
    virtual bool handleOpenURL(const std::string& url) = 0;
};

using KSUiKitFactory = std::function<std::shared_ptr<KSUiKit>(const std::string& appId)>;
using SetUserHeaderImageUiKitFactory = std::function<std::shared_ptr<SetUserHeaderImageUiKit>(const std::string& appId)>;
// Makes a sign-in kit (initWithAppId:redirectURI:permissions:loginDelegate:).
using KSLoginViewKitFactory = std::function<std::shared_ptr<KSLoginViewKit>(
    const std::string& appId, const std::optional<std::string>& redirectURI,
    const std::vector<std::string>& permissions, std::weak_ptr<KSLoginViewDelegate> loginDelegate)>;
// Installs the window factories (nullptr removes one).
void setKSUiKitFactory(KSUiKitFactory factory);
void setKSLoginViewKitFactory(KSLoginViewKitFactory factory);
void setSetUserHeaderImageUiKitFactory(SetUserHeaderImageUiKitFactory factory);
std::shared_ptr<KSUiKit> makeKSUiKit(const std::string& appId);
std::shared_ptr<SetUserHeaderImageUiKit> makeSetUserHeaderImageUiKit(const std::string& appId);
std::shared_ptr<KSLoginViewKit> makeKSLoginViewKit(const std::string& appId,
                                                   const std::optional<std::string>& redirectURI,
                                                   const std::vector<std::string>& permissions,
                                                   std::weak_ptr<KSLoginViewDelegate> loginDelegate);
