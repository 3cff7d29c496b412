// Request dictionaries: typed setters, the compare-and-swap state, nested responses and the class-name rule.

#include "jyconnect/CGIParamsWrap/ks_api_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>

namespace {

using platform::Value;

// Counts the reports that reach the delegate, so the tests can tell a response that was stored
// from one that was also reported.
class Callback : public KSAPIRequestDelegate {
public:
    int calls = 0;
    void cgiRequestDidResponse(KSAPIRequest&, const APIResponsePtr&) override { ++calls; }
};

// Builds a response that carries only a JSON dictionary; its other fields keep their defaults.
APIResponsePtr responseWith(platform::Dictionary json) {
    auto r = std::make_shared<APIResponse>();
    r->jsonResponse = std::move(json);
    return r;
}

// A typed setter writes one entry under its wire name, and an empty optional removes that entry
// instead of storing an empty value. The count therefore goes from 0 to 1 and back to 0.
TEST(KSAPIRequest, TypedSettersSetAndRemoveEntries) {
    auto topic = KSAddTopicDic::dictionary();
    EXPECT_EQ(topic->count(), 0u);
    topic->setParamCon(std::string("hello"));
    EXPECT_EQ(topic->params().keys(), std::vector<std::string>{"con"});
    EXPECT_EQ(*topic->params().string("con"), "hello");
    topic->setParamCon(std::nullopt);
    EXPECT_EQ(topic->count(), 0u);

    auto story = KSSendStoryDic::dictionary();
    // This dictionary already holds "act" when it is made, so a new one has one entry where the
    // others start empty.
    EXPECT_EQ(story->params().keys(), std::vector<std::string>{"act"});
    EXPECT_EQ(*story->params().string("act"), "进入应用");
    EXPECT_EQ(story->paramAct(), "进入应用");

    auto head = KSSetUserHeadpic::dictionary();
    // One RGBA pixel takes four bytes, hence the vector of four.
    auto image = platform::Image::fromRgba(1, 1, std::vector<std::uint8_t>(4, 255));
    // An assertion that stops the test, because the result is dereferenced below.
    ASSERT_TRUE(image.ok());
    head->setParamImage(*image);
    head->setParamFileName(std::string("make"));
    // keys() gives the entries in the order they were set, not sorted: "pic" comes before
    // "filename".
    EXPECT_EQ(head->params().keys(), (std::vector<std::string>{"pic", "filename"}));
    EXPECT_EQ(head->params().image("pic"), *image);
    const auto copy = head->mutableCopy();
    EXPECT_EQ(copy.keys(), head->params().keys());
    EXPECT_FALSE(head->apiURL());
    EXPECT_FALSE(head->method());
}

// Every parameter of every typed dictionary lands under its own wire name, and nothing else is written.
TEST(KSAPIRequest, EveryParameterHasItsWireName) {
    // Pairs a request with a function that calls all its setters and with the keys expected
    // afterwards. The functions capture the local requests by reference, so they must run inside
    // this test.
    struct Case {
        std::shared_ptr<KSAPIRequest> request;
        std::function<void()> setAll;
        std::vector<std::string> keys;
    };
    const std::optional<std::string> v("v");
    auto image = platform::Image::fromRgba(1, 1, std::vector<std::uint8_t>(4, 255));
    ASSERT_TRUE(image.ok());
    auto topic = KSAddTopicDic::dictionary();
    auto blog = KSAddOneBlogDic::dictionary();
    auto album = KSAddAlbumDic::dictionary();
    auto upload = KSUploadPicDic::dictionary();
    auto share = KSAddShareDic::dictionary();
    auto fans = KSCheckPageFansDic::dictionary();
    auto head = KSSetUserHeadpic::dictionary();
    auto match = KSMatchNickTipsDic::dictionary();
    auto friends = KSGetIntimateFriendsDic::dictionary();
    auto photos = KSListPhotoDic::dictionary();
    auto story = KSSendStoryDic::dictionary();
    // The expected keys are listed in the order the setters are called, because the comparison
    // below depends on order. A setter call moved without its key makes the case fail.
    const Case cases[] = {
        {topic,
         [&] {
             topic->setParamRichtype(v), topic->setParamRichval(v), topic->setParamCon(v), topic->setParamLbs_nm(v);
             topic->setParamLbs_x(v), topic->setParamLbs_y(v), topic->setParamThirdSource(v);
         },
         {"richtype", "richval", "con", "lbs_nm", "lbs_x", "lbs_y", "third_source"}},
        {blog, [&] { blog->setParamTitle(v), blog->setParamContent(v); }, {"title", "content"}},
        {album,
         [&] {
             album->setParamAlbumname(v), album->setParamAlbumdesc(v), album->setParamPriv(v);
             album->setParamQuestion(v), album->setParamAnswer(v);
         },
         {"albumname", "albumdesc", "priv", "question", "answer"}},
        {upload,
         [&] {
             upload->setParamPhotodesc(v), upload->setParamTitle(v), upload->setParamAlbumid(v);
             upload->setParamMobile(v), upload->setParamX(v), upload->setParamY(v), upload->setParamPicture(*image);
             // Together with the lines above this makes ten entries, a number the count at the end
             // of the test relies on.
             upload->setParamNeedfeed(v), upload->setParamSuccessnum(v), upload->setParamPicnum(v);
         },
         {"photodesc", "title", "albumid", "mobile", "x", "y", "picture", "needfeed", "successnum", "picnum"}},
        {share,
         [&] {
             share->setParamTitle(v), share->setParamUrl(v), share->setParamComment(v), share->setParamSummary(v);
             share->setParamImages(v), share->setParamType(v), share->setParamPlayurl(v), share->setParamSite(v);
             share->setParamFromurl(v), share->setParamNswb(v);
         },
         {"title", "url", "comment", "summary", "images", "type", "playurl", "site", "fromurl", "nswb"}},
        {fans, [&] { fans->setParamPage_id(v); }, {"page_id"}},
        {head, [&] { head->setParamImage(*image), head->setParamFileName(v); }, {"pic", "filename"}},
        {match, [&] { match->setParamMatch(v), match->setParamReqnum(v); }, {"match", "reqnum"}},
        {friends, [&] { friends->setParamReqnum(v); }, {"reqnum"}},
        {photos, [&] { photos->setParamAlbumid(v); }, {"albumid"}},
        {story,
         [&] {
             story->setParamTitle(v), story->setParamSummary(v), story->setParamDescription(v);
             story->setParamPics(v), story->setParamShareUrl(v);
         },
         {"act", "title", "summary", "description", "pics", "shareurl"}},
    };
    for (const Case& c : cases) {
        c.setAll();
        // Comparing the whole list catches a wrong wire name, an entry that was not written and an
        // extra one alike.
        EXPECT_EQ(c.request->params().keys(), c.keys);
        for (const auto& [key, value] : c.request->params()) {
            // An entry is a variant: text is held as a Value and a picture as an image pointer.
            // Anything that is not a Value must be an image, otherwise std::get throws and the
            // test fails.
            if (const auto* text = std::get_if<Value>(&value)) {
                // All setters were given "v", so only the preset "act" entry may hold something
                // else.
                EXPECT_EQ(*text, Value(key == "act" ? "进入应用" : "v")) << key;
            } else {
                EXPECT_EQ(std::get<platform::ImagePtr>(value), *image) << key;
            }
        }
    }
    EXPECT_EQ(upload->paramMobile(), "v");
    EXPECT_EQ(upload->paramPicture(), *image);
    // A null image removes its entry just as an empty optional removes a text entry.
    upload->setParamPicture(nullptr);
    upload->setParamMobile(std::nullopt);
    EXPECT_FALSE(upload->objectForKey("picture"));
    EXPECT_FALSE(upload->objectForKey("mobile"));
    // Ten entries were set and two removed, which leaves 8.
    EXPECT_EQ(upload->count(), 8u);
}

// A request can be loaded once. The first tryLoad() leaves the initial state and a second one is
// refused; after cancel() the state stays Cancelled, so neither another load nor a response brings
// the request back to life.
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
    // Set again after the cancel, so that the zero calls below come from the Cancelled state and
    // not from the request having no callback.
    request->setCallback(callback);
    request->apiBaseDidResponse(*call, late);
    EXPECT_EQ(request->response(), late);  // stored
    EXPECT_EQ(callback->calls, 0);         // not reported
    EXPECT_FALSE(request->tryLoad());
    request->cancel();  // a second cancel does nothing
    EXPECT_EQ(request->state(), KSAPIRequest::Cancelled);
}

