// The head-picture screen: its geometry (computed), the nick, the crop and upload through the owner, the toast, the
// reports, the network probe, the did-become-active restart and the kit's own window.

#include "platform/foundation/bundle.h"
#include "tests/jyconnect/screens_fixture.h"

#include "platform/foundation/notification_center.h"
#include "platform/graphics/font.h"
#include "platform/runloop/clock.h"
#include "platform/system/reachability.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/render.h"

#include <map>

namespace {

using jytest::ScreensTest;
using platform::Point;
using platform::Size;

TEST(HeadImageGeometryTest, LargePictureOnTheSmallScreen) {
    const Size picture{3000, 2000};
    const auto redrawn = HeadImageGeometry::redrawSize(picture);
    ASSERT_TRUE(redrawn);
    EXPECT_DOUBLE_EQ(redrawn->width, 2048);
    EXPECT_NEAR(redrawn->height, 1365.33, 0.01);
    const auto display = HeadImageGeometry::ajustDisplaySize(*redrawn);
    EXPECT_DOUBLE_EQ(display.width, 480);
    EXPECT_DOUBLE_EQ(display.height, 320);
    EXPECT_DOUBLE_EQ(HeadImageGeometry::minimumZoom(*redrawn), 0.234375);
    EXPECT_DOUBLE_EQ(HeadImageGeometry::maximumZoom(*redrawn), 1.0);
    const double band = (480 - 320) / 2.0;  // a 320 x 480 screen
    const auto offset = HeadImageGeometry::initialOffset(*redrawn, band);
    EXPECT_DOUBLE_EQ(offset.x, 80);
    EXPECT_DOUBLE_EQ(offset.y, -80);
    const auto cut = HeadImageGeometry::cropRect(0.234375, offset, band);
    EXPECT_DOUBLE_EQ(cut.origin.x, 345.6);
    EXPECT_NEAR(cut.origin.y, 4.27, 0.01);
    EXPECT_DOUBLE_EQ(cut.width(), 1356.8);

    EXPECT_FALSE(HeadImageGeometry::redrawSize({2048, 2048}));
    EXPECT_TRUE(HeadImageGeometry::redrawSize({2048, 2049}));
    EXPECT_DOUBLE_EQ(HeadImageGeometry::maximumZoom({400, 600}), 1.6);
    const auto centre = HeadImageGeometry::centreRect({1001, 600});
    EXPECT_DOUBLE_EQ(centre.origin.x, 250.25);
    EXPECT_DOUBLE_EQ(centre.width(), 300);
}

TEST(HeadImageNickTest, TruncationCutsBeforeWholeCodePoints) {
    const std::string letters24(24, 'a');
    const std::string chinese15 = [] {
        std::string s;
        for (int i = 0; i < 15; ++i) s += "中";
        return s;
    }();
    const std::string chinese11 = chinese15.substr(0, 11 * 3);
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {letters24, letters24},
        {std::string(25, 'a'), std::string(23, 'a') + "…"},
        {std::string(30, 'a'), std::string(23, 'a') + "…"},
        {chinese15, chinese11 + "…"},
        {std::string(20, 'a') + "\xF0\x9F\x98\x80" + std::string(5, 'b'), std::string(20, 'a') + "…"},
        {std::string(21, 'a') + "\xF0\x9F\x98\x80" + "b", std::string(21, 'a') + "…"},
        {std::string(11, 'a') + "\xF0\x9F\x98\x80" + "b", std::string(11, 'a') + "\xF0\x9F\x98\x80" + "b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(stringByKSOSDKTruncateWithDotAtLimit(24, c.in), c.out) << c.in;
    EXPECT_FALSE(stringByKSOSDKTruncateWithDotAtLimit(24, std::nullopt));
}

// The toast: its default frame, the picture at half its size and the text beside it, centred together; what shows
// at an opacity; roundness and border reach the background that exists.
TEST(HeadImageToastTest, LayoutAndOpacity) {
    std::vector<std::uint8_t> rgba(40 * 20 * 4, 255);
    auto icon = *platform::Image::fromRgba(40, 20, std::move(rgba));
    auto toast = UINotifyView::notifyViewWithImage(icon, "设置成功");
    EXPECT_EQ(toast->frame(), UINotifyView::defaultFrame());
    EXPECT_EQ(UINotifyView::defaultFrame(), (platform::Rect{0, 0, 280, 45}));
    EXPECT_EQ(toast->backgroundView()->layer().cornerRadius, 10);
    EXPECT_EQ(toast->backgroundView()->layer().borderWidth, 1);
    EXPECT_EQ(toast->backgroundView()->layer().borderColor, platform::Color::clear());
    EXPECT_EQ(toast->destinationOpacity(), 0.75);
    const auto layout = [&](const std::string& text) {
        const double w = platform::measureText(text, platform::Font::boldSystemFont(14)).width;
        const double x = (280 - 20 - w) / 2;
        EXPECT_EQ(toast->imageView()->frame(), (platform::Rect{x, 17.5, 20, 10})) << text;
        EXPECT_EQ(toast->textLabel()->frame(), (platform::Rect{x + 20, 0, w, 45})) << text;
    };
    layout("设置成功");
    toast->setText("网络有问题，检查一下网络再重试:)");
    layout("网络有问题，检查一下网络再重试:)");
    EXPECT_EQ(toast->textLabel()->text(), "网络有问题，检查一下网络再重试:)");

    EXPECT_EQ(toast->currentOpacity(), 0);
    EXPECT_EQ(toast->imageView()->alpha(), 0);
    EXPECT_EQ(toast->textLabel()->alpha(), 0);
    toast->setCurrentOpacity(0.5);
    EXPECT_EQ(toast->imageView()->alpha(), 1);
    EXPECT_EQ(toast->textLabel()->alpha(), 1);
    EXPECT_EQ(toast->backgroundView()->backgroundColor(), platform::Color::black().withAlpha(0.5));
    toast->setCurrentOpacity(0);
    EXPECT_EQ(toast->textLabel()->alpha(), 0);
    EXPECT_EQ(toast->backgroundView()->backgroundColor(), platform::Color::black().withAlpha(0));

    toast->setRoundness(4);
    toast->setBorderColor(platform::Color::whiteColor());
    EXPECT_EQ(toast->backgroundView()->layer().cornerRadius, 4);
    EXPECT_EQ(toast->backgroundView()->layer().borderColor, platform::Color::whiteColor());
}

class Uploader : public setHeadImageDelegate {
public:
    std::vector<std::string> heard;
    std::vector<int> answers;  // the sequence numbers to answer, in order (then 5)
    int didFinishedSetUserLocalPic(platform::ViewController&, const platform::ImagePtr& image,
                                   const std::string& fileName) override {
        heard.push_back("pic " + std::to_string(image ? image->pixelWidth() : 0) + "x" +
                        std::to_string(image ? image->pixelHeight() : 0) + " " + fileName);
        if (answers.empty()) return 5;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    bool didCancelled(int seq) override {
        heard.push_back("cancelled " + std::to_string(seq));
        cancelledAt.push_back(platform::Clock::current());
        return true;
    }
    std::vector<double> cancelledAt;  // the clock's time of each didCancelled
    bool respondsToDidFinishedSetUserLocalPic() const override { return true; }
    bool respondsToDidCancelled() const override { return true; }
};

platform::ImagePtr plainImage(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 200);
    return *platform::Image::fromRgba(width, height, std::move(rgba));
}

class HeadScreen : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        platform::NetworkConditions::resetForTesting();
        startServer([](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "text/plain"); });
        uploader_ = std::make_shared<Uploader>();
        kit_ = std::make_shared<SetUserHeaderImageUiKit>("101947263");
    }
    void TearDown() override {
        kit_.reset();
        platform::NetworkConditions::resetForTesting();
        ScreensTest::TearDown();
    }
    SetHeadImageViewController& screen() {
        return static_cast<SetHeadImageViewController&>(*kit_->window()->rootViewController());
    }
    // The report queries by action (reports travel on parallel connections: their order is not kept).
    std::map<std::string, std::string> reports() {
        settle();
        std::map<std::string, std::string> out;
        for (const auto& s : seen()) {
            const auto at = s.query.find("nValue=");
            if (s.path == "/report/report" && at != std::string::npos) out[s.query.substr(at + 7, 5)] = s.query;
        }
        return out;
    }
    static bool has(const std::string& query, const std::string& part) { return query.find(part) != std::string::npos; }
    void pressSelect() {
        screen().selectBtn()->trigger();
        pass(0.01);
    }
    std::shared_ptr<Uploader> uploader_;
    std::shared_ptr<SetUserHeaderImageUiKit> kit_;
};

