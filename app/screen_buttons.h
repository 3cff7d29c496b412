#pragma once
// The buttons the screens share and the home screen's footer:
//   Back_Btn           the back button in the top left corner of the editors, the history screen, the pair-kind
//                      chooser and the help and team screens, in three layouts;
//   His_two_btn        the home screen's history ("his") and pair ("two") buttons: an icon and a caption over a fixed
//                      button picture;
//   Main_boy_gril_Btn  the home screen's large man and woman buttons: the screen gives the pictures, the button adds
//                      an icon and a caption near its bottom edge;
//   UnderLine          the footer strip of the home screen: two texts with a picture between them, on black;
//   UIImageButton      a button that carries a grid position.
//
// Each builds its whole look once, in its constructor or in the one styling operation the screen calls right after
// making it; none handles touches itself (the screen adds its own action) and none changes its look later. Captions
// are localized texts of the default table (a missing key shows the key); pictures are bundle images by name.

#include "app/text_layer.h"
#include "platform/graphics/image.h"
#include "platform/ui/button.h"
#include "platform/ui/view.h"

#include <memory>
#include <optional>
#include <string>

class Back_Btn : public platform::Button {
public:
    explicit Back_Btn(const platform::Rect& frame = {}) : Button(frame) {}
    std::string className() const override { return "Back_Btn"; }

    // First layout: 18-point title, 74 x 40 (editors, history screen).
    void setStyle(const std::string& key);
    // Second layout: 17-point title, 70 x 40 (help and team screens).
    void setTwoStyle(const std::string& key);
    // Third layout: 17-point title, 70 x 40 (pair-kind chooser).
    void set2PStyle(const std::string& key);

    // The y of each layout: from system 7 on; before 7 on a 568-point screen; before 7 on other screens.
    struct LayoutY {
        double ios7;
        double tallBefore7;
        double otherBefore7;
    };
    static constexpr LayoutY kStyleY{17, 0, 3};
    static constexpr LayoutY kTwoStyleY{22, 3, 3};
    static constexpr LayoutY k2PStyleY{22, 23, 3};
    static constexpr double kHeight = 40;
    static constexpr double kStyleWidth = 74;
    static constexpr double kTwoStyleWidth = 70;

private:
    void applyLayout(const std::string& key, double fontSize, double width, const LayoutY& y);
};

class His_two_btn : public platform::Button {
public:
    explicit His_two_btn(const platform::Rect& frame = {});
    std::string className() const override { return "His_two_btn"; }
    // The caption (what a person reads on the button).
    std::string visibleText() const override { return caption_; }

    // "his" (history) or "two" (pair): icon, caption and caption group for that style. Any other text leaves an
    // empty caption layer and a zero-size caption group.
    void setStyle(const std::string& style);

    const platform::ImagePtr& typeImg() const { return typeImg_; }
    void setTypeImg(platform::ImagePtr image) { typeImg_ = std::move(image); }

    // The caption group (touches off) and the icon layer.
    const std::shared_ptr<platform::View>& underVview() const { return underVview_; }
    const std::shared_ptr<platform::Layer>& sexLayer() const { return sexLayer_; }

    static constexpr double kCaptionFontSize = 12;
    static constexpr platform::Point kCaptionCentre{95, 19};

private:
    std::shared_ptr<platform::View> underVview_;
    std::shared_ptr<platform::Layer> sexLayer_;
    platform::ImagePtr typeImg_;
    std::string caption_;
};

class Main_boy_gril_Btn : public platform::Button {
public:
    explicit Main_boy_gril_Btn(const platform::Rect& frame = {});
    std::string className() const override { return "Main_boy_gril_Btn"; }
    std::string visibleText() const override { return caption_; }

    // "f": the woman's icon and caption; any other text: the man's.
    void setSex(const std::string& sex);

    const platform::ImagePtr& sexImg() const { return sexImg_; }
    void setSexImg(platform::ImagePtr image) { sexImg_ = std::move(image); }

    const std::shared_ptr<platform::View>& underVview() const { return underVview_; }
    const std::shared_ptr<platform::Layer>& sexLayer() const { return sexLayer_; }

    static constexpr double kCaptionFontSize = 11;
    static constexpr platform::Point kCaptionCentre{50, 87};

private:
    std::shared_ptr<platform::View> underVview_;
    std::shared_ptr<platform::Layer> sexLayer_;
    platform::ImagePtr sexImg_;
    std::string caption_;
};

class UnderLine : public platform::View {
public:
    explicit UnderLine(const platform::Rect& frame = {});
    std::string className() const override { return "UnderLine"; }
    // The two texts, for dumps.
    std::string describeExtra() const override;

    const std::shared_ptr<TextLayer>& lary1() const { return lary1_; }
    const std::shared_ptr<platform::Layer>& imgLayer() const { return imgLayer_; }
    const std::shared_ptr<TextLayer>& lary2() const { return lary2_; }
    const std::shared_ptr<platform::View>& bg() const { return bg_; }

    static constexpr double kFontSize = 10;
    static constexpr platform::Point kGroupCentre{160, 7};

private:
    std::shared_ptr<TextLayer> lary1_;
    std::shared_ptr<platform::Layer> imgLayer_;
    std::shared_ptr<TextLayer> lary2_;
    std::shared_ptr<platform::View> bg_;
};

class UIImageButton : public platform::Button {
public:
    explicit UIImageButton(const platform::Rect& frame = {}) : Button(frame) {}
    std::string className() const override { return "UIImageButton"; }

    int row() const { return row_; }
    void setRow(int row) { row_ = row; }
    int column() const { return column_; }
    void setColumn(int column) { column_ = column; }

    // Key-value access by the keys "row" and "column": false (nothing set) / nothing for any other key.
    bool setValueForKey(int value, const std::string& key);
    std::optional<int> valueForKey(const std::string& key) const;

private:
    int row_ = 0;
    int column_ = 0;
};
