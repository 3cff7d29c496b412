// The screen buttons and the home screen's footer: layouts by device, captions, icons and the caption groups.

#include "app/screen_buttons.h"

#include "app_fixture.h"
#include "platform/graphics/font.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Builds each button or footer, styles it and compares the resulting frames, titles and layers
// with expected values. The back button's layouts run through a table of devices, while caption
// groups are checked against a fresh text measurement, so their expected sizes follow the font
// instead of fixed widths. For the caption buttons the order matters: the button gets its frame, a
// styling call fills the group view, and then the icon and caption are read from that view's layer
// by index.
class ScreenButtonsTest : public apptest::AppTest {};

// Measures with the system font and word wrap inside the given box. The font size and box have to
// match what the button under test uses, because a different box could wrap the text differently
// and the exact frame comparisons would fail.
Size captionSize(const std::string& text, double fontSize, Size box) {
    return measureText(text, Font::systemFont(fontSize), box, LineBreakMode::WordWrap);
}

// Gives null both for an index past the end and for a sublayer that is not a text layer, so
// callers assert the result before they dereference it.
std::shared_ptr<TextLayer> textLayerAt(const Layer& layer, std::size_t index) {
    if (index >= layer.sublayers().size()) return nullptr;
    return std::dynamic_pointer_cast<TextLayer>(layer.sublayers()[index]);
}

