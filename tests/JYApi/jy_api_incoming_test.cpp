/*
 * Checks how a URL that opens the application becomes a JYApi message, from JY itself or from the
 * share page, and how the helpers around it build and split URLs. The converter takes most content
 * from the URL's query, but image bytes and archived messages come from pasteboards, which the
 * tests fill first. The result also depends on process-wide state: the endpoint override, the app
 * id in JYApiDatastore and the pasteboard store folder. It must be set before a URL is converted
 * and put back before the next test.
 */
#include "JYApi/jy_api_incoming.h"

#include "JYApi/jy_api_datastore.h"
#include "platform/foundation/endpoints.h"

#include "platform/plist/keyed_archive.h"
#include "platform/system/pasteboard.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using platform::Bytes;

namespace {

// The sign-in page server of these tests and the app id registered with JY messaging; both are put back afterwards.
class ShareWebPageSetting {
public:
    // Both values decide which share-page URLs are accepted: the scheme must be "kestrel" followed
    // by the app id, here kestrel101947263, and the host must be that of the page server, here
    // pages.invalid.
    ShareWebPageSetting() {
        platform::setEndpointOverride("openApiBase", "https://pages.invalid/oauth2.0/");
        JYApiDatastore::instance().setAppId("101947263");
    }
    // Runs on leaving the test, also when a failed ASSERT returns early, so no later test sees
    // this app id or server.
    ~ShareWebPageSetting() {
        JYApiDatastore::instance().setAppId("");
        platform::clearEndpointOverrides();
    }
};

// What a message carries, in one line: a text's "text/title/description", a result's "error/description/extend".
std::string summary(const JYApiObject* object) {
    // A dynamic_cast of a null pointer gives null, so a message without content passes both casts
    // and ends as "" at the last line. Other content gives its class name.
    if (const auto* text = dynamic_cast<const JYApiTextObject*>(object)) {
        return text->text() + "/" + text->title() + "/" + text->description();
    }
    if (const auto* result = dynamic_cast<const JYApiResultObject*>(object)) {
        return result->error() + "/" + result->errorDescription() + "/" + result->extendInfo();
    }
    return object ? object->className() : "";
}

}  // namespace

// Runs a table of URLs through the converter and compares the message type and, in one string,
// what the message carries.
TEST(JYApiIncoming, MessagesFromJYAndItsSharePage) {
    ShareWebPageSetting setting;
    struct Case {
        const char* url;
        std::uint32_t type;  // 0: no message
        const char* carries;
    };
    // Base64 values arrive decoded, as the first row's "你好/Title/Desc" shows. For the share page,
    // "cancel" gives -4, "complete" takes ret and msg from the JSON in "response", and another or
    // missing result gives -5. A complete result without a response has the error "(null)". In
    // "canc%E9l" the byte E9 followed by "l" is not valid UTF-8, so the result counts as missing
    // and -5 comes out, not -4.
    const Case cases[] = {
        // JY's requests: "/pick" needs a query; "/view" builds its content from "file_type".
        {"JY0613977F://request_from_jy/view?file_type=text&title=VGl0bGU=&description=RGVzYw==&file_data=5L2g5aW9", 1,
         "你好/Title/Desc"},
        {"JY0613977F://request_from_jy/view?file_type=pdf", 1, ""},
        {"JY0613977F://request_from_jy/pick?a=1", 3, ""},
        {"JY0613977F://request_from_jy/pick", 0, ""},
        {"JY0613977F://request_from_jy/edit?a=1", 0, ""},
        {"JY0613977F://elsewhere/pick?a=1", 0, ""},
        {"not a url", 0, ""},
        // JY's answers: the raw code, Base64 texts.
        {"JY0613977F://response_from_jy?error=0", 6, "0//"},
        {"JY0613977F://response_from_jy?error=-2&error_description=b2s=&error_extend_info=eA==", 6, "-2/ok/x"},
        // The share page's results: parameters after "?#", percent-escaped.
        {"kestrel101947263://pages.invalid/share?#action=share&result=cancel", 6,
         "-4/the user give up the current operation/"},
        {"kestrel101947263://pages.invalid/share?#action=shareToJY&result=complete&response=%7B%22ret%22%3A0%2C%22msg%22"
         "%3A%22%E5%AE%8C%E6%88%90%22%7D",
         6, "0/完成/"},
        {"kestrel101947263://pages.invalid/share?#action=share&result=complete&response=%7B%22ret%22%3A-3%7D", 6,
         "-3//"},
        {"kestrel101947263://pages.invalid/share?#action=share&result=complete", 6, "(null)//"},
        {"kestrel101947263://pages.invalid/share?#action=share&result=failed", 6, "-5/unknown error/"},
        // An escape that cannot be undone is no parameter.
        {"kestrel101947263://pages.invalid/share?#action=share&result=canc%E9l", 6, "-5/unknown error/"},
        {"kestrel101947263://pages.invalid/share?#action=login&result=cancel", 0, ""},
        {"kestrel101947263://pages.invalid/share?#result=cancel", 0, ""},
        {"kestrel101947263://pages.invalid/share?action=share&result=cancel", 0, ""},
        // Another app's scheme or another server is no share-page result (nor a message of JY).
        {"kestrel1019472://pages.invalid/share?#action=share&result=cancel", 0, ""},
        {"kestrel101947263://openapi.invalid/share?#action=share&result=cancel", 0, ""},
    };
    for (const auto& c : cases) {
        auto message = JYApiMessageAndUrlConverter::messageWithUrlNoClipboard(c.url);
        // URLs that are no message end here, as the checks below read from the message.
        if (c.type == 0) {
            EXPECT_EQ(message, nullptr) << c.url;
            continue;
        }
        ASSERT_NE(message, nullptr) << c.url;
        EXPECT_EQ(message->type(), c.type) << c.url;
        EXPECT_EQ(summary(message->object().get()), c.carries) << c.url;
        // The public entry point must agree with the converter on the type.
        EXPECT_EQ(JYApi::handleOpenURL(c.url)->type(), c.type) << c.url;
    }

    // Without an app id registered with JY messaging no URL is a share-page result.
    JYApiDatastore::instance().setAppId("");
    // The same URL gave a -4 result in the table; only the app id has changed.
    EXPECT_EQ(JYShareWebPage::messageWithSafariUrl("kestrel101947263://pages.invalid/share?#action=share&result=cancel"),
              nullptr);
    // With an empty app id the expected scheme would shrink to the bare "kestrel", and that must
    // not be accepted either.
    EXPECT_FALSE(JYShareWebPage::canHanleOpenUrlFromSafari("kestrel://pages.invalid/share?#action=share"));
    EXPECT_FALSE(JYShareWebPage::canHanleOpenUrlFromSafari(std::nullopt));
}

