// The progress box: its properties and their defaults, the redraw marks, its layout, the drawing of each mode, the
// least show time on the clock, the timers that die with the HUD, and the background task that holds the HUD until
// cleanUp has run. Set HUD_PNG_DIR to keep the drawings of the modes as PNG files.

#include "share/platforms/progress_hud.h"

#include "platform/graphics/image.h"
#include "platform/net/url_connection.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/animation.h"
#include "platform/ui/image_view.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "tests/support/keep_png.h"
#include "tests/support/ui_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>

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

// Relative luminance of a pixel, 0 (black) to 1 (white).
double luminance(platform::Rgba p) { return (0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b) / 255; }

// Every property of the box has its getter and a setter that takes what the getter gives (a compile-time check).
template <typename Hud>
concept EveryPropertyHasItsAccessors = requires(Hud& h) {
    h.setSquare(h.isSquare());
    h.setTaskInProgress(h.taskInProgress());
    h.setRemoveFromSuperViewOnHide(h.removeFromSuperViewOnHide());
    h.setAnimationType(h.animationType());
    h.setDelegate(h.delegate());
    h.setOpacity(h.opacity());
    h.setColor(h.color());
    h.setLabelFont(h.labelFont());
    h.setDetailsLabelFont(h.detailsLabelFont());
    h.setIndicator(h.indicator());
    h.setXOffset(h.xOffset());
    h.setYOffset(h.yOffset());
    h.setMargin(h.margin());
    h.setGraceTime(h.graceTime());
    h.setMinShowTime(h.minShowTime());
    h.setGraceTimer(h.graceTimer());
    h.setMinShowTimer(h.minShowTimer());
    h.setCustomView(h.customView());
    h.setShowStarted(h.showStarted());
    h.setMode(h.mode());
    h.setLabelText(h.labelText());
    h.setDetailsLabelText(h.detailsLabelText());
    h.setProgress(h.progress());
    h.setMinSize(h.minSize());
    h.setSize(h.size());
};
static_assert(EveryPropertyHasItsAccessors<RAVazivuBXProgressHUD>);

// Both constructors that take a parent: the HUD gets its bounds and is not added to it.
TEST_F(ProgressHudTest, MadeWithAViewOrAWindowItTakesItsBounds) {
    auto window = platform::Window::make({0, 0, 320, 568});
    auto onWindow = RAVazivuBXProgressHUD::initWithWindow(window);
    EXPECT_EQ(onWindow->frame(), window->bounds());
    EXPECT_EQ(onWindow->superview(), nullptr);
    EXPECT_EQ(RAVazivuBXProgressHUD::initWithWindow(nullptr)->frame(), platform::Rect{});
    EXPECT_EQ(RAVazivuBXProgressHUD::initWithView(parent)->frame(), parent->bounds());
}

