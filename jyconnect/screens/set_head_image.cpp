/*
 * Lets the user move and zoom a picture under a square and hands the square's content to an owner
 * as a head image. The kit puts the screen in a window or gives it to the caller, then delivers
 * nick and picture by a timer. "选取" starts another timer step that checks the network, crops and
 * calls the owner; the owner's number stays in `seq_` until a response arrives. The response
 * becomes a short notice, and when that goes the owner is told to end the screen, except after a
 * failure, which leaves it open for a retry.
 */
#include "jyconnect/screens/set_head_image.h"

#include "jyconnect/Common/config_manager.h"
#include "jyconnect/Common/ksosdk_reachability.h"

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/runloop/clock.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/toolbar.h"
#include "platform/web/web_url.h"

#include <cmath>
#include <limits>

namespace {

// Seconds on the Unix scale. The screen takes it on entry and on each click, and the difference
// goes into the reports.
double unixNow() { return platform::Clock::current() + platform::Date::kUnixOffset; }

// The SDK resource bundle's image NAME.png; nothing when it is missing.
platform::ImagePtr bundleImage(const std::string& name) {
    // A file that can't be read gives a null pointer and no error. The callers live with that:
    // without "jyicon" the nick is laid out alone, and a notice without an image centres its text.
    const auto path = platform::Bundle::main().path() / "KestrelOpenApi_IOS_Bundle.bundle" / (name + ".png");
    auto image = platform::Image::fromFile(path);
    return image ? *image : nullptr;
}

constexpr const char* kNetworkProblem = "网络有问题，检查一下网络再重试:)";
constexpr const char* kSetFailed = "设置出错了，请重新登录再尝试下呢:)";
constexpr double kSpinnerY = 240;

}  // namespace

// ---- geometry ----

std::optional<platform::Size> HeadImageGeometry::redrawSize(platform::Size image) {
    // The area decides, not the side, so a long narrow picture may stay as it is. The longer side
    // becomes kRedrawSide and the other follows in proportion: if 4000 by 3000 is over the limit,
    // it becomes kRedrawSide by 0.75 * kRedrawSide.
    if (image.width * image.height <= kMaxPixels) return std::nullopt;
    if (image.width >= image.height) return platform::Size{kRedrawSide, kRedrawSide * image.height / image.width};
    return platform::Size{kRedrawSide * image.width / image.height, kRedrawSide};
}

// The shorter side becomes exactly kSquare and the longer one sticks out, so the square is covered
// at this size. 1200 by 800 gives 1.5 * kSquare by kSquare.
platform::Size HeadImageGeometry::ajustDisplaySize(platform::Size image) {
    if (image.width > image.height) return {kSquare * image.width / image.height, kSquare};
    return {kSquare, kSquare * image.height / image.width};
}

// Half of what sticks out is scrolled away on each side, which centres the picture. The band is
// subtracted because the square starts that far below the top of the scroll view: for 1200 by 800
// and a band of 80 the offset is (0.25 * kSquare, -80).
platform::Point HeadImageGeometry::initialOffset(platform::Size image, double band) {
    const auto d = ajustDisplaySize(image);
    return {(d.width - kSquare) / 2, (d.height - kSquare) / 2 - band};
}

// Turns a scroll position into a rectangle of the unzoomed picture. Adding the band undoes the
// shift of initialOffset(), the 1 steps one screen point in from the square's corner, and dividing
// by the zoom leaves screen points. With zoom 0.5, offset (10, -80) and band 80 the corner is (22,
// 2) and the side 2 * kInsideSquare.
platform::Rect HeadImageGeometry::cropRect(double zoom, platform::Point offset, double band) {
    return {(offset.x + 1) / zoom, (offset.y + band + 1) / zoom, kInsideSquare / zoom, kInsideSquare / zoom};
}

// The side is half the shorter side, rounded down, and the corner lies a quarter of the width and
// height in, so the rectangle stays inside the picture. 1200 by 800 gives corner (300, 200) and
// side 400.
platform::Rect HeadImageGeometry::centreRect(platform::Size image) {
    const double side = std::floor(std::min(image.width, image.height) / 2);
    return {image.width / 4, image.height / 4, side, side};
}

// ---- nick ----

std::optional<std::string> stringByKSOSDKTruncateWithDotAtLimit(int limit, const std::optional<std::string>& text) {
    // The limit counts width, not characters: a UTF-16 unit up to 255 costs 1, any other 2. Text
    // that fits comes back unchanged and no text stays no text. With limit 4, "abcde" runs out at
    // the fifth letter and becomes "abc…", while "中中中" runs out at the third character and becomes
    // "中…".
    if (!text) return std::nullopt;
    const std::u16string units = platform::utf8ToUtf16(*text);
    int left = limit;
    for (std::size_t k = 0; k < units.size(); ++k) {
        left -= units[k] <= 255 ? 1 : 2;
        if (left < 0) {
            // Keep the units before the one that no longer fits, minus one for the dot, and never half a pair.
            std::size_t keep = k == 0 ? 0 : k - 1;
            // A cut between the two halves of a surrogate pair would leave text that is not valid
            // UTF-16, so the first half goes too. With limit 4, an emoji followed by "bc" runs out
            // at "b"; keeping one unit would split the emoji, so only "…" is left.
            if (keep > 0 && keep < units.size() && units[keep] >= 0xDC00 && units[keep] <= 0xDFFF &&
                units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) {
                --keep;
            }
            return platform::utf16ToUtf8(units.substr(0, keep)) + "…";
        }
    }
    return text;
}

