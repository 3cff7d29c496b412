// Sending to the JY app through the session's script package: the share description, the natives' checks and
// pasteboards, the share URL read by the simulated JY app and its answer; the registration record; the preview and
// presence tasks against loopback servers on the virtual clock; the image fit.

#include "tests/jyconnect/jyconnect_fixture.h"

#include "JYApi/jy_api_datastore.h"
#include "JYApi/kestrel_api.h"
#include "JYApi/jy_api_fit_image.h"
#include "JYApi/jy_share.h"
#include "JYApi/jy_api_incoming.h"
#include "jyconnect/js_jy_api.h"
#include "jyconnect/jy_api_interface.h"
#include "jyconnect/jy_api_tasks.h"
#include "simulated_apps/sign_in_apps.h"

#include "platform/core/log.h"
#include "platform/graphics/context.h"
#include "platform/plist/keyed_archive.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/application.h"

namespace {

using jytest::JYConnectTest;
using simulated_apps::JYApp;

// A plain PNG of one colour. The scale of 1 makes the given size the size in pixels, which the
// checks of the fitted images depend on.
platform::Bytes picture(int width, int height, platform::Color colour = {0.8, 0.1, 0.1, 1}) {
    auto context = platform::BitmapContext::create(platform::Size{double(width), double(height)}, 1);
    context->setFillColor(colour);
    context->fillRect(platform::Rect{0, 0, double(width), double(height)});
    return *context->makeImage()->encodePng();
}

std::shared_ptr<SendMessageToJYReq> request(std::shared_ptr<JYApiObject> object) {
    return SendMessageToJYReq::reqWithContent(std::move(object));
}

// A running session with the real script package, for an application that owns both the callback
// scheme and the JY scheme. Tests send through sendReq and then let the run loop deliver whatever
// comes back.
class JYSend : public jytest::AppSessionTest {
protected:
    void SetUp() override {
        AppSessionTest::SetUp();
        setUpApplication({"kestrel101947263", "JY0613977F"});
        // Cleared before the session starts, so that a scheme found later was put there by the
        // session's own page and is not left over from another test.
        JYApiDatastore::instance().setScheme("");
        session_ = KestrelOAuth::initWithAppId("101947263", std::make_shared<KestrelSessionDelegate>());
        // Creating the session is what installs the shared script bridge; without it each send
        // would give -1 for the wrong reason.
        ASSERT_NE(KSOSDKJSBridge::shareInstance(), nullptr);
    }

