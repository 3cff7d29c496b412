/*
 * Exercises the exchange of requests and answers between this app and the Plaza app, with both
 * sides played in one process. A request is archived onto the general pasteboard, a URL announces
 * it, and handleOpenURL takes it off the pasteboard and gives it to the delegate; a declined
 * request is answered the same way in the other direction. Opener stands in for the system's URL
 * handling and Delegate for the app's decision. The fixture installs the opener and a temporary
 * pasteboard store before a test and resets both shared objects afterwards.
 */
#include "JYApi/kestrel_api.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/application.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using platform::Bytes;

namespace {

const std::string kType = "5b3655b863dd9eaaa6ad32623ae6c906";  // md5("com.avatar.maker")
// The host is spelled kKestrl and the path kKestrel. The answer URL expected further down uses the
// same host, so keep both spellings as they are.
const std::string kRequestURL =
    "kestrel101947263://kKestrlReqContent/kKestrelReqContent?kPastboardName=general&kPastboardType=" + kType;

// Plays the installed apps as a list of URL prefixes that a test may shorten midway. Just the URLs
// it accepts are recorded, so an empty opened list means that no answer went out.
class Opener : public platform::UrlOpener {
public:
    std::vector<std::string> installed{"mplaza://", "kestrelapi.plaza.reqContent://"};
    std::vector<std::string> opened;
    bool canOpenURL(const std::string& url) override {
        for (const auto& prefix : installed) {
            // rfind with position 0 can match at the start alone, which makes this a starts-with
            // test.
            if (url.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    bool openURL(const std::string& url) override {
        if (!canOpenURL(url)) return false;
        opened.push_back(url);
        return true;
    }
};

// Its answer decides whether the library replies by itself: true means handled, false makes it
// send a refusal. The shared pointer in last keeps the request readable after handleOpenURL has
// returned.
class Delegate : public KestrelApiInterfaceDelegate {
public:
    bool answer = true;
    int requests = 0;
    std::shared_ptr<KestrelApiReq> last;
    bool onKestrelReq(const std::shared_ptr<KestrelApiReq>& request) override {
        ++requests;
        last = request;
        return answer;
    }
    bool onKestrelResp(const std::shared_ptr<KestrelApiResp>&) override { return true; }
};

class KestrelApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Pasteboard::setStoreFolder(dir.path());
        opener = std::make_shared<Opener>();
        platform::Application::shared().setUrlOpener(opener);
    }
    void TearDown() override {
        platform::Application::shared().reset();
        platform::Pasteboard::resetForTesting();
    }

    // The Plaza app's side: a request archived onto the general pasteboard.
    void putRequest(std::int32_t platformNumber, std::vector<std::shared_ptr<KestrelBaseMessageObj>> records = {}) {
        auto request = std::make_shared<KestrelApiReq>();
        request->setNPlatform(platformNumber);
        request->setSAppID("plaza");
        request->setArrMessage(std::move(records));
        auto bytes = KestrelMessagePack::dataWithKestrelReqMessage(request);
        // ASSERT_TRUE leaves just this helper when it fails, not the calling test, which would go
        // on with no request on the pasteboard.
        ASSERT_TRUE(bytes);
        KestrelMessagePack::packKestrelReqMessage(*bytes);
    }

    // As a member the folder outlives TearDown, so the pasteboard is reset before its store folder
    // object is destroyed.
    testsupport::TempDir dir;
    std::shared_ptr<Opener> opener;
};

// The main bundle must contain 1-01.png. These bytes serve wherever a test needs data that really
// decodes as a picture, in contrast to literals such as "junk".
Bytes pngBytes() { return *platform::readFile(platform::Bundle::main().path() / "1-01.png", platform::kMaxPictureFileLength); }

}  // namespace

TEST_F(KestrelApiTest, UtilitiesAndInfoPlist) {
    EXPECT_EQ(KestrelApiUtil::md5("com.avatar.maker"), kType);
    EXPECT_EQ(KestrelApiUtil::md5("kKestrelApiPastBoard"), "a7fe0dfda38f76c566823f0f3f05c89d");
    EXPECT_EQ(kestrelPasteboardType(), kType);
    EXPECT_EQ(KestrelApiUtil::scheme("kestrelApiIdentifier"),
              std::optional<std::vector<std::string>>(std::vector<std::string>{"kestrel101947263"}));
    EXPECT_EQ(KestrelApiUtil::scheme("nothing"), std::nullopt);
    auto schemes = platform::Bundle::main().urlSchemes();
    EXPECT_NE(std::find(schemes.begin(), schemes.end(), "JY0613977F"), schemes.end());

    EXPECT_EQ(KestrelApiUtil::GetURLWithParam("a://b", {}), "a://b");
    // Values are percent-encoded byte by byte in UTF-8, so the curly quote becomes %E2%80%99 and
    // the slash %2F, while the plain apostrophe, @ and ~ stay as they are.
    EXPECT_EQ(KestrelApiUtil::GetURLWithParam("a://b", {{"k", "x y&z/’'@~"}, {"n", "1"}}),
              "a://b?k=x%20y%26z%2F%E2%80%99'@~&n=1");

    // One URL holds several edge cases: a is split at its first equals sign and keeps "1=2", b has
    // no equals sign and is dropped, which leaves two items, and %41 is handed back undecoded. The
    // path loses its leading slash, and a path of just "/" counts as none.
    auto decoder = KestrelUrlDecoder::decoderWithUrl("s://Host/p/q?a=1=2&b&c=%41");
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->host, "Host");
    EXPECT_EQ(decoder->path, std::optional<std::string>("p/q"));
    ASSERT_EQ(decoder->queryItem.size(), 2u);
    EXPECT_EQ(*decoder->query("a"), "1=2");
    EXPECT_EQ(*decoder->query("c"), "%41");
    EXPECT_EQ(KestrelUrlDecoder::decoderWithUrl("s://h/")->path, std::nullopt);
}

