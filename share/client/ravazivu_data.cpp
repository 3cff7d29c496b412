#include "share/client/ravazivu_data.h"

#include "platform/core/log.h"

namespace {

std::mutex& keyMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& storedAppKey() {
    static std::string key;
    return key;
}

}  // namespace

std::shared_ptr<RAVazivuData> RAVazivuData::defaultData() {
    static const std::shared_ptr<RAVazivuData> data = std::make_shared<RAVazivuData>(kRAVazivuDefaultIdentifier);
    return data;
}

void RAVazivuData::setAppKey(const std::string& appKey) {
    {
        std::lock_guard lock(keyMutex());
        storedAppKey() = appKey;
    }
    platform::logEvent("share", "setAppKey " + appKey);
}

std::string RAVazivuData::appKey() {
    std::lock_guard lock(keyMutex());
    return storedAppKey();
}

std::shared_ptr<RAVazivuDataService> RAVazivuDataService::defaultDataService() {
    // A function-local static is made once, under the compiler's thread-safe guard.
    static const std::shared_ptr<RAVazivuDataService> service =
        std::make_shared<RAVazivuDataService>(RAVazivuData::defaultData());
    return service;
}

std::shared_ptr<RAVazivuData> RAVazivuDataService::socialData() const {
    std::lock_guard lock(mutex_);
    return socialData_;
}

void RAVazivuDataService::setSocialData(std::shared_ptr<RAVazivuData> data) {
    std::lock_guard lock(mutex_);
    socialData_ = std::move(data);
}

RAVazivuCompletion RAVazivuDataService::completion() const {
    std::lock_guard lock(mutex_);
    return completion_;
}

void RAVazivuDataService::setCompletion(RAVazivuCompletion completion) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(completion);
}

void RAVazivuDataService::postSNSWithTypes(const std::vector<std::string>& types, const std::string& content,
                                           const platform::ImagePtr& image, const std::optional<std::string>& location,
                                           const std::optional<std::string>& urlResource,
                                           const std::shared_ptr<platform::ViewController>& presentedController,
                                           RAVazivuCompletion completion) {
    std::string keys;
    for (const auto& type : types) keys += (keys.empty() ? "" : ",") + type;
    std::string line = "postSNS " + (keys.empty() ? std::string("none") : keys) + " content=\"" + content + "\"";
    line += image ? " image=" + std::to_string(image->pixelWidth()) + "x" + std::to_string(image->pixelHeight())
                  : std::string(" image=none");
    line += " location=" + location.value_or("none") + " url=" + urlResource.value_or("none");
    line += " presenter=" + (presentedController ? presentedController->className() : std::string("none"));
    setCompletion(std::move(completion));
    platform::logEvent("share", line);
}