// ---- block after a delay ----

platform::TimerPtr performBlockAfterDelay(std::function<void()> block, double seconds) {
    // The caller has to keep the returned timer if it may want to call the block off, as
    // stopAnimation() does.
    return platform::RunLoop::main().addTimer(seconds, [block = std::move(block)](platform::Timer&) { block(); });
}

// ---- square frame ----

void DestRectView::draw(platform::BitmapContext& context) {
    // Only the outline is drawn. With the clear background set in viewDidLoad() the picture stays
    // visible through the square.
    context.setStrokeColor(platform::Color::whiteColor());
    context.setLineWidth(1);
    context.strokeRect(bounds());
}

// ---- toast ----

std::shared_ptr<UINotifyView> UINotifyView::notifyViewWithImage(platform::ImagePtr image, std::string text) {
    // A notice has to be owned by a shared_ptr, as here, because presenting it calls
    // shared_from_this() for the weak references in its callbacks.
    auto view = std::make_shared<UINotifyView>();
    view->initWithImage(std::move(image), std::move(text));
    return view;
}

UINotifyView::UINotifyView() : platform::View(defaultFrame()) {
    setCoverName("the notice");  // what lies beneath it is named by it (platform/ui/screen_hold.h)
}

// The fields come before the subviews: backgroundView() reads the roundness and border colour when
// it first builds its view, and the image and label getters read `image_` and `text_`.
void UINotifyView::initWithImage(platform::ImagePtr image, std::string text) {
    image_ = std::move(image);
    text_ = std::move(text);
    roundness_ = 10;
    borderColor_ = platform::Color::clear();
    destinationOpacity_ = 0.75;
    currentOpacity_ = 0;
    addSubview(backgroundView());
    addSubview(imageView());
    addSubview(textLabel());
    ajustTextAndImagePosition();
}

// Built on first use and fully transparent; setCurrentOpacity() gives it its black.
const std::shared_ptr<platform::View>& UINotifyView::backgroundView() {
    if (!backgroundView_) {
        backgroundView_ = std::make_shared<platform::View>(bounds());
        backgroundView_->layer().cornerRadius = roundness_;
        backgroundView_->layer().borderWidth = 1;
        backgroundView_->layer().borderColor = borderColor_;
        backgroundView_->setBackgroundColor(platform::Color::black().withAlpha(0));
    }
    return backgroundView_;
}

// More than a getter: each call puts `image_` into the view again and sets the bounds to half the
// image's size. A 64 by 48 image shows as 32 by 24, and no image gives a size of zero.
const std::shared_ptr<platform::ImageView>& UINotifyView::imageView() {
    if (!imageView_) {
        imageView_ = platform::ImageView::make();
        imageView_->setBackgroundColor(platform::Color::clear());
        imageView_->setAlpha(0);
    }
    imageView_->setImage(image_);
    const auto size = image_ ? image_->size() : platform::Size{};
    imageView_->setBounds({0, 0, size.width / 2, size.height / 2});
    return imageView_;
}

const std::shared_ptr<platform::Label>& UINotifyView::textLabel() {
    if (!textLabel_) {
        textLabel_ = platform::Label::make();
        textLabel_->setFont(platform::Font::boldSystemFont(14));
        textLabel_->setTextColor(platform::Color::whiteColor());
        textLabel_->setAlpha(0);
        textLabel_->setBackgroundColor(platform::Color::clear());
        textLabel_->setTextAlignment(platform::TextAlignment::Center);
        textLabel_->setNumberOfLines(0);
    }
    textLabel_->setText(text_);
    return textLabel_;
}

// Centres image and text as one group. On a background 200 wide, an image of 32 and a text of 100
// start at (200 - 132) / 2 = 34 and at 66. The text is measured in the font that textLabel() sets,
// so the two must be changed together or the label gets the wrong width.
void UINotifyView::ajustTextAndImagePosition() {
    const auto background = backgroundView()->bounds();
    const double textWidth = platform::measureText(text_, platform::Font::boldSystemFont(14)).width;
    auto image = imageView()->bounds().size;
    const double x = (background.width() - image.width - textWidth) / 2;
    imageView_->setFrame({x, (background.height() - image.height) / 2, image.width, image.height});
    textLabel()->setFrame({x + image.width, 0, textWidth, background.height()});
}

