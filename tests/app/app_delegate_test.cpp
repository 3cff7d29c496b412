// The launch of the application delegate, the guide decision and the incoming URLs, run in this process.

#include "app/app_delegate.h"

#include "app/cell_info.h"
#include "app/guide_pages_view_controller.h"
#include "app/history_file.h"
#include "app/ignore_ssl.h"
#include "app/progress_hud.h"
#include "app_fixture.h"
#include "jyconnect/kestrel_oauth.h"
#include "natter/app_communicate_data.h"
#include "natter/natter_api_util.h"
#include "natter/nt_api.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_faults.h"
#include "platform/graphics/image.h"
#include "platform/plist/property_list.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/alert_view.h"
#include "share/client/ravazivu_data.h"
#include "share/platforms/handoff_handlers.h"
#include "share/platforms/share_config.h"
#include "tests/support/share_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

using namespace platform;

namespace {

// Puts the process-wide state that a launch touches back to a known start around each test:
// pasteboards, Natter registration and caches, share client, URL handlers and the shared guide.
// These are reached through static calls, so tests run in one process would otherwise see what an
// earlier launch left.
class AppDelegateTest : public apptest::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Pasteboard::resetForTesting();
        // Set after the pasteboard reset, so the reset cannot undo it. The boards then lie under
        // the test's own home folder, where FirstLaunchInOrder reads the registration record back.
        Pasteboard::setStoreFolder(home.path() / "pasteboards");
        NTApi::resetForTesting();
        NatterApiUtil::resetCachesForTesting();
        testsupport::resetShareClient();
        KestrelOAuth::removeOpenURLHandlers();
    }
    void TearDown() override {
        // Handlers go first. A handler may hold references to locals of the test body, as the one
        // in EveryIncomingUrlGoesToTheSession does with `seen`, and those locals are already gone
        // when TearDown runs.
        KestrelOAuth::removeOpenURLHandlers();
        GuidePagesViewController::discardSharedGuide();
        AppTest::TearDown();
        NTApi::resetForTesting();
        Pasteboard::resetForTesting();
    }

    // The delegate is set before the launch, so that the shared application has it to call. The
    // turn run afterwards lets work queued by the launch happen before the caller looks at the
    // result. The check is an EXPECT because a fatal ASSERT cannot be used in a function that
    // returns a value.
    std::shared_ptr<AppDelegate> launch() {
        auto delegate = std::make_shared<AppDelegate>();
        Application::shared().setDelegate(delegate);
        EXPECT_TRUE(Application::shared().launch());
        runTurn();
        return delegate;
    }

    // "category: message" lines, in order.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& line : log.lines()) out.push_back(line.category + ": " + line.message);
        return out;
    }
    // Callers pass only the end of the message, such as "show", "no guide" or the long "none, as
    // ..." text, and the fixed start is added here.
    bool sawGuideDecision(const std::string& decision) const {
        return logged("launch", "guide decision: " + decision);
    }
};

