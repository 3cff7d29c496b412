// The Save action of the single-person editor: the avatar's record replaced in the history file, the square capture
// of the page written to the photo album, then the outcome shown.

#include "app/avatar_record.h"
#include "app/general_data.h"
#include "app/history_file.h"
#include "editor/editor_core.h"
#include "editor/view_controller.h"
#include "platform/core/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/system/photo_album.h"

namespace editor {

void ViewController::saveScreen() {
    auto& data = GeneralData::sharedInstance();
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    const avatar_record::PersonParts parts = resolvePersonParts(slot(), sexOf(sexInd_), catalogue::Editor::single);

    platform::Result<history_file::ReplaceOutcome> replaced = platform::Error{"editor", 0, ""};
    if (data.edit_ind() == 1) {
        const std::string key = "'id':" + std::to_string(editIndex_) + ",'count':1";
        (void)platform::UserDefaults::standard()->setString(history_file::kEditIndexKey, key);
        replaced = history_file::replaceRecord({key}, avatar_record::singleRecord(editIndex_, sexInd_, parts),
                                               /*firstOnly=*/true);
    } else {
        const bool man = sexInd_ == 1;
        const std::vector<std::string> keys =
            man ? std::vector<std::string>{"'id':-1,'count':1", "'id':1,'count':1"}
                : std::vector<std::string>{"'id':-2,'count':1", "'id':2,'count':1"};
        const int id = man ? avatar_record::kSingleManId : avatar_record::kSingleWomanId;
        replaced = history_file::replaceRecord(keys, avatar_record::singleRecord(id, sexInd_, parts));
    }
    if (!replaced) {
        platform::logEvent("editor", "save failed: " + replaced.error().message);
        showSaveOutcome(false, replaced.error().message, kSaveAlertTag, self);
        return;
    }

    platform::ImagePtr picture = squareCapture(*webview_);
    if (!picture) {
        showSaveOutcome(false, "the page could not be captured", kSaveAlertTag, self);
        return;
    }
    // The outcome is shown when the album reports the write; the alert's delegate is the editor, if still there.
    std::weak_ptr<ViewController> weak = self;
    platform::writeImageToSavedPhotosAlbum(
        picture, [weak](const platform::ImagePtr&, const std::optional<platform::Error>& error) {
            auto editor = weak.lock();
            if (error) {
                platform::logEvent("editor", "album write failed: " + error->message);
                showSaveOutcome(false, error->message, kSaveAlertTag, editor);
            } else {
                showSaveOutcome(true, {}, kSaveAlertTag, editor);
            }
        });
}

}  // namespace editor