// Only the background takes the given opacity. Image and text are fully visible at any value above
// 0, so they stay readable on the background's 0.75.
void UINotifyView::setCurrentOpacity(double opacity) {
    currentOpacity_ = opacity;
    imageView()->setAlpha(opacity > 0 ? 1.0 : 0.0);
    textLabel()->setAlpha(opacity > 0 ? 1.0 : 0.0);
    backgroundView()->setBackgroundColor(platform::Color::black().withAlpha(opacity));
}

void UINotifyView::setRoundness(double roundness) {
    roundness_ = roundness;
    // Before the background exists the stored value is enough, since backgroundView() uses it when
    // building the view.
    if (backgroundView_) backgroundView_->layer().cornerRadius = roundness;
}

void UINotifyView::setBorderColor(const platform::Color& color) {
    borderColor_ = color;
    if (backgroundView_) backgroundView_->layer().borderColor = color;
}

void UINotifyView::setText(std::string text) {
    text_ = std::move(text);
    if (textLabel_) textLabel_->setText(text_);
    ajustTextAndImagePosition();
}

// The new image reaches the screen through the positioning, which calls imageView() and so sets
// both picture and bounds.
void UINotifyView::setImage(platform::ImagePtr image) {
    image_ = std::move(image);
    ajustTextAndImagePosition();
}

void UINotifyView::presentWithDuration(double duration, double speed, std::function<void()> completion) {
    isAnimating_ = true;
    const auto presentation = ++presentation_;
    std::weak_ptr<UINotifyView> weak = std::static_pointer_cast<UINotifyView>(shared_from_this());
    platform::View::animate(
        speed, [weak] { if (auto self = weak.lock()) self->setCurrentOpacity(self->destinationOpacity_); },
        [weak, presentation, duration, speed, completion](bool) {
            auto self = weak.lock();
            if (self && self->presentation_ == presentation) self->fadeAfter(duration, speed, completion);
        });
}

// Runs under the current number and does not raise it, so it belongs to the showing that called
// it. The number is checked when the wait ends and again when the fade ends, because a new showing
// or a stop can come in between. `isAnimating_` drops just before the completion runs, so the
// completion sees a notice at rest.
void UINotifyView::fadeAfter(double delay, double speed, std::function<void()> completion) {
    const auto presentation = presentation_;
    std::weak_ptr<UINotifyView> weak = std::static_pointer_cast<UINotifyView>(shared_from_this());
    fadeTimer_ = performBlockAfterDelay(
        [weak, presentation, speed, completion] {
            auto self = weak.lock();
            if (!self || self->presentation_ != presentation) return;
            platform::View::animate(
                speed, [weak] { if (auto s = weak.lock()) s->setCurrentOpacity(0); },
                [weak, presentation, completion](bool) {
                    auto s = weak.lock();
                    if (!s || s->presentation_ != presentation) return;
                    s->isAnimating_ = false;
                    if (completion) completion();
                });
        },
        delay);
}

// Raising the number outdates the animation callbacks, which have no handle to cancel; the waiting
// timer has one and is invalidated. The completion is dropped, and the opacity stays where it was,
// so the caller takes the view off itself.
void UINotifyView::stopAnimation() {
    ++presentation_;
    isAnimating_ = false;
    if (fadeTimer_) fadeTimer_->invalidate();
    fadeTimer_.reset();
}

// ---- the screen ----

SetHeadImageViewController::SetHeadImageViewController(std::string appId, std::string fileName,
                                                       std::weak_ptr<setHeadImageDelegate> delegate)
    : delegate_(std::move(delegate)), appId_(std::move(appId)), fileName_(fileName.empty() ? "jyPic" : fileName) {}

SetHeadImageViewController::~SetHeadImageViewController() {
    // viewDidUnload() sets `observer_` to 0, so an observer already removed there is not removed
    // again.
    if (observer_) platform::NotificationCenter::defaultCenter().removeObserver(observer_);
    if (timer_) timer_->invalidate();
}

// The height left above and below a centred square as wide as the view: 320 by 480 gives 80.
// Layout, insets and cropping must use the same value, or the cropped part would not be what the
// square shows.
double SetHeadImageViewController::bandHeight() const {
    auto* self = const_cast<SetHeadImageViewController*>(this);
    const auto bounds = self->view()->bounds();
    return (bounds.height() - bounds.width()) / 2;
}

void SetHeadImageViewController::report(const char* action) {
    KSDataReport::reportData(0, std::string(action), appId_, std::nullopt);
}

void SetHeadImageViewController::reportWithTime(const char* action, double seconds) {
    KSDataReport::reportDataWithTime(0, std::string(action), appId_, seconds, std::nullopt);
}

