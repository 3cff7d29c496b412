/*
 * Carries messages between the application and JY in both directions, keeping no state of its own.
 * Send requests are checked, wrapped in a typed message and given to the script through JSJYApi,
 * whose number becomes the result; responses are wrapped likewise but go to JYApi::sendMessage. An
 * incoming URL is decoded into a message, and its type decides whether the delegate is told or the
 * message is sent on. The type numbers link the two directions: a show request (1) is answered
 * with 2, a get request (3) with 4, and a send (5) comes back as 6.
 */
#include "jyconnect/jy_api_interface.h"

#include "JYApi/jy_api_datastore.h"
#include "JYApi/jy_api_incoming.h"
#include "jyconnect/js_jy_api.h"
#include "jyconnect/jy_api_tasks.h"

#include "platform/core/log.h"

#include <typeinfo>
#include <utility>

namespace {

int sendWithType(const std::shared_ptr<JYBaseReq>& request, std::uint32_t type) {
    // The exact class is required besides the type number, so a subclass is refused as well; the
    // static_cast below relies on this test.
    if (!request || request->type() != SendMessageToJYReq::kType || !isExactly<SendMessageToJYReq>(*request)) {
        platform::logEvent("jyconnect", "sendReq refused: not a send request");
        return -1;
    }
    const auto& send = static_cast<const SendMessageToJYReq&>(*request);
    auto message = JYApiMessage::messageWithObject(send.message(), type);
    // Missing content shows only after wrapping, as a message without an object. Stopping here
    // also protects the log call below, which dereferences the object.
    if (!message->object()) {
        platform::logEvent("jyconnect", "sendReq refused: no content");
        return 4;
    }
    const auto answer = JSJYApi::js_sendMessageToJY(message);
    // No usable answer from the script becomes -1, the same code as a refused request; only the
    // log tells the two apart.
    const int result = answer.value_or(-1);
    platform::logEvent("jyconnect", "sendReq " + message->object()->className() +
                                        " cflag=" + std::to_string(message->object()->cflag()) + " -> " +
                                        std::to_string(result));
    return result;
}

}  // namespace

int JYApiInterface::sendReq(const std::shared_ptr<JYBaseReq>& request) { return sendMessageToJYWithReq(request); }
int JYApiInterface::SendReqToPlaza(const std::shared_ptr<JYBaseReq>& request) {
    return sendMessageToJYPlazaWithReq(request);
}
// The message type is all that separates the two roads here: 5 for JY, 7 for Plaza.
int JYApiInterface::sendMessageToJYWithReq(const std::shared_ptr<JYBaseReq>& request) { return sendWithType(request, 5); }
int JYApiInterface::sendMessageToJYPlazaWithReq(const std::shared_ptr<JYBaseReq>& request) {
    return sendWithType(request, 7);
}

bool JYApiInterface::isJYInstalled() { return JYApi::isJYInstalled(); }
bool JYApiInterface::isJYSupportApi() { return JYApi::isJYSupportApi(); }
bool JYApiInterface::openJY() { return JYApi::openJYApp(); }
std::string JYApiInterface::getJYInstallUrl() { return JYApi::getJYInstallURL(); }

int JYApiInterface::sendResp(const std::shared_ptr<JYBaseResp>& response) {
    if (!response) return -1;
    // Response types and message types are numbered separately: a show response is 0 here but
    // leaves in a message of type 2, and a get response is 1 but leaves as type 4.
    switch (response->type()) {
        case 0: return sendShowMessageFromJYResp(response);
        case 1: return sendGetMessageFromJYResp(response);
        default: return -1;
    }
}

int JYApiInterface::sendGetMessageFromJYResp(const std::shared_ptr<JYBaseResp>& response) {
    // Tested again although sendResp checks for null, because this operation is public and
    // sendResp chose it by type number alone, not by class.
    if (!response || !isExactly<GetMessageFromJYResp>(*response)) return -1;
    const auto& content = static_cast<const GetMessageFromJYResp&>(*response).message();
    return responseToGetMessageFromJY(JYApiMessage::messageWithObject(content, 4));
}

