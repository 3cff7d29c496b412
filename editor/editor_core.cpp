/*
 * Turns the picks kept for a person into the part ids and colour texts of an avatar, and known
 * parts back into picks. The picks live in the GeneralData singleton as a flag and a row per
 * category, and PartIdTables translates between rows and ids by category, sex and editor. A row
 * counts only while its flag is nonzero, and a freely picked colour is kept as text beside the
 * rows. Shortcut presets overwrite four of these rows and can save the former outfit first. The
 * remaining functions measure and mark bubble text, capture the avatar as a square, report saving
 * and manage the loading cover.
 */
#include "editor/editor_core.h"

#include "app/app_resources.h"
#include "app/screen_kind.h"
#include "app/text_layer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/graphics/font.h"
#include "platform/ui/layer.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/device.h"
#include "platform/ui/render.h"
#include "platform/ui/view.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace editor {

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The width of a character is its number of nonzero UTF-16 bytes: "a" (U+0061) counts 1 and U+4F60
// counts 2, but U+4E00 counts 1 because its low byte is zero.
int nonZeroBytes(char16_t unit) { return ((unit & 0xFF) != 0 ? 1 : 0) + ((unit >> 8) != 0 ? 1 : 0); }

// Moves a code-unit position off the middle of a surrogate pair, to the start of the character.
std::size_t characterStart(const std::u16string& text, std::size_t position) {
    // The bounds are tested first because both text[position] and text[position - 1] are read.
    // Position 0 and the end of the text cannot split a pair and are returned unchanged.
    if (position > 0 && position < text.size() && isLowSurrogate(text[position]) &&
        isHighSurrogate(text[position - 1])) {
        return position - 1;
    }
    return position;
}

}  // namespace

// ---- speech bubble ----

int bubbleTextWidth(std::string_view utf8) {
    int width = 0;
    // Must count as markBubbleText does, so that its width for a text equals the one returned
    // here.
    for (char16_t unit : platform::utf8ToUtf16(utf8)) width += nonZeroBytes(unit);
    return width;
}

// Twelve ASCII letters have width 12; the 11th byte is the letter at index 10, so one marker goes
// in after ten letters. Six characters of two bytes also have width 12, but there the 11th byte
// lies in index 5 and the marker follows the fifth character. A width of exactly 10 gets no
// marker, and exactly 20 gets one.
MarkedBubbleText markBubbleText(std::string_view utf8) {
    std::u16string text = platform::utf8ToUtf16(utf8);
    MarkedBubbleText result;
    // Walk the bytes of the UTF-16 encoding (low byte first, the order does not change the count); the byte that
    // first takes the running count past 10 (or 20) lies in the code unit that gets the marker.
    std::optional<std::size_t> at10, at20;
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        for (int byte : {unit & 0xFF, unit >> 8}) {
            if (byte == 0) continue;
            ++count;
            // The first crossing alone is recorded; later bytes must not move the position.
            if (count > 10 && !at10) at10 = i;
            if (count > 20 && !at20) at20 = i;
        }
    }
    // Taken before the markers go in, so they do not add to the width.
    result.width = count;
    const std::u16string marker = platform::utf8ToUtf16(kBubbleLineMarker);
    if (count > 20) {
        // The later position first, so the earlier one stays where it was found.
        text.insert(characterStart(text, *at20), marker);
        // Bytes 11 and 21 lie at least five code units apart, so the first insertion cannot have
        // shifted at10 or split the character it points to.
        text.insert(characterStart(text, *at10), marker);
    } else if (count > 10) {
        text.insert(characterStart(text, *at10), marker);
    }
    result.text = platform::utf16ToUtf8(text);
    return result;
}

// The limit counts UTF-16 code units, not bytes or characters. A pair straddling the limit is
// dropped whole: three letters and an emoji take 5 units, and cutting them to 4 leaves the three
// letters. A text that fits is returned as it came, without a round trip through UTF-16.
std::string cutToCodeUnits(std::string_view utf8, std::size_t maxUnits) {
    std::u16string text = platform::utf8ToUtf16(utf8);
    if (text.size() <= maxUnits) return std::string(utf8);
    std::size_t cut = characterStart(text, maxUnits);
    return platform::utf16ToUtf8(std::u16string_view(text).substr(0, cut));
}

