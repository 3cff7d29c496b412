/*
 * Turns the picks of one person, kept in GeneralData, into scripts for the avatar page while
 * editing and into a history record when saving. sexInd_ chooses the slot that the picks are read
 * from and written to: 1 is slot c, 0 is slot g, and with another value the slot work is skipped.
 * A page start sends the whole avatar first and then the flagged picks over it, so the page ends
 * up showing what the selection state holds. mytext_ carries the bubble text from one bubble pick
 * to the next. Leaving resets the state, which is shared and outlives the screen.
 */
#include "editor/view_controller.h"

#include "app/avatar_record.h"
#include "app/general_data.h"
#include "app/history_file.h"
#include "app/screen_kind.h"
#include "app/screen_switch.h"
#include "catalogue/catalogue_resources.h"
#include "editor/avatar_page.h"
#include "editor/editor_core.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"

#include <algorithm>

using platform::Color;
using platform::Rect;

namespace editor {

namespace {

namespace page = avatar_page;

// The values are matched to the fields of Profile by position. Neighbours of the same type, such
// as the two keys or the three flags, can be swapped without a compile error, so keep the order of
// the struct.
const AvatarEditor::Profile kProfile = {
    page::kResourceName,     // page
    "Page_Failed_Avatar",    // pageFailedKey
    "back",                  // backStyle
    "everLaunched2",         // everLaunchedKey
    "firstLaunch2",          // firstLaunchKey
    catalogue::Editor::single,
    false,  // the page takes touches once the bubble text is edited
    false,  // sharedBackground: one person
    false,  // recaptureMessaging: every target shares the picture made when the panel opened
};

}  // namespace

ViewController::ViewController(std::string nibName) : AvatarEditor(std::move(nibName), kProfile) {
    // The editor uses only the root view of its nib, whatever name its opener gives.
    setNibName(kNibName);
}

void ViewController::registerNibs() {
    // The catalogue the editor embeds comes with its own nibs and storyboard scenes.
    catalogue::registerCatalogueResources();
    platform::NibRegistry::add(kNibName, [](platform::ViewController&) {
        auto root = platform::View::make(platform::Screen::main().bounds());
        root->setBackgroundColor(Color::whiteColor());
        return root;
    });
}

void ViewController::registerScreen() {
    registerNibs();
    ScreenRegistry::add(kClassName, [](const std::string& nibName, const ScreenProperties& properties) {
        auto screen = std::make_shared<ViewController>(nibName);
        // "two_ind" is accepted without effect and without a log entry. Another unknown name is
        // logged, and the screen is still returned with the properties it does know.
        for (const auto& [name, value] : properties) {
            if (name == "sex_ind") {
                screen->setSex_ind(value);
            } else if (name == "edit_index") {
                screen->setEdit_index(value);
            } else if (name != "two_ind") {
                platform::logEvent("screen", std::string(kClassName) + " has no property " + name);
            }
        }
        return screen;
    });
}

// The result is empty when sexInd_ is neither 0 nor 1, so callers test it before they touch
// GeneralData.
std::optional<PersonSlot> ViewController::currentSlot() const {
    if (sexInd_ == 1) return PersonSlot::c;
    if (sexInd_ == 0) return PersonSlot::g;
    return std::nullopt;
}

void ViewController::resetSelectionState() { setKeptOutfit(sexInd_, defaultOutfit(sexInd_)); }

// Picture, label height and button height depend together on screen height and system version. A
// tall screen on iOS 7 gets "teach_iphone5_ios7", labels at y 460 and the button at 519; a short
// one before iOS 7 gets "teach_iphone4", 390 and 435.
AvatarEditor::Guide ViewController::guide() const {
    const bool tall = isTallScreen();
    const bool ios7 = isIos7OrLater();
    const char* picture = tall ? (ios7 ? "teach_iphone5_ios7" : "teach_iphone5")
                               : (ios7 ? "teach_iphone4_ios7" : "teach_iphone4");
    const double labelY = tall ? (ios7 ? 460 : 450) : (ios7 ? 400 : 390);
    const platform::Point button = tall ? platform::Point{160, ios7 ? 519.0 : 509.0}
                                        : platform::Point{160, ios7 ? 450.0 : 435.0};
    return {picture,
            {{"Browse", Rect(3, labelY, 150, 25), 0}, {"ChangeOver", Rect(165, labelY, 150, 25), 0}},
            {66, 25},
            button,
            "tips",
            /*buttonFirst=*/true};
}

// ---- the page ----

void ViewController::startPage() {
    auto& data = GeneralData::sharedInstance();
    auto stored = platform::UserDefaults::standard()->stringForKey(history_file::kPicIndSKey);
    // Both conditions are needed: edit mode without a stored record falls through to a new avatar,
    // so the page never starts without a description.
    if (data.edit_ind() != 0 && stored) {
        sendScript(page::initHeadEdit(*stored));
    } else {
        if (data.edit_ind() != 0) {
            platform::logEvent("editor", "edit mode without a stored record: showing a new avatar");
        }
        // The default rows must be written before replayPicks reads the selection state below.
        setNewAvatarDefaults();
        sendScript(page::initHeadEdit(avatar_record::singleDescription(
            sexInd_, avatar_record::defaultSingleParts(sexInd_), /*womanForm=*/sexInd_ == 0)));
    }
    replayPicks();
}

void ViewController::setNewAvatarDefaults() {
    if (auto s = currentSlot()) {
        writeStartRows(*s, avatar_record::defaultSingleParts(sexInd_), sexOf(sexInd_), catalogue::Editor::single);
    }
}

void ViewController::replayPicks() {
    auto& data = GeneralData::sharedInstance();
    const std::optional<PersonSlot> s = currentSlot();
    if (!s) return;
    const auto sex = sexOf(sexInd_);
    // Categories go out in ascending order, so 15 comes last and its reset of the expression
    // follows every other pick. When 15 has no flag, no reset is asked for.
    for (int k = 0; k < 16; ++k) {
        if (data.flag(*s, k) == 0) continue;
        const int r = data.row(*s, k);
        if (k == kHairColorCategory || k == kSkinColorCategory) {
            // Colours are sent as "#" plus the swatch text and need no part id, so they skip the
            // lookup below.
            sendScript(page::colorChange(k, "#" + swatchColorText(*s, k, r)));
            continue;
        }
        auto id = partIdForRow(k, sex, catalogue::Editor::single, r);
        if (!id) {
            platform::logEvent("editor", "replay: category " + std::to_string(k) + " row " + std::to_string(r) +
                                             " has no part id; nothing sent");
            continue;
        }
        // The replay resets the expression only after the nose.
        sendPartPick(*s, k, *id, k == 15);
    }
}

// ---- speech bubble ----

bool ViewController::applyBubblePick(int row) {
    // False tells the caller that the row was not handled here; nothing has been sent by then.
    if (row != 1) return false;
    // The text bubble comes back with the stored text.
    sendScript(page::partCall("bubbleChange", 1));
    if (!mytext_.empty()) sendScript(page::bubbleEdit(mytext_));
    showTextBar();
    return true;
}

void ViewController::sendBubbleText(const std::string& markedText) {
    // The text is stored exactly as sent, markers included, so a later text-bubble pick repeats
    // the same script.
    sendScript(page::bubbleEdit(markedText));
    mytext_ = markedText;
}

void ViewController::bubbleEditingBegan(platform::TextField&) { sendScript(page::bubbleEdit(mytext_)); }

void ViewController::textFieldDidEndEditing(platform::TextField& field) {
    if (&field != textb().get()) return;
    const std::string text = field.text();
    sendScript(page::bubbleEdit(text + kBubbleLineMarker));
    mytext_ = text;
    field.setText("");
}

std::optional<bool> ViewController::textFieldShouldChangeCharacters(platform::TextField& field,
                                                                    platform::TextRange range,
                                                                    const std::string& replacement) {
    if (replacement == "\n") return true;
    if (&field != textb().get()) return true;
    // Lengths are counted in UTF-16 code units, so the edit is tried on a UTF-16 copy of the
    // field's text.
    std::u16string text = platform::utf8ToUtf16(field.text());
    // A range beyond the text is clamped: a start past the end becomes an append. With start at
    // most the size, the subtraction in the next line cannot wrap around.
    const std::size_t start = std::min(range.location, text.size());
    const std::size_t length = std::min(range.length, text.size() - start);
    text.replace(start, length, platform::utf8ToUtf16(replacement));
    if (text.size() <= kBubbleFieldMaxLength) return true;
    // The field is set here and false is returned, or the replacement would be applied a second
    // time. With 28 plain letters and 5 pasted at the end, 33 exceeds 30, so the first 2 pasted
    // letters stay.
    field.setText(cutToCodeUnits(platform::utf16ToUtf8(text), kBubbleFieldMaxLength));
    showLimitAlert(kTypingAlertSeconds);
    return false;
}

// ---- saving ----

void ViewController::saveScreen() {
    if (refusedWithoutPage("save", "Save_Failed")) return;
    auto& data = GeneralData::sharedInstance();
    // The two record functions return false silently when there is no slot, so this case gets its
    // alert here.
    if (!currentSlot()) {
        showSaveOutcome(false, "no person", kSaveAlertTag, std::static_pointer_cast<AvatarEditor>(shared_from_this()));
        return;
    }
    // edit_ind is read before the call, because a successful store sets it back to 0.
    const bool stored = data.edit_ind() == 1 ? editFileArray(editIndex_) : editFileArray2(editIndex_);
    if (!stored) return;

    // The record is saved: "Saved" and its sound follow when the album reports the write, whatever the album did
    // (its refusal is named in the message). The alert's delegate is the editor, if still there.
    std::weak_ptr<AvatarEditor> weak = std::static_pointer_cast<AvatarEditor>(shared_from_this());
    writeCaptureToAlbum([weak](const std::optional<platform::Error>& error) {
        showSaveOutcome(true, {}, kSaveAlertTag, weak.lock(),
                        error ? std::optional<std::string>(error->message) : std::nullopt);
    });
}

bool ViewController::editFileArray2(int) {
    const std::optional<PersonSlot> s = currentSlot();
    if (!s) return false;
    const bool man = sexInd_ == 1;
    // Both keys of the person are given, the negative id and the positive one, so either kind of
    // record is replaced. For a woman these are ids -2 and 2. The keys are matched as text, so
    // their quotes and spacing must stay as the records are written.
    const std::vector<std::string> keys = man ? std::vector<std::string>{"'id':-1,'count':1", "'id':1,'count':1"}
                                              : std::vector<std::string>{"'id':-2,'count':1", "'id':2,'count':1"};
    const int id = man ? avatar_record::kSingleManId : avatar_record::kSingleWomanId;
    const avatar_record::PersonParts parts = resolvePersonParts(*s, sexOf(sexInd_), catalogue::Editor::single);
    return storeRecord(keys, avatar_record::singleRecord(id, sexInd_, parts));
}

bool ViewController::editFileArray(int id) {
    const std::optional<PersonSlot> s = currentSlot();
    if (!s) return false;
    // For id 7 the key is "'id':7,'count':1". It goes to the defaults before the record is
    // written, so it is there even when the write fails.
    const std::string key = "'id':" + std::to_string(id) + ",'count':1";
    (void)platform::UserDefaults::standard()->setString(history_file::kEditIndexKey, key);
    const avatar_record::PersonParts parts = resolvePersonParts(*s, sexOf(sexInd_), catalogue::Editor::single);
    return storeRecord({key}, avatar_record::singleRecord(id, sexInd_, parts), /*firstOnly=*/true);
}

// ---- leaving ----

void ViewController::clearPicksOfPerson(int lastCategory) {
    if (auto s = currentSlot()) clearPicks(*s, lastCategory);
}

void ViewController::backApp() {
    auto& data = GeneralData::sharedInstance();
    // Read once up front, since the callback resets edit_ind. The callback captures this local by
    // reference, so leaveTo has to run it before backApp returns.
    const bool toHistory = data.edit_ind() == 1;
    leaveTo(toHistory ? "picViewController" : "ViewController2", [&] {
        // The kept outfits of both sexes are emptied, while the picks are cleared for the current
        // person alone.
        setKeptOutfit(1, {});
        setKeptOutfit(0, {});
        clearPicksOfPerson(16);
        if (toHistory) data.setEdit_ind(0);
    });
}

void ViewController::alertViewClickedButtonAtIndex(platform::AlertView& alert, int buttonIndex) {
    if (alert.tag() == kSaveAlertTag) return;
    if (buttonIndex != 0 && buttonIndex != 1) return;
    auto& data = GeneralData::sharedInstance();
    const std::optional<PersonSlot> s = currentSlot();
    if (s && buttonIndex == 1) {
        for (int k : {kHairColorCategory, kSkinColorCategory}) {
            // Only a colour from the picker is dropped; an ordinary swatch keeps its flag and row.
            if (isPickerRow(k, data.row(*s, k))) {
                data.setFlag(*s, k, 0);
                data.setRow(*s, k, 0);
            }
        }
        // Category 14 is the bubble. Clearing its flag makes replayPicks pass over it at the next
        // page start.
        data.setFlag(*s, 14, 0);
        data.setRow(*s, 14, 0);
    } else if (s) {
        // 15 instead of the 16 used by backApp leaves the shortcut's pick in place.
        clearPicksOfPerson(15);
    }
    (void)openScreen(*this, "ViewController2", "ViewController2", ScreenTransition::BackFromEditor);
}

}  // namespace editor
