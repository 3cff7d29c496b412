#pragma once
// Text fields: one line of editable text, with a delegate that may refuse or watch every step of an edit.
//
// Editing begins when the field (enabled, in a window) becomes the first responder (a tap on it, or
// becomeFirstResponder()):
//   1. the delegate's shouldBeginEditing may refuse (the field then stays as it was);
//   2. the field becomes the first responder (the previous first responder resigns);
//   3. when clearsOnBeginEditing is set and there is text, the delegate's shouldClear may keep it, else the text is
//      emptied;
//   4. the delegate hears didBeginEditing and the EditingDidBegin control event is sent;
//   5. the keyboard shows (keyboard.h), unless it is already up.
// Editing ends when the field resigns: the delegate hears didEndEditing, EditingDidEnd is sent and the keyboard hides,
// unless another text field is taking the focus over (then the keyboard stays up).
//
// Typing (the host's "type" and "return" commands, and tests) goes through the delegate as a person's typing does.
// The insertion point is always at the end of the text (there is no selection):
//   - insertText(s) asks shouldChangeCharacters(range = {length, 0}, s) with the range in UTF-16 code units
//     (platform/core/text.h); when allowed (or not implemented) the text becomes text + s and EditingChanged is sent.
//     typeText(s) does that once per character (code point), as a person types; insertText is one change, as a paste.
//   - deleteBackward() asks shouldChangeCharacters(range of the last character, "") and removes it when allowed; a
//     character outside the basic plane is one code point and two code units.
//   - pressReturn() asks shouldReturn; unless it answers false, EditingDidEndOnExit is sent, and when that event has
//     targets the field resigns (as the platform does for a return key wired to did-end-on-exit).
// They act only while the field is editing and answer whether the change was made.

#include "platform/graphics/font.h"
#include "platform/ui/control.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TextField;

// A range of UTF-16 code units.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

// The delegate's optional operations. Those with an answer return std::nullopt when not implemented (the field then
// goes ahead); the others do nothing by default.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual std::optional<bool> textFieldShouldBeginEditing(TextField& field) {
        (void)field;
        return std::nullopt;
    }
    virtual void textFieldDidBeginEditing(TextField& field) { (void)field; }
    virtual std::optional<bool> textFieldShouldChangeCharacters(TextField& field, TextRange range,
                                                                const std::string& replacement) {
        (void)field, (void)range, (void)replacement;
        return std::nullopt;
    }
    virtual std::optional<bool> textFieldShouldReturn(TextField& field) {
        (void)field;
        return std::nullopt;
    }
    virtual void textFieldDidEndEditing(TextField& field) { (void)field; }
    virtual std::optional<bool> textFieldShouldClear(TextField& field) {
        (void)field;
        return std::nullopt;
    }
};

// The platform's numbers.
enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class ReturnKeyType {
    Default = 0,
    Go = 1,
    Google = 2,
    Join = 3,
    Next = 4,
    Route = 5,
    Search = 6,
    Send = 7,
    Yahoo = 8,
    Done = 9,
    EmergencyCall = 10,
};

class TextField : public Control {
public:
    using Ptr = std::shared_ptr<TextField>;
    static Ptr make(const Rect& frame = {}) { return std::make_shared<TextField>(frame); }
    explicit TextField(const Rect& frame = {});
    ~TextField() override;

    std::string className() const override { return "TextField"; }
    // The text, else the placeholder.
    std::string visibleText() const override;
    // "text" [placeholder "..."] [editing]
    std::string describeExtra() const override;

    // ---- content and look ----
    const std::string& text() const { return text_; }
    // Sets the text directly (no delegate is asked).
    void setText(std::string text) { text_ = std::move(text); }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }
    const Font& font() const { return font_; }
    void setFont(Font font) { font_ = std::move(font); }
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color) { textColor_ = color; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    TextBorderStyle borderStyle() const { return border_; }
    void setBorderStyle(TextBorderStyle style) { border_ = style; }
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType type) { returnKey_ = type; }
    bool clearsOnBeginEditing() const { return clearsOnBegin_; }
    void setClearsOnBeginEditing(bool on) { clearsOnBegin_ = on; }

    // ---- delegate (not retained) ----
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TextFieldDelegate>& delegate) { delegate_ = delegate; }

    // ---- editing ----
    bool isEditing() const { return editing_; }
    // Only an enabled field in a window can edit.
    bool canBecomeFirstResponder() const override { return isEnabled() && window(); }
    bool becomeFirstResponder() override;
    // The field that is editing now (the first responder, when it is a text field), or nullptr.
    static TextField* editingField();
    // A field that leaves its window stops editing.
    void willMoveToWindow(Window* newWindow) override;

    bool insertText(const std::string& text);
    // insertText once per character; returns how many characters were accepted.
    std::size_t typeText(std::string_view text);
    bool deleteBackward();
    bool pressReturn();

    // ---- drawing ----
    // The area the text is drawn in: the bounds inset by the border's margin.
    Rect textRect() const;
    void draw(BitmapContext& context) override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    bool change(TextRange range, const std::string& replacement);

    std::string text_;
    std::string placeholder_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    TextBorderStyle border_ = TextBorderStyle::None;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    bool clearsOnBegin_ = false;
    bool editing_ = false;
    std::weak_ptr<TextFieldDelegate> delegate_;
};

}  // namespace platform
