/*
 * Keeps the policy switches in memory, loads and saves them as a property list, and refreshes them
 * from the server when they are too old; the report functions use them to decide what reaches the
 * analytics reporter. A refresh runs from updateConfig() through requestConfig() to the reply
 * handler, which copies known entries, saves them with a new time stamp and sets the reporter's
 * switch. The singleton and the session's app id share one mutex, which is held while the manager
 * is constructed. Statistics reports take a separate path, as plain GET requests that do not
 * consult the policy.
 */
#include "jyconnect/Common/config_manager.h"

#include "JYApi/jy_api_incoming.h"
#include "TAL/tal4jc.h"
#include "TAL/tal4jc_config.h"
#include "TAL/tal4jc_constants.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/foundation/endpoints.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/plist/property_list.h"
#include "platform/runloop/clock.h"
#include "platform/ui/device.h"

std::string jyconnectEndpoint(const char* name) { return platform::endpointAddress(name); }

namespace {

// Allocated once and not freed, as are the slot and the app id below, so they remain usable while
// other static objects are destroyed at exit.
std::mutex& instanceMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<ConfigManager>& instanceSlot() {
    static auto* slot = new std::shared_ptr<ConfigManager>;
    return *slot;
}

// Outlives the manager, so an app id set before the first GetInstance() is picked up by the
// constructor. GetInstance() and setSessionAppid() touch it under instanceMutex().
std::optional<std::string>& sessionAppid() {
    static auto* id = new std::optional<std::string>;
    return *id;
}

// The saved stamp and the age check in updateConfig() both use this clock; changing its base would
// make stamps already on disk compare wrongly.
double unixNow() { return platform::Clock::current() + platform::Date::kUnixOffset; }

// The URL of a path on an endpoint's server (no doubled "/").
std::string endpointURL(const char* endpoint, const std::string& path) {
    // Trailing slashes are taken off the base alone, so the path has to bring its own leading "/".
    std::string base = jyconnectEndpoint(endpoint);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + path;
}

}  // namespace

std::shared_ptr<ConfigManager> ConfigManager::GetInstance() {
    // The lock stays held during construction and std::mutex is not recursive, so nothing the
    // constructor calls may come back to GetInstance(). This holds for loadLocalConfig() too,
    // which reaches talSetEnable(); that function therefore goes straight to the reporter's
    // configuration.
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot) slot = std::make_shared<ConfigManager>();
    return slot;
}

void ConfigManager::setSessionAppid(const std::string& appid) {
    std::lock_guard lock(instanceMutex());
    // Stored even when a manager exists, so that one made after resetForTesting() gets the same
    // app id.
    sessionAppid() = appid;
    if (auto& slot = instanceSlot()) slot->setAppid(appid);
}

void ConfigManager::resetForTesting() {
    std::lock_guard lock(instanceMutex());
    instanceSlot().reset();
}

platform::Dictionary ConfigManager::defaults() {
    platform::Dictionary d;
    d.set("DataReportEnable", true);
    d.set("SafariEnable", true);
    d.set("WebViewEnable", true);
    // A stamp of 0 makes the policy count as expired, so a fresh install asks the server at the
    // first updateConfig().
    d.set("ConfigTimeStamp", 0.0);
    d.set("ConfigTimeFrequency", 24.0);
    d.set("CommonSSo", 1);
    d.set("CommonSSoPlazaVersion", "3.5.0");
    d.set("CommonSSOPlazaSchema", "newplazasdk");
    return d;
}

ConfigManager::ConfigManager() {
    // The order matters: the defaults must be in place before loading, which keeps them when there
    // is no usable file, and path_ must be set before it is read.
    config_ = defaults();
    appid_ = sessionAppid();
    path_ = (platform::Home::documents() / "KSSdkConfig.plist").string();
    iosver_ = platform::Device::current().systemVersion();
    loadLocalConfig();
}