// ---- colours ----

std::string colorHexText(const platform::Color& color) {
    // Clamping comes first, so components outside 0 to 1 stay within 0 to 255. The fraction is cut
    // off, not rounded: 0.5 gives 127.5 and becomes 127.
    auto component = [](double c) { return toHex(int(std::trunc(std::clamp(c, 0.0, 1.0) * 255))); };
    return "#" + component(color.red) + component(color.green) + component(color.blue);
}

// Every category other than the hair colour reads the skin colour, so callers must not pass part
// categories. An empty optional means that no colour is kept for this person.
std::optional<std::string> keptColorText(PersonSlot slot, int category) {
    auto& data = GeneralData::sharedInstance();
    const bool hair = category == kHairColorCategory;
    switch (slot) {
        case PersonSlot::c: return hair ? data.c_haircolor() : data.c_facecolor();
        case PersonSlot::g: return hair ? data.g_haircolor() : data.g_facecolor();
        case PersonSlot::lc: return hair ? data.lc_haircolor() : data.lc_facecolor();
        case PersonSlot::rc: return hair ? data.rc_haircolor() : data.rc_facecolor();
        case PersonSlot::lg: return hair ? data.lg_haircolor() : data.lg_facecolor();
        case PersonSlot::rg: return hair ? data.rg_haircolor() : data.rg_facecolor();
        case PersonSlot::lc2: return hair ? data.lc2_haircolor() : data.lc2_facecolor();
        case PersonSlot::rg2: return hair ? data.rg2_haircolor() : data.rg2_facecolor();
    }
    return std::nullopt;
}

// The conditional runs just one of its two branches, so text is moved from once although std::move
// appears twice in a line. Passing nullopt forgets the kept colour.
void setKeptColorText(PersonSlot slot, int category, std::optional<std::string> text) {
    auto& data = GeneralData::sharedInstance();
    const bool hair = category == kHairColorCategory;
    switch (slot) {
        case PersonSlot::c: hair ? data.setC_haircolor(std::move(text)) : data.setC_facecolor(std::move(text)); break;
        case PersonSlot::g: hair ? data.setG_haircolor(std::move(text)) : data.setG_facecolor(std::move(text)); break;
        case PersonSlot::lc:
            hair ? data.setLc_haircolor(std::move(text)) : data.setLc_facecolor(std::move(text));
            break;
        case PersonSlot::rc:
            hair ? data.setRc_haircolor(std::move(text)) : data.setRc_facecolor(std::move(text));
            break;
        case PersonSlot::lg:
            hair ? data.setLg_haircolor(std::move(text)) : data.setLg_facecolor(std::move(text));
            break;
        case PersonSlot::rg:
            hair ? data.setRg_haircolor(std::move(text)) : data.setRg_facecolor(std::move(text));
            break;
        case PersonSlot::lc2:
            hair ? data.setLc2_haircolor(std::move(text)) : data.setLc2_facecolor(std::move(text));
            break;
        case PersonSlot::rg2:
            hair ? data.setRg2_haircolor(std::move(text)) : data.setRg2_facecolor(std::move(text));
            break;
    }
}

namespace {
catalogue::ColorList swatchList(int category) {
    return category == kHairColorCategory ? catalogue::ColorList::HAIRCOLOR_PIC_SHOW
                                          : catalogue::ColorList::SKINCOLOR_PIC_SHOW;
}

// "#RRGGBB" (any case) without its "#", or nothing for any other text.
std::optional<std::string> hexDigitsOf(const std::optional<std::string>& text) {
    // The length is tested before the characters are read, which also makes the fixed loop bound
    // valid.
    if (!text || text->size() != 7 || (*text)[0] != '#') return std::nullopt;
    for (std::size_t i = 1; i < 7; ++i) {
        // The cast is needed because std::isxdigit is undefined for negative values, which a plain
        // char can hold.
        if (!std::isxdigit(static_cast<unsigned char>((*text)[i]))) return std::nullopt;
    }
    return text->substr(1);
}
}  // namespace