TEST(JYApiIncoming, ThePasteboardVariantTakesTheArchivedMessage) {
    testsupport::TempDir dir;
    // Set before the pasteboard is first used here, so that the test starts from an empty store in
    // its own folder.
    platform::Pasteboard::setStoreFolder(dir.path());
    ShareWebPageSetting setting;
    const std::string url = "JY0613977F://request_from_jy/view?NeedToGetData=true";
    // The URL asks for the archived message, so without one the result is null, not a message with
    // empty content.
    EXPECT_EQ(JYApiMessageAndUrlConverter::messageWithUrlUsedClipboard(url), nullptr);  // nothing archived yet

    auto text = JYApiTextObject::objectWithText("from the pasteboard");
    // 0 means that the message was stored. The URL carries no text of its own, so the text read
    // back below can only have come from this archive.
    ASSERT_EQ(JYApiDatastore::instance().setApiMessage(JYApiMessage::messageWithObject(text, 1)), 0);
    auto message = JYApiMessageAndUrlConverter::messageWithUrlUsedClipboard(url);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->type(), 1u);
    EXPECT_EQ(summary(message->object().get()), "from the pasteboard//");
    // Only the exact "true" asks for it, and only this variant reads the pasteboard.
    EXPECT_EQ(JYApiMessageAndUrlConverter::messageWithUrlUsedClipboard("JY0613977F://x?NeedToGetData=TRUE"), nullptr);
    // Without the pasteboard the same URL still makes a message, but it names no file_type, so
    // there is no content to build.
    EXPECT_EQ(JYApiMessageAndUrlConverter::messageWithUrl(url)->object(), nullptr);
    // The share page's result comes first.
    auto page = JYApiMessageAndUrlConverter::messageWithUrlUsedClipboard(
        "kestrel101947263://pages.invalid/share?#action=share&result=cancel&NeedToGetData=true");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(summary(page->object().get()), "-4/the user give up the current operation/");
    // The store folder is a setting of the process and would otherwise go on naming this test's
    // temporary folder.
    platform::Pasteboard::resetForTesting();
}

