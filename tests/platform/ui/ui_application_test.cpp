/*
 * Drives the shared application object through launch, background, termination, windows, URLs,
 * memory warnings and background tasks, and compares what delegates, observers and the log
 * received. The application is one shared object, so delegates, openers and tasks set in a test
 * live on it until they are replaced or `reset()` is called. Events are gathered in plain string
 * lists, which lets a test check order as well as content. Delegate methods that answer with an
 * optional let the tests tell a refusal apart from a method that is not implemented.
 */
#include "ui_core_fixture.h"

#include "platform/foundation/notification_center.h"

using namespace platform;
using namespace uitest;

namespace {

class ApplicationTest : public UiCoreTest {
protected:
    // The handlers added by `observe` capture `this`, so they must be unregistered before the
    // fixture goes away, or a later post would write into a destroyed `heard`. The base teardown
    // runs last.
    void TearDown() override {
        for (auto t : tokens) NotificationCenter::defaultCenter().removeObserver(t);
        UiCoreTest::TearDown();
    }
    // Passes the shared application as the sender to listen to and appends names to `heard` in the
    // order they arrive, so one list can show the order across several notifications.
    void observe(const char* name) {
        tokens.push_back(NotificationCenter::defaultCenter().addObserver(
            nullptr, name, &Application::shared(), [this](const Notification& n) { heard.push_back(n.name); }));
    }
    std::vector<ObserverToken> tokens;
    std::vector<std::string> heard;
};

// Writes one word per callback into `calls`, and builds a real window during launch as an app
// would.
class RecordingDelegate : public ApplicationDelegate {
public:
    std::vector<std::string> calls;
    // Keeps the window alive after launch returns. The application does not own its windows, so a
    // local variable here would leave it without a key window.
    std::shared_ptr<Window> window_;
    bool answerLaunch = true;
    std::optional<bool> didFinishLaunching(Application& app, const Dictionary&) override {
        calls.push_back("launch");
        window_ = Window::make(Screen::main().bounds());
        window_->setRootViewController(std::make_shared<ViewController>());
        window_->makeKeyAndVisible();
        EXPECT_EQ(app.keyWindow(), window_);
        return answerLaunch;
    }
    void didBecomeActive(Application&) override { calls.push_back("active"); }
    void willResignActive(Application&) override { calls.push_back("resign"); }
    void didEnterBackground(Application&) override { calls.push_back("background"); }
    void willEnterForeground(Application&) override { calls.push_back("foreground"); }
    void willTerminate(Application&) override { calls.push_back("terminate"); }
};

TEST_F(ApplicationTest, LaunchAndLifecycleCallTheDelegateAndPostNotifications) {
    // Registration comes before `launch()`, since the first two notifications are posted during
    // that call.
    for (const char* n : {kApplicationDidFinishLaunchingNotification, kApplicationDidBecomeActiveNotification,
                          kApplicationWillResignActiveNotification, kApplicationDidEnterBackgroundNotification,
                          kApplicationWillEnterForegroundNotification, kApplicationWillTerminateNotification}) {
        observe(n);
    }
    auto delegate = std::make_shared<RecordingDelegate>();
    auto& app = Application::shared();
    app.setDelegate(delegate);
    EXPECT_TRUE(app.launch());
    EXPECT_EQ(app.state(), ApplicationState::Active);
    app.enterBackground();
    EXPECT_EQ(app.state(), ApplicationState::Background);
    app.enterForeground();
    EXPECT_EQ(app.state(), ApplicationState::Active);
    app.terminate();
    // "active" appears twice, once from launch and once from the return to the foreground.
    // Terminating from the active state adds just "terminate", with no "resign" or "background"
    // before it.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launch", "active", "resign", "background", "foreground",
                                                         "active", "terminate"}));
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "UIApplicationDidFinishLaunchingNotification", "UIApplicationDidBecomeActiveNotification",
                         "UIApplicationWillResignActiveNotification", "UIApplicationDidEnterBackgroundNotification",
                         "UIApplicationWillEnterForegroundNotification", "UIApplicationDidBecomeActiveNotification",
                         "UIApplicationWillTerminateNotification"}));
}

