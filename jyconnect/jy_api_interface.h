#pragma once
// JY and Plaza messaging: JYApiInterface::sendReq, which hands a send request (JYApi/jy_api_object.h) to the
// JY-connect script runtime and answers its result code (0 sent).
//
// The send road: sendReq -> JSJYApi::js_sendMessageToJY -> KSOSDKJSBridge::shareMessageToJY ->
// "kestrel.share.shareMessageToJY(<share description>)" in the session's page. The script package decides the rest
// (jyconnect/script_package/js/init.js): 6 not registered, 1 no JY app, 2 JY too old, 3-5 content refused by the
// natives' checks; otherwise the large data goes to its pasteboard and the JY app's share URL is opened (0 opened).
// The result is the script's answer as a decimal integer; -1 when there is no bridge, the evaluation fails or the
// answer is not a number.

#include "JYApi/jy_api_object.h"
#include "platform/core/value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The delegate of JY messaging, told while an incoming URL is handled with it; every operation is optional.
class JYApiInterfaceDelegate {
public:
    enum class Operation { onReq, onResp, isOnlineResponse };

    virtual ~JYApiInterfaceDelegate() = default;

    // Whether the delegate implements an operation (the base implements none).
    virtual bool respondsTo(Operation operation) const {
        (void)operation;
        return false;
    }

    // A request or a response from JY.
    virtual void onReq(const std::shared_ptr<JYBaseReq>& request) { (void)request; }
    virtual void onResp(const std::shared_ptr<JYBaseResp>& response) { (void)response; }
    // The online state of JY users: JY number -> "YES" when online.
    virtual void isOnlineResponse(const platform::Dictionary& statuses) { (void)statuses; }
};

class JYApiInterface {
public:
    // -1: no request, not of type 1 or not exactly a SendMessageToJYReq; 4: no content; otherwise the script's result
    // for a message of type 5 (SendReqToPlaza: type 7).
    static int sendReq(const std::shared_ptr<JYBaseReq>& request);
    static int SendReqToPlaza(const std::shared_ptr<JYBaseReq>& request);
    static int sendMessageToJYWithReq(const std::shared_ptr<JYBaseReq>& request);
    static int sendMessageToJYPlazaWithReq(const std::shared_ptr<JYBaseReq>& request);

    // Answers a request of JY: -1 for none; a show response (type 0) and a get response (type 1) go to their
    // operations below; any other type -1.
    static int sendResp(const std::shared_ptr<JYBaseResp>& response);
    // -1 unless the response is exactly a GetMessageFromJYResp; its content as a message of type 4, handed on.
    static int sendGetMessageFromJYResp(const std::shared_ptr<JYBaseResp>& response);
    // -1 unless the response is exactly a ShowMessageFromJYResp; its result and description as a JYApiResultObject
    // in a message of type 2, handed on.
    static int sendShowMessageFromJYResp(const std::shared_ptr<JYBaseResp>& response);
    // The steps that hand a message to JYApi::sendMessage and answer its result.
    static int SendMessageToJYRequest(const std::shared_ptr<JYApiMessage>& message);
    static int responseToGetMessageFromJY(const std::shared_ptr<JYApiMessage>& message);
    static int responseToShowMessageFromJY(const std::shared_ptr<JYApiMessage>& message);

    static bool isJYInstalled();
    static bool isJYSupportApi();
    static bool openJY();
    static std::string getJYInstallUrl();

    // A URL the JY app (or the JY share page) opened in the application (see JYApi/jy_api_incoming.h), decoded with
    // JYApi::handleOpenURL and handed to handleMessage. NO when the URL gives no message.
    static bool handleOpenURL(const std::string& url, JYApiInterfaceDelegate* delegate);
    // Dispatches a message from JY by its type: show (1) and get (3) requests to the delegate's onReq (YES); 2, 4
    // and 5 to JYApi::sendMessage (YES when it answers 0); JY's answer to a send (6) to responseToSendMessageToJY;
    // NO for no message, type 7 and any other type. Logs what came.
    static bool handleMessage(const std::shared_ptr<JYApiMessage>& message, JYApiInterfaceDelegate* delegate);
    // The delegate's onReq (when it has one) with a ShowMessageFromJYReq of the content.
    static void showMessageRequestFromJY(const std::shared_ptr<JYApiObject>& content, JYApiInterfaceDelegate* delegate);
    // The delegate's onReq (when it has one) with a new GetMessageFromJYReq.
    static void getMessageRequestFromJY(JYApiInterfaceDelegate* delegate);
    // For an object that is exactly a JYApiResultObject: the delegate's onResp (when it has one) with a
    // SendMessageToJYResp of its error, description and extend info, and YES; NO for anything else.
    static bool responseToSendMessageToJY(const std::shared_ptr<JYApiObject>& object, JYApiInterfaceDelegate* delegate);

    // Asks the presence server which JY numbers are online (a JYApiTaskGetJYUinOnlineStatues, posted); the answer
    // reaches the delegate's isOnlineResponse. The delegate must outlive the query.
    static void getJYUinOnlineStatues(const std::vector<std::string>& uins, JYApiInterfaceDelegate* delegate);
};
