#pragma once
// The system's compose sheets: the social sheet (a post to a social service), the mail sheet and the message (SMS)
// sheet. Each is a view controller that the caller fills and presents modally; a person then finishes it. Here the
// person is the host or a test, which calls finishWith(result) on the presented sheet.
//
// Availability is a property of the device, set by the host or a test: whether an account of a social service is
// set up, whether mail and text messages can be sent, whether messages take attachments. A device starts with
// everything available (message attachments from system version 7 on; earlier systems do not answer that question).
//
// A sheet shows itself (compose_sheet_view.cpp): over a dimmed screen, a card with a Cancel button, the sheet's title
// and its Post or Send button on top, then the text and the picture it carries. A tap on Cancel finishes the sheet as
// cancelled, on Post or Send as posted or sent, exactly as finishWith does. Until then the sheet holds the screen
// ("the compose sheet "<title>"", platform/ui/screen_hold.h): nothing beneath it takes a touch or a key.
//
// Presenting and finishing a sheet are logged in the category "compose". A sheet's contents can no longer change
// once it has been presented. Use from the main thread.

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/graphics/image.h"
#include "platform/ui/view_controller.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Service types of the social sheet.
inline constexpr const char* kSocialServiceTypeFacebook = "com.apple.social.facebook";
inline constexpr const char* kSocialServiceTypeTwitter = "com.apple.social.twitter";

// Errors of finishNamed.
inline constexpr const char* kComposeErrorDomain = "Compose";
enum class ComposeError { NoSheet = 1, BadOutcome = 2, Finished = 3 };

// Restores the device's defaults for every sheet's availability (tests use it).
void resetComposeAvailabilityForTesting();

// What the sheets have in common: being filled until presented, and finishing once.
class ComposeSheet : public ViewController {
public:
    bool wasPresented() const { return presented_; }
    bool isFinished() const { return finished_; }

    void viewWillAppear(bool animated) override;
    void loadView() override;

    // The person finishes the sheet with an outcome named as the log names it: "sent", "cancelled", "failed",
    // "saved" (mail) or "done" (social; "sent" is taken for it too). An outcome the sheet does not have is a
    // BadOutcome error; a sheet already finished a Finished error.
    Status finishNamed(const std::string& outcome);
    // The most recently presented sheet that is still on screen and not finished, or nullptr (the host's
    // "sheet-finish" command finishes it).
    static std::shared_ptr<ComposeSheet> topUnfinishedSheet();

protected:
    // What the sheet shows: its title, the button that sends, the text and the picture.
    virtual std::string sheetTitle() const = 0;
    virtual std::string sendTitle() const { return "Send"; }
    virtual std::string sheetText() const = 0;
    virtual ImagePtr sheetImage() const = 0;
    // A tap on the sheet's buttons: send (true) or cancel.
    virtual void finishFromSheet(bool send) = 0;

    // Finishes with the outcome of that name; false when the sheet has no such outcome.
    virtual bool finishWithOutcome(const std::string& outcome) = 0;
    // One line for the log when the sheet is presented, e.g. "mail sheet: subject \"x\", ...".
    virtual std::string describeContents() const = 0;
    // True (and the sheet marked finished) the first time; false, logged, for a sheet already finished.
    bool beginFinishing(const std::string& outcome);

private:
    bool presented_ = false;
    bool finished_ = false;
};

// ---- the social sheet ----

class SocialComposeViewController : public ComposeSheet {
public:
    enum class Result { Cancelled = 0, Done = 1 };
    using CompletionHandler = std::function<void(Result)>;

    // Whether an account of the service is set up on the device (true for both services unless changed).
    static bool isAvailableForServiceType(const std::string& serviceType);
    static void setAvailableForServiceType(const std::string& serviceType, bool available);
    // A new sheet for the service; nullptr for a service type the device does not know.
    static std::shared_ptr<SocialComposeViewController> composeViewControllerForServiceType(
        const std::string& serviceType);

    std::string className() const override { return "SocialComposeViewController"; }
    const std::string& serviceType() const { return serviceType_; }

    // Each answers false, changing nothing, once the sheet has been presented (and addImage for no image).
    bool setInitialText(std::string text);
    bool addImage(ImagePtr image);
    const std::string& initialText() const { return initialText_; }
    const std::vector<ImagePtr>& images() const { return images_; }

    void setCompletionHandler(CompletionHandler handler) { completion_ = std::move(handler); }
    // The person posts (Done) or cancels. Calls the completion handler; without one the sheet dismisses itself.
    // False, doing nothing, for a sheet already finished.
    bool finishWith(Result result);