    // The share script the last send evaluated.
    std::string lastShareScript(const platform::LogCapture& log) const {
        // Later matches overwrite earlier ones, which leaves the last script, or an empty string
        // if none ran. The search with position 0 accepts the call only at the start of a line.
        std::string last;
        for (const auto& line : log.messages("jyconnect")) {
            if (line.rfind("kestrel.share.shareMessageToJY(", 0) == 0) last = line;
        }
        return last;
    }

};

TEST_F(JYSend, AnImageShareReachesTheJYAppWithItsLargeDataAndTheAnswerComesBack) {
    // The argument chooses what the simulated app can do. In this file 1 means no share API, 2
    // means sharing without the general pasteboard, and 3 means that the general pasteboard is
    // accepted as well.
    auto jy = JYApp::install(2);
    platform::LogCapture log;
    const auto png = picture(8, 8);
    auto object = JYApiImageObject::objectWithData(png, png, "", "");
    // The result 0 says that the share was handed over. JY's own answer is a separate URL that
    // arrives once the run loop has turned.
    EXPECT_EQ(JYApiInterface::sendReq(request(object)), 0);

    const auto script = lastShareScript(log);
    // The picture itself is not in the script. The description carries a key into the data
    // manager, and the natives fetch the bytes with it. Note the types: message_type and cflag are
    // strings, shareType is a number.
    for (const char* part : {"\"object_type\":\"JYApiImageObject\"", "\"isUrlObject\":\"NO\"", "\"text_data\":\"\"",
                             "\"message_type\":\"5\"", "\"shareType\":0", "\"cflag\":\"0\"", "\"platform\":\"ios\"",
                             "\"key_ImageDataArray\":\"NSMutableDictionary_"}) {
        EXPECT_NE(script.find(part), std::string::npos) << part << " in " << script;
    }
    ASSERT_EQ(jy->shares().size(), 1u);
    const auto& share = jy->shares()[0];
    EXPECT_EQ(share.fields.get("callback_name"), platform::Value("JY0613977F"));
    EXPECT_EQ(share.fields.get("message_type"), platform::Value("5"));
    EXPECT_EQ(share.fields.get("object_type"), platform::Value("JYApiImageObject"));
    // With this JY app the share URL announces "0"; the app installed further down accepts the
    // general pasteboard and is sent "1".
    EXPECT_EQ(share.fields.get("generalpastboard"), platform::Value("0"));
    ASSERT_TRUE(share.largeData);
    EXPECT_EQ(share.largeData->get("previewimagedata"), platform::Value(png));
    EXPECT_EQ(share.largeData->get("file_data"), platform::Value(png));
    EXPECT_FALSE(share.largeData->contains("image_data_list"));
    // The script let go of the data it no longer needs.
    const auto key = script.substr(script.find("NSMutableDictionary_"));
    // The key is cut out of the logged script, up to its closing quote. A size of 0 shows that
    // nothing is held under it any more, so repeated sends do not pile up pictures.
    EXPECT_EQ(KestrelDataMgr::getInstance().objSize(key.substr(0, key.find('"'))), 0);

    // JY's answer reaches the application on its JY messaging scheme.
    settle();
    ASSERT_EQ(entry_->urls.size(), 1u);
    // The answer uses the application's JY scheme, the same value that travelled as callback_name,
    // and not the session's callback scheme.
    EXPECT_EQ(entry_->urls[0], "JY0613977F://response_from_jy?error=0&error_description=b2s=");

    // The Plaza button's flag travels; a JY app that takes the general pasteboard finds the data there.
    JYApp::install(3);
    // Installing again replaced the simulated app, so the new one is fetched from the registry.
    // Its list of shares starts empty, which is why one share is expected here and not two.
    auto plazaJY = std::dynamic_pointer_cast<JYApp>(platform::AppRegistry::shared().app(JYApp::kBundleIdentifier));
    object->setCflag(1);
    EXPECT_EQ(JYApiInterface::sendReq(request(object)), 0);
    EXPECT_NE(lastShareScript(log).find("\"cflag\":\"1\""), std::string::npos);
    ASSERT_EQ(plazaJY->shares().size(), 1u);
    EXPECT_EQ(plazaJY->shares()[0].fields.get("cflag"), platform::Value("1"));
    EXPECT_EQ(plazaJY->shares()[0].fields.get("generalpastboard"), platform::Value("1"));
    ASSERT_TRUE(plazaJY->shares()[0].largeData);
    // The receiver gets the same bytes whichever pasteboard carried them; the route alone depends
    // on the app.
    EXPECT_EQ(plazaJY->shares()[0].largeData->get("file_data"), platform::Value(png));
}

// A session delegate that also takes JY messages, as the editors are.
class Messaging : public KestrelSessionDelegate, public JYApiInterfaceDelegate {
public:
    std::vector<std::shared_ptr<JYBaseReq>> requests;
    std::vector<std::shared_ptr<JYBaseResp>> responses;
    // Both base classes have an Operation type of their own, and these two overloads keep them
    // apart. The session's operations are declined, while the JY messages are all taken.
    bool respondsTo(KestrelSessionDelegate::Operation) const override { return false; }
    bool respondsTo(JYApiInterfaceDelegate::Operation) const override { return true; }
    void onReq(const std::shared_ptr<JYBaseReq>& request) override { requests.push_back(request); }
    void onResp(const std::shared_ptr<JYBaseResp>& response) override { responses.push_back(response); }
};

// An application whose open-URL entry hands JY's URLs to JY messaging before the session class. This
// application's own entry does not (every URL goes to the session class), so the road is driven here.
class MessagingEntry : public platform::ApplicationDelegate {
public:
    // The delegate is held as a plain pointer and not owned, so whoever creates the entry has to
    // keep the delegate alive as long as URLs can arrive.
    explicit MessagingEntry(JYApiInterfaceDelegate* delegate) : delegate_(delegate) {}
    std::vector<std::string> handled;
    std::optional<bool> openURL(platform::Application&, const std::string& url, const std::string&,
                                const platform::Value&) override {
        // JY messaging is asked first, and a true result ends the matter. What it refuses goes on
        // to the session class, so sign-in replies still work.
        if (JYApiInterface::handleOpenURL(url, delegate_)) {
            handled.push_back(url);
            return true;
        }
        return KestrelOAuth::HandleOpenURL(url);
    }

private:
    JYApiInterfaceDelegate* delegate_;
};

TEST_F(JYSend, MessagesFromJYReachTheDelegateOfAnApplicationThatRoutesThem) {
    auto jy = JYApp::install(2);
    auto messaging = std::make_shared<Messaging>();
    auto entry = std::make_shared<MessagingEntry>(messaging.get());
    platform::Application::shared().setDelegate(entry);
    session_.reset();
    session_ = KestrelOAuth::initWithAppId("101947263", messaging);
    jy->shareAnswer = -2;
    jy->shareAnswerText = "busy";
    // The send reports 0 although JY is set to answer -2. That refusal reaches the application
    // later, through the delegate.
    EXPECT_EQ(JYApiInterface::sendReq(request(JYApiImageObject::objectWithData(picture(4, 4), std::nullopt, "", ""))), 0);
    ASSERT_TRUE(jy->sendView("你好", "Hi", "There"));
    // The JY share page, done in a browser, comes back on the session's callback scheme.
    const std::string page = "kestrel101947263://" + JYShareWebPage::signInPageHost() + "/share?#action=share&result=cancel";
    ASSERT_TRUE(platform::AppRegistry::shared().openURL(page));
    // The three URLs, JY's answer, its message and the page's result, are delivered to the
    // application here; the counts below are valid from this point on.
    settle();

    // Two of the three are responses, in the order in which they were opened. The page's
    // "result=cancel" is translated into a response with the result "-4" and a fixed description.
    ASSERT_EQ(messaging->responses.size(), 2u);
    EXPECT_EQ(messaging->responses[0]->type(), 2);
    EXPECT_EQ(messaging->responses[0]->result(), "-2");
    EXPECT_EQ(messaging->responses[0]->errorDescription(), "busy");
    EXPECT_EQ(messaging->responses[1]->result(), "-4");
    EXPECT_EQ(messaging->responses[1]->errorDescription(), "the user give up the current operation");
    ASSERT_EQ(messaging->requests.size(), 1u);
    auto show = std::dynamic_pointer_cast<ShowMessageFromJYReq>(messaging->requests[0]);
    ASSERT_NE(show, nullptr);
    auto text = std::dynamic_pointer_cast<JYApiTextObject>(show->message());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text() + "/" + text->title() + "/" + text->description(), "你好/Hi/There");
    // Every URL was taken by JY messaging, the page's too, although that one came on the session's
    // callback scheme; none fell through to the session class.
    EXPECT_EQ(entry->handled.size(), 3u);
    EXPECT_EQ(entry->handled.back(), page);

