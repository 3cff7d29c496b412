/*
 * Serves the script package while it completes a share, and carries the share itself into the
 * script. A message leaves through js_sendMessageToJY; the natives then fetch that message back
 * from the bridge's pool slot with pendingMessage to check it, start a preview download or store
 * its large data with JYApiDatastore. With nothing in the slot the pasteboard setters do nothing
 * and the resend answers 123. The two target functions at the end bind script selectors to these
 * natives, turning script arguments into C++ values and results into script values.
 */
#include "jyconnect/js_jy_api.h"

#include "JYApi/jy_api_archive.h"
#include "JYApi/jy_api_datastore.h"
#include "JYApi/jy_api_log.h"
#include "JYApi/jy_open_api_utility.h"
#include "JYApi/jy_share.h"
#include "jyconnect/Common/ks_api_tool.h"
#include "jyconnect/jy_api_tasks.h"
#include "jyconnect/ks_osdk_js_bridge.h"

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/plist/keyed_archive.h"
#include "platform/system/apps.h"
#include "platform/ui/application.h"
#include "sdk_common/json_codec.h"

#include <cerrno>
#include <cstdlib>

namespace {

using Args = std::vector<KestrelJSValue>;

// Both numbers reach the script unchanged through js_resendUrlObjectSyncShare, so they belong to
// the interface with it and are not internal codes.
constexpr int kResendStarted = 7;
constexpr int kResendNotStarted = 123;

// The answer is a word, not a boolean: in JavaScript the non-empty text "NO" is truthy, so a
// script has to compare the word itself.
std::string yesNo(bool value) { return value ? "YES" : "NO"; }

// An argument that yields no text reads as "", so the natives cannot tell an absent argument from
// an empty one.
std::string textArgument(const Args& a, std::size_t i) { return kestrelTextArgument(a, i).value_or(""); }

platform::Dictionary dictionaryArgument(const Args& a, std::size_t i) { return kestrelDictionaryArgument(a, i); }

// The whole text as one decimal integer (leading spaces allowed, as a scan allows them).
std::optional<long> wholeInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // strtol sets errno on overflow but does not clear it on success; without this reset an ERANGE
    // left by an earlier call would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Three refusals: no digits at all ("abc" leaves end at the start), text after the number
    // ("12a" stops at "a", "12 " at the space), and a value too large for long. " -5" passes and
    // gives -5.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE) return std::nullopt;
    return value;
}

}  // namespace

// The caller gets shared ownership, so the message stays alive for it even if the slot is refilled
// meanwhile.
std::shared_ptr<JYApiMessage> JSJYApi::pendingMessage() {
    auto bridge = KSOSDKJSBridge::shareInstance();
    if (!bridge) return nullptr;
    const auto* slot = bridge->getPoolObject(kShareToJYMessageSlot);
    if (!slot) return nullptr;
    // The pointer form of any_cast gives null instead of throwing when the slot holds another
    // type. The stored type has to be exactly shared_ptr<JYApiMessage>; a pointer to a derived
    // class would not be found.
    const auto* message = std::any_cast<std::shared_ptr<JYApiMessage>>(slot);
    return message ? *message : nullptr;
}

std::optional<int> JSJYApi::js_sendMessageToJY(const std::shared_ptr<JYApiMessage>& message) {
    auto bridge = KSOSDKJSBridge::shareInstance();
    if (!bridge || !message) {
        platform::logEvent("jyconnect", "shareMessageToJY: no script runtime");
        return std::nullopt;
    }
    // The bridge puts the message in the pool slot before it evaluates the script, which is what
    // lets the natives below find it through pendingMessage.
    const auto answer = bridge->shareMessageToJY(message);
    const auto number = answer ? wholeInteger(*answer) : std::nullopt;
    // long can be wider than int: "3000000000" may parse, but is refused here rather than cut down
    // to a wrong result code. A failed evaluation takes the same path and is logged as an empty
    // answer.
    if (!number || *number < INT32_MIN || *number > INT32_MAX) {
        platform::logEvent("jyconnect", "shareMessageToJY: no numeric answer \"" + answer.value_or("") + "\"");
        return std::nullopt;
    }
    return static_cast<int>(*number);
}

std::string JSJYApi::js_isRegistScheme() { return yesNo(!JYApiDatastore::instance().scheme().empty()); }

// The temporary shared_ptr lives until the whole expression ends, so the raw pointer stays valid
// during the check. It is null when no share is pending.
std::string JSJYApi::js_checkJYApiURLMessage() { return yesNo(checkJYApiURLMessage(pendingMessage().get())); }

int JSJYApi::js_resendUrlObjectSyncShare() {
    auto message = pendingMessage();
    auto object = message ? std::dynamic_pointer_cast<JYApiURLObject>(message->object()) : nullptr;
    // A download starts only for a URL object that has a preview address, has no preview data yet
    // and whose message is not tied to a task. Testing object first also covers a null message,
    // since object can only be set when message is.
    if (!object || message->isAssociatedWithTask() || object->previewImageURL().empty() || object->previewImageData()) {
        return kResendNotStarted;
    }
    // The answer reports that the task was posted, not that the preview has arrived.
    std::make_shared<JYApiTaskDownloadURLObjectPreviewData>(message)->postOnMainThread();
    return kResendStarted;
}

