/*
 * Registers the application under an id, sends requests and responses to the Natter app, and turns
 * URLs it opens into delegate calls. A message goes out in two steps: deliver stores the converted
 * record through AppCommunicate, then opens a URL that tells the other app to fetch it. Coming in,
 * handleOpenURL checks the URL, loads the stored record and dispatches on its command. Both
 * directions share one process-wide state, the registered id and a pending account, so registerApp
 * has to come first. The account of an incoming message is attached to the messages sent
 * afterwards, until one of them has been stored.
 */
#include "natter/nt_api.h"

#include "natter/app_communicate.h"
#include "natter/app_communicate_data.h"
#include "natter/app_register_info.h"
#include "natter/natter_api_util.h"
#include "natter/nt_api_register.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/endpoints.h"
#include "platform/ui/application.h"

namespace {

struct State {
    // Absent until registerApp accepts an id; without it deliver refuses to send and handleOpenURL
    // answers NO.
    std::optional<std::string> appId;
    // Set by handleOpenURL, copied into records by sendReq and sendResp, and cleared by deliver or
    // openNTApp.
    std::optional<std::string> pendingAccount;
};

State& state() {
    static State* s = new State;
    return *s;
}

void log(const std::string& line) { platform::logEvent("natter", line); }

// Quoting keeps an empty text, shown as "", apart from an absent one, shown as (null).
std::string quotedOrNull(const NTText& text) { return text ? "\"" + *text + "\"" : "(null)"; }

std::string bytesText(const NTBytes& bytes) { return bytes ? std::to_string(bytes->size()) + " bytes" : "none"; }

// What a message carries, for the log: "media thumb=160x160 (5012 bytes) image=12345 bytes".
std::string describeMedia(const std::shared_ptr<NTMediaMessage>& message) {
    if (!message) return "media (no message)";
    std::string line = "media";
    if (message->title()) line += " title=" + quotedOrNull(message->title());
    const NTBytes& thumb = message->thumbData();
    if (!thumb) {
        // The thumbnail is decoded only to report its pixel size; a failure here changes the log
        // line and does not stop the message.
        line += " thumb=none";
    } else if (auto image = platform::Image::decode(*thumb)) {
        line += platform::format(" thumb=%dx%d (%zu bytes)", (*image)->pixelWidth(), (*image)->pixelHeight(),
                                 thumb->size());
    } else {
        line += platform::format(" thumb=undecodable (%zu bytes)", thumb->size());
    }
    const auto& object = message->mediaObject();
    // The cast also yields null for an absent object, so the three cases are image, other object
    // and none.
    if (auto image = std::dynamic_pointer_cast<NTImageObject>(object)) {
        line += " image=" + bytesText(image->imageData());
    } else if (object) {
        line += " object=" + object->kind();
    } else {
        line += " object=none";
    }
    return line;
}

std::string describeContent(bool text, const NTText& body, const std::shared_ptr<NTMediaMessage>& message) {
    return text ? "text " + quotedOrNull(body) : describeMedia(message);
}

std::string describeRequest(const std::shared_ptr<BaseReq>& request) {
    if (auto send = std::dynamic_pointer_cast<SendMessageToNTReq>(request)) {
        return platform::format("scene=%d ", send->scene()) +
               describeContent(send->bText(), send->text(), send->message());
    }
    return request->kind();
}

std::string describeResponse(const std::shared_ptr<BaseResp>& response) {
    std::string line = response->kind() + platform::format(" result=%d", response->errCode());
    if (auto get = std::dynamic_pointer_cast<GetMessageFromNTResp>(response))
        line += " " + describeContent(get->bText(), get->text(), get->message());
    return line;
}

// Converts, stores and announces one outgoing message; `what` and `path` name it for the log and the URL.
bool deliver(const std::string& what, const std::shared_ptr<AppCommunicateData>& data, bool converted,
             const std::string& path) {
    auto& s = state();
    // Tested before the conversion result, because the callers skip conversion when no id is set.
    // In the other order a missing registration would be logged as a message that does not
    // convert.
    if (!s.appId) {
        log(what + " -> refused: the application is not registered");
        return false;
    }
    if (!converted) {
        log(what + " -> refused: the message does not convert (a part is missing or over its limit)");
        return false;
    }
    // The record has to be stored before the URL is opened, since the URL itself carries no
    // message content.
    if (!AppCommunicate::setAppCommunicateData(data, s.appId)) {
        log(what + " -> failed: the message could not be written to the pasteboard");
        return false;
    }
    // The account is used up once the message is stored, even if opening the URL fails below. A
    // message refused or not written above leaves it in place for the next attempt.
    s.pendingAccount.reset();
    auto url = NatterApiUtil::getNatterUrl(s.appId, path);
    // Logged before the Natter app hears of it, so the log reads in the order things happen.
    log(what + " -> " + url.value_or("(no URL)"));
    const bool opened = url && platform::Application::shared().openURL(*url);
    if (!opened) log(url.value_or("(no URL)") + " could not be opened: the Natter app is not installed");
    // NO can therefore also mean that the message was stored but the other app could not be
    // opened.
    return opened;
}

}  // namespace

