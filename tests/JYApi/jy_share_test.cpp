/*
 * Covers the way a share leaves the app: strict Base64 and URL opening underneath, then messages
 * turned into a flat description dictionary, and last the script call that carries it. Image bytes
 * stay out of the description, which holds a key into the KestrelDataMgr store; the store can also
 * copy an entry to the pasteboard. The app registry, the store and the pasteboard are shared by
 * the whole process, so their state carries over between tests unless it is reset. Size checks are
 * tried at the last accepted value and one past it.
 */
#include "JYApi/jy_open_api_utility.h"
#include "JYApi/jy_share.h"

#include "platform/core/log.h"
#include "platform/plist/keyed_archive.h"
#include "platform/system/apps.h"
#include "platform/system/pasteboard.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using platform::Bytes;

TEST(JYOpenApiUtility, Base64IsStrict) {
    EXPECT_EQ(JYOpenApiUtility::base64EncodedStringWithUTF8String("你好"), "5L2g5aW9");
    EXPECT_EQ(JYOpenApiUtility::base64EncodedStringWithData(Bytes("ab")), "YWI=");
    EXPECT_EQ(JYOpenApiUtility::base64EncodedStringWithData(Bytes("a")), "YQ==");
    struct Case {
        const char* text;
        std::optional<std::string> decoded;
    };
    // A line break inside the text is skipped, but padding has to be exact: "YQ=" lacks a sign and
    // "YQ==YQ==" has text after its padding. Empty text gives no value rather than an empty
    // string. "//79" is valid Base64 for the bytes FF FE FD, which are not UTF-8, so the string
    // form refuses what the data form below accepts.
    for (const Case& c : {Case{"5L2g5aW9", "你好"}, Case{"VGl0\nbGU=", "Title"}, Case{"YQ==", "a"},
                          Case{"YWI=", "ab"}, Case{"", std::nullopt}, Case{"YQ=", std::nullopt},
                          Case{"Y===", std::nullopt}, Case{"YQ==YQ==", std::nullopt}, Case{"Y=Q=", std::nullopt},
                          Case{"//79", std::nullopt}}) {
        EXPECT_EQ(JYOpenApiUtility::UTF8StringWithBase64String(c.text), c.decoded) << c.text;
    }
    EXPECT_EQ(JYOpenApiUtility::dataWithBase64EncodedString("//79"), std::optional<Bytes>(Bytes({0xff, 0xfe, 0xfd})));
}

// Opening a URL: 0 when an installed app took it, -1 for no text (nothing logged) and for a URL nothing can open (logged
// with the URL).
TEST(JYOpenApiUtility, OpenURLAnswersAndLogsWhatCannotBeOpened) {
    auto& registry = platform::AppRegistry::shared();
    registry.reset();
    registry.installUrlOpener();
    registry.install(std::make_shared<platform::SimulatedApp>("com.example.jy", std::vector<std::string>{"mjy"}));
    struct Case {
        std::string url;
        int answer;
        bool logged;
    };
    for (const Case& c : {Case{"mjy://x", 0, false}, Case{"nothing://x", -1, true}, Case{"", -1, false}}) {
        SCOPED_TRACE(c.url);
        platform::LogCapture log;
        EXPECT_EQ(JYOpenApiUtility::canOpenURL(c.url), c.answer == 0);
        EXPECT_EQ(JYOpenApiUtility::openURL(c.url), c.answer);
        const auto lines = log.messages("jyapi");
        ASSERT_EQ(lines.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_TRUE(lines[0].ends_with("unable to open url:" + c.url)) << lines[0];
        }
    }
    ASSERT_EQ(registry.openedURLs().size(), 1u);
    EXPECT_EQ(registry.openedURLs()[0].app, "com.example.jy");
    registry.reset();
}