TEST(JYApiIncoming, QueryHelpersAndURLForms) {
    JYApiQueryItem query;
    // The missing second argument adds no item, so this call leaves just the title and the display
    // name in the query.
    JYApiMessageAndUrlConverter::setTitle("T", std::nullopt, "App", query);
    JYApiMessageAndUrlConverter::setPreviewImageData(Bytes("\x01\x02"), query);
    JYApiMessageAndUrlConverter::setString("x", std::nullopt, query);  // no key: nothing
    JYApiMessageAndUrlConverter::setURL("not a url", "url", query);    // no URL: nothing
    JYApiMessageAndUrlConverter::setURL("https://a.invalid/", "target", query);
    // Text and bytes alike are stored as Base64: "T" becomes "VA==", and the bytes 01 02 become
    // "AQI=".
    EXPECT_EQ(query, (JYApiQueryItem{{"title", "VA=="},
                                     {"thirdAppDisplayName", "QXBw"},
                                     {"previewimageData", "AQI="},
                                     {"target", "aHR0cHM6Ly9hLmludmFsaWQv"}}));
    EXPECT_EQ(JYApiURLEncoder::urlWithScheme("s", "h", "/p", {{"a", "1"}, {"b", "2"}}), "s://h/p?a=1&b=2");
    // An empty path adds nothing, and an empty query leaves out the "?" too.
    EXPECT_EQ(JYApiURLEncoder::urlWithScheme("s", "h", "", {}), "s://h");
    EXPECT_EQ(JYApiURLEncoder::urlWithScheme(std::nullopt, "h", "/p", {}), std::nullopt);
    EXPECT_EQ(JYApiMessageAndUrlConverter::smartURLString("https://a.invalid/x"), "https://a.invalid/x");
    EXPECT_EQ(JYApiMessageAndUrlConverter::smartURLString(std::nullopt), std::nullopt);
    // Nothing in this system hands a message to JY by URL.
    EXPECT_EQ(JYApiMessageUtil::URLWithMessage(JYApiMessage::messageWithObject(JYApiTextObject::objectWithText("t"))),
              std::nullopt);
    // Only what follows "?#" is split, at "&" and then at "=". "x=%41" gives x = "A"; "y" has no
    // "=", "=3" has no key and "z=1=2" has two "=", so these three are dropped.
    EXPECT_EQ(JYShareWebPage::dictionaryByParseUrlFromSeparator("a?#x=%41&y&=3&z=1=2", "?#"),
              (platform::Dictionary{{"x", platform::Value("A")}}));
}

TEST(JYApiIncoming, ImageContentComesFromTheLargeDataPasteboard) {
    testsupport::TempDir dir;
    platform::Pasteboard::setStoreFolder(dir.path());
    auto pasteboard = platform::Pasteboard::withName(kJYApiLargeDataPasteboard, true);
    ASSERT_TRUE(pasteboard->setPersistent(true));
    // The preview key is in lower case here, while the query helper above writes
    // "previewimageData"; the two spellings are not interchangeable.
    platform::Dictionary data{{"file_data", platform::Value(Bytes("file"))},
                              {"previewimagedata", platform::Value(Bytes("pre"))}};
    // The dictionary is stored as one archive, under a data type with the same name as the
    // pasteboard.
    ASSERT_TRUE(pasteboard->setData(*platform::archive(platform::Value(data)), kJYApiLargeDataPasteboard));
    // The URL brings only the kind of file and the title. Even this variant, which does not take
    // an archived message, fetches the image bytes from the large-data pasteboard.
    auto message = JYApiMessageAndUrlConverter::messageWithUrlNoClipboard(
        "JY0613977F://request_from_jy/view?file_type=img&title=VGl0bGU=");
    ASSERT_NE(message, nullptr);
    auto image = std::dynamic_pointer_cast<JYApiImageObject>(message->object());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->data(), std::optional<Bytes>(Bytes("file")));
    EXPECT_EQ(image->previewImageData(), std::optional<Bytes>(Bytes("pre")));
    EXPECT_EQ(image->title(), "Title");
    // A news link needs no bytes: its address travels in the URL itself, as Base64 under "url".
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
    // A colon follows each number, the last one included.
    EXPECT_EQ(JYPresence::urlStringWithJYUinsArray("http://p.invalid", uins),
              "http://p.invalid/getonline?Type=1&111:222:333:");
    // Statuses are matched to the numbers by position, and the digit after the x's decides: 1
    // gives "YES" for 111 and 0 gives "NO" for 222. The 2 is neither, so 333 gets no entry rather
    // than a "NO".
    auto statuses = JYPresence::dictionaryWithReturnString("xxxxxxxxxx1;xxxxxxxxxx0;xxxxxxxxxx2;", uins);
    EXPECT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses.get("111"), platform::Value("YES"));
    EXPECT_EQ(statuses.get("222"), platform::Value("NO"));
    EXPECT_FALSE(statuses.contains("333"));
    // An entry counts only once a ";" closes it, so this one is dropped although its digit is 1.
    EXPECT_TRUE(JYPresence::dictionaryWithReturnString("xxxxxxxxxx1", uins).empty());
    // Closed entries that are too short to hold a status are skipped.
    EXPECT_TRUE(JYPresence::dictionaryWithReturnString("short;x;", uins).empty());
}