TEST_F(KestrelApiTest, RequestReachesTheDelegateAndLeavesThePasteboard) {
    EXPECT_TRUE(KestrelApiInterface::canOpenURL(kRequestURL));
    EXPECT_FALSE(KestrelApiInterface::canOpenURL("other://kKestrlReqContent/kKestrelReqContent"));
    EXPECT_FALSE(KestrelApiInterface::canOpenURL("kestrel101947263://kKestrlReqContent/elsewhere"));

    auto text = std::make_shared<KestrelTextMessageObjV1>("hello");
    putRequest(1, {text});
    Delegate delegate;
    EXPECT_TRUE(KestrelApiInterface::handleOpenURL(kRequestURL, &delegate));
    ASSERT_EQ(delegate.requests, 1);
    EXPECT_EQ(delegate.last->sAppID(), "plaza");
    ASSERT_EQ(delegate.last->arrMessage().size(), 1u);
    auto record = std::dynamic_pointer_cast<KestrelTextMessageObjV1>(delegate.last->arrMessage()[0]);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->sText(), "hello");
    // Taking the request also clears it from the pasteboard, which is why the same URL is refused
    // a second time below.
    EXPECT_EQ(platform::Pasteboard::general()->dataForPasteboardType(kType), std::nullopt);
    EXPECT_TRUE(opener->opened.empty()) << "a handled request gets no answer";

    // Read once only; a foreign scheme reads nothing.
    EXPECT_FALSE(KestrelApiInterface::handleOpenURL(kRequestURL, &delegate));
    // A fresh request is put down first, so that the foreign scheme is refused for its name and
    // not because the pasteboard is empty. The last check of this test finds the same request
    // still there.
    putRequest(1);
    EXPECT_FALSE(KestrelApiInterface::handleOpenURL(
        "other://kKestrlReqContent/kKestrelReqContent?kPastboardType=" + kType, &delegate));
    // Without a delegate nothing is read or answered: the pasteboard stays exactly as it was.
    const auto before = platform::Pasteboard::general()->changeCount();
    EXPECT_FALSE(KestrelApiInterface::handleOpenURL(kRequestURL, nullptr));
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_EQ(platform::Pasteboard::general()->changeCount(), before);
    EXPECT_NE(platform::Pasteboard::general()->dataForPasteboardType(kType), std::nullopt);
}