void ConfigManager::loadLocalConfig() {
    // Taken before the read and later handed to keepAside() together with the reason, so the stamp
    // belongs to the file as it was before it was judged.
    const auto judged = platform::fileStamp(path_);
    auto bytes = platform::readFile(path_, platform::kMaxPropertyListFileLength);
    if (!bytes && platform::isMissingFile(bytes.error())) return;  // none saved yet
    platform::Error why;
    if (bytes) {
        auto value = platform::readPropertyList(bytes->view());
        if (value && value->isDictionary()) {
            // The saved dictionary replaces the defaults as a whole and is not merged with them.
            // An entry missing from the file then takes the fallback of whoever reads it, such as
            // 0 hours in updateConfig().
            config_ = *value->dictionaryIf();
            // The saved reply's switch holds in this process too: the reporter's own switch starts on in every
            // launch, and the next reply may be a day away.
            KSDataReport::talSetEnable(isDataReportEnable());
            return;
        }
        // value.error() is read just when parsing failed; a list that parsed but has another type
        // at its root gets the first text.
        why = platform::contentsError(value ? "not a dictionary" : "not a property list: " + value.error().message);
    } else {
        why = bytes.error();
    }
    // An unreadable file keeps the defaults. One that can never be used (damaged, too large, no file at all) is kept
    // aside, so that the next launch does not meet it again and the next accepted reply writes a new one; one the
    // process could not read is left as it is (the saved reply is only a copy of the server's).
    if (!platform::keepAside(path_, "jyconnect", "KSSdkConfig.plist", why, judged))
        platform::logEvent("jyconnect", "KSSdkConfig.plist unreadable: using the defaults");
}

void ConfigManager::saveLocalConfig() {
    // Stamped before writing so that the file carries the new time. The stamp also stays in memory
    // when the write fails, which puts off the next request of this process.
    config_.set("ConfigTimeStamp", unixNow());
    auto bytes = platform::writePropertyList(platform::Value(config_), platform::PlistFormat::Xml);
    if (!bytes || !platform::writeFileAtomically(path_, *bytes)) {
        platform::logEvent("jyconnect", "KSSdkConfig.plist not saved");
    }
}

void ConfigManager::updateConfig() {
    const double stamp = config_.get("ConfigTimeStamp").toDouble(0);
    const double frequency = config_.get("ConfigTimeFrequency").toDouble(0);
    // The frequency is in hours and the clock in seconds: 24 gives 86400, so a stamp exactly that
    // old is still current and a request needs more. A missing stamp or frequency reads as 0.
    if (unixNow() - stamp > frequency * 3600) requestConfig();
}

bool ConfigManager::requestConfig() {
    // The parameters end at the first missing value (the app id comes first).
    KestrelParams params;
    if (appid_) {
        params.set("client_id", *appid_);
        params.set("sdkv", "1.3");
        params.set("sdkp", "i");
        params.set("status_os", iosver_);
        params.set("status_version", "6.0");
    }
    // Made at the first request and reused later. weak_from_this() yields a usable target only
    // once a shared_ptr owns the manager, so this must not run from the constructor.
    if (!apiRequest_) {
        apiRequest_ = APIBase::initWithTarget(
            weak_from_this(),
            [](APIBaseTarget& target, const APIResponsePtr& response) {
                // The cast relies on this call's target being the manager given above; setting
                // another kind of target on apiRequest_ would break it.
                static_cast<ConfigManager&>(target).requestConfigResponse(response);
            },
            "GET");
    }
    apiRequest_->openUrl(endpointURL("policyServer", "/jyconnectopen/openapi/policy_conf"), std::nullopt,
                         std::nullopt, appid_, std::move(params));
    // True says that the request was handed over, not that it succeeded; the outcome arrives in
    // requestConfigResponse().
    return true;
}

void ConfigManager::requestConfigResponse(const APIResponsePtr& response) {
    if (!response || response->retCode != 0) return;
    const platform::Dictionary reply = response->jsonResponse.value_or(platform::Dictionary{});
    const auto& ret = reply.get("ret");
    // A reply without a numeric "ret" is accepted; a number other than 0 rejects it and leaves
    // both the policy and the reporter's switch as they were.
    if (ret.isNumber() && ret.toInt64() != 0) return;
    struct Mapping {
        const char* replyKey;
        const char* entry;
        bool number;
    };
    // Pairs each reply key with the entry it fills and the type it must have. A "Common_frequency"
    // of 12 becomes "ConfigTimeFrequency" 12, so the next request is due after 43200 seconds.
    // "SafariEnable" and "WebViewEnable" have no row, so a reply cannot alter them.
    static const Mapping mappings[] = {
        {"Common_ta_enable", "DataReportEnable", true},
        {"Common_frequency", "ConfigTimeFrequency", true},
        {"Common_SSO", "CommonSSo", true},
        {"Common_SSO_PlazaVersion", "CommonSSoPlazaVersion", false},
        {"Common_SSO_PlazaSchema", "CommonSSOPlazaSchema", false},
    };
    bool changed = false;
    for (const auto& m : mappings) {
        const auto* value = reply.find(m.replyKey);
        if (!value) continue;
        // A value of the wrong type is skipped and the old entry stays. Booleans pass as numbers,
        // because switches such as "Common_ta_enable" may come in either form.
        if (m.number ? (value->isNumber() || value->isBool()) : value->isString()) {
            config_.set(m.entry, *value);
            // Set for an accepted value even when it equals the one held, since saving is also
            // what renews the time stamp.
            changed = true;
        }
    }
    if (changed) saveLocalConfig();
    KSDataReport::talSetEnable(isDataReportEnable());
}

