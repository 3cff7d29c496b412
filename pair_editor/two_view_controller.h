#pragma once
// twoViewController: the two-person editor, where a pair of avatars (two men, two women, or a man and a woman) is
// built on the pair page "headEdit2.html".
//
// The screen is the single editor's screen (editor::ViewController::currentLayout() gives the same frames): the Back,
// Save and Share buttons, the pair page in a web view and the part catalogue below it, with a hidden text bar for the
// bubble text. The differences from the single editor are data: the page and its start call, the person slots of the
// pair kind, the "B" forms of the calls for the right person, the pair bubble list and the person switch that the page
// raises as the navigations "iosapp:next:left" and "iosapp:next:right".
//
// Every script call goes through editor/avatar_page.h formatters, so texts placed into quoted arguments are escaped.

#include "catalogue/host_view_controller.h"
#include "catalogue/hsb_color_picker_controller.h"
#include "catalogue/part_id_tables.h"
#include "jyconnect/kestrel_oauth.h"
#include "platform/graphics/geometry.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class PersonSlot;

namespace editor {
class ShareFlow;
}

namespace pair_editor {

class twoViewController : public platform::ViewController,
                          public platform::WebViewDelegate,
                          public platform::TextFieldDelegate,
                          public platform::AlertViewDelegate,
                          public catalogue::HsbColorPickerControllerDelegate,
                          public KestrelSessionDelegate {
public:
    static constexpr const char* kClassName = "twoViewController";
    static constexpr const char* kNibName = "twoViewController";
    static constexpr const char* kJyAppId = "101947263";
    // Seconds the bubble-limit alert stays.
    static constexpr double kWidthAlertSeconds = 1.0;
    // The tag of the save's alert.
    static constexpr int kSaveAlertTag = 2;

    explicit twoViewController(std::string nibName = kNibName);
    ~twoViewController() override;

    std::string className() const override { return kClassName; }

    // Registers the nib "twoViewController" (its root view only) and the catalogue's resources.
    static void registerNibs();
    // Registers the nib and the screen "twoViewController" (properties sex_ind, two_ind, two_type_ind, two_op_ind,
    // edit_index).
    static void registerScreen();

    // ---- properties set by the creator before the view loads ----
    int sex_ind() const { return sexInd_; }
    void setSex_ind(int v) { sexInd_ = v; }
    int two_ind() const { return twoInd_; }
    void setTwo_ind(int v) { twoInd_ = v; }
    int two_type_ind() const { return twoTypeInd_; }
    void setTwo_type_ind(int v) { twoTypeInd_ = v; }
    int two_op_ind() const { return twoOpInd_; }
    void setTwo_op_ind(int v) { twoOpInd_ = v; }
    int edit_index() const { return editIndex_; }
    void setEdit_index(int v) { editIndex_ = v; }

    // ---- lifecycle ----
    void viewDidLoad() override;
    // The layout pass: hides the text bar, builds the loading cover once, and sends the pick of `s_ind` for the
    // person being edited.
    void viewWillLayoutSubviews() override;
    void viewWillAppear(bool animated) override;

    // ---- the page ----
    void sendScript(const std::string& call);
    static std::string ToHex(int value);
    // Rebuilds the catalogue of the person now edited (man-and-woman pairs only).
    void changeperson();

    // WebViewDelegate
    std::optional<bool> shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
                                        platform::WebViewNavigationType navigationType) override;
    void didFinishLoad(platform::WebView& webView) override;

    // HsbColorPickerControllerDelegate
    void colorPickerControllerDidFinish(catalogue::HsbColorPickerController& picker) override;

    // TextFieldDelegate: the bar's field empties itself and the person's bubble text when it begins editing.
    void textFieldDidBeginEditing(platform::TextField& field) override;
    std::optional<bool> textFieldShouldReturn(platform::TextField& field) override;

    // ---- actions ----
    // Back: to the history screen while GeneralData edit_ind is 1 (clearing the single slots and the edited pair's
    // slots, then edit_ind), else to the pair-kind chooser (clearing the single slots, every pair slot and the kept
    // outfit rows).
    void backApp();
    // Save: the pair record of the kind replaces its seed or saved record in the history file (one write), the page
    // loses its selection halo and the outcome alert shows; the picture goes to the album when the success alert's
    // button is tapped. A failed write shows the failure alert and takes no picture.
    void saveScreen();
    // Share: the page loses its halo, the picture goes to Documents "0.png" and the shared share panel opens
    // (editor/share_flow.h); the Natter and JY targets capture the page again at the tap.
    void shareApp();
    const std::shared_ptr<editor::ShareFlow>& shareFlow() const { return shareFlow_; }
    void saveImage();
    // The pair record of the current selection state, or nothing for a kind outside 0-2.
    std::optional<std::string> pairRecordText() const;

