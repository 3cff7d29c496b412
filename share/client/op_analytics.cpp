#include "share/client/op_analytics.h"

#include "platform/core/format.h"
#include "platform/core/text.h"
#include "platform/foundation/user_defaults.h"
#include "share/client/client_log.h"
#include "share/client/data_manager.h"
#include "share/platforms/sns_platform.h"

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
        count_ = static_cast<int>(defaults->integerForKey(kCountKey));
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

void RAVazivuOpAnalytics::countKey(const std::string& code, const std::optional<std::string>& snsName) {
    ++count_;
    std::string key = code;
    if (snsName) key = platform::format("%s-%d", code.c_str(), RAVazivuSnsPlatformManagerInternal::getSnsPlatformType(*snsName));
    const platform::Value* held = opDictionary_.find(key);
    std::int64_t next = 1;
    if (held) next = (held->stringIf() ? platform::longLongValue(*held->stringIf()) : held->toInt64()) + 1;
    opDictionary_.set(key, std::to_string(next));
    if (count_ > kReportThreshold) {
        // The report goes without waiting for its result: the counts of a report that fails are lost.
        ZAZDataManager::currentDataManager()->postOpAnalyticsWithDictionary(opDictionary_, nullptr);
        opDictionary_.clear();
        count_ = 0;
    }
    auto defaults = platform::UserDefaults::standard();
    // Both keys in one write of the defaults file.
    (void)defaults->setObjects({{kDictionaryKey, platform::Value(opDictionary_)},
                                {kCountKey, platform::Value(static_cast<std::int64_t>(count_))}});
    (void)defaults->synchronize();
}
