/*
 * Turns a click on one of four platform keys into a filled system compose sheet, and the person's
 * choice in that sheet into a result for the service's UI delegate. Descriptors are handed out
 * with a click block that counts the click and re-enters the shared handler by key. The social
 * sheet carries its service and text inside its completion closure. The mail and message sheets
 * report through delegate methods instead, so their handler keeps both in service_ and shareText_,
 * which the next sheet overwrites; their two endings meet in finishSheet.
 */
#include "share/platforms/compose_handlers.h"

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/view_controller.h"
#include "share/client/client_log.h"
#include "share/client/op_analytics.h"
#include "share/client/ravazivu_data.h"
#include "share/platforms/controller_service.h"
#include "share/platforms/image_loader.h"
#include "share/platforms/sns_handler.h"
#include "share/platforms/sns_platform.h"

#include <exception>

namespace {

constexpr const char* kCancelMessage = "user cancel the operation";


// Both arguments are localisation keys, not finished texts. The alert has a lone OK button and
// gives nothing back, so callers return straight after it.
void showAlert(const std::string& titleKey, const std::string& messageKey) {
    platform::AlertView::make(ravazivuLocalized(titleKey), ravazivuLocalized(messageKey), {}, ravazivuLocalized("button_ok"))->show();
}

// The JPEG (0.9) of an image, the bytes themselves for image data, nothing otherwise.
std::optional<platform::Bytes> attachmentData(const RAVazivuShareImage& image) {
    if (auto* bytes = std::get_if<platform::Bytes>(&image)) return *bytes;
    // A null picture and a failed encoding both end in nothing, which callers treat as no
    // attachment. Ready-made bytes are passed on unconverted, so they need not be JPEG; the mail
    // sheet picks their name with isJpeg.
    if (auto* picture = std::get_if<platform::ImagePtr>(&image); picture && *picture) {
        auto jpeg = (*picture)->encodeJpeg(0.9);
        if (jpeg.ok()) return jpeg.value();
    }
    return std::nullopt;
}

// Looks at the first three bytes, FF D8 FF, which open a JPEG file. The size test comes first so
// shorter data is never indexed. The casts matter where char is signed: there the byte FF would
// read as -1 and never equal 0xFF.
bool isJpeg(const platform::Bytes& bytes) {
    auto view = bytes.view();
    return view.size() >= 3 && static_cast<unsigned char>(view[0]) == 0xFF &&
           static_cast<unsigned char>(view[1]) == 0xD8 && static_cast<unsigned char>(view[2]) == 0xFF;
}

// Text safe inside a single-quoted HTML attribute.
std::string escapeHtmlAttribute(const std::string& text) {
    // One pass over the input, so an ampersand written by an escape is not escaped again: a&b'c
    // becomes a&amp;b&#39;c. The five characters are ASCII, so the bytes of multi-byte UTF-8 text
    // pass through unchanged.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\'': out += "&#39;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Callers dereference url() only after this has held, so the check for a present address must stay
// part of it.
bool hasImageUrl(const RAVazivuUrlResourcePtr& resource) {
    return resource && resource->resourceType() == RAVazivuUrlResourceTypeImage && resource->url();
}

constexpr RAVazivuPlatformLook kFacebook{"facebook", 21, nullptr, nullptr,
                                         "ZAZ_facebook_icon", "ZAZ_facebook_on.png", "ZAZ_facebook_off.png"};
constexpr RAVazivuPlatformLook kTwitter{"twitter", 22, nullptr, nullptr,
                                        "ZAZ_twitter_icon", "ZAZ_twitter_on.png", "ZAZ_twitter_off.png"};
constexpr RAVazivuPlatformLook kEmail{"email", 18, nullptr, "邮箱账号", "ZAZ_email_icon", "ZAZ_email_on", "ZAZ_email_off"};
constexpr RAVazivuPlatformLook kSms{"sms", 19, nullptr, "手机号", "ZAZ_sms_icon", "ZAZ_sms_on", "ZAZ_sms_off"};

// Sets only the look and the click handler; the login handler stays whatever initWithPlatformName
// gave the descriptor.
RAVazivuSnsPlatformPtr describedPlatform(const RAVazivuPlatformLook& look, RAVazivuSnsClickHandler click) {
    auto descriptor = RAVazivuSnsPlatform::initWithPlatformName(look.key);
    descriptor->setLook(look);
    descriptor->setSnsClickHandler(std::move(click));
    return descriptor;
}

}  // namespace

// ---- Facebook and Twitter ----

std::shared_ptr<RAVazivuFacebookSnsHandler> RAVazivuFacebookSnsHandler::shareInstance() {
    static const auto handler = std::make_shared<RAVazivuFacebookSnsHandler>();
    return handler;
}

RAVazivuSnsPlatformPtr RAVazivuFacebookSnsHandler::getFacebookTwitterPlatform(const std::string& key) {
    if (key != "facebook" && key != "twitter") return nullptr;
    return describedPlatform(key == "facebook" ? kFacebook : kTwitter, clickBlock(key));
}

RAVazivuSnsClickHandler RAVazivuFacebookSnsHandler::clickBlock(const std::string& key) {
    if (key != "facebook" && key != "twitter") return {};
    // The block can outlive this call, so it copies the key and finds the handler through
    // shareInstance() instead of capturing this.
    return [key](const std::shared_ptr<platform::ViewController>& controller,
                 const std::shared_ptr<RAVazivuControllerService>& service, bool) {
        RAVazivuOpAnalytics::postSocialAnalytics("3", std::nullopt, key);
        shareInstance()->clickHandlerWithSnsName(key, controller, service);
    };
}

void RAVazivuFacebookSnsHandler::clickHandlerWithSnsName(const std::string& key,
                                                         const std::shared_ptr<platform::ViewController>& controller,
                                                         const std::shared_ptr<RAVazivuControllerService>& service) {
    auto data = service ? service->socialData() : nullptr;
    // Data can only be present when the service is, so past this line service, data and controller
    // may all be dereferenced. A click that lacks one of them ends here without a result.
    if (!data || !controller) return;
    auto config = data->extConfig();
    std::shared_ptr<RAVazivuSnsData> own;
    // The explicit conversion to the base type gives both arms of the conditional one type. A key
    // that is neither platform also lands on twitterData, but is turned away before a sheet is
    // made.
    if (config) own = key == "facebook" ? std::shared_ptr<RAVazivuSnsData>(config->facebookData) : config->twitterData;
    // The test is for presence, not content: a platform text that is set but empty still wins over
    // the social data's text.
    auto text = own && own->shareText() ? own->shareText() : data->shareText();
    auto picture = own ? shareImageAsImage(own->shareImage()) : nullptr;
    // A resource of the default type counts as not set, so it does not hide the social data's
    // resource.
    auto resource = own && own->urlResource() && own->urlResource()->resourceType() != RAVazivuUrlResourceTypeDefault
                        ? own->urlResource()
                        : data->urlResource();
    // Picture order: the platform's own, then the one behind the image URL, then the social
    // data's. With no own picture, an image URL therefore beats the social data's picture, which
    // is used only if the download gives nothing.
    if (!picture && hasImageUrl(resource)) {
        if (auto downloaded = rzSharePictureForURL(*resource->url())) picture = downloaded->image;
    }
    if (!picture) picture = shareImageAsImage(data->shareImage());
    std::string serviceType;
    if (key == "facebook") {
        serviceType = platform::kSocialServiceTypeFacebook;
    } else if (key == "twitter") {
        serviceType = platform::kSocialServiceTypeTwitter;
    } else {
        return;  // no sheet of its own
    }
    // Without a system account for the service no sheet is shown: the delegate gets 5053 at once
    // and the person sees an alert.
    if (!platform::SocialComposeViewController::isAvailableForServiceType(serviceType)) {
        platform::logEvent("share", key + " sheet: no account");
        RAVazivuSnsHandler::handleUIDelegate(service->socialUIDelegate(), key, 5053, "user not login");
        showAlert("share_facebook_not_login", "share_facebook_not_login_message");
        return;
    }
    auto sheet = platform::SocialComposeViewController::composeViewControllerForServiceType(serviceType);
    if (!sheet) return;
    // Reached only when a sheet really exists, so a missing account or a failed creation does not
    // come this far.
    RAVazivuSnsHandler::handleClickHandler(service, key);
    sheet->setInitialText(text.value_or(""));
    sheet->addImage(picture);
    // Held weakly because the controller will present the sheet that owns this closure; a strong
    // reference would tie the two together. If the controller is gone by then, the result is still
    // reported and only the dismissal is skipped. The service is held strongly so its delegate can
    // be reached.
    std::weak_ptr<platform::ViewController> presenting = controller;
    sheet->setCompletionHandler([key, text, service, presenting](platform::SocialComposeViewController::Result result) {
        int code = 200;
        std::string message;
        if (result == platform::SocialComposeViewController::Result::Cancelled) {
            code = kRAVazivuResponseCancelled;
            message = kCancelMessage;
        } else {
            RAVazivuSnsHandler::shareInstance().postOpWithText(text, key);
        }
        platform::logEvent("share", key + " sheet finished: " + std::to_string(code));
        RAVazivuSnsHandler::handleUIDelegate(service->socialUIDelegate(), key, code, message);
        if (auto owner = presenting.lock()) owner->dismissViewController(true);
    });
    platform::logEvent("share", key + " sheet");
    controller->presentViewController(sheet, true);
}

// ---- email and SMS ----

std::shared_ptr<RAVazivuMailHandler> RAVazivuMailHandler::shareInstance() {
    // The handler has to live in a shared_ptr: the sheets get their delegate from
    // weak_from_this(), which is empty for an object owned any other way, and the outcome would
    // then reach nobody.
    static const auto handler = std::make_shared<RAVazivuMailHandler>();
    return handler;
}

RAVazivuSnsPlatformPtr RAVazivuMailHandler::getEmailSmsPlatform(const std::string& key) {
    if (key != "email" && key != "sms") return RAVazivuSnsPlatform::initWithPlatformName(key);
    return describedPlatform(key == "email" ? kEmail : kSms, clickBlock(key));
}

RAVazivuSnsClickHandler RAVazivuMailHandler::clickBlock(const std::string& key) {
    if (key != "email" && key != "sms") return {};
    return [key](const std::shared_ptr<platform::ViewController>& controller,
                 const std::shared_ptr<RAVazivuControllerService>& service, bool) {
        RAVazivuOpAnalytics::postSocialAnalytics("3", std::nullopt, key);
        shareInstance()->clickHandlerWithSnsName(key, controller, service);
    };
}

void RAVazivuMailHandler::clickHandlerWithSnsName(const std::string& key,
                                                  const std::shared_ptr<platform::ViewController>& controller,
                                                  const std::shared_ptr<RAVazivuControllerService>& service) {
    // Runs for any key and before the device checks, so it also happens when the device turns out
    // unable to send.
    RAVazivuSnsHandler::handleClickHandler(service, key);
    if (key == "email") {
        if (!platform::MailComposeViewController::canSendMail()) {
            platform::logEvent("share", "email sheet: the device cannot send mail");
            showAlert("share_email_no_osSupport", "share_email_no_osSupport_message");
            return;
        }
        auto sheet = getEditEmailController(service);
        if (sheet && controller) {
            platform::logEvent("share", "email sheet");
            controller->presentViewController(sheet, true);
        }
    } else if (key == "sms") {
        if (!platform::MessageComposeViewController::canSendText()) {
            platform::logEvent("share", "sms sheet: the device cannot send text");
            showAlert("share_sms_no_osSupport", "share_sms_no_osSupport_message");
            return;
        }
        auto sheet = getEditSMSController(service);
        if (sheet && controller) {
            platform::logEvent("share", "sms sheet");
            controller->presentViewController(sheet, true);
        }
    }
}

std::shared_ptr<platform::MailComposeViewController> RAVazivuMailHandler::getEditEmailController(
    const std::shared_ptr<RAVazivuControllerService>& service) {
    auto data = service ? service->socialData() : nullptr;
    // Repeats the device check of the click handler because this method is public and may be
    // called directly. Leaving here keeps service_ and shareText_ of the previous sheet untouched.
    if (!platform::MailComposeViewController::canSendMail() || !data) return nullptr;
    // Needed after this call has returned: the finish callback receives only the sheet, and
    // finishSheet takes the delegate from this service.
    service_ = service;
    auto sheet = std::make_shared<platform::MailComposeViewController>();
    sheet->setMailComposeDelegate(weak_from_this());
    auto config = data->extConfig();
    auto own = config ? config->emailData : nullptr;
    auto resource = own && own->urlResource() && own->urlResource()->resourceType() != RAVazivuUrlResourceTypeDefault
                        ? own->urlResource()
                        : data->urlResource();
    // Kept in the member, not a local, because finishSheet records this text once the mail is
    // sent.
    shareText_ = own && own->shareText() ? own->shareText() : data->shareText();
    std::string body = shareText_.value_or("");
    RAVazivuShareImage picture = own && hasShareImage(own->shareImage()) ? own->shareImage() : data->shareImage();
    // The default subject gives way to the title shared by all platforms, and that to the email
    // data's own title.
    std::string subject = "分享给你";
    if (own && own->title) subject = *own->title;
    else if (config && config->title) subject = *config->title;
    sheet->setSubject(subject);
    // An image URL and an attachment exclude each other here: with a URL the mail only refers to
    // the picture, nothing is downloaded, and the share's own picture is left out.
    if (hasImageUrl(resource)) {
        // The address goes into an attribute: escaped, so it cannot end the tag or add markup.
        body += "<br><img src='" + escapeHtmlAttribute(*resource->url()) + "'>";
    } else if (auto bytes = attachmentData(picture)) {
        // JPEG bytes are named as JPEG; other picture data (PNG) keeps its PNG name.
        bool jpeg = isJpeg(*bytes);
        sheet->addAttachmentData(*bytes, jpeg ? "image/jpeg" : "image/png", jpeg ? "Image.jpg" : "Image.png");
    }
    // The flag marks the body as HTML; without it the img tag would appear as plain text.
    sheet->setMessageBody(body, true);
    return sheet;
}

std::shared_ptr<platform::MessageComposeViewController> RAVazivuMailHandler::getEditSMSController(
    const std::shared_ptr<RAVazivuControllerService>& service) {
    auto data = service ? service->socialData() : nullptr;
    if (!platform::MessageComposeViewController::canSendText() || !data) return nullptr;
    auto config = data->extConfig();
    auto own = config ? config->smsData : nullptr;
    shareText_ = own && own->shareText() ? own->shareText() : data->shareText();
    RAVazivuShareImage picture = own && hasShareImage(own->shareImage()) ? own->shareImage() : data->shareImage();
    // Stricter than the email choice: an own resource of another kind is passed over and the
    // social data's image URL is still tried, while in the email sheet it would block that URL.
    // What remains is an image URL or null, so the null test below is enough before dereferencing.
    RAVazivuUrlResourcePtr resource = own && hasImageUrl(own->urlResource()) ? own->urlResource()
                                      : hasImageUrl(data->urlResource()) ? data->urlResource()
                                                                         : nullptr;
    service_ = service;
    auto sheet = std::make_shared<platform::MessageComposeViewController>();
    sheet->setMessageComposeDelegate(weak_from_this());
    sheet->setBody(shareText_.value_or(""));
    // An unknown answer counts as no. The test stands before the picture is encoded or fetched, so
    // a device limited to text gets its sheet without that work.
    if (!platform::MessageComposeViewController::canSendAttachments().value_or(false)) return sheet;
    std::optional<platform::Bytes> bytes = attachmentData(picture);
    if (resource) {
        // The image URL's picture: the cached one as JPEG, else the downloaded bytes. A failed download keeps the
        // share's own picture (docs/DIFFERENCES.md).
        if (auto downloaded = rzSharePictureForURL(*resource->url())) {
            // Wrapping the data in an optional gives both arms the same type.
            bytes = downloaded->fromCache ? attachmentData(downloaded->image) : std::optional(downloaded->data);
        }
    }
    if (bytes) sheet->addAttachmentData(*bytes, "public.jpeg", "picture.jpg");
    return sheet;
}

void RAVazivuMailHandler::mailComposeControllerDidFinish(platform::MailComposeViewController& controller,
                                                         platform::MailComposeResult result,
                                                         const std::optional<platform::Error>& error) {
    // The result also travels as its raw number, because outcomes other than cancelled and sent
    // are reported by that number.
    finishSheet(controller, "email", static_cast<int>(result), result == platform::MailComposeResult::Cancelled,
                result == platform::MailComposeResult::Sent, error);
}

void RAVazivuMailHandler::messageComposeViewControllerDidFinish(platform::MessageComposeViewController& controller,
                                                                platform::MessageComposeResult result) {
    finishSheet(controller, "sms", static_cast<int>(result), result == platform::MessageComposeResult::Cancelled,
                result == platform::MessageComposeResult::Sent, std::nullopt);
}

void RAVazivuMailHandler::finishSheet(platform::ViewController& sheet, const std::string& key, int result,
                                      bool cancelled, bool sent, const std::optional<platform::Error>& error) {
    // Starts from the sheet's raw number, which stands with an empty message for any outcome that
    // is neither cancelled nor sent. Only a sent sheet is recorded at the service.
    int code = result;
    std::string message;
    if (cancelled) {
        code = kRAVazivuResponseCancelled;
        message = kCancelMessage;
    } else if (sent) {
        code = kRAVazivuResponseSuccess;
        RAVazivuSnsHandler::shareInstance().postOpWithText(shareText_, key);
    }
    platform::logEvent("share", key + " sheet finished: " + std::to_string(code));
    // The delegate may start another share during the call, which replaces service_; this copy
    // keeps the present service alive until the call returns.
    auto service = service_;
    // The delegate is application code. Catching what it throws ensures that the sheet is still
    // closed below.
    try {
        RAVazivuSnsHandler::handleUIDelegate(service ? service->socialUIDelegate() : nullptr, key, code, message,
                                             error);
    } catch (const std::exception&) {
        clientLog(key + " handle delegate error");
    }
    closeFromMessageOrMail(sheet);
}

void RAVazivuMailHandler::closeFromMessageOrMail(platform::ViewController& sheet) {
    if (auto navigation = service_ ? service_->currentNavigationController() : nullptr) {
        platform::ViewController* presenter = navigation->presentingViewController().get();
        if (!presenter) presenter = navigation->parentViewController();
        // Dismissing from the presenter takes down the share screen together with the sheet above
        // it; dismissing the sheet alone would leave the share screen standing.
        if (presenter) {
            presenter->dismissViewController(true);
            return;
        }
    }
    sheet.dismissViewController(true);
}
