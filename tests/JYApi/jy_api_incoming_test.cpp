#include "JYApi/jy_api_incoming.h"

#include "platform/plist/keyed_archive.h"
#include "platform/system/pasteboard.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using platform::Bytes;

TEST(JYApiIncoming, RequestsAndResponsesFromJY) {
    auto view = JYApiMessageAndUrlConverter::messageWithUrlNoClipboard(
        "JY0613977F://request_from_jy/view?file_type=text&title=VGl0bGU=&description=RGVzYw==&file_data=5L2g5aW9");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->type(), 1u);
    auto text = std::dynamic_pointer_cast<JYApiTextObject>(view->object());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "你好");
    EXPECT_EQ(text->title(), "Title");
    EXPECT_EQ(text->description(), "Desc");

    auto pdf = JYApiMessageAndUrlConverter::messageWithUrlNoClipboard("JY0613977F://request_from_jy/view?file_type=pdf");
    ASSERT_NE(pdf, nullptr);
    EXPECT_EQ(pdf->type(), 1u);
    EXPECT_EQ(pdf->object(), nullptr);

    auto pick = JYApiMessageAndUrlConverter::messageWithUrlNoClipboard("JY0613977F://request_from_jy/pick?a=1");
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->type(), 3u);
    EXPECT_EQ(JYApiMessageAndUrlConverter::messageWithUrlNoClipboard("JY0613977F://request_from_jy/pick"), nullptr);
    EXPECT_EQ(JYApiMessageAndUrlConverter::messageWithUrlNoClipboard("JY0613977F://request_from_jy/edit?a=1"), nullptr);
    EXPECT_EQ(JYApiMessageAndUrlConverter::messageWithUrlNoClipboard("JY0613977F://elsewhere/pick?a=1"), nullptr);
    EXPECT_EQ(JYApiMessageAndUrlConverter::messageWithUrlNoClipboard("not a url"), nullptr);

    auto answer = JYApiMessageAndUrlConverter::messageWithUrlNoClipboard(
        "JY0613977F://response_from_jy?error=0&error_description=b2s=");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->type(), 6u);
    auto result = std::dynamic_pointer_cast<JYApiResultObject>(answer->object());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->error(), "0");
    EXPECT_EQ(result->errorDescription(), "ok");
}

TEST(JYApiIncoming, ImageContentComesFromTheLargeDataPasteboard) {
    testsupport::TempDir dir;
    platform::Pasteboard::setStoreFolder(dir.path());
    auto pasteboard = platform::Pasteboard::withName(kJYApiLargeDataPasteboard, true);
    ASSERT_TRUE(pasteboard->setPersistent(true));
    platform::Dictionary data{{"file_data", platform::Value(Bytes("file"))},
                              {"previewimagedata", platform::Value(Bytes("pre"))}};
    ASSERT_TRUE(pasteboard->setData(*platform::archive(platform::Value(data)), kJYApiLargeDataPasteboard));
    auto message = JYApiMessageAndUrlConverter::messageWithUrlNoClipboard(
        "JY0613977F://request_from_jy/view?file_type=img&title=VGl0bGU=");
    ASSERT_NE(message, nullptr);
    auto image = std::dynamic_pointer_cast<JYApiImageObject>(message->object());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->data(), std::optional<Bytes>(Bytes("file")));
    EXPECT_EQ(image->previewImageData(), std::optional<Bytes>(Bytes("pre")));
    EXPECT_EQ(image->title(), "Title");
    auto news = JYApiMessageAndUrlConverter::messageWithUrlNoClipboard(
        "JY0613977F://request_from_jy/view?file_type=news&url=aHR0cHM6Ly9uLmludmFsaWQv");
    auto link = std::dynamic_pointer_cast<JYApiNewsObject>(news->object());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->url(), "https://n.invalid/");
    EXPECT_EQ(link->targetContentType(), 3);
    platform::Pasteboard::resetForTesting();
}

TEST(JYApiIncoming, Presence) {
    const std::vector<std::string> uins{"111", "222", "333"};
    EXPECT_EQ(JYPresence::urlStringWithJYUinsArray("http://p.invalid", uins),
              "http://p.invalid/getonline?Type=1&111:222:333:");
    auto statuses = JYPresence::dictionaryWithReturnString("xxxxxxxxxx1;xxxxxxxxxx0;xxxxxxxxxx2;", uins);
    EXPECT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses.get("111"), platform::Value("YES"));
    EXPECT_EQ(statuses.get("222"), platform::Value("NO"));
    EXPECT_FALSE(statuses.contains("333"));
    EXPECT_TRUE(JYPresence::dictionaryWithReturnString("xxxxxxxxxx1", uins).empty());
    EXPECT_TRUE(JYPresence::dictionaryWithReturnString("short;x;", uins).empty());
}