// Each new response takes the earlier one in under its own "jsonResponse" key, so the newest data
// is outermost: third holds second, which holds first. Three responses arrive, but the delegate
// hears only one report.
TEST(KSAPIRequest, ResponsesNestAndTheCallbackRunsOnce) {
    auto callback = std::make_shared<Callback>();
    auto request = KSAPIRequest::initWithURL(std::string("http://h/x"), std::string("POST"));
    request->setCallback(callback);
    ASSERT_TRUE(request->tryLoad());
    auto call = APIBase::initWithTarget({}, nullptr, "POST");
    // This response goes in directly, without an API call reporting it, and becomes the innermost
    // level of the nesting.
    request->responseProcess(responseWith({{"first", 1}}));
    request->apiBaseDidResponse(*call, responseWith({{"second", 2}}));
    // Arrives after the request has already been answered: it is still stored and nested, but adds
    // no second report.
    request->apiBaseDidResponse(*call, responseWith({{"third", 3}}));
    EXPECT_EQ(callback->calls, 1);
    EXPECT_EQ(request->state(), KSAPIRequest::Done);
    const auto& json = *request->response()->jsonResponse;
    EXPECT_EQ(json.get("third"), Value(3));
    const auto& second = *json.get("jsonResponse").dictionaryIf();
    EXPECT_EQ(second.get("second"), Value(2));
    // Compared as a whole dictionary to show that the nesting ends here: the first response had no
    // predecessor, so it has no "jsonResponse" key.
    EXPECT_EQ(second.get("jsonResponse"), Value(platform::Dictionary{{"first", 1}}));
}

