/*
 * Shows a card over a dimmed backdrop and turns presses on its share buttons into callbacks.
 * make() fills the panel, show() parks it above the window, and adding it there triggers
 * willMoveToSuperview, which lays the backdrop and starts the drop. A press goes through press()
 * to dismissAlert(), which starts the leave and runs the dismiss callback before the target's own.
 * The size is shared through gLayout, so the panel built last decides what later animations use.
 */
#include "app/pn_alert_view.h"

#include "app/app_resources.h"
#include "platform/core/log.h"
#include "platform/ui/application.h"
#include "platform/ui/gesture.h"
#include "platform/ui/responder.h"
#include "platform/ui/window.h"

#include <array>

using namespace platform;

namespace {

// The process-wide layout values and the separator of the most recently built panel.
PNAlertView::Layout gLayout;
std::shared_ptr<ImageView> gSeparator;

constexpr double kAppearAngle = -0.15915494;  // −1/(2π)
constexpr double kLeaveAngle = 0.21220659;    // 2/(3π)
constexpr double kAnimationSeconds = 0.35;

// Dividing by 255.0 matters, as integer division would turn every channel below 255 into 0:
// rgb255(6, 102, 255) gives about 0.024, 0.4 and 1.
Color rgb255(int r, int g, int b, double alpha = 1) { return Color::rgba(r / 255.0, g / 255.0, b / 255.0, alpha); }
const Color kBlueTitle = rgb255(6, 102, 255);
const Color kHighlightedTitle = rgb255(226, 226, 226);

struct ShareStyle {
    const char* picture;
    const char* titleKey;
};
// A row's position plus one is its style number, and buildShareGrid picks its targets by that
// number. Reordering rows here without changing the numbers there would put the wrong picture and
// caption on a button.
constexpr std::array<ShareStyle, 13> kShareStyles = {{
    {"share_jy", "JYicon"},
    {"share_jyplaza", "JYPlaza"},
    {"share_jybubble", "JYfriend"},
    {"share_natapp", "natter"},
    {"share_pyq", "timeline"},
    {"share_twitter", "twitter"},
    {"share_facebook", "facebook"},
    {"share_instagram", "instagram"},
    {"share_tumblr", "tumblr"},
    {"share_whatsapp", "whatsapp"},
    {"share_line1", "line"},
    {"share_sms", "sms"},
    {"share_more", "more"},
}};

}  // namespace

// ---- ShareBtn ----

void ShareBtn::setStyleWithTittle(int style) {
    // Styles count from 1, so style 4 reads index 3, the share_natapp row. A number out of range
    // leaves the picture and title as they were.
    if (style >= 1 && style <= static_cast<int>(kShareStyles.size())) {
        const ShareStyle& s = kShareStyles[static_cast<std::size_t>(style - 1)];
        ImagePtr picture = app_resources::image(s.picture);
        setBackgroundImage(picture, ControlStateNormal);
        setBackgroundImage(picture, ControlStateHighlighted);
        setTitle(app_resources::localizedString(s.titleKey), ControlStateNormal);
        logEvent("debug", s.titleKey);
    }
    setBackgroundColor(Color::clear());
    setTitleFont(Font::systemFont(11));
    setTitleColor(kBlueTitle, ControlStateNormal);
    setTitleColor(kHighlightedTitle, ControlStateHighlighted);
    setTitleAlignment(TextAlignment::Left);
    setContentHorizontalAlignment(ContentHorizontalAlignment::Center);
    setContentEdgeInsets(EdgeInsets{55, 0, 0, 0});
}

// ---- PNAlertView ----

PNAlertView::Layout PNAlertView::currentLayout() { return gLayout; }

PNAlertView::PNAlertView() : View(Rect{}) {}