TEST(JYShare, ImageShareDescriptionAndDataKeys) {
    auto& manager = KestrelDataMgr::getInstance();
    // Keys are numbered by a counter that removeAllObject does not rewind, so the _0 expected
    // below holds only while no earlier test in the same process has stored an object.
    manager.removeAllObject();
    auto image = JYApiImageObject::objectWithData(Bytes("png"), Bytes("png"), "", "");
    auto first = JYShareDescription(*JYApiMessage::messageWithObject(image), "Avatar");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->get("object_type"), platform::Value("JYApiImageObject"));
    EXPECT_EQ(first->get("isUrlObject"), platform::Value("NO"));
    EXPECT_EQ(first->get("text_data"), platform::Value(""));
    EXPECT_EQ(first->get("message_type"), platform::Value("5"));
    EXPECT_EQ(first->get("shareType"), platform::Value(std::int64_t(0)));
    EXPECT_EQ(first->get("cflag"), platform::Value("0"));
    EXPECT_EQ(first->get("platform"), platform::Value("ios"));
    // The description hands over a key instead of the image. The preview and file bytes sit in the
    // store under that key, so a reader needs the entry to be still there when it looks.
    const std::string key = *first->get("key_ImageDataArray").stringIf();
    EXPECT_EQ(key, "NSMutableDictionary_0");
    auto data = manager.objByKey(key);
    ASSERT_TRUE(data && data->dictionaryIf());
    EXPECT_EQ(data->dictionaryIf()->get("previewimagedata"), platform::Value(Bytes("png")));
    EXPECT_EQ(data->dictionaryIf()->get("file_data"), platform::Value(Bytes("png")));

    // The flag set on the image object shows up twice, as the text "1" in cflag and as the integer
    // 1 in shareType. The 7 given to the message appears in neither.
    image->setCflag(1);
    auto second = JYShareDescription(*JYApiMessage::messageWithObject(image, 7), "Avatar");
    EXPECT_EQ(second->get("key_ImageDataArray"), platform::Value("NSMutableDictionary_1"));
    EXPECT_EQ(second->get("cflag"), platform::Value("1"));
    EXPECT_EQ(second->get("shareType"), platform::Value(std::int64_t(1)));

    // Removing a key never lets its number come back; removing all empties the store.
    EXPECT_TRUE(manager.removeKeyFromDataMgr("NSMutableDictionary_0"));
    // A key without an underscore is refused, while asking for the size of a removed key is no
    // error and gives 0.
    EXPECT_FALSE(manager.removeKeyFromDataMgr("nounderscore"));
    EXPECT_EQ(manager.objSize("NSMutableDictionary_0"), 0);
    EXPECT_GT(manager.objSize("NSMutableDictionary_1"), 0);
    EXPECT_EQ(manager.addObjectInDataMgr(platform::Value(platform::Dictionary())),
              std::optional<std::string>("NSMutableDictionary_2"));
    EXPECT_TRUE(manager.removeAllObject());
    EXPECT_FALSE(manager.objByKey("NSMutableDictionary_1").has_value());
    // The two descriptions took 0 and 1 and the previous add took 2, so the next key is 3 even
    // though the store has just been emptied.
    EXPECT_EQ(manager.addObjectInDataMgr(platform::Value(platform::Dictionary())),
              std::optional<std::string>("NSMutableDictionary_3"));
}

