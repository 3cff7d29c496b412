// The control script's `app jy|plaza ACTION [TEXT]` on the simulated JY and Plaza apps: the URLs each action opens
// in the application, the JY app's share answer, and the errors of a wrong app or action.

#include "simulated_apps/sign_in_apps.h"

#include "platform/runloop/run_loop.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/application.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// Drives the simulated JY and Plaza apps through their script actions and checks what reaches the
// application. An action or a share answer opens a URL in one of the application's own schemes;
// the registry's opener passes it on, and this delegate records it and reports it as handled.
// Delivery waits for the main run loop, so the tests read the list through delivered(), which
// drains the loop first. The registry, the pasteboards and the application are shared objects, so
// the fixture resets them around each test.
class Heard : public platform::ApplicationDelegate {
public:
    std::vector<std::string> urls;
    std::optional<bool> openURL(platform::Application&, const std::string& url, const std::string&,
                                const platform::Value&) override {
        urls.push_back(url);
        return true;
    }
};

class AppActions : public ::testing::Test {
protected:
    void SetUp() override {
        platform::AppRegistry::shared().reset();
        platform::Pasteboard::resetForTesting();
        platform::Pasteboard::setStoreFolder(dir_.path() / "pasteboards");
        platform::AppRegistry::shared().setOwnURLSchemes({"kestrel101947263", "JY0613977F"});
        platform::AppRegistry::shared().installUrlOpener();
        platform::Application::shared().setDelegate(heard_);
    }
    // Runs before the members are destroyed, so the pasteboards are reset while the temporary
    // folder's owner still exists.
    void TearDown() override {
        platform::Application::shared().reset();
        platform::AppRegistry::shared().reset();
        platform::Pasteboard::resetForTesting();
    }
    // Returns the whole list since the test began, not just what is new, so callers compare totals
    // or look at the last entry.
    std::vector<std::string> delivered() {
        platform::RunLoop::main().runUntilIdle();
        return heard_->urls;
    }

    testsupport::TempDir dir_;
    std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

TEST_F(AppActions, TheJYAppSendsItsRequestsAndAnswersSharesAsTold) {
    auto jy = simulated_apps::JYApp::install(2);
    ASSERT_TRUE(simulated_apps::runSimulatedAppAction("jy", "view", "你好").ok());
    ASSERT_TRUE(simulated_apps::runSimulatedAppAction("jy", "pick", "").ok());
    // The text travels in file_data as base64 of its UTF-8 bytes: two characters of three bytes
    // each make six bytes, hence eight base64 characters and no padding.
    EXPECT_EQ(delivered(), (std::vector<std::string>{
                               "JY0613977F://request_from_jy/view?file_type=text&title=VGl0bGU=&description=RGVzYw=="
                               "&file_data=5L2g5aW9",
                               "JY0613977F://request_from_jy/pick?src_type=app"}));

    // A share is answered with the code set; "none" keeps the app silent.
    ASSERT_TRUE(simulated_apps::runSimulatedAppAction("jy", "answer", "-2").ok());
    // callback_name gives the scheme the answer comes back on, and the escaped space in the title
    // arrives decoded in the recorded share.
    ASSERT_TRUE(platform::AppRegistry::shared().openURL("mjyapi://share/to_jy?callback_name=JY0613977F&title=a%20b"));
    ASSERT_EQ(jy->shares().size(), 1u);
    EXPECT_EQ(jy->shares()[0].fields.get("title"), platform::Value("a b"));
    EXPECT_FALSE(jy->shares()[0].largeData);
    EXPECT_EQ(delivered().back(), "JY0613977F://response_from_jy?error=-2&error_description=b2s=");
    ASSERT_TRUE(simulated_apps::runSimulatedAppAction("jy", "answer", "none").ok());
    ASSERT_TRUE(platform::AppRegistry::shared().openURL("mjyapi://share/to_jy?callback_name=JY0613977F"));
    // Two requests and one answer make three; the second share was accepted but added no URL.
    EXPECT_EQ(delivered().size(), 3u);

    ASSERT_TRUE(simulated_apps::runSimulatedAppAction("jy", "uninstall", "").ok());
    EXPECT_EQ(platform::AppRegistry::shared().app(simulated_apps::JYApp::kBundleIdentifier), nullptr);
}

TEST_F(AppActions, ThePlazaAppPutsItsRequestOnTheGeneralPasteboard) {
    simulated_apps::PlazaApp::install(4);
    ASSERT_TRUE(simulated_apps::runSimulatedAppAction("plaza", "request", "hello").ok());
    const auto urls = delivered();
    ASSERT_EQ(urls.size(), 1u);
    // The type is not known beforehand, so it is cut from the URL: the text after the last equals
    // sign, as kPastboardType comes last. Without such a sign, npos + 1 wraps to 0, the whole URL
    // becomes the type and the next comparison fails.
    const std::string type = urls[0].substr(urls[0].rfind('=') + 1);
    EXPECT_EQ(urls[0], "kestrel101947263://kKestrlReqContent/kKestrelReqContent?kPastboardName=general&kPastboardType=" + type);
    // Shows that the type named in the URL is one the general pasteboard really holds data for.
    EXPECT_TRUE(platform::Pasteboard::general()->dataForPasteboardType(type));
}

TEST_F(AppActions, WrongAppsAndActionsAreErrors) {
    struct Case {
        const char* app;
        const char* action;
        const char* text;
        const char* message;
    };
    // These run before an app is installed: with JY present, "pick" with an empty text succeeds,
    // as the first test shows.
    const Case cases[] = {
        {"chirp", "pick", "", "unknown app \"chirp\" (jy or plaza)"},
        {"jy", "pick", "", "the jy app is not installed"},
    };
    for (const auto& c : cases) {
        auto done = simulated_apps::runSimulatedAppAction(c.app, c.action, c.text);
        ASSERT_FALSE(done.ok()) << c.app;
        EXPECT_EQ(done.error().message, c.message);
    }
    // With both apps installed, the failures below come from the action or its text: an empty text
    // where one is needed, an answer that is neither a number nor "none", or an action the app
    // does not have.
    simulated_apps::JYApp::install(2);
    simulated_apps::PlazaApp::install(4);
    for (const auto& [app, action, text] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"jy", "view", ""}, {"jy", "answer", "x1"}, {"jy", "frobnicate", ""}, {"plaza", "request", ""},
             {"plaza", "pick", ""}}) {
        EXPECT_FALSE(simulated_apps::runSimulatedAppAction(app, action, text).ok()) << app << " " << action;
    }
}

}  // namespace