TEST_F(ScreenButtonsTest, BackButtonLayoutsByDevice) {
    struct Case {
        const char* device;
        double styleY, twoStyleY, twoPStyleY;
    };
    // The three stylings differ most on iphone5-ios6, where y is 0, 3 and 23. On the ios7 and ios8
    // rows the first sits at 17 and the other two 5 lower at 22, while on iphone3 and iphone4 with
    // ios6 all three share y 3.
    const Case cases[] = {
        {"iphone3-ios6", 3, 3, 3},    {"iphone4-ios6", 3, 3, 3},    {"iphone4-ios7", 17, 22, 22},
        {"iphone5-ios6", 0, 3, 23},   {"iphone5-ios7", 17, 22, 22}, {"iphone6-ios8", 17, 22, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // The device is selected before any button of this row is made, so creation and styling
        // both run on it. A failed selection ends the whole test, since the frames would then
        // belong to another device.
        ASSERT_TRUE(Device::select(c.device).ok());
        auto style = Button::withType<Back_Btn>(ButtonType::Custom);
        style->setStyle("back");
        EXPECT_EQ(style->frame(), Rect(0, c.styleY, 74, 40));
        EXPECT_EQ(style->titleFont().pointSize, 18);
        auto two = Button::withType<Back_Btn>(ButtonType::Custom);
        two->setTwoStyle("back");
        EXPECT_EQ(two->frame(), Rect(0, c.twoStyleY, 70, 40));
        EXPECT_EQ(two->titleFont().pointSize, 17);
        auto twoP = Button::withType<Back_Btn>(ButtonType::Custom);
        twoP->set2PStyle("back");
        EXPECT_EQ(twoP->frame(), Rect(0, c.twoPStyleY, 70, 40));
        EXPECT_EQ(twoP->titleFont().pointSize, 17);
    }
}

TEST_F(ScreenButtonsTest, BackButtonLook) {
    auto back = Button::withType<Back_Btn>(ButtonType::Custom);
    back->setStyle("back");
    EXPECT_EQ(back->className(), "Back_Btn");
    EXPECT_EQ(back->titleForState(ControlStateNormal), "Back");
    EXPECT_EQ(back->titleForState(ControlStateHighlighted), "Back");  // the normal title shows
    EXPECT_EQ(back->titleColorForState(ControlStateNormal), Color::rgba(6.0 / 255.0, 0.4, 1.0, 1.0));
    EXPECT_EQ(back->titleColorForState(ControlStateHighlighted),
              Color::rgba(226.0 / 255.0, 226.0 / 255.0, 226.0 / 255.0, 1.0));
    EXPECT_TRUE(back->backgroundImageForState(ControlStateNormal));
    EXPECT_TRUE(back->backgroundImageForState(ControlStateHighlighted));
    // The two checks before this one rule out missing images, so the inequality proves two
    // distinct pictures and not one picture and a null.
    EXPECT_NE(back->backgroundImageForState(ControlStateNormal), back->backgroundImageForState(ControlStateHighlighted));
    EXPECT_EQ(back->titleAlignment(), TextAlignment::Left);
    EXPECT_EQ(back->contentHorizontalAlignment(), ContentHorizontalAlignment::Left);
    EXPECT_EQ(back->contentEdgeInsets(), (EdgeInsets{0, 25, 0, 0}));
    EXPECT_EQ(back->backgroundColor(), Color::clear());

    // A second layout restyles the same button; a missing key shows the key itself.
    back->setTwoStyle("Main_Click");
    EXPECT_EQ(back->currentTitle(), "Home");
    EXPECT_EQ(back->frame().width(), 70);
    // The width goes from 74 to 70 and back to 74, which shows that a styling call overrides the
    // frame left by the previous one.
    back->setStyle("no_such_key");
    EXPECT_EQ(back->currentTitle(), "no_such_key");
    EXPECT_EQ(back->frame().width(), 74);
}

TEST_F(ScreenButtonsTest, HistoryAndPairButtonStyles) {
    struct Case {
        const char* style;
        const char* caption;
        Rect iconFrame;
        Size box;
        double captionX;
    };
    const Case cases[] = {
        {"his", "History", Rect(-6, 0, 25, 20), Size{220, 20}, 19},
        {"two", "Two people", Rect(-5, 0, 20, 16), Size{220, 36}, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        auto button = Button::withType<His_two_btn>(ButtonType::Custom);
        // Only the size, 200 by 40, shows up in the expected values below; the group's centre is
        // given in the button's own coordinates, so the origin (60, 332) plays no part in it.
        button->setFrame(Rect(60, 332, 200, 40));
        EXPECT_TRUE(button->imageForState(ControlStateNormal));
        EXPECT_TRUE(button->imageForState(ControlStateHighlighted));
        button->setStyle(c.style);

        EXPECT_TRUE(button->typeImg());
        EXPECT_EQ(button->sexLayer()->frame(), c.iconFrame);
        EXPECT_EQ(button->sexLayer()->contents(), button->typeImg());
        EXPECT_EQ(button->visibleText(), c.caption);
        EXPECT_FALSE(button->underVview()->isUserInteractionEnabled());

        // This is a reference to the live layer, not a copy, so the count at the end of the loop
        // body sees the caption added by the second styling call.
        const Layer& group = button->underVview()->layer();
        ASSERT_EQ(group.sublayers().size(), 2u);  // the icon, then the caption
        EXPECT_EQ(group.sublayers()[0], button->sexLayer());
        auto caption = textLayerAt(group, 1);
        ASSERT_TRUE(caption);
        EXPECT_EQ(caption->string(), c.caption);
        EXPECT_EQ(caption->fontSize(), 12);
        EXPECT_EQ(caption->alignmentMode(), TextAlignment::Center);
        EXPECT_EQ(caption->foregroundColor(), Color::black());
        EXPECT_EQ(caption->contentsScale, 2.0);

        Size size = captionSize(c.caption, 12, c.box);
        EXPECT_EQ(caption->frame(), Rect(c.captionX, 2, size.width, size.height));
        // The group is 22 wider than the text for both styles, though the captions start at
        // different x. "two" starts at 22 and ends flush with the group; "his" starts at 19 and
        // leaves 3 free on the right.
        EXPECT_EQ(button->underVview()->bounds().size, (Size{size.width + 22, size.height}));
        // The middle of a 200 by 40 button is (100, 20), so the group sits 5 to the left of it and
        // 1 above.
        EXPECT_EQ(button->underVview()->center(), (Point{95, 19}));

        // Each styling call adds one more caption layer.
        button->setStyle(c.style);
        // One icon and two captions make 3: the old caption is not replaced, and the icon is not
        // added again.
        EXPECT_EQ(group.sublayers().size(), 3u);
    }
}

TEST_F(ScreenButtonsTest, UnknownStyleLeavesAnEmptyCaption) {
    auto button = Button::withType<His_two_btn>(ButtonType::Custom);
    button->setFrame(Rect(60, 332, 200, 40));
    button->setStyle("three");
    EXPECT_FALSE(button->typeImg());
    EXPECT_TRUE(button->imageForState(ControlStateNormal));  // the pictures stay
    const Layer& group = button->underVview()->layer();
    // An unknown style still adds a caption layer, so code that walks the group finds the same two
    // layers as for a known style, here with an empty string.
    ASSERT_EQ(group.sublayers().size(), 2u);
    auto caption = textLayerAt(group, 1);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->string(), "");
    // The whole frame is zero, so neither the extra width of 22 nor the centre (95, 19) of the
    // known styles is applied.
    EXPECT_EQ(button->underVview()->frame(), Rect());
    EXPECT_EQ(button->visibleText(), "");
}

TEST_F(ScreenButtonsTest, ManAndWomanCaptions) {
    struct Case {
        const char* sex;
        const char* caption;
        Rect iconFrame;
        double offset;
    };
    // The offset is the icon's width plus 1: 8 + 1 = 9 for "f" and 11 + 1 = 12 for the others. The
    // match is case-sensitive, and an empty value also ends up with the second caption.
    const Case cases[] = {
        {"f", "Beauty", Rect(0, 0, 8, 11), 9},
        {"m", "Handsome", Rect(0, 0, 11, 11), 12},
        {"F", "Handsome", Rect(0, 0, 11, 11), 12},  // only "f" is the woman
        {"", "Handsome", Rect(0, 0, 11, 11), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sex);
        auto button = std::make_shared<Main_boy_gril_Btn>(Rect());
        // This is the group's size straight after construction, even with an empty button frame;
        // setSex then replaces it with one measured from the caption.
        EXPECT_EQ(button->underVview()->frame(), Rect(0, 0, 99, 12));
        button->setFrame(Rect(60, 218, 100, 100));
        button->setSex(c.sex);
        EXPECT_TRUE(button->sexImg());
        EXPECT_EQ(button->sexLayer()->frame(), c.iconFrame);
        EXPECT_EQ(button->visibleText(), c.caption);
        auto caption = textLayerAt(button->underVview()->layer(), 1);
        ASSERT_TRUE(caption);
        EXPECT_EQ(caption->string(), c.caption);
        EXPECT_EQ(caption->fontSize(), 11);
        Size size = captionSize(c.caption, 11, Size{220, 20});
        EXPECT_EQ(caption->frame(), Rect(c.offset, 0, size.width, size.height));
        // The caption starts at the offset, so its right edge meets the group's right edge
        // exactly.
        EXPECT_EQ(button->underVview()->bounds().size, (Size{size.width + c.offset, size.height}));
        EXPECT_EQ(button->underVview()->center(), (Point{50, 87}));
    }
}

TEST_F(ScreenButtonsTest, FooterStrip) {
    auto footer = std::make_shared<UnderLine>(Rect());
    footer->setFrame(Rect(0, 554, 320, 15));
    EXPECT_EQ(footer->backgroundColor(), Color::black());
    Size first = captionSize("Avatar Studio", 10, Size{220, 20});
    Size second = captionSize("All rights reserved", 10, Size{220, 20});
    EXPECT_EQ(footer->lary1()->string(), "Avatar Studio");
    EXPECT_EQ(footer->lary2()->string(), "All rights reserved");
    EXPECT_EQ(footer->lary1()->foregroundColor(), Color::whiteColor());
    EXPECT_EQ(footer->lary1()->fontSize(), 10);
    EXPECT_EQ(footer->lary1()->frame(), Rect(0, 0, first.width, first.height));
    // The second caption starts 42.5 after the end of the first, which leaves the gap that the
    // image fills.
    EXPECT_EQ(footer->lary2()->frame(), Rect(first.width + 42.5, 0, second.width, second.height));
    // The image is wider than the gap and overlaps both captions. With a first width of 60 it
    // would run from 57 to 104.5, while the first caption ends at 60 and the second starts at
    // 102.5.
    EXPECT_EQ(footer->imgLayer()->frame(), Rect(first.width - 3, -1, 47.5, 15));
    EXPECT_TRUE(footer->imgLayer()->contents());
    EXPECT_EQ(footer->bg()->bounds().size, (Size{first.width + second.width + 42.5, second.height}));
    // Half the strip's height of 15 is 7.5, but the expected centre is the whole number 7;
    // horizontally it is exactly half of 320.
    EXPECT_EQ(footer->bg()->center(), (Point{160, 7}));
    const auto& layers = footer->bg()->layer().sublayers();
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0], footer->imgLayer());
    EXPECT_EQ(layers[1], footer->lary1());
    EXPECT_EQ(layers[2], footer->lary2());
}

TEST_F(ScreenButtonsTest, ImageButtonCarriesItsGridPosition) {
    auto button = Button::withType<UIImageButton>(ButtonType::Custom);
    EXPECT_EQ(button->row(), 0);
    EXPECT_EQ(button->column(), 0);
    EXPECT_TRUE(button->setValueForKey(7, "row"));
    EXPECT_TRUE(button->setValueForKey(2, "column"));
    EXPECT_EQ(button->row(), 7);
    EXPECT_EQ(button->column(), 2);
    EXPECT_EQ(button->valueForKey("row"), 7);
    EXPECT_EQ(button->valueForKey("column"), 2);
    // An unknown key is reported through the return value: setting gives false and reading gives
    // an empty optional, so a mistyped key does not stop the program.
    EXPECT_FALSE(button->setValueForKey(1, "section"));
    EXPECT_EQ(button->valueForKey("section"), std::nullopt);
    EXPECT_TRUE(button->subviews().empty());
}

}  // namespace
