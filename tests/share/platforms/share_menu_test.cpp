// The share menu on a 320 x 460 application frame: the column search and where icons and names go, keys listed
// twice, the panel at the bottom of its cover, the grid picture, the opening and closing on the clock, the taps, and
// the controller service's road with a direct-share delegate.

#include "share/platforms/share_menu.h"

#include "platform/core/log.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/touch.h"
#include "platform/ui/ui_reset.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "share/client/ravazivu_data.h"
#include "share/platforms/controller_service.h"
#include "share/platforms/share_config.h"
#include "platform/ui/render.h"
#include "tests/support/keep_png.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

namespace {

class ShareMenuTest : public testsupport::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        platform::resetUserInterface();
        ASSERT_TRUE(platform::Device::select("iphone4-ios7").ok());
        window = platform::Window::make(platform::Screen::main().bounds());
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        root.reset();
        platform::RunLoop::main().runUntilIdle();
        platform::resetUserInterface();
        ShareFixture::TearDown();
    }
    void advance(double seconds) {
        clock->advance(seconds);
        platform::RunLoop::main().runUntilIdle();
    }
    static std::vector<std::string> keys(std::size_t count) {
        const char* known[] = {"sina", "kestrel", "plaza", "renren", "douban", "email", "sms", "facebook", "twitter"};
        std::vector<std::string> out;
        for (std::size_t i = 0; i < count; ++i) out.push_back(i < 9 ? known[i] : "extra" + std::to_string(i));
        return out;
    }
    std::shared_ptr<RAVazivuIconActionSheet> shown(const std::vector<std::string>& list,
                                                   RAVazivuIconActionSheet::ButtonHandler handler = {}) {
        auto sheet = RAVazivuIconActionSheet::initWithItems(list, std::move(handler));
        sheet->showInView(root->view());
        return sheet;
    }

    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
};

TEST_F(ShareMenuTest, ColumnSearch) {
    struct Case {
        std::size_t count;
        int columns, rows;
        double width, panel, content;
    } cases[] = {
        {8, 4, 2, 80, 160, 320},    // fits at once
        {17, 5, 4, 70, 320, 350},   // 4 columns are too tall; 5 hit the 70-point floor
        {0, 4, 0, 80, 0, 320},
        {30, 5, 6, 70, 480, 350},   // the floor stops the search even while the panel is too tall
    };
    for (const Case& c : cases) {
        auto grid = RAVazivuIconActionSheet::gridFor(c.count, {320, 460}, 110, 430);
        EXPECT_EQ(grid.columns, c.columns) << c.count;
        EXPECT_EQ(grid.rows, c.rows) << c.count;
        EXPECT_EQ(grid.columnWidth, c.width) << c.count;
        EXPECT_EQ(grid.panelHeight, c.panel) << c.count;
        EXPECT_EQ(grid.contentWidth, c.content) << c.count;
    }
}

TEST_F(ShareMenuTest, EightPlatformsFourColumnsOnTheBottom) {
    auto sheet = shown(keys(8));
    EXPECT_EQ(sheet->grid().columns, 4);
    EXPECT_EQ(sheet->grid().columnWidth, 80);
    platform::View* cover = sheet->superview();
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->tag(), kRAVazivuShareMenuCoverTag);
    EXPECT_EQ(sheet->frame().height(), 160);
    EXPECT_EQ(sheet->frame().width(), 320);
    // Slid up: it rests on the bottom of its cover, which fills the screen.
    EXPECT_EQ(cover->frame().height(), 480);
    EXPECT_EQ(sheet->frame().y(), 480 - 160);
    for (std::size_t i = 0; i < 8; ++i) {
        platform::Rect icon = sheet->iconButtons()[i]->frame();
        EXPECT_EQ(icon.x(), 80.0 * (i % 4)) << i;
        EXPECT_EQ(icon.y(), 80.0 * (i / 4) - 8) << i;
        EXPECT_EQ(icon.width(), 80);
        platform::Rect name = sheet->nameLabels()[i]->frame();
        EXPECT_EQ(name.x(), 80.0 * (i % 4) + 5) << i;
        EXPECT_EQ(name.y(), 80.0 * (i / 4) + 47) << i;
        EXPECT_FALSE(sheet->nameLabels()[i]->isHidden());
    }
    EXPECT_EQ(sheet->iconButtons()[0]->tag(), 111);  // sina's share type + 100
    EXPECT_EQ(sheet->nameLabels()[6]->tag(), 219);   // sms + 200
    // The grid picture: a line under the first cell at y = 81, the background's own colour elsewhere.
    auto image = sheet->backgroundImageView()->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 320);
    EXPECT_EQ(image->size().height, 160);
    const double scale = image->scale();
    EXPECT_GT(image->pixel(static_cast<int>(40 * scale), static_cast<int>(81 * scale)).a, 200);
    EXPECT_EQ(image->pixel(static_cast<int>(40 * scale), static_cast<int>(40 * scale)).a, 0);
}

