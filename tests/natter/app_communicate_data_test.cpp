// The wire dictionary: requests and responses to the dictionary in the algorithms' key order, the split before iOS 7,
// and the incoming conversions with values of the wrong kind written by another app.

#include "natter/app_communicate_data.h"
#include "tests/natter/natter_fixture.h"

#include <gtest/gtest.h>

using namespace nattertest;
using platform::Bytes;
using platform::Dictionary;
using platform::Value;

namespace {

using Keys = std::vector<std::string>;

Keys keysOf(const AppCommunicateData& data) { return data.propertList() ? data.propertList()->keys() : Keys{}; }

std::string textOf(const AppCommunicateData& data, const char* key) {
    return data.propertList() ? data.propertList()->get(key).toString("(absent)") : "(no dictionary)";
}

}  // namespace

class AppCommunicateDataTest : public NatterTest {};
class AppCommunicateDataIos6Test : public NatterTestIos6 {};

TEST_F(AppCommunicateDataTest, EditorsRequestGivesTheCommonFieldsThenTheContentThenTheScene) {
    auto request = editorsRequest(Bytes("PICTURE"));
    AppCommunicateData data;
    data.setConversationAccount("acc1");
    ASSERT_TRUE(data.ReqToData(request));
    EXPECT_EQ(keysOf(data), (Keys{"command", "returnFromApp", "result", "account", "sdkver", "thumbData",
                                  "objectType", "fileData", "scene"}));
    EXPECT_EQ(textOf(data, "command"), "1010");
    EXPECT_EQ(textOf(data, "returnFromApp"), "0");
    EXPECT_EQ(textOf(data, "result"), "1");
    EXPECT_EQ(textOf(data, "account"), "acc1");
    EXPECT_EQ(textOf(data, "sdkver"), "1.4.2");
    EXPECT_EQ(textOf(data, "objectType"), "2");
    EXPECT_EQ(textOf(data, "scene"), "0");
    EXPECT_EQ(data.propertList()->get("fileData"), Value(Bytes("PICTURE")));
    EXPECT_EQ(data.fileData(), std::nullopt);
}

TEST_F(AppCommunicateDataIos6Test, BeforeIos7TheDataStaysInTheRecord) {
    AppCommunicateData data;
    ASSERT_TRUE(data.ReqToData(editorsRequest(Bytes("PICTURE"), 1)));
    EXPECT_EQ(keysOf(data), (Keys{"command", "returnFromApp", "result", "sdkver", "thumbData", "objectType", "scene"}));
    EXPECT_EQ(data.fileData(), Bytes("PICTURE"));
    EXPECT_EQ(textOf(data, "scene"), "1");

    // Also without data (an image URL only): the record's data is absent, and no key is written for it.
    auto message = NTMediaMessage::message();
    auto image = NTImageObject::object();
    image->setImageUrl("http://x.invalid/a.png");
    message->setMediaObject(image);
    AppCommunicateData byUrl;
    ASSERT_TRUE(byUrl.MakeMediaMessage(message));
    EXPECT_EQ(byUrl.fileData(), std::nullopt);
    EXPECT_EQ(textOf(byUrl, "mediaUrl"), "http://x.invalid/a.png");
}

TEST_F(AppCommunicateDataTest, TextAndOtherRequestsAndResponses) {
    auto text = std::make_shared<SendMessageToNTReq>();
    text->setBText(true);
    text->setText("hi");
    text->setScene(1);
    AppCommunicateData sent;
    ASSERT_TRUE(sent.ReqToData(text));
    EXPECT_EQ(keysOf(sent), (Keys{"command", "returnFromApp", "result", "sdkver", "title", "scene"}));
    EXPECT_EQ(textOf(sent, "command"), "1020");
    EXPECT_EQ(textOf(sent, "title"), "hi");
    EXPECT_EQ(textOf(sent, "scene"), "1");

    // A refused text still writes "scene", and answers NO.
    text->setText("");
    AppCommunicateData refused;
    EXPECT_FALSE(refused.ReqToData(text));
    EXPECT_EQ(textOf(refused, "scene"), "1");
    EXPECT_EQ(textOf(refused, "title"), "(absent)");

    struct Case {
        std::shared_ptr<BaseReq> request;
        std::shared_ptr<BaseResp> response;
        bool ok;
        std::string command;
    };
    auto get = std::make_shared<GetMessageFromNTResp>();
    get->setBText(true);
    get->setText("answer");
    const Case cases[] = {
        {std::make_shared<GetMessageFromNTReq>(), nullptr, true, "2000"},
        {std::make_shared<LaunchFromNTReq>(), nullptr, true, "2040"},
        {std::make_shared<ShowMessageFromNTReq>(), nullptr, true, "1010"},
        {nullptr, get, true, "1020"},
        {nullptr, std::make_shared<ShowMessageFromNTResp>(), true, "1070"},
        {nullptr, std::make_shared<SendMessageToNTResp>(), true, "2020"},
        {nullptr, std::make_shared<GetMessageFromNTResp>(), false, "1010"},  // no message
    };
    for (const Case& c : cases) {
        AppCommunicateData data;
        data.setReturnFromApp(true);
        data.setResult(-3);
        EXPECT_EQ(c.request ? data.ReqToData(c.request) : data.RespToData(c.response), c.ok) << c.command;
        EXPECT_EQ(textOf(data, "command"), c.command);
        EXPECT_EQ(textOf(data, "returnFromApp"), "1");
        EXPECT_EQ(textOf(data, "result"), "-3");
    }
    AppCommunicateData none;
    EXPECT_FALSE(none.ReqToData(nullptr));
    EXPECT_FALSE(none.RespToData(nullptr));
    EXPECT_FALSE(none.propertList());
}