// The last row of a swatch list stands for the colour picker: in a list of 10 rows that is row 9.
bool isPickerRow(int category, int row) {
    return row == catalogue::PartIdTables::shared().rowCount(swatchList(category)) - 1;
}

// Tries three sources in turn. The picker row uses the kept colour when it is a well-formed
// "#RRGGBB", and returns it without the "#". Otherwise the table's text for the row is used, and
// for a row the table lacks, that of row 0. The result is empty only when the table has no text
// for row 0 either, or holds an empty one.
std::string swatchColorText(PersonSlot slot, int category, int row) {
    const auto& tables = catalogue::PartIdTables::shared();
    const auto list = swatchList(category);
    if (isPickerRow(category, row)) {
        if (auto kept = hexDigitsOf(keptColorText(slot, category))) return *kept;
    }
    if (auto text = tables.colorText(list, row)) return std::string(*text);
    return std::string(tables.colorText(list, 0).value_or(""));
}

// ---- picks to ids ----

catalogue::Sex sexOf(int sexInd) { return sexInd == 1 ? catalogue::Sex::man : catalogue::Sex::woman; }

// Empty in two cases: the category has no id list for this sex and editor, or the list has no such
// row.
std::optional<int> partIdForRow(int category, catalogue::Sex sex, catalogue::Editor editor, int row) {
    auto list = catalogue::PartIdTables::idListFor(category, sex, editor);
    if (!list) return std::nullopt;
    return catalogue::PartIdTables::shared().id(*list, row);
}

avatar_record::PersonParts resolvePersonParts(PersonSlot slot, catalogue::Sex sex, catalogue::Editor editor) {
    auto& data = GeneralData::sharedInstance();
    // A category that was not picked counts as row 0, whatever row is still stored for it.
    auto rowOf = [&](int k) { return data.flag(slot, k) != 0 ? data.row(slot, k) : 0; };
    auto id = [&](int k) {
        // A stored row may not exist in the list for this sex and editor. The first row then
        // stands in, and 0 is used when the category has no list or the list is empty.
        if (auto found = partIdForRow(k, sex, editor, rowOf(k))) return *found;
        return partIdForRow(k, sex, editor, 0).value_or(0);
    };
    avatar_record::PersonParts p;
    p.hair = id(0);
    p.hairColor = swatchColorText(slot, kHairColorCategory, rowOf(kHairColorCategory));
    p.face = id(2);
    p.skinColor = swatchColorText(slot, kSkinColorCategory, rowOf(kSkinColorCategory));
    p.eyebrow = id(4);
    p.eye = id(5);
    p.mouth = id(6);
    p.feature = id(7);
    p.glass = id(8);
    p.cloth = id(kClothCategory);
    p.hat = id(kHatCategory);
    p.hobby = id(kHobbyCategory);
    p.background = id(kBackgroundCategory);
    p.express = id(13);
    p.bubble = id(14);
    p.nose = id(15);
    return p;
}

