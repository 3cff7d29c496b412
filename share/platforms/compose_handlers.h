#pragma once
// The compose-sheet platforms: Facebook and Twitter (the social sheet), email (the mail sheet) and SMS (the message
// sheet). A click counts the click, fills the system sheet from the share's social data (the platform's own share
// data first) and presents it over the presenting controller. The person's outcome becomes a share-UI result for
// the service's UI delegate (response type 5, view-controller type 3, data {key: ""}); a sent sheet also records
// the share at the service.
//
// The handlers keep the service of the sheet they opened last (a shared_ptr), so its UI delegate is still reachable
// when the person finishes the sheet after the share entry has returned.

#include "platform/system/compose.h"
#include "share/platforms/sns_platform.h"

#include <memory>
#include <optional>
#include <string>

class RAVazivuControllerService;

class RAVazivuFacebookSnsHandler : public RAVazivuPlatformHandler {
public:
    static std::shared_ptr<RAVazivuFacebookSnsHandler> shareInstance();
    // The descriptor of "facebook" (21) or "twitter" (22) with its click block (and the default login block); nothing
    // for any other key.
    RAVazivuSnsPlatformPtr getFacebookTwitterPlatform(const std::string& key);
    // The click block of "facebook" or "twitter" (counts the click, then the sheet); an empty block for any other key.
    RAVazivuSnsClickHandler clickBlock(const std::string& key);
    // The social sheet: the text and picture of the platform's own share data, else the social data's; without a
    // picture, an image URL resource (the platform's, else the social data's) gives it from the image cache or a
    // download.
    void clickHandlerWithSnsName(const std::string& key, const std::shared_ptr<platform::ViewController>& controller,
                                 const std::shared_ptr<RAVazivuControllerService>& service) override;
};

class RAVazivuMailHandler : public RAVazivuPlatformHandler,
                            public platform::MailComposeDelegate,
                            public platform::MessageComposeDelegate,
                            public std::enable_shared_from_this<RAVazivuMailHandler> {
public:
    static std::shared_ptr<RAVazivuMailHandler> shareInstance();
    // The descriptor of "email" (18) or "sms" (19) with its click block; a bare descriptor of any other key.
    RAVazivuSnsPlatformPtr getEmailSmsPlatform(const std::string& key);
    // The click block of "email" or "sms"; an empty block for any other key.
    RAVazivuSnsClickHandler clickBlock(const std::string& key);
    void clickHandlerWithSnsName(const std::string& key, const std::shared_ptr<platform::ViewController>& controller,
                                 const std::shared_ptr<RAVazivuControllerService>& service) override;

    // The filled sheets; nullptr when the device cannot send. The message sheet's attachment is the picture (JPEG
    // 0.9); an image URL resource (the SMS data's, else the social data's) takes its place: the cached picture (JPEG
    // 0.9) or the downloaded bytes; a download that fails leaves the picture.
    std::shared_ptr<platform::MailComposeViewController> getEditEmailController(
        const std::shared_ptr<RAVazivuControllerService>& service);
    std::shared_ptr<platform::MessageComposeViewController> getEditSMSController(
        const std::shared_ptr<RAVazivuControllerService>& service);

    void mailComposeControllerDidFinish(platform::MailComposeViewController& controller,
                                        platform::MailComposeResult result,
                                        const std::optional<platform::Error>& error) override;
    void messageComposeViewControllerDidFinish(platform::MessageComposeViewController& controller,
                                               platform::MessageComposeResult result) override;
    // Closes the sheet: when the service shows a share screen (a current navigation controller), that screen's
    // presenter (or parent) dismisses what it presents, the sheet included; otherwise the sheet is dismissed.
    void closeFromMessageOrMail(platform::ViewController& sheet);

    const std::shared_ptr<RAVazivuControllerService>& socialControllerService() const { return service_; }
    const std::optional<std::string>& shareText() const { return shareText_; }

private:
    // The result table of both sheets: cancelled 5052, sent 200 (and the share recorded), else the result itself.
    void finishSheet(platform::ViewController& sheet, const std::string& key, int result, bool cancelled, bool sent,
                     const std::optional<platform::Error>& error);

    std::shared_ptr<RAVazivuControllerService> service_;
    std::optional<std::string> shareText_;
};
