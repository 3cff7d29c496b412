/*
 * Makes Instagram, Tumblr, WhatsApp and Line available as share targets that hand the content to
 * another app on the device. Switching a platform on registers a descriptor under its key and then
 * looks that descriptor up to attach a click handler, so the registration has to come first. A tap
 * reads the share data from the controller service. Instagram and Tumblr save a JPEG off the main
 * thread and return to the main queue for an open-in menu; WhatsApp saves it in place, or sends
 * bare text by URL; Line gets its picture through a pasteboard and a URL.
 */
#include "share/platforms/handoff_handlers.h"

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/graphics/context.h"
#include "platform/runloop/dispatch.h"
#include "platform/system/apps.h"
#include "platform/system/document_interaction.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/device.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_url.h"
#include "share/client/data_manager.h"
#include "share/client/op_analytics.h"
#include "share/client/ravazivu_data.h"
#include "share/platforms/controller_service.h"
#include "share/platforms/progress_hud.h"
#include "share/platforms/share_config.h"
#include "share/platforms/sns_handler.h"
#include "share/platforms/sns_platform.h"

#include <algorithm>
#include <string>

namespace {



// The hand-off failure alert: "shareJY_error" with the given message key and "button_ok".
void showHandoffAlert(const std::string& messageKey) {
    platform::AlertView::make(ravazivuLocalized("shareJY_error"), ravazivuLocalized(messageKey), {}, ravazivuLocalized("button_ok"))->show();
}

// JPEG bytes of the picture at the quality, or nothing.
std::optional<platform::Bytes> jpegOf(const platform::ImagePtr& image, double quality) {
    // A missing picture and a failed encoding both come back as nothing, so callers need one check
    // for the two cases.
    if (!image) return std::nullopt;
    auto bytes = image->encodeJpeg(quality);
    if (!bytes.ok()) return std::nullopt;
    return bytes.value();
}

// Yields null for a null controller, which lets the click paths run without a presenting screen.
std::shared_ptr<platform::View> viewOf(const std::shared_ptr<platform::ViewController>& controller) {
    return controller ? controller->view() : nullptr;
}

// Registers the descriptor of one hand-off platform and appends its key to the configured list.
void registerHandoffPlatform(const std::string& key, int shareType, const std::string& displayName,
                             const std::string& icon) {
    auto descriptor = std::make_shared<RAVazivuSnsPlatform>(key);
    descriptor->setDisplayName(displayName);
    descriptor->setBigImageName(std::string(kRAVazivuIconFolder) + icon);
    descriptor->setShareToType(shareType);
    RAVazivuConfig::addSocialSnsPlatform({descriptor});
    // The list is a local copy of the names already configured, with the new key added at the end.
    // Setting a list of just this key would drop the platforms switched on before it.
    platform::Array names = RAVazivuSnsPlatformManager::sharedInstance().allSnsValuesArray();
    names.emplace_back(key);
    RAVazivuConfig::setSnsPlatformNames(std::move(names));
    platform::logEvent("share", "platform " + key + " switched on (share type " + std::to_string(shareType) + ")");
}

}  // namespace

// The object is made on the first call, and the language runs that initialisation once even when
// threads race for it. The click handler captures this pointer, so taps and settings meet on the
// same object.
std::shared_ptr<RAVazivuInstagramHandler> RAVazivuInstagramHandler::shareInstance() {
    static const std::shared_ptr<RAVazivuInstagramHandler> handler = std::make_shared<RAVazivuInstagramHandler>();
    return handler;
}

// Without a padding colour the bars are black. Both settings are read when a picture is prepared,
// not at registration, so a later call also changes what later taps produce.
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