// Each property with its default and a value to set; setting one leaves every other at its default.
TEST_F(ProgressHudTest, PropertiesStartAtTheirDefaultsAndKeepWhatIsSet) {
    using Hud = RAVazivuBXProgressHUD;
    auto recorder = std::make_shared<Recorder>();
    auto custom = platform::View::make({0, 0, 30, 30});
    const platform::TimerPtr timer = platform::RunLoop::main().addTimer(60, [](platform::Timer&) {});
    struct Property {
        const char* name;
        std::function<bool(const Hud&)> isDefault;
        std::function<void(Hud&)> set;
        std::function<bool(const Hud&)> isSet;
    };
    const Property properties[] = {
        {"opacity", [](const Hud& h) { return h.opacity() == 0.8f; }, [](Hud& h) { h.setOpacity(0.5f); },
         [](const Hud& h) { return h.opacity() == 0.5f; }},
        {"color", [](const Hud& h) { return !h.color(); }, [](Hud& h) { h.setColor(platform::Color::rgba(1, 0, 0)); },
         [](const Hud& h) { return h.color() == platform::Color::rgba(1, 0, 0); }},
        {"labelFont", [](const Hud& h) { return h.labelFont() == platform::Font::boldSystemFont(16); },
         [](Hud& h) { h.setLabelFont(platform::Font::systemFont(20)); },
         [](const Hud& h) { return h.labelFont() == platform::Font::systemFont(20); }},
        {"detailsLabelFont", [](const Hud& h) { return h.detailsLabelFont() == platform::Font::boldSystemFont(12); },
         [](Hud& h) { h.setDetailsLabelFont(platform::Font::systemFont(9)); },
         [](const Hud& h) { return h.detailsLabelFont() == platform::Font::systemFont(9); }},
        {"customView", [](const Hud& h) { return !h.customView(); }, [&](Hud& h) { h.setCustomView(custom); },
         [&](const Hud& h) { return h.customView() == custom && !custom->superview(); }},
        {"mode", [](const Hud& h) { return h.mode() == 0; }, [](Hud& h) { h.setMode(1); },
         [](const Hud& h) { return h.mode() == 1; }},
        {"progress", [](const Hud& h) { return h.progress() == 0; }, [](Hud& h) { h.setProgress(0.25f); },
         [](const Hud& h) { return h.progress() == 0.25f; }},
        {"xOffset", [](const Hud& h) { return h.xOffset() == 0; }, [](Hud& h) { h.setXOffset(12); },
         [](const Hud& h) { return h.xOffset() == 12; }},
        {"yOffset", [](const Hud& h) { return h.yOffset() == 0; }, [](Hud& h) { h.setYOffset(-8); },
         [](const Hud& h) { return h.yOffset() == -8; }},
        {"margin", [](const Hud& h) { return h.margin() == 20; }, [](Hud& h) { h.setMargin(10); },
         [](const Hud& h) { return h.margin() == 10; }},
        {"indicator",
         [](const Hud& h) {
             auto* spinner = dynamic_cast<platform::ActivityIndicatorView*>(h.indicator().get());
             return spinner && spinner->isAnimating() &&
                    spinner->style() == platform::ActivityIndicatorViewStyle::WhiteLarge && spinner->superview() == &h;
         },
         [&](Hud& h) { h.setIndicator(custom); },
         [&](const Hud& h) { return h.indicator() == custom && !custom->superview(); }},
        {"minSize", [](const Hud& h) { return h.minSize() == platform::Size{0, 0}; },
         [](Hud& h) { h.setMinSize({100, 50}); }, [](const Hud& h) { return h.minSize() == platform::Size{100, 50}; }},
        {"graceTime", [](const Hud& h) { return h.graceTime() == 0; }, [](Hud& h) { h.setGraceTime(0.5); },
         [](const Hud& h) { return h.graceTime() == 0.5; }},
        {"minShowTime", [](const Hud& h) { return h.minShowTime() == 0; }, [](Hud& h) { h.setMinShowTime(1); },
         [](const Hud& h) { return h.minShowTime() == 1; }},
        {"animationType", [](const Hud& h) { return h.animationType() == 0; }, [](Hud& h) { h.setAnimationType(2); },
         [](const Hud& h) { return h.animationType() == 2; }},
        {"removeFromSuperViewOnHide", [](const Hud& h) { return !h.removeFromSuperViewOnHide(); },
         [](Hud& h) { h.setRemoveFromSuperViewOnHide(true); },
         [](const Hud& h) { return h.removeFromSuperViewOnHide(); }},
        {"delegate", [](const Hud& h) { return !h.delegate(); }, [&](Hud& h) { h.setDelegate(recorder); },
         [&](const Hud& h) { return h.delegate() == recorder; }},
        {"labelText", [](const Hud& h) { return !h.labelText(); }, [](Hud& h) { h.setLabelText("Saving"); },
         [](const Hud& h) { return h.labelText() == std::optional<std::string>("Saving"); }},
        {"detailsLabelText", [](const Hud& h) { return !h.detailsLabelText(); },
         [](Hud& h) { h.setDetailsLabelText("one moment"); },
         [](const Hud& h) { return h.detailsLabelText() == std::optional<std::string>("one moment"); }},
        {"square", [](const Hud& h) { return !h.isSquare(); }, [](Hud& h) { h.setSquare(true); },
         [](const Hud& h) { return h.isSquare(); }},
        {"taskInProgress", [](const Hud& h) { return !h.taskInProgress(); }, [](Hud& h) { h.setTaskInProgress(true); },
         [](const Hud& h) { return h.taskInProgress(); }},
        {"showStarted", [](const Hud& h) { return !h.showStarted(); }, [](Hud& h) { h.setShowStarted(12.5); },
         [](const Hud& h) { return h.showStarted() == std::optional<double>(12.5); }},
        {"size", [](const Hud& h) { return h.size() == platform::Size{0, 0}; }, [](Hud& h) { h.setSize({80, 60}); },
         [](const Hud& h) { return h.size() == platform::Size{80, 60}; }},
        {"graceTimer", [](const Hud& h) { return !h.graceTimer(); }, [&](Hud& h) { h.setGraceTimer(timer); },
         [&](const Hud& h) { return h.graceTimer() == timer; }},
        {"minShowTimer", [](const Hud& h) { return !h.minShowTimer(); }, [&](Hud& h) { h.setMinShowTimer(timer); },
         [&](const Hud& h) { return h.minShowTimer() == timer; }},
    };
    for (const Property& changed : properties) {
        SCOPED_TRACE(changed.name);
        auto hud = RAVazivuBXProgressHUD::initWithView(parent);
        for (const Property& p : properties) EXPECT_TRUE(p.isDefault(*hud)) << "fresh: " << p.name;
        changed.set(*hud);
        EXPECT_TRUE(changed.isSet(*hud));
        for (const Property& p : properties) {
            if (&p != &changed) {
                EXPECT_TRUE(p.isDefault(*hud)) << "after setting: " << p.name;
            }
        }
    }

    // The view itself: flexible margins on all four sides (45), not opaque, clear, invisible, at its parent's bounds.
    auto hud = RAVazivuBXProgressHUD::initWithView(parent);
    EXPECT_EQ(hud->autoresizingMask(), 45u);
    EXPECT_FALSE(hud->isOpaque());
    EXPECT_EQ(hud->backgroundColor(), platform::Color::clear());
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_EQ(hud->frame(), parent->bounds());
    EXPECT_EQ(RAVazivuBXProgressHUD::initWithView(nullptr)->frame(), platform::Rect{});
    // So it keeps its place in a parent that changes size; the layout pass then stretches it over the parent again.
    parent->addSubview(hud);
    parent->setFrame({0, 0, 480, 320});
    EXPECT_EQ(hud->frame(), platform::Rect(80, -80, 320, 480));
    hud->layoutSubviews();
    EXPECT_EQ(hud->frame(), parent->bounds());
}

