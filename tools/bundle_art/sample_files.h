#pragma once
// The bundle's files that are neither still pictures nor sounds, made from pictures bundle_art has drawn: an animated
// GIF (giflib) and a one-page PDF document (cairo's PDF surface).

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/graphics/image.h"

#include <string>
#include <vector>

namespace bundle_art {

// An animated GIF of `frames` (all of one pixel size, opaque), each shown `delay` hundredths of a second, looping for
// ever. The frames share one colour table of 128 colours, chosen from all of them together, so a colour does
// not flicker from frame to frame.
platform::Result<platform::Bytes> encodeAnimatedGif(const std::vector<platform::ImagePtr>& frames, int delay);

// A one-page document: `title` on a coloured band, `picture` below it, then `lines` of text. The picture is embedded
// as a JPEG; the document carries `title` and a fixed creation date, so the same input makes the same file.
platform::Result<platform::Bytes> documentPdf(const std::string& title, const platform::ImagePtr& picture,
                                              const std::vector<std::string>& lines);

}  // namespace bundle_art
