/*
 * Builds buttons and a footer strip out of pictures, localized texts and fixed point coordinates.
 * The back button's three styling calls feed one layout routine that picks its position by system
 * version and screen height. The captioned buttons keep an icon layer and a group view from
 * construction; their styling call then fills the icon, measures the localized caption, sizes the
 * group around it and centres the group on a fixed point. The footer does the same measuring in
 * its constructor, since its texts never vary by style. The grid button only stores two integers
 * reachable by key.
 */
#include "app/screen_buttons.h"

#include "app/app_resources.h"
#include "app/screen_kind.h"
#include "platform/graphics/font.h"
#include "platform/ui/device.h"

using platform::Color;
using platform::Font;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// Size of a caption in the system font of that size, wrapped within the box.
Size measureCaption(const std::string& text, double fontSize, Size box) {
    return platform::measureText(text, Font::systemFont(fontSize), box, platform::LineBreakMode::WordWrap);
}

// Text layers render at two pixels per point, so small captions stay sharp on double-density
// screens.
std::shared_ptr<TextLayer> makeCaptionLayer() {
    auto layer = TextLayer::make();
    layer->contentsScale = 2.0;
    return layer;
}

}  // namespace

// ---- Back_Btn ----

void Back_Btn::setStyle(const std::string& key) { applyLayout(key, 18, kStyleWidth, kStyleY); }
void Back_Btn::setTwoStyle(const std::string& key) { applyLayout(key, 17, kTwoStyleWidth, kTwoStyleY); }
void Back_Btn::set2PStyle(const std::string& key) { applyLayout(key, 17, kTwoStyleWidth, k2PStyleY); }

// Shared by the three styles, which differ only in font size, width and y. The frame given to the
// constructor is replaced here, with x fixed at 0.
void Back_Btn::applyLayout(const std::string& key, double fontSize, double width, const LayoutY& layoutY) {
    static const Color kTitleColor = Color::rgba(6.0 / 255.0, 0.4, 1.0, 1.0);
    static const Color kHighlightedTitleColor = Color::rgba(226.0 / 255.0, 226.0 / 255.0, 226.0 / 255.0, 1.0);
    static constexpr platform::EdgeInsets kContentInsets{0, 25, 0, 0};

    setBackgroundColor(Color::clear());
    setBackgroundImage(app_resources::image("backbt"), platform::ControlStateNormal);
    setBackgroundImage(app_resources::image("backbt_down"), platform::ControlStateHighlighted);
    setTitle(app_resources::localizedString(key), platform::ControlStateNormal);
    setTitleFont(Font::systemFont(fontSize));
    setTitleColor(kTitleColor, platform::ControlStateNormal);
    setTitleColor(kHighlightedTitleColor, platform::ControlStateHighlighted);
    setTitleAlignment(platform::TextAlignment::Left);
    setContentHorizontalAlignment(platform::ContentHorizontalAlignment::Left);
    setContentEdgeInsets(kContentInsets);

    const bool ios7 = isIos7OrLater();
    const bool tall = isTallScreen();
    // The system version is tested first, so screen height matters only before 7: the pair-chooser
    // layout gives 22 from system 7 on, else 23 on a tall screen and 3 on others.
    double y = ios7 ? layoutY.ios7 : (tall ? layoutY.tallBefore7 : layoutY.otherBefore7);
    setFrame(Rect(0, y, width, kHeight));
}

// ---- His_two_btn ----