// The reverse of resolvePersonParts: it looks up the row of each known part, so that the editor
// opens with these parts as its picks.
void writeStartRows(PersonSlot slot, const avatar_record::PersonParts& parts, catalogue::Sex sex,
                    catalogue::Editor editor) {
    auto& data = GeneralData::sharedInstance();
    const auto& tables = catalogue::PartIdTables::shared();
    // Indexed by category number, so the order must not change. The zeros at 1 and 3 fill the
    // places of the two colours, which are texts and take the other branch below.
    const int ids[16] = {parts.hair,     0,          parts.face,       0,
                         parts.eyebrow,  parts.eye,  parts.mouth,      parts.feature,
                         parts.glass,    parts.cloth, parts.hat,       parts.hobby,
                         parts.background, parts.express, parts.bubble, parts.nose};
    for (int k = 0; k < 16; ++k) {
        data.setFlag(slot, k, 1);
        if (k == kHairColorCategory || k == kSkinColorCategory) {
            const bool hair = k == kHairColorCategory;
            const auto list = hair ? catalogue::ColorList::HAIRCOLOR_PIC_ARRAY : catalogue::ColorList::FACECOLOR_PIC_ARRAY;
            // The parts hold colours without "#", while the list is searched with it. A colour
            // that is not in the list leaves the stored row as it was.
            if (auto row = tables.colorRow(list, "#" + (hair ? parts.hairColor : parts.skinColor))) {
                data.setRow(slot, k, *row);
            }
        } else {
            // The id itself is stored first and remains when the category has no list or the list
            // lacks the id; otherwise the row found below replaces it.
            data.setRow(slot, k, ids[k]);
            if (auto list = catalogue::PartIdTables::idListFor(k, sex, editor)) {
                if (auto row = tables.row(*list, ids[k])) data.setRow(slot, k, *row);
            }
        }
    }
    // A colour kept from earlier picks would otherwise come back through swatchColorText as soon
    // as the row is the picker's.
    setKeptColorText(slot, kHairColorCategory, std::nullopt);
    setKeptColorText(slot, kSkinColorCategory, std::nullopt);
}

// lastCategory is included in the range. The two kept colours are forgotten whatever its value.
void clearPicks(PersonSlot slot, int lastCategory) {
    auto& data = GeneralData::sharedInstance();
    for (int k = 0; k <= lastCategory; ++k) {
        data.setFlag(slot, k, 0);
        data.setRow(slot, k, 0);
    }
    setKeptColorText(slot, kHairColorCategory, std::nullopt);
    setKeptColorText(slot, kSkinColorCategory, std::nullopt);
}

// ---- shortcut presets ----

OutfitRows keptOutfit(int sexInd) {
    // Two outfits are kept apart, one for sexInd 1 and one shared by all other values;
    // setKeptOutfit must split them the same way.
    auto& data = GeneralData::sharedInstance();
    if (sexInd == 1) return {data.last_cloth1(), data.last_background1(), data.last_like1(), data.last_hat1()};
    return {data.last_cloth2(), data.last_background2(), data.last_like2(), data.last_hat2()};
}

void setKeptOutfit(int sexInd, const OutfitRows& rows) {
    auto& data = GeneralData::sharedInstance();
    if (sexInd == 1) {
        data.setLast_cloth1(rows.cloth);
        data.setLast_background1(rows.background);
        data.setLast_like1(rows.hobby);
        data.setLast_hat1(rows.hat);
    } else {
        data.setLast_cloth2(rows.cloth);
        data.setLast_background2(rows.background);
        data.setLast_like2(rows.hobby);
        data.setLast_hat2(rows.hat);
    }
}

// These are rows, not ids, in the order cloth, background, hobby, hat. Only the cloth depends on
// sexInd.
OutfitRows defaultOutfit(int sexInd) { return {sexInd == 1 ? 26 : 72, 46, 0, 0}; }

