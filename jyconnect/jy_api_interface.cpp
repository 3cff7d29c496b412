#include "jyconnect/jy_api_interface.h"

#include "JYApi/jy_api_incoming.h"

#include "platform/core/log.h"

#include <mutex>
#include <typeinfo>
#include <utility>

namespace {

struct Runtime {
    std::mutex mutex;
    JYApiInterface::MessageHandler handler;
};

Runtime& runtime() {
    static Runtime* state = new Runtime;
    return *state;
}

}  // namespace

void JYApiInterface::setMessageHandler(MessageHandler handler) {
    auto& state = runtime();
    std::lock_guard lock(state.mutex);
    state.handler = std::move(handler);
}

int JYApiInterface::sendReq(const std::shared_ptr<JYBaseReq>& request) {
    auto send = std::dynamic_pointer_cast<SendMessageToJYReq>(request);
    if (!request || request->type() != SendMessageToJYReq::kType || !send ||
        typeid(*request) != typeid(SendMessageToJYReq)) {
        platform::logEvent("jyconnect", "sendReq refused: not a send request");
        return -1;
    }
    if (!send->message()) {
        platform::logEvent("jyconnect", "sendReq refused: no content");
        return 4;
    }
    std::string line = "sendReq " + send->message()->className() + " cflag=" + std::to_string(send->message()->cflag());
    if (auto image = std::dynamic_pointer_cast<JYApiImageObject>(send->message())) {
        line += " data=" + std::to_string(image->data().value_or(platform::Bytes()).size()) + " bytes preview=" +
                std::to_string(image->previewImageData().value_or(platform::Bytes()).size()) + " bytes title=\"" + image->title() +
                "\" description=\"" + image->description() + "\"";
    }
    MessageHandler handler;
    {
        auto& state = runtime();
        std::lock_guard lock(state.mutex);
        handler = state.handler;
    }
    const int result = handler ? handler(*send) : -1;
    platform::logEvent("jyconnect", line + " -> " + std::to_string(result));
    return result;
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
        case 4:
        case 5:
            // Answers that would go back to JY: nothing is sent from here, and the send counts as done.
            return true;
        case 6: {
            const auto& object = message->object();
            if (!object || typeid(*object) != typeid(JYApiResultObject)) return false;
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
