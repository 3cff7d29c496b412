#pragma once
// The simulated JY and Plaza apps: they register the URL schemes of a chosen version and answer sign-in requests.
//
// A sign-in request arrives as "mjyOpensdkSSoLogin://SSoLogin/<callback scheme>/<place>?generalpastboard=N" (JY) or
// "mplazaopensdkapi://plapp/<callback scheme>/<place>/<command>?generalpastboard=N" (Plaza): the request dictionary
// is a keyed archive under "plappDataType" on the named pasteboard <place> (N = 0) or under the type <place> on the
// general pasteboard (N = 1). The app reads it, records it and answers as told: a reply dictionary (token, open id,
// "expires_in" and "encrytoken", each or none), a cancel, or silence. The reply is written in the same place and the
// app opens "<callback scheme>://plapp/<app scheme>/<command>?generalpastboard=N" in the application. Logs go to the
// category "jy-app" or "plaza-app".
//
// The JY app also takes shares: the script package opens "mjyapi://share/to_jy?..." (its form is fixed in
// jyconnect/script_package/js/init.js). The app records the URL's fields and the large-data dictionary of the share
// (from the named pasteboard "com.kestrel.mjy.api.apiLargeData", or under that type on the general pasteboard when
// "generalpastboard" is 1), then answers "<callback_name>://response_from_jy?error=<code>&error_description=<Base64>".
// It can also send its own requests: "<scheme>://request_from_jy/view?file_type=text&..." and ".../pick?...". Base64
// values stand in the query as they are (the application reads them raw).

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/system/apps.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace simulated_apps {

class SignInApp : public platform::SimulatedApp {
public:
    enum class Answer { Token, Cancel, Silence };

    // What the next replies say.
    Answer answer = Answer::Token;
    // Token and open id of the replies; nothing: the key is left out.
    std::optional<std::string> accessToken = "simulated-token";
    std::optional<std::string> openId = "simulated-openid";
    // "expires_in" of the reply; nothing: the key is left out.
    std::optional<platform::Value> expiresIn = platform::Value("3600");
    // "encrytoken" (the encrypted token) of the reply; nothing: the key is left out.
    std::optional<std::string> encryToken;

    bool receiveURL(const std::string& url) override;
    // The request dictionaries the app read, in order (nothing where the place held none).
    const std::vector<std::optional<platform::Dictionary>>& requests() const { return requests_; }

protected:
    SignInApp(std::string bundleIdentifier, std::vector<std::string> schemes, std::string logCategory,
              std::string appScheme, bool plaza);

private:
    std::string logCategory_;
    std::string appScheme_;
    bool plaza_;
    std::vector<std::optional<platform::Dictionary>> requests_;
};

class JYApp : public SignInApp {
public:
    static constexpr const char* kBundleIdentifier = "com.jy.app";
    // The application's JY messaging scheme (the mobile-JY form of its app id), where requests are sent.
    static constexpr const char* kApplicationScheme = "JY0613977F";

    // Version 3 registers "mjyopensdkapiV2", "mjyOpensdkSSoLogin", "mjyapi" and "mjy"; 2 the last three; 1 only
    // "mjy" (no share API).
    explicit JYApp(int version = 2);
    static std::shared_ptr<JYApp> install(int version = 2);

    struct Share {
        std::string url;
        // The URL's fields, percent-decoded.
        platform::Dictionary fields;
        // The large-data dictionary read from the pasteboard, when there was one.
        std::optional<platform::Dictionary> largeData;
    };
    // The error code the next shares are answered with; nothing: no answer.
    std::optional<int> shareAnswer = 0;
    std::string shareAnswerText = "ok";
    const std::vector<Share>& shares() const { return shares_; }

    bool receiveURL(const std::string& url) override;

    // Sends a text to the application to show: "/view" with "file_type" "text" and Base64 title, description and
    // text. Whether the URL was handed over.
    bool sendView(const std::string& text, const std::string& title = "Title", const std::string& description = "Desc");
    // Asks the application for content: "/pick" with a query.
    bool sendPick();

private:
    std::vector<Share> shares_;
};

// The Plaza app also sends requests of the Plaza exchange: a "KestrelApiReq" keyed archive (root key "object", one
// "KestrelTextMessageObjV1" record with the text) on the general pasteboard under the type md5(the application's
// bundle identifier), and "kestrel101947263://kKestrlReqContent/kKestrelReqContent?kPastboardName=general&
// kPastboardType=<type>" opened in the application. Answers arrive on "kestrelapi.plaza.reqContent://..."; the app
// reads the archive the URL names from the general pasteboard and records it.
class PlazaApp : public SignInApp {
public:
    static constexpr const char* kBundleIdentifier = "com.plaza.app";
    static constexpr const char* kExchangeScheme = "kestrelapi.plaza.reqContent";
    // Version v registers the schemes of the Plaza probes from v down to 1 ("mplazaopensdkapiV2" is 5,
    // "mplazaopensdkapi19" 4, "mplazaopensdkapi" 3, "mplazaopensdk" 2, "mplaza" 1); from 4 on also the exchange's
    // "kestrelapi.plaza.reqContent".
    explicit PlazaApp(int version = 4);
    static std::shared_ptr<PlazaApp> install(int version = 4);

    bool receiveURL(const std::string& url) override;
    // Sends a request with one text message; whether the URL was handed over.
    bool sendRequest(const std::string& text);

    struct Answer {
        std::string url;
        // The archive the URL named, when the pasteboard held it.
        std::optional<platform::Bytes> archive;
    };
    const std::vector<Answer>& answers() const { return answers_; }

private:
    std::vector<Answer> answers_;
};

// The control script's `app jy|plaza ACTION [TEXT]` on the installed app:
//   app jy view TEXT      the JY app asks the application to show TEXT ("/view")
//   app jy pick           the JY app asks the application for content ("/pick")
//   app jy answer CODE    the JY app answers the next shares with CODE ("none": it stays silent)
//   app plaza request TEXT
//                         the Plaza app sends a request with a text message
//   app jy|plaza uninstall
platform::Status runSimulatedAppAction(const std::string& app, const std::string& action, const std::string& text);

}  // namespace simulated_apps
