#include "simulated_apps/sign_in_apps.h"

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/plist/keyed_archive.h"
#include "platform/system/pasteboard.h"

#include <algorithm>

namespace simulated_apps {
namespace {

constexpr const char* kDataType = "plappDataType";

std::vector<std::string> jySchemes(int version) {
    std::vector<std::string> all = {"mjyopensdkapiV2", "mjyOpensdkSSoLogin", "mjy"};
    const int skip = 3 - std::clamp(version, 1, 3);
    return {all.begin() + skip, all.end()};
}

std::vector<std::string> plazaSchemes(int version) {
    std::vector<std::string> all = {"mplazaopensdkapiV2", "mplazaopensdkapi19", "mplazaopensdkapi", "mplazaopensdk",
                                    "mplaza"};
    const int skip = 5 - std::clamp(version, 1, 5);
    return {all.begin() + skip, all.end()};
}

}  // namespace

SignInApp::SignInApp(std::string bundleIdentifier, std::vector<std::string> schemes, std::string logCategory,
                     std::string appScheme, bool plaza)
    : platform::SimulatedApp(std::move(bundleIdentifier), std::move(schemes)), logCategory_(std::move(logCategory)),
      appScheme_(std::move(appScheme)), plaza_(plaza) {}

bool SignInApp::receiveURL(const std::string& url) {
    platform::SimulatedApp::receiveURL(url);
    platform::logEvent(logCategory_, "received " + url);
    // <scheme>://<host>/<callback scheme>/<place>[/<command>]?generalpastboard=N
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return true;
    std::string rest = url.substr(schemeEnd + 3);
    std::string query;
    if (const auto q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q + 1);
        rest.resize(q);
    }
    const auto names = platform::split(rest, "/");
    if (names.size() < 3) return true;
    const std::string callbackScheme = names[1];
    const std::string place = platform::percentUnescape(names[2]).value_or(names[2]);
    const std::string command = plaza_ ? (names.size() > 3 ? names[3] : "0") : "0";
    const bool general = query.find("generalpastboard=1") != std::string::npos;

    std::shared_ptr<platform::Pasteboard> board =
        general ? platform::Pasteboard::general() : platform::Pasteboard::withName(place, false);
    const std::string type = general ? place : kDataType;
    std::optional<platform::Dictionary> request;
    if (board) {
        if (auto data = board->dataForPasteboardType(type)) {
            if (auto value = platform::unarchiveValue(data->view()); value && value->dictionaryIf()) {
                request = *value->dictionaryIf();
            }
        }
    }
    requests_.push_back(request);
    if (answer == Answer::Silence || !board) {
        platform::logEvent(logCategory_, "no answer");
        return true;
    }
    platform::Dictionary reply;
    if (answer == Answer::Cancel) {
        reply.set("user_cancelled", "YES");
    } else {
        reply.set("access_token", accessToken);
        reply.set("openid", openId);
        if (expiresIn) reply.set("expires_in", *expiresIn);
    }
    auto archive = platform::archive(platform::Value(reply));
    if (!archive.ok() || !board->setData(archive.value(), type).ok()) return true;
    const std::string back = callbackScheme + "://plapp/" + appScheme_ + "/" + command +
                             (general ? "?generalpastboard=1" : "?generalpastboard=0");
    platform::logEvent(logCategory_, "answers " + back);
    openURLInApplication(back);
    return true;
}

JYApp::JYApp(int version) : SignInApp(kBundleIdentifier, jySchemes(version), "jy-app", "mjyOpensdkSSoLogin", false) {}

std::shared_ptr<JYApp> JYApp::install(int version) {
    auto app = std::make_shared<JYApp>(version);
    platform::AppRegistry::shared().install(app);
    platform::logEvent("jy-app", "installed (version " + std::to_string(version) + ")");
    return app;
}

PlazaApp::PlazaApp(int version)
    : SignInApp(kBundleIdentifier, plazaSchemes(version), "plaza-app", "mplazaopensdkapi", true) {}

std::shared_ptr<PlazaApp> PlazaApp::install(int version) {
    auto app = std::make_shared<PlazaApp>(version);
    platform::AppRegistry::shared().install(app);
    platform::logEvent("plaza-app", "installed (version " + std::to_string(version) + ")");
    return app;
}

}  // namespace simulated_apps