    // AlertViewDelegate
    void alertViewClickedButtonAtIndex(platform::AlertView& alert, int buttonIndex) override;
    void guideHidden();
    void pressEnterButton();
    void handleSingleTap();
    // The bar's button: the field's text, with its line markers, goes to the current person's bubble; a text wider
    // than 30 shows the limit alert instead.
    void pressmytextButton();
    // The text bar follows the keyboard: only its y changes.
    void keyboardWillShow(const platform::Rect& keyboardEndFrame);
    void keyboardWillHide(const platform::Rect& keyboardEndFrame);

    // ---- state, for the screens that open the editor and for tests ----
    const std::shared_ptr<platform::WebView>& webview() const { return webview_; }
    const std::shared_ptr<platform::View>& mytextui() const { return mytextui_; }
    const std::shared_ptr<platform::TextField>& texta() const { return texta_; }
    const std::shared_ptr<platform::TextField>& textb() const { return textb_; }
    const std::shared_ptr<platform::Button>& backButton() const { return backButton_; }
    const std::shared_ptr<platform::Button>& saveButton() const { return saveButton_; }
    const std::shared_ptr<platform::Button>& shareButton() const { return shareButton_; }
    const std::shared_ptr<platform::View>& viewB() const { return viewB_; }
    const std::shared_ptr<platform::View>& viewA() const { return viewA_; }
    const std::shared_ptr<platform::View>& colorView() const { return colorView_; }
    const std::shared_ptr<catalogue::HostViewController>& cont0() const { return cont0_; }
    const std::shared_ptr<catalogue::HostViewController>& cont1() const { return cont1_; }
    const std::shared_ptr<KestrelOAuth>& kestrelOAuth() const { return kestrelOAuth_; }
    const std::string& resultStr1() const { return resultStr1_; }
    const std::string& resultStr2() const { return resultStr2_; }
    const std::string& resultStrSave() const { return resultStrSave_; }
    int backFlag(PersonSlot slot) const;
    std::size_t pageTapCount() const { return pageTaps_.size(); }
    const platform::AlertView::Ptr& alertb() const { return alertb_; }
    const std::shared_ptr<platform::Button>& button1() const { return button1_; }

    // The person slot of a pair kind and person (0 left A, 1 right B); nothing for a kind outside 0-2.
    static std::optional<PersonSlot> slotFor(int pairKind, int person);
    // The sex (1 man, 0 woman) of a pair kind's person.
    static int sexOfPerson(int pairKind, int person);
    // The start description of a new pair of that kind: person A's text and person B's text.
    static std::pair<std::string, std::string> defaultPairTexts(int pairKind);

private:
    void buildTextBar();
    void buildButtons();
    void buildCatalogue();
    void buildWebView();
    void buildGuide();
    void buildLoadingCover();
    void removeLoadingCover();
    void observeKeyboardOnce();
    void startDefaultPair();
    void applyPick(int category);
    void openColorPicker();
    void enterBubbleText();
    void showLimitAlert();
    std::shared_ptr<catalogue::HostViewController> makeCatalogue();
    int& backFlagRef(PersonSlot slot);
    bool personIsB() const { return twoOpInd_ == 1; }

    int sexInd_ = 1;
    int twoInd_ = 1;
    int twoTypeInd_ = 0;
    int twoOpInd_ = 0;
    int editIndex_ = 0;

    std::shared_ptr<platform::WebView> webview_;
    std::shared_ptr<platform::View> mytextui_;
    std::shared_ptr<platform::TextField> texta_;
    std::shared_ptr<platform::TextField> textb_;
    std::shared_ptr<platform::Button> button1_;
    std::shared_ptr<platform::Button> backButton_;
    std::shared_ptr<platform::Button> saveButton_;
    std::shared_ptr<platform::Button> shareButton_;
    std::shared_ptr<platform::View> viewB_;
    std::shared_ptr<catalogue::HostViewController> cont0_;
    std::shared_ptr<catalogue::HostViewController> cont1_;
    std::shared_ptr<platform::View> viewA_;
    std::shared_ptr<platform::View> colorView_;
    std::vector<std::shared_ptr<platform::TapGestureRecognizer>> pageTaps_;
    std::vector<std::string> permissions_;
    platform::AlertView::Ptr alertb_;
    std::vector<platform::TimerPtr> alertTimers_;
    std::shared_ptr<KestrelOAuth> kestrelOAuth_;
    std::shared_ptr<editor::ShareFlow> shareFlow_;

    std::string mytext_;
    std::string mytext2_;
    std::string resultStr1_;
    std::string resultStr2_;
    std::string resultStrSave_;
    int mytextInd_ = 0;
    int backFlags_[6] = {1, 1, 1, 1, 1, 1};  // lc, rc, lg, rg, lc2, rg2
    int screenx_ = 0;
    int screeny_ = 0;
    int screeny2_ = 0;
    int screenwidth_ = 320;
    int screenheigth_ = 0;
    bool coverBuilt_ = false;
    bool pageLoaded_ = false;  // picks reach the page only once it has loaded (its load replays the whole avatar)
    bool keyboardObserved_ = false;
    std::optional<platform::Rect> lastLayoutBounds_;
};

}  // namespace pair_editor