void SetHeadImageViewController::viewDidLoad() {
    // -1 stands for no request taken by the owner.
    seq_ = -1;
    auto& app = platform::Application::shared();
    // Read before the bar is hidden, because viewWillDisappear() puts this value back.
    lastControllerStatusBarHidden_ = app.isStatusBarHidden();
    app.setStatusBarHidden(true);

    const auto bounds = view()->bounds();
    // For 320 by 480, B is 80: the square covers y 80 to 400 and the lower band 400 to 480. The
    // toolbar's frame counts from the lower band, so B - 55 = 25 puts it at the bottom edge of the
    // screen. The subviews are added from back to front: picture, bands, square.
    const double W = bounds.width(), H = bounds.height(), B = (H - W) / 2;
    auto self = std::static_pointer_cast<SetHeadImageViewController>(shared_from_this());

    scrollView_ = platform::ScrollView::make({0, 0, W, H});
    scrollView_->setBackgroundColor(platform::Color::black());
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setDelegate(self);
    view()->addSubview(scrollView_);
    headImage_ = platform::ImageView::make({0, 0, W, H});
    headImage_->setBackgroundColor(platform::Color::clear());
    scrollView_->addSubview(headImage_);
    // An image set before the view existed was only stored, as resetImage() does nothing without a
    // scroll view. This call lays it out.
    resetImage();

    const auto band = platform::Color::black().withAlpha(0.6);
    topView_ = std::make_shared<platform::View>(platform::Rect{0, 0, W, B});
    topView_->setBackgroundColor(band);
    view()->addSubview(topView_);
    bottomView_ = std::make_shared<platform::View>(platform::Rect{0, B + W, W, B});
    bottomView_->setBackgroundColor(band);
    view()->addSubview(bottomView_);
    destRectView_ = std::make_shared<DestRectView>(platform::Rect{0, B, W, W});
    destRectView_->setBackgroundColor(platform::Color::clear());
    // The square covers the middle of the scroll view, so it must let touches through for the
    // picture to be dragged and zoomed.
    destRectView_->setUserInteractionEnabled(false);
    view()->addSubview(destRectView_);

    toolbar_ = platform::Toolbar::make({0, B - 55, W, 55});
    toolbar_->setBarStyle(platform::BarStyle::BlackTranslucent);
    toolbar_->setTranslucent(true);
    // The screen owns the buttons and the buttons own their handlers; a strong reference in a
    // handler would keep the screen alive for good.
    std::weak_ptr<SetHeadImageViewController> weak = self;
    cancelBtn_ = platform::BarButtonItem::withTitle("取消", platform::BarButtonItemStyle::Done, [weak](auto&) {
        if (auto s = weak.lock()) s->cancelBtnClick();
    });
    cancelBtn_->width = 60;  // (its black tint is an item's own; the bar keeps its white captions)
    selectBtn_ = platform::BarButtonItem::withTitle("选取", platform::BarButtonItemStyle::Done, [weak](auto&) {
        if (auto s = weak.lock()) s->selectBtnClick();
    });
    selectBtn_->width = 60;
    toolbar_->setItems({cancelBtn_, platform::BarButtonItem::withSystemItem(platform::BarButtonSystemItem::FlexibleSpace),
                        selectBtn_});
    lable_ = platform::Label::make({0, 0, 90, 30});
    lable_->setText("移动和缩放");
    lable_->setFont(platform::Font::systemFont(14));
    lable_->setTextColor(platform::Color::whiteColor());
    lable_->setTextAlignment(platform::TextAlignment::Center);
    lable_->setBackgroundColor(platform::Color::clear());
    lable_->setCenter({W / 2, 55.0 / 2});
    toolbar_->addSubview(lable_);
    bottomView_->addSubview(toolbar_);

    nickLabel_ = platform::Label::make({0, 25, W, B / 2});
    nickLabel_->setNumberOfLines(1);
    nickLabel_->setFont(platform::Font::systemFont(18));
    nickLabel_->setTextColor(platform::Color::whiteColor());
    nickLabel_->setTextAlignment(platform::TextAlignment::Center);
    nickLabel_->setBackgroundColor(platform::Color::clear());
    nickLabel_->setCenter({W / 2, B / 2});
    topView_->addSubview(nickLabel_);
    if (auto icon = bundleImage("jyicon")) {
        jyImage_ = platform::ImageView::make({0, 0, 18, 20});
        jyImage_->setImage(icon);
        jyImage_->setCenter({W / 2, B / 2});
        topView_->addSubview(jyImage_);
    }

    isSetUserPic_ = false;
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        this, platform::kApplicationDidBecomeActiveNotification, nullptr, [weak](const platform::Notification&) {
            if (auto s = weak.lock()) s->onClickApp();
        });
    enterTime_ = unixNow();
    // The picture usually comes later, from the kit's timer; setImage() stops this spinner.
    startSpinner();
}

void SetHeadImageViewController::viewDidUnload() {
    if (observer_) platform::NotificationCenter::defaultCenter().removeObserver(observer_);
    observer_ = 0;
    isSetUserPic_ = false;
}

