/*
 * Checks how URLs travel between our application, simulated other apps and the browser. An open
 * request goes from Application through the installed opener to AppRegistry, which picks the
 * receiver by scheme, hands the URL over and records the attempt. URLs for our own schemes come
 * back through the main run loop, so a test must run the loop before it looks at the delegate.
 * Application, AppRegistry and Pasteboard are shared state, so the fixture resets them before and
 * after each test.
 */
#include "platform/system/apps.h"

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/application.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Records what reaches the application's open-URL entry point.
class RecordingDelegate : public ApplicationDelegate {
public:
    struct Call {
        std::string url;
        std::string source;
        Value annotation;
        std::optional<std::string> payload;  // what the general pasteboard held when the URL arrived
    };
    std::optional<bool> openURL(Application&, const std::string& url, const std::string& source,
                                const Value& annotation) override {
        // The pasteboard is read during the call, so a test can prove that the answer was already
        // there when the URL arrived.
        calls.push_back({url, source, annotation, Pasteboard::general()->string()});
        return true;
    }
    std::vector<Call> calls;
};

// Implements only the older entry point.
class OldStyleDelegate : public ApplicationDelegate {
public:
    std::optional<bool> handleOpenURL(Application&, const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    std::vector<std::string> urls;
};

class AppsTest : public ::testing::Test {
protected:
    // The order matters: resetting Application removes its URL opener, so the opener and the
    // delegate are set only after the resets.
    void SetUp() override {
        clock = VirtualClock::installNew();
        Pasteboard::resetForTesting();
        // Pasteboards are stored below the test's temporary folder, so they do not mix with those
        // of another run.
        Pasteboard::setStoreFolder(dir / "Pasteboards");
        Application::shared().reset();
        AppRegistry::shared().reset();
        AppRegistry::shared().setOwnURLSchemes({"kestrel100", "nt7b15e2c90f4a6d31"});
        AppRegistry::shared().installUrlOpener();
        delegate = std::make_shared<RecordingDelegate>();
        Application::shared().setDelegate(delegate);
    }
    // Runs before the members are destroyed, so the temporary folder still exists while the
    // pasteboards are reset.
    void TearDown() override {
        Application::shared().reset();
        AppRegistry::shared().reset();
        Pasteboard::resetForTesting();
    }

    // Returns the app so that the test can give it a URL handler or read what it received.
    std::shared_ptr<SimulatedApp> install(std::string id, std::vector<std::string> schemes) {
        auto app = std::make_shared<SimulatedApp>(std::move(id), std::move(schemes));
        AppRegistry::shared().install(app);
        return app;
    }

    testsupport::TempDir dir;
    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<RecordingDelegate> delegate;
};

// A scheme must start with a letter and may go on with characters such as "+", "-" and "."; a
// space spoils it. Text without a valid scheme gives an empty string, not an error.
TEST(UrlSchemeTest, TheSchemeIsTheLowerCasedTextBeforeTheColon) {
    const std::pair<const char*, const char*> cases[] = {
        {"natapp://app/x/", "natapp"},   {"mjyOpensdkSSoLogin://SSoLogin/a", "mjyopensdkssologin"},
        {"line://msg/image/general", "line"}, {"a+b-c.d:rest", "a+b-c.d"},
        {"http://x", "http"},             {"", ""},
        {"://x", ""},                     {"1abc://x", ""},
        {"no scheme", ""},                {"ab cd://x", ""},
        {"plain", ""},
    };
    for (const auto& [url, scheme] : cases) EXPECT_EQ(urlScheme(url), scheme) << url;
}

TEST_F(AppsTest, OnlyRegisteredSchemesCanBeOpened) {
    install("com.natter", {"natapp", "natter"});
    install("jp.line", {"LINE"});
    const std::pair<const char*, bool> cases[] = {
        {"natapp://app/nt1/", true},
        {"NATTER://", true},            // schemes ignore letter case
        {"line://msg/text/hi", true},
        {"whatsapp://app", false},      // not installed
        {"http://example.com/", true},  // the browser
        {"https://example.com/", true},
        {"kestrel100://plapp/x/0", true},  // our own scheme
        {"mplazaopensdkapi://plapp", false},
        {"not a url", false},
        {"", false},
    };
    // Application only forwards the question, so both must give the same answer for every case.
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(Application::shared().canOpenURL(url), expected) << url;
        EXPECT_EQ(AppRegistry::shared().canOpenURL(url), expected) << url;
    }
    // Apps are removed by identifier, not by scheme, and their schemes go with them.
    AppRegistry::shared().uninstall("jp.line");
    EXPECT_FALSE(Application::shared().canOpenURL("line://msg/text/hi"));
}