TEST_F(AppDelegateTest, FirstLaunchInOrder) {
    auto delegate = launch();
    // These lines must appear in this order, but other lines may stand between them, so a new log
    // line elsewhere in the launch does not break the test.
    const std::vector<std::string> expected = {
        "launch: first launch: everLaunched and firstLaunch set",
        "launch: home screen ViewController2 nib=ViewController2_i5",
        "history: seeded 5 records",
        "screen: root ViewController2 nib=ViewController2_i5",
        "launch: guide decision: show",
        "natter: registerApp nt7b15e2c90f4a6d31 description \"1.0\"",
        "share: platform instagram switched on (share type 27)",
        "share: platform tumblr switched on (share type 28)",
        "share: platform whatsapp switched on (share type 29)",
        "share: platform line switched on (share type 30)",
    };
    auto all = lines();
    // Index of the first line not yet passed. If one wanted line is found at index 2, the search
    // for the next starts at 3, so a line logged too early is not found and one line cannot serve
    // for two entries.
    std::size_t at = 0;
    for (const auto& want : expected) {
        auto found = std::find(all.begin() + static_cast<std::ptrdiff_t>(at), all.end(), want);
        // Has to be fatal: with `found` at the end, `at` would become one more than the number of
        // lines and the next search would start beyond the end of the vector.
        ASSERT_NE(found, all.end()) << "missing or out of order: " << want;
        at = static_cast<std::size_t>(found - all.begin()) + 1;
    }

    // The window is an optional, so it must be known to hold a value before the next line
    // dereferences it.
    ASSERT_TRUE(delegate->window().has_value());
    auto window = *delegate->window();
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(window->frame(), Screen::main().bounds());
    EXPECT_EQ(window->rootViewController(), delegate->viewController2());
    EXPECT_TRUE(Application::shared().applicationSupportsShakeToEdit());

    auto defaults = UserDefaults::standard();
    EXPECT_TRUE(defaults->boolForKey("everLaunched"));
    EXPECT_TRUE(defaults->boolForKey("firstLaunch"));
    // The launch shows the guide but stores no version for it, so a guide that was shown and not
    // completed leaves this key absent. The last row of LaterLaunches starts from that state.
    EXPECT_TRUE(defaults->object("versions").isNull());
    EXPECT_EQ(history_file::readFileCount(), 5);

    EXPECT_EQ(NTApi::registeredAppId(), "nt7b15e2c90f4a6d31");
    {
        // The registration record the Natter app reads, with the launch's description.
        auto board = Pasteboard::withName("natter_register", false);
        ASSERT_TRUE(board);
        // The view points into a temporary that lives only until the end of this statement, so the
        // bytes have to be parsed in the same statement that fetches them.
        auto record = readPropertyList(board->dataForPasteboardType("content").value_or(Bytes()).view());
        ASSERT_TRUE(record.ok());
        EXPECT_EQ((*record)["nt7b15e2c90f4a6d31"]["appDescriptionSDK"], Value("1.0"));
    }
    EXPECT_EQ(RAVazivuData::appKey(), "9ca1bc65416c6d69b6af3437");
    // Arrays are compared in order. The last four names are the platforms whose "switched on"
    // lines are expected above, in the same sequence, after the nine that come before them.
    EXPECT_EQ(RAVazivuConfigInternal::shareInstance().snsPlatformNames(),
              (platform::Array{"sina", "kestrel", "plaza", "renren", "douban", "email", "sms", "facebook", "twitter",
                               "instagram", "tumblr", "whatsapp", "line"}));
    EXPECT_FALSE(RAVazivuInstagramHandler::shareInstance()->isScale());
    EXPECT_EQ(RAVazivuInstagramHandler::shareInstance()->color(), Color::black());
}

TEST_F(AppDelegateTest, GuideDecision) {
    struct Case {
        bool firstLaunch;
        Value stored;
        bool show;
    };
    // The current version is "1.0" for all rows. The first row shows that a raised firstLaunch
    // outweighs an equal stored version. With the flag down, only a stored text equal to the
    // current version keeps the guide away, so the number 1 does not count as a match.
    const Case cases[] = {
        {true, Value("1.0"), true},        // the guide was never completed
        {false, Value("1.0"), false},      // completed for this version
        {false, Value("0.9"), true},       // completed for an older version
        {false, Value(), true},            // no version stored
        {false, Value(std::int64_t(1)), true},  // not a text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppDelegate::shouldShowGuide(c.firstLaunch, c.stored, "1.0"), c.show);
    }
}

