// Stretchable pictures of the share screens, drawn and checked pixel by pixel: the other themes' back button at three
// widths keeps its rounded left and right ends (the caps) and stretches only its middle; the black theme's close
// button likewise; the share menu's panel keeps its top 30 points at three sizes and stretches the rest. Set
// STRETCH_PNG_DIR to keep the drawings as PNG files.

#include "platform/graphics/image.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/render.h"
#include "share/platforms/share_config.h"
#include "share/platforms/share_menu.h"
#include "share/platforms/ui_helper.h"
#include "tests/support/keep_png.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr double kScale = 2;

bool near(platform::Rgba a, platform::Rgba b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2 && std::abs(a.a - b.a) <= 2;
}

void keep(const platform::ImagePtr& image, const std::string& name) {
    testsupport::keepPng("STRETCH_PNG_DIR", image, name);
}

class StretchableTest : public testsupport::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
        RAVazivuConfig::setTheme(0);
    }
    // A button drawn at `width` points with the picture as its background; the picture's source pixels for comparison.
    static platform::ImagePtr drawButton(const platform::ImagePtr& background, double width) {
        auto button = platform::Button::make(platform::ButtonType::Custom, {0, 0, width, 30});
        button->setBackgroundImage(background, platform::ControlStateNormal);
        return platform::renderView(*button, kScale);
    }
    // Every pixel of the caps matches the picture's; the middle column repeats the picture's one-point middle.
    static void expectCapsKept(const platform::ImagePtr& source, const platform::ImagePtr& drawn, double leftCap) {
        const int w = drawn->pixelWidth(), h = drawn->pixelHeight(), sw = source->pixelWidth();
        ASSERT_EQ(h, source->pixelHeight());
        const int left = static_cast<int>(leftCap * kScale), right = sw - left - static_cast<int>(kScale);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < left; ++x)
                ASSERT_TRUE(near(drawn->pixel(x, y), source->pixel(x, y))) << "left cap " << x << "," << y;
            for (int x = 0; x < right; ++x)
                ASSERT_TRUE(near(drawn->pixel(w - 1 - x, y), source->pixel(sw - 1 - x, y)))
                    << "right cap " << x << "," << y;
            ASSERT_TRUE(near(drawn->pixel(w / 2, y), source->pixel(left, y))) << "middle " << y;
        }
    }
};

TEST_F(StretchableTest, BackAndCloseButtonsKeepTheirEndsAtEveryWidth) {
    auto button = platform::Button::make(platform::ButtonType::Custom, {0, 0, 50, 30});
    RAVazivuUIHelper::customNavBackButton(*button, "back");
    auto back = button->backgroundImageForState(platform::ControlStateNormal);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->capInsets(), (platform::EdgeInsets{10, 16, 19, 33}));
    EXPECT_EQ(button->backgroundImageForState(platform::ControlStateHighlighted)->capInsets(), back->capInsets());

    auto close = platform::Button::make(platform::ButtonType::Custom, {0, 0, 50, 30});
    RAVazivuConfigInternal::shareInstance().navigationbarConfig()(nullptr, close.get(), nullptr, nullptr, nullptr,
                                                                  nullptr);
    auto closeBackground = close->backgroundImageForState(platform::ControlStateNormal);
    ASSERT_TRUE(closeBackground);
    EXPECT_EQ(closeBackground->capInsets(), (platform::EdgeInsets{10, 8, 19, 41}));

    for (double width : {50.0, 90.0, 140.0}) {
        SCOPED_TRACE(width);
        auto drawn = drawButton(back, width);
        ASSERT_EQ(drawn->pixelWidth(), static_cast<int>(width * kScale));
        keep(drawn, "back_button_" + std::to_string(static_cast<int>(width)) + ".png");
        expectCapsKept(back, drawn, 16);
        expectCapsKept(closeBackground, drawButton(closeBackground, width), 8);
    }
    // The corner is transparent (its radius) in the picture and stays so; drawn without caps, the widest button
    // would smear the rounded corner sideways: the check tells the two apart.
    const auto corner = back->pixel(1, 1);
    EXPECT_LT(corner.a, 128);
    auto whole = drawButton(back->resizableImageWithCapInsets({}), 140);
    bool differs = false;
    for (int x = 0; x < 32 && !differs; ++x)
        for (int y = 0; y < 60 && !differs; ++y) differs = !near(whole->pixel(x, y), back->pixel(x, y));
    EXPECT_TRUE(differs);
}

TEST_F(StretchableTest, TheShareMenuPanelKeepsItsTopAtEverySize) {
    auto menu = RAVazivuIconActionSheet::initWithItems(std::vector<std::string>{"sina"}, RAVazivuIconActionSheet::ButtonHandler{});
    auto panel = menu->backgroundImageView()->image();
    ASSERT_TRUE(panel);
    const platform::Size size = panel->size();
    EXPECT_EQ(panel->capInsets(), (platform::EdgeInsets{30, 0, size.height - 31, 0}));
    for (const platform::Size frame : {platform::Size{320, 160}, platform::Size{480, 160}, platform::Size{320, 320}}) {
        SCOPED_TRACE(testing::Message() << frame.width << "x" << frame.height);
        auto view = platform::ImageView::make({0, 0, frame.width, frame.height});
        view->setImage(panel);
        auto drawn = platform::renderView(*view, kScale);
        keep(drawn, "panel_" + std::to_string(static_cast<int>(frame.width)) + "x" +
                        std::to_string(static_cast<int>(frame.height)) + ".png");
        // The top 30 points are the picture's own rows, whatever the size; the rows below repeat its 31st row.
        for (int y = 0; y < 60; ++y)
            ASSERT_TRUE(near(drawn->pixel(drawn->pixelWidth() / 2, y), panel->pixel(panel->pixelWidth() / 2, y))) << y;
        const int last = drawn->pixelHeight() - 1 - static_cast<int>((size.height - 31) * kScale) - 1;
        ASSERT_TRUE(near(drawn->pixel(drawn->pixelWidth() / 2, last), panel->pixel(panel->pixelWidth() / 2, 61)));
    }
}

}  // namespace