// Registers the platform and routes its taps to the shared instance, even if this is called on
// another object. Scale and colour must therefore be set on the shared instance to have an effect
// on a tap.
void RAVazivuInstagramHandler::setInstragram() {
    auto handler = shareInstance();
    registerHandoffPlatform("instagram", kRAVazivuShareTypeInstagram, ravazivuLocalized("instagram"), "ZAZ_instagram");
    auto descriptor = RAVazivuSnsPlatformManager::sharedInstance().find("instagram");
    if (!descriptor) return;
    // The descriptor holds the click handler, so a strong pointer to the descriptor inside it
    // would form a cycle and keep the descriptor alive for good.
    std::weak_ptr<RAVazivuSnsPlatform> weakDescriptor = descriptor;
    descriptor->setSnsClickHandler([handler, weakDescriptor](const std::shared_ptr<platform::ViewController>& controller,
                                                             const std::shared_ptr<RAVazivuControllerService>& service,
                                                             bool) {
        // The share type is set again on each tap, before the hand-off starts, so a value changed
        // since registration does not carry over.
        if (auto owner = weakDescriptor.lock()) owner->setShareToType(kRAVazivuShareTypeInstagram);
        handler->instagramClick(controller, service);
    });
}

void RAVazivuInstagramHandler::instagramClick(const std::shared_ptr<platform::ViewController>& controller,
                                              const std::shared_ptr<RAVazivuControllerService>& service) {
    auto data = service ? service->socialData() : nullptr;
    if (!data) return;
    std::optional<std::string> text;
    // Text set for Instagram in the extended configuration wins over the general share text. The
    // fallback tests for presence, not content, so an Instagram text that is present but empty is
    // still used.
    if (auto config = data->extConfig(); config && config->instagramData) text = config->instagramData->shareText();
    if (!text) text = data->shareText();
    shareToInstagram(text, RAVazivuSnsHandler::getShareImage(data, "instagram"), controller);
}

// Upper limit for the side of the padded square: 1536 on a screen of scale exactly 1, and 1936 on
// any other scale.
double RAVazivuInstagramHandler::maxPhotoSize() const {
    return platform::Screen::main().scale() == 1.0 ? 1536 : 1936;
}

// Fits the whole picture into the given canvas without distortion, centres it and fills the rest
// with the padding colour. For example, 4000 by 3000 into 1936 by 1936 gives factors 0.484 and
// about 0.645; the smaller one makes the drawn size 1936 by 1452, placed 242 down from the edge.
platform::ImagePtr RAVazivuInstagramHandler::imageByScalingImage(const platform::ImagePtr& image,
                                                                 platform::Size size) const {
    double w = image ? image->size().width : 0;
    double h = image ? image->size().height : 0;
    platform::Rect drawn{0, 0, size.width, size.height};
    // A picture that already has the canvas size needs no fitting. The test for positive sides
    // keeps the two divisions below from dividing by zero; in that case the drawing rectangle
    // stays the full canvas.
    if (!(w == size.width && h == size.height) && w > 0 && h > 0) {
        double fw = size.width / w;
        double fh = size.height / h;
        double f = std::min(fw, fh);
        drawn.size = {w * f, h * f};
        // Only the axis with room to spare is shifted. With equal factors the picture fills the
        // canvas and the origin stays at zero.
        if (fw < fh) drawn.origin = {0, (size.height - h * f) / 2};
        else if (fw > fh) drawn.origin = {(size.width - w * f) / 2, 0};
    }
    auto context = platform::BitmapContext::create(size, 1);
    if (!context.ok()) {
        platform::consoleLog("could not scale image");
        return nullptr;
    }
    // The fill has to come before the picture, or it would cover it. The colour also shows through
    // transparent parts of the picture, not just in the bars.
    context.value().setFillColor(color());
    context.value().fillRect({0, 0, size.width, size.height});
    if (image) context.value().drawImage(*image, drawn);
    auto result = context.value().makeImage();
    if (!result) platform::consoleLog("could not scale image");
    return result;
}

