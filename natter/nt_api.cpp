#include "natter/nt_api.h"

#include "natter/nt_message.h"

#include "platform/core/log.h"

#include <mutex>

namespace {

struct Registration {
    std::mutex mutex;
    std::optional<std::string> appId;
    std::optional<std::string> description;
};

Registration& registration() {
    static Registration* state = new Registration;
    return *state;
}

}  // namespace

bool NTApi::registerApp(const std::string& appId, const std::string& description) {
    if (appId.empty()) {
        platform::logEvent("natter", "registerApp refused: no app id");
        return false;
    }
    {
        auto& state = registration();
        std::lock_guard lock(state.mutex);
        state.appId = appId;
        state.description = description;
    }
    platform::logEvent("natter", "registerApp " + appId + " description \"" + description + "\"");
    return true;
}

std::optional<std::string> NTApi::registeredAppId() {
    auto& state = registration();
    std::lock_guard lock(state.mutex);
    return state.appId;
}

std::optional<std::string> NTApi::registeredDescription() {
    auto& state = registration();
    std::lock_guard lock(state.mutex);
    return state.description;
}

bool NTApi::sendReq(const std::shared_ptr<SendMessageToNTReq>& request) {
    if (!request) {
        platform::logEvent("natter", "sendReq refused: no request");
        return false;
    }
    const std::string scene = "sendReq scene=" + std::to_string(request->scene());
    if (request->bText()) {
        platform::logEvent("natter", scene + " text \"" + request->text() + "\"");
        return false;
    }
    const auto& message = request->message();
    if (!message) {
        platform::logEvent("natter", scene + " refused: no message");
        return false;
    }
    if (message->thumbData().size() > kNTMaxThumbDataSize) {
        platform::logEvent("natter", scene + " refused: thumbnail of " + std::to_string(message->thumbData().size()) +
                                         " bytes");
        return false;
    }
    std::string line = scene + " media";
    if (auto thumb = platform::Image::decode(message->thumbData())) {
        line += " thumb=" + std::to_string((*thumb)->pixelWidth()) + "x" + std::to_string((*thumb)->pixelHeight()) +
                " (" + std::to_string(message->thumbData().size()) + " bytes)";
    } else {
        line += " thumb=none";
    }
    if (auto image = std::dynamic_pointer_cast<NTImageObject>(message->mediaObject())) {
        if (image->imageData().size() > kNTMaxImageDataSize) {
            platform::logEvent("natter", scene + " refused: image data of " +
                                             std::to_string(image->imageData().size()) + " bytes");
            return false;
        }
        line += " image=" + std::to_string(image->imageData().size()) + " bytes";
    } else if (message->mediaObject()) {
        line += " object=" + message->mediaObject()->kind();
    }
    platform::logEvent("natter", line);
    return false;
}
