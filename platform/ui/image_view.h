#pragma once
// Image views: show one image placed by the view's content mode.
//
// The image shown is, in order: the current frame of the animation images while animating; the highlighted image
// while highlighted (when there is one); the image. placeContent() says where each content mode puts it. An image view
// takes no touches unless told to.
//
// Animation: startAnimating() cycles through animationImages, all of them in animationDuration seconds (1/30 s per
// image when the duration is 0) on the platform clock, animationRepeatCount times (0: for ever); isAnimating() is true
// from startAnimating() until stopAnimating() or the last cycle has run. Without animation images, startAnimating()
// does nothing.

#include "platform/graphics/image.h"
#include "platform/ui/view.h"

#include <memory>
#include <vector>

namespace platform {

// The rectangle the content mode gives content of `content` size within `bounds` (ScaleToFill and Redraw: the bounds;
// the aspect modes: scaled and centred; the others: natural size against the named edges, centred otherwise). An
// empty content size gives an empty rectangle at the bounds' centre.
Rect placeContent(ContentMode mode, Size content, const Rect& bounds);

class ImageView : public View {
public:
    using Ptr = std::shared_ptr<ImageView>;
    static Ptr make(const Rect& frame = {}) { return std::make_shared<ImageView>(frame); }
    // The platform's initWithImage: the frame is (0, 0, image size).
    static Ptr withImage(ImagePtr image);
    explicit ImageView(const Rect& frame = {});

    std::string className() const override { return "ImageView"; }

    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image) { image_ = std::move(image); }
    const ImagePtr& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(ImagePtr image) { highlightedImage_ = std::move(image); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }

    const std::vector<ImagePtr>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<ImagePtr> images) { animationImages_ = std::move(images); }
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
    int animationRepeatCount() const { return repeatCount_; }
    void setAnimationRepeatCount(int count) { repeatCount_ = count < 0 ? 0 : count; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;

    // The image drawn now (see above); nullptr when there is none.
    ImagePtr displayedImage() const;

    // The image's size (zero without an image).
    Size sizeThatFits(Size size) const override;
    void draw(BitmapContext& context) override;

private:
    double cycleDuration() const;

    ImagePtr image_;
    ImagePtr highlightedImage_;
    bool highlighted_ = false;
    std::vector<ImagePtr> animationImages_;
    double animationDuration_ = 0;
    int repeatCount_ = 0;
    bool animating_ = false;
    double animationStart_ = 0;
};

}  // namespace platform
