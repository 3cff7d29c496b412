/*
 * Runs one-line text editing as a chain of focus changes, delegate questions and control events,
 * then draws the result. Gaining the focus sets editing_, without which the typing calls do
 * nothing; insertText and deleteBackward both end in change(), which asks the delegate and edits
 * text_ in UTF-16 units. A file-wide flag tells the field losing the focus whether another one is
 * gaining it, so the keyboard stays up between the two.
 */
#include "platform/ui/text_field.h"

#include "platform/core/text.h"
#include "platform/graphics/context.h"
#include "platform/ui/keyboard.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// Set while a text field takes the focus: the field that gives it up leaves the keyboard up.
bool gHandingOver = false;

}  // namespace

TextField::TextField(const Rect& frame) : Control(frame) {
    // A tap puts the field into editing, as a person's tap does.
    addTarget(this, "becomeFirstResponder", ControlEventTouchUpInside,
              [](Control& sender) { static_cast<TextField&>(sender).becomeFirstResponder(); });
}

TextField::~TextField() = default;

std::string TextField::visibleText() const { return text_.empty() ? placeholder_ : text_; }

std::string TextField::describeExtra() const {
    std::string out = "\"" + text_ + "\"";
    if (!placeholder_.empty()) out += " placeholder \"" + placeholder_ + "\"";
    if (editing_) out += " editing";
    return out;
}

TextField* TextField::editingField() {
    auto* field = dynamic_cast<TextField*>(Responder::firstResponder());
    return field && field->editing_ ? field : nullptr;
}

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // A callback below may release the last outside owner of this field; the local reference keeps
    // it alive until the method returns.
    auto keep = weak_from_this().lock();
    if (auto d = delegate(); d && d->textFieldShouldBeginEditing(*this) == false) return false;
    // The old value is put back, not false, so a focus change nested inside another leaves the
    // outer handover still marked.
    bool wasHandingOver = gHandingOver;
    gHandingOver = true;
    bool ok = Control::becomeFirstResponder();
    gHandingOver = wasHandingOver;
    return ok;
}

void TextField::didBecomeFirstResponder() {
    auto keep = weak_from_this().lock();
    // Set before the callbacks run, so that text typed by the delegate from its begin notice is
    // already accepted by insertText().
    editing_ = true;
    if (clearsOnBegin_ && !text_.empty()) {
        auto d = delegate();
        if (!d || d->textFieldShouldClear(*this) != false) text_.clear();
    }
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActions(ControlEventEditingDidBegin);
    // The delegate may have ended the edit already.
    if (editing_ && isFirstResponder()) Keyboard::show();
}

void TextField::didResignFirstResponder() {
    auto keep = weak_from_this().lock();
    editing_ = false;
    bool handingOver = gHandingOver;
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActions(ControlEventEditingDidEnd);
    // The second test covers a delegate or action that put another field into editing from the end
    // notice: hiding now would take the keyboard from that field.
    if (!handingOver && !editingField()) Keyboard::hide();
}

void TextField::willMoveToWindow(Window* newWindow) {
    // A field that leaves the screen stops editing, as on the platform.
    if (!newWindow && editing_) resignFirstResponder();
}

bool TextField::change(TextRange range, const std::string& replacement) {
    auto keep = weak_from_this().lock();
    if (auto d = delegate()) {
        if (d->textFieldShouldChangeCharacters(*this, range, replacement) == false) return false;
    }
    // Measured after the delegate has answered, so the range is clamped to the text as it stands
    // now. For "abc", range {1, 1} with "X" gives start 1, end 2 and "aXc"; range {5, 2} gives 3
    // and 3, which appends.
    std::size_t length = utf16Length(text_);
    std::size_t start = std::min(range.location, length);
    std::size_t end = std::min(range.location + range.length, length);
    text_ = utf16Substring(text_, 0, start) + replacement + utf16Substring(text_, end, length - end);
    sendActions(ControlEventEditingChanged);
    return true;
}