std::string JSJYApi::js_getJYScheme() { return JYApiDatastore::instance().scheme(); }

std::string JSJYApi::js_getAPPName() {
    const auto& bundle = platform::Bundle::main();
    for (const auto* info : {&bundle.localizedInfoDictionary(), &bundle.infoDictionary()}) {
        // A name that is not text or is empty is passed over, so an empty localized name falls
        // through to the plain info dictionary.
        if (const auto* name = info->get("CFBundleDisplayName").stringIf(); name && !name->empty()) return *name;
    }
    // The Chinese word for "back" stands in when neither dictionary has a name, so the script gets
    // a non-empty text either way.
    return "返回";
}

int setPasteBoardPrevImageData(const std::optional<platform::Bytes>& preview, const std::optional<platform::Bytes>& file,
                               const std::optional<JYByteArray>& images) {
    return JYApiDatastore::instance().setApiLargeData(JYLargeDataDictionary(preview, file, images));
}

// Image objects share the extend road, whose cast to JYApiExtendObject decides: a pending object
// that is not one stores nothing.
void JSJYApi::setImageObjectPasteBoardDatas() { setExtendObjectPasteBoardDatas(); }

void JSJYApi::setExtendObjectPasteBoardDatas() {
    auto message = pendingMessage();
    auto object = message ? std::dynamic_pointer_cast<JYApiExtendObject>(message->object()) : nullptr;
    if (!object) return;
    setPasteBoardPrevImageData(object->previewImageData(), object->data(), object->imageDataArray());
}

void JSJYApi::setURLObjectPasteBoardDatas() {
    auto message = pendingMessage();
    auto object = message ? std::dynamic_pointer_cast<JYApiURLObject>(message->object()) : nullptr;
    if (!object) return;
    // A URL object supplies only its preview and images, so the file part stays absent.
    setPasteBoardPrevImageData(object->previewImageData(), std::nullopt, object->imageDataArray());
}

void JSJYApi::setCommonObjectPasteBoardDatas() {
    auto message = pendingMessage();
    auto object = message ? std::dynamic_pointer_cast<JYApiCommonContentObject>(message->object()) : nullptr;
    if (!object) return;
    // The whole object, not one of its fields, is archived and travels in the file part. If
    // archiving fails, nothing is handed to the datastore.
    auto archive = platform::archive(platform::Value(object->toDictionary()));
    if (!archive) return;
    setPasteBoardPrevImageData(std::nullopt, std::move(*archive), std::nullopt);
}

std::string JSJYApi::js_getSDKInfo() {
    sdk::JsonWriter writer("JYApi");
    return writer.stringWithObject(platform::Value(KsApiTool::SDKInfo())).value_or("");
}

int JSJYApi::js_openH5JYToShare(const std::string& url) {
    if (!platform::Application::shared().isMultitaskingSupported() || !JYOpenApiUtility::canOpenURL(url)) return 1;
    // Any failure to open is folded into 1, so this native answers only 0 or 1, whereas js_openURL
    // passes the utility's own result on.
    return JYOpenApiUtility::openURL(url) == 0 ? 0 : 1;
}

int JSJYApi::js_openURL(const std::string& url) {
    // Only the presence of a scheme is tested: text such as "abc" answers 5 without an attempt to
    // open it.
    if (platform::urlScheme(url).empty()) {
        JYApiLog(__FILE__, __LINE__, "%s", "param error: illegal object param");
        return 5;
    }
    return JYOpenApiUtility::openURL(url);
}

std::string JSJYApi::js_isLargeDataLengthLegal(const std::string& kind) {
    return isLargeDataLengthLegal(pendingMessage().get(), kind);
}

std::string JSJYApi::js_appCanOpenURL(const platform::Dictionary& dictionary) {
    return yesNo(JYApi::appCanOpenURL(dictionary));
}

std::string JSJYApi::js_isJYInstalled() { return yesNo(JYApi::isJYInstalled()); }
std::string JSJYApi::js_isJYSupportApi() { return yesNo(JYApi::isJYSupportApi()); }
std::string JSJYApi::js_isJYSupportApiForWallet() { return yesNo(JYApi::isJYSupportApiForWallet()); }
std::string JSJYApi::js_isJYSupportApiGeneralPastboard() {
    return yesNo(JYApiDatastore::isJYSupportApiGeneralPastboard());
}
std::string JSJYApi::js_getJYInstallURL() { return JYApi::getJYInstallURL(); }
std::string JSJYApi::js_isJYAppSatisfy(const std::string& url) { return yesNo(JYOpenApiUtility::canOpenURL(url)); }

