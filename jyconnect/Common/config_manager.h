#pragma once
// The JY-connect policy configuration (ConfigManager) and the data reports (KSDataReport).
//
// ConfigManager keeps the policy switches in Documents/"KSSdkConfig.plist" (written atomically), refreshed from the
// policy server ("policyServer" endpoint, path "/jyconnectopen/openapi/policy_conf") when more than
// "ConfigTimeFrequency" hours have passed since "ConfigTimeStamp". A reply is saved only when it changed an entry;
// every accepted reply sets the analytics switch. A file that cannot be read gives the defaults.
//
// KSDataReport sends fire-and-forget statistics reports (GET "/report/report" of the "statisticsServer" endpoint) and
// is the client's entry into the analytics reporter (app key "JYC" + app id). The js_ operations are what the script
// object "sdk_reportUtils" offers; the session registers them.

#include "jyconnect/Common/api_base.h"

#include "platform/core/value.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The address of a JY-connect endpoint (platform/foundation/endpoints.h): "openApiBase", "policyServer", "statisticsServer"; the web sign-in's "loginRedirectURI", the Plaza static site
// "plazaStaticServer" (the token-key page, the local page's base) and "portalServer" (the head picture's network
// probe); the JY tasks' "shareImageServer" (preview uploads) and "presenceServer".
std::string jyconnectEndpoint(const char* name);

class ConfigManager : public APIBaseTarget, public std::enable_shared_from_this<ConfigManager> {
public:
    static std::shared_ptr<ConfigManager> GetInstance();
    // The app id of the latest session: given to the manager now when it exists, else when it is made.
    static void setSessionAppid(const std::string& appid);
    // Forgets the singleton (tests: a fresh home, a fresh manager).
    static void resetForTesting();

    ConfigManager();

    static platform::Dictionary defaults();
    // Reads the saved policy when there is one; its "DataReportEnable" switches the analytics reporter.
    void loadLocalConfig();
    void saveLocalConfig();
    void updateConfig();
    bool requestConfig();
    void requestConfigResponse(const APIResponsePtr& response);
    bool isDataReportEnable() const;

    const platform::Dictionary& config() const { return config_; }
    void setConfig(platform::Dictionary config) { config_ = std::move(config); }
    const std::optional<std::string>& appid() const { return appid_; }
    void setAppid(std::optional<std::string> appid) { appid_ = std::move(appid); }
    const std::string& path() const { return path_; }

private:
    platform::Dictionary config_;
    std::optional<std::string> appid_;
    std::string iosver_;
    std::string path_;
    std::shared_ptr<APIBase> apiRequest_;
};

class KSDataReport {
public:
    static bool reportData(int skip, const std::optional<std::string>& action, const std::string& appid,
                           const std::optional<std::string>& ver);
    static bool reportDataWithTime(int skip, const std::optional<std::string>& action, const std::string& appid,
                                   double seconds, const std::optional<std::string>& ver);
    static bool reportBonuliData(const std::optional<std::string>& action, const std::string& appid,
                                 const std::optional<std::string>& ver);
    static bool reportBonuliDataWithTime(const std::optional<std::string>& action, const std::string& appid,
                                         double seconds, const std::optional<std::string>& ver);
    static void talStart(const std::string& appid);
    static void talSetEnable(bool enable);
    static void talReportApi(const std::string& apiName);
    static void talSetAccount(const std::string& account);
    static void start4JYConnect(const std::string& appid);
    static void http(const KestrelParams& params);

    static bool js_reportData() { return true; }
    static bool js_reportDataWithTime() { return true; }
    static void js_talStart(const std::string& appid) { start4JYConnect(appid); }
    static void js_talSetEnable(bool enable) { talSetEnable(enable); }
    static void js_talReportApi(const std::string& eventId, const std::string& text);
    static void js_talSetAccount(const std::string& account);
    static void js_reportError(const std::string&) {}
    static void js_trackCustomKVEvent(const std::string& eventId, const platform::Dictionary& props);
    static void js_trackCustomBeginKVEvent(const std::string& eventId, const platform::Dictionary& props);
    static void js_trackCustomEndKVEvent(const std::string& eventId, const platform::Dictionary& props);
};