bool TextField::insertText(const std::string& text) {
    if (!editing_) return false;
    return change(TextRange{utf16Length(text_), 0}, text);
}

std::size_t TextField::typeText(std::string_view text) {
    std::size_t accepted = 0;
    for (const auto& ch : codePointTexts(text)) {
        // Tested per character because a callback may end the edit halfway. A refused character is
        // skipped and the next still tried: "a1b" typed into an empty field whose delegate refuses
        // digits leaves "ab" and returns 2.
        if (!editing_) break;
        if (insertText(ch)) ++accepted;
    }
    return accepted;
}

bool TextField::deleteBackward() {
    if (!editing_ || text_.empty()) return false;
    std::u16string units = utf8ToUtf16(text_);
    std::size_t n = 1;
    // A high surrogate followed by a low one is one character, so both units go; removing one
    // would leave half a pair. For "a" plus such a character there are 3 units, n is 2 and the
    // range is {1, 2}.
    if (units.size() >= 2 && units.back() >= 0xDC00 && units.back() <= 0xDFFF && units[units.size() - 2] >= 0xD800 &&
        units[units.size() - 2] <= 0xDBFF) {
        n = 2;
    }
    return change(TextRange{units.size() - n, n}, std::string());
}

bool TextField::pressReturn() {
    if (!editing_) return false;
    auto keep = weak_from_this().lock();
    if (auto d = delegate(); d && d->textFieldShouldReturn(*this) == false) return false;
    // Read before the actions run, since one of them may add or remove targets.
    bool wired = (allControlEvents() & ControlEventEditingDidEndOnExit) != 0;
    sendActions(ControlEventEditingDidEndOnExit);
    if (wired) resignFirstResponder();
    return true;
}

Rect TextField::textRect() const {
    Rect b = bounds();
    switch (border_) {
        case TextBorderStyle::None: return b;
        case TextBorderStyle::Line:
        case TextBorderStyle::Bezel: return b.insetBy(2, 2);
        // Only the sides give way: a field of 100 by 30 leaves the text 86 by 30.
        case TextBorderStyle::RoundedRect: return b.insetBy(7, 0);
    }
    return b;
}

void TextField::draw(BitmapContext& context) {
    Rect b = bounds();
    context.saveState();
    switch (border_) {
        case TextBorderStyle::None: break;
        case TextBorderStyle::Line:
            context.setStrokeColor(Color::black());
            context.strokeRect(b.insetBy(0.5, 0.5));
            break;
        case TextBorderStyle::Bezel:
            context.setStrokeColor(Color::white(0.5));
            context.strokeRect(b.insetBy(0.5, 0.5));
            break;
        case TextBorderStyle::RoundedRect:
            context.setFillColor(Color::whiteColor());
            context.beginPath();
            context.addRoundedRect(b.insetBy(0.5, 0.5), 5);
            context.fillPath();
            context.setStrokeColor(Color::white(0.75));
            context.beginPath();
            context.addRoundedRect(b.insetBy(0.5, 0.5), 5);
            context.strokePath();
            break;
    }
    const bool showPlaceholder = text_.empty();
    const std::string& shown = showPlaceholder ? placeholder_ : text_;
    if (!shown.empty()) {
        Rect area = textRect();
        double lineHeight = font_.lineHeight();
        double y = area.minY();
        switch (contentVerticalAlignment()) {
            // A 20-point line in a 30-point area starts 5 points down.
            case ContentVerticalAlignment::Center: y = area.midY() - lineHeight / 2; break;
            case ContentVerticalAlignment::Top:
            case ContentVerticalAlignment::Fill: y = area.minY(); break;
            case ContentVerticalAlignment::Bottom: y = area.maxY() - lineHeight; break;
        }
        context.setFillColor(showPlaceholder ? Color::white(0.7) : textColor_);
        context.drawText(shown, Rect(area.minX(), y, area.width(), lineHeight), font_, alignment_,
                         LineBreakMode::Clip, 0, 1);
    }
    context.restoreState();
}

}  // namespace platform