// Any earlier spinner goes first, so `activityView_` refers to the one spinner on the view and
// stopSpinner() can remove it.
void SetHeadImageViewController::startSpinner() {
    stopSpinner();
    activityView_ = platform::ActivityIndicatorView::make(platform::ActivityIndicatorViewStyle::WhiteLarge);
    activityView_->setCenter({view()->bounds().width() / 2, kSpinnerY});
    view()->addSubview(activityView_);
    activityView_->startAnimating();
}

void SetHeadImageViewController::stopSpinner() {
    if (!activityView_) return;
    activityView_->stopAnimating();
    activityView_->removeFromSuperview();
    activityView_.reset();
}

void SetHeadImageViewController::viewWillDisappear(bool animated) {
    platform::ViewController::viewWillDisappear(animated);
    platform::Application::shared().setStatusBarHidden(lastControllerStatusBarHidden_);
}

// The reduced picture replaces the original in `image_`, so layout and cropping work on the same
// coordinates. A null image clears `image_`, leaves the layout alone and still stops the spinner.
void SetHeadImageViewController::setImage(platform::ImagePtr image) {
    if (image) {
        if (const auto size = HeadImageGeometry::redrawSize(image->size())) image = imageWithImage(image, *size);
    }
    image_ = std::move(image);
    resetImage();
    stopSpinner();
}

// Fills the given size exactly and does not keep proportions itself; redrawSize() supplies a size
// in the picture's own ratio. Gives null without an image or when no bitmap can be made.
platform::ImagePtr SetHeadImageViewController::imageWithImage(const platform::ImagePtr& image, platform::Size size) {
    if (!image) return nullptr;
    auto context = platform::BitmapContext::create(size);
    if (!context) return nullptr;
    context->drawImage(image, {0, 0, size.width, size.height});
    return context->makeImage();
}

platform::ImagePtr SetHeadImageViewController::getSubImage(const platform::ImagePtr& image,
                                                           const platform::Rect& rect) {
    if (!image) return nullptr;
    auto piece = image->cropped(rect);
    return piece ? *piece : nullptr;
}

// The image view has the picture's own size, so the zoom scale is screen points per picture point,
// which is what cropRect() divides by. The transform is cleared before the frame is set, so that
// an earlier zoom does not distort it. The offset comes last because it is worked out for the
// picture at its display size.
void SetHeadImageViewController::resetImage() {
    if (!image_ || !scrollView_) return;
    const auto size = image_->size();
    const auto display = HeadImageGeometry::ajustDisplaySize(size);
    const double B = bandHeight();
    headImage_->setImage(image_);
    headImage_->setTransform(platform::AffineTransform::identity());
    headImage_->setFrame({0, 0, size.width, size.height});
    scrollView_->setContentSize(display);
    // The insets let the picture's edges be dragged as far as the square's edges instead of the
    // screen's. The extra point at the bottom and right matches the one that cropRect() adds.
    scrollView_->setContentInset({B, 0, B + 1, 1});
    const double zoom = HeadImageGeometry::minimumZoom(size);
    scrollView_->setMinimumZoomScale(zoom);
    scrollView_->setMaximumZoomScale(HeadImageGeometry::maximumZoom(size));
    scrollView_->setZoomScale(zoom);
    scrollView_->setContentOffset(HeadImageGeometry::initialOffset(size, B));
}

void SetHeadImageViewController::setNick(const std::string& nick) {
    // 24 is a width: 24 Latin letters or 12 Chinese characters. The nick is kept even without a
    // label, and the kit reads it when it closes its window.
    nick_ = stringByKSOSDKTruncateWithDotAtLimit(24, nick);
    if (!nickLabel_) return;
    nickLabel_->setText(nick_.value_or(""));
    const double width = view()->bounds().width();
    // The label takes the measured size (one line, as high as the text): the icon and the name share a line.
    const auto text = platform::measureText(nick_.value_or(""), nickLabel_->font(),
                                            {std::numeric_limits<double>::max(), nickLabel_->bounds().height()});
    if (jyImage_) {
        const auto icon = jyImage_->bounds().size;
        // Icon and text are centred as a pair, then the text moves 3.5 further for the gap. With
        // width 320, text 100 and icon 18, the icon starts at 101 and the text at 122.5.
        const double x = (width - text.width - icon.width) / 2;
        jyImage_->setFrame({x, 25, icon.width, icon.height});
        nickLabel_->setFrame({x + icon.width + 3.5, 25, text.width, text.height});
    } else {
        nickLabel_->setFrame({(width - text.width) / 2 + 3.5, 25, text.width, text.height});
    }
}

void SetHeadImageViewController::cancelBtnClick() {
    clickTime_ = unixNow();
    reportWithTime("10656", clickTime_ - enterTime_);
    // The screen does not close itself; it tells the owner, passing the number of a request still
    // waiting for its response or -1.
    if (auto d = owner(); d && d->respondsToDidCancelled()) d->didCancelled(seq_);
}

