#pragma once
// ViewController: the single-person editor, where one avatar, a man or a woman, is built.
//
// From top to bottom the screen shows the Back, Save and Share buttons, the avatar page "headEdit.html" in a web view
// and the part catalogue (the storyboard scene "iPhone"/"hostViewController") in a container below it. A text bar for
// the speech-bubble text waits, hidden, at y 295; on the first runs a tips picture covers everything until dismissed.
//
// The editor never draws the avatar: it evaluates script calls in the page (editor/avatar_page.h formats and escapes
// every one). When the page has loaded it sends the whole avatar (a new one from the defaults, or the record the
// history screen stored under "pic_ind_s") and replays every pick of its person; after each catalogue pick the
// catalogue runs the layout pass, which turns the pick of the current category into its call(s).
//
// Layout columns (568-point screen or not, system 7 or later or not) are in layoutFor(). The keyboard observers and
// the page's tap recogniser are registered once and removed when the editor goes away; the colour picker opens only
// for a catalogue pick, never for a layout the platform makes by itself (first show, bounds change).
//
// The editor is also the delegate of its JY-connect session and of JY messaging, and forwards Natter requests to its
// own `delegate`. Nothing in the application starts those exchanges; an incoming URL handed to the session is the only
// way in, so the operations answer as the session and the messaging client expect and write only status texts.

#include "catalogue/host_view_controller.h"
#include "catalogue/hsb_color_picker_controller.h"
#include "editor/send_msg_to_natter_view_delegate.h"
#include "jyconnect/jy_api_interface.h"
#include "jyconnect/kestrel_oauth.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/label.h"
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