// Prepares the square picture for Instagram. Null, either for a missing input or a failed drawing,
// travels on through the JPEG step and ends the hand-off as a failed save.
platform::ImagePtr RAVazivuInstagramHandler::instagramPicture(const platform::ImagePtr& image) const {
    if (!image) return nullptr;
    // With scaling off the picture is stretched to 612 by 612 whatever its shape: 1224 by 612 is
    // squeezed to half its width and keeps its height. No padding colour is used on this path.
    if (!isScale()) {
        auto context = platform::BitmapContext::create({612, 612}, 1);
        if (!context.ok()) return nullptr;
        context.value().drawImage(*image, {0, 0, 612, 612});
        return context.value().makeImage();
    }
    platform::Size size = image->size();
    // A square picture gets a side of 612, whether that enlarges or shrinks it. Any other shape
    // uses its longer side up to maxPhotoSize(): 600 by 1200 gives a 1200 square with bars 300
    // wide at left and right, while 4000 by 3000 is cut down to the limit.
    double side = 612;
    if (size.width != size.height) side = std::min(maxPhotoSize(), std::max(size.width, size.height));
    return imageByScalingImage(image, {side, side});
}

// Shows a progress view, saves the picture, then opens the menu. Drawing and encoding happen on
// the calling thread; only the file write goes to the global queue. The method returns before the
// file exists, so its outcome appears only in the log, the alert or the menu.
void RAVazivuInstagramHandler::shareToInstagram(const std::optional<std::string>& text,
                                                const RAVazivuShareImage& image,
                                                const std::shared_ptr<platform::ViewController>& controller) {
    auto file = platform::Home::documents() / "instagram.igo";
    platform::logEvent("share", "instagram hand-off");
    std::shared_ptr<RAVazivuBXProgressHUD> hud;
    // With no controller or no view there is no progress view, and the later block has to test for
    // that before hiding it.
    if (auto view = viewOf(controller)) {
        hud = RAVazivuBXProgressHUD::initWithView(view);
        view->addSubview(hud);
        hud->setLabelText(ravazivuLocalized("loading"));
        hud->show(true);
    }
    // Without a picture there is nothing to hand off: neither a blank square nor a division by a zero side.
    auto jpeg = jpegOf(instagramPicture(shareImageAsImage(image)), 0.9);
    auto self = shareInstance();
    // The block holds the controller and the progress view strongly, so both survive until the
    // write is done even if the screen is closed meanwhile.
    platform::DispatchQueue::global()->async([self, file, jpeg, text, controller, hud] {
        bool written = jpeg && platform::writeFileAtomically(file, *jpeg).ok();
        // Views and the document controller belong to the main thread, hence the way back to the
        // main queue after the write.
        platform::DispatchQueue::main()->async([self, file, written, text, controller, hud] {
            // The progress view goes before the result is checked; otherwise a failed save would
            // leave it on the screen.
            if (hud) {
                hud->hide(true);
                hud->removeFromSuperview();
            }
            if (!written) {
                platform::consoleLog("Error - Error saving instagram photo to disk");
                platform::logEvent("share", "instagram hand-off failed: no picture saved");
                return;
            }
            // The share is recorded once the picture is on disk and before the menu is tried. The
            // record therefore says nothing about whether the user went on to Instagram.
            RAVazivuSnsHandler::shareInstance().postOpWithText(text, "instagram");
            auto document = platform::DocumentInteractionController::interactionControllerWithURL(platform::web::fileURLFromPath(file));
            {
                // The handler keeps the document controller because the local pointer ends with
                // this block, while the menu goes on needing it. The lock covers just the
                // assignment and is released before the menu is presented.
                std::lock_guard lock(self->mutex_);
                self->documentController_ = document;
            }
            if (!document) return;
            document->setUTI("com.instagram.exclusivegram");
            platform::Dictionary annotation;
            annotation["InstagramCaption"] = text.value_or("");
            document->setAnnotation(platform::Value(annotation));
            // The caption and the type must be set before this call, since the menu is built from
            // them. A false result leads to the alert.
            bool shown = document->presentOpenInMenuFromRect({}, viewOf(controller), true);
            platform::logEvent("share", std::string("instagram open-in menu ") + (shown ? "shown" : "failed"));
            if (!shown) showHandoffAlert("shareInstagram_openFail");
        });
    });
}