TEST_F(KestrelApiTest, DeclinedRequestIsAnsweredMinusOne) {
    putRequest(1);
    Delegate delegate;
    delegate.answer = false;
    // Declining is still handling: the result is true, and the refusal travels back as a response.
    EXPECT_TRUE(KestrelApiInterface::handleOpenURL(kRequestURL, &delegate));
    ASSERT_EQ(opener->opened.size(), 1u);
    EXPECT_EQ(opener->opened[0],
              "kestrelapi.plaza.reqContent://kKestrlReqContent/kKestrelRespContent?kPastboardName=general&"
              "kPastboardType=" + kType);
    // The answer uses the same pasteboard type as the request did. It can be read here because the
    // request was removed when it was handled.
    auto data = platform::Pasteboard::general()->dataForPasteboardType(kType);
    ASSERT_TRUE(data);
    auto response = std::dynamic_pointer_cast<KestrelApiResp>(platform::unarchiveObject(data->view(), "object"));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->nRetCode(), -1);
    ASSERT_NE(response->objReq(), nullptr);
    // The response carries the request it belongs to, so the sender can tell which one was
    // declined.
    EXPECT_EQ(response->objReq()->sAppID(), "plaza");

    // A response arriving at the application is not handled.
    std::string respURL = kRequestURL;
    // 18 is the length of kKestrelReqContent. The search passes over the host, whose spelling
    // lacks an e, and so changes the path.
    respURL.replace(respURL.find("kKestrelReqContent"), 18, "kKestrelRespContent");
    EXPECT_FALSE(KestrelApiInterface::handleOpenURL(respURL, &delegate));
}

TEST_F(KestrelApiTest, SendingAnswerCodes) {
    auto request = std::make_shared<KestrelApiReq>();
    // The response refers to this same request object, so the later changes to its platform and
    // records alter what is sent without building a new response.
    auto response = KestrelApiResp::respFromReq(request);
    EXPECT_EQ(KestrelApiInterface::sendRespMessageToKestrelApp(nullptr), -1);
    const auto before = platform::Pasteboard::general()->changeCount();
    EXPECT_EQ(KestrelApiInterface::sendRespMessageToKestrelApp(response), 0);
    EXPECT_EQ(platform::Pasteboard::general()->changeCount(), before) << "platform 0 touches nothing";

    request->setNPlatform(1);
    struct Case {
        std::shared_ptr<KestrelBaseMessageObj> record;
        int code;
    };
    // One byte over 10 * 1024 * 1024. The short plainBytes record, made by the same factory,
    // passes, so it is the size that fails here.
    auto bigImage = KestrelImageMessageObjV1::initWithImageData(Bytes(std::string(10485761, 'x')));
    // Whether the bytes must decode as a picture depends on how the record was made: "not an
    // image" fails in a record constructed with 2 but passes through initWithImageData. A record
    // constructed with 1 and given no data fails as well.
    auto notImage = std::make_shared<KestrelImageMessageObjV1>(2);
    notImage->setDataImage(Bytes("not an image"));
    auto plainBytes = KestrelImageMessageObjV1::initWithImageData(Bytes("not an image"));
    auto realImage = std::make_shared<KestrelImageMessageObjV1>(2);
    realImage->setDataImage(pngBytes());
    // The text limit is inclusive, 1048576 characters passing and 1048577 giving code 3.
    for (const Case& c : {Case{std::make_shared<KestrelTextMessageObjV1>(std::string(1048577, 'a')), 3},
                          Case{std::make_shared<KestrelTextMessageObjV1>(std::string(1048576, 'a')), 0},
                          Case{bigImage, 3}, Case{notImage, 3}, Case{plainBytes, 0}, Case{realImage, 0},
                          Case{std::make_shared<KestrelImageMessageObjV1>(1), 3}}) {
        request->setArrMessage({c.record});
        EXPECT_EQ(KestrelApiInterface::sendRespMessageToKestrelApp(response), c.code) << c.record->className();
    }
    // With no records left, the content checks cannot decide the result and the installed prefixes
    // do: code 2 when mplaza is there without the answering scheme, code 1 when neither is.
    request->setArrMessage({});
    opener->installed = {"mplaza://"};
    EXPECT_EQ(KestrelApiInterface::sendRespMessageToKestrelApp(response), 2);
    opener->installed = {};
    EXPECT_EQ(KestrelApiInterface::sendRespMessageToKestrelApp(response), 1);
    EXPECT_EQ(KestrelApiInterface::sendRespMessaageToThirdApp(response, "1"), 2);
}