TEST(JYShare, UrlDescriptionAndPasteboardExport) {
    testsupport::TempDir dir;
    platform::Pasteboard::setStoreFolder(dir.path());
    auto link = JYApiURLObject::objectWithURL("https://t.invalid/", "T", "D", std::string("https://p.invalid/p"),
                                              std::vector<std::string>{"a", "b"}, 0);
    auto description = JYShareDescription(*JYApiMessage::messageWithObject(link), "");
    // A filled image URL list wins over the preview URL and is joined with commas. Once the list
    // is set to empty below, the preview URL takes its place.
    EXPECT_EQ(description->get("object_imageUrl"), platform::Value("a,b"));
    EXPECT_EQ(description->get("isUrlObject"), platform::Value("YES"));
    EXPECT_FALSE(description->contains("key_ImageDataArray"));
    link->setImageUrlArray(std::vector<std::string>{});
    description = JYShareDescription(*JYApiMessage::messageWithObject(link), "");
    EXPECT_EQ(description->get("object_imageUrl"), platform::Value("https://p.invalid/p"));
    EXPECT_EQ(description->get("object_targetUrl"), platform::Value("https://t.invalid/"));
    // A message without an object has nothing to describe, so the answer is no dictionary rather
    // than an empty one.
    EXPECT_FALSE(JYShareDescription(JYApiMessage(), "").has_value());

    auto& manager = KestrelDataMgr::getInstance();
    auto key = manager.addObjectInDataMgr(platform::Value(JYLargeDataDictionary(Bytes("p"), Bytes("f"), std::nullopt)));
    ASSERT_TRUE(key);
    auto type = manager.addObjectInPastboard(*key);
    ASSERT_TRUE(type);
    EXPECT_EQ(*type, "com.kestrel.jyapi.data" + *key);
    auto bytes = platform::Pasteboard::general()->dataForPasteboardType(*type);
    ASSERT_TRUE(bytes);
    // What lands on the pasteboard is a keyed archive of the stored dictionary, not the raw image
    // bytes, so it has to be unarchived before it can be compared with the entry.
    EXPECT_EQ(platform::unarchiveValue(bytes->view()), manager.objByKey(*key));
    EXPECT_FALSE(manager.addObjectInPastboard("missing_9").has_value());
    platform::Pasteboard::resetForTesting();
}

TEST(JYShare, Limits) {
    // The lambda takes the title first while objectWithURL takes the URL first, so the two moves
    // below are deliberately crossed.
    auto message = [](std::string title, std::string url, std::size_t preview) {
        return JYApiMessage::messageWithObject(JYApiURLObject::objectWithURL(
            std::move(url), std::move(title), "", Bytes(std::string(preview, 'p')), std::nullopt, 0));
    };
    const std::string url(20, 'u');
    // The limits are inclusive: 128 for the title, 512 for the URL and 1048576 (1024 * 1024) bytes
    // for the preview pass, and one more of each is refused.
    EXPECT_TRUE(checkJYApiURLMessage(message(std::string(128, 't'), url, 10).get()));
    EXPECT_FALSE(checkJYApiURLMessage(message(std::string(129, 't'), url, 10).get()));
    EXPECT_TRUE(checkJYApiURLMessage(message("t", std::string(512, 'u'), 10).get()));
    EXPECT_FALSE(checkJYApiURLMessage(message("t", std::string(513, 'u'), 10).get()));
    EXPECT_TRUE(checkJYApiURLMessage(message("t", url, 1048576).get()));
    EXPECT_FALSE(checkJYApiURLMessage(message("t", url, 1048577).get()));
    EXPECT_FALSE(checkJYApiURLMessage(message("", url, 10).get()));
    EXPECT_FALSE(checkJYApiURLMessage(message("t", "", 10).get()));
    EXPECT_FALSE(checkJYApiURLMessage(nullptr));

    auto image = [](std::size_t size) {
        return JYApiMessage::messageWithObject(
            JYApiImageObject::objectWithData(Bytes(std::string(size, 'i')), Bytes("p"), "", ""));
    };
    // 5242880 is 5 * 1024 * 1024, again the last size accepted.
    EXPECT_EQ(isLargeDataLengthLegal(image(5242880).get(), "img"), "YES");
    EXPECT_EQ(isLargeDataLengthLegal(image(5242881).get(), "img"), "NO");
    EXPECT_EQ(isLargeDataLengthLegal(image(0).get(), "file"), "NO");
    // An empty payload is refused for "file" but passes for "url", where the payload length is not
    // looked at. A null message passes here, whereas checkJYApiURLMessage refuses one.
    EXPECT_EQ(isLargeDataLengthLegal(image(0).get(), "url"), "YES");
    EXPECT_EQ(isLargeDataLengthLegal(nullptr, "text"), "YES");
}