TEST_F(ProgressHudTest, TheLabelTextAndShowMarkTheViewForRedraw) {
    auto hud = RAVazivuBXProgressHUD::initWithView(parent);
    parent->addSubview(hud);
    auto redrawn = [&] {
        (void)platform::renderView(*parent, 1);
        return !hud->needsDisplay();
    };
    EXPECT_FALSE(hud->needsDisplay());
    hud->setLabelText(std::string("Saving"));
    EXPECT_TRUE(hud->needsDisplay());
    EXPECT_TRUE(hud->needsLayout());
    EXPECT_FALSE(redrawn());  // not drawn while invisible: the mark stands

    hud->show(false);
    EXPECT_TRUE(hud->needsDisplay());
    EXPECT_TRUE(redrawn());
    hud->setLabelText(std::string("Saved"));
    EXPECT_TRUE(hud->needsDisplay());
    EXPECT_TRUE(redrawn());
    hud->hide(false);

    // A grace time defers the mark with the showing.
    hud->setGraceTime(0.5);
    hud->show(false);
    EXPECT_FALSE(hud->needsDisplay());
    EXPECT_EQ(hud->alpha(), 0);
    advance(0.5);
    EXPECT_TRUE(hud->needsDisplay());
    EXPECT_EQ(hud->alpha(), 1);
}

