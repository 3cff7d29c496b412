#include "share/platforms/sns_platform.h"

#include "platform/core/log.h"

RAVazivuSnsPlatformManager& RAVazivuSnsPlatformManager::sharedInstance() {
    static RAVazivuSnsPlatformManager* manager = new RAVazivuSnsPlatformManager;
    return *manager;
}

void RAVazivuSnsPlatformManager::addPlatform(std::shared_ptr<RAVazivuSnsPlatform> platform) {
    if (!platform) return;
    std::lock_guard lock(mutex_);
    for (const auto& known : platforms_) {
        if (known->platformName() == platform->platformName()) return;
    }
    platforms_.push_back(std::move(platform));
}

std::shared_ptr<RAVazivuSnsPlatform> RAVazivuSnsPlatformManager::platform(const std::string& key) const {
    std::lock_guard lock(mutex_);
    for (const auto& known : platforms_) {
        if (known->platformName() == key) return known;
    }
    return nullptr;
}

std::vector<std::string> RAVazivuSnsPlatformManager::allSnsValuesArray() const {
    return RAVazivuConfigInternal::shareInstance().snsPlatformNames();
}

void RAVazivuSnsPlatformManager::reset() {
    std::lock_guard lock(mutex_);
    platforms_.clear();
}

std::vector<std::string> RAVazivuConfigInternal::defaultSnsPlatformNames() {
    return {"sina", "kestrel", "plaza", "renren", "douban", "email", "sms", "facebook", "twitter"};
}

RAVazivuConfigInternal::RAVazivuConfigInternal() : snsPlatformNames_(defaultSnsPlatformNames()) {}

RAVazivuConfigInternal& RAVazivuConfigInternal::shareInstance() {
    static RAVazivuConfigInternal* config = new RAVazivuConfigInternal;
    return *config;
}

std::vector<std::string> RAVazivuConfigInternal::snsPlatformNames() const {
    std::lock_guard lock(mutex_);
    return snsPlatformNames_;
}

void RAVazivuConfigInternal::setSnsPlatformNames(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    snsPlatformNames_ = std::move(names);
}

void RAVazivuConfigInternal::reset() { setSnsPlatformNames(defaultSnsPlatformNames()); }

void RAVazivuConfig::addSocialSnsPlatform(const std::vector<std::shared_ptr<RAVazivuSnsPlatform>>& platforms) {
    for (const auto& platform : platforms) {
        if (!platform) continue;
        RAVazivuSnsPlatformManager::sharedInstance().addPlatform(platform);
        platform::logEvent("share", "addSocialSnsPlatform " + platform->platformName());
    }
}

void RAVazivuConfig::setSnsPlatformNames(std::vector<std::string> names) {
    RAVazivuConfigInternal::shareInstance().setSnsPlatformNames(std::move(names));
}
