#pragma once
// The share flow of the avatar editors: the square capture of the avatar page written to Documents "0.png", its
// 160 x 160 thumbnail, and the share panel (PNAlertView) with a callback for each of its twelve targets: Natter chat
// and moments, JY friend and Plaza, the Facebook and Twitter compose sheets, the share-service posts (Instagram,
// Tumblr, WhatsApp, Line, SMS) and the open-in menu.
//
// When the page cannot be captured, an alert says so and no panel opens. When only the file cannot be written, the
// panel opens all the same: the targets that take the picture from memory (the compose sheets, the share-service
// posts) share it, and the ones that read the file (Natter, JY and Plaza, the open-in menu) refuse with the reason,
// so an older "0.png" is never shared. When a compose sheet is not available, an alert says so instead of
// presenting nothing. The pair editor's
// Natter and JY targets take the page as it is at the tap (Options::recaptureMessaging); every other target shares
// the picture made when the panel opened.

#include "app/pn_alert_view.h"
#include "jyconnect/jy_api_interface.h"
#include "platform/graphics/image.h"
#include "platform/system/document_interaction.h"
#include "platform/ui/view_controller.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace editor {

// What one share hands to its targets.
struct SharePicture {
    platform::ImagePtr picture;    // the square capture
    std::filesystem::path file;    // Documents/0.png
    platform::ImagePtr thumbnail;  // 160 x 160 at scale 1, drawn from the file as written
    // Why the file could not be written or read back (no thumbnail then): the targets that read it refuse.
    std::optional<platform::Error> fileError;
};

// How one editor shares.
struct ShareOptions {
    // The Natter and JY targets capture the page again, and write the file again, when tapped.
    bool recaptureMessaging = false;
    // The JY image object's title and description.
    std::string jyTitle;
    std::string jyDescription;
};

class ShareFlow : public std::enable_shared_from_this<ShareFlow> {
public:
    static constexpr int kThumbnailSize = 160;

    // Documents/0.png.
    static std::filesystem::path shareFile();
    // Captures `pageView`, writes the file and makes the thumbnail; an error when the page cannot be captured. A
    // file that cannot be written (or read back) is noted in the picture's fileError.
    static platform::Result<SharePicture> preparePicture(const platform::View& pageView);

    // The whole share action of `owner` (the editor, which presents the sheets and menus): the picture, then the
    // panel. Returns the panel, or nullptr when the page could not be captured (an alert is shown).
    std::shared_ptr<PNAlertView> share(platform::ViewController& owner, const std::shared_ptr<platform::View>& pageView,
                                       const ShareOptions& options = {});

    // Shows the alert of a JY or Plaza send result (none for 0 and for codes without a message).
    static void handleSendResult(int result);
    // The alert message of a JY send result, empty for none.
    static std::string sendResultMessage(int result);

    // ---- the targets (the panel's callbacks call these) ----
    void shareToNatter(const SharePicture& picture, int scene);
    void shareToJY(const SharePicture& picture, bool plaza);
    void shareToCompose(platform::ViewController& owner, const SharePicture& picture, bool facebook);
    void shareToService(platform::ViewController& owner, const SharePicture& picture, const std::string& key);
    void shareOpenIn(platform::ViewController& owner, const SharePicture& picture);

    // The last JY content object and open-in controller, kept until the next share of that kind.
    const std::shared_ptr<JYApiImageObject>& jyApiObject() const { return jyApiObject_; }
    const std::shared_ptr<platform::DocumentInteractionController>& docController() const { return docController_; }

private:
    ShareOptions options_;
    std::shared_ptr<JYApiImageObject> jyApiObject_;
    std::shared_ptr<platform::DocumentInteractionController> docController_;
};

}  // namespace editor