    // The session class itself leaves JY's messages to the scripts: nothing reaches JY messaging's delegate.
    KestrelOAuth::HandleOpenURL("JY0613977F://response_from_jy?error=0");
    EXPECT_EQ(messaging->responses.size(), 2u);
}

TEST_F(JYSend, TheScriptAnswersForEachRefusal) {
    const auto png = picture(4, 4);
    auto image = JYApiImageObject::objectWithData(png, png, "", "");
    // No JY app: 1. A JY app without the share API: 2.
    EXPECT_EQ(JYApiInterface::sendReq(request(image)), 1);
    JYApp::install(1);
    EXPECT_EQ(JYApiInterface::sendReq(request(image)), 2);
    auto jy = JYApp::install(2);

    struct Case {
        const char* name;
        std::shared_ptr<JYApiObject> object;
        int result;
    };
    // The empty second argument is the title. The link has an address, so the missing title is
    // what earns it the result 3.
    auto link = JYApiURLObject::objectWithURL<JYApiURLObject>("http://a.invalid/", "", "d", std::optional<platform::Bytes>(),
                                                               std::nullopt, 0);
    // 5,242,880 is 5 * 1024 * 1024, and the row uses one byte more, so it lies just past the
    // limit. Results differ by reason: 4 for unusable image data, 3 for the title, 5 for content
    // that cannot be sent.
    const std::vector<Case> cases = {
        {"image", image, 0},
        {"image without data", JYApiImageObject::objectWithData(platform::Bytes(), png, "", ""), 4},
        {"image over 5,242,880 bytes", JYApiImageObject::objectWithData(platform::Bytes(std::string(5242881, 'x')), png, "", ""), 4},
        {"link without title", link, 3},
        {"text", JYApiTextObject::objectWithText("hi"), 0},
        {"empty text", JYApiTextObject::objectWithText(""), 5},
        {"payment", std::make_shared<JYApiPayObject>(), 5},
    };
    for (const auto& c : cases) EXPECT_EQ(JYApiInterface::sendReq(request(c.object)), c.result) << c.name;
    // Of the seven rows only the picture and the text got through, so the refusals happened before
    // the JY app was opened.
    ASSERT_EQ(jy->shares().size(), 2u);
    EXPECT_EQ(jy->shares()[1].fields.get("text"), platform::Value("hi"));

    // An app not registered with JY: 6.
    JYApiDatastore::instance().setScheme("");
    EXPECT_EQ(JYApiInterface::sendReq(request(image)), 6);
    // A JY app that does not open the share URL: -1.
    JYApiDatastore::instance().setScheme("JY0613977F");
    jy->setURLHandler([](platform::SimulatedApp&, const std::string&) { return false; });
    // The app is installed and has the share API, yet the URL is not accepted; -1 keeps this apart
    // from the missing app (1) and the missing API (2).
    EXPECT_EQ(JYApiInterface::sendReq(request(image)), -1);
}

TEST_F(JYSend, ThePageReachesTheNativesByTheirRegisteredNames) {
    auto bridge = KSOSDKJSBridge::shareInstance();
    struct Case {
        const char* script;
        const char* answer;
    };
    const Case cases[] = {
        {"nativeApi.isRegistScheme()", "YES"},
        {"nativeApi.getJYScheme()", "JY0613977F"},
        {"nativeApi.getAppName()", JYApiDatastore::instance().appName().c_str()},
        {"nativeApi.checkJYApiURLMessage()", "NO"},
        {"nativeApi.resendUrlObjectSyncShare()", "123"},
        {"nativeApi.openURL('not a url')", "5"},
        {"nativeApi.openURL('mjy://')", "-1"},
        {"nativeApi.openH5JY('mjy://')", "1"},
        {"nativeApi.isLargeDataLengthLegal('text')", "YES"},
        {"nativeApi.appCanOpenURL(JSON.stringify({url: 'http://a.invalid/'}))", "YES"},
        {"JSON.parse(nativeApi.getSDKInfo()).sdkp", "i"},
        {"KestrelDataMgr.objSize('NSMutableDictionary_99999')", "0"},
        {"KestrelDataMgr.removeKeyFromDataMgr('nokey')", "false"},
        {"KestrelDataMgr.removeKeyFromDataMgr('NSMutableDictionary_99999')", "true"},
        {"KestrelDataMgr.removeObjectFromDataMgr('x')", "true"},
        {"KestrelDataMgr.addObjectInPastboard('NSMutableDictionary_99999')", "(null)"},  // the bridge's nil
    };
    // In the rows with a key that holds nothing, objSize answers 0 while removal still answers
    // true; true therefore does not prove that something was there.
    for (const auto& c : cases) EXPECT_EQ(bridge->evaluateJavascript(c.script), c.answer) << c.script;

    // A held object goes to the general pasteboard under its key's type.
    auto key = KestrelDataMgr::getInstance().addObjectInDataMgr(platform::Value(platform::Dictionary{{"a", "b"}}));
    ASSERT_TRUE(key);
    EXPECT_EQ(bridge->evaluateJavascript("KestrelDataMgr.addObjectInPastboard('" + *key + "')"),
              "com.kestrel.jyapi.data" + *key);
    // Putting the object on the pasteboard copies it and does not release it: the manager still
    // reports a size, and the script has to remove the key itself.
    EXPECT_NE(bridge->evaluateJavascript("KestrelDataMgr.objSize('" + *key + "')"), "0");
    EXPECT_EQ(bridge->evaluateJavascript("String(KestrelDataMgr.removeAllObject())"), "true");
    EXPECT_EQ(KestrelDataMgr::getInstance().objSize(*key), 0);
}