// The button stays off while a selection runs, so a second tap can't start another; a failed
// attempt or the response turns it on again. The crop runs from a timer, after this handler has
// returned.
void SetHeadImageViewController::selectBtnClick() {
    if (selectBtn_) selectBtn_->enabled = false;
    clickTime_ = unixNow();
    // The caption doubles as state: markFailure() sets "重试", and a retry is reported under its own
    // code without the time since entry.
    if (selectBtn_ && selectBtn_->title == "重试") {
        report("10657");
    } else {
        reportWithTime("10655", clickTime_ - enterTime_);
    }
    replaceTimer(0.01, &SetHeadImageViewController::onTimer);
}

// One timer serves both the delayed selection and the removal of the notice, so starting either
// one calls off the other. The weak reference lets the screen go while a step is pending.
void SetHeadImageViewController::replaceTimer(double seconds, void (SetHeadImageViewController::*step)()) {
    if (timer_) timer_->invalidate();
    std::weak_ptr<SetHeadImageViewController> weak =
        std::static_pointer_cast<SetHeadImageViewController>(shared_from_this());
    timer_ = platform::RunLoop::main().addTimer(seconds, [weak, step](platform::Timer&) {
        if (auto s = weak.lock()) ((*s).*step)();
    });
}

// With `isCancelled_` false, removeNotifyView() only takes the notice away, so the screen stays
// open for another try.
void SetHeadImageViewController::markFailure() {
    isCancelled_ = false;
    setSelectTitle("重试");
}

void SetHeadImageViewController::setSelectTitle(const char* title) {
    if (selectBtn_) selectBtn_->title = title;
    // Setting the same items again makes the toolbar take up the changed caption.
    if (toolbar_) toolbar_->setItems(toolbar_->items());
}

void SetHeadImageViewController::onTimer() {
    timer_.reset();
    // Marks a selection in progress: if the application becomes active while this is set,
    // onClickApp() starts the selection again.
    isSetUserPic_ = true;
    const std::string host = platform::web::urlHost(jyconnectEndpoint("portalServer"));
    auto probe = KSOSDKReachability::reachabilityWithHostName(host);
    if (!probe || probe->currentReachabilityStatus() == 0) {
        if (selectBtn_) selectBtn_->enabled = true;
        isSetUserPic_ = false;
        markFailure();
        // showNotify() only changes the content of a notice still in motion and starts no timer,
        // so the old one has to go first.
        takeOffNotify();
        showNotify(bundleImage("error"), kNetworkProblem);
        return;
    }
    if (!image_ || !scrollView_) return;
    auto piece = getSubImage(image_, HeadImageGeometry::cropRect(scrollView_->zoomScale(),
                                                                 scrollView_->contentOffset(), bandHeight()));
    // The crop is square, so one side decides for both. Smaller pieces are passed on as they are
    // and not enlarged.
    if (piece && piece->size().width > HeadImageGeometry::kMaxCropSide) {
        piece = imageWithImage(piece, {HeadImageGeometry::kMaxCropSide, HeadImageGeometry::kMaxCropSide});
    }
    auto d = owner();
    if (!d || !d->respondsToDidFinishedSetUserLocalPic()) return;
    if (fileName_.empty()) fileName_ = "jyPic";
    seq_ = d->didFinishedSetUserLocalPic(*this, piece, fileName_);
    // -1 means that the owner did not take the picture. It is offered once more as the smaller
    // piece from centreRect(), which does not depend on scroll position or zoom. If that is
    // refused too, the button comes back and no spinner starts.
    if (seq_ == -1) {
        const auto centre = HeadImageGeometry::centreRect(image_->size());
        auto second = getSubImage(image_, centre);
        if (second && centre.width() > HeadImageGeometry::kMaxCropSide) {
            second = imageWithImage(second, {HeadImageGeometry::kMaxCropSide, HeadImageGeometry::kMaxCropSide});
        }
        seq_ = d->didFinishedSetUserLocalPic(*this, second, fileName_);
        if (seq_ == -1) {
            if (selectBtn_) selectBtn_->enabled = true;
            return;
        }
    }
    // Runs until setUserHeadPicResponse() brings the answer.
    startSpinner();
}

// Only "nick" is read. A missing, empty or non-text value changes nothing and gives false.
bool SetHeadImageViewController::setViewControllerData(const platform::Dictionary& data) {
    const auto* nick = data.get("nick").stringIf();
    if (!nick || nick->empty()) return false;
    setNick(*nick);
    return true;
}

bool SetHeadImageViewController::setViewControllerResponse(const APIResponsePtr& response) {
    // The result tells whether a response was delivered, not whether the picture was set.
    if (!response) return false;
    setUserHeadPicResponse(response);
    return true;
}

