/*
 * Implements the filling, presenting and finishing of the social, mail and message sheets, plus
 * the process-wide availability settings that tests and the host change. The first viewWillAppear
 * freezes a sheet's contents, logs them and adds the sheet to a weak list that topUnfinishedSheet
 * searches. Finishing by name goes from finishNamed through the subclass's finishWithOutcome to
 * its finishWith. Each finishWith must first pass beginFinishing, which lets one call through per
 * sheet, and then tells the completion handler or delegate.
 */
#include "platform/system/compose.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/ui/device.h"

#include <map>

namespace platform {
namespace {

// The device's accounts and services.
struct Availability {
    // The keys are also the list of service types the device knows; the value says whether an
    // account is set up.
    std::map<std::string, bool> social;
    bool mail = true;
    bool text = true;
    // A separate flag is needed because an empty optional is itself an answer that can be set.
    bool attachmentsSet = false;  // when false, attachments follow the system version
    std::optional<bool> attachments;

    Availability() {
        social[kSocialServiceTypeFacebook] = true;
        social[kSocialServiceTypeTwitter] = true;
    }
};

// Allocated once and never destroyed, so it can still be used while other static objects are torn
// down.
Availability& availability() {
    static auto* state = new Availability;
    return *state;
}

// A text the person typed or the application filled in, as the log shows it (a long body is cut, see log.h).
std::string quoted(const std::string& text) { return "\"" + summarizeForLog(text) + "\""; }

// N comes from the array, so an out-of-range value cannot read past it: with three names, 2 gives
// the last one and 3 gives "unknown result".
template <std::size_t N>
const char* resultName(const char* const (&names)[N], int value) {
    return value >= 0 && static_cast<std::size_t>(value) < N ? names[value] : "unknown result";
}

}  // namespace

void resetComposeAvailabilityForTesting() { availability() = Availability(); }

// ---- ComposeSheet ----

namespace {
// The sheets presented so far (weakly), for the host's sheet-finish.
std::vector<std::weak_ptr<ComposeSheet>>& presentedSheets() {
    // Entries are weak so that the list does not keep sheets alive. Expired ones stay in it, so a
    // reader must lock each entry and check it.
    static std::vector<std::weak_ptr<ComposeSheet>> sheets;
    return sheets;
}
}  // namespace

void ComposeSheet::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // A view can appear more than once; only the first time registers and logs the sheet.
    if (presented_) return;
    presented_ = true;
    // The pointer is null for a sheet that no shared_ptr owns; such a sheet is logged but cannot
    // be found by topUnfinishedSheet.
    if (auto self = std::dynamic_pointer_cast<ComposeSheet>(weak_from_this().lock()))
        presentedSheets().push_back(self);
    logEvent("compose", "present " + describeContents());
}

std::shared_ptr<ComposeSheet> ComposeSheet::topUnfinishedSheet() {
    auto& sheets = presentedSheets();
    for (auto it = sheets.rbegin(); it != sheets.rend(); ++it) {
        auto sheet = it->lock();
        // A sheet without a presenting controller is off screen, even if it was dismissed without
        // being finished, so the search goes on to older ones.
        if (sheet && !sheet->isFinished() && sheet->presentingViewController()) return sheet;
    }
    return nullptr;
}

Status ComposeSheet::finishNamed(const std::string& outcome) {
    // This test must come first: finishWithOutcome also answers false for a finished sheet, which
    // would then be reported as a bad outcome.
    if (finished_) return Error{kComposeErrorDomain, int(ComposeError::Finished), className() + " is finished already"};
    if (!finishWithOutcome(outcome))
        return Error{kComposeErrorDomain, int(ComposeError::BadOutcome),
                     className() + " has no outcome \"" + outcome + "\""};
    return {};
}

bool SocialComposeViewController::finishWithOutcome(const std::string& outcome) {
    // Names are compared exactly, so "Done" with a capital is not an outcome.
    if (outcome == "done" || outcome == "sent") return finishWith(Result::Done);
    if (outcome == "cancelled") return finishWith(Result::Cancelled);
    return false;
}

