/*
 * Runs the two-person editor on top of the shared avatar editor. It starts the page with a stored
 * or a default pair, learns from the page's "iosapp" URLs which person is being edited, and sends
 * bubble changes back as script calls. The pair kind (0 to 2) decides the slots, sexes, default
 * outfits and record id; any other kind has no slots, so nothing is started or saved for it. Picks
 * live in the shared GeneralData, and saving builds the record from them rather than from the
 * page. The picture is written only after the record is stored and the success alert is tapped.
 */
#include "pair_editor/two_view_controller.h"

#include "app/app_resources.h"
#include "app/avatar_record.h"
#include "app/general_data.h"
#include "app/history_file.h"
#include "app/screen_kind.h"
#include "app/screen_switch.h"
#include "catalogue/catalogue_resources.h"
#include "editor/editor_core.h"
#include "pair_editor/pair_page.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::Rect;

namespace pair_editor {

namespace {

namespace page = pair_page;
using catalogue::PartIdTables;

// Filled by position, so the values must stay in the order of Profile's fields.
const editor::AvatarEditor::Profile kProfile = {
    page::kResourceName,  // page
    "Page_Failed_Pair",   // pageFailedKey
    "Main_Click",         // backStyle
    "everLaunched4",      // everLaunchedKey
    "firstLaunch4",       // firstLaunchKey
    catalogue::Editor::pair,
    true,  // the page takes touches from the start: the user selects a person on it
    true,  // sharedBackground: the pair stands on one background
    true,  // recaptureMessaging: Natter and JY share the page as it is at the tap
};

// The kept outfit rows a pair kind starts with: person A, person B.
struct KindOutfits {
    editor::OutfitRows a;
    editor::OutfitRows b;
};
// Nothing for an unknown kind, which makes resetSelectionState leave the kept outfits as they are.
std::optional<KindOutfits> defaultOutfits(int pairKind) {
    switch (pairKind) {
        case 0: return KindOutfits{{65, 60, 0, 0}, {165, 60, 0, 0}};
        case 1: return KindOutfits{{137, 59, 0, 0}, {137, 59, 0, 0}};
        case 2: return KindOutfits{{65, 58, 0, 0}, {137, 58, 0, 0}};
        default: return std::nullopt;
    }
}

}  // namespace

twoViewController::twoViewController(std::string nibName) : AvatarEditor(std::move(nibName), kProfile) {
    // Replaces the name given by the caller, so the view comes from the factory that registerNibs
    // adds under kNibName.
    setNibName(kNibName);
}

// The root view is made in code, as a white view of the screen's size; the resources of the
// catalogue are registered along with it.
void twoViewController::registerNibs() {
    catalogue::registerCatalogueResources();
    platform::NibRegistry::add(kNibName, [](platform::ViewController&) {
        auto root = platform::View::make(platform::Screen::main().bounds());
        root->setBackgroundColor(Color::whiteColor());
        return root;
    });
}

void twoViewController::registerScreen() {
    registerNibs();
    ScreenRegistry::add(kClassName, [](const std::string& nibName, const ScreenProperties& properties) {
        auto screen = std::make_shared<twoViewController>(nibName);
        // Properties arrive by name and are applied in the order given; an unknown name is logged
        // and skipped, and the screen is still made.
        for (const auto& [name, value] : properties) {
            if (name == "sex_ind") {
                screen->setSex_ind(value);
            } else if (name == "two_ind") {
                screen->setTwo_ind(value);
            } else if (name == "two_type_ind") {
                screen->setTwo_type_ind(value);
            } else if (name == "two_op_ind") {
                screen->setTwo_op_ind(value);
            } else if (name == "edit_index") {
                screen->setEdit_index(value);
            } else {
                platform::logEvent("screen", std::string(kClassName) + " has no property " + name);
            }
        }
        return screen;
    });
}

// Person 0 is A, on the left, and any other number is B. Kind 2 has slots of its own, so its picks
// do not mix with those of kinds 0 and 1.
std::optional<PersonSlot> twoViewController::slotFor(int pairKind, int person) {
    const bool b = person != 0;
    switch (pairKind) {
        case 0: return b ? PersonSlot::rc : PersonSlot::lc;
        case 1: return b ? PersonSlot::rg : PersonSlot::lg;
        case 2: return b ? PersonSlot::rg2 : PersonSlot::lc2;
        default: return std::nullopt;
    }
}

// 1 is a man and 0 a woman: kind 0 is two men, kind 1 two women, and kind 2 a man as A with a
// woman as B.
int twoViewController::sexOfPerson(int pairKind, int person) {
    if (pairKind == 1) return 0;
    if (pairKind == 2) return person == 0 ? 1 : 0;
    return 1;
}

std::pair<std::string, std::string> twoViewController::defaultPairTexts(int pairKind) {
    using avatar_record::BubbleKey;
    const std::string a = avatar_record::pairPerson(
        'A', avatar_record::defaultPairParts(pairKind, sexOfPerson(pairKind, 0)), BubbleKey::BdBubble);
    const std::string b =
        avatar_record::pairPerson('B', avatar_record::defaultPairParts(pairKind, sexOfPerson(pairKind, 1)),
                                  pairKind == 1 ? BubbleKey::BdBubble : BubbleKey::Bubble);
    // Each half carries one brace of the record, so the two form a complete text only when joined
    // with a comma, as startDefaultPair does.
    return {"{" + a, b + "}"};
}

void twoViewController::resetSelectionState() {
    if (auto outfits = defaultOutfits(twoTypeInd_)) {
        editor::setKeptOutfit(1, outfits->a);  // fields ending in 1: person A
        editor::setKeptOutfit(0, outfits->b);  // fields ending in 2: person B
    }
    mytext2_.clear();
}

editor::AvatarEditor::Guide twoViewController::guide() const {
    // The screen height decides the positions of label and button; the system version changes only
    // the picture.
    const bool tall = isTallScreen();
    const bool ios7 = isIos7OrLater();
    const char* picture = tall ? (ios7 ? "two_teach_iphone5_ios7" : "two_teach_iphone5")
                               : (ios7 ? "two_teach_iphone4_ios7" : "two_teach_iphone4");
    const Rect label = tall ? Rect(27, 370, 250, 20) : Rect(37, 340, 250, 20);
    const platform::Point button = tall ? platform::Point{130, 419} : platform::Point{140, 396};
    return {picture, {{"teach1", label, 19}}, {101, 37}, button, "guide"};
}

// ---- the page ----

void twoViewController::startPage() {
    // Guards the code below as well: startDefaultPair uses the slots of both persons without a
    // check, which holds only for kinds 0 to 2.
    if (!slotFor(twoTypeInd_, 0)) return;
    auto& data = GeneralData::sharedInstance();
    auto stored = platform::UserDefaults::standard()->stringForKey(history_file::kPicIndSKey);
    if (data.edit_ind() != 0 && stored) {
        // The history restore has filled the selection state already.
        sendScript(page::initTwoPerson(*stored));
        return;
    }
    // Edit mode without a stored record would start an empty pair: the default pair is shown instead.
    if (data.edit_ind() != 0) platform::logEvent("editor", "edit mode without a stored pair record: showing a new pair");
    startDefaultPair();
}

void twoViewController::startDefaultPair() {
    // The selection rows and the page text come from the same default parts, so a save without
    // further picks describes the pair the page was started with.
    for (int person = 0; person < 2; ++person) {
        const int sexInd = sexOfPerson(twoTypeInd_, person);
        editor::writeStartRows(*slotFor(twoTypeInd_, person), avatar_record::defaultPairParts(twoTypeInd_, sexInd),
                               editor::sexOf(sexInd), catalogue::Editor::pair);
    }
    auto texts = defaultPairTexts(twoTypeInd_);
    resultStr1_ = texts.first;
    resultStr2_ = texts.second;
    resultStrSave_ = resultStr1_ + "," + resultStr2_;
    sendScript(page::initTwoPerson(resultStrSave_));
}

std::optional<bool> twoViewController::shouldStartLoad(platform::WebView&, const platform::URLRequest& request,
                                                       platform::WebViewNavigationType) {
    // "iosapp:next:left" splits into "iosapp", "next" and "left". Such URLs are messages from the
    // page and answer NO, so they never load; every other URL loads as usual.
    const std::vector<std::string> parts = platform::split(request.url, ":");
    if (parts.size() < 2 || parts[0] != "iosapp") return true;
    if (parts[1] == "next") {
        const std::string side = parts.size() > 2 ? parts[2] : std::string();
        auto& data = GeneralData::sharedInstance();
        if (side == "left" || side == "right") {
            twoOpInd_ = side == "left" ? 0 : 1;
            // Only in kind 2 do the two persons differ in sex; for the other kinds a change of
            // side needs no other catalogue.
            if (twoTypeInd_ == 2) {
                // The man is on the left, the woman on the right: the catalogue follows the person's sex.
                sexInd_ = side == "left" ? 1 : 0;
                data.setSex_ind(sexInd_);
                changeperson();
            }
        }
        // Also reached without a known side; the earlier person is then written again.
        data.setTwo_op_ind(twoOpInd_);
    }
    return false;
}

void twoViewController::changeperson() {
    // Needs a pair of kind 2 and the view that viewB gives; in other cases the present catalogue
    // stays.
    if (twoInd_ != 1 || twoTypeInd_ != 2 || !viewB()) return;
    // Both views are taken out first, whichever side was shown, so the former person's catalogue
    // does not remain beside the new one.
    if (cont0_) cont0_->view()->removeFromSuperview();
    if (cont1_) cont1_->view()->removeFromSuperview();
    // A new catalogue, made after the selection state's sex_ind names the person now edited.
    if (twoOpInd_ == 0) {
        cont0_ = makeCatalogue();
    } else if (twoOpInd_ == 1) {
        cont1_ = makeCatalogue();
    }
}

// ---- speech bubble ----

bool twoViewController::applyBubblePick(int row) {
    // Row 0 removes the bubble, row 1 is the text bubble with its input bar, and the rows above
    // are pictures. The answer is YES in each case, even when a row has no part id and nothing is
    // sent.
    const Person person = currentPerson();
    if (row == 1) {
        sendScript(page::textBubbleChange(person));
        showTextBar();
        return true;
    }
    if (row == 0) {
        sendScript(page::cleanBubbleText(person));
        return true;
    }
    // Rows 2 and up: the pair's picture bubble, the same call for both persons.
    if (auto id = editor::partIdForRow(14, editor::sexOf(currentSex()), catalogue::Editor::pair, row)) {
        sendScript(page::bdBubbleChange(*id));
    } else {
        platform::logEvent("editor", "bubble row " + std::to_string(row) + " has no part id; nothing sent");
    }
    return true;
}

void twoViewController::bubbleEditingBegan(platform::TextField& field) {
    // Compared by address, so editing in another text field does not touch the bubble.
    if (&field != texta().get()) return;
    // The field starts empty and the person's bubble on the page becomes an empty line.
    std::string& text = currentPerson() == Person::B ? mytext2_ : mytext_;
    text.clear();
    field.setText("");
    // The text is empty by now, so only the line marker is sent.
    sendScript(page::bubbleEdit(currentPerson(), text + editor::kBubbleLineMarker));
}

void twoViewController::sendBubbleText(const std::string& markedText) {
    sendScript(page::bubbleEdit(currentPerson(), markedText));
}

// ---- saving ----

std::optional<std::string> twoViewController::pairRecordText() const {
    // The three lookups fail for an unknown kind; the empty result makes editFileArray2 report a
    // failed save before anything is stored.
    auto slotA = slotFor(twoTypeInd_, 0);
    auto slotB = slotFor(twoTypeInd_, 1);
    auto bubbleList = PartIdTables::bubbleSaveList(twoTypeInd_);
    if (!slotA || !slotB || !bubbleList) return std::nullopt;
    auto& data = GeneralData::sharedInstance();
    auto person = [&](PersonSlot slot, int personIndex) {
        const auto sex = editor::sexOf(sexOfPerson(twoTypeInd_, personIndex));
        // Supplies all parts from the person's slot; the bubble it chose is then overwritten
        // below.
        avatar_record::PersonParts parts = editor::resolvePersonParts(slot, sex, catalogue::Editor::pair);
        // The bubble is saved through the kind's own list, which holds the kind's text-bubble id in row 1.
        const int row = data.flag(slot, 14) != 0 ? data.row(slot, 14) : 0;
        const auto& tables = PartIdTables::shared();
        // A row missing from the list falls back to the id of row 0, and to 0 if that is missing
        // too.
        parts.bubble = tables.id(*bubbleList, row).value_or(tables.id(*bubbleList, 0).value_or(0));
        return parts;
    };
    // Both persons save their bubble under the BdBubble key, whereas defaultPairTexts gives B the
    // Bubble key in kinds 0 and 2.
    const std::string a = avatar_record::pairPerson('A', person(*slotA, 0), avatar_record::BubbleKey::BdBubble);
    const std::string b = avatar_record::pairPerson('B', person(*slotB, 1), avatar_record::BubbleKey::BdBubble);
    return avatar_record::pairRecord(avatar_record::pairRecordId(twoTypeInd_), avatar_record::pairType(twoTypeInd_),
                                     a, b);
}

void twoViewController::saveScreen() {
    if (refusedWithoutPage("save", "Save_Failed")) return;
    // The record has to be stored first: on failure neither the halo call nor the success alert
    // follows, and so no picture is written.
    if (!editFileArray2(editIndex_)) return;
    sendScript(page::cleanHalo());
    // The picture is taken when the alert's button is tapped.
    editor::showSaveOutcome(true, {}, kSaveAlertTag, std::static_pointer_cast<AvatarEditor>(shared_from_this()));
}

// The index is not used; the entry to replace is found by the record id of the pair kind.
bool twoViewController::editFileArray2(int) {
    auto record = pairRecordText();
    if (!record) {
        editor::showSaveOutcome(false, "no pair kind", kSaveAlertTag,
                                std::static_pointer_cast<AvatarEditor>(shared_from_this()));
        return false;
    }
    const int id = avatar_record::pairRecordId(twoTypeInd_);
    // One write replaces every entry holding either key (a seed entry becomes the saved one).
    if (!storeRecord({"'id':-" + std::to_string(id) + ",'count':2", "'id':" + std::to_string(id) + ",'count':2"},
                     *record)) {
        return false;
    }
    // Finds the comma between the two persons. The first half ends before it and the second starts
    // after it, so joining them with a comma gives the record again. This relies on pairRecord
    // writing B's part with exactly this text.
    const std::size_t comma = record->find(",'personTagB':{");
    resultStrSave_ = *record;
    resultStr1_ = record->substr(0, comma);
    resultStr2_ = record->substr(comma + 1);
    return true;
}

void twoViewController::alertViewClickedButtonAtIndex(platform::AlertView& alert, int) {
    // The failure alert carries the same tag, so the title is what tells a successful save; the
    // tapped button's index plays no part.
    if (alert.tag() != kSaveAlertTag || alert.title() != app_resources::localizedString("Save_Success")) return;
    saveImage();
}

void twoViewController::saveImage() {
    // When the alert leads here the record is already stored, so the result of the album write
    // does not affect it.
    writeCaptureToAlbum([](const std::optional<platform::Error>&) {});
}

// ---- sharing ----

void twoViewController::prepareForCapture() { sendScript(page::cleanHalo()); }

// ---- leaving ----

void twoViewController::backApp() {
    auto& data = GeneralData::sharedInstance();
    // Read before leaving, because the block below sets edit_ind back to 0.
    const bool toHistory = data.edit_ind() == 1;
    leaveTo(toHistory ? "picViewController" : "twotypeViewController", [&] {
        // The slots c and g are cleared on both ways out, in addition to the pair's own.
        editor::clearPicks(PersonSlot::c, 15);
        editor::clearPicks(PersonSlot::g, 15);
        if (toHistory) {
            // The edited pair's rows would otherwise leak into the next restore.
            for (int person = 0; person < 2; ++person) {
                if (auto slot = slotFor(twoTypeInd_, person)) editor::clearPicks(*slot, 16);
            }
            data.setEdit_ind(0);
        } else {
            // On the way back to the choice of kind, the slots of all three kinds and both kept
            // outfits are cleared, so the next pair does not start with these picks.
            for (PersonSlot slot : {PersonSlot::lc, PersonSlot::rc, PersonSlot::lg, PersonSlot::rg, PersonSlot::lc2,
                                    PersonSlot::rg2}) {
                editor::clearPicks(slot, 16);
            }
            editor::setKeptOutfit(1, {});
            editor::setKeptOutfit(0, {});
        }
    });
}

platform::Array arrayWithInts(const int* ints, int count) {
    platform::Array numbers;
    // At most 99 numbers are taken; a count of 100 or more gives an empty array, not a shortened
    // one. The caller must make sure that the pointer really leads to that many numbers.
    if (!ints || count <= 0 || count >= 100) return numbers;
    numbers.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) numbers.emplace_back(ints[i]);
    return numbers;
}

}  // namespace pair_editor