// The toast's icon is the picture of the SDK resource bundle that the build draws.
void expectBundleIcon(const platform::ImagePtr& shown, const std::string& file) {
    ASSERT_TRUE(shown) << file;
    auto drawn = platform::Image::fromFile(platform::Bundle::main().path() / "KestrelOpenApi_IOS_Bundle.bundle" / file);
    ASSERT_TRUE(drawn) << file;
    EXPECT_EQ(shown->rgba(), (*drawn)->rgba()) << file;
}

TEST_F(HeadScreen, CropUploadAnswerAndReports) {
    ASSERT_TRUE(kit_->popSetHeadImageViewWnd(uploader_, plainImage(3000, 2000), "", "Nick"));
    EXPECT_FALSE(kit_->popSetHeadImageViewWnd(uploader_, plainImage(10, 10), "", ""));  // a window is shown
    EXPECT_EQ(appWindow_->frame().origin.x, platform::Screen::main().bounds().width());
    EXPECT_TRUE(platform::Application::shared().isStatusBarHidden());
    pass(0.01);
    auto& s = screen();
    ASSERT_NE(s.image(), nullptr);
    EXPECT_EQ(s.image()->pixelWidth(), 2048);
    EXPECT_EQ(s.activityView(), nullptr);  // the spinner went with the image
    EXPECT_EQ(s.nickLabel()->text(), "Nick");
    // The JY icon and the name share one line, side by side and centred together, both 25 points from the top.
    ASSERT_TRUE(s.jyImage());
    const auto name = platform::measureText("Nick", s.nickLabel()->font());
    const double left = (320 - name.width - 18) / 2;
    EXPECT_EQ(s.jyImage()->frame(), (platform::Rect{left, 25, 18, 20}));
    EXPECT_EQ(s.nickLabel()->frame(), (platform::Rect{left + 18 + 3.5, 25, name.width, name.height}));
    EXPECT_NEAR(s.scrollView()->zoomScale(), 480.0 / 2048, 0.001);  // the redrawn bitmap is 1365 pixels high
    EXPECT_EQ(s.fileName(), "jyPic");

    pass(5);
    pressSelect();
    EXPECT_EQ(uploader_->heard, std::vector<std::string>{"pic 640x640 jyPic"});
    EXPECT_EQ(s.seq(), 5);
    EXPECT_TRUE(s.isSetUserPic());
    ASSERT_NE(s.activityView(), nullptr);

    // The answer: a refused picture shows its toast and offers a retry.
    auto refused = std::make_shared<APIResponse>();
    refused->retCode = 0;
    refused->jsonResponse = platform::Dictionary{{"ret", 3}};
    EXPECT_TRUE(kit_->setViewControllerResponse(refused));
    ASSERT_NE(s.notify(), nullptr);
    EXPECT_EQ(s.notify()->text(), "设置出错了，请重新登录再尝试下呢:)");
    expectBundleIcon(s.notify()->image(), "error.png");
    EXPECT_EQ(s.selectBtn()->title, "重试");
    pass(1.1);
    EXPECT_EQ(s.notify(), nullptr);
    EXPECT_EQ(uploader_->heard.size(), 1u);  // a failure leaves the screen open

    pressSelect();
    auto accepted = std::make_shared<APIResponse>();
    accepted->retCode = 0;
    accepted->jsonResponse = platform::Dictionary{{"ret", 0}};
    kit_->setViewControllerResponse(accepted);
    EXPECT_EQ(s.notify()->text(), "设置成功");
    EXPECT_EQ(s.selectBtn()->title, "选取");  // no retry offered once it has worked
    expectBundleIcon(s.notify()->image(), "success.png");  // the toast shows the bundle's "success" icon
    EXPECT_EQ(s.notify()->imageView()->image(), s.notify()->image());
    EXPECT_TRUE(s.notify()->isAnimating());
    pass(1.1);
    // Every call the owner heard: the two pictures, and the end of the screen once, when the toast has gone.
    EXPECT_EQ(uploader_->heard,
              (std::vector<std::string>{"pic 640x640 jyPic", "pic 640x640 jyPic", "cancelled -1"}));

    kit_->doClose();
    EXPECT_EQ(kit_->window(), nullptr);
    EXPECT_EQ(appWindow_->frame().origin.x, 0);
    EXPECT_FALSE(platform::Application::shared().isStatusBarHidden());

    auto sent = reports();
    std::vector<std::string> actions;
    for (const auto& [action, query] : sent) actions.push_back(action);
    EXPECT_EQ(actions, (std::vector<std::string>{"10653", "10655", "10657", "10658", "10659", "10660"}));
    EXPECT_TRUE(has(sent["10655"], "elt=5"));
    EXPECT_FALSE(has(sent["10657"], "elt="));
    EXPECT_FALSE(has(sent["10653"], "elt="));
}