// The black theme strokes the grid with lines of width 0, the thinnest line the screen shows: one pixel, in white, on
// the theme's grey background. Set SHARE_MENU_PNG_DIR to keep the screenshot.
TEST_F(ShareMenuTest, TheBlackThemesGridHasHairlines) {
    RAVazivuConfig::setTheme(0);
    auto sheet = shown(keys(8));
    advance(1);
    testsupport::keepPng("SHARE_MENU_PNG_DIR", platform::captureScreen(), "share_menu_black.png");
    EXPECT_EQ(sheet->backgroundImageView()->backgroundColor(), platform::Color::white(1.0 / 3.0));
    auto image = sheet->backgroundImageView()->image();
    ASSERT_TRUE(image);
    const int scale = static_cast<int>(image->scale());
    ASSERT_EQ(scale, 2);
    // The line under the first row runs along y = 81 points, between pixel rows 161 and 162: the one-pixel pen
    // covers half of each, and nothing beyond them.
    for (int x : {10, 40, 70}) {
        for (int row : {161, 162}) {
            const platform::Rgba p = image->pixel(x * scale, row);
            EXPECT_GT(p.a, 100) << x << ", " << row;
            EXPECT_LT(p.a, 160) << x << ", " << row;
            EXPECT_EQ(p.r, 255);
            EXPECT_EQ(p.g, 255);
            EXPECT_EQ(p.b, 255);
        }
        EXPECT_EQ(image->pixel(x * scale, 160).a, 0);
        EXPECT_EQ(image->pixel(x * scale, 163).a, 0);
    }
    // The line right of the first column, along x = 80 points.
    EXPECT_GT(image->pixel(159, 40 * scale).a, 100);
    EXPECT_GT(image->pixel(160, 40 * scale).a, 100);
    EXPECT_EQ(image->pixel(158, 40 * scale).a, 0);
    // The white theme's lines are one point: two whole pixels.
    RAVazivuConfig::setTheme(1);
    RAVazivuConfigInternal::shareInstance().setGridViewConfig(nullptr);
    auto white = shown(keys(8));
    advance(1);
    auto whiteImage = white->backgroundImageView()->image();
    ASSERT_TRUE(whiteImage);
    EXPECT_EQ(whiteImage->pixel(40 * scale, 161).a, 255);
    EXPECT_EQ(whiteImage->pixel(40 * scale, 162).a, 255);
}

