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