// Each refusal says its reason in the messaging log, the checks in their order (the first failing one is named); a
// message that passes, and no message at all, write nothing.
TEST(JYShare, EachRefusalLogsItsReasonInOrder) {
    auto link = [](std::string title, std::string url, std::string description, std::size_t preview) {
        return JYApiMessage::messageWithObject(JYApiURLObject::objectWithURL(
            std::move(url), std::move(title), std::move(description), Bytes(std::string(preview, 'p')),
            std::nullopt, 0));
    };
    const std::string url(20, 'u');
    const std::string big(1048577, 'p');
    struct Case {
        std::shared_ptr<JYApiMessage> message;
        std::string reason;  // empty: nothing logged
    };
    // Several rows break more than one rule, and the reason expected tells which check comes
    // first. With an empty title, an empty URL and a preview of 1048577 bytes the preview is
    // named, so its size is tested before the missing title. Repairing the other fields of such a
    // row would lose the proof of order.
    const Case urlCases[] = {
        {nullptr, ""},
        {JYApiMessage::messageWithObject(nullptr), "object is nil"},
        {link(std::string(129, 't'), "", "", 10), "title is too long"},
        {link("t", "", std::string(513, 'd'), 10), "description is too long"},
        {link("", "", "", 1048577), "preview image data is too big"},
        {link("", "", "", 10), "title is nil"},
        {link("t", "", "", 10), "url is nil"},
        {link("t", std::string(513, 'u'), "", 10), "url is too long"},
        {link("t", url, std::string(512, 'd'), 1048576), ""},
    };
    for (const Case& c : urlCases) {
        SCOPED_TRACE(c.reason);
        platform::LogCapture log;
        // The null message is the one case that is refused without a reason, hence the extra test
        // of c.message.
        EXPECT_EQ(checkJYApiURLMessage(c.message.get()), c.reason.empty() && c.message);
        const auto lines = log.messages("jyapi");
        if (c.reason.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(lines[0].ends_with("param error: " + c.reason)) << lines[0];
        }
    }

    auto extend = [](std::size_t size, std::size_t preview) {
        return JYApiMessage::messageWithObject(JYApiExtendObject::objectWithData(
            Bytes(std::string(size, 'i')), Bytes(std::string(preview, 'p')), "", ""));
    };
    struct DataCase {
        std::shared_ptr<JYApiMessage> message;
        const char* kind;
        std::string reason;
    };
    // The kind given by the caller, not the class of the object, picks the checks and the wording:
    // the same empty payload is "image data is nil" for "img" and "data is nil" for "file". For
    // "url" the preview limit still applies, while "text" passes even with an empty payload and an
    // oversized preview.
    const DataCase dataCases[] = {
        {extend(0, 10), "img", "image data is nil"},
        {extend(0, 10), "file", "data is nil"},
        {extend(5242881, 10), "img", "image data is too big"},
        {extend(5242881, 10), "file", "data is too big"},
        {extend(10, 1048577), "img", "preview image data is too big"},
        {link("t", url, "", 1048577), "url", "preview image data is too big"},
        {extend(0, 1048577), "text", ""},
        {extend(5242880, 1048576), "file", ""},
    };
    for (const DataCase& c : dataCases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.reason);
        platform::LogCapture log;
        EXPECT_EQ(isLargeDataLengthLegal(c.message.get(), c.kind), c.reason.empty() ? "YES" : "NO");
        const auto lines = log.messages("jyapi");
        if (c.reason.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(lines[0].ends_with("param error: " + c.reason)) << lines[0];
        }
    }
}

TEST(JYShare, ScriptTextCarriesTheDescriptionAsAnObjectLiteral) {
    platform::Dictionary description{{"object_title", "a\u2028b\u2029\"c"}, {"shareType", std::int64_t(0)}};
    auto script = JYShareScript(description);
    ASSERT_TRUE(script);
    EXPECT_EQ(*script, R"(kestrel.share.shareMessageToJY({"object_title":"a\u2028b\u2029\"c","shareType":0}))");
}