TEST_F(AppsTest, AnOpenedURLReachesTheAppAndIsRecorded) {
    auto natter = install("com.natter", {"natapp"});
    LogCapture log;
    EXPECT_TRUE(Application::shared().openURL("natapp://app/nt7b15e2c90f4a6d31/sendreq/?"));
    EXPECT_EQ(natter->receivedURLs(), (std::vector<std::string>{"natapp://app/nt7b15e2c90f4a6d31/sendreq/?"}));

    // A failed attempt is recorded as well, with an empty app name, which is why three entries are
    // expected below.
    EXPECT_FALSE(Application::shared().openURL("whatsapp://send?text="));
    EXPECT_TRUE(Application::shared().openURL("https://example.com/a"));

    const auto& opened = AppRegistry::shared().openedURLs();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].url, "natapp://app/nt7b15e2c90f4a6d31/sendreq/?");
    EXPECT_EQ(opened[0].app, "com.natter");
    EXPECT_TRUE(opened[0].opened);
    EXPECT_EQ(opened[1].app, "");
    EXPECT_FALSE(opened[1].opened);
    // The record holds the browser's identifier, while the log line calls it just "browser".
    EXPECT_EQ(opened[2].app, kBrowserBundleIdentifier);
    EXPECT_EQ(log.messages("url"),
              (std::vector<std::string>{"open natapp://app/nt7b15e2c90f4a6d31/sendreq/? -> com.natter",
                                        "open whatsapp://send?text=: no app for the scheme \"whatsapp\"",
                                        "open https://example.com/a -> browser"}));
}

TEST_F(AppsTest, AnAppMayRefuseAURL) {
    auto picky = install("com.picky", {"picky"});
    // The handler's return value becomes the result of openURL.
    picky->setURLHandler([](SimulatedApp&, const std::string& url) { return url == "picky://yes"; });
    EXPECT_FALSE(Application::shared().openURL("picky://no"));
    EXPECT_TRUE(Application::shared().openURL("picky://yes"));
    // A refused URL was still delivered, so it counts among the received ones; only its record
    // says it was not opened.
    EXPECT_EQ(picky->receivedURLs().size(), 2u);
    EXPECT_FALSE(AppRegistry::shared().openedURLs()[0].opened);
}