// One drawing per mode. Mode 0 makes sure the indicator is a spinner; any other mode keeps the indicator it has (here
// a caller's green square in the spinner's place). The mode counts when the indicators are updated: at construction,
// and when a caller asks again.
TEST_F(ProgressHudTest, EachModeDrawsItsIndicatorInTheBox) {
    struct Case {
        const char* name;
        int mode;
        bool customFirst;  // the caller put a green square in the spinner's place before the update
        bool spinner;      // what the box shows afterwards
    };
    const Case cases[] = {
        {"mode0", 0, false, true},
        {"mode0_after_custom", 0, true, true},
        {"mode1_custom", 1, true, false},
        {"mode1", 1, false, true},
    };
    constexpr double kScale = 2;
    const platform::Color green = platform::Color::rgba(0, 0.8, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = platform::View::make({0, 0, 320, 480});
        view->setBackgroundColor(platform::Color::whiteColor());
        auto hud = RAVazivuBXProgressHUD::initWithView(view);
        view->addSubview(hud);
        auto square = platform::View::make({0, 0, 30, 30});
        square->setBackgroundColor(green);
        if (c.customFirst) {
            hud->indicator()->removeFromSuperview();
            hud->addSubview(square);
            hud->setIndicator(square);
        }
        hud->setMode(c.mode);
        hud->updateIndicators();
        hud->setLabelText(std::string("Loading..."));
        hud->show(false);
        hud->layoutSubviews();
        const platform::ImagePtr shot = platform::renderView(*view, kScale, true);
        ASSERT_TRUE(shot);
        testsupport::keepPng("HUD_PNG_DIR", shot, std::string("hud_") + c.name + ".png");

        auto* spinner = dynamic_cast<platform::ActivityIndicatorView*>(hud->indicator().get());
        EXPECT_EQ(spinner != nullptr, c.spinner);
        EXPECT_TRUE(!spinner || spinner->isAnimating());
        EXPECT_EQ(square->superview() == hud.get(), c.customFirst && !c.spinner);

        // The indicator sits in the dark box, centred above the text.
        const platform::Rect box{std::round((320 - hud->size().width) / 2), std::round((480 - hud->size().height) / 2),
                                 hud->size().width, hud->size().height};
        const platform::Rect indicator = hud->indicator()->frame();
        EXPECT_EQ(box.intersection(indicator), indicator);
        EXPECT_NEAR(indicator.midX(), box.midX(), 0.5);  // each is rounded to whole points
        EXPECT_LT(indicator.maxY(), hud->subviews()[0]->frame().minY());
        int bright = 0, greens = 0, pixels = 0;
        const int x0 = static_cast<int>(indicator.minX() * kScale), x1 = static_cast<int>(indicator.maxX() * kScale);
        const int y0 = static_cast<int>(indicator.minY() * kScale), y1 = static_cast<int>(indicator.maxY() * kScale);
        for (int py = y0; py < y1; ++py) {
            for (int px = x0; px < x1; ++px) {
                const platform::Rgba p = shot->pixel(px, py);
                ++pixels;
                bright += luminance(p) > 0.8;
                greens += p.g > 150 && p.r < 60 && p.b < 60;
            }
        }
        if (c.spinner) {
            EXPECT_GT(bright, pixels / 20);  // the white spokes of the wheel
            EXPECT_EQ(greens, 0);
        } else {
            EXPECT_EQ(greens, pixels);
            EXPECT_EQ(bright, 0);
        }
        // Nothing of the box or the indicator outside the box: the parent's white shows there.
        EXPECT_EQ(shot->pixel(static_cast<int>((box.minX() - 2) * kScale), static_cast<int>(box.midY() * kScale)),
                  (platform::Rgba{255, 255, 255, 255}));
        EXPECT_EQ(shot->pixel(static_cast<int>(box.minX() * kScale) + 2, static_cast<int>(box.midY() * kScale)),
                  (platform::Rgba{0, 0, 0, 255}));
    }
}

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

// The layout with texts: the main line is cut to the bounds less four margins, the details wrap within that width,
// and the spinner, the line and the details stand one under the other, 4 points apart, centred (shifted by the
// offsets), with the box two margins larger than what it holds.
TEST_F(ProgressHudTest, LayoutWithTextsCutsTheLineAndWrapsTheDetails) {
    auto hud = RAVazivuBXProgressHUD::initWithView(parent);
    parent->addSubview(hud);
    const std::string line(80, 'W');
    const std::string details = "Preparing the picture for sharing, which can take a few seconds on an older phone";
    hud->setLabelText(line);
    hud->setDetailsLabelText(details);
    hud->setXOffset(10);
    hud->setYOffset(-8);
    hud->layoutSubviews();
    ASSERT_GE(hud->subviews().size(), 3u);
    const platform::Rect main = hud->subviews()[0]->frame();     // the main line
    const platform::Rect more = hud->subviews()[1]->frame();     // the details
    const platform::Rect spinner = hud->indicator()->frame();
    const double widest = 320 - 4 * 20;
    EXPECT_EQ(main.width(), widest);  // cut
    EXPECT_EQ(main.height(), platform::measureText(line, platform::Font::boldSystemFont(16)).height);
    const double oneLine = platform::measureText("P", platform::Font::boldSystemFont(12)).height;
    EXPECT_LE(more.width(), widest);
    EXPECT_GT(more.height(), oneLine);  // wrapped
    EXPECT_EQ(spinner.size, (platform::Size{37, 37}));
    const double height = 37 + 4 + main.height() + 4 + more.height() + 2 * 20;
    EXPECT_EQ(hud->size(), (platform::Size{widest + 2 * 20, height}));
    EXPECT_EQ(spinner.y(), std::round((480 - height) / 2) + 20 - 8);
    EXPECT_EQ(main.y(), spinner.maxY() + 4);
    EXPECT_EQ(more.y(), main.maxY() + 4);
    EXPECT_EQ(spinner.x(), std::round((320 - 37) / 2.0) + 10);
    EXPECT_EQ(main.x(), std::round((320 - widest) / 2) + 10);
    EXPECT_EQ(more.x(), std::round((320 - more.width()) / 2) + 10);
}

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