TEST_F(JYSend, RegistrationKeepsOneRecordPerBundle) {
    // The session's page registered the app when it started; registering again replaces the record.
    ASSERT_EQ(JYApiDatastore::instance().scheme(), "JY0613977F");
    EXPECT_TRUE(JYApi::registerPluginWithId("JY0613977F"));
    const auto plugins = JYApiDatastore::instance().registeredPlugins();
    // The bundle identifier decides which record is replaced. A second registration of the same
    // application leaves one record, not two.
    ASSERT_EQ(plugins.size(), 1u);
    ASSERT_NE(plugins[0], nullptr);
    EXPECT_EQ(plugins[0]->scheme, "JY0613977F");
    EXPECT_EQ(plugins[0]->bundleIdentifier, platform::Bundle::main().bundleIdentifier());
    EXPECT_EQ(plugins[0]->displayName, JYApiDatastore::instance().appName());
    EXPECT_LE(plugins[0]->iconFiles.size(), 2u);
    // Finding the text at position 0 with a search limited to that position is a prefix check; the
    // rest of the description is left open.
    EXPECT_EQ(plugins[0]->description().rfind("ApiVersion: 1\nscheme: JY0613977F\n", 0), 0u);

    // Another app's record stays beside ours.
    auto other = std::make_shared<JYPluginMetadata>();
    other->bundleIdentifier = "com.other";
    EXPECT_EQ(JYApiDatastore::instance().registerWithMetadata(other), 0);
    EXPECT_TRUE(JYApi::registerPluginWithId("JY0613977F"));
    // The third registration replaced our own record and left the other bundle's alone, so the
    // count stays at two.
    EXPECT_EQ(JYApiDatastore::instance().registeredPlugins().size(), 2u);
    EXPECT_EQ(JYApiDatastore::instance().registerWithMetadata(nullptr), -1);

    // The session hands the signed-in open id to JY messaging.
    session_->setOpenId(std::string("open-1"));
    EXPECT_EQ(JYApiDatastore::instance().openId(), "open-1");
}

TEST_F(JYSend, PasteboardsKeepTheirItemUnderTheirName) {
    auto& store = JYApiDatastore::instance();
    auto message = JYApiMessage::messageWithObject(JYApiTextObject::objectWithText("hi"), 5);
    EXPECT_EQ(store.setApiMessage(message), 0);
    // With false as second argument the pasteboard is not created by the lookup, so a non-null
    // result shows that setApiMessage made it.
    auto board = platform::Pasteboard::withName(kJYApiMessagePasteboard, false);
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->isPersistent());
    // The item is stored under a type equal to the pasteboard's name. Reader and writer have to
    // agree on this, or the message would not be found.
    EXPECT_EQ(board->pasteboardTypes(), std::vector<std::string>{kJYApiMessagePasteboard});
    ASSERT_NE(store.getApiMessage(), nullptr);
    EXPECT_EQ(store.getApiMessage()->type(), 5u);
    store.clearApiMessage();
    EXPECT_EQ(store.getApiMessage(), nullptr);

    JYApiAdItem item;
    item.setTitle("ad");
    EXPECT_EQ(store.setAdItemArray(std::vector<JYApiAdItem>{item, item}), 0);
    // The same item was stored twice and comes back as two entries; the array does not merge equal
    // ones.
    ASSERT_EQ(store.getAdItemArray().size(), 2u);
    EXPECT_EQ(store.getAdItemArray()[1]->title(), "ad");
    // Storing nullopt is the way to clear the list, and it counts as a success. Reading then gives
    // an empty list.
    EXPECT_EQ(store.setAdItemArray(std::nullopt), 0);
    EXPECT_TRUE(store.getAdItemArray().empty());

    // An array pasteboard whose item is no list reads as nothing; changes need a list.
    auto array = JYPasteboardMgr::instance().getArrayPasteboardByName("com.test.array");
    ASSERT_NE(array, nullptr);
    // A name is bound to one kind: once it is in use for an array, asking for an object pasteboard
    // of that name gives null.
    EXPECT_EQ(JYPasteboardMgr::instance().getObjectPasteboardByName("com.test.array"), nullptr);
    // A new array pasteboard has no list yet, which differs from having an empty one. Removal is
    // therefore refused, while the first addObject creates the list.
    EXPECT_FALSE(array->objectArray());
    EXPECT_FALSE(array->removeObjectAtIndex(0));
    EXPECT_TRUE(array->addObject(platform::Bytes("a")));
    // An absent object still takes a place in the list. That place has index 1, which the
    // replacement below fills, whereas index 5 lies outside and is refused.
    EXPECT_TRUE(array->addObject(std::nullopt));
    EXPECT_FALSE(array->replaceObjectAtIndex(5, platform::Bytes("b")));
    EXPECT_TRUE(array->replaceObjectAtIndex(1, platform::Bytes("b")));
    EXPECT_EQ(*array->objectArray(), (std::vector<JYDataArray::Entry>{platform::Bytes("a"), platform::Bytes("b")}));
    // Overwrites the item behind the manager's back with bytes that are no archived list. The
    // array must then read as absent and not as empty.
    ASSERT_TRUE(platform::Pasteboard::withName("com.test.array", false)->setData(platform::Bytes("junk"), "com.test.array"));
    EXPECT_FALSE(array->objectArray());
    EXPECT_EQ(JYPasteboardMgr::instance().getArrayPasteboardByName(""), nullptr);
}

