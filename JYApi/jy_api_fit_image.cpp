/*
 * Shrinks an image that is over either limit by redrawing it into a bitmap, with one scale for
 * both axes so that the longer side's surplus falls outside.
 */
#include "JYApi/jy_api_fit_image.h"

#include "platform/graphics/context.h"

#include <algorithm>
#include <cmath>

platform::ImagePtr JYApiFitImageToSize(const platform::ImagePtr& image, double maxWidth, double maxHeight) {
    if (!image || maxWidth < 0 || maxHeight < 0) return nullptr;
    // The displayed size in pixels (the orientation's turn included).
    const auto points = image->size();
    const double width = points.width * image->scale();
    const double height = points.height * image->scale();
    if (width <= maxWidth && height <= maxHeight) return image;

    // The factor that brings the shorter side to its limit.
    const double factor = width < height ? (maxWidth + 0.01) / (width + 0.01) : (maxHeight + 0.01) / (height + 0.01);
    const double scale = factor < 1 ? factor : 1;
    // With 2000 x 1000 pixels and limits of 500 x 500, scale is about 0.500005, the drawing
    // 1000.01 x 500.005 and the target 500 x 500. The 0.01 in the factor keeps a rounding error
    // from truncating the shorter side to 499.
    const double targetWidth = std::min(std::trunc(width * scale), std::trunc(maxWidth));
    const double targetHeight = std::min(std::trunc(height * scale), std::trunc(maxHeight));
    auto context = platform::BitmapContext::create(platform::Size{targetWidth, targetHeight}, 1);
    if (!context) return nullptr;
    context->translate(targetWidth / 2, targetHeight / 2);
    const double drawnWidth = width * scale;
    const double drawnHeight = height * scale;
    context->drawImage(*image, platform::Rect{-drawnWidth / 2, -drawnHeight / 2, drawnWidth, drawnHeight});
    return context->makeImage();
}