bool NTApi::registerApp(const std::optional<std::string>& appId) { return registerApp(appId, std::nullopt); }

bool NTApi::registerApp(const std::optional<std::string>& appId, const std::optional<std::string>& description) {
    if (!appId || appId->empty()) {
        log("registerApp refused: no app id");
        return false;
    }
    registerNatterArchiveClasses();  // the Natter app's register records can be read from archives from now on
    // The id is set before the registration record is written and stays set if that write fails.
    // After such a NO, sending and handling URLs still work with the new id.
    state().appId = appId;
    const bool registered = NTApiRegister::registerApp(appId, description);
    std::string line = "registerApp " + *appId + " description " + quotedOrNull(description);
    log(registered ? line : line + " -> failed: the registration record could not be written");
    return registered;
}

bool NTApi::isNTAppInstalled() {
    auto url = NatterApiUtil::getNatterUrl(state().appId);
    return url && platform::Application::shared().canOpenURL(*url);
}

bool NTApi::isNTAppSupportApi() { return NatterApiUtil::isNTAppSupportApi(); }

std::string NTApi::getNTAppInstallUrl() {
    // Trailing slashes are dropped because the path below brings its own. The empty test comes
    // first, since back() must not be called on an empty string.
    std::string host = platform::endpointAddress("natter-appstore");
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + "/cn/app/id414478124?mt=8";
}

std::string NTApi::getApiVersion() { return kNatterSdkVersion; }

bool NTApi::openNTApp() {
    auto& s = state();
    // Opening the app without a message drops the pending account, even when no id is registered
    // and nothing gets opened.
    s.pendingAccount.reset();
    auto url = NatterApiUtil::getNatterUrl(s.appId);
    return url && platform::Application::shared().openURL(*url);
}

platform::Dictionary NTApi::parseURLParams(const std::string& query) {
    platform::Dictionary params;
    for (const std::string& part : platform::split(query, "&")) {
        // Only the first "=" splits, and a part without one is skipped: "a=1&b&c=x=y" gives a =
        // "1" and c = "x=y". Keys and values are kept as they stand, with no percent decoding.
        const auto equals = part.find('=');
        if (equals == std::string::npos) continue;
        params.set(part.substr(0, equals), part.substr(equals + 1));
    }
    return params;
}