// ---- tasks ----

class JYTasks : public JYSend {
protected:
    // A link share whose preview is at the URL; kept pending as the script's message.
    std::shared_ptr<JYApiMessage> pendingLink(const std::string& previewURL) {
        auto link = JYApiURLObject::objectWithURL<JYApiURLObject>("http://a.invalid/page", "Title", "Desc", previewURL,
                                                                   std::nullopt, 0);
        auto message = JYApiMessage::messageWithObject(link, 5);
        // The resend function takes no argument; it looks for the message in this slot of the
        // bridge's pool. A second call to this helper replaces what was pending.
        KSOSDKJSBridge::shareInstance()->setPoolObject(kShareToJYMessageSlot, message);
        return message;
    }
};

TEST_F(JYTasks, ThePreviewIsDownloadedAndTheShareResentOnce) {
    auto jy = JYApp::install(2);
    const auto png = picture(6, 6);
    // The picture is captured by value because the handler answers later, when the download asks
    // for it, and needs a copy that lives as long as the handler.
    startServer([png](const httplib::Request&, httplib::Response& res) { res.set_content(png.str(), "image/png"); });
    auto message = pendingLink(server_->baseURL() + "/preview.png");
    // 7 reports that a download task was started, 123 that there was nothing to do. The share
    // itself is still to come at this point.
    EXPECT_EQ(JSJYApi::js_resendUrlObjectSyncShare(), 7);
    settle();
    auto link = std::dynamic_pointer_cast<JYApiURLObject>(message->object());
    EXPECT_EQ(link->previewImageData(), png);
    // This mark is what limits the work to one attempt: the resent message becomes pending again,
    // and without the mark it would start another download.
    EXPECT_TRUE(message->isAssociatedWithTask());
    ASSERT_EQ(jy->shares().size(), 1u);
    EXPECT_EQ(jy->shares()[0].fields.get("object_type"), platform::Value("JYApiURLObject"));
    ASSERT_TRUE(jy->shares()[0].largeData);
    EXPECT_EQ(jy->shares()[0].largeData->get("previewimagedata"), platform::Value(png));
    // The resent message is pending again: its task has run, so nothing starts.
    EXPECT_EQ(JSJYApi::pendingMessage(), message);
    EXPECT_EQ(JSJYApi::js_resendUrlObjectSyncShare(), 123);
    // A single task can run at a time, so the slot has to be free again afterwards; otherwise
    // later tasks would be discarded.
    EXPECT_EQ(JYApiTask::runningTask(), nullptr);
    // A link that already has its preview, or has no preview URL, starts nothing.
    pendingLink("");
    EXPECT_EQ(JSJYApi::js_resendUrlObjectSyncShare(), 123);
}

TEST_F(JYTasks, ASilentServerResendsAfterFiveSeconds) {
    auto jy = JYApp::install(2);
    // The connection gets no reply from this listener, so neither success nor an error can end the
    // download, and the time limit alone brings the share out.
    testsupport::SilentListener silent;
    auto message = pendingLink(silent.url() + "preview.png");
    EXPECT_EQ(JSJYApi::js_resendUrlObjectSyncShare(), 7);
    // The clock is virtual, so no real time passes. At 4.9 seconds nothing may have been sent; the
    // further 0.1 below completes the five seconds.
    clock_->advance(4.9);
    EXPECT_TRUE(jy->shares().empty());
    EXPECT_NE(JYApiTask::runningTask(), nullptr);

    // A task posted while the slot is held is discarded.
    auto other = std::make_shared<JYApiTaskDownloadURLObjectPreviewData>(pendingLink(silent.url() + "other.png"));
    // Watches the second task without keeping it alive. After the local pointer is dropped, the
    // posted work is its last holder, so expiry shows that the task was let go and not queued.
    std::weak_ptr<JYApiTask> weakOther = other;
    other->postOnMainThread();
    other.reset();
    platform::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(weakOther.expired());

    clock_->advance(0.1);
    ASSERT_EQ(jy->shares().size(), 1u);
    EXPECT_TRUE(message->isAssociatedWithTask());
    // The share went out without a preview: the time limit gives up the picture, not the share.
    EXPECT_FALSE(std::dynamic_pointer_cast<JYApiURLObject>(message->object())->previewImageData());
    // The slot is released by work that is still in the run loop when the share has been sent, so
    // the loop is emptied before the slot is checked.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(JYApiTask::runningTask(), nullptr);
}

