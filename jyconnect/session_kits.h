#pragma once
// The windows of the JY-connect session, as the session sees them: the SDK web window (KSUiKit) and the head-picture
// crop kit (SetUserHeaderImageUiKit). The session makes them through factories that the window code installs; with
// no factory installed nothing is shown and the log says so (category "jyconnect").

#include "jyconnect/Common/api_response.h"

#include "platform/core/value.h"
#include "platform/graphics/image.h"

#include <functional>
#include <memory>
#include <string>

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

using KSUiKitFactory = std::function<std::shared_ptr<KSUiKit>(const std::string& appId)>;
using SetUserHeaderImageUiKitFactory = std::function<std::shared_ptr<SetUserHeaderImageUiKit>(const std::string& appId)>;
// Installs the window factories (nullptr removes one).
void setKSUiKitFactory(KSUiKitFactory factory);
void setSetUserHeaderImageUiKitFactory(SetUserHeaderImageUiKitFactory factory);
std::shared_ptr<KSUiKit> makeKSUiKit(const std::string& appId);
std::shared_ptr<SetUserHeaderImageUiKit> makeSetUserHeaderImageUiKit(const std::string& appId);