TEST_F(AppCommunicateDataTest, MediaObjectsWriteTheirRowOfTheTable) {
    auto music = NTMusicObject::object();
    music->setMusicUrl("m");
    music->setMusicLowBandUrl("l");
    music->setMusicDataUrl("d");
    music->setMusicLowBandDataUrl("ld");
    auto video = NTVideoObject::object();
    video->setVideoUrl("v");
    auto page = NTWebpageObject::object();
    page->setWebpageUrl("w");
    auto file = NTFileObject::object();
    file->setFileExtension("pdf");
    file->setFileData(Bytes("F"));
    auto extension = NTAppExtendObject::object();
    extension->setExtInfo("x=1");
    extension->setUrl("u");
    auto emoticon = NTEmoticonObject::object();
    emoticon->setEmoticonData(Bytes("E"));
    struct Case {
        std::shared_ptr<NTMediaObject> object;
        Keys keys;
        std::string type;
    };
    const Case cases[] = {
        {music, {"objectType", "mediaUrl", "mediaLowBandUrl", "mediaDataUrl", "mediaLowBandDataUrl"}, "3"},
        {video, {"objectType", "mediaUrl"}, "4"},
        {page, {"objectType", "mediaUrl"}, "5"},
        {file, {"objectType", "fileExt", "fileData"}, "6"},
        {extension, {"objectType", "mediaUrl", "extInfo"}, "7"},
        {emoticon, {"objectType", "fileData"}, "8"},
    };
    for (const Case& c : cases) {
        AppCommunicateData data;
        ASSERT_TRUE(data.MakeLinkObject(c.object)) << c.type;
        EXPECT_EQ(keysOf(data), c.keys) << c.type;
        EXPECT_EQ(textOf(data, "objectType"), c.type);
    }
    // A media message whose object is missing fails after its own fields were written.
    auto message = NTMediaMessage::message();
    message->setTitle("t");
    AppCommunicateData data;
    EXPECT_FALSE(data.MakeMediaMessage(message));
    EXPECT_EQ(keysOf(data), (Keys{"title"}));
    EXPECT_FALSE(data.MakeLinkObject(NTVideoObject::object()));  // neither URL, data nor extInfo
}

TEST_F(AppCommunicateDataTest, InternalMessageIsWrittenWithoutLimits) {
    auto internal = NTMediaInternalMessage::message();
    internal->title = std::string(600, 'a');
    internal->objectType = 7;
    internal->extInfo = "e";
    internal->fileData = Bytes("D");
    AppCommunicateData data;
    ASSERT_TRUE(data.MakeMediaInternalMessage(internal));
    EXPECT_EQ(keysOf(data), (Keys{"command", "returnFromApp", "result", "sdkver", "title", "objectType", "extInfo",
                                  "fileData"}));
    EXPECT_FALSE(AppCommunicateData().MakeMediaInternalMessage(nullptr));

    // Read back: every field is copied; a title above 512 is refused on the way in.
    AppCommunicateData in(*data.propertList());
    EXPECT_EQ(in.mediaInternalMessage(), nullptr);
    internal->title = "short";
    AppCommunicateData again;
    ASSERT_TRUE(again.MakeMediaInternalMessage(internal));
    AppCommunicateData read(*again.propertList());
    read.setFileData(Bytes("D"));
    auto m = read.mediaInternalMessage();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, "short");
    EXPECT_EQ(m->objectType, 7u);
    EXPECT_EQ(m->extInfo, "e");
    EXPECT_EQ(m->fileData, Bytes("D"));
    EXPECT_EQ(m->mediaUrl, std::nullopt);
}