// A successful answer while an earlier toast still shows: the success toast stays on screen for 1.1 s of the clock,
// and only then does the owner hear that the screen is finished, once; nothing before, nothing after.
TEST_F(HeadScreen, ASuccessShowsItsToastForItsTimeThenEndsTheScreenOnce) {
    ASSERT_TRUE(kit_->popSetHeadImageViewWnd(uploader_, plainImage(400, 400), "", ""));
    pass(0.01);
    auto& s = screen();
    const double scale = platform::Screen::main().scale();
    // A point of the picture where the toast's dark box will stand, at its left end beside the icon.
    const platform::Rect box(20, s.view()->bounds().height() / 2 - 22.5, 280, 45);
    auto shadeAt = [&](const platform::ImagePtr& picture) {
        const std::size_t x = static_cast<std::size_t>((box.minX() + 4) * scale);
        const std::size_t y = static_cast<std::size_t>(box.midY() * scale);
        return static_cast<double>(picture->rgba()[(y * picture->pixelWidth() + x) * 4]);
    };
    auto bare = platform::captureScreen();
    ASSERT_TRUE(bare);
    pressSelect();
    auto answer = [](int ret) {
        auto response = std::make_shared<APIResponse>();
        response->retCode = 0;
        response->jsonResponse = platform::Dictionary{{"ret", ret}};
        return response;
    };
    kit_->setViewControllerResponse(answer(3));  // refused: its toast shows
    pass(0.3);
    pressSelect();
    ASSERT_NE(s.notify(), nullptr);  // the refusal's toast is still there when the success arrives
    const double shown = platform::Clock::current();
    kit_->setViewControllerResponse(answer(0));
    EXPECT_EQ(s.notify()->text(), "设置成功");
    EXPECT_TRUE(uploader_->cancelledAt.empty());

    // Half a second in, the toast is on screen over the picture: its dark box at its left end, beside the icon.
    pass(0.5);
    ASSERT_NE(s.notify(), nullptr);
    ASSERT_EQ(s.notify()->superview(), s.view().get());
    EXPECT_EQ(s.notify()->frame(), box);
    auto picture = platform::captureScreen();
    ASSERT_TRUE(picture);
    EXPECT_NEAR(shadeAt(picture), shadeAt(bare) * 0.25, 2);  // the picture under black at 0.75
    EXPECT_TRUE(uploader_->cancelledAt.empty());

    pass(0.59);  // 1.09 s
    EXPECT_NE(s.notify(), nullptr);
    EXPECT_TRUE(uploader_->cancelledAt.empty());
    pass(0.02);
    EXPECT_EQ(s.notify(), nullptr);
    ASSERT_EQ(uploader_->cancelledAt.size(), 1u);
    EXPECT_NEAR(uploader_->cancelledAt.front() - shown, 1.1, 1e-6);
    pass(5);
    ASSERT_EQ(uploader_->heard.size(), 3u);  // the two pictures and the one end
    EXPECT_EQ(uploader_->heard[0].rfind("pic ", 0), 0u);
    EXPECT_EQ(uploader_->heard[1].rfind("pic ", 0), 0u);
    EXPECT_EQ(uploader_->heard[2], "cancelled -1");
}