    // Use composeViewControllerForServiceType; public only for std::make_shared.
    explicit SocialComposeViewController(std::string serviceType) : serviceType_(std::move(serviceType)) {}

protected:
    std::string describeContents() const override;
    std::string sheetTitle() const override;
    std::string sendTitle() const override { return "Post"; }
    std::string sheetText() const override { return initialText_; }
    ImagePtr sheetImage() const override { return images_.empty() ? nullptr : images_.front(); }
    void finishFromSheet(bool send) override { finishWith(send ? Result::Done : Result::Cancelled); }
    bool finishWithOutcome(const std::string& outcome) override;

private:
    std::string serviceType_;
    std::string initialText_;
    std::vector<ImagePtr> images_;
    CompletionHandler completion_;
};

// ---- the mail sheet ----

class MailComposeViewController;

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeDelegate {
public:
    virtual ~MailComposeDelegate() = default;
    // The sheet finished; the delegate dismisses it. `error` is set for a failure.
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result,
                                                const std::optional<Error>& error) = 0;
};

class MailComposeViewController : public ComposeSheet {
public:
    struct Attachment {
        Bytes data;
        std::string mimeType;
        std::string fileName;
    };

    static bool canSendMail();
    static void setCanSendMail(bool can);

    std::string className() const override { return "MailComposeViewController"; }

    // Not retained: the delegate must outlive the sheet or be gone (then nobody hears the result).
    void setMailComposeDelegate(std::weak_ptr<MailComposeDelegate> delegate) { delegate_ = std::move(delegate); }

    // Each answers false, changing nothing, once the sheet has been presented.
    bool setSubject(std::string subject);
    bool setMessageBody(std::string body, bool isHTML);
    bool addAttachmentData(Bytes data, std::string mimeType, std::string fileName);
    const std::string& subject() const { return subject_; }
    const std::string& messageBody() const { return body_; }
    bool isBodyHTML() const { return bodyIsHTML_; }
    const std::vector<Attachment>& attachments() const { return attachments_; }

    // The person sends, saves, cancels, or the sending fails. Tells the delegate. False, doing nothing, for a sheet
    // already finished.
    bool finishWith(MailComposeResult result, std::optional<Error> error = std::nullopt);

protected:
    std::string describeContents() const override;
    std::string sheetTitle() const override { return subject_.empty() ? "New Message" : subject_; }
    std::string sheetText() const override { return body_; }
    ImagePtr sheetImage() const override;
    void finishFromSheet(bool send) override {
        finishWith(send ? MailComposeResult::Sent : MailComposeResult::Cancelled);
    }
    bool finishWithOutcome(const std::string& outcome) override;

private:
    std::weak_ptr<MailComposeDelegate> delegate_;
    std::string subject_;
    std::string body_;
    bool bodyIsHTML_ = false;
    std::vector<Attachment> attachments_;
};

// ---- the message sheet ----

class MessageComposeViewController;

enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2 };

class MessageComposeDelegate {
public:
    virtual ~MessageComposeDelegate() = default;
    // The sheet finished; the delegate dismisses it.
    virtual void messageComposeViewControllerDidFinish(MessageComposeViewController& controller,
                                                       MessageComposeResult result) = 0;
};

class MessageComposeViewController : public ComposeSheet {
public:
    struct Attachment {
        Bytes data;
        std::string typeIdentifier;
        std::string fileName;
    };

    static bool canSendText();
    static void setCanSendText(bool can);
    // Whether messages can carry attachments; nothing on a system that does not answer the question (before
    // version 7, unless set).
    static std::optional<bool> canSendAttachments();
    static void setCanSendAttachments(std::optional<bool> can);

    std::string className() const override { return "MessageComposeViewController"; }

    void setMessageComposeDelegate(std::weak_ptr<MessageComposeDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    bool setBody(std::string body);
    // False, changing nothing, once presented or when messages cannot carry attachments.
    bool addAttachmentData(Bytes data, std::string typeIdentifier, std::string fileName);
    const std::string& body() const { return body_; }
    const std::vector<Attachment>& attachments() const { return attachments_; }

    // The person sends or cancels, or the sending fails. Tells the delegate. False, doing nothing, for a sheet
    // already finished.
    bool finishWith(MessageComposeResult result);

protected:
    std::string describeContents() const override;
    std::string sheetTitle() const override { return "New Message"; }
    std::string sheetText() const override { return body_; }
    ImagePtr sheetImage() const override;
    void finishFromSheet(bool send) override {
        finishWith(send ? MessageComposeResult::Sent : MessageComposeResult::Cancelled);
    }
    bool finishWithOutcome(const std::string& outcome) override;

private:
    std::weak_ptr<MessageComposeDelegate> delegate_;
    std::string body_;
    std::vector<Attachment> attachments_;
};

}  // namespace platform