namespace {

// One row per style, with frames in the caption group's coordinates. The icon may start left of
// the group: for "his" it runs from -6 to 19, exactly where the caption begins.
struct HisTwoStyle {
    const char* style;
    const char* icon;
    Rect iconFrame;
    const char* key;
    Size measuringBox;
    double captionX;
};

// Returns a pointer into a static table, so it stays valid for the program's life; null means the
// style is unknown. Matching is exact and case-sensitive.
const HisTwoStyle* hisTwoStyle(const std::string& style) {
    static const HisTwoStyle kStyles[] = {
        {"his", "his.png", Rect(-6, 0, 25, 20), "main_history", Size{220, 20}, 19},
        {"two", "2p.png", Rect(-5, 0, 20, 16), "main_2Pmode", Size{220, 36}, 22},
    };
    for (const auto& s : kStyles) {
        if (style == s.style) return &s;
    }
    return nullptr;
}

// The caption group's width beyond the caption.
constexpr double kHisTwoGroupExtraWidth = 22;
constexpr double kHisTwoCaptionY = 2;

}  // namespace

His_two_btn::His_two_btn(const Rect& frame) : Button(frame) {
    setImage(app_resources::image("main_history.png"), platform::ControlStateNormal);
    setImage(app_resources::image("main_history_down.png"), platform::ControlStateHighlighted);
    sexLayer_ = platform::Layer::make();
    underVview_ = platform::View::make(Rect());
    // The group lies over the button, so with interaction on it would take the touches meant for
    // the button beneath.
    underVview_->setUserInteractionEnabled(false);
    addSubview(underVview_);
    underVview_->layer().addSublayer(sexLayer_);
}

// Meant to be called once per button: the icon layer is reused, but each call adds a new caption
// layer to the group.
void His_two_btn::setStyle(const std::string& style) {
    auto caption = makeCaptionLayer();
    underVview_->layer().addSublayer(caption);
    const HisTwoStyle* s = hisTwoStyle(style);
    if (!s) return;

    setTypeImg(app_resources::image(s->icon));
    sexLayer_->setFrame(s->iconFrame);
    sexLayer_->setContents(typeImg_);

    caption_ = app_resources::localizedString(s->key);
    caption->setString(caption_);
    caption->setFontSize(kCaptionFontSize);
    caption->setAlignmentMode(platform::TextAlignment::Center);
    caption->setForegroundColor(Color::black());

    // Measured at the same font size the layer draws with; change both together or the frame no
    // longer fits the text.
    Size size = measureCaption(caption_, kCaptionFontSize, s->measuringBox);
    caption->setFrame(Rect(s->captionX, kHisTwoCaptionY, size.width, size.height));
    underVview_->setFrame(Rect(0, 0, size.width + kHisTwoGroupExtraWidth, size.height));
    // Centring comes after sizing because setting the frame also moves the centre. A caption of 40
    // x 14 gives a group of 62 x 14, whose origin lands at (64, 12).
    underVview_->setCenter(kCaptionCentre);
}

// ---- Main_boy_gril_Btn ----

namespace {

// The offset is both the caption's x and the group's width beyond the caption. It is the icon's
// width plus one point: 8 and 9, 11 and 12.
struct SexStyle {
    const char* icon;
    Rect iconFrame;
    const char* key;
    double offset;
};

const SexStyle kWomanStyle{"gril_information", Rect(0, 0, 8, 11), "main_beauty", 9};
const SexStyle kManStyle{"man_Information", Rect(0, 0, 11, 11), "main_handsome", 12};
constexpr Size kSexMeasuringBox{220, 20};
const Rect kSexGroupFrame(0, 0, 99, 12);

}  // namespace

Main_boy_gril_Btn::Main_boy_gril_Btn(const Rect& frame) : Button(frame) {
    sexLayer_ = platform::Layer::make();
    // A provisional frame; setSex replaces it once the caption has been measured.
    underVview_ = platform::View::make(kSexGroupFrame);
    underVview_->setUserInteractionEnabled(false);
    addSubview(underVview_);
    underVview_->layer().addSublayer(sexLayer_);
}