TEST_F(AppDelegateTest, LaterLaunches) {
    struct Case {
        const char* name;
        bool firstLaunch;
        // An empty optional means that the key must be absent, which is a different case from an
        // empty text.
        std::optional<std::string> versions;
        const char* decision;
    };
    const Case cases[] = {
        {"guide completed for this version", false, "1.0", "no guide"},
        {"guide completed for an older version", false, "0.9", "show"},
        {"guide left without its button", true, std::nullopt, "show"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto defaults = UserDefaults::standard();
        // With everLaunched already true the launch does not take its first-launch path, which
        // would set firstLaunch itself and overwrite the value the row has chosen.
        ASSERT_TRUE(defaults->setBool("everLaunched", true).ok());
        ASSERT_TRUE(defaults->setBool("firstLaunch", c.firstLaunch).ok());
        if (c.versions) ASSERT_TRUE(defaults->setString("versions", *c.versions).ok());
        else ASSERT_TRUE(defaults->removeObject("versions").ok());
        // The second and third rows both expect "show". Without clearing, the second row's line
        // would satisfy the check of the third even if that launch decided nothing.
        log.clear();
        launch();
        EXPECT_TRUE(sawGuideDecision(c.decision));
        EXPECT_FALSE(logged("launch", "first launch: everLaunched and firstLaunch set"));
        EXPECT_EQ(defaults->boolForKey("firstLaunch"), c.firstLaunch);  // the launch leaves it alone
        // Takes this row's launch down before the next: the application is reset, the shared guide
        // dropped, and a turn run for what is still queued. Otherwise the next launch would start
        // on top of the old one.
        Application::shared().reset();
        GuidePagesViewController::discardSharedGuide();
        runTurn();
    }
}

// No launch decision is taken from a call on the user defaults that failed. On a home that had seen the guide:
// - a look at the preferences (a stat) that fails, even with EIO or EACCES, only says that the file is to be read: the
//   read that follows finds the guide seen, so no first launch and no guide;
// - a read that fails once is made again at the launch's first look, and the guide does not show;
// - while every read fails (out of descriptors, the device's failure, a refused permission on the file, a folder on
//   the way that cannot be opened), the launch marks nothing and shows no guide, saying why, and the file stays as it
//   was: nothing is set aside and nothing written.
// Once the file can be read, a change is written to it with everything it held, and the next launch shows no guide.
TEST_F(AppDelegateTest, ALaunchDecidesNothingFromUserDefaultsItCouldNotRead) {
    const auto path = UserDefaults::standardPath();
    {
        auto defaults = UserDefaults::standard();
        // The state of a home that has finished the guide. The version comes from the bundle
        // instead of a literal, so it equals what the launch compares with, and "no guide" is the
        // right answer whenever the file can be read.
        ASSERT_TRUE(defaults->setObjects({{"everLaunched", Value(true)}, {"firstLaunch", Value(false)},
                                          {"versions", Value(Bundle::main().shortVersion())}})
                        .ok());
    }
    struct Case {
        const char* what;
        // A closure, so that the fault is planted when the row runs and not when the table is
        // built. The loop calls it after dropping the cached defaults and just before the launch.
        std::function<void()> plant;
        std::string reason;  // said while every read fails; empty: a read at the launch succeeds
    };
    // Builds the reason from the file's path and the system's text for the error code. The loop
    // puts it inside the longer guide decision line, so a row fails if the launch reports another
    // path or another error.
    const auto cannotRead = [&](int code) { return "cannot read " + path.string() + ": " + std::strerror(code); };
    // The last argument of plantFileFault tells the two groups apart: 1 makes a single call fail,
    // so a retry succeeds, while 1000 stands for "every", being far more tries than a launch is
    // expected to make.
    const Case cases[] = {
        {"one failed open, out of descriptors", [&] { plantFileFault(path, FileFaultAt::Open, EMFILE, 1); }, ""},
        {"one failed look, EIO", [&] { plantFileFault(path, FileFaultAt::Look, EIO, 1); }, ""},
        {"one failed look, EACCES", [&] { plantFileFault(path, FileFaultAt::Look, EACCES, 1); }, ""},
        {"every open, out of descriptors", [&] { plantFileFault(path, FileFaultAt::Open, EMFILE, 1000); },
         cannotRead(EMFILE)},
        {"every look and open, EIO",
         [&] {
             // The look and the open both have to fail here. A failing look alone only sends the
             // launch on to read the file, as the single-look rows show, and that read would
             // succeed.
             plantFileFault(path, FileFaultAt::Look, EIO, 1000);
             plantFileFault(path, FileFaultAt::Open, EIO, 1000);
         },
         cannotRead(EIO)},
        {"every look and read, EIO",
         [&] {
             plantFileFault(path, FileFaultAt::Look, EIO, 1000);
             plantFileFault(path, FileFaultAt::Read, EIO, 1000);
         },
         cannotRead(EIO)},
        {"every open, EACCES on the file", [&] { plantFileFault(path, FileFaultAt::Open, EACCES, 1000); },
         cannotRead(EACCES)},
        {"every look, and the folder on the way, EACCES",
         [&] {
             plantFileFault(path, FileFaultAt::Look, EACCES, 1000);
             // The fault sits on the parent folder, not on the file, yet the expected reason still
             // names the file's path.
             plantFileFault(path.parent_path(), FileFaultAt::Open, EACCES, 1000);
         },
         cannotRead(EACCES)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the defaults held in memory, so the launch has to go to the file and meets the
        // planted fault. With the old object still in place the row could pass without reading
        // anything.
        UserDefaults::resetStandard();
        // Taken anew for each row, because the end of the previous row writes "chosen" into the
        // file and so changes its bytes.
        const std::string seen = testsupport::readFile(path);
        c.plant();
        log.clear();
        launch();
        // Holds for all rows, whether the read recovers or not: a failed read must not look like a
        // home without everLaunched, which would be taken for a first launch.
        EXPECT_FALSE(logged("launch", "first launch: everLaunched and firstLaunch set"));
        EXPECT_FALSE(sawGuideDecision("show"));
        if (c.reason.empty()) {
            EXPECT_TRUE(sawGuideDecision("no guide"));
        } else {
            EXPECT_TRUE(sawGuideDecision("none, as the user defaults could not be read (cannot read the user "
                                         "defaults: " + c.reason + ")"))
                << testing::PrintToString(lines());
            EXPECT_EQ(testsupport::readFile(path), seen);  // never written while unread
        }
        // The folder must hold the one file and nothing else, which rules out both a copy set
        // aside as damaged and a leftover temporary file.
        EXPECT_EQ(*listDirectory(path.parent_path()), std::vector<std::string>{path.filename().string()});
        // The rows that plant 1000 failures still have most of them pending. They must go before
        // the write below, which needs the file, and before the next launch.
        clearFileFaults();
        // Changes a single key after the failed reads. Had the unread file been taken for an empty
        // set, the written file would hold only "chosen", and the firstLaunch and everLaunched
        // checks below would fail. The value has an unclosed brace, so it must be kept as plain
        // text and come back character for character.
        ASSERT_TRUE(UserDefaults::standard()->setString("chosen", "{'id':1").ok());
        // The file is read directly on the next line, so the change must have reached the disk by
        // then.
        UserDefaults::standard()->synchronize();
        auto written = readPropertyList(testsupport::readFile(path));
        ASSERT_TRUE(written.ok());
        EXPECT_EQ((*written)["chosen"], Value("{'id':1"));
        EXPECT_EQ((*written)["firstLaunch"], Value(false));
        EXPECT_EQ((*written)["everLaunched"], Value(true));
        Application::shared().reset();
        GuidePagesViewController::discardSharedGuide();
        runTurn();
        // The next launch, with nothing failing, finds the guide seen.
        UserDefaults::resetStandard();
        log.clear();
        launch();
        EXPECT_FALSE(logged("launch", "first launch: everLaunched and firstLaunch set"));
        EXPECT_TRUE(sawGuideDecision("no guide"));
        Application::shared().reset();
        GuidePagesViewController::discardSharedGuide();
        runTurn();
    }
}

TEST_F(AppDelegateTest, EveryIncomingUrlGoesToTheSession) {
    auto delegate = launch();
    std::vector<std::string> seen;
    // Records the URL before answering, so refused URLs are seen too. Only a URL containing
    // "://handled" is accepted, which lets one handler give both answers.
    KestrelOAuth::addOpenURLHandler("test", [&seen](const std::string& url) {
        seen.push_back(url);
        return url.find("://handled") != std::string::npos;
    });
    // Both entry points hand the URL over and return the answer unchanged, whatever the scheme.
    Application& app = Application::shared();
    EXPECT_EQ(delegate->handleOpenURL(app, "kestrel101947263://handled"), true);
    EXPECT_EQ(delegate->openURL(app, "nt7b15e2c90f4a6d31://other", "natter", Value()), false);
    EXPECT_EQ(delegate->openURL(app, "avatar://handled", "", Value()), true);
    // These two calls go in through the application and not directly to the delegate, and must end
    // at the same handler with its answer unchanged.
    EXPECT_TRUE(app.handleIncomingURL("kestrel101947263://handled", "jy"));
    EXPECT_FALSE(app.handleIncomingURL("kestrel101947263://x", "jy"));
    // Five calls give five entries in call order: each URL reaches the handler once, refused ones
    // included, and the repeated URL is passed on again and not dropped as a duplicate.
    EXPECT_EQ(seen, (std::vector<std::string>{"kestrel101947263://handled", "nt7b15e2c90f4a6d31://other",
                                              "avatar://handled", "kestrel101947263://handled",
                                              "kestrel101947263://x"}));
    // A refusal is logged as a bare NO, while an acceptance also names the handler that took the
    // URL, here the "test" it was added under.
    EXPECT_TRUE(logged("jyconnect", "HandleOpenURL kestrel101947263://x -> NO"));
    EXPECT_TRUE(logged("jyconnect", "HandleOpenURL kestrel101947263://handled -> YES (test)"));
}

TEST_F(AppDelegateTest, NatterRequestsShowAlerts) {
    auto delegate = std::make_shared<AppDelegate>();
    ASSERT_TRUE(delegate->respondsToOnReq());
    // Nothing is launched in this test, so the window that a launch would have made is supplied
    // here.
    auto window = makeWindow();

    delegate->onReq(std::make_shared<GetMessageFromNTReq>());
    auto alert = AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), kNatterContentAlertTag);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    EXPECT_EQ(alert->delegate(), delegate) << "the content alert's delegate is the application delegate";
    ASSERT_TRUE(AlertView::clickTopAlertButton(0).ok());
    // Gives the clicked alert time to go. The next steps ask for the top alert and count the
    // visible ones, so an alert still leaving could be taken for the new one.
    clock->advance(1);

    auto message = NTMediaMessage::message();
    message->setTitle("T");
    message->setDescription("D");
    // Four bytes that are no image. The alert text gives only the size, "Thumbnail: 4 bytes", so
    // the data does not have to decode.
    message->setThumbData(Bytes("1234"));
    auto object = NTAppExtendObject::object();
    object->setExtInfo("x=1");
    message->setMediaObject(object);
    auto show = std::make_shared<ShowMessageFromNTReq>();
    show->setMessage(message);
    delegate->onReq(show);
    alert = AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Title: T\nDescription: D\nExtension: x=1\nThumbnail: 4 bytes");
    ASSERT_TRUE(AlertView::clickTopAlertButton(0).ok());
    clock->advance(1);

    delegate->onReq(std::make_shared<LaunchFromNTReq>());
    EXPECT_EQ(AlertView::visibleAlerts().size(), 1u);
    ASSERT_TRUE(AlertView::clickTopAlertButton(0).ok());
    clock->advance(1);
    // A response, unlike the three requests above, must show no alert.
    delegate->onResp(std::make_shared<SendMessageToNTResp>());
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

// The window and the home screen the delegate answers can be replaced; the launch's screen and window stay as they
// are, and what asks the delegate for its window (the status HUD) gets the one set.
TEST_F(AppDelegateTest, TheWindowAndTheHomeScreenCanBeReplaced) {
    auto delegate = launch();
    const auto launched = delegate->window().value_or(nullptr);
    ASSERT_TRUE(launched);
    const auto home = delegate->viewController2();
    ASSERT_TRUE(home);
    EXPECT_EQ(launched->rootViewController(), home);

    auto other = Window::make(Screen::main().bounds());  // not the key window: the launch's stays key
    delegate->setWindow(other);
    EXPECT_EQ(delegate->window().value_or(nullptr), other);
    auto screen = std::make_shared<ViewController2>("ViewController2");
    delegate->setViewController2(screen);
    EXPECT_EQ(delegate->viewController2(), screen);
    EXPECT_EQ(launched->rootViewController(), home);
    // A shared HUD made earlier could already be tied to the launch's window. Dropping it makes
    // the next shared() build a new one, which asks the delegate for the window now set. It is
    // dropped again afterwards so as not to keep `other`.
    ProgressHUD::discardShared();
    EXPECT_EQ(ProgressHUD::shared()->window(), other);
    ProgressHUD::discardShared();

    delegate->setWindow(nullptr);
    delegate->setViewController2(nullptr);
    // The fallback is deliberately not null. If the delegate answered with an empty optional,
    // value_or would give the launch's window and the check would fail, so this passes only for an
    // optional that holds a null window.
    EXPECT_EQ(delegate->window().value_or(launched), nullptr);
    EXPECT_FALSE(delegate->viewController2());
}

// The share service, the loopback address and an empty host get the same answer as an ordinary
// host: none has an exception.
TEST_F(AppDelegateTest, CertificatesAreAlwaysVerified) {
    for (const char* host : {"example.com", "share.service.example", "", "127.0.0.1"}) {
        EXPECT_FALSE(URLRequestIgnoreSSL::allowsAnyHTTPSCertificateForHost(host)) << host;
    }
}

TEST_F(AppDelegateTest, NatterSamplesCarryTheirKindOfContent) {
    using Sample = AppDelegate::NatterSample;
    auto delegate = std::make_shared<AppDelegate>();
    EXPECT_EQ(delegate->scene(), 0);

    // A text sample carries its text on the request itself and has no media message, while the
    // kinds in the table below are the reverse: bText is false and the content sits in the
    // message.
    auto text = delegate->sampleRequest(Sample::Text);
    EXPECT_TRUE(text->bText());
    EXPECT_TRUE(text->text() && !text->text()->empty());
    EXPECT_FALSE(text->message());
    EXPECT_EQ(text->scene(), 0);
    // Responses come from a static function, so they do not depend on the delegate or on its
    // scene.
    auto textAnswer = AppDelegate::sampleResponse(Sample::Text);
    EXPECT_TRUE(textAnswer->bText());
    EXPECT_EQ(textAnswer->text(), text->text());

    struct Case {
        Sample kind;
        const char* object;
        // An empty optional means that the message has no title at all, not that its title is an
        // empty text.
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {Sample::Image, "image", std::nullopt},        {Sample::Link, "webpage", "A sample page"},
        {Sample::Music, "music", "A sample song"},     {Sample::Video, "video", "A sample video"},
        {Sample::App, "app-extension", "A sample application message"},
        {Sample::NonGifEmoticon, "emoticon", std::nullopt}, {Sample::GifEmoticon, "emoticon", std::nullopt},
        {Sample::File, "file", "ML.pdf"},
    };
    // The text request above had scene 0 and the ones below must have 2, so the scene is taken
    // from the delegate when a request is built.
    delegate->changeScene(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        auto request = delegate->sampleRequest(c.kind);
        EXPECT_FALSE(request->bText());
        EXPECT_EQ(request->scene(), 2);
        ASSERT_TRUE(request->message());
        ASSERT_TRUE(request->message()->mediaObject());
        EXPECT_EQ(request->message()->mediaObject()->kind(), c.object);
        EXPECT_EQ(request->message()->title(), c.title);
        auto answer = AppDelegate::sampleResponse(c.kind);
        EXPECT_FALSE(answer->bText());
        ASSERT_TRUE(answer->message());
        EXPECT_EQ(answer->message()->mediaObject()->kind(), c.object);
    }

    auto music = std::dynamic_pointer_cast<NTMusicObject>(delegate->sampleRequest(Sample::Music)->message()->mediaObject());
    EXPECT_TRUE(music->musicUrl() && music->musicDataUrl());
    auto file = std::dynamic_pointer_cast<NTFileObject>(delegate->sampleRequest(Sample::File)->message()->mediaObject());
    EXPECT_EQ(file->fileExtension(), "pdf");
    auto app = std::dynamic_pointer_cast<NTAppExtendObject>(delegate->sampleRequest(Sample::App)->message()->mediaObject());
    ASSERT_TRUE(app->fileData());
    // The file data is 100 * 1024 = 102400 zero bytes. Comparing with a string of that length
    // checks the size and the content together.
    EXPECT_EQ(app->fileData()->str(), std::string(102400, '\0'));
    // The video and the application message answer with samples of their own.
    auto appAnswer =
        std::dynamic_pointer_cast<NTAppExtendObject>(AppDelegate::sampleResponse(Sample::App)->message()->mediaObject());
    // The application message's answer keeps the request's extension text but must point to
    // another URL. The text sample differs from this: its answer repeats the request's text
    // unchanged.
    EXPECT_EQ(appAnswer->extInfo(), app->extInfo());
    EXPECT_NE(appAnswer->url(), app->url());
    auto video = std::dynamic_pointer_cast<NTVideoObject>(delegate->sampleRequest(Sample::Video)->message()->mediaObject());
    auto videoAnswer =
        std::dynamic_pointer_cast<NTVideoObject>(AppDelegate::sampleResponse(Sample::Video)->message()->mediaObject());
    EXPECT_NE(videoAnswer->videoUrl(), video->videoUrl());
}

// Every media sample carries a thumbnail the Natter client accepts, and the kinds with bundle data carry the bytes of
// their bundle file (made at build time): a missing or unread file leaves the message without them.
TEST_F(AppDelegateTest, NatterSamplesCarryTheBundlesFilesWithinTheClientsLimits) {
    using Sample = AppDelegate::NatterSample;
    struct Case {
        Sample kind;
        const char* file;    // the bundle file whose bytes the media object carries, or nullptr
        // The view gets its length by looking for the first zero byte of the literal, so a file
        // start that contains a zero byte would be cut short if added to the table in this form.
        std::string_view magic;  // how that file starts
    };
    const Case cases[] = {
        {Sample::Image, "res1.jpg", "\xFF\xD8\xFF"},
        {Sample::Link, nullptr, {}},
        {Sample::Music, nullptr, {}},
        {Sample::Video, nullptr, {}},
        {Sample::App, nullptr, {}},
        {Sample::NonGifEmoticon, "res5.jpg", "\xFF\xD8\xFF"},
        {Sample::GifEmoticon, "res6.gif", "GIF89a"},
        {Sample::File, "ML.pdf", "%PDF-"},
    };
    // Gives the bytes for the three object types whose rows name a bundle file. The application
    // message also has file data, but it yields nothing here; its row has no file, so the loop
    // moves on before asking.
    auto dataOf = [](const std::shared_ptr<NTMediaObject>& object) -> NTBytes {
        if (auto image = std::dynamic_pointer_cast<NTImageObject>(object)) return image->imageData();
        if (auto emoticon = std::dynamic_pointer_cast<NTEmoticonObject>(object)) return emoticon->emoticonData();
        if (auto file = std::dynamic_pointer_cast<NTFileObject>(object)) return file->fileData();
        return std::nullopt;
    };
    auto delegate = std::make_shared<AppDelegate>();
    for (const Case& c : cases) {
        auto request = delegate->sampleRequest(c.kind);
        auto answer = AppDelegate::sampleResponse(c.kind);
        for (const auto& message : {request->message(), answer->message()}) {
            // The two messages are told apart by pointer, only to label a failure as coming from
            // the request or from the answer.
            SCOPED_TRACE(message == request->message() ? "request" : "answer");
            SCOPED_TRACE(message->mediaObject()->kind());
            const NTBytes& thumb = message->thumbData();
            EXPECT_TRUE(thumb && !thumb->empty()) << "no thumbnail";
            if (thumb) {
                // The thumbnail has to fit the client's limit and also decode as an image, so
                // neither an oversized picture nor arbitrary bytes would pass.
                EXPECT_LE(thumb->size(), kNTMaxThumbDataSize);
                EXPECT_TRUE(Image::decode(*thumb).ok());
            }
            if (!c.file) continue;
            const std::string bytes = testsupport::readFile(Bundle::main().path() / c.file);
            // An empty file compared with empty object data would be equal. This check and the one
            // that `data` is not empty make such a pair fail instead of passing as a match.
            EXPECT_TRUE(bytes.starts_with(c.magic)) << c.file << " is missing or not what its name says";
            const NTBytes data = dataOf(message->mediaObject());
            EXPECT_TRUE(data && !data->empty()) << "no data from " << c.file;
            if (data) {
                EXPECT_EQ(data->str(), bytes);
            }
        }
        // The client's own checks on what it sends.
        EXPECT_TRUE(AppCommunicateData().ReqToData(request));
        EXPECT_TRUE(AppCommunicateData().RespToData(answer));
    }
}

// Every one of the nineteen builders sends its own kind's sample through the Natter client, delivered (not refused):
// the line each logs is the line its kind's sample logs when sent directly.
TEST_F(AppDelegateTest, NatterSampleBuildersSendThroughTheNatterClient) {
    using Sample = AppDelegate::NatterSample;
    auto delegate = launch();  // registers the application with the Natter client
    // Differs from the delegate's initial scene 0, so the "sendReq scene=1 " prefix checked below
    // shows that the builders use the scene that was set.
    delegate->changeScene(1);
    struct Case {
        const char* builder;
        // The builders return nothing, so what they sent can be judged only from the line the
        // client logs.
        void (AppDelegate::*send)();
        Sample kind;
        bool answer;
        const char* shows;  // a part of the line that names the content
    };
    const Case cases[] = {
        {"sendTextContent", &AppDelegate::sendTextContent, Sample::Text, false, "text \"A sample text"},
        {"sendImageContent", &AppDelegate::sendImageContent, Sample::Image, false, "image="},
        {"sendLinkContent", &AppDelegate::sendLinkContent, Sample::Link, false, "object=webpage"},
        {"sendMusicContent", &AppDelegate::sendMusicContent, Sample::Music, false, "object=music"},
        {"sendVideoContent", &AppDelegate::sendVideoContent, Sample::Video, false, "object=video"},
        {"sendAppContent", &AppDelegate::sendAppContent, Sample::App, false, "object=app-extension"},
        {"sendNonGifContent", &AppDelegate::sendNonGifContent, Sample::NonGifEmoticon, false, "object=emoticon"},
        {"sendGifContent", &AppDelegate::sendGifContent, Sample::GifEmoticon, false, "object=emoticon"},
        {"sendFileContent", &AppDelegate::sendFileContent, Sample::File, false, "object=file"},
        {"RespTextContent", &AppDelegate::RespTextContent, Sample::Text, true, "text \"A sample text"},
        {"RespImageContent", &AppDelegate::RespImageContent, Sample::Image, true, "image="},
        {"RespLinkContent", &AppDelegate::RespLinkContent, Sample::Link, true, "object=webpage"},
        {"RespMusicContent", &AppDelegate::RespMusicContent, Sample::Music, true, "object=music"},
        {"RespVideoContent", &AppDelegate::RespVideoContent, Sample::Video, true, "A sample video in answer"},
        {"RespAppContent", &AppDelegate::RespAppContent, Sample::App, true, "object=app-extension"},
        {"RespNonGifContent", &AppDelegate::RespNonGifContent, Sample::NonGifEmoticon, true, "object=emoticon"},
        {"RespGifContent", &AppDelegate::RespGifContent, Sample::GifEmoticon, true, "object=emoticon"},
        {"RespEmoticonContent", &AppDelegate::RespEmoticonContent, Sample::NonGifEmoticon, true, "object=emoticon"},
        {"RespFileContent", &AppDelegate::RespFileContent, Sample::File, true, "object=file"},
    };
    // The one "send..." line logged by `act`.
    auto sendLine = [&](const std::function<void()>& act) {
        // Only messages added after this count are looked at, so the log need not be cleared
        // between calls. The "send" prefix matches both sendReq and sendResp and leaves out lines
        // such as the registration's.
        const std::size_t before = log.messages("natter").size();
        act();
        const auto natter = log.messages("natter");
        std::vector<std::string> sends;
        for (std::size_t i = before; i < natter.size(); ++i) {
            if (natter[i].starts_with("send")) sends.push_back(natter[i]);
        }
        EXPECT_EQ(sends.size(), 1u);
        // Zero or several lines have already been reported by the check above. An empty string for
        // none lets the remaining rows still run.
        return sends.empty() ? std::string() : sends.front();
    };
    std::set<std::string> distinct;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builder);
        // The outer parentheses are needed because a call binds tighter than `.*`.
        const std::string line = sendLine([&] { ((*delegate).*c.send)(); });
        EXPECT_EQ(line.rfind(c.answer ? "sendResp GetMessageFromNTResp result=0 " : "sendReq scene=1 ", 0), 0u) << line;
        EXPECT_NE(line.find(c.shows), std::string::npos) << line;
        EXPECT_NE(line.find(" -> natapp://"), std::string::npos) << "delivered: " << line;
        // Sends the sample of the row's kind without the builder. The `shows` text alone cannot
        // tell the GIF from the non-GIF emoticon, as both contain "object=emoticon", so it is the
        // comparison of whole lines that catches a builder sending the wrong kind. It relies on
        // the line having no part that changes between two sends, such as a time.
        const std::string direct = sendLine([&] {
            if (c.answer) (void)NTApi::sendResp(AppDelegate::sampleResponse(c.kind));
            else (void)NTApi::sendReq(delegate->sampleRequest(c.kind));
        });
        EXPECT_EQ(line, direct);
        distinct.insert(line);
    }
    // Only the emoticon answer repeats another builder's sample (the non-GIF one).
    EXPECT_EQ(distinct.size(), std::size(cases) - 1);
}

