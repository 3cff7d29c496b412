/*
 * Checks how a button picks its values per state, lays out its image and title, sends control
 * events and draws itself. Layout tests work out the expected rectangle from the measured text
 * size, so they follow the font's metrics instead of fixed numbers. The touch test puts the button
 * in a window and taps it, and the drawing test reads pixels back from a rendered image.
 */
#include "controls_fixture.h"

#include "platform/graphics/font.h"
#include "platform/ui/button.h"
#include "platform/ui/render.h"
#include "platform/ui/touch.h"

using namespace platform;
using namespace controlstest;

namespace {

class ButtonTest : public ControlsTest {};

const Color kBlue{6 / 255.0, 102 / 255.0, 1, 1};
const Color kGrey{226 / 255.0, 226 / 255.0, 226 / 255.0, 1};

TEST_F(ButtonTest, PerStateValuesFallBackToNormal) {
    auto button = Button::make(ButtonType::Custom, {0, 0, 70, 40});
    button->setTitle("Save");
    button->setTitleColor(kBlue);
    button->setTitleColor(kGrey, ControlStateHighlighted);
    // The two images are told apart as objects in the checks below, so each state needs its own
    // image.
    auto normalImage = solidImage(4, 4, {255, 0, 0, 255});
    auto downImage = solidImage(4, 4, {0, 0, 255, 255});
    button->setBackgroundImage(normalImage);
    button->setBackgroundImage(downImage, ControlStateHighlighted);

    EXPECT_EQ(button->currentTitle(), "Save");
    EXPECT_EQ(button->currentTitleColor(), kBlue);
    EXPECT_EQ(button->currentBackgroundImage(), normalImage);
    button->setHighlighted(true);
    EXPECT_EQ(button->currentTitle(), "Save");  // no highlighted title: the normal one
    EXPECT_EQ(button->currentTitleColor(), kGrey);
    EXPECT_EQ(button->currentBackgroundImage(), downImage);
    // Highlighting is switched off first so that selected is the only special state; it has no
    // colour of its own and falls back to the normal blue.
    button->setHighlighted(false);
    button->setSelected(true);
    EXPECT_EQ(button->currentTitleColor(), kBlue);
    EXPECT_EQ(button->describeExtra(), "\"Save\" selected");
    // The normal state is the end of the fallback, so a value never set there comes back null or
    // empty.
    EXPECT_EQ(button->imageForState(ControlStateNormal), nullptr);
    EXPECT_FALSE(button->titleShadowColorForState(ControlStateNormal).has_value());
}

TEST_F(ButtonTest, TypesGiveTheDefaultTitleColour) {
    EXPECT_EQ(Button::make(ButtonType::Custom)->currentTitleColor(), Color::whiteColor());
    auto system = Button::make(ButtonType::System);
    EXPECT_EQ(system->buttonType(), ButtonType::System);
    EXPECT_EQ(system->currentTitleColor(), Color::rgba(0, 122 / 255.0, 1));
}

class StyledButton : public Button {
public:
    // The overridden name shows that withType builds the subclass itself and not a plain Button.
    std::string className() const override { return "Back_Btn"; }
};

TEST_F(ButtonTest, SubclassesAreMadeWithTheirType) {
    auto back = Button::withType<StyledButton>(ButtonType::Custom);
    EXPECT_EQ(back->className(), "Back_Btn");
    EXPECT_EQ(back->frame(), Rect());
}

TEST_F(ButtonTest, TouchUpInsideReachesTheTargetThroughATap) {
    auto window = makeWindow();
    auto button = Button::make(ButtonType::Custom, {125, 17, 70, 40});
    button->setTitle("PIC_Save");
    window->addSubview(button);
    std::vector<std::string> calls;
    // Only the address of this variable matters: it identifies the target when the actions are
    // looked up, and its value is never read.
    int target = 0;
    button->addTarget(&target, "saveScreen:", ControlEventTouchUpInside, [&](Control& sender) {
        // The highlight is recorded at the moment of the callback; the expected 0 means it is
        // already cleared when the touch-up action runs.
        calls.push_back("up highlighted=" + std::to_string(sender.isHighlighted()));
    });
    button->addTarget(&target, "down", ControlEventTouchDown, [&](Control&) { calls.push_back("down"); });

    auto found = findViewNamed(*window, "PIC_Save");
    ASSERT_EQ(found, button);
    tap(*found);
    EXPECT_EQ(calls, (std::vector<std::string>{"down", "up highlighted=0"}));
    EXPECT_EQ(button->actionsForTarget(&target, ControlEventTouchUpInside),
              (std::vector<std::string>{"saveScreen:"}));

    button->setEnabled(false);
    tap(*button);
    // The count stays at the two calls of the first tap, so a disabled button sends neither the
    // down nor the up event.
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(button->describeExtra(), "\"PIC_Save\" disabled");
}

TEST_F(ButtonTest, LeftAlignedTitleAfterTheContentInset) {
    // The editors' back button: title left-aligned 25 points in, 18-point system font, 74 x 40.
    auto button = Button::make(ButtonType::Custom, {0, 17, 74, 40});
    button->setTitle("Back");
    button->setTitleFont(Font::systemFont(18));
    button->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
    button->setContentEdgeInsets({0, 25, 0, 0});
    Size text = measureText("Back", Font::systemFont(18));
    // The rectangle is in the button's own coordinates, so the frame's y of 17 plays no part; only
    // the 40-point height does.
    EXPECT_EQ(button->titleRect(), Rect(25, (40 - text.height) / 2, text.width, text.height));

    button->setTitleEdgeInsets({0, 6, 0, 0});
    // The title's inset adds to the content inset: 25 + 6 = 31.
    EXPECT_EQ(button->titleRect().x(), 31);
}

TEST_F(ButtonTest, CaptionUnderThePictureOfAShareCell) {
    // A share target: picture as background, caption centred in the 20-point band under a 55-point top inset.
    auto button = Button::make(ButtonType::Custom, {18.5, 70, 55, 75});
    button->setTitle("sms");
    button->setTitleFont(Font::systemFont(11));
    button->setContentEdgeInsets({55, 0, 0, 0});
    Size text = measureText("sms", Font::systemFont(11));
    Rect title = button->titleRect();
    // No side insets are set, so the caption is centred over the full 55-point width.
    EXPECT_DOUBLE_EQ(title.x(), (55 - text.width) / 2);
    EXPECT_DOUBLE_EQ(title.y(), 55 + (20 - text.height) / 2);
}

TEST_F(ButtonTest, ImageStandsLeftOfTheTitleAndInsetsMoveThem) {
    auto button = Button::make(ButtonType::Custom, {0, 0, 200, 40});
    button->setImage(solidImage(20, 16, {0, 255, 0, 255}));
    button->setTitle("History");
    Size text = measureText("History", button->titleFont());
    // Image and title are centred as one block with no gap between them, 20 points of image plus
    // the text width.
    double block = 20 + text.width;
    EXPECT_EQ(button->imageRect(), Rect((200 - block) / 2, 12, 20, 16));
    EXPECT_DOUBLE_EQ(button->titleRect().x(), (200 - block) / 2 + 20);

    button->setImageEdgeInsets({0, 0, 0, 10});  // shrinks the image's area from the right
    // The right inset of 10 leaves 190 of the 200 points to centre in, which moves the image 5
    // points left.
    EXPECT_DOUBLE_EQ(button->imageRect().x(), (190 - block) / 2);
    button->setContentVerticalAlignment(ContentVerticalAlignment::Top);
    EXPECT_EQ(button->imageRect().y(), 0);

    // The image inset set above is still in force but does not count towards the fitting size; the
    // height is the taller of image and text.
    EXPECT_EQ(button->sizeThatFits({}), (Size{block, std::max(16.0, text.height)}));
}

TEST_F(ButtonTest, DrawsBackgroundImageAndTitleForCaptures) {
    auto button = Button::make(ButtonType::Custom, {0, 0, 60, 30});
    button->setBackgroundImage(solidImage(2, 2, {255, 0, 0, 255}));
    auto plain = renderView(*button, 1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->pixel(1, 1), (Rgba{255, 0, 0, 255}));
    // The middle pixel being red as well shows that the 2 x 2 image is stretched over the whole
    // button.
    EXPECT_EQ(plain->pixel(30, 15), (Rgba{255, 0, 0, 255}));

    button->setTitle("MMMM");
    button->setTitleColor(Color::black());
    auto titled = renderView(*button, 1);
    ASSERT_NE(titled, nullptr);
    int dark = 0;
    for (int y = 0; y < 30; ++y) {
        // The background has red 255 and the title red 0, so a value under 128 marks a pixel that
        // is mostly covered by a glyph.
        for (int x = 0; x < 60; ++x) dark += titled->pixel(x, y).r < 128 ? 1 : 0;
    }
    EXPECT_GT(dark, 10);  // the title's glyphs cover part of the red
}

TEST_F(ButtonTest, DumpShowsTheTitle) {
    auto window = makeWindow();
    auto button = Button::make(ButtonType::Custom, {60, 332, 200, 40});
    button->setTitle("main_2Pmode");
    window->addSubview(button);
    EXPECT_NE(dumpViewTree(*window).find("Button (60, 332, 200, 40) \"main_2Pmode\""), std::string::npos)
        << dumpViewTree(*window);
}

}  // namespace
