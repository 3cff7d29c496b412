#pragma once
// The parts of avatar editing that do not depend on which editor is open: the speech-bubble width rule and its line
// markers, colour texts from the colour picker, the resolution of a person's picks into part ids and colours, the
// shortcut presets with the kept outfit, the square capture of the avatar page and the save's alert and sound.
// Both the single-person editor and the pair editor build on these.

#include "app/avatar_record.h"
#include "app/general_data.h"
#include "catalogue/hsb_color.h"
#include "catalogue/part_id_tables.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/layer.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class AlertViewDelegate;
class View;
}

namespace editor {

// ---- speech bubble ----

// The marker the avatar page reads as a line break inside a bubble text.
inline constexpr const char* kBubbleLineMarker = "&el&";
// Widest text the bubble takes, in display-width units.
inline constexpr int kBubbleMaxWidth = 30;
// Most characters (UTF-16 code units) the second field keeps.
inline constexpr std::size_t kBubbleFieldMaxLength = 30;

// The display width of a text: the number of non-zero bytes of its UTF-16 code units (ASCII and Latin-1 count 1,
// most CJK characters 2, a character outside the basic plane the non-zero bytes of both its code units).
int bubbleTextWidth(std::string_view utf8);

// A bubble text broken for the page.
struct MarkedBubbleText {
    std::string text;  // with "&el&" before the character that takes the width past 10, and past 20
    int width = 0;     // of the text as typed
    bool tooWide() const { return width > kBubbleMaxWidth; }
};
// Inserts up to two markers. A marker never splits a character made of two code units: it goes before the whole
// character.
MarkedBubbleText markBubbleText(std::string_view utf8);

// The first `maxUnits` UTF-16 code units of a text, shortened by one more unit when the cut would split a character
// made of two code units.
std::string cutToCodeUnits(std::string_view utf8, std::size_t maxUnits);

// ---- colours ----

// Two upper-case hexadecimal digits of 0-255 (values outside are clamped).
using catalogue::toHex;
// "#RRGGBB" of a colour: each component times 255, truncated.
std::string colorHexText(const platform::Color& color);

// The colour categories and their swatch lists.
inline constexpr int kHairColorCategory = 1;
inline constexpr int kSkinColorCategory = 3;
// The swatch text (without "#") of a colour row, with the picker's colour kept in the selection state's colour text
// (`c_haircolor`, `g_facecolor`, ... as "#RRGGBB") standing for the last row; the swatch list's last entry when no
// colour was picked.
std::string swatchColorText(PersonSlot slot, int category, int row);
// The selection state's colour text field of a slot and colour category (hair 1, skin 3).
std::optional<std::string> keptColorText(PersonSlot slot, int category);
void setKeptColorText(PersonSlot slot, int category, std::optional<std::string> text);
// Whether `row` is the colour picker's row of the category's swatch list.
bool isPickerRow(int category, int row);

// ---- picks to ids ----

catalogue::Sex sexOf(int sexInd);
// The part id of a row of a category (0-15, not the colours), or nothing when the row lies outside the list.
std::optional<int> partIdForRow(int category, catalogue::Sex sex, catalogue::Editor editor, int row);
// The values a save writes for a slot: the pick's row when its flag is set, else row 0 of each list. A row outside
// its list saves row 0's entry.
avatar_record::PersonParts resolvePersonParts(PersonSlot slot, catalogue::Sex sex, catalogue::Editor editor);

// Marks categories 0-15 of a slot picked, with the rows of a new avatar's parts: for a part the row of its id in the
// category's list (the last such row; the id itself when no row holds it, which no list reaches), for a colour the row
// of its swatch. The slot's kept custom colours are forgotten.
void writeStartRows(PersonSlot slot, const avatar_record::PersonParts& parts, catalogue::Sex sex,
                    catalogue::Editor editor);

// Clears the flags and rows of categories 0 to `lastCategory` of a slot, and its kept custom colours.
void clearPicks(PersonSlot slot, int lastCategory);

// ---- shortcut presets ----

// The outfit categories a preset replaces and the kept rows of each sex.
inline constexpr int kClothCategory = 9;
inline constexpr int kHatCategory = 10;
inline constexpr int kHobbyCategory = 11;
inline constexpr int kBackgroundCategory = 12;

struct OutfitRows {
    int cloth = 0;
    int background = 0;
    int hobby = 0;
    int hat = 0;
};
// The kept rows of a sex (1 man: `last_cloth1` ..., 0 woman: `last_cloth2` ...).
OutfitRows keptOutfit(int sexInd);
void setKeptOutfit(int sexInd, const OutfitRows& rows);
// The default kept rows of a new avatar: cloth 26 (man) or 72 (woman), background 46, hobby 0, hat 0.
OutfitRows defaultOutfit(int sexInd);

// What a shortcut row does to a slot: the four ids to send (cloth, background, hobby, hat), or nothing for a row
// that is no preset. `saveFirst` (the editor's back flag) keeps the current outfit rows before the first preset of a
// run; row 0 restores the kept rows. The slot's rows of the four categories are updated. The cloth list follows
// `clothSex`; the kept rows are the fields ending in 1 (`keptSet` 1) or in 2 (`keptSet` 0): the single editor keeps
// them by sex, the pair editor person A's in 1 and person B's in 2, whatever their sex.
std::optional<catalogue::ShortcutPreset> applyShortcutRow(PersonSlot slot, catalogue::Sex clothSex, int keptSet,
                                                          int row, bool saveFirst);

// ---- capture ----

// The scale of the editors' captures: 2 on a screen of scale exactly 2, 1 on any other.
double captureScale();
// The horizontally centred square of the view's height, taken from a render of the whole view at captureScale().
// Nothing when the view has no area.
platform::ImagePtr squareCapture(const platform::View& view);

// ---- loading cover ----

// The screen-sized cover an editor shows until its page has loaded: the loading picture of the sex (1 man "_b",
// else "_g"), the screen and the system, with the localized text "loding" centred at (160, 290) on a 568-point
// screen, else (160, 240). Nothing when the picture cannot be read (logged): a cover is shown whole or not at all,
// never as a bare text over the page that takes every touch.
std::shared_ptr<platform::View> makeLoadingCover(int sexInd);
// The loading picture `name` ("loading_iphone5_ios7_b") of the bundle, read now; nothing when it is missing or cannot
// be read, which is logged ("no loading cover: ...").
platform::ImagePtr loadingCoverPicture(const std::string& name);
// The transition a loading cover goes behind: a 1.5-second move-in whose start and end progress are both 0, so the
// screen keeps showing the cover for those 1.5 seconds and then shows what lies beneath (the history screen's cover
// goes the same way).
platform::Transition loadingCoverTransition();
// How a loading cover goes: behind that transition (the page is shown), or at once (the page has been given up and
// said: nothing may still read "Loading...").
enum class CoverGoes { BehindTransition, AtOnce };
// Takes the cover away, behind the transition (added with no key to its superview's layer) or at once, and forgets it.
void removeLoadingCover(std::shared_ptr<platform::View>& cover, CoverGoes goes = CoverGoes::BehindTransition);

// ---- save feedback ----

// Shows the save's outcome: when the record was saved, the alert "Save_Success" with the button "OK" and the sound
// "save_succeed", its message "Save_Information", or "Save_Album_Refused_Information" with the album's reason when
// the photo album did not take the picture (`albumRefusal`: the record is saved all the same); when the record was
// not saved, the alert "Save_Failed" with the reason and no sound. `tag` marks the alert; `delegate` (not retained)
// hears its button.
void showSaveOutcome(bool succeeded, const std::string& reason, int tag,
                     const std::shared_ptr<platform::AlertViewDelegate>& delegate = {},
                     const std::optional<std::string>& albumRefusal = std::nullopt);

}  // namespace editor