TEST_F(AppDelegateTest, CellInfoRecordsItsArguments) {
    auto controller = std::make_shared<ViewController>();
    // Only the address matters: the record is expected to give the same pointer back, and the
    // value is not used.
    int receiver = 0;
    auto plain = cellInfo::info("Share", &receiver, "shareApp", controller);
    EXPECT_EQ(plain->title(), "Share");
    EXPECT_EQ(plain->target(), &receiver);
    EXPECT_EQ(plain->sel(), "shareApp");
    EXPECT_EQ(plain->viewController(), controller);
    EXPECT_TRUE(plain->userInfo().isNull());

    // A null target and a null view controller are accepted and come back as null. The optional
    // last argument becomes the userInfo, which is null for a record made without it, as above.
    auto full = cellInfo::info("Save", nullptr, "saveScreen:", nullptr, Dictionary{{"row", 3}});
    EXPECT_EQ(full->title(), "Save");
    EXPECT_EQ(full->target(), nullptr);
    EXPECT_EQ(full->sel(), "saveScreen:");
    EXPECT_EQ(full->viewController(), nullptr);
    EXPECT_EQ(full->userInfo()["row"], Value(3));
    EXPECT_NE(cellInfo::info("Share", &receiver, "shareApp", controller), plain);  // a new record each time

    // After the reset below, `plain` is the only owner left: `full` was given no controller, and
    // the temporary record of the previous check is already destroyed. So the controller must live
    // until `plain` goes and no longer, which shows that the record owns it and does not leak it.
    std::weak_ptr<ViewController> weak = controller;
    controller.reset();
    EXPECT_FALSE(weak.expired());  // the record keeps its view controller
    plain.reset();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