class ViewController : public platform::ViewController,
                       public platform::WebViewDelegate,
                       public platform::TextFieldDelegate,
                       public platform::GestureRecognizerDelegate,
                       public platform::AlertViewDelegate,
                       public catalogue::HsbColorPickerControllerDelegate,
                       public KestrelSessionDelegate,
                       public JYApiInterfaceDelegate {
public:
    static constexpr const char* kClassName = "ViewController";
    static constexpr const char* kNibName = "ViewController";
    // The tag of the save's alert (the alert handler leaves it alone).
    static constexpr int kSaveAlertTag = 2;
    // Seconds the bubble-limit alert stays: after the bar's button, and after typing into the second field.
    static constexpr double kWidthAlertSeconds = 1.0;
    static constexpr double kTypingAlertSeconds = 0.6;
    // The JY app id of the editor's JY-connect session.
    static constexpr const char* kJyAppId = "101947263";
    // The tag of the view that shows the chosen Natter scene (when the editor's view has one).
    static constexpr int kSceneLabelTag = 10086;

    explicit ViewController(std::string nibName = kNibName);
    ~ViewController() override;

    std::string className() const override { return kClassName; }

    // Registers the nib "ViewController" (its root view only) and the resources of the catalogue it embeds.
    static void registerNibs();
    // Registers the nib and the screen "ViewController" (properties "sex_ind" and "edit_index").
    static void registerScreen();

    // ---- properties set by the creator before the view loads ----
    int sex_ind() const { return sexInd_; }
    void setSex_ind(int sex) { sexInd_ = sex; }
    int edit_index() const { return editIndex_; }
    void setEdit_index(int index) { editIndex_ = index; }

    // ---- lifecycle ----
    void viewDidLoad() override;
    // The layout pass: hides the text bar, builds the loading cover once, and applies the pick of `s_ind`.
    void viewWillLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;
    bool canBecomeFirstResponder() const override { return true; }

    // ---- actions ----
    void backApp();
    void saveScreen();
    // Captures the page into Documents "0.png" and opens the share panel (editor/share_flow.h).
    void shareApp();
    void pressmytextButton();
    void pressEnterButton();
    void guideHidden();

    // ---- the page ----
    // Sends one script call to the page (the answer is dropped).
    void sendScript(const std::string& call);
    // Two upper-case hexadecimal digits of 0-255.
    static std::string ToHex(int value);

    // WebViewDelegate
    std::optional<bool> shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
                                        platform::WebViewNavigationType navigationType) override;
    void didStartLoad(platform::WebView& webView) override;
    void didFinishLoad(platform::WebView& webView) override;

    // HsbColorPickerControllerDelegate
    void colorPickerControllerDidFinish(catalogue::HsbColorPickerController& picker) override;

    // TextFieldDelegate
    void textFieldDidBeginEditing(platform::TextField& field) override;
    void textFieldDidEndEditing(platform::TextField& field) override;
    std::optional<bool> textFieldShouldReturn(platform::TextField& field) override;
    std::optional<bool> textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                                        const std::string& replacement) override;
    std::optional<bool> textFieldShouldClear(platform::TextField& field) override;

    // GestureRecognizerDelegate: the page's tap is recognised together with the page's own gestures.
    std::optional<bool> shouldRecognizeSimultaneously(platform::GestureRecognizer& recognizer,
                                                      platform::GestureRecognizer& other) override;

    // AlertViewDelegate
    void alertViewClickedButtonAtIndex(platform::AlertView& alert, int buttonIndex) override;

    // ---- Natter scene choice and forwarders ----
    void onSelectSessionScene();
    void onSelectTimelineScene();
    void onSelectFavoriteScene();
    void sendTextContent();
    void sendLinkContent();
    void sendMusicContent();
    void sendVideoContent();
    void sendAppContent();
    void sendNonGifContent();
    void sendGifContent();
    void sendFileContent();
    void sendImageContent();
    // The receiver of the forwarders (not retained; none by default).
    std::shared_ptr<sendMsgToNatterViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<sendMsgToNatterViewDelegate>& delegate) { delegate_ = delegate; }
    // The chosen Natter scene: 0 chat, 1 moments, 2 favourites.
    int scene() const { return scene_; }

    // ---- JY-connect session ----
    // The alert for a user-info request the session refused.
    void showInvalidTokenOrOpenIDMessage();
    // The sign-in starters: sign in with the editor's permissions (in the app or through the browser), or ask for
    // the user's profile and say so when the session refuses.
    void onClickKestrelOAuth();
    void onClickKestrelOAuthBySafari();
    void onClickGetUserInfo();
    // KestrelSessionDelegate
    bool respondsTo(KestrelSessionDelegate::Operation operation) const override;
    void kestrelDidLogin() override;
    void kestrelDidNotLogin(bool cancelled) override;
    void kestrelDidNotNetWork() override;
    void kestrelDidLogout() override;
    void setUserHeadpicResponse(const APIResponse* response) override;
    void kestrelOAuthDoCloseViewController(KestrelOAuth& session, platform::ViewController& controller) override;
    std::optional<bool> onKestrelReq(const std::shared_ptr<KestrelBaseReq>& request) override;
    std::optional<bool> onKestrelResp(const std::shared_ptr<KestrelBaseResp>& response) override;
    // The image picker's outcome: a picked picture or a cancel closes the presented picker.
    void imagePickerControllerDidFinishPickingImage(platform::ViewController& picker, const platform::Image& image,
                                                    const platform::Dictionary& editingInfo);
    void imagePickerControllerDidCancel(platform::ViewController& picker);
    // The status labels of the sign-in operations; the editor makes none, so by default the texts go nowhere.
    const std::shared_ptr<platform::Label>& labelTitle() const { return labelTitle_; }
    void setLabelTitle(std::shared_ptr<platform::Label> label) { labelTitle_ = std::move(label); }
    const std::shared_ptr<platform::Label>& labelAccessToken() const { return labelAccessToken_; }
    void setLabelAccessToken(std::shared_ptr<platform::Label> label) { labelAccessToken_ = std::move(label); }

    // ---- JY messaging (JYApiInterfaceDelegate) ----
    bool respondsTo(JYApiInterfaceDelegate::Operation operation) const override;
    void onReq(const std::shared_ptr<JYBaseReq>& request) override;
    void onResp(const std::shared_ptr<JYBaseResp>& response) override;
    // Shows who is online: one line per JY number, in the dictionary's order.
    void isOnlineResponse(const platform::Dictionary& statuses) override;

    // ---- keyboard and text bar ----
    void keyboardWillShow(const platform::Rect& keyboardEndFrame);
    void keyboardWillHide(const platform::Rect& keyboardEndFrame);
    void handleSingleTap();
    void performDismiss();

    // ---- state, for the screens that open the editor and for tests ----
    const std::shared_ptr<platform::WebView>& webview() const { return webview_; }
    const std::shared_ptr<platform::View>& mytextui() const { return mytextui_; }
    const std::shared_ptr<platform::TextField>& texta() const { return texta_; }
    const std::shared_ptr<platform::TextField>& textb() const { return textb_; }
    const std::shared_ptr<platform::Button>& button1() const { return button1_; }
    const std::shared_ptr<platform::Button>& saveButton() const { return saveButton_; }
    const std::shared_ptr<platform::Button>& shareButton() const { return shareButton_; }
    const std::shared_ptr<platform::Button>& backButton() const { return backButton_; }
    const std::shared_ptr<platform::View>& viewB() const { return viewB_; }
    const std::shared_ptr<platform::View>& viewA() const { return viewA_; }
    const std::shared_ptr<platform::View>& colorView() const { return colorView_; }
    const std::shared_ptr<catalogue::HostViewController>& cont0() const { return cont0_; }
    const std::shared_ptr<KestrelOAuth>& kestrelOAuth() const { return kestrelOAuth_; }
    // The share flow of the Share button (made on the first share).
    const std::shared_ptr<ShareFlow>& shareFlow() const { return shareFlow_; }
    const std::vector<std::string>& permissions() const { return permissions_; }
    const std::string& mytext() const { return mytext_; }
    int mytext_ind() const { return mytextInd_; }
    int back_b_ind() const { return backBInd_; }
    int back_g_ind() const { return backGInd_; }
    int screenwidth() const { return screenwidth_; }
    int screenheigth() const { return screenheigth_; }
    int screeny2() const { return screeny2_; }
    const platform::AlertView::Ptr& alertb() const { return alertb_; }

    // The frames of one screen layout (x, y, width, height in points).
    struct Layout {
        double buttonTop;
        platform::Rect webView;
        platform::Rect viewB;
        platform::Rect hostView;
        bool systemButton;  // the bar's button is of the system type
        const char* tipsPicture;
        double tipsLabelY;
        platform::Point tipsButtonCenter;
    };
    static const Layout& currentLayout();