TEST_F(KestrelApiTest, ImageAndVideoExcludeEachOther) {
    // Data that decodes as a picture wins and the URL is dropped. With "junk" the picture is
    // discarded and the URL is kept instead.
    auto fromImage = KestrelImageAndVideoMessageObjV1::initWithMessage(pngBytes(), "https://v.invalid/v");
    EXPECT_TRUE(fromImage->objImageMessage()->dataImage().has_value());
    EXPECT_EQ(fromImage->objVideoMessage()->sUrl(), "");
    auto fromUrl = KestrelImageAndVideoMessageObjV1::initWithMessage(Bytes("junk"), "https://v.invalid/v");
    EXPECT_FALSE(fromUrl->objImageMessage()->dataImage().has_value());
    EXPECT_EQ(fromUrl->objVideoMessage()->sUrl(), "https://v.invalid/v");
    EXPECT_EQ(fromUrl->nVersion(), 4);

    // Setting one side clears the other, in both directions. The object ends up holding the second
    // video URL, which is the state that the round trip below must bring back.
    fromUrl->setDataImage(pngBytes());
    EXPECT_EQ(fromUrl->objVideoMessage()->sUrl(), "");
    fromUrl->setVideoUrl("https://v.invalid/w");
    EXPECT_FALSE(fromUrl->objImageMessage()->dataImage().has_value());
    EXPECT_TRUE(fromUrl->isVaild());

    // Round trip inside a request.
    auto request = std::make_shared<KestrelApiReq>();
    request->setArrMessage({fromUrl, std::make_shared<KestrelAudioMessageObjV1>("https://a.invalid/a")});
    auto bytes = KestrelMessagePack::dataWithKestrelReqMessage(request);
    ASSERT_TRUE(bytes);
    auto back = std::dynamic_pointer_cast<KestrelApiReq>(platform::unarchiveObject(bytes->view(), "object"));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->arrMessage().size(), 2u);
    auto pair = std::dynamic_pointer_cast<KestrelImageAndVideoMessageObjV1>(back->arrMessage()[0]);
    // The casts prove that the concrete record classes survive archiving, not just the fields of
    // their common base.
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->objVideoMessage()->sUrl(), "https://v.invalid/w");
    auto audio = std::dynamic_pointer_cast<KestrelAudioMessageObjV1>(back->arrMessage()[1]);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->nVersion(), 2);
    EXPECT_EQ(audio->sUrl(), "https://a.invalid/a");
}

TEST_F(KestrelApiTest, ArchivesNamingOtherClassesDecodeToNothing) {
    // A class outside the exchange whose ancestry names a registered one is not substituted.
    class Impostor : public platform::Codable {
    public:
        std::string className() const override { return "PlazaSpecialReq"; }
        void encode(platform::KeyedArchiver& a) const override { a.encodeInt("nPlatform", 1); }
    };
    platform::registerArchiveClass(platform::ArchiveClass{"PlazaSpecialReq", {"KestrelApiReq", "NSObject"}, {}});
    auto bytes = platform::archive(std::shared_ptr<const platform::Codable>(std::make_shared<Impostor>()), "object");
    // The class is registered just long enough to write the archive. At decoding time its name is
    // unknown, and KestrelApiReq is reachable solely through the ancestry stored with it.
    platform::unregisterArchiveClass("PlazaSpecialReq");
    ASSERT_TRUE(bytes);
    platform::Pasteboard::general()->setData(*bytes, kType);
    Delegate delegate;
    EXPECT_FALSE(KestrelApiInterface::handleOpenURL(kRequestURL, &delegate));
    EXPECT_EQ(delegate.requests, 0);
    // The data is removed although it could not be decoded, so a bad archive is not tried again by
    // the next URL.
    EXPECT_EQ(platform::Pasteboard::general()->dataForPasteboardType(kType), std::nullopt);
}