// Announces a single operation, the presence answer. The optional tells "not called" apart from an
// answer with an empty dictionary.
class Presence : public JYApiInterfaceDelegate {
public:
    std::optional<platform::Dictionary> heard;
    bool respondsTo(Operation operation) const override { return operation == Operation::isOnlineResponse; }
    void isOnlineResponse(const platform::Dictionary& statuses) override { heard = statuses; }
};

TEST_F(JYTasks, PresenceAsksTheConfiguredServer) {
    // One group for each id, in the order asked, closed by a semicolon. The last digit decides: 1
    // is "YES", 0 is "NO", and the third group with its 2 yields no entry.
    startServer(jytest::reply("xxxxxxxxxx1;xxxxxxxxxx0;xxxxxxxxxx2;"));
    platform::setEndpointOverride("presenceServer", server_->baseURL());
    Presence delegate;
    // The delegate is a plain pointer used when the reply arrives, so it has to live until settle
    // has returned.
    JYApiInterface::getJYUinOnlineStatues({"10001", "10002", "10003"}, &delegate);
    settle();
    ASSERT_TRUE(delegate.heard);
    EXPECT_EQ(*delegate.heard, (platform::Dictionary{{"10001", "YES"}, {"10002", "NO"}}));
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen().back().path, "/getonline");
    // Each id is followed by a colon, the last one too, and the list has no parameter name of its
    // own.
    EXPECT_EQ(seen().back().query, "Type=1&10001:10002:10003:");
}

TEST_F(JYTasks, TheUploadSendsTheFittedPreviewAndTakesTheURL) {
    auto jy = JYApp::install(2);
    startServer(jytest::reply("{\"ret\":0,\"result\":{\"url\":\"http://img.invalid/p.jpg\"}}"));
    platform::setEndpointOverride("shareImageServer", server_->baseURL());
    auto message = pendingLink("");
    auto link = std::dynamic_pointer_cast<JYApiURLObject>(message->object());
    // 300 x 200 exceeds the limit of 140 on both sides. The shorter side is scaled from 200 to
    // 140, factor 0.7, which makes the width 210; the middle 140 columns are kept.
    link->setPreviewImageData(picture(300, 200));
    // The task is created without a local owner, so the posted work has to keep it alive until the
    // upload is finished.
    std::make_shared<JYApiTaskUploadURLObjectPreviewData>(message)->postOnMainThread();
    settle();
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen().back().method, "POST");
    EXPECT_EQ(seen().back().path, "/jyconnectopen/upload_share_image");
    ASSERT_EQ(seen().back().parts.size(), 1u);
    EXPECT_EQ(seen().back().parts[0].name, "share_image");
    // The uploaded part is decoded again and measured, which shows that the fitted picture was
    // sent and not the original bytes.
    auto sent = platform::Image::decode(seen().back().parts[0].content);
    ASSERT_TRUE(sent);
    EXPECT_EQ((*sent)->pixelWidth(), 140);
    EXPECT_EQ((*sent)->pixelHeight(), 140);
    // The address from the server's reply is stored in the link, and the share is then resent with
    // it, once.
    EXPECT_EQ(link->previewImageURL(), "http://img.invalid/p.jpg");
    EXPECT_EQ(jy->shares().size(), 1u);

    // A preview that is no picture is dropped and the share resent without an upload.
    auto broken = pendingLink("");
    std::dynamic_pointer_cast<JYApiURLObject>(broken->object())->setPreviewImageData(platform::Bytes("not a picture"));
    // Remembers how many requests the server has had, so that the broken picture can be shown to
    // add none.
    const auto requests = seen().size();
    std::make_shared<JYApiTaskUploadURLObjectPreviewData>(broken)->postOnMainThread();
    settle();
    EXPECT_EQ(seen().size(), requests);
    // Removing the unreadable data lets the share go out without a preview; the recipient is not
    // handed bytes that are no picture.
    EXPECT_FALSE(std::dynamic_pointer_cast<JYApiURLObject>(broken->object())->previewImageData());
    EXPECT_EQ(jy->shares().size(), 2u);
    EXPECT_EQ(JYApiTask::runningTask(), nullptr);
}

// ---- image fit ----