private:
    PersonSlot slot() const;
    int& backFlag();
    void buildTextBar();
    void buildButtons();
    void buildCatalogue();
    void buildWebView();
    void buildTips();
    void buildLoadingCover();
    void observeKeyboardOnce();
    void addPageTapOnce();
    void applyPick(int category, bool openPicker);
    void openColorPicker();
    void enterBubbleText();
    void sendPreset(const catalogue::ShortcutPreset& ids);
    void setNewAvatarDefaults();
    void replayPicks();
    void removeLoadingCover();
    void showLimitAlert(double seconds);
    void clearPicksOfPerson(int lastCategory);
    void chooseScene(int scene, const char* text);
    void setTitleText(const std::string& text);

    int sexInd_ = 1;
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
    std::shared_ptr<platform::View> viewA_;
    std::shared_ptr<platform::View> colorView_;
    std::shared_ptr<platform::TapGestureRecognizer> pageTap_;
    platform::AlertView::Ptr alertb_;
    platform::TimerPtr alertTimer_;
    std::vector<std::string> permissions_;
    std::shared_ptr<KestrelOAuth> kestrelOAuth_;
    std::shared_ptr<ShareFlow> shareFlow_;
    std::shared_ptr<platform::Label> labelTitle_;
    std::shared_ptr<platform::Label> labelAccessToken_;
    std::weak_ptr<sendMsgToNatterViewDelegate> delegate_;
    int scene_ = 0;

    std::string mytext_;
    int mytextInd_ = 0;
    int backBInd_ = 1;
    int backGInd_ = 1;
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

}  // namespace editor
