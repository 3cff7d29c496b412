// Sending to the Natter app: the pasteboards of a send from iOS 7 on and before it, the limits of the exchange (each
// refusal changes no pasteboard and opens no URL), answers, the pending account, and failed pasteboard writes.

#include "natter/app_communicate.h"
#include "tests/natter/natter_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace nattertest;
using platform::Bytes;
using platform::Dictionary;
using platform::Value;

namespace {

// The CRC-32 that PNG chunks carry, computed bit by bit without a table. It starts from all ones
// and inverts at the end, so empty input gives 0 and "123456789" gives 0xCBF43926.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    // The unsigned type matters: a signed char of 0xFF would widen to -1 and flip the upper 24
    // bits of crc as well.
    for (unsigned char c : bytes) {
        crc ^= c;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores chunk lengths and checksums with the most significant byte first: 300 (0x12C) becomes
// 00 00 01 2C.
std::string bigEndian(std::uint32_t v) {
    return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

// A small PNG padded to exactly `size` bytes with a private ancillary chunk before IEND.
Bytes paddedPng(std::size_t size) {
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 90);
    auto png = (*platform::Image::fromRgba(4, 4, std::move(pixels)))->encodePng();
    std::string bytes = png->str();
    // IEND has no data, so it always takes the last 12 bytes: 4 of length, 4 of type and 4 of
    // checksum.
    const std::size_t iend = bytes.size() - 12;
    // The new chunk costs 12 bytes besides its data. For an 80-byte PNG and a size of 32768 the
    // padding is 32676, and 80 + 12 + 32676 = 32768. A size below the PNG's length plus 12 would
    // wrap around to a huge unsigned number.
    const std::size_t padding = size - bytes.size() - 12;
    std::string chunk = "prVt" + std::string(padding, 'p');
    // The checksum covers the type and the data but not the length, which is why chunk holds just
    // those two. A wrong checksum could make a decoder reject the picture, and the thumbnail cases
    // would then fail for a reason other than size.
    bytes.insert(iend, bigEndian(static_cast<std::uint32_t>(padding)) + chunk + bigEndian(crc32(chunk)));
    return Bytes(bytes);
}

std::string repeat(const std::string& unit, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

}  // namespace

// Installs a simulated Natter app that claims both URL schemes, so a refusal in these tests cannot
// be put down to the app being absent.
class NTApiSendTest : public NatterTest {
protected:
    void SetUp() override {
        NatterTest::SetUp();
        natterApp = std::make_shared<platform::SimulatedApp>("com.natter.app",
                                                             std::vector<std::string>{"natapp", "natter"});
        platform::AppRegistry::shared().install(natterApp);
    }
    std::shared_ptr<platform::SimulatedApp> natterApp;
};

// Changes only the device profile: the same installed app and helpers, but sends go through
// "natter_data" and "natter_file" in place of the general pasteboard.
class NTApiSendIos6Test : public NTApiSendTest {
protected:
    std::string deviceName() const override { return "iphone5-ios6"; }
};

TEST_F(NTApiSendTest, BeforeRegistrationNothingIsWritten) {
    const auto before = changeCounts();
    EXPECT_FALSE(NTApi::sendReq(editorsRequest(Bytes("P"))));
    EXPECT_FALSE(NTApi::sendReq(nullptr));
    EXPECT_EQ(changeCounts(), before);
    EXPECT_TRUE(openedURLs().empty());
    // The app is installed at this point, so the refusal comes from the missing registration.
    EXPECT_FALSE(NTApi::openNTApp());
}

TEST_F(NTApiSendTest, FromIos7TheGeneralPasteboardHoldsOnlyThisApp) {
    ASSERT_TRUE(NTApi::registerApp(std::string(kAppId), std::string("1.0")));
    // Something is on the clipboard beforehand so that the key check below proves the send
    // replaces the content and does not merge into it.
    platform::Pasteboard::general()->setString("the user's clipboard");
    const auto before = changeCounts();
    ASSERT_TRUE(NTApi::sendReq(editorsRequest(Bytes("PICTURE"))));
    auto all = content(platform::Pasteboard::general());
    ASSERT_TRUE(all);
    EXPECT_EQ(keys(*all), (std::vector<std::string>{kAppId}));
    EXPECT_EQ((*all)[kAppId]["fileData"], Value(Bytes("PICTURE")));
    // The URL names only the app id and the direction; the message itself travels on the
    // pasteboard.
    EXPECT_EQ(openedURLs(), (std::vector<std::string>{"natapp://app/nt7b15e2c90f4a6d31/sendreq/?"}));
    auto after = changeCounts();
    EXPECT_EQ(after["natter_data"], before.at("natter_data"));
    EXPECT_EQ(after["natter_file"], before.at("natter_file"));
    // rfind with position 0 is a prefix test; the text after the bracket is left open.
    EXPECT_EQ(log.messages("natter").back().rfind("sendReq scene=0 media thumb=160x160 (", 0), 0u)
        << log.messages("natter").back();
}

TEST_F(NTApiSendIos6Test, BeforeIos7TheEntryIsMergedAndTheFileRewritten) {
    ASSERT_TRUE(NTApi::registerApp(std::string(kAppId)));
    putContent("natter_data", Dictionary{{"ntother", Dictionary{{"command", "1020"}}}});
    // Read after the registration so that only the sends can alter it.
    const auto general = platform::Pasteboard::general()->changeCount();
    ASSERT_TRUE(NTApi::sendReq(editorsRequest(Bytes("PICTURE"))));
    auto all = content("natter_data");
    ASSERT_TRUE(all);
    EXPECT_EQ(keys(*all), (std::vector<std::string>{"ntother", kAppId}));
    EXPECT_EQ((*all)[kAppId]["command"], Value("1010"));
    // On this path the picture's bytes go raw to "natter_file", and the entry holds only the
    // fields that describe the message.
    EXPECT_FALSE((*all)[kAppId].dictionaryIf()->contains("fileData"));
    EXPECT_EQ(rawContent("natter_file"), Bytes("PICTURE"));
    EXPECT_EQ(platform::Pasteboard::general()->changeCount(), general);

    // A text message rewrites the file with empty bytes.
    auto text = std::make_shared<SendMessageToNTReq>();
    text->setBText(true);
    text->setText("hi");
    ASSERT_TRUE(NTApi::sendReq(text));
    // Without this rewrite, the earlier picture would still be lying there beside a text message.
    EXPECT_EQ(rawContent("natter_file"), Bytes());
    EXPECT_TRUE(content("natter_data")->dictionaryIf()->contains("ntother"));
}

TEST_F(NTApiSendIos6Test, AMessageThatCannotBeEncodedKeepsTheOtherAppsEntries) {
    ASSERT_TRUE(NTApi::registerApp(std::string(kAppId)));
    putContent("natter_data", Dictionary{{"ntother", Dictionary{{"command", "1020"}}}});
    auto text = std::make_shared<SendMessageToNTReq>();
    text->setBText(true);
    // 0xFF never occurs in valid UTF-8. The space after the escape also ends it, as a hex escape
    // takes in every hex digit that follows.
    text->setText(std::string("bad \xFF text"));  // a property list cannot hold it
    EXPECT_FALSE(NTApi::sendReq(text));
    EXPECT_TRUE(content("natter_data")->dictionaryIf()->contains("ntother"));
    EXPECT_TRUE(openedURLs().empty());
}

TEST_F(NTApiSendIos6Test, AFailedFileWriteAnswersNoAndOpensNothing) {
    // Registering has to come before the permission change, because it writes a pasteboard too and
    // would fail with the rest.
    ASSERT_TRUE(NTApi::registerApp(std::string(kAppId)));
    // A store folder others may write to is refused: every write of "natter_file" (of every pasteboard) fails.
    std::filesystem::permissions(dir / "pasteboards", std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::add);
    EXPECT_FALSE(AppCommunicate::setFileData(Bytes("x"), std::string(kAppId)));
    EXPECT_FALSE(NTApi::sendReq(editorsRequest(Bytes("PICTURE"))));
    auto answer = std::make_shared<GetMessageFromNTResp>();
    answer->setBText(true);
    answer->setText("hi");
    EXPECT_FALSE(NTApi::sendResp(answer));
    // Opening the URL after a failed write would send the user to Natter with no new message to
    // read there.
    EXPECT_TRUE(openedURLs().empty());
}

TEST_F(NTApiSendTest, FailedGeneralWriteAnswersNo) {
    ASSERT_TRUE(NTApi::registerApp(std::string(kAppId)));
    // A store folder others may write to is refused: the general pasteboard cannot be written.
    std::filesystem::permissions(dir / "pasteboards", std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::add);
    EXPECT_FALSE(NTApi::sendReq(editorsRequest(Bytes("PICTURE"))));
    EXPECT_TRUE(openedURLs().empty());
}

TEST_F(NTApiSendTest, Limits) {
    ASSERT_TRUE(NTApi::registerApp(std::string(kAppId)));
    using Edit = std::function<void(SendMessageToNTReq&, NTMediaMessage&)>;
    auto text = [](std::string t) {
        return Edit([t](SendMessageToNTReq& r, NTMediaMessage&) {
            r.setBText(true);
            r.setText(t);
        });
    };
    auto object = [](std::shared_ptr<NTMediaObject> o) {
        return Edit([o](SendMessageToNTReq&, NTMediaMessage& m) { m.setMediaObject(o); });
    };
    auto extension = [](std::string info) {
        auto o = NTAppExtendObject::object();
        o->setExtInfo(info);
        return o;
    };
    auto page = [](std::string url) {
        auto o = NTWebpageObject::object();
        o->setWebpageUrl(url);
        return o;
    };
    // The bytes are plain letters and no picture, yet 10485760 of them (10 * 1024 * 1024) are
    // accepted: image data is judged by size, while a thumbnail must also decode.
    auto imageData = [](std::size_t size) {
        auto o = NTImageObject::object();
        o->setImageData(Bytes(std::string(size, 'd')));
        return o;
    };
    struct Case {
        const char* what;
        Edit edit;
        bool sent;
    };
    // One smile is 4 bytes in UTF-8 and 2 units in UTF-16. 256 of them pass the title limit of 512
    // though they take 1024 bytes, and 257 fail though they are far fewer than 512 characters, so
    // the limit counts UTF-16 units: 512 passes, 514 does not.
    const std::string smile = "\xF0\x9F\x98\x80";
    // Most limits appear as a pair, the largest accepted size and one more, so a comparison that
    // is off by one fails on one side.
    const Case cases[] = {
        {"text 10240", text(std::string(10240, 't')), true},
        {"text 10241", text(std::string(10241, 't')), false},
        {"empty text", text(""), false},
        {"title 512", [](auto&, auto& m) { m.setTitle(std::string(512, 'a')); }, true},
        {"title 513", [](auto&, auto& m) { m.setTitle(std::string(513, 'a')); }, false},
        {"title 256 smiles", [&](auto&, auto& m) { m.setTitle(repeat(smile, 256)); }, true},
        {"title 257 smiles", [&](auto&, auto& m) { m.setTitle(repeat(smile, 257)); }, false},
        {"description 1024", [](auto&, auto& m) { m.setDescription(std::string(1024, 'a')); }, true},
        {"description 1025", [](auto&, auto& m) { m.setDescription(std::string(1025, 'a')); }, false},
        {"thumbnail 32768", [](auto&, auto& m) { m.setThumbData(paddedPng(32768)); }, true},
        {"thumbnail 32769", [](auto&, auto& m) { m.setThumbData(paddedPng(32769)); }, false},
        {"thumbnail not an image", [](auto&, auto& m) { m.setThumbData(Bytes(std::string(100, 'x'))); }, false},
        {"tag 64", [](auto&, auto& m) { m.setMediaTagName(std::string(64, 'a')); }, true},
        {"tag 65", [](auto&, auto& m) { m.setMediaTagName(std::string(65, 'a')); }, false},
        {"extInfo 2048", object(extension(std::string(2048, 'e'))), true},
        {"extInfo 2049", object(extension(std::string(2049, 'e'))), false},
        {"URL 10240", object(page(std::string(10240, 'u'))), true},
        {"URL 10241", object(page(std::string(10241, 'u'))), false},
        {"data 10485760", object(imageData(10485760)), true},
        {"data 10485761", object(imageData(10485761)), false},
        {"image without data or URL", object(NTImageObject::object()), false},
        {"no media object", object(nullptr), false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh message that could be sent as it is, with a 10-byte image,
        // so a refusal is due to the edit alone.
        auto message = NTMediaMessage::message();
        message->setMediaObject(imageData(10));
        auto request = std::make_shared<SendMessageToNTReq>();
        request->setMessage(message);
        // The edit comes after setMessage and still counts, since the request shares the message
        // object.
        c.edit(*request, *message);
        // Taken anew for each case, because accepted cases before it have changed the counts and
        // opened URLs.
        const auto before = changeCounts();
        const auto opened = openedURLs().size();
        EXPECT_EQ(NTApi::sendReq(request), c.sent) << c.what;
        if (c.sent) {
            EXPECT_EQ(openedURLs().size(), opened + 1) << c.what;
        } else {
            EXPECT_EQ(changeCounts(), before) << c.what;
            EXPECT_EQ(openedURLs().size(), opened) << c.what;
        }
    }
}

TEST_F(NTApiSendTest, TextAnswersAndThePendingAccount) {
    ASSERT_TRUE(NTApi::registerApp(std::string(kAppId)));
    auto text = std::make_shared<SendMessageToNTReq>();
    text->setBText(true);
    text->setText("hi");
    text->setScene(1);
    ASSERT_TRUE(NTApi::sendReq(text));
    auto entry = (*content(platform::Pasteboard::general()))[kAppId];
    // A text goes out as command "1020" with its words under "title"; a media message uses "1010".
    // Numbers such as the scene are stored as strings.
    EXPECT_EQ(entry["command"], Value("1020"));
    EXPECT_EQ(entry["title"], Value("hi"));
    EXPECT_EQ(entry["scene"], Value("1"));

    auto answer = std::make_shared<GetMessageFromNTResp>();
    answer->setBText(true);
    answer->setText("back");
    answer->setErrCode(-2);
    ASSERT_TRUE(NTApi::sendResp(answer));
    entry = (*content(platform::Pasteboard::general()))[kAppId];
    // No "scene" is left from the request sent just before, so an answer replaces this app's whole
    // entry. "returnFromApp" is what marks it as an answer.
    EXPECT_EQ(keys(entry), (std::vector<std::string>{"command", "returnFromApp", "result", "sdkver", "title"}));
    EXPECT_EQ(entry["returnFromApp"], Value("1"));
    EXPECT_EQ(entry["result"], Value("-2"));
    EXPECT_EQ(openedURLs().back(), "natapp://app/nt7b15e2c90f4a6d31/sendresp/?");
    EXPECT_FALSE(NTApi::sendResp(nullptr));
    EXPECT_FALSE(NTApi::sendResp(std::make_shared<GetMessageFromNTResp>()));  // no message
}
