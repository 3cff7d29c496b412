/*
 * Captures the avatar page as a square picture, stores it as a PNG with a thumbnail, and offers it
 * to the share targets through a panel. share() prepares the picture first and opens the panel
 * only if that worked; the panel's buttons then run one of the shareTo... methods or
 * shareOpenIn(). Targets fall into two groups: Natter, JY and the open-in menu read the file on
 * disk and refuse when it could not be written, while the compose sheets and the services take the
 * picture in memory. The callbacks hold the flow, the owner and the page weakly, so an open panel
 * does not keep the editor alive.
 */
#include "editor/share_flow.h"

#include "app/app_resources.h"
#include "editor/editor_core.h"
#include "editor/page_load.h"
#include "natter/nt_api.h"
#include "natter/nt_message.h"
#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/graphics/context.h"
#include "platform/system/compose.h"
#include "platform/ui/alert_view.h"
#include "platform/web/web_url.h"
#include "share/client/ravazivu_data.h"

namespace editor {

namespace {

constexpr const char* kShareSound = "share_succeed";

void playShareSound() { app_resources::playSound(kShareSound, "wav"); }

// No delegate is passed, so nothing hears the button; the alert only informs.
void showAlert(const std::string& title, const std::string& message, const std::string& button) {
    platform::AlertView::make(title, message, nullptr, button)->show();
}

// A share picture that could not be made: nothing is shared (an older "0.png" would show the wrong picture).
void reportShareFailure(const platform::Error& error) {
    platform::logEvent("editor", "share failed: " + error.message);
    // The person sees the reason without the machine's paths.
    showAlert(app_resources::localizedString("Share_Failed"), platform::withHomeRelativePaths(error.message), "OK");
}

// A target that reads the share file refuses when it could not be written, with the reason.
bool refusedWithoutFile(const SharePicture& picture) {
    // Called first by the targets that read the file. True means that the person has already been
    // told, so the caller just returns.
    if (!picture.fileError) return false;
    reportShareFailure(*picture.fileError);
    return true;
}

// Writes the picture to the share file and draws the thumbnail from the file as written.
platform::Status writeFileAndThumbnail(SharePicture& share) {
    // Each step returns its own error at once. The file is read back and decoded under the same
    // size limit that the targets use later, so a file that is too large or cannot be decoded is
    // found here and not at the tap.
    auto png = share.picture->encodePng();
    if (!png) return png.error();
    if (auto written = platform::writeFileAtomically(share.file, *png); !written) return written.error();
    auto bytes = platform::readFile(share.file, platform::kMaxPictureFileLength);
    if (!bytes) return bytes.error();
    auto stored = platform::Image::decode(*bytes);
    if (!stored) return stored.error();
    auto context = platform::BitmapContext::create({double(ShareFlow::kThumbnailSize), double(ShareFlow::kThumbnailSize)}, 1);
    if (!context) return context.error();
    // The capture is square, so filling the square thumbnail does not distort it.
    context->drawImage(*stored, platform::Rect(0, 0, ShareFlow::kThumbnailSize, ShareFlow::kThumbnailSize));
    share.thumbnail = context->makeImage();
    return {};
}

}  // namespace

// The name is fixed, so each new share picture replaces the one before it.
std::filesystem::path ShareFlow::shareFile() { return platform::Home::documents() / "0.png"; }

// Gives an error only when there is no capture or the page does not show the avatar. A file that
// could not be written still gives a picture, with fileError set, so that the targets working from
// memory stay usable.
platform::Result<SharePicture> ShareFlow::preparePicture(const platform::View& pageView) {
    SharePicture share;
    share.picture = squareCapture(pageView);
    if (!share.picture) return platform::Error{"Share", 1, "the page could not be captured"};
    // A page whose drawing failed shows another avatar than the one shared (or none): nothing is sent.
    if (const auto* webView = dynamic_cast<const platform::WebView*>(&pageView)) {
        if (auto fault = pageNotShown(*webView, /*mustDraw=*/true)) {
            platform::logEvent("editor", "share: the page does not show the avatar: " + *fault);
            return platform::Error{"Share", 1, "the page does not show the avatar"};
        }
    }
    share.file = shareFile();
    if (auto made = writeFileAndThumbnail(share); !made) {
        platform::logEvent("editor", "share: the picture file was not written: " + made.error().message);
        share.fileError = made.error();
        share.thumbnail = nullptr;
    }
    return share;
}

// Returns the panel already shown, or null when no picture could be made, after the alert has said
// why. The flow must be owned by a shared_ptr, because shared_from_this() is called here.
std::shared_ptr<PNAlertView> ShareFlow::share(platform::ViewController& owner,
                                              const std::shared_ptr<platform::View>& pageView, const ShareOptions& options) {
    options_ = options;
    auto prepared = preparePicture(*pageView);
    if (!prepared) {
        reportShareFailure(prepared.error());
        return nullptr;
    }
    // The callbacks below copy this value, since they run after this method has returned.
    const SharePicture picture = *prepared;

    auto panel = PNAlertView::make(app_resources::localizedString("shareTo"), "", std::string(), std::string(), "1");
    panel->show();

    std::weak_ptr<ShareFlow> weakFlow = shared_from_this();
    std::weak_ptr<platform::ViewController> weakOwner = owner.weak_from_this();
    // Each callback runs the target only while the editor and its flow are still there.
    auto target = [weakFlow, weakOwner](auto action) {
        return [weakFlow, weakOwner, action]() {
            auto flow = weakFlow.lock();
            auto owner = weakOwner.lock();
            if (flow && owner) action(*flow, *owner);
        };
    };
    // A messaging target shares the picture of the panel, or one made from the page at the tap.
    std::weak_ptr<platform::View> weakPage = pageView;
    // Copied out of the options, so a later share() that replaces options_ does not change how
    // this panel behaves.
    const bool recapture = options.recaptureMessaging;
    // Builds on target for the buttons that need only a picture. When recapturing, the tap runs
    // preparePicture() again, which also rewrites the share file before send reads it; if the page
    // is gone, the tap does nothing.
    auto messaging = [target, picture, weakPage, recapture](auto send) {
        return target([picture, weakPage, recapture, send](ShareFlow& f, platform::ViewController&) {
            if (!recapture) return send(f, picture);
            auto page = weakPage.lock();
            if (!page) return;
            auto fresh = preparePicture(*page);
            if (!fresh) return reportShareFailure(fresh.error());
            send(f, *fresh);  // a file not written is refused there
        });
    };
    // The two Natter buttons differ only in the scene number, 0 for left and 1 for right; the two
    // JY buttons below differ only in the plaza flag.
    panel->setLeftBlock(messaging([](ShareFlow& f, const SharePicture& p) { f.shareToNatter(p, 0); }));
    panel->setRightBlock(messaging([](ShareFlow& f, const SharePicture& p) { f.shareToNatter(p, 1); }));
    panel->setJybubleBlock(messaging([](ShareFlow& f, const SharePicture& p) { f.shareToJY(p, false); }));
    panel->setJyplazaBlock(messaging([](ShareFlow& f, const SharePicture& p) { f.shareToJY(p, true); }));
    panel->setFbBlock(
        target([picture](ShareFlow& f, platform::ViewController& o) { f.shareToCompose(o, picture, true); }));
    panel->setTiBlock(
        target([picture](ShareFlow& f, platform::ViewController& o) { f.shareToCompose(o, picture, false); }));
    // Capturing by reference is fine for this helper because it runs only within share(); the
    // callback it returns holds its own copies of the picture and the key.
    auto service = [&](const char* key) {
        std::string k = key;
        return target([picture, k](ShareFlow& f, platform::ViewController& o) { f.shareToService(o, picture, k); });
    };
    panel->setInstBlock(service("instagram"));
    panel->setTumblrBlock(service("tumblr"));
    panel->setWhatsappBlock(service("whatsapp"));
    panel->setLineBlock(service("line"));
    panel->setMoreBlock(target([picture](ShareFlow& f, platform::ViewController& o) { f.shareOpenIn(o, picture); }));
    panel->setSmsBlock(service("sms"));
    panel->setDismissBlock([] {});
    return panel;
}

// Sends the full picture from the share file, with the small thumbnail beside it as the message's
// preview.
void ShareFlow::shareToNatter(const SharePicture& picture, int scene) {
    if (refusedWithoutFile(picture)) return;
    auto message = NTMediaMessage::message();
    message->setThumbImage(picture.thumbnail);
    auto object = NTImageObject::object();
    if (auto bytes = platform::readFile(picture.file, platform::kMaxPictureFileLength)) {
        object->setImageData(std::move(*bytes));
    } else {
        platform::logEvent("editor", "share: " + bytes.error().message);
    }
    message->setMediaObject(object);
    auto request = std::make_shared<SendMessageToNTReq>();
    request->setBText(false);
    request->setMessage(message);
    request->setScene(scene);
    (void)NTApi::sendReq(request);
    playShareSound();
}

void ShareFlow::shareToJY(const SharePicture& picture, bool plaza) {
    if (refusedWithoutFile(picture)) return;
    platform::Bytes bytes;
    if (auto read = platform::readFile(picture.file, platform::kMaxPictureFileLength)) {
        bytes = std::move(*read);
    } else {
        platform::logEvent("editor", "share: " + read.error().message);
    }
    jyApiObject_ = JYApiImageObject::objectWithData(bytes, bytes, options_.jyTitle, options_.jyDescription);
    // The flag has to be on the object before the request is built from it in the next statement.
    if (plaza) jyApiObject_->setCflag(1);
    handleSendResult(JYApiInterface::sendReq(SendMessageToJYReq::reqWithContent(jyApiObject_)));
    playShareSound();
}

// Codes 3, 4 and 5 share one text. A code not listed, such as 0, gives an empty text, which
// handleSendResult() takes as nothing to show.
std::string ShareFlow::sendResultMessage(int result) {
    switch (result) {
        case -1: return "发送失败";
        case 1: return "未安装JY";
        case 2: return "API接口不支持";
        case 3:
        case 4:
        case 5: return "发送参数错误";
        case 6: return "App未注册";
        case 10000: return "空间分享不支持纯文本分享，请使用图文分享";
        case 10001: return "空间分享不支持纯图片分享，请使用图文分享";
        default: return {};
    }
}

void ShareFlow::handleSendResult(int result) {
    const std::string message = sendResultMessage(result);
    if (!message.empty()) showAlert("Error", message, "取消");
}

void ShareFlow::shareToCompose(platform::ViewController& owner, const SharePicture& picture, bool facebook) {
    const std::string service = facebook ? platform::kSocialServiceTypeFacebook : platform::kSocialServiceTypeTwitter;
    const std::string name = facebook ? "Facebook" : "Twitter";
    // Availability is asked first; an unavailable service and a sheet that could not be made both
    // end as null and get the same alert.
    auto sheet = platform::SocialComposeViewController::isAvailableForServiceType(service)
                     ? platform::SocialComposeViewController::composeViewControllerForServiceType(service)
                     : nullptr;
    if (!sheet) {
        showAlert("Message", name + " is not available", "Done");
        return;
    }
    // The sheet stores this handler, so a strong pointer inside it would make the sheet keep
    // itself alive.
    std::weak_ptr<platform::SocialComposeViewController> weakSheet = sheet;
    sheet->setCompletionHandler([weakSheet, name](platform::SocialComposeViewController::Result result) {
        // Every result other than Cancelled counts as done.
        const bool done = result != platform::SocialComposeViewController::Result::Cancelled;
        platform::logEvent("debug", done ? "Done" : "Cancelled");
        showAlert("Message", name + (done ? " Message OK" : " Message Cancelled"), "Done");
        if (auto s = weakSheet.lock()) s->dismissViewController(true);
    });
    sheet->setInitialText("");
    sheet->addImage(picture.picture);
    owner.presentViewController(sheet, true);
}

// One method serves all the service buttons: the key goes out as a list of one type. The picture
// comes from memory, so a failed file write does not stop it.
void ShareFlow::shareToService(platform::ViewController& owner, const SharePicture& picture, const std::string& key) {
    RAVazivuDataService::defaultDataService()->postSNSWithTypes(
        {key}, std::string(), RAVazivuShareImage(picture.picture), std::nullopt, nullptr, owner.shared_from_this(),
        [](const RAVazivuResponseEntity& response) {
            if (response.responseCode() == 200) platform::logEvent("debug", "分享成功！");
        });
}

void ShareFlow::shareOpenIn(platform::ViewController& owner, const SharePicture& picture) {
    if (refusedWithoutFile(picture)) return;
    auto controller =
        platform::DocumentInteractionController::interactionControllerWithURL(platform::web::fileURLFromPath(picture.file));
    if (!controller) {
        platform::logEvent("debug", "URL bbb");
        return;
    }
    // Kept in the flow so that the controller outlives this call while its menu is open; the next
    // open-in share replaces it.
    docController_ = controller;
    (void)docController_->presentOpenInMenuFromRect(platform::Rect(0, 0, 110, 150), owner.view(), true);
}

}  // namespace editor