TEST_F(AppCommunicateDataTest, IncomingValuesOfTheWrongKindReadAsAbsent) {
    // No text "command": command 0, no dictionary, no request or response.
    for (const Dictionary& d : {Dictionary{}, Dictionary{{"command", 2020}}, Dictionary{{"command", Bytes("2020")}}}) {
        AppCommunicateData data(d);
        EXPECT_EQ(data.command(), 0u);
        EXPECT_FALSE(data.propertList());
        EXPECT_EQ(data.DataToReq(), nullptr);
        EXPECT_EQ(data.DataToResp(), nullptr);
    }

    AppCommunicateData data(Dictionary{{"command", " 2020abc"},
                                       {"result", 5},
                                       {"scene", "-2"},
                                       {"returnFromApp", "1"},
                                       {"account", 7},
                                       {"openID", "o"},
                                       {"sdkver", "1.4.2"}});
    EXPECT_EQ(data.command(), 2020u);
    EXPECT_EQ(data.result(), 0);  // a number where a text is expected
    EXPECT_EQ(data.scene(), -2);
    EXPECT_TRUE(data.returnFromApp());
    EXPECT_EQ(data.conversationAccount(), std::nullopt);
    EXPECT_EQ(data.openID(), "o");
    EXPECT_EQ(data.sdkVer(), "1.4.2");
    auto response = data.DataToResp();
    ASSERT_TRUE(std::dynamic_pointer_cast<SendMessageToNTResp>(response));
    EXPECT_EQ(response->errCode(), 0);

    // A media message with a text thumbnail and a numeric title: both absent, the object still made.
    AppCommunicateData media(Dictionary{{"command", "1010"}, {"objectType", "7"}, {"title", 12},
                                        {"thumbData", "not bytes"}, {"extInfo", "x=1"}});
    media.setFileData(Bytes("ab"));
    auto message = media.mediaMessage();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->title(), std::nullopt);
    EXPECT_EQ(message->thumbData(), std::nullopt);
    auto extension = std::dynamic_pointer_cast<NTAppExtendObject>(message->mediaObject());
    ASSERT_TRUE(extension);
    EXPECT_EQ(extension->extInfo(), "x=1");
    EXPECT_EQ(extension->fileData(), Bytes("ab"));
    EXPECT_TRUE(std::dynamic_pointer_cast<ShowMessageFromNTReq>(media.DataToReq()));

    // Object type 2 gives a message but no request; type 9 or a numeric type gives neither.
    for (const auto& [type, hasMessage] : std::vector<std::pair<Value, bool>>{{"2", true}, {"9", false}, {2, false}}) {
        AppCommunicateData d(Dictionary{{"command", "1010"}, {"objectType", type}});
        EXPECT_EQ(d.mediaMessage() != nullptr, hasMessage);
        EXPECT_EQ(d.DataToReq(), nullptr);
    }
}

TEST_F(AppCommunicateDataTest, IncomingTextAndAuthorisation) {
    AppCommunicateData text(Dictionary{{"command", "1020"}, {"title", "hello"}});
    EXPECT_EQ(text.textMessage(), "hello");
    EXPECT_EQ(AppCommunicateData(Dictionary{{"command", "1020"}, {"title", std::string(10241, 'a')}}).textMessage(),
              std::nullopt);
    EXPECT_EQ(AppCommunicateData(Dictionary{{"command", "1010"}, {"title", "x"}}).textMessage(), std::nullopt);

    auto auth = AppCommunicateData(Dictionary{{"command", "1030"}, {"scope", "s"}, {"state", "t"}}).authRequest();
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->scope, "s");
    EXPECT_EQ(auth->state, "t");
    EXPECT_TRUE(AppCommunicateData(Dictionary{{"command", "1030"}, {"scope", "s"}}).authRequest());
    EXPECT_FALSE(AppCommunicateData(Dictionary{{"command", "1030"}, {"state", "t"}}).authRequest());
    EXPECT_FALSE(AppCommunicateData(Dictionary{{"command", "1030"}, {"scope", std::string(1025, 's')}}).authRequest());
    EXPECT_FALSE(AppCommunicateData(Dictionary{{"command", "1030"}, {"scope", "s"}, {"state", std::string(1025, 's')}})
                     .authRequest());
}