std::shared_ptr<platform::DocumentInteractionController> RAVazivuInstagramHandler::documentController() const {
    std::lock_guard lock(mutex_);
    return documentController_;
}

void RAVazivuInstagramHandler::setDocumentController(
    std::shared_ptr<platform::DocumentInteractionController> controller) {
    std::lock_guard lock(mutex_);
    documentController_ = std::move(controller);
}

std::shared_ptr<RAVazivuTumblrHandler> RAVazivuTumblrHandler::shareInstance() {
    static const std::shared_ptr<RAVazivuTumblrHandler> handler = std::make_shared<RAVazivuTumblrHandler>();
    return handler;
}

// Can be called without holding a handler; the shared instance does the registration.
void RAVazivuTumblrHandler::openTumblr() { shareInstance()->registerPlatform(); }

void RAVazivuTumblrHandler::registerPlatform() {
    registerHandoffPlatform("tumblr", kRAVazivuShareTypeTumblr, "Tumblr", "ZAZ_tumblr_icon");
    auto handler = shareInstance();
    if (auto descriptor = RAVazivuSnsPlatformManager::sharedInstance().find("tumblr")) {
        descriptor->setSnsClickHandler([handler](const std::shared_ptr<platform::ViewController>& controller,
                                                 const std::shared_ptr<RAVazivuControllerService>& service,
                                                 bool) { handler->tumblrClick(controller, service); });
    }
}

// Works like the Instagram hand-off, but shows no progress view and uses the picture as it is,
// without squaring it.
void RAVazivuTumblrHandler::tumblrClick(const std::shared_ptr<platform::ViewController>& controller,
                                        const std::shared_ptr<RAVazivuControllerService>& service) {
    // Posted before the share data is looked up, so a tap is counted even when there is nothing to
    // share.
    RAVazivuOpAnalytics::postSocialAnalytics("3", std::nullopt, "tumblr");
    auto data = service ? service->socialData() : nullptr;
    if (!data) return;
    auto text = data->shareText();
    auto picture = shareImageAsImage(data->shareImage());
    auto file = platform::Home::documents() / "tumblr.tumblrphoto";
    auto self = shareInstance();
    platform::logEvent("share", "tumblr hand-off");
    platform::DispatchQueue::global()->async([self, file, picture, text, controller] {
        // Encoding runs on the global queue here together with the write, so a large picture does
        // not hold up the main thread.
        auto jpeg = jpegOf(picture, 0.9);
        bool written = jpeg && platform::writeFileAtomically(file, *jpeg).ok();
        platform::DispatchQueue::main()->async([self, file, written, text, controller] {
            if (!written) {
                platform::consoleLog("Error - Error saving tumblr photo to disk");
                platform::logEvent("share", "tumblr hand-off failed: no picture saved");
                return;
            }
            RAVazivuSnsHandler::shareInstance().postOpWithText(text, "tumblr");
            auto document = platform::DocumentInteractionController::interactionControllerWithURL(platform::web::fileURLFromPath(file));
            // Keeps the document controller alive after this block. No lock is taken for this
            // field, here or in its accessors; this assignment runs on the main queue, so other
            // uses belong there too.
            self->interactionController_ = document;
            if (!document) return;
            platform::Dictionary annotation;
            annotation["TumblrCaption"] = text.value_or("");
            document->setAnnotation(platform::Value(annotation));
            document->setUTI("com.tumblr.photo");
            bool shown = document->presentOpenInMenuFromRect({}, viewOf(controller), true);
            platform::logEvent("share", std::string("tumblr open-in menu ") + (shown ? "shown" : "failed"));
            if (!shown) showHandoffAlert("shareClient_notInstall");
        });
    });
}