int JYApiInterface::sendShowMessageFromJYResp(const std::shared_ptr<JYBaseResp>& response) {
    if (!response || !isExactly<ShowMessageFromJYResp>(*response)) return -1;
    auto result = std::make_shared<JYApiResultObject>();
    result->setError(response->result());
    result->setErrorDescription(response->errorDescription());
    return responseToShowMessageFromJY(JYApiMessage::messageWithObject(result, 2));
}

int JYApiInterface::SendMessageToJYRequest(const std::shared_ptr<JYApiMessage>& message) {
    return JYApi::sendMessage(message);
}
int JYApiInterface::responseToGetMessageFromJY(const std::shared_ptr<JYApiMessage>& message) {
    return JYApi::sendMessage(message);
}
int JYApiInterface::responseToShowMessageFromJY(const std::shared_ptr<JYApiMessage>& message) {
    return JYApi::sendMessage(message);
}

void JYApiInterface::showMessageRequestFromJY(const std::shared_ptr<JYApiObject>& content,
                                              JYApiInterfaceDelegate* delegate) {
    // respondsTo decides, not the override: a delegate that overrides onReq but leaves respondsTo
    // at its default is not called.
    if (delegate && delegate->respondsTo(JYApiInterfaceDelegate::Operation::onReq)) {
        delegate->onReq(ShowMessageFromJYReq::reqWithContent(content));
    }
}

void JYApiInterface::getMessageRequestFromJY(JYApiInterfaceDelegate* delegate) {
    if (delegate && delegate->respondsTo(JYApiInterfaceDelegate::Operation::onReq)) {
        delegate->onReq(GetMessageFromJYReq::req());
    }
}

bool JYApiInterface::responseToSendMessageToJY(const std::shared_ptr<JYApiObject>& object,
                                               JYApiInterfaceDelegate* delegate) {
    if (!object || !isExactly<JYApiResultObject>(*object)) return false;
    const auto& result = static_cast<const JYApiResultObject&>(*object);
    if (delegate && delegate->respondsTo(JYApiInterfaceDelegate::Operation::onResp)) {
        delegate->onResp(
            SendMessageToJYResp::respWithResult(result.error(), result.errorDescription(), result.extendInfo()));
    }
    // True means the object was a result, not that someone heard of it: it is returned even
    // without a delegate or when the delegate does not take onResp.
    return true;
}

bool JYApiInterface::handleMessage(const std::shared_ptr<JYApiMessage>& message, JYApiInterfaceDelegate* delegate) {
    if (!message) return false;
    std::string seen = "message from JY: type " + std::to_string(message->type());
    // A null object gives a null result here and is then skipped by the next branch, so a message
    // without content logs its type alone.
    if (const auto* result = dynamic_cast<const JYApiResultObject*>(message->object().get())) {
        seen += " error " + result->error() + " \"" + result->errorDescription() + "\"";
    } else if (message->object()) {
        seen += " " + message->object()->className();
    }
    // Logged before the dispatch, so a type that is refused below leaves a trace too.
    platform::logEvent("jyconnect", seen);
    // Types 1 and 3 count as handled even when no delegate takes them, whereas 2, 4 and 5 depend
    // on the send answering 0.
    switch (message->type()) {
        case 1:
            showMessageRequestFromJY(message->object(), delegate);
            return true;
        case 2:
            return responseToShowMessageFromJY(message) == 0;
        case 3:
            getMessageRequestFromJY(delegate);
            return true;
        case 4:
            return responseToGetMessageFromJY(message) == 0;
        case 5:
            return SendMessageToJYRequest(message) == 0;
        case 6:
            return responseToSendMessageToJY(message->object(), delegate);
        default:
            return false;
    }
}

bool JYApiInterface::handleOpenURL(const std::string& url, JYApiInterfaceDelegate* delegate) {
    // A URL that decodes to no message ends at handleMessage's null test and gives false without a
    // log entry from there.
    return handleMessage(JYApi::handleOpenURL(url), delegate);
}

void JYApiInterface::getJYUinOnlineStatues(const std::vector<std::string>& uins, JYApiInterfaceDelegate* delegate) {
    // The call returns nothing about the query's outcome; the delegate is held as a plain pointer
    // until the task has answered.
    std::make_shared<JYApiTaskGetJYUinOnlineStatues>(uins, delegate)->postOnMainThread();
}
