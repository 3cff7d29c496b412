#pragma once
// NTApi: the entry of the Natter client. It registers the application with the Natter app, sends requests and answers
// to the Natter app, probes whether the app is there, and turns URLs the Natter app opens in the application back
// into requests and responses for a delegate.
//
// The exchange uses no network. A message is the wire dictionary of AppCommunicateData (app_communicate_data.h),
// stored as a binary property list on a pasteboard (AppCommunicate, app_communicate.h: the general pasteboard from
// iOS 7 on, "natter_data" and "natter_file" before), and then the Natter app is opened with
// "natapp://app/<app id>/sendreq/?" (or ".../sendresp/?" for an answer). The Natter app answers the same way and
// opens "<app id>://..." in the application; handleOpenURL reads that answer. Registration leaves a record of the
// application on "natter_register" (NTApiRegister, nt_api_register.h).
//
// Process-wide state (main thread only): the registered app id, which every send, probe and incoming test uses, and
// the pending conversation account: the "account" of the last incoming message, sent along with the next message and
// cleared once a send or answer has been written, or by openNTApp.
//
// A send answers NO before anything is written when the conversion fails (a limit is broken, no registered app id),
// and NO without opening a URL when a pasteboard cannot be written. Each registration, send, answer and incoming
// message writes one line to the event log (category "natter").

#include "natter/nt_message.h"
#include "platform/core/value.h"

#include <memory>
#include <optional>
#include <string>

// How incoming requests and responses reach the caller. Both operations are optional: the client asks the
// responds...() query before each call.
class NTApiDelegate {
public:
    virtual ~NTApiDelegate() = default;
    // A GetMessageFromNTReq, ShowMessageFromNTReq or LaunchFromNTReq from the Natter app.
    virtual bool respondsToOnReq() const { return false; }
    virtual void onReq(const std::shared_ptr<BaseReq>& request) { (void)request; }
    // A SendMessageToNTResp.
    virtual bool respondsToOnResp() const { return false; }
    virtual void onResp(const std::shared_ptr<BaseResp>& response) { (void)response; }
};

class NTApi {
public:
    // NO (with the earlier app id kept) for an absent or empty app id. Otherwise keeps the app id for every later call
    // and answers whether the registration record was written.
    static bool registerApp(const std::optional<std::string>& appId);
    static bool registerApp(const std::optional<std::string>& appId, const std::optional<std::string>& description);
    // Whether the platform can open "natapp://app/<app id>/"; NO without a registered app id.
    static bool isNTAppInstalled();
    // Whether the platform can open "natter://".
    static bool isNTAppSupportApi();
    // The Natter app's page on the App Store's web host ("/cn/app/id414478124?mt=8"); the host is the endpoint
    // "natter-appstore".
    static std::string getNTAppInstallUrl();
    static std::string getApiVersion();
    // Clears the pending account and opens "natapp://app/<app id>/"; NO without a registered app id.
    static bool openNTApp();
    // Splits the query at "&" and each part at its first "="; a part without "=" is skipped, a later key replaces an
    // earlier one.
    static platform::Dictionary parseURLParams(const std::string& query);
    // An incoming URL "<app id>://...": reads the Natter app's message and hands the request to onReq or the response
    // to onResp. NO without a delegate, for another URL, without a message, or when the message does not convert;
    // YES for a command the client does not know (after taking its account).
    static bool handleOpenURL(const std::string& url, const std::shared_ptr<NTApiDelegate>& delegate);
    // Sends a request (normally a SendMessageToNTReq) to the Natter app; YES when the app was opened.
    static bool sendReq(const std::shared_ptr<BaseReq>& request);
    // Sends an answer (normally a GetMessageFromNTResp) with "returnFromApp" "1" and its errCode as "result".
    static bool sendResp(const std::shared_ptr<BaseResp>& response);

    // The app id of the last accepted registration, and the pending conversation account.
    static std::optional<std::string> registeredAppId();
    static std::optional<std::string> pendingAccount();
    // Forgets both (tests).
    static void resetForTesting();
};