// Row 0 brings back the kept outfit and other rows apply a preset; both return the part ids to
// show. Flags are left alone, and resolvePersonParts ignores a row whose flag is 0. The cloth list
// follows sex, while keptSet separately chooses which kept outfit is read or written.
std::optional<catalogue::ShortcutPreset> applyShortcutRow(PersonSlot slot, catalogue::Sex sex, int keptSet, int row,
                                                          bool saveFirst) {
    auto& data = GeneralData::sharedInstance();
    const auto& tables = catalogue::PartIdTables::shared();
    const int sexInd = keptSet;
    const auto clothList = sex == catalogue::Sex::man ? catalogue::IdList::CLOTHES_MAN_PIC_ARRAY
                                                      : catalogue::IdList::CLOTHES_FEMALE_PIC_ARRAY;
    using catalogue::IdList;
    if (row == 0) {
        const OutfitRows kept = keptOutfit(sexInd);
        data.setRow(slot, kClothCategory, kept.cloth);
        data.setRow(slot, kBackgroundCategory, kept.background);
        data.setRow(slot, kHobbyCategory, kept.hobby);
        data.setRow(slot, kHatCategory, kept.hat);
        catalogue::ShortcutPreset ids;
        ids.cloth = tables.id(clothList, kept.cloth).value_or(0);
        ids.background = tables.id(IdList::BG_PIC_ARRAY, kept.background).value_or(0);
        ids.hobby = tables.id(IdList::LIKE_PIC_ARRAY, kept.hobby).value_or(0);
        ids.hat = tables.id(IdList::HAT_PIC_ARRAY, kept.hat).value_or(0);
        return ids;
    }
    auto preset = tables.presetForShortcutRow(row);
    // Leaves before anything is written, so an unknown row changes neither the picks nor the kept
    // outfit.
    if (!preset) return std::nullopt;
    // Saving has to come before the preset overwrites the rows. When one preset follows another,
    // saving again would replace the person's own outfit with the first preset, and row 0 could no
    // longer restore it.
    if (saveFirst) {
        setKeptOutfit(sexInd, {data.row(slot, kClothCategory), data.row(slot, kBackgroundCategory),
                               data.row(slot, kHobbyCategory), data.row(slot, kHatCategory)});
    }
    auto setRowFor = [&](int category, IdList list, int id) {
        // An id missing from the list leaves the old row in place, although the returned preset
        // still carries that id.
        if (auto found = tables.row(list, id)) data.setRow(slot, category, *found);
    };
    setRowFor(kClothCategory, clothList, preset->cloth);
    setRowFor(kBackgroundCategory, IdList::BG_PIC_ARRAY, preset->background);
    setRowFor(kHobbyCategory, IdList::LIKE_PIC_ARRAY, preset->hobby);
    setRowFor(kHatCategory, IdList::HAT_PIC_ARRAY, preset->hat);
    return preset;
}

// ---- capture ----

double captureScale() { return platform::Screen::main().scale() == 2.0 ? 2.0 : 1.0; }

platform::ImagePtr squareCapture(const platform::View& view) {
    const platform::Rect bounds = view.bounds();
    const int width = int(bounds.width());
    const int height = int(bounds.height());
    // The sizes were cut to whole points, so a view less than one point wide or high ends here
    // too. Callers must expect null, as a failed rendering or crop also gives it.
    if (width <= 0 || height <= 0) return nullptr;
    const double scale = captureScale();
    platform::ImagePtr whole = platform::renderView(view, scale, false);
    if (!whole) return nullptr;
    // The square of the view's height, centred (integer halving of the spare width).
    const int left = (width - height) / 2;
    // The crop is in pixels, hence the scale. A view of 320 by 240 points has left = 40, and at
    // scale 2 the square starts at 80 and measures 480. The view should be at least as wide as it
    // is high, or left becomes negative.
    auto square = whole->cropped(platform::Rect(left * scale, 0, height * scale, height * scale));
    if (!square) {
        platform::logEvent("editor", "capture failed: " + square.error().message);
        return nullptr;
    }
    return *square;
}

// ---- save feedback ----

void showSaveOutcome(bool succeeded, const std::string& reason, int tag,
                     const std::shared_ptr<platform::AlertViewDelegate>& delegate,
                     const std::optional<std::string>& albumRefusal) {
    platform::AlertView::Ptr alert;
    if (succeeded) {
        // A refusal by the album still counts as a successful save, with a message of its own. An
        // empty refusal text selects that message too, but adds no parentheses.
        std::string message = app_resources::localizedString(albumRefusal ? "Save_Album_Refused_Information"
                                                                           : "Save_Information");
        if (albumRefusal && !albumRefusal->empty()) {
            message += " (" + platform::withHomeRelativePaths(*albumRefusal) + ")";
        }
        alert = platform::AlertView::make(app_resources::localizedString("Save_Success"), message, nullptr, "OK");
    } else {
        std::string message = app_resources::localizedString("Save_Failed_Information");
        if (!reason.empty()) message += " (" + platform::withHomeRelativePaths(reason) + ")";
        alert = platform::AlertView::make(app_resources::localizedString("Save_Failed"), message, nullptr, "OK");
    }
    // Tag and delegate are set before the alert is shown, so they are in place for whatever the
    // user taps.
    alert->setTag(tag);
    alert->setDelegate(delegate);
    alert->show();
    if (succeeded) app_resources::playSound("save_succeed", "wav");
}