std::shared_ptr<PNAlertView> PNAlertView::make(const std::string& title, const std::string& contentText,
                                               const std::optional<std::string>& leftButtonTitle,
                                               const std::optional<std::string>& rightButtonTitle,
                                               const std::string& typeind) {
    (void)rightButtonTitle;  // the panel has no right-button title
    // build() calls shared_from_this(), which needs an owning shared_ptr to exist already, so the
    // content cannot be made in the constructor.
    auto panel = std::make_shared<PNAlertView>();
    panel->build(title, contentText, leftButtonTitle.has_value(), typeind);
    return panel;
}

void PNAlertView::build(const std::string& title, const std::string& contentText, bool shareGrid,
                        const std::string& typeind) {
    gLayout = typeind == "0" ? Layout{285, 300, 107, 40} : Layout{240, 430, 55, 75};
    const double W = gLayout.width, H = gLayout.height;

    layer().cornerRadius = 5.0;
    setBackgroundColor(Color::whiteColor());
    // What a person calls it, for whatever lies beneath it (platform/ui/screen_hold.h).
    setCoverName(shareGrid ? std::string("the share panel") : "the panel \"" + title + "\"");

    alertTitleLabel_ = Label::make({0, 15, W, 25});
    alertTitleLabel_->setFont(Font::boldSystemFont(20));
    alertTitleLabel_->setTextColor(rgb255(56, 64, 71));
    alertTitleLabel_->setBackgroundColor(rgb255(56, 64, 71, 0));
    alertTitleLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(alertTitleLabel_);

    alertContentLabel_ = Label::make({8, 40, W - 16, 60});
    alertContentLabel_->setNumberOfLines(0);
    alertContentLabel_->setTextAlignment(TextAlignment::Center);
    alertContentLabel_->setTextColor(rgb255(127, 127, 127));
    alertContentLabel_->setFont(Font::systemFont(15));
    addSubview(alertContentLabel_);

    if (shareGrid) {
        buildShareGrid();
    } else {
        pyqBtn_ = Button::make(ButtonType::Custom, {(W - 160) / 2, H - 15 - 77, 160, 77});
        addSubview(pyqBtn_);
    }

    auto separator = ImageView::make({0, 50, W, 1});
    separator->setBackgroundColor(Color::white(0.5));
    addSubview(separator);
    gSeparator = separator;

    alertTitleLabel_->setText(title);
    alertContentLabel_->setText(contentText);

    auto close = Button::make(ButtonType::Custom, {0, 20, 70, 17});
    close->setTitle(app_resources::localizedString("CloseShare"), ControlStateNormal);
    close->setTitleColor(kBlueTitle, ControlStateNormal);
    close->setTitleColor(kHighlightedTitle, ControlStateHighlighted);
    close->setTitleFont(Font::systemFont(21));
    // The button hangs in the panel's own view tree; a strong pointer captured in its handler
    // would form a cycle and keep the panel from being freed.
    std::weak_ptr<PNAlertView> weak = std::static_pointer_cast<PNAlertView>(shared_from_this());
    close->addTarget(this, "dismissAlert", ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) self->dismissAlert();
    });
    addSubview(close);
}