TEST(JYApiFitImageToSize, AspectFillCutToTheLimits) {
    // 100 x 1000: the top third red, the middle green, the bottom blue.
    auto context = platform::BitmapContext::create(platform::Size{100, 1000}, 1);
    // The bands cover rows 0 to 399 in red, 400 to 599 in green and 600 to 999 in blue. Only the
    // green one is near the middle, so its colour tells where the cut was made.
    context->setFillColor({1, 0, 0, 1});
    context->fillRect(platform::Rect{0, 0, 100, 400});
    context->setFillColor({0, 1, 0, 1});
    context->fillRect(platform::Rect{0, 400, 100, 200});
    context->setFillColor({0, 0, 1, 1});
    context->fillRect(platform::Rect{0, 600, 100, 400});
    auto tall = context->makeImage();
    auto fitted = JYApiFitImageToSize(tall, 140, 140);
    ASSERT_NE(fitted, nullptr);
    // The width of 100 is under the limit, so the picture is neither enlarged nor reduced. Only
    // the height is cut: (1000 - 140) / 2 is 430, and rows 430 to 569 are all green.
    EXPECT_EQ(fitted->pixelWidth(), 100);
    EXPECT_EQ(fitted->pixelHeight(), 140);
    EXPECT_EQ(fitted->pixel(50, 0).g, 255) << "cut from the middle";
    EXPECT_EQ(fitted->pixel(50, 139).g, 255);

    // Turned a quarter: stored 1000 x 100, seen 100 x 1000.
    auto wide = platform::Image::decode(picture(1000, 100)).value()->withOrientation(platform::ImageOrientation::Left);
    // The limits apply to the picture as it is seen. Going by the stored 1000 x 100 would give a
    // result of 140 x 100 instead of the expected 100 x 140.
    auto fittedWide = JYApiFitImageToSize(wide, 140, 140);
    ASSERT_NE(fittedWide, nullptr);
    EXPECT_EQ(fittedWide->pixelWidth(), 100);
    EXPECT_EQ(fittedWide->pixelHeight(), 140);

    // Large on both sides: the shorter side comes down to its limit.
    auto big = platform::Image::decode(picture(300, 200)).value();
    auto fittedBig = JYApiFitImageToSize(big, 140, 140);
    ASSERT_NE(fittedBig, nullptr);
    // Scaling by 140 / 200 turns 300 x 200 into 210 x 140, and the width is then cut to 140; the
    // picture is not squeezed.
    EXPECT_EQ(fittedBig->pixelWidth(), 140);
    EXPECT_EQ(fittedBig->pixelHeight(), 140);

    auto small = platform::Image::decode(picture(80, 80)).value();
    // A picture within both limits is returned as the same object, not as a copy, so a caller may
    // not assume that the result is a new image.
    EXPECT_EQ(JYApiFitImageToSize(small, 140, 140), small);
    EXPECT_EQ(JYApiFitImageToSize(nullptr, 140, 140), nullptr);
    EXPECT_EQ(JYApiFitImageToSize(small, -1, 140), nullptr);
}

}  // namespace

// ---- the Plaza exchange through the session ----

namespace {

// The answer is set by each test: true takes the request, false declines it, and nullopt behaves
// like a delegate that lacks the operation. The counter shows whether the request arrived, which
// an unanswered one would not reveal.
class PlazaListener : public KestrelSessionDelegate {
public:
    std::optional<bool> answer;
    int requests = 0;
    std::optional<bool> onKestrelReq(const std::shared_ptr<KestrelBaseReq>& request) override {
        ++requests;
        EXPECT_EQ(request->arrMessage().size(), 1u);
        return answer;
    }
};

TEST_F(JYSend, APlazaRequestReachesTheSessionDelegateAndADeclineIsAnswered) {
    auto plaza = simulated_apps::PlazaApp::install(4);
    auto listener = std::make_shared<PlazaListener>();
    session_ = KestrelOAuth::initWithAppId("101947263", listener);
    const std::string type = "5b3655b863dd9eaaa6ad32623ae6c906";  // md5 of the bundle identifier
    // The pasteboard type is derived from this identifier. If it ever changed, the digest above
    // would no longer match, and this check says so before the others fail.
    ASSERT_EQ(platform::AppRegistry::shared().ownBundleIdentifier(), "com.avatar.maker");

    listener->answer = true;
    ASSERT_TRUE(plaza->sendRequest("hello"));
    // The request already lies on the pasteboard while its URL is still under way; the run loop
    // has to turn before the session reads it.
    EXPECT_TRUE(platform::Pasteboard::general()->dataForPasteboardType(type));
    settle();
    EXPECT_EQ(listener->requests, 1);
    EXPECT_FALSE(platform::Pasteboard::general()->dataForPasteboardType(type)) << "read and removed";
    EXPECT_TRUE(plaza->answers().empty());

    // A delegate without the operation takes the request: nothing goes back.
    listener->answer = std::nullopt;
    ASSERT_TRUE(plaza->sendRequest("unasked"));
    settle();
    EXPECT_EQ(listener->requests, 2);
    EXPECT_FALSE(platform::Pasteboard::general()->dataForPasteboardType(type)) << "read and removed";
    EXPECT_TRUE(plaza->answers().empty());

    // A delegate that declines sends the Plaza app a response to that very request with the code -1; a request it
    // handles after that gets nothing back again.
    listener->answer = false;
    ASSERT_TRUE(plaza->sendRequest("again"));
    settle();
    EXPECT_EQ(listener->requests, 3);
    ASSERT_EQ(plaza->answers().size(), 1u);
    // The URL carries no content, just the name of the pasteboard and the type under which the
    // response waits. The same type serves both directions, so the request has to be removed
    // before the response is laid there.
    EXPECT_EQ(plaza->answers()[0].url,
              "kestrelapi.plaza.reqContent://kKestrlReqContent/kKestrelRespContent?kPastboardName=general&kPastboardType=" +
                  type);
    ASSERT_TRUE(plaza->answers()[0].archive);
    // The archive's root lies under the key "object". The cast fails, and the check with it, if
    // another class was archived.
    auto response = std::dynamic_pointer_cast<KestrelApiResp>(
        platform::unarchiveObject(plaza->answers()[0].archive->view(), "object"));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->nRetCode(), -1);
    // The response contains the whole request, which lets the Plaza app see what was declined; the
    // text "again" shows that it is the latest request and not one of the two before it.
    ASSERT_NE(response->objReq(), nullptr);
    ASSERT_EQ(response->objReq()->arrMessage().size(), 1u);
    auto text = std::dynamic_pointer_cast<KestrelTextMessageObjV1>(response->objReq()->arrMessage()[0]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->sText(), "again");

