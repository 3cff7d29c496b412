/*
 * Turns a picture into a media message's JPEG thumbnail bytes.
 */
#include "natter/nt_message.h"

void NTMediaMessage::setThumbImage(const platform::ImagePtr& image) {
    if (!image) return;
    auto jpeg = image->encodeJpeg(0.6);
    if (jpeg) thumbData_ = std::move(*jpeg);
}