// User data is also kept as an entry under "userData", so it appears among the parameters; setting
// it to null removes the entry again.
TEST(KSAPIRequest, UserDataIsMirroredAsAnEntry) {
    auto request = KSAddShareDic::dictionary();
    auto mine = std::make_shared<const Value>("mine");
    request->setParamUserData(mine);
    ASSERT_TRUE(request->objectForKey("userData"));
    EXPECT_EQ(std::get<KestrelUserData>(*request->objectForKey("userData")), mine);
    request->setParamUserData(nullptr);
    EXPECT_FALSE(request->objectForKey("userData"));
}

// The classes of the system: no base URL, so `init` (and initWithObjects, which takes nothing over) gives an empty
// request without URL or method; KSSendStoryDic's own init still sets "act".
TEST(KSAPIRequest, TheSystemsClassesInitWithoutURLOrMethod) {
    EXPECT_EQ(KSAPIRequest::APIBaseURL(), std::nullopt);
    EXPECT_EQ(KSAPIRequest::APIPath(), std::nullopt);
    EXPECT_EQ(KSAddTopicDic::APIPath(), std::nullopt);
    EXPECT_EQ(KSAddTopicDic::APIMethod(), std::nullopt);
    auto base = KSAPIRequest::init();
    EXPECT_FALSE(base->apiURL());
    EXPECT_FALSE(base->method());
    auto given = KSAddShareDic::initWithObjects({Value("t")}, {"title"});
    EXPECT_EQ(given->count(), 0u);
    EXPECT_FALSE(given->apiURL());
    // The base class ignores the given objects and keys in the same way as the typed class above.
    EXPECT_FALSE(KSAPIRequest::initWithObjects({Value("t")}, {"title"})->objectForKey("title"));
    auto story = KSSendStoryDic::initWithObjects({Value("t")}, {"title"});
    EXPECT_EQ(story->params().keys(), std::vector<std::string>{"act"});
    // No "param_" properties: no dynamic accessor answers.
    EXPECT_FALSE(story->respondsToParam_("act"));
    // The setter reports refusal through its return value and writes nothing, so "act" still has
    // its initial text in the next check.
    EXPECT_FALSE(story->setParam_("act", Value("x")));
    EXPECT_EQ(*story->params().string("act"), "进入应用");
}

// A family whose superclass name holds a "_": the class name gives path and method, a class may bring a base URL,
// and its "param_" properties get accessors over the entries.
class KS_Base : public KSAPIRequest {
    KS_API_REQUEST_CLASS(KS_Base, KSAPIRequest, {})
};
class KS_user_info_POST : public KS_Base {
    // Only names that start with "param_" get accessors, so "title" is listed to show a property
    // that gets none.
    KS_API_REQUEST_CLASS(KS_user_info_POST, KS_Base, {{"param_uid"}, {"param_pic"}, {"title"}})
public:
    // Hides the base class's function, which returns nothing; init() joins this URL and the path
    // from the class name.
    static std::optional<std::string> APIBaseURL() { return "https://api.invalid/v3"; }
};
class KS_list_GET : public KS_Base {
    KS_API_REQUEST_CLASS(KS_list_GET, KS_Base, {})
};
// This class and the next two that break a rule can be declared without error; the check happens
// when they are first used. Here the second value, false, marks a property that is not an object.
class KS_count_GET : public KS_Base {
    KS_API_REQUEST_CLASS(KS_count_GET, KS_Base, {{"param_count", false}})
};
class KS_name_GET : public KS_Base {
    // The third value, true, is what leads to the complaint that the property should be declared
    // with @dynamic.
    KS_API_REQUEST_CLASS(KS_name_GET, KS_Base, {{"param_name", true, true}})
};
// PUT is not one of the two accepted methods, so the name itself breaks the rule.
class KS_list_PUT : public KS_Base {
    KS_API_REQUEST_CLASS(KS_list_PUT, KS_Base, {})
};