TEST_F(ShareMenuTest, SeventeenPlatformsEveryColumnSeventyAndScrollable) {
    auto sheet = shown(keys(17));
    EXPECT_EQ(sheet->grid().columns, 5);
    EXPECT_EQ(sheet->frame().height(), 320);
    for (std::size_t i = 0; i < 17; ++i) {
        EXPECT_EQ(sheet->iconButtons()[i]->frame().x(), 70.0 * (i % 5) - 5) << i;
    }
    EXPECT_EQ(sheet->actionSheetBackground()->contentSize().width, 350);
    EXPECT_EQ(sheet->backgroundImageView()->frame().width(), 350);

    // A finger that goes down on an icon and moves on at once scrolls the menu and chooses nothing.
    std::vector<std::string> chosen;
    sheet = shown(keys(17), [&chosen](const std::string& key) { chosen.push_back(key); });
    advance(0.3);
    const auto& icon = sheet->iconButtons()[1];
    const platform::Rect b = icon->bounds();
    const platform::Point from = icon->convertPointTo({b.midX(), b.midY()}, nullptr);
    platform::Touch finger(*window, from);
    for (int step = 1; step <= 3; ++step) {
        clock->advance(1.0 / 30);
        finger.moveTo({from.x - 10.0 * step, from.y});
    }
    const platform::TapResult result = finger.end({from.x - 30, from.y});
    EXPECT_EQ(result.scrolled, sheet->actionSheetBackground());
    EXPECT_EQ(result.control, nullptr);
    EXPECT_GT(sheet->actionSheetBackground()->contentOffset().x, 0);
    advance(1);
    EXPECT_TRUE(chosen.empty());
}

// The names under the icons: 70 by 20, system font 11, dark grey, centred, on clear; the grid lines 1 point wide in
// (248, 248, 248). A grid block restyles both: first the template of the names (with the background view), then the
// lines' context (with neither view nor template).
TEST_F(ShareMenuTest, TheGridBlockRestylesTheNamesAndTheLines) {
    auto plain = shown(keys(8));
    const auto& name = *plain->nameLabels()[0];
    EXPECT_EQ(name.frame().size, (platform::Size{70, 20}));
    EXPECT_EQ(name.font(), platform::Font::systemFont(11));
    EXPECT_EQ(name.textColor(), platform::Color::white(1.0 / 3));
    EXPECT_EQ(name.textAlignment(), platform::TextAlignment::Center);
    EXPECT_EQ(name.backgroundColor(), platform::Color::clear());
    auto image = plain->backgroundImageView()->image();
    ASSERT_TRUE(image);
    const double scale = image->scale();
    const platform::Rgba line = image->pixel(int(40 * scale), int(81 * scale));
    EXPECT_NEAR(line.r, 248, 2);
    EXPECT_NEAR(line.g, 248, 2);
    EXPECT_NEAR(line.b, 248, 2);
    EXPECT_GT(line.a, 200);
    advance(1);

    std::vector<std::string> calls;
    const platform::Color red = platform::Color::rgba(1, 0, 0);
    const platform::Color blue = platform::Color::rgba(0, 0, 1);
    platform::Size ownSize;
    RAVazivuConfigInternal::shareInstance().setGridViewConfig(
        [&](platform::BitmapContext* context, platform::ImageView* view, platform::Label* label) {
            if (label) {
                calls.push_back(std::string(view ? "names with the view" : "names") +
                                (context ? " and a context" : ""));
                label->setFont(platform::Font::systemFont(13));
                label->setTextColor(red);
                label->setTextAlignment(platform::TextAlignment::Left);
                label->setFrame({0, 0, 60, 30});
                // The first call draws on the menu itself, beneath a background made see-through.
                if (view) view->setBackgroundColor(platform::Color::clear());
                if (context) {
                    ownSize = context->size();
                    context->setFillColor(blue);
                    context->fillRect({0, 0, 20, 20});
                }
            } else if (context && !view) {
                calls.push_back("lines");
                context->setStrokeColor(red);
            }
        });
    auto styled = shown(keys(8));
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "names with the view and a context");
    EXPECT_EQ(calls[1], "lines");
    EXPECT_EQ(ownSize, styled->bounds().size);
    auto menu = platform::renderView(*styled);
    ASSERT_TRUE(menu);
    const platform::Rgba drawn = menu->pixel(int(10 * menu->scale()), int(10 * menu->scale()));
    EXPECT_GT(drawn.b, 200);
    EXPECT_LT(drawn.r, 60);
    for (const auto& label : styled->nameLabels()) {
        EXPECT_EQ(label->font(), platform::Font::systemFont(13));
        EXPECT_EQ(label->textColor(), red);
        EXPECT_EQ(label->textAlignment(), platform::TextAlignment::Left);
        EXPECT_EQ(label->frame().size, (platform::Size{60, 30}));
        EXPECT_FALSE(label->isHidden());
    }
    image = styled->backgroundImageView()->image();
    ASSERT_TRUE(image);
    const platform::Rgba redLine = image->pixel(int(40 * scale), int(81 * scale));
    EXPECT_GT(redLine.r, 200);
    EXPECT_LT(redLine.g, 60);
    RAVazivuConfigInternal::shareInstance().setGridViewConfig(nullptr);
}