bool ConfigManager::isDataReportEnable() const { return config_.get("DataReportEnable").toBool(false); }

// ---- KSDataReport ----

namespace {

bool sendReport(const std::optional<std::string>& action, const std::string& appid, std::optional<double> seconds,
                const std::optional<std::string>& ver) {
    // Without an action nothing is sent, and this is the one case in which the report functions
    // return false.
    if (!action) return false;
    KestrelParams params;
    params.set("strValue", appid);
    params.set("nValue", *action);
    params.set("qver", ver.value_or("ios.SDK.1.8"));
    // The fraction is cut off, not rounded: 2.9 seconds are reported as "2". Reports without a
    // time leave out "elt" altogether.
    if (seconds) params.set("elt", platform::format("%d", static_cast<int>(*seconds)));
    params.set("tag", "0");
    KSDataReport::http(params);
    return true;
}

}  // namespace

bool KSDataReport::reportData(int skip, const std::optional<std::string>& action, const std::string& appid,
                              const std::optional<std::string>& ver) {
    // A nonzero skip counts as success without sending, so true does not prove that a report went
    // out.
    if (skip != 0) return true;
    return reportBonuliData(action, appid, ver);
}

bool KSDataReport::reportDataWithTime(int skip, const std::optional<std::string>& action, const std::string& appid,
                                      double seconds, const std::optional<std::string>& ver) {
    if (skip != 0) return true;
    return reportBonuliDataWithTime(action, appid, seconds, ver);
}

bool KSDataReport::reportBonuliData(const std::optional<std::string>& action, const std::string& appid,
                                    const std::optional<std::string>& ver) {
    return sendReport(action, appid, std::nullopt, ver);
}

bool KSDataReport::reportBonuliDataWithTime(const std::optional<std::string>& action, const std::string& appid,
                                            double seconds, const std::optional<std::string>& ver) {
    return sendReport(action, appid, seconds, ver);
}

void KSDataReport::http(const KestrelParams& params) {
    auto request =
        KestrelRequest::getRequestWithParams(params, "GET", {}, endpointURL("statisticsServer", "/report/report"));
    request->connect();
}

void KSDataReport::talStart(const std::string& appid) {
    // The policy is asked here and not in start4JYConnect(), which js_talStart() calls directly
    // and so starts the reporter whatever the policy says.
    if (ConfigManager::GetInstance()->isDataReportEnable()) start4JYConnect(appid);
}

void KSDataReport::talSetEnable(bool enable) { TAL4JCConfig::getInstance().setStatEnable(enable); }

void KSDataReport::talReportApi(const std::string& apiName) {
    auto manager = ConfigManager::GetInstance();
    // Each API report also gives an expired policy the chance to be renewed, before the switch is
    // read.
    manager->updateConfig();
    if (manager->isDataReportEnable()) TAL4JC::trackCustomEvent("requireApi", platform::Array{apiName});
}

void KSDataReport::talSetAccount(const std::string& account) {
    if (ConfigManager::GetInstance()->isDataReportEnable()) TAL4JC::reportJY(account);
}

void KSDataReport::start4JYConnect(const std::string& appid) { TAL4JC::start4JYConnect(appid); }

// Renews the policy like talReportApi(), but sends the script's own event id and does not ask
// isDataReportEnable(); the js_ functions after it do not ask it either.
void KSDataReport::js_talReportApi(const std::string& eventId, const std::string& text) {
    ConfigManager::GetInstance()->updateConfig();
    TAL4JC::trackCustomEvent(eventId, platform::Array{text});
}

void KSDataReport::js_talSetAccount(const std::string& account) { TAL4JC::reportJY(account); }

void KSDataReport::js_trackCustomKVEvent(const std::string& eventId, const platform::Dictionary& props) {
    TAL4JC::trackCustomKeyValueEvent(eventId, props);
}

void KSDataReport::js_trackCustomBeginKVEvent(const std::string& eventId, const platform::Dictionary& props) {
    TAL4JC::trackCustomKeyValueEventBegin(eventId, props);
}

void KSDataReport::js_trackCustomEndKVEvent(const std::string& eventId, const platform::Dictionary& props) {
    TAL4JC::trackCustomKeyValueEventEnd(eventId, props);
}
