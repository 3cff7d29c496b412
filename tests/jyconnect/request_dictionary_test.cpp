// Request dictionaries: typed setters, the compare-and-swap state, nested responses and the class-name rule.

#include "jyconnect/CGIParamsWrap/ks_api_request.h"

#include <gtest/gtest.h>

namespace {

using platform::Value;

class Callback : public KSAPIRequestDelegate {
public:
    int calls = 0;
    void cgiRequestDidResponse(KSAPIRequest&, const APIResponsePtr&) override { ++calls; }
};

APIResponsePtr responseWith(platform::Dictionary json) {
    auto r = std::make_shared<APIResponse>();
    r->jsonResponse = std::move(json);
    return r;
}

TEST(KSAPIRequest, TypedSettersSetAndRemoveEntries) {
    auto topic = KSAddTopicDic::dictionary();
    EXPECT_EQ(topic->count(), 0u);
    topic->setParamCon(std::string("hello"));
    EXPECT_EQ(topic->params().keys(), std::vector<std::string>{"con"});
    EXPECT_EQ(*topic->params().string("con"), "hello");
    topic->setParamCon(std::nullopt);
    EXPECT_EQ(topic->count(), 0u);

    auto story = KSSendStoryDic::dictionary();
    EXPECT_EQ(story->params().keys(), std::vector<std::string>{"act"});
    EXPECT_EQ(*story->params().string("act"), "进入应用");
    EXPECT_EQ(story->paramAct(), "进入应用");

    auto head = KSSetUserHeadpic::dictionary();
    auto image = platform::Image::fromRgba(1, 1, std::vector<std::uint8_t>(4, 255));
    ASSERT_TRUE(image.ok());
    head->setParamImage(*image);
    head->setParamFileName(std::string("make"));
    EXPECT_EQ(head->params().keys(), (std::vector<std::string>{"pic", "filename"}));
    EXPECT_EQ(head->params().image("pic"), *image);
    const auto copy = head->mutableCopy();
    EXPECT_EQ(copy.keys(), head->params().keys());
    EXPECT_FALSE(head->apiURL());
    EXPECT_FALSE(head->method());
}

TEST(KSAPIRequest, StateMachineAndLateResponses) {
    auto callback = std::make_shared<Callback>();
    auto request = KSAPIRequest::initWithURL(std::string("http://h/x"), std::string("GET"));
    request->setCallback(callback);
    EXPECT_TRUE(request->tryLoad());
    EXPECT_FALSE(request->tryLoad());
    request->cancel();
    EXPECT_EQ(request->state(), KSAPIRequest::Cancelled);
    auto call = APIBase::initWithTarget({}, nullptr, "GET");
    auto late = responseWith({{"a", 1}});
    request->setCallback(callback);
    request->apiBaseDidResponse(*call, late);
    EXPECT_EQ(request->response(), late);  // stored
    EXPECT_EQ(callback->calls, 0);         // not reported
    EXPECT_FALSE(request->tryLoad());
    request->cancel();  // a second cancel does nothing
    EXPECT_EQ(request->state(), KSAPIRequest::Cancelled);
}

TEST(KSAPIRequest, ResponsesNestAndTheCallbackRunsOnce) {
    auto callback = std::make_shared<Callback>();
    auto request = KSAPIRequest::initWithURL(std::string("http://h/x"), std::string("POST"));
    request->setCallback(callback);
    ASSERT_TRUE(request->tryLoad());
    auto call = APIBase::initWithTarget({}, nullptr, "POST");
    request->responseProcess(responseWith({{"first", 1}}));
    request->apiBaseDidResponse(*call, responseWith({{"second", 2}}));
    request->apiBaseDidResponse(*call, responseWith({{"third", 3}}));
    EXPECT_EQ(callback->calls, 1);
    EXPECT_EQ(request->state(), KSAPIRequest::Done);
    const auto& json = *request->response()->jsonResponse;
    EXPECT_EQ(json.get("third"), Value(3));
    const auto& second = *json.get("jsonResponse").dictionaryIf();
    EXPECT_EQ(second.get("second"), Value(2));
    EXPECT_EQ(second.get("jsonResponse"), Value(platform::Dictionary{{"first", 1}}));
}

TEST(KSAPIRequest, UserDataIsMirroredAsAnEntry) {
    auto request = KSAddShareDic::dictionary();
    auto mine = std::make_shared<const Value>("mine");
    request->setParamUserData(mine);
    ASSERT_TRUE(request->objectForKey("userData"));
    EXPECT_EQ(std::get<KestrelUserData>(*request->objectForKey("userData")), mine);
    request->setParamUserData(nullptr);
    EXPECT_FALSE(request->objectForKey("userData"));
}

TEST(CGIClassNameRule, PathAndMethodFromTheName) {
    EXPECT_EQ(cgiClassNameRule("KSAddTopicDic", "KSAPIRequest")->has_value(), false);
    auto post = cgiClassNameRule("KS_user_info_POST", "KS_Base");
    ASSERT_TRUE(post.ok());
    EXPECT_EQ((*post)->path, "user_info");
    EXPECT_EQ((*post)->method, "POST");
    auto get = cgiClassNameRule("KS_list_GET", "KS_Base");
    EXPECT_EQ((*get)->method, "GET");
    for (const char* bad : {"KS_list_PUT", "XY_list_GET", "KS_POST"}) {
        auto r = cgiClassNameRule(bad, "KS_Base");
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().message, std::string("Class name[") + bad +
                                         "] isn't compatible with format: KS_(cgi path)_(POST|GET)");
    }
}

}  // namespace
