/*
 * Stores a button's titles, colours and images per control state and turns the current ones into a
 * layout and a drawing. The getters share one lookup that falls back to the normal state. Drawing
 * and the rectangle getters share one placement calculation, so the reported rectangles match what
 * is painted, while sizeThatFits measures the content without the limits of the present bounds.
 */
#include "platform/ui/button.h"

#include "platform/graphics/context.h"

#include <algorithm>

namespace platform {

namespace {

template <typename Map>
const typename Map::mapped_type* lookup(const Map& map, std::uint32_t state) {
    // Matches the whole state value, not its separate bits: a combined state with no entry of its
    // own goes straight to the normal one, even if one of its bits has an entry. The result points
    // into the map, so it must not outlive the entry.
    auto it = map.find(state);
    if (it == map.end()) it = map.find(ControlStateNormal);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

Button::Ptr Button::make(ButtonType type, const Rect& frame) {
    auto button = std::make_shared<Button>(frame);
    button->setButtonType(type);
    return button;
}

// Gives the quoted title followed by state words, for example "Save" disabled, with no leading
// space when the title is empty.
std::string Button::describeExtra() const {
    std::string out;
    std::string title = currentTitle();
    if (!title.empty()) out = "\"" + title + "\"";
    auto add = [&](const char* word) {
        if (!out.empty()) out += ' ';
        out += word;
    };
    if (!isEnabled()) add("disabled");
    if (isSelected()) add("selected");
    return out;
}

// An empty title or a null image is still an entry, so setting one for a state stops the fallback
// to normal and shows nothing there.
void Button::setTitle(std::string title, std::uint32_t state) { titles_[state] = std::move(title); }
void Button::setTitleColor(const Color& color, std::uint32_t state) { titleColors_[state] = color; }
void Button::setTitleShadowColor(const Color& color, std::uint32_t state) { shadowColors_[state] = color; }
void Button::setImage(ImagePtr image, std::uint32_t state) { images_[state] = std::move(image); }
void Button::setBackgroundImage(ImagePtr image, std::uint32_t state) { backgrounds_[state] = std::move(image); }

std::string Button::titleForState(std::uint32_t state) const {
    const std::string* title = lookup(titles_, state);
    return title ? *title : std::string();
}

Color Button::titleColorForState(std::uint32_t state) const {
    if (const Color* color = lookup(titleColors_, state)) return *color;
    return type_ == ButtonType::Custom ? Color::whiteColor() : Color::systemBlue();
}

std::optional<Color> Button::titleShadowColorForState(std::uint32_t state) const {
    const Color* color = lookup(shadowColors_, state);
    return color ? std::optional<Color>(*color) : std::nullopt;
}

ImagePtr Button::imageForState(std::uint32_t state) const {
    const ImagePtr* image = lookup(images_, state);
    return image ? *image : nullptr;
}

ImagePtr Button::backgroundImageForState(std::uint32_t state) const {
    const ImagePtr* image = lookup(backgrounds_, state);
    return image ? *image : nullptr;
}

Rect Button::contentRect() const { return insetRect(bounds(), contentInsets_); }

// Sizes the image and title, then places them side by side as one block, image first. Each is
// aligned within its own inset area, so changing the title insets moves the title without moving
// the image.
Button::Placement Button::place() const {
    const Rect content = contentRect();
    ImagePtr image = currentImage();
    Size imageSize = image ? image->size() : Size{};
    imageSize.width = std::min(imageSize.width, std::max(0.0, content.width()));
    imageSize.height = std::min(imageSize.height, std::max(0.0, content.height()));
    std::string title = currentTitle();
    Size titleSize = title.empty() ? Size{} : measureText(title, font_);
    // The image takes its width first and the title gets what remains: in a content width of 100,
    // a 30 wide image leaves a 90 wide title only 70. The max guards against insets larger than
    // the button.
    titleSize.width = std::min(titleSize.width, std::max(0.0, content.width() - imageSize.width));

    const auto hAlign = contentHorizontalAlignment();
    const auto vAlign = contentVerticalAlignment();
    const double block = imageSize.width + titleSize.width;
    auto startX = [&](const Rect& area) {
        switch (hAlign) {
            case ContentHorizontalAlignment::Left:
            case ContentHorizontalAlignment::Fill: return area.minX();
            case ContentHorizontalAlignment::Right: return area.maxX() - block;
            case ContentHorizontalAlignment::Center: break;
        }
        // With an area from 0 to 100, a 20 wide image and a 40 wide title, the block is 60 and
        // starts at 20, so the title starts at 40. Right alignment would start the block at 40.
        return area.minX() + (area.width() - block) / 2;
    };
    auto vertical = [&](const Rect& area, double height, double& y, double& h) {
        h = height;
        switch (vAlign) {
            case ContentVerticalAlignment::Center: y = area.minY() + (area.height() - height) / 2; break;
            case ContentVerticalAlignment::Top: y = area.minY(); break;
            case ContentVerticalAlignment::Bottom: y = area.maxY() - height; break;
            case ContentVerticalAlignment::Fill:
                y = area.minY();
                h = std::max(0.0, area.height());
                break;
        }
    };

    Placement p;
    const Rect imageArea = insetRect(content, imageInsets_);
    double y = 0, h = 0;
    vertical(imageArea, imageSize.height, y, h);
    // Vertical Fill gives the full area height even without an image, so the height is forced to 0
    // here; the title below is treated the same way.
    p.image = Rect(startX(imageArea), y, imageSize.width, image ? h : 0);

    const Rect titleArea = insetRect(content, titleInsets_);
    double titleX = startX(titleArea) + imageSize.width;
    double titleWidth = titleSize.width;
    if (hAlign == ContentHorizontalAlignment::Fill && !title.empty()) {
        // Fill starts at the left edge and stretches only the title: after a 20 wide image in a
        // 100 wide area it becomes 80 wide.
        titleWidth = std::max(0.0, titleArea.maxX() - titleX);
    }
    vertical(titleArea, titleSize.height, y, h);
    p.title = Rect(titleX, y, titleWidth, title.empty() ? 0 : h);
    return p;
}

Rect Button::titleRect() const { return place().title; }
Rect Button::imageRect() const { return place().image; }

// Ignores the proposed size. A 20x20 image, a 40x18 title and content insets of 5 on each side
// give 70x30; an 80x25 background then raises that to 80x30. Image and title insets do not count.
Size Button::sizeThatFits(Size) const {
    ImagePtr image = currentImage();
    Size imageSize = image ? image->size() : Size{};
    std::string title = currentTitle();
    Size titleSize = title.empty() ? Size{} : measureText(title, font_);
    Size size{imageSize.width + titleSize.width + contentInsets_.left + contentInsets_.right,
              std::max(imageSize.height, titleSize.height) + contentInsets_.top + contentInsets_.bottom};
    if (ImagePtr background = currentBackgroundImage()) {
        size.width = std::max(size.width, background->size().width);
        size.height = std::max(size.height, background->size().height);
    }
    return size;
}

// Paints from back to front: background over the full bounds, image, title shadow, title.
void Button::draw(BitmapContext& context) {
    if (ImagePtr background = currentBackgroundImage()) context.drawImage(*background, bounds());
    Placement p = place();
    if (ImagePtr image = currentImage(); image && !p.image.isEmpty()) context.drawImage(*image, p.image);
    std::string title = currentTitle();
    if (title.empty() || p.title.isEmpty()) return;
    // Saved only after the early return, so each save has its restore and the fill colours set
    // here do not leak into later drawing.
    context.saveState();
    if (auto shadow = titleShadowColorForState(state()); shadow && shadow->alpha > 0) {
        context.setFillColor(*shadow);
        context.drawText(title, p.title.offsetBy(shadowOffset_.width, shadowOffset_.height), font_, titleAlignment_,
                         LineBreakMode::TruncateTail, 0, 1);
    }
    context.setFillColor(currentTitleColor());
    context.drawText(title, p.title, font_, titleAlignment_, LineBreakMode::TruncateTail, 0, 1);
    context.restoreState();
}

}  // namespace platform
