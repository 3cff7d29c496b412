// The progress box: its layout, the least show time on the clock, the timers that die with the HUD, and the
// background task that holds the HUD until cleanUp has run.

#include "share/platforms/progress_hud.h"

#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "tests/support/ui_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
    for (int i = 0; i < 2000 && recorder->hidden == 0; ++i) {
        platform::RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(ran);
    EXPECT_EQ(recorder->hidden, 1);
}

}  // namespace