void Main_boy_gril_Btn::setSex(const std::string& sex) {
    auto caption = makeCaptionLayer();
    underVview_->layer().addSublayer(caption);
    const SexStyle& s = sex == "f" ? kWomanStyle : kManStyle;

    setSexImg(app_resources::image(s.icon));
    sexLayer_->setFrame(s.iconFrame);
    sexLayer_->setContents(sexImg_);

    caption_ = app_resources::localizedString(s.key);
    caption->setString(caption_);
    caption->setFontSize(kCaptionFontSize);
    caption->setAlignmentMode(platform::TextAlignment::Center);
    caption->setForegroundColor(Color::black());

    Size size = measureCaption(caption_, kCaptionFontSize, kSexMeasuringBox);
    caption->setFrame(Rect(s.offset, 0, size.width, size.height));
    // The group ends where the caption ends: a 30-point caption with the woman's offset of 9 makes
    // it 39 wide, so centring at x 50 puts its left edge at 30.5.
    underVview_->setFrame(Rect(0, 0, size.width + s.offset, size.height));
    underVview_->setCenter(kCaptionCentre);
}

// ---- UnderLine ----

namespace {

constexpr Size kUnderLineMeasuringBox{220, 20};
// The picture between the texts: it overlaps the first text by 3 points and the second by 2.
constexpr double kPictureGap = 42.5;
constexpr double kPictureOverlap = 3;
constexpr double kPictureY = -1;
// The width ties in with the gap: 47.5 less the overlaps of 3 and 2 leaves 42.5, so these numbers
// must change together.
constexpr Size kPictureSize{47.5, 15};

void styleFooterText(TextLayer& layer, const std::string& key) {
    layer.setString(app_resources::localizedString(key));
    layer.setFontSize(UnderLine::kFontSize);
    layer.setAlignmentMode(platform::TextAlignment::Center);
    // A clear background lets the picture show through where a text's frame overlaps it.
    layer.backgroundColor = Color::clear();
    layer.setForegroundColor(Color::whiteColor());
}

}  // namespace

UnderLine::UnderLine(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::black());
    imgLayer_ = platform::Layer::make();
    lary1_ = makeCaptionLayer();
    lary2_ = makeCaptionLayer();
    bg_ = platform::View::make(Rect());
    bg_->setBackgroundColor(Color::clear());
    addSubview(bg_);
    // The picture goes in first so that both texts are drawn above it in the overlaps.
    bg_->layer().addSublayer(imgLayer_);
    bg_->layer().addSublayer(lary1_);
    bg_->layer().addSublayer(lary2_);

    styleFooterText(*lary1_, "copyright1");
    Size first = measureCaption(lary1_->string(), kFontSize, kUnderLineMeasuringBox);
    lary1_->setFrame(Rect(0, 0, first.width, first.height));

    styleFooterText(*lary2_, "copyright2");
    Size second = measureCaption(lary2_->string(), kFontSize, kUnderLineMeasuringBox);
    // The second text hangs off the first one's measured width, so the first must be styled and
    // measured before this. With widths of 60 and 50, the picture spans 57 to 104.5, the second
    // text 102.5 to 152.5, and the group is 152.5 wide.
    lary2_->setFrame(Rect(first.width + kPictureGap, 0, second.width, second.height));

    imgLayer_->setFrame(Rect(first.width - kPictureOverlap, kPictureY, kPictureSize.width, kPictureSize.height));
    imgLayer_->setContents(app_resources::image("copyright4"));

    bg_->setFrame(Rect(0, 0, first.width + second.width + kPictureGap, second.height));
    bg_->setCenter(kGroupCentre);
}

std::string UnderLine::describeExtra() const { return "\"" + lary1_->string() + "\" \"" + lary2_->string() + "\""; }

// ---- UIImageButton ----

bool UIImageButton::setValueForKey(int value, const std::string& key) {
    if (key == "row") {
        row_ = value;
    } else if (key == "column") {
        column_ = value;
    } else {
        return false;
    }
    return true;
}

// An empty result marks an unknown key, which keeps it distinct from a stored 0, the initial value
// of both fields.
std::optional<int> UIImageButton::valueForKey(const std::string& key) const {
    if (key == "row") return row_;
    if (key == "column") return column_;
    return std::nullopt;
}
