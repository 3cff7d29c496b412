#pragma once
// A fresh JY-connect world per test: a temporary home, the virtual clock at 1400000000 (seconds since 1970), the
// iphone5-ios7 profile, no bridge, no session registration, a fresh policy manager, and a loopback fake of the JY
// servers (Open API and statistics; the policy server too after servePolicy()) that records every request and
// answers with the test's responder.
//
// Every session's script package starts the analytics reporter. Its store costs disk syncs, so the reporter starts
// switched off here and the policy server stays at its built-in address (whose failure leaves the switch alone);
// the tests of the reporter and the policy switch it on (reporterOn()) and serve the policy.
//
// The tests settle as the host does (settle()), under settled scheduling: background blocks wait for the settle step
// and replies come after the work that was ready when they came, so the reporter's queues and the replies on the main
// loop meet in the same order in every run.

#include "jyconnect/Common/config_manager.h"
#include "jyconnect/ks_osdk_js_bridge.h"
#include "jyconnect/kestrel_oauth.h"

#include "TAL/tal4jc.h"
#include "TAL/tal4jc_config.h"
#include "platform/core/text.h"
#include "platform/foundation/endpoints.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/url_connection.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/dispatch.h"
#include "platform/system/apps.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "tests/support/loopback_server.h"
#include "tests/support/settle.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace jytest {

inline constexpr double kStartUnix = 1400000000;

// A device with exactly the given URL schemes installed (compared without regard to case); records what it opens.
// Install it with platform::Application::shared().setUrlOpener.
class SchemeOpener : public platform::UrlOpener {
public:
    std::vector<std::string> installed;
    std::vector<std::string> opened;
    bool canOpenURL(const std::string& url) override {
        const std::string scheme = platform::urlScheme(url);
        for (const auto& s : installed) {
            if (platform::asciiLowercase(s) == scheme) return true;
        }
        return false;
    }
    bool openURL(const std::string& url) override {
        if (!canOpenURL(url)) return false;
        opened.push_back(url);
        return true;
    }
};

// A temporary home for a test that makes a session outside the fixture: a session keeps its script package there.
class ScopedHome {
public:
    ScopedHome() {
        (void)platform::Home::set(dir_.path() / "home");
        platform::UserDefaults::resetStandard();
    }
    ~ScopedHome() {
        // A session made in the test may have started the policy request: it ends here, with the home it wrote to.
        platform::runMainLoopUntilNetworkIdle(10);
        ConfigManager::resetForTesting();
        KSOSDKJSBridge::clearShareInstance();
        platform::UserDefaults::resetStandard();
        platform::Home::clear();
    }

private:
    testsupport::TempDir dir_;
};

struct Seen {
    std::string method;
    std::string path;
    std::string query;  // the raw query text, without "?"
    std::string cookie;
    std::string userAgent;
    std::string contentType;
    std::string body;  // empty for multipart bodies: their parts are in `parts`
    std::string contentLength;
    std::vector<httplib::MultipartFormData> parts;
};

class JYConnectTest : public ::testing::Test {
public:
    using Responder = std::function<void(const httplib::Request&, httplib::Response&)>;

protected:
    void SetUp() override {
        ASSERT_TRUE(platform::Home::set(dir_.path() / "home").ok());
        platform::UserDefaults::resetStandard();
        clock_ = platform::VirtualClock::installNew(kStartUnix - platform::Date::kUnixOffset);
        ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
        platform::clearEndpointOverrides();
        platform::AppRegistry::shared().reset();
        KSOSDKJSBridge::clearShareInstance();
        ConfigManager::resetForTesting();
        KestrelOAuth::removeOpenURLHandlers();
        TAL4JCConfig::getInstance().setStatEnable(false);
        // Background work and replies run at the settle step, one at a time, as in the host's runs: what the
        // reporter's queues do and what a reply switches off come in the same order in every run.
        settled_.emplace();
    }

    void TearDown() override {
        settled_.reset();  // lets go of what is still held
        platform::runMainLoopUntilNetworkIdle(10);
        server_.reset();
        KSOSDKJSBridge::clearShareInstance();
        ConfigManager::resetForTesting();
        TAL4JC::resetForTesting();
        platform::clearEndpointOverrides();
        platform::AppRegistry::shared().reset();
        platform::UserDefaults::resetStandard();
        platform::Home::clear();
    }

    // Starts the fake; every endpoint points at it.
    void startServer(Responder responder) {
        responder_ = std::move(responder);
        server_ = std::make_unique<testsupport::LoopbackServer>();
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::string query;
            const auto q = req.target.find('?');
            if (q != std::string::npos) query = req.target.substr(q + 1);
            {
                std::lock_guard lock(mutex_);
                seen_.push_back(Seen{req.method, req.path, query, req.get_header_value("Cookie"),
                                     req.get_header_value("User-Agent"), req.get_header_value("Content-Type"),
                                     req.body, req.get_header_value("Content-Length"), {}});
                for (const auto& [name, part] : req.files) seen_.back().parts.push_back(part);
            }
            if (responder_) responder_(req, res);
        };
        server_->server().Get(".*", handler);
        server_->server().Post(".*", handler);
        server_->start();
        platform::setEndpointOverride("openApiBase", server_->baseURL() + "/oauth2.0/");
        platform::setEndpointOverride("statisticsServer", server_->baseURL());
    }
    // The policy requests go to the fake too.
    void servePolicy() { platform::setEndpointOverride("policyServer", server_->baseURL()); }
    static void reporterOn() { TAL4JCConfig::getInstance().setStatEnable(true); }

    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // Settles the work (the main loop, the loads, the background blocks) and then moves the clock on by `seconds`,
    // settling after every timer.
    void settle(double seconds = 0) { ASSERT_TRUE(testsupport::settleFor(*clock_, seconds, 10)); }

    testsupport::TempDir dir_;
    std::optional<platform::SettledScheduling> settled_;
    std::shared_ptr<platform::VirtualClock> clock_;
    std::unique_ptr<testsupport::LoopbackServer> server_;
    Responder responder_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

// The application's open-URL entry: keeps every URL it is handed and passes it to the session class.
class AppEntry : public platform::ApplicationDelegate {
public:
    std::vector<std::string> urls;
    std::optional<bool> openURL(platform::Application&, const std::string& url, const std::string&,
                                const platform::Value&) override {
        urls.push_back(url);
        return KestrelOAuth::HandleOpenURL(url);
    }
};

// The JY-connect world with the application around a session: pasteboards in a folder of their own, the
// application's own URL schemes, URL opening through the app registry and the open-URL entry. The test makes the
// session (`session_`).
class AppSessionTest : public JYConnectTest {
protected:
    void setUpApplication(const std::vector<std::string>& ownURLSchemes) {
        platform::Pasteboard::resetForTesting();
        platform::Pasteboard::setStoreFolder(pasteboards_.path());
        platform::AppRegistry::shared().setOwnURLSchemes(ownURLSchemes);
        platform::AppRegistry::shared().installUrlOpener();
        platform::Application::shared().setDelegate(entry_);
    }
    void TearDown() override {
        session_.reset();
        platform::Application::shared().reset();
        platform::Pasteboard::resetForTesting();
        JYConnectTest::TearDown();
    }

    testsupport::TempDir pasteboards_;
    std::shared_ptr<AppEntry> entry_ = std::make_shared<AppEntry>();
    std::shared_ptr<KestrelOAuth> session_;
};

// Replies with the text as the body.
inline JYConnectTest::Responder reply(std::string body) {
    return [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/plain"); };
}

}  // namespace jytest