bool NTApi::handleOpenURL(const std::string& url, const std::shared_ptr<NTApiDelegate>& delegate) {
    auto& s = state();
    const std::string what = "handleOpenURL " + url;
    if (!delegate) {
        log(what + " -> NO: no delegate");
        return false;
    }
    // Passing this test also proves that an id is present, which the dereference of s.appId
    // further down relies on.
    if (!NatterApiUtil::isAppOpenUrl(url, s.appId)) {
        log(what + " -> NO: not a URL of the registered app id");
        return false;
    }
    auto data = AppCommunicate::appCommunicateDataForAppID(s.appId);
    if (!data) {
        log(what + " -> NO: no message for " + *s.appId);
        return false;
    }
    // Stored before the delegate is called, so that an answer sent from inside the callback
    // already carries the account. A message without an account clears the previous one, and this
    // happens for commands that are not handled too.
    s.pendingAccount = data->conversationAccount();
    std::shared_ptr<BaseReq> request;
    std::shared_ptr<BaseResp> response;
    switch (data->command()) {
        case kNTCommandMediaMessage:
            // The cast ties each command to one request class. A failed conversion or an object of
            // another class leaves the request null, which ends in NO after the switch.
            request = std::dynamic_pointer_cast<ShowMessageFromNTReq>(data->DataToReq());
            break;
        case kNTCommandGetMessageReq:
            request = std::dynamic_pointer_cast<GetMessageFromNTReq>(data->DataToReq());
            break;
        case kNTCommandLaunchReq: request = std::dynamic_pointer_cast<LaunchFromNTReq>(data->DataToReq()); break;
        case kNTCommandSendMessageResp:
        case kNTCommandSendMessageResp2:
            response = std::dynamic_pointer_cast<SendMessageToNTResp>(data->DataToResp());
            // Leaves the switch with the request still null, so an answer that does not convert is
            // reported as NO by the test below.
            if (!response) break;
            log(what + platform::format(" -> YES: command %u, %s errCode=%d", data->command(),
                                        response->kind().c_str(), response->errCode()));
            // The delegate may leave out this callback; the URL still counts as handled and the
            // result is YES.
            if (delegate->respondsToOnResp()) delegate->onResp(response);
            return true;
        default:
            // YES here means that the URL belonged to this application and had a message, not that
            // the delegate was told. Text messages, command 1020, end here.
            log(what + platform::format(" -> YES: command %u is not handled", data->command()));
            return true;
    }
    if (!request) {
        log(what + platform::format(" -> NO: command %u does not convert", data->command()));
        return false;
    }
    log(what + platform::format(" -> YES: command %u, %s", data->command(), request->kind().c_str()));
    if (delegate->respondsToOnReq()) delegate->onReq(request);
    return true;
}

bool NTApi::sendReq(const std::shared_ptr<BaseReq>& request) {
    if (!request) {
        log("sendReq refused: no request");
        return false;
    }
    auto data = std::make_shared<AppCommunicateData>();
    data->setConversationAccount(state().pendingAccount);
    // Conversion is skipped without a registered id; deliver then refuses and logs that reason.
    const bool converted = state().appId && data->ReqToData(request);
    return deliver("sendReq " + describeRequest(request), data, converted, "sendreq/?");
}

bool NTApi::sendResp(const std::shared_ptr<BaseResp>& response) {
    if (!response) {
        log("sendResp refused: no response");
        return false;
    }
    auto data = std::make_shared<AppCommunicateData>();
    data->setConversationAccount(state().pendingAccount);
    // The flag, the result and the account are set before RespToData, because the conversion
    // starts the dictionary with these common fields. Values set afterwards would miss it.
    data->setReturnFromApp(true);
    data->setResult(response->errCode());
    const bool converted = state().appId && data->RespToData(response);
    return deliver("sendResp " + describeResponse(response), data, converted, "sendresp/?");
}

std::optional<std::string> NTApi::registeredAppId() { return state().appId; }

std::optional<std::string> NTApi::pendingAccount() { return state().pendingAccount; }

// Clears the id and the pending account only; the archive classes registered by registerApp stay
// registered.
void NTApi::resetForTesting() { state() = State{}; }
