/*
 * Chooses the image to show at a given moment and fits it into the view. The animation needs no
 * timer here: startAnimating() stores a clock time, and isAnimating() and displayedImage() work
 * out the rest from the clock whenever they are called. draw() takes its image from
 * displayedImage() and passes that image's size to placeContent() for the target rectangle.
 */
#include "platform/ui/image_view.h"

#include "platform/graphics/context.h"
#include "platform/runloop/clock.h"

#include <algorithm>
#include <cmath>

namespace platform {

Rect placeContent(ContentMode mode, Size content, const Rect& bounds) {
    // Returning here also keeps zero out of the divisions below.
    if (content.width <= 0 || content.height <= 0) return Rect(bounds.center(), Size{});
    const double bw = bounds.width(), bh = bounds.height();
    double w = content.width, h = content.height;
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return bounds;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            double sx = bw / content.width, sy = bh / content.height;
            // For 200 x 100 content in 100 x 100 bounds the ratios are 0.5 and 1: fit takes 0.5
            // and gives 100 x 50, fill takes 1 and gives 200 x 100, which overhangs by 50 on the
            // left and on the right.
            double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            w = content.width * s;
            h = content.height * s;
            break;
        }
        default: break;
    }
    double x = bounds.minX() + (bw - w) / 2;
    double y = bounds.minY() + (bh - h) / 2;
    switch (mode) {
        case ContentMode::Top: y = bounds.minY(); break;
        case ContentMode::Bottom: y = bounds.maxY() - h; break;
        case ContentMode::Left: x = bounds.minX(); break;
        case ContentMode::Right: x = bounds.maxX() - w; break;
        case ContentMode::TopLeft: x = bounds.minX(), y = bounds.minY(); break;
        case ContentMode::TopRight: x = bounds.maxX() - w, y = bounds.minY(); break;
        case ContentMode::BottomLeft: x = bounds.minX(), y = bounds.maxY() - h; break;
        case ContentMode::BottomRight: x = bounds.maxX() - w, y = bounds.maxY() - h; break;
        default: break;
    }
    return Rect(x, y, w, h);
}

ImageView::Ptr ImageView::withImage(ImagePtr image) {
    Size size = image ? image->size() : Size{};
    auto view = std::make_shared<ImageView>(Rect(Point{}, size));
    view->setImage(std::move(image));
    return view;
}

ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

double ImageView::cycleDuration() const {
    return animationDuration_ > 0 ? animationDuration_ : animationImages_.size() / 30.0;
}

void ImageView::startAnimating() {
    if (animationImages_.empty()) return;
    animating_ = true;
    animationStart_ = Clock::current();
}

void ImageView::stopAnimating() { animating_ = false; }

bool ImageView::isAnimating() const {
    // animating_ stays set after the last cycle, so the end is found from the clock: 2 repeats of
    // 0.5 s give false from 1 s on.
    if (!animating_ || animationImages_.empty()) return false;
    if (repeatCount_ == 0) return true;
    return Clock::current() - animationStart_ < cycleDuration() * repeatCount_;
}

ImagePtr ImageView::displayedImage() const {
    if (isAnimating()) {
        double cycle = cycleDuration();
        double elapsed = Clock::current() - animationStart_;
        // With 4 images over 2 s, an elapsed time of 2.75 s is 0.75 s into the cycle, a phase of
        // 0.375 and so index 1.
        double phase = cycle > 0 ? std::fmod(elapsed, cycle) / cycle : 0;
        auto index = static_cast<std::size_t>(phase * animationImages_.size());
        return animationImages_[std::min(index, animationImages_.size() - 1)];
    }
    if (highlighted_ && highlightedImage_) return highlightedImage_;
    return image_;
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

void ImageView::draw(BitmapContext& context) {
    ImagePtr shown = displayedImage();
    if (!shown) return;
    context.drawImage(*shown, placeContent(contentMode(), shown->size(), bounds()));
}

}  // namespace platform