TEST_F(HeadScreen, NoNetworkRefusedCropAndReturnToTheApplication) {
    ASSERT_TRUE(kit_->popSetHeadImageViewWnd(uploader_, plainImage(400, 300), "face", ""));
    pass(0.01);
    auto& s = screen();
    platform::NetworkConditions::setFlags("portal.invalid", 0);
    pressSelect();
    EXPECT_TRUE(uploader_->heard.empty());
    ASSERT_NE(s.notify(), nullptr);
    EXPECT_EQ(s.notify()->text(), "网络有问题，检查一下网络再重试:)");
    EXPECT_EQ(s.selectBtn()->title, "重试");
    EXPECT_TRUE(s.selectBtn()->enabled);
    platform::NetworkConditions::clearFlags("portal.invalid");
    pass(1.1);

    // The owner refuses both the chosen square (its bitmap rounded outward) and the centre piece: the button comes
    // back, nothing is shown.
    uploader_->answers = {-1, -1};
    pressSelect();
    EXPECT_EQ(uploader_->heard, (std::vector<std::string>{"pic 300x300 face", "pic 150x150 face"}));
    EXPECT_TRUE(s.selectBtn()->enabled);
    EXPECT_EQ(s.notify(), nullptr);

    // The application comes back during an upload: the crop and upload start over.
    pressSelect();
    EXPECT_EQ(s.seq(), 5);
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActiveNotification, nullptr);
    pass(0.01);
    EXPECT_EQ(uploader_->heard.size(), 4u);

    s.cancelBtnClick();
    EXPECT_EQ(uploader_->heard.back(), "cancelled 5");
    kit_->doClose();
    const auto sent = reports();
    EXPECT_EQ(sent.count("10661"), 1u);  // closed without a nick
    EXPECT_EQ(sent.count("10659"), 0u);
}

