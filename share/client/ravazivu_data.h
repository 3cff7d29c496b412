#pragma once
// The public share objects of the share-service client: the social data that a share works on (`RAVazivuData`), the
// data service that runs shares on it (`RAVazivuDataService`) and the result record every completion receives
// (`RAVazivuResponseEntity`).
//
// What is here so far is what the application's launch needs: the application key and the shared objects. The
// share service's requests (the application information that setting the key asks for, shares, accounts) go over the
// service's own protocol, which this client does not speak yet: nothing here touches the network.

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/graphics/image.h"
#include "platform/ui/view_controller.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Identifier of the default social data.
inline constexpr const char* kRAVazivuDefaultIdentifier = "RAVazivuDefault";

// Response codes of the share service and the client.
inline constexpr int kRAVazivuResponseSuccess = 200;
inline constexpr int kRAVazivuResponseNetworkError = 5050;
inline constexpr int kRAVazivuResponseClientFailure = 5051;
inline constexpr int kRAVazivuResponseCancelled = 5052;
inline constexpr int kRAVazivuResponseNotSignedIn = 5053;
inline constexpr int kRAVazivuResponseNoUserId = 5020;

// The result handed to every share-service completion: 200 means success.
class RAVazivuResponseEntity {
public:
    int responseCode() const { return responseCode_; }
    void setResponseCode(int code) { responseCode_ = code; }
    int responseType() const { return responseType_; }
    void setResponseType(int type) { responseType_ = type; }
    int viewControllerType() const { return viewControllerType_; }
    void setViewControllerType(int type) { viewControllerType_ = type; }
    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    const platform::Dictionary& data() const { return data_; }
    void setData(platform::Dictionary data) { data_ = std::move(data); }
    const std::optional<platform::Error>& error() const { return error_; }
    void setError(std::optional<platform::Error> error) { error_ = std::move(error); }

private:
    int responseCode_ = 0;
    int responseType_ = 0;
    int viewControllerType_ = 0;
    std::string message_;
    platform::Dictionary data_;
    std::optional<platform::Error> error_;
};

using RAVazivuCompletion = std::function<void(const RAVazivuResponseEntity&)>;

// A social data: the content of a share, under an identifier.
class RAVazivuData {
public:
    explicit RAVazivuData(std::string identifier) : identifier_(std::move(identifier)) {}

    // The shared social data with the identifier "RAVazivuDefault", made once.
    static std::shared_ptr<RAVazivuData> defaultData();

    // Keeps the application key of the share service for every later request. The launch calls it once.
    static void setAppKey(const std::string& appKey);
    // The key set last (empty before).
    static std::string appKey();

    const std::string& identifier() const { return identifier_; }

private:
    std::string identifier_;
};

// The data service: runs shares on one social data.
class RAVazivuDataService {
public:
    explicit RAVazivuDataService(std::shared_ptr<RAVazivuData> socialData) : socialData_(std::move(socialData)) {}

    // The one shared data service of the process, on RAVazivuData::defaultData(); made once, under a lock.
    static std::shared_ptr<RAVazivuDataService> defaultDataService();

    std::shared_ptr<RAVazivuData> socialData() const;
    void setSocialData(std::shared_ptr<RAVazivuData> data);
    RAVazivuCompletion completion() const;
    void setCompletion(RAVazivuCompletion completion);

    // Posts a share to the platforms named by `types` (platform keys such as "instagram"). For now the post is logged
    // (category "share": "postSNS <keys> content=\"...\" image=<w>x<h> location=<text|none> url=<text|none>
    // presenter=<class name>") and the completion is kept for the platform's share screen to report to; the platform
    // screens arrive with the rest of the client, so nothing calls it yet.
    void postSNSWithTypes(const std::vector<std::string>& types, const std::string& content,
                          const platform::ImagePtr& image, const std::optional<std::string>& location,
                          const std::optional<std::string>& urlResource,
                          const std::shared_ptr<platform::ViewController>& presentedController,
                          RAVazivuCompletion completion);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<RAVazivuData> socialData_;
    RAVazivuCompletion completion_;
};
