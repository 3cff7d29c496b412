#include "platform/ui/render.h"

#include "platform/core/format.h"
#include "platform/graphics/context.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <cmath>
#include <mutex>

namespace platform {

namespace {

// The transform from a sublayer's bounds coordinates to its superlayer's (anchor at the centre).
AffineTransform toSuperlayer(const Layer& layer) {
    Rect b = layer.bounds();
    Point p = layer.position();
    return AffineTransform::translation(-(b.origin.x + b.size.width / 2), -(b.origin.y + b.size.height / 2))
        .concat(layer.affineTransform())
        .concat(AffineTransform::translation(p.x, p.y));
}

void addShape(BitmapContext& context, const Rect& rect, double radius) {
    context.beginPath();
    if (radius > 0) {
        context.addRoundedRect(rect, std::min(radius, std::min(rect.width(), rect.height()) / 2));
    } else {
        context.addRect(rect);
    }
}

bool visibleColor(const Color& color) { return color.alpha > 0; }

// How a drawing sees the layers: as they are (a view's picture), or as a person sees them on the screen, where a
// transition that holds the old look keeps the sublayers of before it (layer.h).
enum class Look { Model, Screen };

// Draws the layer in its own bounds coordinates (the context is already set up for them).
void drawLayer(const Layer& layer, BitmapContext& context, Look look = Look::Model) {
    if (layer.hidden || layer.opacity <= 0) return;
    Rect b = layer.bounds();
    double radius = layer.cornerRadius;

    context.saveState();
    context.setAlpha(context.alpha() * layer.opacity);

    // Shadow: the shape offset by the shadow offset, in the shadow colour (no blur in this model).
    if (layer.shadowOpacity > 0 && (visibleColor(layer.backgroundColor) || layer.contents())) {
        context.saveState();
        context.setFillColor(layer.shadowColor.withAlpha(layer.shadowColor.alpha * layer.shadowOpacity));
        addShape(context, b.offsetBy(layer.shadowOffset.width, layer.shadowOffset.height), radius);
        context.fillPath();
        context.restoreState();
    }

    if (visibleColor(layer.backgroundColor)) {
        context.setFillColor(layer.backgroundColor);
        addShape(context, b, radius);
        context.fillPath();
    }

    context.saveState();
    if (layer.masksToBounds) {
        addShape(context, b, radius);
        context.clipToPath();
    }
    if (layer.contents()) context.drawImage(*layer.contents(), b);

    // The layer's own drawing is always kept to its bounds, and starts from the context's defaults (opaque black
    // fill and stroke, line width 1), not from the colours its background or an ancestor's left in the state.
    context.saveState();
    context.clipToRect(b);
    context.setFillColor(Color::black());
    context.setStrokeColor(Color::black());
    context.setLineWidth(1);
    const_cast<Layer&>(layer).drawInContext(context);
    context.restoreState();

    for (auto& sub : look == Look::Screen ? layer.presentedSublayers() : layer.sublayers()) {
        context.saveState();
        context.concat(toSuperlayer(*sub));
        drawLayer(*sub, context, look);
        context.restoreState();
    }
    context.restoreState();

    if (layer.borderWidth > 0 && visibleColor(layer.borderColor)) {
        double inset = layer.borderWidth / 2;
        context.setStrokeColor(layer.borderColor);
        context.setLineWidth(layer.borderWidth);
        addShape(context, b.insetBy(inset, inset), std::max(0.0, radius - inset));
        context.strokePath();
    }
    context.restoreState();
}

std::string number(double v) {
    if (v == 0) return "0";  // no "-0"
    if (std::floor(v) == v && std::fabs(v) < 1e15) return format("%.0f", v);
    return format("%.10g", v);
}

void dump(const View& view, int depth, std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += view.className();
    if (!view.accessibilityIdentifier().empty()) out += " #" + view.accessibilityIdentifier();
    out += " " + dumpRect(view.frame());
    if (view.isHidden()) out += " hidden";
    if (view.alpha() != 1) out += " alpha=" + number(view.alpha());
    if (view.tag() != 0) out += " tag=" + std::to_string(view.tag());
    std::string extra = view.describeExtra();
    if (!extra.empty()) out += " " + extra;
    out += "\n";
    for (auto& sub : view.subviews()) dump(*sub, depth + 1, out);
}

}  // namespace

void renderLayer(const Layer& layer, BitmapContext& context) {
    context.saveState();
    Rect b = layer.bounds();
    context.translate(-b.origin.x, -b.origin.y);
    drawLayer(layer, context);
    context.restoreState();
}

namespace {

// The last picture made by one of the functions below: the next one of the same size draws into its memory once
// whoever it went to has let it go, so a view drawn again and again (a pick after a pick) reuses one bitmap instead
// of asking for a new one, which the system hands out page by page, zeroed, each time.
class PictureSlot {
public:
    Result<BitmapContext> context(Size size, double scale, bool opaque) {
        std::lock_guard lock(mutex_);
        return BitmapContext::createReusing(std::move(last_), size, scale, opaque);
    }
    ImagePtr keep(ImagePtr picture) {
        std::lock_guard lock(mutex_);
        last_ = picture;
        return picture;
    }

private:
    std::mutex mutex_;
    ImagePtr last_;
};

PictureSlot& viewPictures() {
    static PictureSlot slot;
    return slot;
}

PictureSlot& screenPictures() {
    static PictureSlot slot;
    return slot;
}

}  // namespace

ImagePtr renderView(const View& view, double scale, bool opaque) {
    if (scale <= 0) scale = Screen::main().scale();
    Size size = view.bounds().size;
    if (size.width <= 0 || size.height <= 0) return nullptr;
    auto context = viewPictures().context(size, scale, opaque);
    if (!context) return nullptr;
    renderLayer(view.layer(), *context);
    return viewPictures().keep(std::move(context.value()).takeImage());
}

ImagePtr captureScreen() {
    auto context = screenPictures().context(Screen::main().bounds().size, Screen::main().scale(), true);
    if (!context) return nullptr;
    bool keyboardDrawn = false;
    for (auto& window : Application::shared().windows()) {
        if (!window->isVisible()) continue;
        // The keyboard goes between the windows it lies above and the others.
        if (!keyboardDrawn && !Keyboard::liesAbove(window->windowLevel())) {
            Keyboard::drawOnScreen(*context);
            keyboardDrawn = true;
        }
        context->saveState();
        context->concat(toSuperlayer(window->layer()));
        drawLayer(window->layer(), *context, Look::Screen);
        context->restoreState();
    }
    if (!keyboardDrawn) Keyboard::drawOnScreen(*context);
    return screenPictures().keep(std::move(context.value()).takeImage());
}

std::string dumpViewTree(const View& view) {
    std::string out;
    dump(view, 0, out);
    return out;
}

std::string dumpRect(const Rect& rect) {
    return "(" + number(rect.x()) + ", " + number(rect.y()) + ", " + number(rect.width()) + ", " +
           number(rect.height()) + ")";
}

}  // namespace platform
