/*
 * Holds the parts of the settings that need a lock or another object: the texts are copied in and
 * out under the mutex, and property lookups go on to the online configuration holder.
 */
#include "TAL/tal4jc_config.h"

#include "TAL/tal4jc_data_config.h"

TAL4JCConfig& TAL4JCConfig::getInstance() {
    static TAL4JCConfig instance;
    return instance;
}

std::string TAL4JCConfig::channel() const {
    std::lock_guard lock(mutex_);
    // The copy is made while the lock is held; a returned reference would be read after its
    // release.
    return channel_;
}

void TAL4JCConfig::setChannel(std::string channel) {
    std::lock_guard lock(mutex_);
    channel_ = std::move(channel);
}

std::optional<std::string> TAL4JCConfig::appkey() const {
    std::lock_guard lock(mutex_);
    return appkey_;
}

void TAL4JCConfig::setAppkey(std::optional<std::string> appkey) {
    std::lock_guard lock(mutex_);
    appkey_ = std::move(appkey);
}

std::optional<std::string> TAL4JCConfig::jy() const {
    std::lock_guard lock(mutex_);
    return jy_;
}

void TAL4JCConfig::setJy(std::optional<std::string> jy) {
    std::lock_guard lock(mutex_);
    jy_ = std::move(jy);
}

platform::Value TAL4JCConfig::getCustomProperty(std::string_view key, platform::Value defaultValue) const {
    // Before initSingleton there is no holder, and the caller's default is the answer.
    if (auto holder = TAL4JCDataConfigHolder::getInstance()) {
        if (auto value = holder->getAppProperty(key)) return *value;
    }
    return defaultValue;
}

void TAL4JCConfig::resetForTesting() {
    // These values repeat the member initialisers in the header, so a changed default has to be
    // changed in both places.
    maxSendRetryCount_ = 3;
    smartReporting_ = true;
    minBatchReportCount_ = 30;
    autoExceptionCaught_ = true;
    maxLoadEventCount_ = 30;
    sendPeriodMinutes_ = 1440;
    maxStoreEventCount_ = 1024;
    maxParallelTimingEvents_ = 1024;
    reportStrategy_ = 3;
    sessionTimeoutSecs_ = 30;
    debugEnable_ = false;
    statEnable_ = true;
    std::lock_guard lock(mutex_);
    channel_ = "appstore";
    appkey_.reset();
    jy_.reset();
}
