#include "share/platforms/handoff_handlers.h"

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "share/platforms/share_config.h"

#include <string>

namespace {

constexpr const char* kIconFolder = "RAVazivuSDKResourcesNew.bundle/SnsPlatform/";

// Registers the descriptor of one hand-off platform and appends its key to the configured list.
void registerHandoffPlatform(const std::string& key, int shareType, const std::string& displayName,
                             const std::string& icon) {
    auto descriptor = std::make_shared<RAVazivuSnsPlatform>(key);
    descriptor->setDisplayName(displayName);
    descriptor->setBigImageName(std::string(kIconFolder) + icon);
    descriptor->setShareToType(shareType);
    RAVazivuConfig::addSocialSnsPlatform({descriptor});
    platform::Array names;
    for (auto& name : RAVazivuSnsPlatformManager::sharedInstance().allSnsValuesArray()) names.emplace_back(name);
    names.emplace_back(key);
    RAVazivuConfig::setSnsPlatformNames(std::move(names));
    platform::logEvent("share", "platform " + key + " switched on (share type " + std::to_string(shareType) + ")");
}

}  // namespace

std::shared_ptr<RAVazivuInstagramHandler> RAVazivuInstagramHandler::shareInstance() {
    static const std::shared_ptr<RAVazivuInstagramHandler> handler = std::make_shared<RAVazivuInstagramHandler>();
    return handler;
}

void RAVazivuInstagramHandler::openInstagramWithScale(bool scale, std::optional<platform::Color> paddingColor) {
    auto handler = shareInstance();
    handler->setIsScale(scale);
    handler->setColor(paddingColor.value_or(platform::Color::black()));
    handler->setInstragram();
}

bool RAVazivuInstagramHandler::isScale() const {
    std::lock_guard lock(mutex_);
    return isScale_;
}

void RAVazivuInstagramHandler::setIsScale(bool scale) {
    std::lock_guard lock(mutex_);
    isScale_ = scale;
}

platform::Color RAVazivuInstagramHandler::color() const {
    std::lock_guard lock(mutex_);
    return color_;
}

void RAVazivuInstagramHandler::setColor(platform::Color color) {
    std::lock_guard lock(mutex_);
    color_ = color;
}

void RAVazivuInstagramHandler::setInstragram() {
    registerHandoffPlatform("instagram", kRAVazivuShareTypeInstagram,
                            platform::Bundle::main().localizedString("instagram", "", "RAVazivuLocalizable"),
                            "ZAZ_instagram");
}

std::shared_ptr<RAVazivuTumblrHandler> RAVazivuTumblrHandler::shareInstance() {
    static const std::shared_ptr<RAVazivuTumblrHandler> handler = std::make_shared<RAVazivuTumblrHandler>();
    return handler;
}

void RAVazivuTumblrHandler::openTumblr() { shareInstance()->registerPlatform(); }

void RAVazivuTumblrHandler::registerPlatform() {
    registerHandoffPlatform("tumblr", kRAVazivuShareTypeTumblr, "Tumblr", "ZAZ_tumblr_icon");
}

std::shared_ptr<RAVazivuWhatsappHandler> RAVazivuWhatsappHandler::shareInstance() {
    static const std::shared_ptr<RAVazivuWhatsappHandler> handler = std::make_shared<RAVazivuWhatsappHandler>();
    return handler;
}

void RAVazivuWhatsappHandler::openWhatsapp() { shareInstance()->registerPlatform(); }

void RAVazivuWhatsappHandler::registerPlatform() {
    registerHandoffPlatform("whatsapp", kRAVazivuShareTypeWhatsapp, "Whatsapp", "ZAZ_whatsapp_icon");
}

void RAVazivuLineHandler::openLine() {
    registerHandoffPlatform("line", kRAVazivuShareTypeLine, "Line", "ZAZ_line_icon");
}