TEST(KSAPIRequest, ClassValuesFromTheClassNameAndItsParamProperties) {
    EXPECT_EQ(KS_Base::APIPath(), std::nullopt);
    // Only the leading "KS_" and the trailing "_POST" are taken off; the "_" inside the path
    // stays.
    EXPECT_EQ(KS_user_info_POST::APIPath(), "user_info");
    EXPECT_EQ(KS_user_info_POST::APIMethod(), "POST");
    auto request = KS_user_info_POST::init();
    // The base URL and the path are joined with a single "/".
    EXPECT_EQ(request->apiURL(), "https://api.invalid/v3/user_info");
    EXPECT_EQ(request->method(), "POST");
    // Even a class with a URL and a "param_uid" property takes nothing over from the given
    // objects.
    EXPECT_EQ(KS_user_info_POST::initWithObjects({Value("1")}, {"uid"})->count(), 0u);
    // Without a base URL: no URL, the method all the same.
    auto list = KS_list_GET::init();
    EXPECT_FALSE(list->apiURL());
    EXPECT_EQ(list->method(), "GET");

    // The dynamic accessors: installed for "param_uid" and "param_pic", not for "title".
    EXPECT_TRUE(request->respondsToParam_("uid"));
    EXPECT_FALSE(request->respondsToParam_("title"));
    EXPECT_TRUE(request->setParam_("uid", Value("42")));
    EXPECT_EQ(request->params().keys(), std::vector<std::string>{"uid"});
    EXPECT_EQ(std::get<Value>(*request->param_("uid")), Value("42"));
    // "pic" has an accessor but no value yet, so the answer is empty; respondsToParam_() is what
    // tells this apart from a name without an accessor.
    EXPECT_FALSE(request->param_("pic"));
    // Refused because the class installed no accessor for "title", and the next line checks that
    // no entry was written either.
    EXPECT_FALSE(request->setParam_("title", Value("t")));
    EXPECT_FALSE(request->objectForKey("title"));
    // An empty value removes the entry and still counts as handled, so the call returns true.
    EXPECT_TRUE(request->setParam_("uid", std::nullopt));
    EXPECT_EQ(request->count(), 0u);
    EXPECT_FALSE(list->setParam_("uid", Value("1")));  // another class installed none

    // A class that breaks a rule stops at its first use with the rule's text.
    const std::pair<std::function<void()>, std::string> broken[] = {
        {[] { KS_count_GET::init(); }, "CGIParamsWrap: Property[param_count] in class[KS_count_GET] should be declared as Object"},
        {[] { KS_name_GET::init(); }, "CGIParamsWrap: Property[param_name] in class[KS_name_GET] should be declared with @dynamic"},
        {[] { KS_list_PUT::init(); }, "CGIParamsWrap: Class name[KS_list_PUT] isn't compatible with format: KS_(cgi path)_(POST|GET)"},
    };
    // Each class is used inside the try block, since the rule is checked at init() and reported as
    // a std::logic_error.
    for (const auto& [use, text] : broken) {
        try {
            use();
            // Reached only when no exception was thrown. It records a failure without throwing, so
            // the loop goes on to the remaining classes.
            ADD_FAILURE() << "no error: " << text;
        } catch (const std::logic_error& error) {
            // The right side is a std::string, so this compares the text and not two pointers.
            EXPECT_EQ(error.what(), text);
        }
    }
}

// The rule has three outcomes: an error for a name that breaks the format, an empty value when the
// rule does not apply, and otherwise a path with its method.
TEST(CGIClassNameRule, PathAndMethodFromTheName) {
    // The superclass name has no "_", so the rule does not apply; that is a successful result
    // holding nothing, not an error.
    EXPECT_EQ(cgiClassNameRule("KSAddTopicDic", "KSAPIRequest")->has_value(), false);
    auto post = cgiClassNameRule("KS_user_info_POST", "KS_Base");
    ASSERT_TRUE(post.ok());
    EXPECT_EQ((*post)->path, "user_info");
    EXPECT_EQ((*post)->method, "POST");
    auto get = cgiClassNameRule("KS_list_GET", "KS_Base");
    EXPECT_EQ((*get)->method, "GET");
    // Each name breaks a different part of the format: a method other than POST or GET, a prefix
    // other than "KS_", and no path between prefix and method.
    for (const char* bad : {"KS_list_PUT", "XY_list_GET", "KS_POST"}) {
        auto r = cgiClassNameRule(bad, "KS_Base");
        // Stops the test if a name is accepted, because the next line reads the error.
        ASSERT_FALSE(r.ok()) << bad;
        // The rule's own message has no "CGIParamsWrap: " in front; that prefix appears in the
        // exceptions thrown when a class is used.
        EXPECT_EQ(r.error().message, std::string("Class name[") + bad +
                                         "] isn't compatible with format: KS_(cgi path)_(POST|GET)");
    }
}

}  // namespace
