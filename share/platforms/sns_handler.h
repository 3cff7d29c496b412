#pragma once
// The share handler base (`RAVazivuSnsHandler`): keeps the application key and the application information for the
// platform handlers, asks the service for that information, and records shares that a platform completed itself.

#include "platform/core/value.h"
#include "share/client/entities.h"
#include "share/client/response_entity.h"

#include <memory>
#include <optional>
#include <string>

class RAVazivuSnsHandler {
public:
    static RAVazivuSnsHandler& shareInstance();

    const std::string& appkey() const { return appkey_; }
    void setAppkey(std::string key) { appkey_ = std::move(key); }

    // Asks the service for the application information (action 16, through the user manager).
    void requestAppInfo(RAVazivuCompletion completion);
    // Keeps the information, also in the disk cache under "appInfo"; nothing ignores it.
    void setAppInfo(const std::optional<platform::Dictionary>& info);
    // The information kept, else the cached one.
    std::optional<platform::Dictionary> appInfo() const;

    // Records a completed share at the service: the default data service's internal share with the one key,
    // "content" (the text, empty when none) and "sourceOpType" "3".
    void postOpWithText(const std::optional<std::string>& text, const std::string& snsName);

    // The picture of a share to the platform: the platform data's picture in the current bar entity, else the
    // social data's. (Pictures named by an image URL resource are not downloaded here.)
    static RAVazivuShareImage getShareImage(const std::shared_ptr<class RAVazivuData>& data, const std::string& key);

    // Hands a platform's outcome to the UI delegate (when it answers didFinishGetRAVazivuDataInViewController): the
    // share-UI result with the code and message, response type 5, view-controller type 3, data {key: ""}.
    static void handleUIDelegate(const std::shared_ptr<class RAVazivuUIDelegate>& delegate, const std::string& key,
                                 int code, const std::string& message,
                                 const std::optional<platform::Error>& error = std::nullopt);
    // Tells the service's UI delegate which platform was chosen (didSelectSocialPlatform, when it answers it).
    static void handleClickHandler(const std::shared_ptr<class RAVazivuControllerService>& service,
                                   const std::string& key);

    // At most `byteLength` UTF-8 bytes of the text, never splitting a character; the text itself for 0 or when it
    // is short enough; nothing for the empty text.
    static std::optional<std::string> subString(const std::string& text, std::size_t byteLength);

    // Forgets the key and information (tests).
    void reset();

private:
    RAVazivuSnsHandler() = default;
    std::string appkey_;
    std::optional<platform::Dictionary> appInfo_;
};