// Theme 0 gives the panel its picture until the grid picture replaces it; any other theme a plain white panel.
TEST_F(ShareMenuTest, ThePanelOfEachTheme) {
    auto white = RAVazivuIconActionSheet::initWithItems(platform::Array{"sina"}, nullptr);
    EXPECT_EQ(white->backgroundImageView()->backgroundColor(), platform::Color::whiteColor());
    EXPECT_FALSE(white->backgroundImageView()->image());
    RAVazivuConfig::setTheme(0);
    auto black = RAVazivuIconActionSheet::initWithItems(platform::Array{"sina"}, nullptr);
    ASSERT_TRUE(black->backgroundImageView()->image());
    EXPECT_NE(black->backgroundImageView()->backgroundColor(), platform::Color::whiteColor());
    EXPECT_TRUE(black->backgroundImageView()->isUserInteractionEnabled());
    const auto panel = black->backgroundImageView()->image();
    black->showInView(root->view());
    EXPECT_NE(black->backgroundImageView()->image(), panel);  // the grid picture
}

TEST_F(ShareMenuTest, KeyListedTwiceGetsTwoPlaces) {
    platform::LogCapture log;
    auto sheet = RAVazivuIconActionSheet::initWithItems(platform::Array{"sina", "sms", "sina", 7}, nullptr);
    // The entry that is not a key is named, looked up like the others, and still gets its item.
    EXPECT_EQ(log.messages("console"),
              (std::vector<std::string>{"shareToSnsNames error!! You should set NSString in the snsNames, like "
                                        "@[RZShareToSina,RZShareToKestrel,RZShareToPlaza]",
                                        "RAVazivu----you must set the snsName as a NSString not a NSNumber !"}));
    EXPECT_EQ(sheet->iconButtons().size(), 4u);
    sheet->showInView(root->view());
    EXPECT_EQ(sheet->iconButtons()[0]->tag(), sheet->iconButtons()[2]->tag());
    EXPECT_EQ(sheet->iconButtons()[0]->frame().x(), 0);
    EXPECT_EQ(sheet->iconButtons()[2]->frame().x(), 160);
    // The drawing stops at the entry that is not a key: its icon stays where it was made.
    EXPECT_EQ(sheet->iconButtons()[3]->frame().width(), 0);

    // An empty list: an empty panel, no icons.
    auto empty = shown({});
    EXPECT_TRUE(empty->iconButtons().empty());
    EXPECT_EQ(empty->frame().height(), 0);
}

// The key of a tapped icon comes from its tag (type + 100) through the registry: an icon whose key the registry lacks
// carries type 0, which no platform has, so the handler gets no key and the console says so.
TEST_F(ShareMenuTest, TheTappedIconsKeyComesFromItsTag) {
    std::vector<std::string> chosen;
    auto sheet = shown({"nosuch", "sms"}, [&chosen](const std::string& key) { chosen.push_back(key); });
    advance(0.3);
    EXPECT_EQ(sheet->iconButtons()[0]->tag(), kRAVazivuShareMenuIconTagBase);
    platform::LogCapture log;
    EXPECT_TRUE(platform::tap(*sheet->iconButtons()[0]).delivered());
    EXPECT_EQ(chosen, std::vector<std::string>{""});
    EXPECT_EQ(log.messages("console"), std::vector<std::string>{"RAVazivu----socialSnsType error!"});
    advance(0.3);
    sheet = shown({"nosuch", "sms"}, [&chosen](const std::string& key) { chosen.push_back(key); });
    advance(0.3);
    EXPECT_TRUE(platform::tap(*sheet->iconButtons()[1]).delivered());
    EXPECT_EQ(chosen.back(), "sms");
}