// The screen is portrait only: it answers no to turning at all and to every orientation (nothing here turns a screen;
// these are its answers), in its own window as in a caller's.
TEST_F(HeadScreen, TheScreenNeverTurns) {
    ASSERT_TRUE(kit_->popSetHeadImageViewWnd(uploader_, plainImage(400, 300), "", ""));
    auto controller = kit_->getHeadImageViewController(uploader_, plainImage(100, 100), "", "");
    ASSERT_NE(controller, nullptr);
    using O = platform::InterfaceOrientation;
    for (auto* s : {&screen(), static_cast<SetHeadImageViewController*>(controller.get())}) {
        EXPECT_FALSE(s->shouldAutorotate());
        EXPECT_EQ(s->supportedInterfaceOrientations(), 2);
        for (O o : {O::Portrait, O::PortraitUpsideDown, O::LandscapeLeft, O::LandscapeRight}) {
            EXPECT_FALSE(s->shouldAutorotateToInterfaceOrientation(o)) << int(o);
        }
    }
}

// The screen knows its nick from the moment it is made: a window closed before the image is handed over reports a
// screen with a nick ("10659"). The window goes only at the finished end of the slide named "moveOutOfFrame".
TEST_F(HeadScreen, TheNickIsKnownAtOnceAndOnlyTheFinishedSlideOutClosesTheWindow) {
    ASSERT_TRUE(kit_->popSetHeadImageViewWnd(uploader_, plainImage(400, 300), "", "Nick"));
    EXPECT_EQ(screen().nick(), std::optional<std::string>("Nick"));
    EXPECT_EQ(screen().image(), nullptr);  // not handed over yet
    kit_->animationFinished("moveIntoFrame", true);
    kit_->animationFinished("moveOutOfFrame", false);
    ASSERT_NE(kit_->window(), nullptr);
    kit_->animationFinished("moveOutOfFrame", true);
    EXPECT_EQ(kit_->window(), nullptr);
    EXPECT_TRUE(appWindow_->isKeyWindow());
    pass(0.01);  // the hand-over finds no screen
    const auto sent = reports();
    EXPECT_EQ(sent.count("10659"), 1u);
    EXPECT_EQ(sent.count("10661"), 0u);
}

