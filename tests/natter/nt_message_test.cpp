// Natter messages: the thumbnail is stored as JPEG; absent fields stay absent.

#include "natter/nt_message.h"

#include <gtest/gtest.h>

TEST(NTMediaMessage, ThumbImageIsStoredAsJpegAndFieldsStartAbsent) {
    auto message = NTMediaMessage::message();
    EXPECT_EQ(message->title(), std::nullopt);
    EXPECT_EQ(message->thumbData(), std::nullopt);
    message->setThumbImage(nullptr);
    EXPECT_EQ(message->thumbData(), std::nullopt);
    // Four bytes per pixel, 160 * 160 * 4 = 102400 in all; the buffer has to match the size given
    // to fromRgba.
    std::vector<std::uint8_t> pixels(160 * 160 * 4, 200);
    message->setThumbImage(*platform::Image::fromRgba(160, 160, std::move(pixels)));
    ASSERT_TRUE(message->thumbData());
    // Decoding checks that the whole picture is readable; the two-byte marker below shows only its
    // format.
    auto decoded = platform::Image::decode(*message->thumbData());
    ASSERT_TRUE(decoded);
    EXPECT_EQ((*decoded)->pixelWidth(), 160);
    EXPECT_EQ(std::string(message->thumbData()->view().substr(0, 2)), "\xFF\xD8");  // a JPEG
    message->setThumbImage(nullptr);
    EXPECT_TRUE(message->thumbData());  // an absent image changes nothing

    // A new request is neither a text nor a media message until the caller fills it in, and its
    // scene is 0 unless set.
    auto request = std::make_shared<SendMessageToNTReq>();
    EXPECT_FALSE(request->bText());
    EXPECT_EQ(request->text(), std::nullopt);
    EXPECT_EQ(request->message(), nullptr);
    EXPECT_EQ(request->scene(), 0);
    EXPECT_EQ(std::make_shared<SendMessageToNTResp>()->errStr(), std::nullopt);
}