// The messaging round trip: we put a request on a pasteboard and open the other app; it answers on the pasteboard and
// opens our scheme; our delegate hears of it from the run loop, never inside our own openURL call.
TEST_F(AppsTest, AnAppsAnswerReachesTheDelegateThroughTheRunLoop) {
    auto jy = install("com.jy", {"mjyOpensdkSSoLogin"});
    jy->setURLHandler([](SimulatedApp& app, const std::string& url) {
        std::string name = url.substr(url.rfind('/') + 1);
        auto board = Pasteboard::withName(name, false);
        // A missing board or one with other contents refuses the URL, so the successful openURL
        // below also proves that the request was found.
        if (!board || board->string() != "request") return false;
        board->setString("reply");
        Pasteboard::general()->setString("reply on the general pasteboard");
        // True here means only that the URL was accepted; the delegate gets it when the run loop
        // next runs.
        return app.openURLInApplication("kestrel100://plapp/x/0", Value("note"));
    });

    auto request = Pasteboard::withUniqueName();
    ASSERT_TRUE(request->setString("request").ok());
    ASSERT_TRUE(Application::shared().openURL("mjyOpensdkSSoLogin://SSoLogin/kestrel100/" + request->name()));
    EXPECT_TRUE(delegate->calls.empty());  // not yet: the answer comes from the run loop

    RunLoop::main().runUntilIdle();
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].url, "kestrel100://plapp/x/0");
    EXPECT_EQ(delegate->calls[0].source, "com.jy");
    EXPECT_EQ(delegate->calls[0].annotation, Value("note"));
    // This is the copy taken at arrival, so the app's pasteboard write came before the delivery.
    EXPECT_EQ(delegate->calls[0].payload, "reply on the general pasteboard");
    EXPECT_EQ(request->string(), "reply");
}

TEST_F(AppsTest, AnAppCannotOpenASchemeThatIsNotOurs) {
    auto other = install("com.other", {"other"});
    LogCapture log;
    EXPECT_FALSE(other->openURLInApplication("somebodyelse://x"));
    // Gives a wrongly queued URL the chance to arrive, so that the empty call list means
    // something.
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_EQ(log.messages("url").size(), 1u);
}

TEST_F(AppsTest, OurOwnSchemeComesBackToUs) {
    auto old = std::make_shared<OldStyleDelegate>();
    // Replaces the fixture's delegate with one that lacks the newer entry point; the URL must then
    // reach the older one.
    Application::shared().setDelegate(old);
    // Opening our own scheme succeeds at once, but delivery waits for the run loop, as it does for
    // a URL from another app.
    EXPECT_TRUE(Application::shared().openURL("nt7b15e2c90f4a6d31://platformId=natter"));
    EXPECT_TRUE(old->urls.empty());
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(old->urls, (std::vector<std::string>{"nt7b15e2c90f4a6d31://platformId=natter"}));
}

TEST_F(AppsTest, OurSchemesDefaultToTheMainBundles) {
    // Drops the schemes set by the fixture, after which the registry falls back to those of the
    // main bundle. The opener belongs to Application and stays installed.
    AppRegistry::shared().reset();
    EXPECT_EQ(AppRegistry::shared().ownURLSchemes(), Bundle::main().urlSchemes());
    for (const std::string& scheme : Bundle::main().urlSchemes())
        EXPECT_TRUE(Application::shared().canOpenURL(scheme + "://x")) << scheme;
    EXPECT_EQ(AppRegistry::shared().ownBundleIdentifier(), Bundle::main().bundleIdentifier());
}

TEST_F(AppsTest, InstallingAgainReplacesTheAppAndTheFirstInstalledWinsASharedScheme) {
    auto first = install("com.first", {"shared"});
    auto second = install("com.second", {"shared"});
    EXPECT_EQ(AppRegistry::shared().appForScheme("SHARED"), first);
    // The same identifier replaces the earlier entry, so the count stays 2. The replacement no
    // longer claims "shared", which therefore passes to the second app.
    auto replacement = install("com.first", {"other"});
    EXPECT_EQ(AppRegistry::shared().apps().size(), 2u);
    EXPECT_EQ(AppRegistry::shared().app("com.first"), replacement);
    EXPECT_EQ(AppRegistry::shared().appForScheme("shared"), second);
}

TEST_F(AppsTest, WithoutTheOpenerInstalledNothingOpens) {
    install("com.natter", {"natapp"});
    // Only the link between Application and the registry is cut. The app stays registered, so
    // installing the opener again is enough.
    Application::shared().reset();
    EXPECT_FALSE(Application::shared().canOpenURL("natapp://x"));
    AppRegistry::shared().installUrlOpener();
    EXPECT_TRUE(Application::shared().canOpenURL("natapp://x"));
}

}  // namespace
}  // namespace platform