// Animated showing and hiding by animation type: in over 0.3 s from alpha 0 to full alpha, from one and a half times
// its size (type 1), half its size (type 2) or its own size (0) to its own size; out over 0.3 s to alpha 0.02 (still
// over what is below), shrunk to half (type 1), grown by half (type 2) or unchanged (0), and only when that animation
// ends is the hide done (alpha 0, finished, the delegate told). Without animation nothing animates.
TEST_F(ProgressHudTest, AnimatedShowAndHideByAnimationType) {
    const double half = 0.5, more = 1.5;
    struct Case {
        int type;
        std::optional<platform::AffineTransform> showingFrom;  // none: the show leaves the size alone
        platform::AffineTransform hiding;
    } cases[] = {{0, std::nullopt, platform::AffineTransform::identity()},
                 {1, platform::AffineTransform::scale(more, more), platform::AffineTransform::scale(half, half)},
                 {2, platform::AffineTransform::scale(half, half), platform::AffineTransform::scale(more, more)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto hud = RAVazivuBXProgressHUD::initWithView(parent);
        auto recorder = std::make_shared<Recorder>();
        hud->setDelegate(recorder);
        hud->setAnimationType(c.type);
        parent->addSubview(hud);
        const auto started = platform::ViewAnimation::startedCount();
        hud->show(true);
        EXPECT_EQ(platform::ViewAnimation::startedCount(), started + 1);
        ASSERT_FALSE(platform::ViewAnimation::inFlight().empty());
        const platform::ViewAnimation::Record showing = platform::ViewAnimation::inFlight().back();
        EXPECT_EQ(showing.duration, 0.3);
        // What the animation starts from: transparent, at the type's size.
        ASSERT_EQ(showing.alphaChanges.size(), 1u);
        EXPECT_EQ(showing.alphaChanges[0].view, hud.get());
        EXPECT_EQ(showing.alphaChanges[0].from, 0);
        EXPECT_EQ(showing.alphaChanges[0].to, 1);
        if (c.showingFrom) {
            ASSERT_EQ(showing.transformChanges.size(), 1u);
            EXPECT_EQ(showing.transformChanges[0].view, hud.get());
            EXPECT_EQ(showing.transformChanges[0].from, *c.showingFrom);
            EXPECT_EQ(showing.transformChanges[0].to, platform::AffineTransform::identity());
        } else {
            EXPECT_TRUE(showing.transformChanges.empty());
        }
        EXPECT_EQ(hud->alpha(), 1);
        EXPECT_EQ(hud->transform(), platform::AffineTransform::identity());
        EXPECT_TRUE(hud->showStarted());
        advance(1);

        hud->hide(true);
        EXPECT_FALSE(hud->showStarted());
        EXPECT_EQ(hud->alpha(), 0.02);
        EXPECT_EQ(hud->transform(), c.hiding);
        EXPECT_FALSE(hud->isFinished());
        advance(0.29);
        EXPECT_EQ(recorder->hidden, 0);
        advance(0.02);
        EXPECT_EQ(recorder->hidden, 1);
        EXPECT_TRUE(hud->isFinished());
        EXPECT_EQ(hud->alpha(), 0);
        EXPECT_EQ(hud->superview(), parent.get());  // left in its parent unless asked to go

        // Shown again, animated, it comes back to its own size; shown and hidden without animation nothing animates.
        hud->show(true);
        EXPECT_EQ(hud->transform(), platform::AffineTransform::identity());
        advance(1);
        hud->setRemoveFromSuperViewOnHide(true);
        const auto before = platform::ViewAnimation::startedCount();
        hud->hide(false);
        hud->show(false);
        EXPECT_EQ(hud->alpha(), 1);
        hud->hide(false);
        EXPECT_EQ(platform::ViewAnimation::startedCount(), before);
        EXPECT_EQ(recorder->hidden, 3);
        EXPECT_EQ(hud->superview(), nullptr);
    }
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