bool MailComposeViewController::finishWithOutcome(const std::string& outcome) {
    if (outcome == "cancelled") return finishWith(MailComposeResult::Cancelled);
    if (outcome == "saved") return finishWith(MailComposeResult::Saved);
    if (outcome == "sent") return finishWith(MailComposeResult::Sent);
    if (outcome == "failed") return finishWith(MailComposeResult::Failed);
    return false;
}

bool MessageComposeViewController::finishWithOutcome(const std::string& outcome) {
    if (outcome == "cancelled") return finishWith(MessageComposeResult::Cancelled);
    if (outcome == "sent") return finishWith(MessageComposeResult::Sent);
    if (outcome == "failed") return finishWith(MessageComposeResult::Failed);
    return false;
}

bool ComposeSheet::beginFinishing(const std::string& outcome) {
    if (finished_) {
        logEvent("compose", format("%s: already finished, %s ignored", className().c_str(), outcome.c_str()));
        return false;
    }
    // Set before the caller tells the handler or delegate, so a finishWith made from inside that
    // callback is refused instead of notifying twice.
    finished_ = true;
    logEvent("compose", format("%s finished: %s", className().c_str(), outcome.c_str()));
    return true;
}

// ---- social ----

bool SocialComposeViewController::isAvailableForServiceType(const std::string& serviceType) {
    const auto& social = availability().social;
    auto it = social.find(serviceType);
    return it != social.end() && it->second;
}

void SocialComposeViewController::setAvailableForServiceType(const std::string& serviceType, bool available) {
    auto& social = availability().social;
    auto it = social.find(serviceType);
    // An unknown type is ignored, not added: a new key would make
    // composeViewControllerForServiceType accept it as a known service.
    if (it != social.end()) it->second = available;
}

std::shared_ptr<SocialComposeViewController> SocialComposeViewController::composeViewControllerForServiceType(
    const std::string& serviceType) {
    // Tests whether the service is known, not whether it is available, so a sheet is made even for
    // a service that was switched off.
    if (!availability().social.count(serviceType)) return nullptr;
    return std::make_shared<SocialComposeViewController>(serviceType);
}

bool SocialComposeViewController::setInitialText(std::string text) {
    if (wasPresented()) return false;
    initialText_ = std::move(text);
    return true;
}

bool SocialComposeViewController::addImage(ImagePtr image) {
    // Refusing a null image here lets describeContents use each stored image without a check.
    if (wasPresented() || !image) return false;
    images_.push_back(std::move(image));
    return true;
}

bool SocialComposeViewController::finishWith(Result result) {
    if (!beginFinishing(result == Result::Done ? "done" : "cancelled")) return false;
    // The handler may dismiss the sheet and drop its last owner; this reference keeps the object
    // alive until the method returns.
    std::shared_ptr<ViewController> keepAlive = weak_from_this().lock();
    // Calls a copy of the handler, so the handler may replace the stored one while it runs.
    if (CompletionHandler handler = completion_) handler(result);
    else dismissViewController(true);
    return true;
}

std::string SocialComposeViewController::describeContents() const {
    // One 640x480 image with the text "hi" ends the line with: text "hi", 1 image (640x480).
    std::string text = format("social sheet %s: text %s, %zu image%s", serviceType_.c_str(),
                              quoted(initialText_).c_str(), images_.size(), images_.size() == 1 ? "" : "s");
    for (const ImagePtr& image : images_)
        text += format(" (%dx%d)", image->pixelWidth(), image->pixelHeight());
    return text;
}

// ---- mail ----

bool MailComposeViewController::canSendMail() { return availability().mail; }
void MailComposeViewController::setCanSendMail(bool can) { availability().mail = can; }

bool MailComposeViewController::setSubject(std::string subject) {
    if (wasPresented()) return false;
    subject_ = std::move(subject);
    return true;
}

bool MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
    if (wasPresented()) return false;
    body_ = std::move(body);
    bodyIsHTML_ = isHTML;
    return true;
}

