#pragma once
// JY and Plaza messaging: JYApiInterface::sendReq, which hands a send request (JYApi/jy_api_object.h) to the
// JY-connect script runtime and answers its result code (0 sent).
//
// Until the script runtime is built, a request that passes the checks is logged (category "jyconnect") and handed to
// the runtime's message handler when one is set (setMessageHandler); without one the answer is -1 (not sent).

#include "JYApi/jy_api_object.h"
#include "platform/core/value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
    // -1: no request, not of type 1 or not a SendMessageToJYReq; 4: no content; otherwise the runtime's result.
    static int sendReq(const std::shared_ptr<JYBaseReq>& request);

    // A URL the JY app opened in the application (see JYApi/jy_api_incoming.h), dispatched by message type: show and
    // get requests to the delegate's onReq, JY's answer to a send to its onResp (as a SendMessageToJYResp). NO when
    // the URL gives no message, for types 7 and above, and for an answer without a result object.
    static bool handleOpenURL(const std::string& url, JYApiInterfaceDelegate* delegate);

    // The runtime's side of a send (the script runtime sets it; tests too). An empty handler removes it.
    using MessageHandler = std::function<int(const SendMessageToJYReq& request)>;
    static void setMessageHandler(MessageHandler handler);
};