    listener->answer = true;
    ASSERT_TRUE(plaza->sendRequest("handled"));
    settle();
    EXPECT_EQ(listener->requests, 4);
    EXPECT_EQ(plaza->answers().size(), 1u) << "a handled request is not answered";
}

// The page hands a URL back to the session ("jsCallHandleOpenURLByOAuth"): a Plaza request reaches the session
// delegate through the exchange, as an incoming URL does, and leaves the pasteboard.
TEST_F(JYSend, APlazaRequestThePageHandsBackReachesTheSessionDelegate) {
    auto plaza = simulated_apps::PlazaApp::install(4);
    auto listener = std::make_shared<PlazaListener>();
    listener->answer = true;
    session_.reset();
    session_ = KestrelOAuth::initWithAppId("101947263", listener);
    const std::string type = "5b3655b863dd9eaaa6ad32623ae6c906";
    ASSERT_TRUE(plaza->sendRequest("from the page"));
    // A precondition: without the request on the pasteboard, its absence further down would say
    // nothing about who removed it.
    ASSERT_TRUE(platform::Pasteboard::general()->dataForPasteboardType(type));
    // The page hands the URL over in escaped form, so the session has to decode it before scheme,
    // path and query can be recognised.
    const std::string escaped =
        "kestrel101947263%3A%2F%2FkKestrlReqContent%2FkKestrelReqContent%3FkPastboardName%3Dgeneral%26kPastboardType%3D" +
        type;
    EXPECT_EQ(session_->jsCallHandleOpenURLByOAuth(platform::Dictionary{{"urlStr", escaped}}), "YES");
    // Counted before the run loop turns, so the request was delivered inside the call itself and
    // not by the URL that arrives later.
    EXPECT_EQ(listener->requests, 1);
    EXPECT_FALSE(platform::Pasteboard::general()->dataForPasteboardType(type)) << "read and removed";
    settle();  // the URL itself arrives afterwards and finds nothing left
    EXPECT_EQ(listener->requests, 1);
    EXPECT_TRUE(plaza->answers().empty());
}

TEST_F(JYSend, ThePageAsksWhetherAURLBelongsToTheExchange) {
    auto plaza = simulated_apps::PlazaApp::install(4);
    auto listener = std::make_shared<PlazaListener>();
    listener->answer = true;
    session_.reset();
    session_ = KestrelOAuth::initWithAppId("101947263", listener);
    // The bridge is fetched after the new session exists, because the fixture's session and its
    // page were given up above.
    auto bridge = KSOSDKJSBridge::shareInstance();
    ASSERT_NE(bridge, nullptr);
    const std::string type = "5b3655b863dd9eaaa6ad32623ae6c906";
    const std::string exchange =
        "kestrel101947263://kKestrlReqContent/kKestrelReqContent?kPastboardName=general&kPastboardType=" + type;
    // The request lies on the pasteboard; its URL is still on its way to the application.
    ASSERT_TRUE(plaza->sendRequest("judge"));
    struct Case {
        std::string argument;
        const char* answer;
    };
    // "YES" leaves the URL to the page, "NO" means the page has nothing to do. The exchange row
    // must stay last: asking about it consumes the request, and the rows before it must not touch
    // the pasteboard.
    const Case cases[] = {
        {"{}", "NO"},                                          // no URL at all
        {"{urlStr: 'no url'}", "NO"},                          // no scheme: no URL
        {"{urlStr: 'https://elsewhere.invalid/x'}", "YES"},    // the page's to handle
        {"{urlStr: 'kestrel101947263://plapp/x/0'}", "YES"},   // a reply, not the exchange
        {"{urlStr: '" + exchange + "'}", "NO"},                // taken by the exchange
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bridge->evaluateJavascript("openApi.handleOpenUrlJudge(JSON.stringify(" + c.argument + "))"), c.answer)
            << c.argument;
    }
    // A single request after five questions. Judging the exchange URL is not a mere query: it
    // delivers the request to the delegate at once.
    EXPECT_EQ(listener->requests, 1);
    EXPECT_FALSE(platform::Pasteboard::general()->dataForPasteboardType(type)) << "read and removed";
    settle();  // the URL arrives afterwards and finds nothing left
    // The real URL finds an empty pasteboard and is not counted again, so a request that is both
    // judged and opened reaches the delegate once.
    EXPECT_EQ(listener->requests, 1);
    EXPECT_TRUE(plaza->answers().empty());
}

}  // namespace