void PNAlertView::buildShareGrid() {
    const double W = gLayout.width, H = gLayout.height, cw = gLayout.cellWidth, ch = gLayout.cellHeight;
    // Left edge of the first column: (240 - 110 - 15) / 2 - 39 = 18.5 in the 240 x 430 layout. The
    // other columns then start at 95.5 and 166.5, except in row 1, where the narrower gap of 21
    // gives 94.5 and 165.5.
    const double column1 = (W - 2 * cw - 15) / 2 - 39;
    auto columnX = [&](int row, int column) {
        double x = column1;
        if (column >= 2) x += cw + (row == 1 ? 21 : 22);
        if (column >= 3) x += cw + 16;
        return x;
    };
    // Rows count from 1 at the top but are measured from the bottom edge, 90 apart: with H 430 and
    // ch 75, row 4 starts at 340 and row 1 at 70.
    auto rowY = [&](int row) { return H - 15 - ch - 90 * (4 - row); };

    using Action = void (PNAlertView::*)();
    struct Target {
        int style;
        int row;
        int column;
        const char* selector;
        Action action;
    };
    const Target targets[] = {
        {4, 2, 1, "leftBtnClicked:", &PNAlertView::leftBtnClicked},
        {3, 1, 3, "jybubleBtnClicked:", &PNAlertView::jybubleBtnClicked},
        {7, 2, 3, "fbBtnClicked:", &PNAlertView::fbBtnClicked},
        {6, 3, 1, "tiBtnClicked:", &PNAlertView::tiBtnClicked},
        {2, 1, 2, "jyplazaBtnClicked:", &PNAlertView::jyplazaBtnClicked},
        {5, 2, 2, "rightBtnClicked:", &PNAlertView::rightBtnClicked},
        {8, 3, 2, "instBtnClicked:", &PNAlertView::instBtnClicked},
        {9, 3, 3, "tumblrBtnClicked:", &PNAlertView::tumblrBtnClicked},
        {10, 4, 1, "whatsappBtnClicked:", &PNAlertView::whatsappBtnClicked},
        {11, 4, 2, "lineBtnClicked:", &PNAlertView::lineBtnClicked},
        {12, 1, 1, "smsBtnClicked:", &PNAlertView::smsBtnClicked},
        {13, 4, 3, "moreBtnClicked:", &PNAlertView::moreBtnClicked},
    };
    std::weak_ptr<PNAlertView> weak = std::static_pointer_cast<PNAlertView>(shared_from_this());
    for (const Target& t : targets) {
        auto button = Button::withType<ShareBtn>(ButtonType::Custom);
        button->setStyleWithTittle(t.style);
        button->setFrame({columnX(t.row, t.column), rowY(t.row), cw, ch});
        // The handler captures this copy by value, because the table is local and gone by the time
        // a button is pressed.
        Action action = t.action;
        button->addTarget(this, t.selector, ControlEventTouchUpInside, [weak, action](Control&) {
            if (auto self = weak.lock()) ((*self).*action)();
        });
        addSubview(button);
    }
}

void PNAlertView::show() {
    auto window = Application::shared().keyWindow();
    if (!window) {
        logEvent("console", "PNAlertView: no key window to show the panel on");
        return;
    }
    // The panel takes the whole screen: a field being edited ends its editing first (docs/DIFFERENCES.md), so that
    // the keyboard goes down and no target is left beneath it.
    if (auto* editing = platform::Responder::firstResponder()) editing->resignFirstResponder();
    const double WW = window->bounds().width();
    // Centred sideways and wholly above the window: at height 430 the top is at -450 and the
    // bottom edge at -20. This must come before addSubview, which leads to willMoveToSuperview,
    // whose animation starts from this frame.
    setFrame({(WW - gLayout.width) / 2, -(gLayout.height + 20), gLayout.width, gLayout.height});
    window->addSubview(shared_from_this());
}

void PNAlertView::willMoveToSuperview(View* newSuperview) {
    if (!newSuperview) return;
    auto window = Application::shared().keyWindow();
    if (!window) return;
    const Rect windowBounds = window->bounds();

    // The leave drops this view again, so a new showing normally starts with a fresh backdrop
    // instead of piling another tap recognizer on the old one.
    if (!backImageView_) backImageView_ = View::make(windowBounds);
    backImageView_->setCoverName(coverName());  // the dimmed screen is the panel's
    backImageView_->setBackgroundColor(Color::black());
    backImageView_->setAlpha(0.6);
    backImageView_->setUserInteractionEnabled(true);
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->setNumberOfTapsRequired(1);
    tap->setNumberOfTouchesRequired(1);
    std::weak_ptr<PNAlertView> weak = std::static_pointer_cast<PNAlertView>(shared_from_this());
    tap->addTarget(this, "dismissAlert", [weak](GestureRecognizer&) {
        if (auto self = weak.lock()) self->dismissAlert();
    });
    backImageView_->addGestureRecognizer(tap);
    window->addSubview(backImageView_);

    // The tilt is set outside the animation as its starting state. Inside, the transform returns
    // to identity before the frame is set, so that the frame describes an upright card.
    setTransform(AffineTransform::rotation(kAppearAngle));
    const Layout layout = gLayout;
    View::animate(kAnimationSeconds, 0, AnimationOptionCurveEaseIn, [this, windowBounds, layout] {
        setTransform(AffineTransform::identity());
        setFrame({(windowBounds.width() - layout.width) / 2, (windowBounds.height() - layout.height) / 2,
                  layout.width, layout.height});
    });
    setAlpha(1.0);
}