TEST_F(ShareMenuTest, TapsCloseTheMenu) {
    std::vector<std::string> chosen;
    int closed = 0;
    auto sheet = shown(keys(8), [&chosen](const std::string& key) { chosen.push_back(key); });
    sheet->setDismissCompletion([&closed] { ++closed; });
    std::weak_ptr<platform::View> cover = sheet->superview()->weak_from_this();
    EXPECT_EQ(sheet->superview()->backgroundColor().alpha, 0.5);

    // SMS: handed over, the menu slides away.
    auto result = platform::tap(*sheet->iconButtons()[6]);
    EXPECT_TRUE(result.delivered());
    EXPECT_EQ(chosen, std::vector<std::string>{"sms"});
    EXPECT_FALSE(sheet->isHidden());
    EXPECT_EQ(sheet->center().y, 480 + 80);
    EXPECT_EQ(closed, 0);
    advance(0.3);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(cover.expired() || !cover.lock()->superview());

    // Sina: hidden at once.
    sheet = shown(keys(8), [&chosen](const std::string& key) { chosen.push_back(key); });
    sheet->actionToSnsButton(*sheet->iconButtons()[0]);
    EXPECT_EQ(chosen.back(), "sina");
    EXPECT_TRUE(sheet->isHidden());

    // A tap on the cover closes without a choice.
    sheet = shown(keys(8), [&chosen](const std::string& key) { chosen.push_back(key); });
    platform::tapAt(*window, {160, 100});
    advance(0.3);
    EXPECT_EQ(chosen.size(), 2u);
    EXPECT_EQ(sheet->superview(), nullptr);
}

class DirectShareDelegate : public RAVazivuUIDelegate {
public:
    bool respondsToIsDirectShareInIconActionSheet() const override { return true; }
    bool isDirectShareInIconActionSheet() override { return direct; }
    bool respondsToDidCloseUIViewController() const override { return true; }
    void didCloseUIViewController(int type) override { closedTypes.push_back(type); }
    bool direct = true;
    std::vector<int> closedTypes;
};

TEST_F(ShareMenuTest, ServiceRoadDirectShareOrClickBlock) {
    auto service = RAVazivuControllerService::initWithRAVazivuData(RAVazivuData::defaultData());
    auto delegate = std::make_shared<DirectShareDelegate>();
    service->setSocialUIDelegate(delegate);
    auto sina = RAVazivuSnsPlatformManager::sharedInstance().find("sina");
    int clicks = 0, logins = 0;
    sina->setSnsClickHandler([&clicks](const std::shared_ptr<platform::ViewController>&,
                                       const std::shared_ptr<RAVazivuControllerService>&, bool) { ++clicks; });
    sina->setLoginClickHandler([&logins, this](const std::shared_ptr<platform::ViewController>& controller,
                                               const std::shared_ptr<RAVazivuControllerService>&, bool present,
                                               RAVazivuCompletion) {
        EXPECT_EQ(controller, root);
        EXPECT_TRUE(present);
        ++logins;
    });

    auto sheet = RAVazivuIconActionSheet::forControllerService(service, root);
    EXPECT_EQ(sheet->tag(), kRAVazivuShareMenuTag);
    EXPECT_EQ(sheet->socialControllerService(), service);
    sheet->showInView(root->view());
    // Sina without a sign-in: the direct share asks for the sign-in once; no click block.
    sheet->actionToSnsButton(*sheet->iconButtons()[0]);
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(clicks, 0);
    advance(0.3);
    EXPECT_EQ(delegate->closedTypes, std::vector<int>{10});

    // A delegate that does not share directly: the click block runs.
    delegate->direct = false;
    sheet = RAVazivuIconActionSheet::forControllerService(service, root);
    sheet->showInView(root->view());
    sheet->actionToSnsButton(*sheet->iconButtons()[0]);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(logins, 1);
}

}  // namespace
