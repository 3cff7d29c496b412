#include "jyconnect/jy_api_interface.h"

#include "JYApi/jy_api_datastore.h"
#include "JYApi/jy_api_incoming.h"
#include "jyconnect/js_jy_api.h"

#include "platform/core/log.h"

#include <typeinfo>
#include <utility>

namespace {

int sendWithType(const std::shared_ptr<JYBaseReq>& request, std::uint32_t type) {
    if (!request || request->type() != SendMessageToJYReq::kType || !isExactly<SendMessageToJYReq>(*request)) {
        platform::logEvent("jyconnect", "sendReq refused: not a send request");
        return -1;
    }
    const auto& send = static_cast<const SendMessageToJYReq&>(*request);
    auto message = JYApiMessage::messageWithObject(send.message(), type);
    if (!message->object()) {
        platform::logEvent("jyconnect", "sendReq refused: no content");
        return 4;
    }
    const auto answer = JSJYApi::js_sendMessageToJY(message);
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
    switch (response->type()) {
        case 0: return sendShowMessageFromJYResp(response);
        case 1: return sendGetMessageFromJYResp(response);
        default: return -1;
    }
}

int JYApiInterface::sendGetMessageFromJYResp(const std::shared_ptr<JYBaseResp>& response) {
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

bool JYApiInterface::handleOpenURL(const std::string& url, JYApiInterfaceDelegate* delegate) {
    auto message = JYApiMessageAndUrlConverter::messageWithUrlNoClipboard(url);
    if (!message) return false;
    using Operation = JYApiInterfaceDelegate::Operation;
    const bool onReq = delegate && delegate->respondsTo(Operation::onReq);
    switch (message->type()) {
        case 1:
            if (onReq) delegate->onReq(ShowMessageFromJYReq::reqWithContent(message->object()));
            return true;
        case 3:
            if (onReq) delegate->onReq(GetMessageFromJYReq::req());
            return true;
        case 2:
            return responseToShowMessageFromJY(message) == 0;
        case 4:
            return responseToGetMessageFromJY(message) == 0;
        case 5:
            return SendMessageToJYRequest(message) == 0;
        case 6: {
            const auto& object = message->object();
            if (!object || !isExactly<JYApiResultObject>(*object)) return false;
            const auto& result = static_cast<const JYApiResultObject&>(*object);
            if (delegate && delegate->respondsTo(Operation::onResp)) {
                delegate->onResp(
                    SendMessageToJYResp::respWithResult(result.error(), result.errorDescription(), result.extendInfo()));
            }
            return true;
        }
        default:
            return false;
    }
}
