#pragma once
// Buttons: controls that show a title and an image (and a background image) chosen by the control state, and send
// their actions on touch-up-inside like every control.
//
// Per-state values: setTitle(title, state) and the other setters keep one value per state (Normal, Highlighted,
// Selected, Disabled or a combination); the button shows the value of its current state, or the Normal value when that
// state has none.
//
// Layout of the content, all in the button's bounds coordinates (titleRect() and imageRect() give the result):
//   - the background image is stretched over the bounds;
//   - the content rectangle is the bounds inset by contentEdgeInsets;
//   - the image keeps its size in points (cut to the content rectangle) and the title its one-line size in the title
//     font (cut to the room left beside the image); the image stands left of the title;
//   - the pair is placed by contentHorizontalAlignment (left, centre, right; fill: image at the left edge and the
//     title stretched over the rest) and each of the two by contentVerticalAlignment (centre, top, bottom, fill),
//     the image within the content rectangle inset by imageEdgeInsets and the title within the content rectangle
//     inset by titleEdgeInsets.
// draw() paints the background image, the image and the title (with its shadow when a shadow colour is set) so that
// captures show the button as a person sees it.
//
// Button types: Custom shows only what it is given (default title colour white); System (the platform's rounded
// rectangle type) shows its title in the system blue by default. Subclasses are made with Button::withType<T>(type),
// as the platform's buttonWithType: makes them.

#include "platform/graphics/font.h"
#include "platform/graphics/image.h"
#include "platform/ui/control.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The platform's numbers.
enum class ButtonType { Custom = 0, System = 1, DetailDisclosure = 2, InfoLight = 3, InfoDark = 4, ContactAdd = 5 };

class Button : public Control {
public:
    using Ptr = std::shared_ptr<Button>;

    explicit Button(const Rect& frame = {}) : Control(frame) {}
    static Ptr make(ButtonType type = ButtonType::Custom, const Rect& frame = {});
    // A button of class T (Button or a subclass, default-constructible) made with the type, zero frame.
    template <typename T = Button>
    static std::shared_ptr<T> withType(ButtonType type) {
        auto button = std::make_shared<T>();
        button->setButtonType(type);
        return button;
    }

    std::string className() const override { return "Button"; }
    // The current title.
    std::string visibleText() const override { return currentTitle(); }
    // "title" (when there is one), then " disabled" / " selected" for those states.
    std::string describeExtra() const override;

    ButtonType buttonType() const { return type_; }
    // The type is fixed when the button is made; withType and make call this.
    void setButtonType(ButtonType type) { type_ = type; }

    // ---- per-state values ----
    void setTitle(std::string title, std::uint32_t state = ControlStateNormal);
    void setTitleColor(const Color& color, std::uint32_t state = ControlStateNormal);
    void setTitleShadowColor(const Color& color, std::uint32_t state = ControlStateNormal);
    void setImage(ImagePtr image, std::uint32_t state = ControlStateNormal);
    void setBackgroundImage(ImagePtr image, std::uint32_t state = ControlStateNormal);

    // The value for the state (falling back to Normal), or nothing / the default.
    std::string titleForState(std::uint32_t state) const;
    Color titleColorForState(std::uint32_t state) const;
    std::optional<Color> titleShadowColorForState(std::uint32_t state) const;
    ImagePtr imageForState(std::uint32_t state) const;
    ImagePtr backgroundImageForState(std::uint32_t state) const;

    std::string currentTitle() const { return titleForState(state()); }
    Color currentTitleColor() const { return titleColorForState(state()); }
    ImagePtr currentImage() const { return imageForState(state()); }
    ImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }

    // ---- the title's font and alignment (the platform's title label) ----
    const Font& titleFont() const { return font_; }
    void setTitleFont(Font font) { font_ = std::move(font); }
    TextAlignment titleAlignment() const { return titleAlignment_; }
    void setTitleAlignment(TextAlignment alignment) { titleAlignment_ = alignment; }
    Size titleShadowOffset() const { return shadowOffset_; }
    void setTitleShadowOffset(Size offset) { shadowOffset_ = offset; }

    // ---- insets ----
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const EdgeInsets& insets) { contentInsets_ = insets; }
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const EdgeInsets& insets) { titleInsets_ = insets; }
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const EdgeInsets& insets) { imageInsets_ = insets; }

    // ---- layout and drawing ----
    Rect contentRect() const;
    Rect titleRect() const;  // empty size when there is no title
    Rect imageRect() const;  // empty size when there is no image
    // The content's size plus the content insets (at least the background image's size).
    Size sizeThatFits(Size size) const override;
    void draw(BitmapContext& context) override;

private:
    struct Placement {
        Rect image;
        Rect title;
    };
    Placement place() const;

    ButtonType type_ = ButtonType::Custom;
    std::map<std::uint32_t, std::string> titles_;
    std::map<std::uint32_t, Color> titleColors_;
    std::map<std::uint32_t, Color> shadowColors_;
    std::map<std::uint32_t, ImagePtr> images_;
    std::map<std::uint32_t, ImagePtr> backgrounds_;
    Font font_ = Font::systemFont(15);
    TextAlignment titleAlignment_ = TextAlignment::Center;
    Size shadowOffset_{0, 0};
    EdgeInsets contentInsets_;
    EdgeInsets titleInsets_;
    EdgeInsets imageInsets_;
};

}  // namespace platform