int JSJYApi::js_handleWPAMessageShare(const std::string& url) {
    // When the URL does not open, the install page is tried instead. The answer is 0 even if that
    // fails too, so it tells the caller nothing about success.
    if (JYOpenApiUtility::openURL(url) != 0) JYOpenApiUtility::openURL(JYApi::getJYInstallURL());
    return 0;
}

// Follows wholeInteger, so a sign and leading spaces count as pure: " -5" is true, while "5 " and
// "" are false.
bool JSJYApi::isPureInt(const std::string& text) { return wholeInteger(text).has_value(); }
bool JSJYApi::isNewJYBrowserInstall() { return JYOpenApiUtility::canOpenURL("mjybrowser://"); }
bool JSJYApi::isOldJYBrowserInstall() { return JYOpenApiUtility::canOpenURL("mttbrowser://"); }

// The target is built on the first call and held through a heap pointer that is never deleted, so
// the returned reference stays valid even while static objects are destroyed at exit.
const std::shared_ptr<KestrelJSTarget>& JSJYApi::classTarget() {
    static const auto* target = [] {
        auto t = std::make_shared<KestrelJSTarget>();
        auto text = [&](const char* selector, std::string (*op)()) {
            // The function pointer is captured by value because op is gone once the helper
            // returns, while the stored handler lives as long as the target.
            t->addMethod(selector, [op](const Args&) { return KestrelJSValue(op()); });
        };
        // For natives without a result; the script receives an empty value.
        auto action = [&](const char* selector, void (*op)()) {
            t->addMethod(selector, [op](const Args&) {
                op();
                return KestrelJSValue();
            });
        };
        text("js_isRegistScheme", &JSJYApi::js_isRegistScheme);
        text("js_checkJYApiURLMessage", &JSJYApi::js_checkJYApiURLMessage);
        t->addMethod("js_resendUrlObjectSyncShare",
                     [](const Args&) { return KestrelJSValue(static_cast<std::int64_t>(js_resendUrlObjectSyncShare())); });
        text("js_getJYScheme", &JSJYApi::js_getJYScheme);
        text("js_getAPPName", &JSJYApi::js_getAPPName);
        action("setImageObjectPasteBoardDatas", &JSJYApi::setImageObjectPasteBoardDatas);
        action("setURLObjectPasteBoardDatas", &JSJYApi::setURLObjectPasteBoardDatas);
        action("setExtendObjectPasteBoardDatas", &JSJYApi::setExtendObjectPasteBoardDatas);
        action("setCommonObjectPasteBoardDatas", &JSJYApi::setCommonObjectPasteBoardDatas);
        text("js_getSDKInfo", &JSJYApi::js_getSDKInfo);
        // Selectors ending in ":" read argument 0; those without it ignore whatever arguments they
        // are given.
        t->addMethod("js_openH5JYToShare:", [](const Args& a) {
            return KestrelJSValue(static_cast<std::int64_t>(js_openH5JYToShare(textArgument(a, 0))));
        });
        t->addMethod("js_openURL:", [](const Args& a) {
            return KestrelJSValue(static_cast<std::int64_t>(js_openURL(textArgument(a, 0))));
        });
        t->addMethod("js_isLargeDataLengthLegal:",
                     [](const Args& a) { return KestrelJSValue(js_isLargeDataLengthLegal(textArgument(a, 0))); });
        t->addMethod("js_appCanOpenURL:",
                     [](const Args& a) { return KestrelJSValue(js_appCanOpenURL(dictionaryArgument(a, 0))); });
        return new std::shared_ptr<KestrelJSTarget>(std::move(t));
    }();
    return *target;
}

const std::shared_ptr<KestrelJSTarget>& JSJYApi::dataMgrTarget() {
    static const auto* target = [] {
        auto t = std::make_shared<KestrelJSTarget>();
        // The handlers keep a reference to this one instance and, like the target, are never
        // destroyed, so the manager must last as long as the script can call them.
        auto& manager = KestrelDataMgr::getInstance();
        t->addMethod("removeKeyFromDataMgr:", [&manager](const Args& a) {
            return KestrelJSValue(manager.removeKeyFromDataMgr(textArgument(a, 0)));
        });
        t->addMethod("removeObjectFromDataMgr:", [&manager](const Args& a) {
            return KestrelJSValue(manager.removeObjectFromDataMgr(textArgument(a, 0)));
        });
        t->addMethod("removeAllObject", [&manager](const Args&) { return KestrelJSValue(manager.removeAllObject()); });
        t->addMethod("objSize:", [&manager](const Args& a) { return KestrelJSValue(manager.objSize(textArgument(a, 0))); });
        t->addMethod("addObjectInPastboard:", [&manager](const Args& a) {
            auto type = manager.addObjectInPastboard(textArgument(a, 0));
            // No type becomes an empty script value rather than an empty text, which keeps the two
            // apart for the script.
            return type ? KestrelJSValue(*type) : KestrelJSValue();
        });
        return new std::shared_ptr<KestrelJSTarget>(std::move(t));
    }();
    return *target;
}
