// The progress box: its layout, the least show time on the clock, the timers that die with the HUD, and the
// background task that holds the HUD until cleanUp has run.

#include "share/platforms/progress_hud.h"

#include "platform/graphics/image.h"
#include "platform/net/url_connection.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/image_view.h"
#include "platform/ui/render.h"
#include "tests/support/ui_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>

namespace {

class ProgressHudTest : public testsupport::UiTest {
protected:
    std::shared_ptr<platform::View> parent = platform::View::make({0, 0, 320, 480});
    void advance(double seconds) {
        clock->advance(seconds);
        platform::RunLoop::main().runUntilIdle();
    }
};

struct Recorder : RAVazivuBXProgressHUDDelegate {
    int hidden = 0;
    bool respondsToHudWasHidden() const override { return true; }
    void hudWasHidden(RAVazivuBXProgressHUD&) override { ++hidden; }
};

TEST_F(ProgressHudTest, LayoutWithoutTextAndSquare) {
    auto hud = RAVazivuBXProgressHUD::initWithView(parent);
    parent->addSubview(hud);
    hud->layoutSubviews();
    EXPECT_EQ(hud->size().width, 77);  // the 37-point spinner and two margins
    EXPECT_EQ(hud->size().height, 77);
    hud->setMinSize({120, 80});
    hud->layoutSubviews();
    EXPECT_EQ(hud->size().width, 120);
    EXPECT_EQ(hud->size().height, 80);

    hud->setMinSize({0, 0});
    hud->setLabelText(std::string("A rather longer loading text"));
    hud->layoutSubviews();
    platform::Size plain = hud->size();
    ASSERT_GT(plain.width, plain.height);
    hud->setSquare(true);
    hud->layoutSubviews();
    EXPECT_EQ(hud->size().width, plain.width);
    EXPECT_EQ(hud->size().height, plain.width);
}

// Relative luminance of a pixel, 0 (black) to 1 (white).
double luminance(platform::Rgba p) { return (0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b) / 255; }

// A photo-like picture: colours and brightness change all over it, light and dark parts side by side.
platform::ImagePtr photo(int width, int height) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double wave = 0.5 + 0.5 * std::sin(x * 0.05) * std::cos(y * 0.03);
            rgba.push_back(static_cast<std::uint8_t>(255 * x / width));
            rgba.push_back(static_cast<std::uint8_t>(255 * wave));
            rgba.push_back(static_cast<std::uint8_t>(255 * y / height));
            rgba.push_back(255);
        }
    }
    return platform::Image::fromRgba(width, height, std::move(rgba)).value();
}