// Three sources of the answer: no delegate gives yes, a delegate that says false is obeyed, and a
// delegate that leaves the method out gives yes again. `reset()` between them lets the same shared
// object launch again.
TEST_F(ApplicationTest, LaunchAnswerComesFromTheDelegateOrDefaultsToYes) {
    auto& app = Application::shared();
    EXPECT_TRUE(app.launch());  // no delegate
    app.reset();
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->answerLaunch = false;
    app.setDelegate(delegate);
    EXPECT_FALSE(app.launch());
    app.reset();
    app.setDelegate(std::make_shared<ApplicationDelegate>());  // implements nothing
    EXPECT_TRUE(app.launch());
}

TEST_F(ApplicationTest, WindowsAreListedByLevelAndOneIsKey) {
    auto& app = Application::shared();
    auto main = makeWindow();
    auto alert = Window::make(Screen::main().bounds());
    alert->setWindowLevel(kWindowLevelAlert);
    alert->setHidden(false);
    auto overlay = Window::make(Screen::main().bounds());
    overlay->setHidden(false);
    auto never = Window::make(Screen::main().bounds());  // never shown: not listed
    // The order goes by level first: `alert` was shown before `overlay` but comes last because its
    // level is higher. `main` and `overlay` share the default level and keep the order in which
    // they were shown.
    EXPECT_EQ(app.windows(), (std::vector<std::shared_ptr<Window>>{main, overlay, alert}));
    EXPECT_EQ(app.keyWindow(), main);
    EXPECT_TRUE(main->isKeyWindow());
    alert->makeKeyWindow();
    EXPECT_EQ(app.keyWindow(), alert);
    EXPECT_FALSE(main->isKeyWindow());
    // This drops the last strong reference, as the list compared above was a temporary. The key
    // window becomes null and does not fall back to `main`.
    alert.reset();
    EXPECT_EQ(app.keyWindow(), nullptr);
    EXPECT_EQ(app.windows().size(), 2u);
}

TEST_F(ApplicationTest, StatusBarAndSmallSwitches) {
    auto& app = Application::shared();
    observe(kApplicationDidChangeStatusBarOrientationNotification);
    EXPECT_EQ(app.statusBarFrame(), Rect(0, 0, 320, 20));
    // Hiding the bar empties its frame and gives its 20 points back, so the application frame
    // grows to the whole screen.
    app.setStatusBarHidden(true);
    EXPECT_TRUE(app.statusBarFrame().isEmpty());
    EXPECT_EQ(Screen::main().applicationFrame(), Screen::main().bounds());
    app.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_TRUE(app.isMultitaskingSupported());
    // The log records changes, not calls: the second `true` changes nothing, so three calls leave
    // two lines.
    app.setNetworkActivityIndicatorVisible(true);
    app.setNetworkActivityIndicatorVisible(true);
    app.setNetworkActivityIndicatorVisible(false);
    EXPECT_EQ(log.messages("screen"), (std::vector<std::string>{"network activity on", "network activity off"}));
}

class FakeOpener : public UrlOpener {
public:
    std::vector<std::string> opened;
    bool canOpenURL(const std::string& url) override { return url.rfind("natapp:", 0) == 0; }
    bool openURL(const std::string& url) override {
        if (!canOpenURL(url)) return false;
        opened.push_back(url);
        return true;
    }
};

TEST_F(ApplicationTest, OpeningUrlsGoesThroughTheInstalledOpener) {
    auto& app = Application::shared();
    EXPECT_FALSE(app.canOpenURL("natapp://x"));  // nothing installed
    EXPECT_FALSE(app.openURL("natapp://x"));
    auto opener = std::make_shared<FakeOpener>();
    app.setUrlOpener(opener);
    EXPECT_TRUE(app.canOpenURL("natapp://x"));
    EXPECT_FALSE(app.canOpenURL("other://x"));
    EXPECT_TRUE(app.openURL("natapp://x"));
    EXPECT_FALSE(app.openURL("other://x"));
    EXPECT_EQ(opener->opened, std::vector<std::string>{"natapp://x"});
}