// The request's state is cleared first, whatever the answer says. `isCancelled_` starts as true,
// meaning that the screen ends after the notice, and markFailure() takes that back. Since `seq_`
// is already -1 here, the owner's didCancelled() after a success gets -1 unless a new selection
// has begun.
void SetHeadImageViewController::setUserHeadPicResponse(const APIResponsePtr& response) {
    if (selectBtn_) selectBtn_->enabled = true;
    seq_ = -1;
    isSetUserPic_ = false;
    isCancelled_ = true;
    stopSpinner();
    if (!response) return;
    platform::ImagePtr image;
    std::string text;
    // A non-zero retCode or a missing body counts as a network problem. Otherwise "ret" decides: 0
    // is success, and any other number asks the user to log in again. Both failures are reported
    // under the same code.
    if (response->retCode != 0 || !response->jsonResponse) {
        markFailure();
        report("10660");
        image = bundleImage("error");
        text = kNetworkProblem;
    } else {
        const auto& ret = response->jsonResponse->get("ret");
        if (ret.isNumber()) {
            if (ret.toInt64() == 0) {
                // A success after a failure offers no retry while its toast shows.
                setSelectTitle("选取");
                image = bundleImage("success");
                text = "设置成功";
                report("10658");
            } else {
                markFailure();
                report("10660");
                image = bundleImage("error");
                text = kSetFailed;
            }
        }
    }
    // The toast before goes without a word to the owner: the screen ends only when this answer's toast has shown.
    takeOffNotify();
    showNotify(image, text);
}

void SetHeadImageViewController::showNotify(platform::ImagePtr image, const std::string& text) {
    if (notify_) {
        notify_->setImage(std::move(image));
        notify_->setText(text);
    } else {
        notify_ = UINotifyView::notifyViewWithImage(std::move(image), text);
        const auto bounds = view()->bounds();
        notify_->setCenter({bounds.width() / 2, bounds.height() / 2});
    }
    // A notice already in motion keeps its own timing and removal timer; only its image and text
    // have changed.
    if (notify_->isAnimating()) return;
    view()->addSubview(notify_);
    notify_->presentWithDuration(1.0, 0.5, nullptr);
    // The notice is fully visible from 0.5 to 1.5 seconds, so at 1.1 it is taken off before its
    // fade begins. That is also when the owner hears that the screen may end.
    replaceTimer(1.1, &SetHeadImageViewController::onTimerNotifyView);
}

void SetHeadImageViewController::onTimerNotifyView() {
    timer_.reset();
    removeNotifyView();
}

// Removes the notice without telling the owner, which makes it fit for clearing the way for a new
// one. Does nothing without a notice.
void SetHeadImageViewController::takeOffNotify() {
    if (!notify_) return;
    notify_->stopAnimation();
    notify_->removeFromSuperview();
    notify_.reset();
}

void SetHeadImageViewController::removeNotifyView() {
    takeOffNotify();
    if (isCancelled_) {
        // The call to the owner comes last, after the notice is gone, because the owner may
        // respond by closing the screen.
        if (auto d = owner(); d && d->respondsToDidCancelled()) d->didCancelled(seq_);
    }
}

// Runs when the application becomes active, not on a click. A selection in progress is started
// again from the beginning; otherwise a notice in motion is shown anew. If the removal timer is
// still pending and fires first, takeOffNotify() outdates this showing, so its completion does not
// tell the owner a second time.
void SetHeadImageViewController::onClickApp() {
    if (isSetUserPic_) {
        stopSpinner();
        selectBtnClick();
    } else if (notify_ && notify_->isAnimating()) {
        std::weak_ptr<SetHeadImageViewController> weak =
            std::static_pointer_cast<SetHeadImageViewController>(shared_from_this());
        notify_->presentWithDuration(1.0, 0.5, [weak] {
            if (auto s = weak.lock()) s->removeNotifyView();
        });
    }
}

void SetHeadImageViewController::scrollViewWillBeginDragging(platform::ScrollView&) { report("10654"); }

std::optional<std::shared_ptr<platform::View>> SetHeadImageViewController::viewForZoomingInScrollView(
    platform::ScrollView&) {
    return std::static_pointer_cast<platform::View>(headImage_);
}

// ---- the kit ----

SetUserHeaderImageUiKit::~SetUserHeaderImageUiKit() {
    // closeWindow() returns at once without a window, so the timer of a screen handed out by
    // getHeadImageViewController() is stopped separately below.
    closeWindow();
    if (timer_) timer_->invalidate();  // its handler points at this kit
}

std::shared_ptr<SetHeadImageViewController> SetUserHeaderImageUiKit::makeScreen(
    std::weak_ptr<setHeadImageDelegate> delegate, const std::string& fileName, const std::string& userNick) {
    auto screen = std::make_shared<SetHeadImageViewController>(appId_, fileName, std::move(delegate));
    // The screen has its nick from the start (its label shows it when the image is handed over, onTimerSetPic).
    if (!userNick.empty()) screen->setNick(userNick);
    return screen;
}

