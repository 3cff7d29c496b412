// The history screen driven by a finger on a window: a tap on a tile opens its avatar, drags and swipes scroll the
// list within its ends, and a tile tapped after scrolling is the one under the finger, at 30 and at 10,000 records.

#include "history_fixture.h"

#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/touch.h"

#include <gtest/gtest.h>

using namespace historytest;

namespace {

class HistoryTouchTest : public HistoryTest {
protected:
    // Saved single men with the ids 1 to `count`, the oldest first in the file.
    static std::vector<std::string> saved(int count) {
        std::vector<std::string> records;
        for (int id = 1; id <= count; ++id) records.push_back(singleRecord(id, 1, id % 2 ? 1 : 6));
        return records;
    }
    void writeSaved(int count) { writeHistory(saved(count)); }
    // The edit index of the single editor the window shows, or -1 when it shows another screen.
    int openedId() {
        auto opened = std::dynamic_pointer_cast<editor::ViewController>(window->rootViewController());
        return opened ? opened->edit_index() : -1;
    }
    platform::TapResult tapAt(platform::Point point) {
        platform::TapResult result = platform::tapAt(*window, point);
        runTurn();
        return result;
    }
    // Swipes the page up (the finger's way) until it moves no more; answers the number of swipes that moved it and
    // checks that no offset ever leaves the content.
    int swipeToTheEnd() {
        auto scroll = history->webview1()->scrollView();
        int swipes = 0;
        for (;;) {
            double before = scroll->contentOffset().y;
            scroll->simulateSwipe({0, -scroll->bounds().height() / 3});
            scroll->setContentOffset(scroll->restingContentOffset());  // where its glide ends
            double after = scroll->contentOffset().y;
            EXPECT_LE(after, scroll->maximumContentOffset().y);
            if (after == before) return swipes;
            ++swipes;
        }
    }
    static constexpr double kTile = 320.0 / 3;  // the tiles' side: three to a row of the page's width
    static constexpr double kPageTop = 55;      // the page view's top on this device
};

TEST_F(HistoryTouchTest, ThirtyAvatarsNewestTopLeftScrolledToTheOldest) {
    writeSaved(30);
    openHistory();
    auto web = history->webview1();
    auto scroll = web->scrollView();
    // Ten rows of three: the page is as tall as they are, taller than the view.
    EXPECT_DOUBLE_EQ(scroll->contentSize().height, 10 * kTile);
    EXPECT_EQ(scroll->contentOffset(), (platform::Point{0, 0}));
    EXPECT_FALSE(scroll->bounces());

    // The top-left tile is the newest avatar.
    platform::TapResult tap = tapAt({kTile / 2, kPageTop + kTile / 2});
    EXPECT_EQ(tap.follower, web);
    EXPECT_EQ(openedId(), 30);
    EXPECT_EQ(linesWith("navigation", "iosapp:readapp:30 refused").size(), 1u);

    // Back in the history, swiped up to its end: never past it.
    log.clear();
    openHistory();
    scroll = history->webview1()->scrollView();
    EXPECT_EQ(swipeToTheEnd(), 2);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 10 * kTile - 520);
    EXPECT_EQ(pageEval("window.scrollY > 546.66 && window.scrollY < 546.67"), "true");
    // The picture shows the last rows: the bottom row's tiles are drawn where the view ends (7 points of it lie below
    // the screen), the gaps between tiles are not.
    platform::ImagePtr picture = platform::renderView(*history->webview1(), 1);
    ASSERT_TRUE(picture);
    EXPECT_NE(picture->pixel(50, 470).a, 0);
    EXPECT_EQ(picture->pixel(int(kTile), 470).a, 0);

    // The bottom row holds the three oldest avatars; a tap there opens the one under the finger.
    tapAt({kTile / 2, 520});
    EXPECT_EQ(openedId(), 3);

    // Swiped back down to the top, never past it; a tap between two tiles opens nothing.
    openHistory();
    scroll = history->webview1()->scrollView();
    scroll->setContentOffset({0, 300});
    scroll->simulateSwipe({0, 500});
    clock->advance(platform::ScrollView::kAnimationDuration);
    EXPECT_EQ(scroll->contentOffset(), (platform::Point{0, 0}));
    tapAt({kTile, kPageTop + kTile / 2});
    EXPECT_EQ(window->rootViewController(), history);
}

TEST_F(HistoryTouchTest, ADragScrollsTheListAndARecordTheScreenCannotOpenOpensNothing) {
    // The newest record is of no sex the editors know: its tile asks for it, and the screen opens nothing.
    auto records = saved(30);
    records.back() = singleRecord(30, 2, 1);
    writeHistory(records);
    openHistory();
    tapAt({kTile / 2, kPageTop + kTile / 2});
    EXPECT_EQ(linesWith("navigation", "iosapp:readapp:30 refused").size(), 1u);
    EXPECT_EQ(window->rootViewController(), history);
    EXPECT_EQ(defaultsString(history_file::kEditIndexKey), "{'id':30");

    // A finger drawn up by 150 points in half a second: the list follows it and runs on a quarter second at its
    // speed (300 points per second).
    platform::Touch touch(*window, {160, 400});
    for (int y = 390; y >= 250; y -= 10) {
        clock->advance(1.0 / 30);
        touch.moveTo({160, double(y)});
    }
    EXPECT_TRUE(touch.end({160, 250}).follower);
    clock->advance(platform::ScrollView::kAnimationDuration);  // the list glides to rest
    runTurn();
    auto scroll = history->webview1()->scrollView();
    EXPECT_EQ(scroll->contentOffset().y, 225);
    EXPECT_EQ(window->rootViewController(), history) << "a drag opens nothing";
    // The tile under the finger: the fourth row (page y 320 to 427) starts 95 points below the view's top.
    tapAt({kTile * 1.5, kPageTop + 3.5 * kTile - 225});  // position 10
    EXPECT_EQ(openedId(), 20);
}

TEST_F(HistoryTouchTest, TenThousandAvatarsScrollToTheOldestAndATappedTileOpens) {
    writeSaved(10000);
    openHistory();
    EXPECT_EQ(pageEval("records.length"), "10000");
    auto scroll = history->webview1()->scrollView();
    EXPECT_DOUBLE_EQ(scroll->contentSize().height, 3334 * kTile);

    // Swiped all the way to the oldest (a tile in the middle is tapped in the program's test), drawn on the way.
    scroll->simulateSwipe({0, -173});
    ASSERT_TRUE(platform::renderView(*history->webview1(), 1));
    EXPECT_GT(swipeToTheEnd(), 800);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 3334 * kTile - 520);
    ASSERT_TRUE(platform::renderView(*history->webview1(), 1));
    // The last row holds only the oldest avatar, at its left.
    tapAt({kTile / 2, 520});
    EXPECT_EQ(openedId(), 1);
    EXPECT_TRUE(linesWith("script", "past its time budget").empty());
}

}  // namespace