// ---- loading cover ----

platform::ImagePtr loadingCoverPicture(const std::string& name) {
    // A missing or unreadable picture is logged and gives null, which makeLoadingCover passes on;
    // its caller must cope with having no cover.
    auto path = platform::Bundle::main().pathForResource(name, "png");
    if (!path) {
        platform::logEvent("editor", "no loading cover: its picture " + name + ".png is missing from the bundle");
        return nullptr;
    }
    // Only the header is read now (a picture that cannot be opened is found here); the pixels are decoded when first
    // drawn: the page usually loads before anything is drawn, and the transition the cover goes behind then holds the
    // picture's file name, not its 2.8 MB of pixels, for its 1.5 seconds.
    auto picture = platform::Image::fromPngFileDecodedOnUse(*path);
    if (!picture) {
        platform::logEvent("editor", "no loading cover: " + picture.error().message);
        return nullptr;
    }
    return *picture;
}

// The picture name is put together from screen height, system version and sex: a tall screen on
// iOS 7 with sexInd 1 gives "loading_iphone5_ios7_b".
std::shared_ptr<platform::View> makeLoadingCover(int sexInd) {
    const bool tall = isTallScreen();
    std::string name = tall ? "loading_iphone5" : "loading_iphone4";
    if (isIos7OrLater()) name += "_ios7";
    name += sexInd != 0 ? "_b" : "_g";
    const platform::ImagePtr picture = loadingCoverPicture(name);
    if (!picture) return nullptr;
    auto cover = platform::View::make(platform::Screen::main().bounds());
    cover->setCoverName("the loading cover");  // what lies beneath it is named by it (platform/ui/screen_hold.h)
    cover->layer().setContents(picture);
    auto text = TextLayer::make();
    text->contentsScale = 2.0;
    text->setString(app_resources::localizedString("loding"));
    text->setFontSize(12);
    text->setAlignmentMode(platform::TextAlignment::Center);
    text->setForegroundColor(platform::Color::black());
    // Measured with the font size set above; the two must agree, or the bounds no longer fit the
    // text.
    const platform::Size size =
        platform::measureText(text->string(), platform::Font::systemFont(12), platform::Size{220, 20});
    text->setBounds(platform::Rect(0, 0, size.width, size.height));
    text->setPosition(platform::Point{160, tall ? 290.0 : 240.0});
    cover->layer().addSublayer(text);
    return cover;
}

// With start and end progress both 0 the transition stays at its beginning, so the cover remains
// visible for 1.5 seconds after its view has been removed.
platform::Transition loadingCoverTransition() {
    platform::Transition transition;
    transition.type = "moveIn";
    transition.duration = 1.5;
    transition.startProgress = 0;
    transition.endProgress = 0;
    return transition;
}

void removeLoadingCover(std::shared_ptr<platform::View>& cover, CoverGoes goes) {
    if (!cover) return;
    // Read before the removal, which detaches the cover from its superview. The transition must
    // likewise be added first, so that it takes in the change. A cover that was never placed has
    // no holder and is simply released.
    auto* holder = cover->superview();
    if (holder && goes == CoverGoes::BehindTransition) holder->layer().addAnimation(loadingCoverTransition(), {});
    cover->removeFromSuperview();
    // Clears the caller's own pointer, so a second call returns at once.
    cover.reset();
}

}  // namespace editor