// The screen in the window comes before one handed out to a caller. The pointer is borrowed:
// doClose() can end the screen behind it, so look it up again for each use.
SetHeadImageViewController* SetUserHeaderImageUiKit::target() const {
    if (window_) {
        if (auto* root = dynamic_cast<SetHeadImageViewController*>(window_->rootViewController().get())) return root;
    }
    return headImageViewController_.get();
}

// The screen is looked up when the timer fires, not when it was set. If doClose() has dropped a
// handed-out screen in the meantime, there is no target and nothing happens.
void SetUserHeaderImageUiKit::onTimerSetPic(const platform::ImagePtr& image, const std::string& nick) {
    timer_.reset();
    auto* screen = target();
    if (!screen) return;
    if (!nick.empty()) screen->setNick(nick);
    if (image) screen->setImage(image);
}

std::shared_ptr<platform::ViewController> SetUserHeaderImageUiKit::getHeadImageViewController(
    std::weak_ptr<setHeadImageDelegate> delegate, const platform::ImagePtr& image, const std::string& fileName,
    const std::string& userNick) {
    if (!image) return nullptr;
    // The kit holds the screen as well as the caller, so that the later picture, data and response
    // find it. A second call replaces the screen held and, through the shared timer, the hand-over
    // still pending.
    headImageViewController_ = makeScreen(std::move(delegate), fileName, userNick);
    KSDataReport::reportData(0, std::string("10653"), appId_, std::nullopt);
    if (timer_) timer_->invalidate();
    timer_ = platform::RunLoop::main().addTimer(kControllerHandOverSeconds, [this, image, userNick](platform::Timer&) {
        onTimerSetPic(image, userNick);
    });
    return headImageViewController_;
}

bool SetUserHeaderImageUiKit::popSetHeadImageViewWnd(std::weak_ptr<setHeadImageDelegate> delegate,
                                                     const platform::ImagePtr& image, const std::string& fileName,
                                                     const std::string& userNick) {
    // Null image or a window already open: false, with nothing changed. One kit shows one window
    // at a time.
    if (!image || window_) return false;
    // Has to be read before makeKeyAndVisible() gives that role to the new window; closeWindow()
    // hands it back.
    keywindow_ = platform::Application::shared().keyWindow();
    MoveOtherWindowOutOfFrame();
    window_ = platform::Window::make(platform::Screen::main().bounds());
    window_->makeKeyAndVisible();
    window_->setWindowLevel(platform::kWindowLevelNormal);
    window_->setRootViewController(makeScreen(std::move(delegate), fileName, userNick));
    windowsArray_.push_back(window_);
    KSDataReport::reportData(0, std::string("10653"), appId_, std::nullopt);
    if (timer_) timer_->invalidate();
    timer_ = platform::RunLoop::main().addTimer(kHandOverSeconds, [this, image, userNick](platform::Timer&) {
        onTimerSetPic(image, userNick);
    });
    return true;
}

bool SetUserHeaderImageUiKit::setViewControllerData(const platform::Dictionary& data) {
    auto* screen = target();
    return screen ? screen->setViewControllerData(data) : false;
}

bool SetUserHeaderImageUiKit::setViewControllerResponse(const APIResponsePtr& response) {
    if (!response) return false;
    auto* screen = target();
    return screen ? screen->setViewControllerResponse(response) : false;
}

// The other windows return before this one goes. A screen handed out to a caller is only released
// here; taking it off the display is up to whoever presented it.
void SetUserHeaderImageUiKit::doClose() {
    if (window_) {
        MoveOhterWindowIntoFrame();
        closeWindow();
    }
    headImageViewController_.reset();
}

void SetUserHeaderImageUiKit::animationFinished(const std::string& animationID, bool finished) {
    // An animation that was cut short reports false and leaves the window open.
    if (animationID == "moveOutOfFrame" && finished) closeWindow();
}

void SetUserHeaderImageUiKit::MoveOtherWindowOutOfFrame() { slide_.moveOthersOut(windowsArray_, false); }

void SetUserHeaderImageUiKit::MoveOhterWindowIntoFrame() {
    slide_.moveBack(false);
    windowsArray_.clear();
}

// Safe to call twice, since the second call finds no window. The report comes first because it
// needs the screen's nick, and the root is then removed.
void SetUserHeaderImageUiKit::closeWindow() {
    if (!window_) return;
    if (auto* screen = dynamic_cast<SetHeadImageViewController*>(window_->rootViewController().get())) {
        KSDataReport::reportData(0, std::string(screen->nick() ? "10659" : "10661"), appId_, std::nullopt);
    }
    // `window_` is emptied before the teardown starts, so a call that comes back in here meanwhile
    // returns at the first line.
    auto window = std::move(window_);
    window->setRootViewController(nullptr);
    window->setHidden(true);
    if (keywindow_) keywindow_->makeKeyWindow();
    keywindow_.reset();
    if (timer_) timer_->invalidate();
    timer_.reset();
    windowsArray_.clear();
}
