// How the compose sheets look (compose.h): a card over a dimmed screen with Cancel, the title, Post or Send, the
// text and the picture. The sheet holds the screen (platform/ui/screen_hold.h) until it is finished.

#include "platform/system/compose.h"

#include "platform/graphics/font.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace platform {

namespace {

// The card hangs from a fixed top edge and has a fixed height. Only its width follows the screen,
// so every vertical position below is measured from these values.
constexpr double kCardMargin = 10;
constexpr double kCardTop = 40;
constexpr double kCardHeight = 330;
constexpr double kHeaderHeight = 44;
constexpr double kPicture = 96;

// Builds both header buttons. They share size, colour and font size, and differ only in the bold
// title, which marks the button that sends.
std::shared_ptr<Button> sheetButton(const std::string& title, const Rect& frame, bool bold) {
    auto button = Button::make(ButtonType::System, frame);
    button->setTitle(title);
    button->setTitleColor(Color::systemBlue());
    button->setTitleFont(bold ? Font::boldSystemFont(17) : Font::systemFont(17));
    return button;
}

// The sheet's view: the dimmed screen with the card on it. It holds the screen until the sheet is finished.
class ComposeSheetView : public View {
public:
    // The hold's wording is handed in ready made, so the view needs no link back to its sheet to
    // answer screenHold.
    ComposeSheetView(const Rect& frame, ScreenHold hold) : View(frame), hold_(std::move(hold)) {}
    std::string className() const override { return "ComposeSheetView"; }
    ScreenHold screenHold() const override { return hold_; }

private:
    ScreenHold hold_;
};

// The first attachment that is a picture.
template <typename Attachments>
ImagePtr firstPicture(const Attachments& attachments) {
    // Attachments are tried in order, and whether the bytes decode decides, not a declared type.
    // Data that does not decode is passed over; without any picture the result is null and the
    // sheet gives the text the full width.
    for (const auto& attachment : attachments) {
        auto image = Image::decode(attachment.data);
        if (image) return *image;
    }
    return nullptr;
}

}  // namespace

ImagePtr MailComposeViewController::sheetImage() const { return firstPicture(attachments_); }
ImagePtr MessageComposeViewController::sheetImage() const { return firstPicture(attachments_); }

std::string SocialComposeViewController::sheetTitle() const {
    // The two known services get a display name. Any other type is shown as its raw string.
    if (serviceType_ == kSocialServiceTypeFacebook) return "Facebook";
    if (serviceType_ == kSocialServiceTypeTwitter) return "Twitter";
    return serviceType_;
}

void ComposeSheet::loadView() {
    const Rect screen = Screen::main().bounds();
    // A sheet's contents no longer change once it is presented, so its name is fixed here.
    auto root = std::make_shared<ComposeSheetView>(
        screen, View::ScreenHold{"the compose sheet \"" + sheetTitle() + "\"",
                                 "until its " + sendTitle() + " or Cancel button is tapped"});
    // White level 0 at alpha 0.4 is translucent black, so the screen beneath stays visible but
    // dimmed.
    root->setBackgroundColor(Color::white(0, 0.4));

    const double width = screen.width() - 2 * kCardMargin;
    auto card = View::make({kCardMargin, kCardTop, width, kCardHeight});
    card->setBackgroundColor(Color::white(0.98));
    card->layer().cornerRadius = 8;
    // Clips the header and contents to the rounded corners and to the card's bounds.
    card->layer().masksToBounds = true;
    root->addSubview(card);

    // The sheet keeps the view, the view keeps the buttons and the buttons keep these actions, so
    // a shared pointer here would be a cycle that never frees the sheet. shared_from_this also
    // requires that a shared_ptr already owns the sheet when the view loads.
    std::weak_ptr<ComposeSheet> weak = std::static_pointer_cast<ComposeSheet>(shared_from_this());
    auto cancel = sheetButton("Cancel", {0, 0, 80, kHeaderHeight}, false);
    cancel->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto sheet = weak.lock()) sheet->finishFromSheet(false);
    });
    auto send = sheetButton(sendTitle(), {width - 80, 0, 80, kHeaderHeight}, true);
    send->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto sheet = weak.lock()) sheet->finishFromSheet(true);
    });
    // The title fills the space between the two 80-wide buttons: on a card 300 wide it runs from
    // 80 to 220, where the send button starts.
    auto title = Label::make({80, 0, width - 160, kHeaderHeight});
    title->setText(sheetTitle());
    title->setFont(Font::boldSystemFont(17));
    title->setTextAlignment(TextAlignment::Center);
    auto rule = View::make({0, kHeaderHeight, width, 0.5});
    rule->setBackgroundColor(Color::white(0.75));
    card->addSubview(cancel);
    card->addSubview(title);
    card->addSubview(send);
    card->addSubview(rule);

    // Fetched once and reused below, because each call decodes the attachments again.
    ImagePtr picture = sheetImage();
    // The 24 is a margin of 12 on each side; a picture takes its own 96 and a gap of 12 more. On a
    // card 300 wide the text gets 276, or 168 beside a picture: it then ends at 180 and the
    // picture starts at 192.
    double textWidth = width - 24 - (picture ? kPicture + 12 : 0);
    Font textFont = Font::systemFont(15);
    // The height offered is 330 - 44 - 20 = 266, which leaves 10 above and below the text. The
    // label must use the same font and width as this measurement, or its height will not match its
    // lines.
    Size textSize = measureText(sheetText(), textFont, {textWidth, kCardHeight - kHeaderHeight - 20});
    auto text = Label::make({12, kHeaderHeight + 10, textWidth, textSize.height});
    text->setText(sheetText());
    text->setFont(textFont);
    // Zero lifts the limit on lines, so the text wraps to the height measured above.
    text->setNumberOfLines(0);
    card->addSubview(text);
    if (picture) {
        auto image = ImageView::make({width - 12 - kPicture, kHeaderHeight + 10, kPicture, kPicture});
        image->setImage(picture);
        // Scales the picture to fit the square with its proportions kept, so one that is not
        // square leaves part of the frame empty.
        image->setContentMode(ContentMode::ScaleAspectFit);
        image->layer().borderWidth = 0.5;
        image->layer().borderColor = Color::white(0.7);
        card->addSubview(image);
    }
    setView(root);
}

}  // namespace platform