std::shared_ptr<platform::DocumentInteractionController> RAVazivuTumblrHandler::interactionController() const {
    return interactionController_;
}

void RAVazivuTumblrHandler::setInteractionController(std::shared_ptr<platform::DocumentInteractionController> controller) {
    interactionController_ = std::move(controller);
}

std::shared_ptr<RAVazivuWhatsappHandler> RAVazivuWhatsappHandler::shareInstance() {
    static const std::shared_ptr<RAVazivuWhatsappHandler> handler = std::make_shared<RAVazivuWhatsappHandler>();
    return handler;
}

void RAVazivuWhatsappHandler::openWhatsapp() { shareInstance()->registerPlatform(); }

void RAVazivuWhatsappHandler::registerPlatform() {
    registerHandoffPlatform("whatsapp", kRAVazivuShareTypeWhatsapp, "Whatsapp", "ZAZ_whatsapp_icon");
    auto handler = shareInstance();
    if (auto descriptor = RAVazivuSnsPlatformManager::sharedInstance().find("whatsapp")) {
        descriptor->setSnsClickHandler([handler](const std::shared_ptr<platform::ViewController>& controller,
                                                 const std::shared_ptr<RAVazivuControllerService>& service,
                                                 bool) { handler->whatsappClick(controller, service); });
    }
}

// Chooses between two roads after checking that the app is there: text alone travels in a URL,
// while a picture is saved and offered through the open-in menu. On the picture road the text is
// only recorded, not passed to the app. All of it runs on the calling thread, the file write
// included.
void RAVazivuWhatsappHandler::whatsappClick(const std::shared_ptr<platform::ViewController>& controller,
                                            const std::shared_ptr<RAVazivuControllerService>& service) {
    auto data = service ? service->socialData() : nullptr;
    if (!data) return;
    auto& apps = platform::AppRegistry::shared();
    // Checked before the record and the file write, so a missing app leaves neither behind and the
    // user sees an alert.
    if (!apps.canOpenURL("whatsapp://app")) {
        platform::logEvent("share", "whatsapp hand-off: the app is not installed");
        showHandoffAlert("shareClient_notInstall");
        return;
    }
    auto text = data->shareText();
    auto picture = shareImageAsImage(data->shareImage());
    RAVazivuSnsHandler::shareInstance().postOpWithText(text, "whatsapp");
    if (!picture) {
        // Escaped as UTF-8, so text beyond ASCII reaches the app too.
        std::string url = "whatsapp://send?text=" +
                          platform::percentEscape(text.value_or(""), std::string(platform::kAsciiLettersAndDigits) + "-._~");
        platform::logEvent("share", "whatsapp hand-off: " + url);
        apps.openURL(url);
        return;
    }
    // The name is fixed, so a new hand-off replaces the file of the one before it.
    auto file = platform::Home::path() / "Documents/whatsAppTmp.wai";
    auto jpeg = jpegOf(picture, 0.9);
    if (!jpeg || !platform::writeFileAtomically(file, *jpeg).ok()) {
        platform::logEvent("share", "whatsapp hand-off failed: no picture saved");
        return;
    }
    auto document = platform::DocumentInteractionController::interactionControllerWithURL(platform::web::fileURLFromPath(file));
    // The member keeps the document controller alive after this method returns, while the menu may
    // still be open.
    interactionController_ = document;
    if (!document) return;
    document->setUTI("net.whatsapp.image");
    platform::logEvent("share", "whatsapp hand-off: open-in menu for whatsAppTmp.wai");
    document->presentOpenInMenuFromRect({}, viewOf(controller), true);
}

std::shared_ptr<platform::DocumentInteractionController> RAVazivuWhatsappHandler::interactionController() const {
    return interactionController_;
}