// When a delegate has both entry points, `openURL` wins and `handleOpenURL` is not called, which
// `seen` shows because either method would overwrite it. With just `handleOpenURL` its answer is
// passed on, false included, and with neither the URL is refused.
TEST_F(ApplicationTest, IncomingUrlPrefersTheFullEntryPointAndFallsBack) {
    class Both : public ApplicationDelegate {
    public:
        std::string seen;
        std::optional<bool> openURL(Application&, const std::string& url, const std::string& source,
                                    const Value&) override {
            seen = "open " + url + " from " + source;
            return true;
        }
        std::optional<bool> handleOpenURL(Application&, const std::string&) override {
            seen = "handle";
            return true;
        }
    };
    class HandleOnly : public ApplicationDelegate {
    public:
        std::optional<bool> handleOpenURL(Application&, const std::string& url) override { return url == "a://ok"; }
    };
    auto& app = Application::shared();
    auto both = std::make_shared<Both>();
    app.setDelegate(both);
    EXPECT_TRUE(app.handleIncomingURL("kestrel1://x", "com.other"));
    EXPECT_EQ(both->seen, "open kestrel1://x from com.other");
    app.setDelegate(std::make_shared<HandleOnly>());
    EXPECT_TRUE(app.handleIncomingURL("a://ok"));
    EXPECT_FALSE(app.handleIncomingURL("a://no"));
    app.setDelegate(std::make_shared<ApplicationDelegate>());
    EXPECT_FALSE(app.handleIncomingURL("a://ok"));
    // One log line for each of the four deliveries, the refused ones included.
    EXPECT_EQ(log.messages("url").size(), 4u);
}

TEST_F(ApplicationTest, MemoryWarningReachesEveryController) {
    class Counting : public ViewController {
    public:
        int warnings = 0;
        void didReceiveMemoryWarning() override { ++warnings; }
    };
    auto window = makeWindow();
    auto root = std::make_shared<Counting>();
    auto child = std::make_shared<Counting>();
    // The child is linked through the controller tree and not set on the window, so its count
    // shows that the warning travels down from the root. A count of exactly 1 also rules out a
    // double delivery.
    root->addChildViewController(child);
    window->setRootViewController(root);
    Application::shared().receiveMemoryWarning();
    EXPECT_EQ(root->warnings, 1);
    EXPECT_EQ(child->warnings, 1);
}

}  // namespace

TEST_F(ApplicationTest, BackgroundTasksEndByIdentifierAndExpireThroughTheirHandlers) {
    auto& app = Application::shared();
    std::vector<std::string> expired;
    // Declared before the handlers because these capture the variables by reference and read them
    // at expiry, when the identifiers have been assigned. A capture by value would keep the zeros.
    BackgroundTaskIdentifier first = 0, second = 0, third = 0;
    first = app.beginBackgroundTask([&] {
        expired.push_back("first");
        app.endBackgroundTask(first);
        app.endBackgroundTask(second);  // a handler that ends another task: that one's handler no longer runs
    });
    second = app.beginBackgroundTask([&] { expired.push_back("second"); });
    third = app.beginBackgroundTask([&] { expired.push_back("third"); });
    EXPECT_NE(first, kBackgroundTaskInvalid);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(app.runningBackgroundTaskCount(), 3u);

    app.endBackgroundTask(third);
    app.endBackgroundTask(third);  // no longer running: nothing
    app.endBackgroundTask(kBackgroundTaskInvalid);
    EXPECT_EQ(app.runningBackgroundTaskCount(), 2u);

    // `first` runs, ends itself and ends `second`, whose handler is then skipped, and `third` was
    // ended earlier. So `expired` holds one entry and no task remains.
    app.expireBackgroundTasks();
    EXPECT_EQ(expired, std::vector<std::string>{"first"});
    EXPECT_EQ(app.runningBackgroundTaskCount(), 0u);

    // A handler that does not end its task leaves it running; reset forgets it.
    app.beginBackgroundTask([&] { expired.push_back("stubborn"); });
    app.expireBackgroundTasks();
    EXPECT_EQ(app.runningBackgroundTaskCount(), 1u);
    app.reset();
    EXPECT_EQ(app.runningBackgroundTaskCount(), 0u);
    // Numbering goes on across `reset()`, so an old identifier cannot end a newer task by
    // accident. A null handler is accepted, and the last reset clears the task this line leaves
    // running.
    EXPECT_NE(app.beginBackgroundTask(nullptr), first);  // identifiers are not reused
    app.reset();
}