TEST_F(ProgressHudTest, DrawsADarkRoundedBoxWithReadableTextOverAnyBackground) {
    struct Case {
        const char* name;
        std::function<void(platform::View&)> paint;
    };
    const Case cases[] = {
        {"white", [](platform::View& v) { v.setBackgroundColor(platform::Color::whiteColor()); }},
        {"green", [](platform::View& v) { v.setBackgroundColor(platform::Color::rgba(0.2, 0.8, 0.2)); }},
        {"photo",
         [](platform::View& v) {
             auto picture = platform::ImageView::make(v.bounds());
             picture->setImage(photo(320, 480));
             v.addSubview(picture);
         }},
    };
    constexpr double kScale = 2, kRadius = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = platform::View::make({0, 0, 320, 480});
        c.paint(*view);
        const platform::ImagePtr below = platform::renderView(*view, kScale, true);
        auto hud = RAVazivuBXProgressHUD::initWithView(view);
        view->addSubview(hud);
        hud->setLabelText(std::string("Loading..."));
        hud->show(false);
        hud->layoutSubviews();
        const platform::ImagePtr shot = platform::renderView(*view, kScale, true);
        ASSERT_TRUE(shot && below);

        const platform::Size size = hud->size();
        const double minX = std::round((320 - size.width) / 2), minY = std::round((480 - size.height) / 2);
        const double maxX = minX + size.width, maxY = minY + size.height;
        // Every pixel of the box is dark on average; around the rounded corners the background shows unchanged,
        // and inside them the box is solid (no hole where an arc turned the wrong way).
        double sum = 0;
        int count = 0, holes = 0, covered = 0;
        for (int py = static_cast<int>(minY * kScale); py < static_cast<int>(maxY * kScale); ++py) {
            for (int px = static_cast<int>(minX * kScale); px < static_cast<int>(maxX * kScale); ++px) {
                const double x = (px + 0.5) / kScale, y = (py + 0.5) / kScale;
                const double cx = std::clamp(x, minX + kRadius, maxX - kRadius);
                const double cy = std::clamp(y, minY + kRadius, maxY - kRadius);
                const double outside = std::hypot(x - cx, y - cy) - kRadius;  // > 0 beyond a corner's arc
                const platform::Rgba p = shot->pixel(px, py);
                if (outside > 1) {
                    if (p != below->pixel(px, py)) ++covered;
                } else if (outside < -1) {
                    sum += luminance(p);
                    ++count;
                    const bool inCorner = (x < minX + kRadius || x > maxX - kRadius) &&
                                          (y < minY + kRadius || y > maxY - kRadius);
                    if (inCorner && luminance(p) > 0.05) ++holes;
                }
            }
        }
        ASSERT_GT(count, 0);
        EXPECT_LT(sum / count, 0.4);
        EXPECT_EQ(holes, 0);
        EXPECT_EQ(covered, 0);

        // The text: white strokes on the dark box, inside the box.
        const platform::Rect label = hud->subviews()[0]->frame();  // the main line is the first subview
        ASSERT_GT(label.width(), 0);
        EXPECT_GE(label.minX(), minX);
        EXPECT_LE(label.maxX(), maxX);
        int bright = 0, dark = 0;
        for (int py = static_cast<int>(label.minY() * kScale); py < static_cast<int>(label.maxY() * kScale); ++py) {
            for (int px = static_cast<int>(label.minX() * kScale); px < static_cast<int>(label.maxX() * kScale); ++px) {
                const double l = luminance(shot->pixel(px, py));
                bright += l > 0.8;
                dark += l < 0.1;
            }
        }
        const double area = label.width() * label.height() * kScale * kScale;
        EXPECT_GT(bright, area * 0.05);  // enough white ink to read
        EXPECT_GT(dark, area * 0.4);     // on a dark ground
    }
}

TEST_F(ProgressHudTest, LeastShowTimeDefersTheHide) {
    auto hud = RAVazivuBXProgressHUD::initWithView(parent);
    auto recorder = std::make_shared<Recorder>();
    hud->setDelegate(recorder);
    parent->addSubview(hud);
    hud->setMinShowTime(1);
    hud->show(false);
    EXPECT_EQ(hud->alpha(), 1);
    advance(0.2);
    hud->hide(false);
    EXPECT_EQ(hud->alpha(), 1);
    advance(0.79);
    EXPECT_EQ(recorder->hidden, 0);  // at 0.99 s still shown
    advance(0.02);
    EXPECT_EQ(recorder->hidden, 1);
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_TRUE(hud->isFinished());

    // Never shown: hides at once and still tells the delegate.
    auto fresh = RAVazivuBXProgressHUD::initWithView(parent);
    fresh->setDelegate(recorder);
    fresh->hide(true);
    EXPECT_EQ(recorder->hidden, 2);
}

TEST_F(ProgressHudTest, TimersDieWithTheHud) {
    auto recorder = std::make_shared<Recorder>();
    {
        auto hud = RAVazivuBXProgressHUD::initWithView(parent);
        hud->setDelegate(recorder);
        hud->setMinShowTime(1);
        hud->show(false);
        hud->hide(false);
    }
    advance(2);  // the HUD is gone: its timer neither fires nor touches it
    EXPECT_EQ(recorder->hidden, 0);
}

TEST_F(ProgressHudTest, BackgroundTaskHidesWhenDone) {
    auto hud = RAVazivuBXProgressHUD::initWithView(parent);
    auto recorder = std::make_shared<Recorder>();
    hud->setDelegate(recorder);
    std::atomic<bool> ran{false};
    hud->showWhileExecuting([&ran] { ran = true; }, false);
    EXPECT_TRUE(hud->taskInProgress());
    std::weak_ptr<RAVazivuBXProgressHUD> weak = hud;
    hud.reset();  // the task holds it
    ASSERT_TRUE(platform::runMainLoopUntilSettled(20));  // the task, and the hide it posts to main
    EXPECT_TRUE(ran);
    EXPECT_EQ(recorder->hidden, 1);
}

}  // namespace