void RAVazivuWhatsappHandler::setInteractionController(std::shared_ptr<platform::DocumentInteractionController> controller) {
    interactionController_ = std::move(controller);
}

// Line needs no handler object: its click handler captures nothing and calls a static method,
// since no document controller has to be kept.
void RAVazivuLineHandler::openLine() {
    registerHandoffPlatform("line", kRAVazivuShareTypeLine, "Line", "ZAZ_line_icon");
    if (auto descriptor = RAVazivuSnsPlatformManager::sharedInstance().find("line")) {
        descriptor->setSnsClickHandler([](const std::shared_ptr<platform::ViewController>&,
                                          const std::shared_ptr<RAVazivuControllerService>& service,
                                          bool) { lineClick(service); });
    }
}

bool RAVazivuLineHandler::isLineInstalled() { return platform::AppRegistry::shared().canOpenURL("line://"); }

// Compares the major version as a number: "10.3.1" gives 10 and passes, "6.1.3" gives 6 and does
// not. Compared as text, "10" would sort before "7". A version without a dot is taken whole.
bool RAVazivuLineHandler::isiOS7() {
    const std::string& version = platform::Device::current().systemVersion();
    return platform::longLongValue(version.substr(0, version.find('.'))) > 6;
}

// The general pasteboard serves major version 7 and later, a named one the versions before.
// Writers must put the name of the board they got into the URL, because that name is how Line
// learns where the picture is.
std::shared_ptr<platform::Pasteboard> RAVazivuLineHandler::pasteboard() {
    if (isiOS7()) return platform::Pasteboard::general();
    return platform::Pasteboard::withName("jp.naver.linecamera.pasteboard", true);
}

// Characters other than letters, digits and "-._~" are escaped, so that a slash or question mark
// in the text cannot split the URL: "a/b?" becomes "a%2Fb%3F".
bool RAVazivuLineHandler::shareText(const std::string& text) {
    return platform::AppRegistry::shared().openURL(
        "line://msg/text/" + platform::percentEscape(text, std::string(platform::kAsciiLettersAndDigits) + "-._~"));
}

// The picture must be on the pasteboard before the URL is opened, as the URL carries only the
// board's name. False covers a missing board, a failed encoding, a refused write and a URL that
// did not open. lineClick does not pass through here; it encodes at 0.9 itself, so a change to the
// quality here does not reach taps.
bool RAVazivuLineHandler::shareImage(const platform::ImagePtr& image) {
    auto board = pasteboard();
    auto jpeg = jpegOf(image, 0.8);
    if (!board || !jpeg || !board->setData(*jpeg, "public.jpeg").ok()) return false;
    return platform::AppRegistry::shared().openURL("line://msg/image/" + board->name());
}

void RAVazivuLineHandler::lineClick(const std::shared_ptr<RAVazivuControllerService>& service) {
    auto data = service ? service->socialData() : nullptr;
    if (!data) return;
    if (!isLineInstalled()) {
        platform::logEvent("share", "line hand-off: the app is not installed");
        showHandoffAlert("shareClient_notInstall");
        return;
    }
    // Without a picture Line has nothing to show: no pasteboard write, no URL and no record.
    auto jpeg = jpegOf(shareImageAsImage(data->shareImage()), 0.9);
    if (!jpeg) {
        platform::logEvent("share", "line hand-off failed: no picture");
        return;
    }
    // Recorded once a JPEG exists but before the pasteboard write, so a refused write still leaves
    // a record.
    RAVazivuSnsHandler::shareInstance().postOpWithText(data->shareText(), "line");
    auto board = pasteboard();
    if (!board || !board->setData(*jpeg, "public.jpeg").ok()) {
        platform::logEvent("share", "line hand-off failed: the pasteboard took nothing");
        return;
    }
    std::string url = "line://msg/image/" + board->name();
    platform::logEvent("share", "line hand-off: " + url);
    platform::AppRegistry::shared().openURL(url);
}