// Once its view is unloaded, the screen no longer hears the application's return and prepares no upload.
TEST_F(HeadScreen, AnUnloadedScreenNoLongerRestartsOnReturn) {
    ASSERT_TRUE(kit_->popSetHeadImageViewWnd(uploader_, plainImage(400, 300), "", ""));
    pass(0.01);
    auto& s = screen();
    pressSelect();
    ASSERT_TRUE(s.isSetUserPic());
    ASSERT_EQ(uploader_->heard.size(), 1u);
    s.viewDidUnload();
    EXPECT_FALSE(s.isSetUserPic());
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActiveNotification, nullptr);
    pass(0.01);
    EXPECT_EQ(uploader_->heard.size(), 1u);
}

// A drag is reported; a memory warning ends the screen as "取消" does, reported with the seconds since it loaded.
TEST_F(HeadScreen, DragAndMemoryWarning) {
    ASSERT_TRUE(kit_->popSetHeadImageViewWnd(uploader_, plainImage(400, 300), "", ""));
    pass(0.01);
    auto& s = screen();
    const auto zoomed = s.viewForZoomingInScrollView(*s.scrollView());
    EXPECT_EQ(zoomed, std::optional<std::shared_ptr<platform::View>>(s.headImage()));
    pass(3);
    s.scrollViewWillBeginDragging(*s.scrollView());
    s.didReceiveMemoryWarning();
    EXPECT_EQ(uploader_->heard, std::vector<std::string>{"cancelled -1"});
    auto sent = reports();
    EXPECT_EQ(sent.count("10654"), 1u);
    EXPECT_FALSE(has(sent["10654"], "elt="));
    EXPECT_TRUE(has(sent["10656"], "elt=3"));
}

TEST_F(HeadScreen, ControllerForTheCallerAndTheNickAnswer) {
    EXPECT_EQ(kit_->getHeadImageViewController(uploader_, nullptr, "", ""), nullptr);
    auto controller = kit_->getHeadImageViewController(uploader_, plainImage(100, 100), "n", "");
    ASSERT_NE(controller, nullptr);
    auto& s = static_cast<SetHeadImageViewController&>(*controller);
    (void)s.view();
    EXPECT_FALSE(kit_->setViewControllerData(platform::Dictionary{{"nick", ""}}));
    EXPECT_TRUE(kit_->setViewControllerData(platform::Dictionary{{"nick", std::string(30, 'x')}}));
    EXPECT_EQ(s.nick(), std::string(23, 'x') + "…");
    pass(0.1);
    EXPECT_NE(s.image(), nullptr);
    EXPECT_FALSE(kit_->setViewControllerResponse(nullptr));
    kit_->doClose();
    EXPECT_EQ(kit_->headImageViewController(), nullptr);
}

}  // namespace
