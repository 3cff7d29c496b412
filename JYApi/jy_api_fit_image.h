#pragma once
// JYApiFitImageToSize: an image fitted into a maximum size in pixels for the share-image upload.

#include "platform/graphics/image.h"

// Nothing for no image or a negative limit; the image itself when its displayed pixel size is within both limits.
// Otherwise an aspect fill: the shorter side is scaled to its limit (never enlarged), the picture drawn centred (its
// orientation applied) and cut to at most the limits; scale 1, orientation up.
platform::ImagePtr JYApiFitImageToSize(const platform::ImagePtr& image, double maxWidth, double maxHeight);
