// Natter messages and the checks of NTApi::sendReq.

#include "natter/nt_api.h"
#include "natter/nt_message.h"

#include "platform/core/log.h"

#include <gtest/gtest.h>

namespace {

platform::ImagePtr square(int side) {
    std::vector<std::uint8_t> pixels(std::size_t(side) * side * 4, 200);
    return *platform::Image::fromRgba(side, side, std::move(pixels));
}

}  // namespace

TEST(NTMediaMessage, ThumbImageIsStoredAsJpeg) {
    auto message = NTMediaMessage::message();
    message->setThumbImage(nullptr);
    EXPECT_EQ(message->thumbData().size(), 0u);
    message->setThumbImage(square(160));
    auto decoded = platform::Image::decode(message->thumbData());
    ASSERT_TRUE(decoded);
    EXPECT_EQ((*decoded)->pixelWidth(), 160);
}

TEST(NTApi, SendReqChecksAndLogsTheRequest) {
    platform::LogCapture log;
    EXPECT_FALSE(NTApi::sendReq(nullptr));
    auto request = std::make_shared<SendMessageToNTReq>();
    EXPECT_FALSE(NTApi::sendReq(request));  // a media request without message
    auto message = NTMediaMessage::message();
    message->setThumbImage(square(160));
    auto image = NTImageObject::object();
    image->setImageData(platform::Bytes("12345"));
    message->setMediaObject(image);
    request->setMessage(message);
    request->setScene(1);
    (void)NTApi::sendReq(request);
    const auto lines = log.messages("natter");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("sendReq scene=1 media thumb=160x160 (", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find("image=5 bytes"), std::string::npos);
    message->setThumbData(platform::Bytes(std::string(kNTMaxThumbDataSize + 1, 'x')));
    EXPECT_FALSE(NTApi::sendReq(request));
    EXPECT_NE(log.messages("natter").back().find("refused: thumbnail"), std::string::npos);
}
