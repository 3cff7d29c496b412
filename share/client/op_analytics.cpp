#include "share/client/op_analytics.h"

#include "platform/core/checked.h"
#include "platform/core/format.h"
#include "platform/core/text.h"
#include "platform/foundation/user_defaults.h"
#include "share/client/client_log.h"
#include "share/client/data_manager.h"
#include "share/platforms/sns_platform.h"

#include <algorithm>
#include <exception>

namespace {

constexpr const char* kDictionaryKey = "RAVazivuOpDictioanry";
constexpr const char* kCountKey = "RAVazivuOpCount";
constexpr int kReportThreshold = 5;  // a report leaves once the count passes this

}  // namespace

RAVazivuOpAnalytics& RAVazivuOpAnalytics::shareInstance() {
    static RAVazivuOpAnalytics* analytics = new RAVazivuOpAnalytics;
    return *analytics;
}

void RAVazivuOpAnalytics::reload() {
    opDictionary_.clear();
    count_ = 0;
    auto defaults = platform::UserDefaults::standard();
    if (auto stored = defaults->dictionaryForKey(kDictionaryKey)) {
        opDictionary_ = *stored;
        opDictionary_.remove("count");
        count_ = std::clamp(platform::clampToInt(defaults->integerForKey(kCountKey)), 0, kReportThreshold + 1);
    }
}

void RAVazivuOpAnalytics::postSocialAnalytics(const std::string& code) { postSocialAnalyticsKey(code, std::nullopt); }

void RAVazivuOpAnalytics::postSocialAnalytics(const std::string& code, const std::optional<std::string>& source) {
    postSocialAnalytics(code, source, std::nullopt);
}

void RAVazivuOpAnalytics::postSocialAnalytics(const std::string& code, const std::optional<std::string>& source,
                                              const std::optional<std::string>& snsName) {
    postSocialAnalyticsKey(source ? *source + "+" + code : code, snsName);
}

void RAVazivuOpAnalytics::postSocialAnalyticsKey(const std::string& key, const std::optional<std::string>& snsName) {
    try {
        shareInstance().countKey(key, snsName);
    } catch (const std::exception&) {
        clientLog("postSocialAnalytics exception");
    }
}

namespace {

// A stored count: decimal texts as they read, numbers as they are; never below zero.
std::int64_t countOf(const platform::Value& held) {
    return std::max<std::int64_t>(0, held.stringIf() ? platform::longLongValue(*held.stringIf()) : held.toInt64());
}

}  // namespace

bool RAVazivuOpAnalytics::reportNeverReachedTheService(const RAVazivuResponseEntity& response) {
    return response.responseCode() != kRAVazivuResponseSuccess && !response.httpStatus();
}

void RAVazivuOpAnalytics::save() {
    auto defaults = platform::UserDefaults::standard();
    // Both keys in one write of the defaults file.
    (void)defaults->setObjects({{kDictionaryKey, platform::Value(opDictionary_)},
                                {kCountKey, platform::Value(static_cast<std::int64_t>(count_))}});
    (void)defaults->synchronize();
}

void RAVazivuOpAnalytics::putBack(const platform::Dictionary& counts) {
    for (const auto& [key, held] : counts) {
        const platform::Value* now = opDictionary_.find(key);
        const std::int64_t sum = platform::saturatingAdd(countOf(held), now ? countOf(*now) : std::int64_t{0});
        opDictionary_.set(key, std::to_string(sum));
    }
    save();
}

void RAVazivuOpAnalytics::countKey(const std::string& code, const std::optional<std::string>& snsName) {
    count_ = platform::saturatingAdd(count_, 1);
    std::string key = code;
    if (snsName) key = platform::format("%s-%d", code.c_str(), RAVazivuSnsPlatformManagerInternal::getSnsPlatformType(*snsName));
    const platform::Value* held = opDictionary_.find(key);
    std::int64_t next = 1;
    if (held) next = platform::saturatingAdd(countOf(*held), std::int64_t{1});
    opDictionary_.set(key, std::to_string(next));
    if (count_ > kReportThreshold) {
        // The counts leave with the report. Only a report that never reached the service (no HTTP reply at all) puts
        // them back, added to whatever was counted meanwhile, so that the next report carries them; any reply, even
        // an error status or text that does not decipher, may mean the service has counted them, so they are not
        // sent again.
        platform::Dictionary sent = opDictionary_;
        opDictionary_.clear();
        count_ = 0;
        ZAZDataManager::currentDataManager()->postOpAnalyticsWithDictionary(
            sent, [sent](const RAVazivuResponseEntity& response) {
                if (!reportNeverReachedTheService(response)) return;
                clientLog("the counter report got no reply: its counts are kept for the next one");
                shareInstance().putBack(sent);
            });
    }
    save();
}
