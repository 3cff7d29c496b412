#pragma once
// picViewController: the history screen. It lists the saved avatars of the history file (Documents "usefile.txt")
// through its own page "historyList.html" and reopens the one a person chooses in the matching editor.
//
// The page gets every record once it has loaded, in one call: initHistoryList("[r1,r2,...]"); with the records in
// file order, each escaped for the double-quoted script string. A choice comes back as a navigation of the page to
// "iosapp:readapp:<history id>"; the screen refuses every navigation whose first ":"-separated part is "iosapp", and
// for "readapp" with an id of 1 or more (read with saturation: "7x" is 7, "-3", "0" and "x" open nothing) runs the
// restore, readgetArray: it asks the page for every part of the chosen avatar, fills the selection state and makes
// the single editor ("ViewController") or the pair editor ("twoViewController") the window's root, without a
// transition, in edit mode. Back returns to a new home screen.
//
// Nib choice (the name the opener gives is ignored): on a 640 x 1136 screen "picViewController_ios6" before system
// 7.0, else "picViewController" before 7.0; "picViewController_ios7" from 7.0 on. The nibs give the screen's view
// and the title label `myTittle`; registerNibs() registers them.
//
// A loading cover hides the page until it has loaded. A page that cannot be loaded is tried again, then said, and the
// cover goes, so that Back answers (editor/page_load.h); a cover whose picture cannot be read is not shown.

#include "app/history_file.h"
#include "editor/editor_core.h"
#include "editor/page_load.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"

#include <memory>
#include <optional>
#include <string>

namespace history {

class picViewController : public platform::ViewController,
                          public platform::WebViewDelegate,
                          public platform::AlertViewDelegate {
public:
    static constexpr const char* kClassName = "picViewController";
    static constexpr const char* kNibName = "picViewController";
    static constexpr const char* kNibIos6 = "picViewController_ios6";
    static constexpr const char* kNibIos7 = "picViewController_ios7";
    // The page in the bundle.
    static constexpr const char* kPageName = "historyList";
    static constexpr const char* kPageType = "html";

    explicit picViewController(const std::string& nibName = kNibName);

    std::string className() const override { return kClassName; }

    // The nib the current device takes.
    static std::string chooseNibName();
    // Registers the three nibs with the NibRegistry (again is harmless).
    static void registerNibs();
    // Registers the nibs and the screen "picViewController" with the screen registry.
    static void registerScreen();

    void viewDidLoad() override;
    // Builds the loading cover on the first pass; later passes do nothing.
    void viewWillLayoutSubviews() override;
    void didReceiveMemoryWarning() override;

    // WebViewDelegate
    std::optional<bool> shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
                                        platform::WebViewNavigationType navigationType) override;
    void didFinishLoad(platform::WebView& webView) override;
    // The page's load failed: tried again, then said, and the cover goes (editor/page_load.h).
    void didFailLoad(platform::WebView& webView, const platform::WebLoadError& error) override;

    // ---- actions ----
    // A new home screen, pushed in from the left.
    void backApp();
    // 1 when the history file reads as an array with at least one record, else 0.
    int readFile() const;
    // Sends every record of the history file to the page in one initHistoryList call.
    void readFileArray();
    // The restore of the avatar with history id `id` (see the top of this file). Always stores "{'id':<id>" under
    // "editindex"; opens nothing when no record opens for the id or the editor's screen is not available.
    void readgetArray(int id);

    // ---- state, for tests ----
    const std::shared_ptr<platform::WebView>& webview1() const { return webview1_; }
    std::shared_ptr<platform::Label> myTittle() const { return myTittle_.lock(); }
    void setMyTittle(const std::shared_ptr<platform::Label>& label) { myTittle_ = label; }
    const std::shared_ptr<platform::Button>& backButton() const { return backButton_; }
    const std::shared_ptr<platform::View>& colorView() const { return colorView_; }
    const platform::AlertView::Ptr& myAlert() const { return myAlert_; }
    // The load of the page (its tries).
    const editor::PageLoad& pageLoad() const { return pageLoad_; }
    int screenx1() const { return screenx1_; }
    int screeny1() const { return screeny1_; }
    int screenwidth() const { return screenwidth_; }
    int screenheigth() const { return screenheigth_; }

private:
    void removeLoadingCover(editor::CoverGoes goes);
    // The page's load has been given up (said by PageLoad): no cover is kept or built, and it goes at once.
    void pageGivenUp();
    // Sends the history file's records to the page in one initHistoryList call (nothing when it holds none), the
    // call written as the file is read; logs the entries that are not records. True when records were sent.
    bool sendFileListing();

    std::shared_ptr<platform::WebView> webview1_;
    std::weak_ptr<platform::Label> myTittle_;
    std::shared_ptr<platform::Button> backButton_;
    std::shared_ptr<platform::View> colorView_;
    platform::AlertView::Ptr myAlert_;
    editor::PageLoad pageLoad_{"history", std::string(kPageName) + "." + kPageType, "Page_Failed_History"};
    bool pageGivenUp_ = false;  // no cover is built (or kept) over a page that will not load
    int screenx1_ = 0;
    int screeny1_ = 0;
    int screenwidth_ = 320;
    int screenheigth_ = 0;
};

}  // namespace history
