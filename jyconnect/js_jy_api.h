#pragma once
// The native side of a share to JY that the script package calls while it completes the share: JSJYApi (script
// object "nativeApi") and the data manager's script functions (script object "KestrelDataMgr"). The session
// registers both in its page (KestrelOAuth::jsRegister) with the names and answer kinds of its registration table.
//
// The send road: JYApiInterface::sendReq -> JSJYApi::js_sendMessageToJY -> KSOSDKJSBridge::shareMessageToJY, which
// keeps the message in the bridge's pool slot "shareToJY_Message" and evaluates "kestrel.share.shareMessageToJY(...)"
// with the share description (JYApi/jy_share.h); the natives below read the pending message from that slot.

#include "JYApi/jy_api_object.h"
#include "jyconnect/kestrel_js_run_env.h"

#include "platform/core/value.h"

#include <memory>
#include <optional>
#include <string>

inline constexpr const char* kShareToJYMessageSlot = "shareToJY_Message";
inline constexpr const char* kShareToJYRequestSlot = "shareToJY_Request";

class JSJYApi {
public:
    // The message of the share in progress (the bridge's pool slot), or nullptr.
    static std::shared_ptr<JYApiMessage> pendingMessage();

    // The native step of the send road: the script's answer read as a decimal integer; nothing when there is no
    // bridge, the evaluation fails or the answer is not a number.
    static std::optional<int> js_sendMessageToJY(const std::shared_ptr<JYApiMessage>& message);

    static std::string js_isRegistScheme();
    static std::string js_checkJYApiURLMessage();
    // 7 when a preview download task was started for the pending message, 123 otherwise.
    static int js_resendUrlObjectSyncShare();
    static std::string js_getJYScheme();
    static std::string js_getAPPName();
    static void setImageObjectPasteBoardDatas();
    static void setURLObjectPasteBoardDatas();
    static void setExtendObjectPasteBoardDatas();
    static void setCommonObjectPasteBoardDatas();
    static std::string js_getSDKInfo();
    static int js_openH5JYToShare(const std::string& url);
    // 5 for text that is no URL; else 0 when opened, -1 when not.
    static int js_openURL(const std::string& url);
    static std::string js_isLargeDataLengthLegal(const std::string& kind);
    static std::string js_appCanOpenURL(const platform::Dictionary& dictionary);

    // Not offered to the script.
    static std::string js_isJYInstalled();
    static std::string js_isJYSupportApi();
    static std::string js_isJYSupportApiForWallet();
    static std::string js_isJYSupportApiGeneralPastboard();
    static std::string js_getJYInstallURL();
    static std::string js_isJYAppSatisfy(const std::string& url);
    static int js_handleWPAMessageShare(const std::string& url);
    static bool isPureInt(const std::string& text);
    static bool isNewJYBrowserInstall();
    static bool isOldJYBrowserInstall();

    // The targets the session registers as "nativeApi" and "KestrelDataMgr".
    static const std::shared_ptr<KestrelJSTarget>& classTarget();
    static const std::shared_ptr<KestrelJSTarget>& dataMgrTarget();
};

// The large-data dictionary of the values present, stored with the datastore's setApiLargeData (the general
// pasteboard's contents are replaced when the JY app takes it there). The datastore's answer.
int setPasteBoardPrevImageData(const std::optional<platform::Bytes>& preview, const std::optional<platform::Bytes>& file,
                               const std::optional<JYByteArray>& images);