bool MailComposeViewController::addAttachmentData(Bytes data, std::string mimeType, std::string fileName) {
    if (wasPresented()) return false;
    attachments_.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
    return true;
}

bool MailComposeViewController::finishWith(MailComposeResult result, std::optional<Error> error) {
    // Indexed by the value of MailComposeResult, so the order must follow the enum: Cancelled 0,
    // Saved 1, Sent 2, Failed 3.
    static const char* const names[] = {"cancelled", "saved", "sent", "failed"};
    if (!beginFinishing(resultName(names, static_cast<int>(result)))) return false;
    // Keeps the sheet alive through the delegate call, in which the delegate is expected to
    // dismiss it.
    std::shared_ptr<ViewController> keepAlive = weak_from_this().lock();
    // Without a live delegate the sheet still counts as finished, but nothing here dismisses it,
    // unlike the social sheet without a handler.
    if (std::shared_ptr<MailComposeDelegate> delegate = delegate_.lock())
        delegate->mailComposeControllerDidFinish(*this, result, error);
    else
        logEvent("compose", "MailComposeViewController has no delegate to tell");
    return true;
}

std::string MailComposeViewController::describeContents() const {
    std::string text = format("mail sheet: subject %s, body %s%s", quoted(subject_).c_str(), quoted(body_).c_str(),
                              bodyIsHTML_ ? " (HTML)" : "");
    for (const Attachment& a : attachments_)
        text += format(", attachment %s (%s, %zu bytes)", a.fileName.c_str(), a.mimeType.c_str(), a.data.size());
    return text;
}

// ---- message ----

bool MessageComposeViewController::canSendText() { return availability().text; }
void MessageComposeViewController::setCanSendText(bool can) { availability().text = can; }

std::optional<bool> MessageComposeViewController::canSendAttachments() {
    const Availability& state = availability();
    // A value set by the host or a test wins over the system version, even when it is empty.
    // Otherwise 7.0 answers true and 6.1 gives no answer.
    if (state.attachmentsSet) return state.attachments;
    if (Device::current().systemVersionFloat() >= 7.0f) return true;
    return std::nullopt;
}

void MessageComposeViewController::setCanSendAttachments(std::optional<bool> can) {
    // Raised for an empty value too, so passing nullopt makes a version 7 system give no answer.
    availability().attachmentsSet = true;
    availability().attachments = can;
}

bool MessageComposeViewController::setBody(std::string body) {
    if (wasPresented()) return false;
    body_ = std::move(body);
    return true;
}

bool MessageComposeViewController::addAttachmentData(Bytes data, std::string typeIdentifier, std::string fileName) {
    // No answer counts as no. Availability is checked only when an attachment is added; switching
    // it off later leaves earlier attachments in place.
    if (wasPresented() || !canSendAttachments().value_or(false)) return false;
    attachments_.push_back({std::move(data), std::move(typeIdentifier), std::move(fileName)});
    return true;
}

bool MessageComposeViewController::finishWith(MessageComposeResult result) {
    // Follows MessageComposeResult, which has no saved state: "sent" is index 1 here but 2 in the
    // mail table, so the two cannot be shared.
    static const char* const names[] = {"cancelled", "sent", "failed"};
    if (!beginFinishing(resultName(names, static_cast<int>(result)))) return false;
    // As for mail, the delegate may release the sheet during the call.
    std::shared_ptr<ViewController> keepAlive = weak_from_this().lock();
    if (std::shared_ptr<MessageComposeDelegate> delegate = delegate_.lock())
        delegate->messageComposeViewControllerDidFinish(*this, result);
    else
        logEvent("compose", "MessageComposeViewController has no delegate to tell");
    return true;
}

std::string MessageComposeViewController::describeContents() const {
    // A body "hi" with one attachment reads: message sheet: body "hi", attachment a.png
    // (public.png, 10 bytes).
    std::string text = format("message sheet: body %s", quoted(body_).c_str());
    for (const Attachment& a : attachments_)
        text += format(", attachment %s (%s, %zu bytes)", a.fileName.c_str(), a.typeIdentifier.c_str(),
                       a.data.size());
    return text;
}

}  // namespace platform