void PNAlertView::removeFromSuperview() {
    // Without a superview there is nothing to animate. dismissAlert() still runs its callback in
    // that case.
    if (!superview()) return;
    if (backImageView_) {
        backImageView_->removeFromSuperview();
        backImageView_.reset();
    }
    auto window = Application::shared().keyWindow();
    const Rect windowBounds = window ? window->bounds() : (superview() ? superview()->bounds() : Rect{});
    const Layout layout = gLayout;
    // press() sets the flag just before the leave; the close button and the backdrop tap use it as
    // it stands, false at first, which gives the positive angle.
    const double angle = leftLeave_ ? -kLeaveAngle : kLeaveAngle;
    // Held by the completion handler, this keeps the panel alive until its animation is over, even
    // if the owner lets go sooner.
    auto self = std::static_pointer_cast<PNAlertView>(shared_from_this());
    // The completion names the base class's removal explicitly; a plain call would come back to
    // this method and start another leave.
    View::animate(
        kAnimationSeconds, 0, AnimationOptionCurveEaseOut,
        [this, windowBounds, layout, angle] {
            setFrame({(windowBounds.width() - layout.width) / 2, windowBounds.height(), layout.width, layout.height});
            setTransform(AffineTransform::rotation(angle));
        },
        [self](bool) { self->View::removeFromSuperview(); });
}

void PNAlertView::dismissAlert() {
    auto keep = shared_from_this();
    removeFromSuperview();
    if (dismissBlock_) {
        // Runs from a copy, since the callback may call setDismissBlock and so destroy the
        // function object that is executing.
        Block block = dismissBlock_;
        block();
    }
}

void PNAlertView::press(bool leftLeave, const Block& block) {
    // The callbacks may release the owner's pointer, and `block` refers to a member of this
    // object, so the panel has to stay alive to the end. `block` is read only after
    // dismissAlert(), so a target callback replaced by the dismiss callback runs in its new form.
    auto keep = shared_from_this();
    leftLeave_ = leftLeave;
    dismissAlert();
    Block target = block;  // a copy: the callback may replace the panel's callbacks while it runs
    if (target) target();
}

// The one action that passes true and so reverses the turn of the leave; the others pass false,
// which also clears the flag after an earlier press.
void PNAlertView::leftBtnClicked() { press(true, leftBlock_); }
void PNAlertView::rightBtnClicked() { press(false, rightBlock_); }
void PNAlertView::jyBtnClicked() { press(false, jyBlock_); }
void PNAlertView::jybubleBtnClicked() { press(false, jybubleBlock_); }
void PNAlertView::jyplazaBtnClicked() { press(false, jyplazaBlock_); }
void PNAlertView::fbBtnClicked() { press(false, fbBlock_); }
void PNAlertView::tiBtnClicked() { press(false, tiBlock_); }
void PNAlertView::instBtnClicked() { press(false, instBlock_); }
void PNAlertView::tumblrBtnClicked() { press(false, tumblrBlock_); }
void PNAlertView::whatsappBtnClicked() { press(false, whatsappBlock_); }
void PNAlertView::lineBtnClicked() { press(false, lineBlock_); }
void PNAlertView::smsBtnClicked() { press(false, smsBlock_); }
void PNAlertView::moreBtnClicked() { press(false, moreBlock_); }
