#pragma once
// AvatarEditor: the editor screen that the single-person editor (ViewController) and the two-person editor
// (pair_editor::twoViewController) share.
//
// From top to bottom the screen shows the Back, Save and Share buttons, the avatar page in a web view and the part
// catalogue (the storyboard scene "iPhone"/"hostViewController") in a container below it. A text bar for the
// speech-bubble text waits, hidden, at y 295 and follows the keyboard; on the first runs a guide covers everything
// until its button is tapped; a loading cover hides the page until it has loaded (a page that cannot be loaded is tried
// again, then said, and the cover goes: editor/page_load.h). Save and Share need the avatar the page draws: until the
// page has loaded they are refused with an alert that says why, and nothing is written to the history or the album,
// nor shared.
//
// The editor never draws the avatar: it evaluates script calls in the page (editor/avatar_page.h formats and escapes
// every one). After each catalogue pick the catalogue runs the layout pass, which turns the pick of the current
// category for the current person into its call(s): one table for both editors, with the pair page's right person
// taking the calls ending in "B".
//
// What sets the two editors apart is either data (Profile: the page, the guide keys, the Back button's style, the id
// tables, whether the page takes touches from the start, the pair's shared background, whether the messaging share
// targets capture the page again) or a small override: the person slot and sex being edited, the kept-outfit fields,
// the bubble picks, the page start, the bubble text, the guide's layout, Save and Back.
//
// The keyboard observers and the page's tap recogniser are registered once and removed when the editor goes away; the
// colour picker opens only for a catalogue pick, never for a layout the platform makes by itself (first show, bounds
// change). Every bubble-limit alert is closed by its own timer, never a newer alert.
//
// The editor is also the delegate of its JY-connect session and of JY messaging, and forwards Natter requests to its
// own `delegate`. Nothing in the application starts those exchanges; an incoming URL handed to the session is the only
// way in, so the operations answer as the session and the messaging client expect and write only status texts.

#include "app/general_data.h"
#include "catalogue/host_view_controller.h"
#include "catalogue/hsb_color_picker_controller.h"
#include "catalogue/part_id_tables.h"
#include "editor/avatar_page.h"
#include "editor/page_load.h"
#include "editor/send_msg_to_natter_view_delegate.h"
#include "jyconnect/jy_api_interface.h"
#include "jyconnect/kestrel_oauth.h"
#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/label.h"
#include "platform/ui/responder.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace editor {

class ShareFlow;

class AvatarEditor : public platform::ViewController,
                     public platform::WebViewDelegate,
                     public platform::TextFieldDelegate,
                     public platform::GestureRecognizerDelegate,
                     public platform::AlertViewDelegate,
                     public catalogue::HsbColorPickerControllerDelegate,
                     public KestrelSessionDelegate,
                     public JYApiInterfaceDelegate {
public:
    using Person = avatar_page::Person;

    // The tag of the save's alert.
    static constexpr int kSaveAlertTag = 2;
    // Seconds the bubble-limit alert of the bar's button stays.
    static constexpr double kWidthAlertSeconds = 1.0;
    // The JY app id of the editor's JY-connect session.
    static constexpr const char* kJyAppId = "101947263";
    // The tag of the view that shows the chosen Natter scene (when the editor's view has one).
    static constexpr int kSceneLabelTag = 10086;

    // The frames of one screen layout (x, y, width, height in points), the same for both editors.
    struct Layout {
        double buttonTop;
        platform::Rect webView;
        platform::Rect viewB;
        platform::Rect hostView;
        bool systemButton;  // the bar's button is of the system type
    };
    // The layout of the main screen: a 568-point screen or another, system 7 or later or earlier.
    static const Layout& currentLayout();

    // What sets one editor apart that is plain data.
    struct Profile {
        const char* page;             // the bundle page, of type "html"
        const char* pageFailedKey;    // the localized text that names the page when it could not be loaded
        const char* backStyle;        // the Back button's style (app/screen_buttons.h)
        const char* everLaunchedKey;  // the guide's user-defaults booleans
        const char* firstLaunchKey;
        catalogue::Editor idTables;   // the id lists that turn catalogue rows into part ids
        bool pageTouchableAtStart;    // false: the page takes touches only once the bubble text is edited
        bool sharedBackground;        // a background pick of person B sends person A's call (one pair background)
        bool recaptureMessaging;      // the Natter and JY share targets capture the page again at the tap
    };

    // The first-run guide of one layout: a picture over the whole screen, labels, and the button that ends it.
    struct GuideLabel {
        const char* key;  // localized text
        platform::Rect frame;
        double systemFontSize;  // 0: the label's own font
    };
    struct Guide {
        const char* picture;  // bundle picture of type "png"
        std::vector<GuideLabel> labels;
        platform::Size buttonSize;
        platform::Point buttonCenter;
        const char* buttonId;  // accessibility id of the button
        bool buttonFirst = false;  // the button goes into the guide before the labels (beneath them)
    };

    AvatarEditor(std::string nibName, Profile profile);
    ~AvatarEditor() override;

    const Profile& profile() const { return profile_; }

    // ---- properties set by the creator before the view loads ----
    // The sex of the person edited (first): 1 man, 0 woman.
    int sex_ind() const { return sexInd_; }
    void setSex_ind(int sex) { sexInd_ = sex; }
    // The history id of the record being edited again.
    int edit_index() const { return editIndex_; }
    void setEdit_index(int index) { editIndex_ = index; }
    // The JY share's title and description; nothing sets them, so both travel empty.
    const std::string& binding_title() const { return bindingTitle_; }
    void setBinding_title(std::string text) { bindingTitle_ = std::move(text); }
    const std::string& binding_description() const { return bindingDescription_; }
    void setBinding_description(std::string text) { bindingDescription_ = std::move(text); }

    // ---- lifecycle ----
    // Builds the screen: text bar, buttons, catalogue, JY-connect session, page, guide.
    void viewDidLoad() override;
    // The layout pass: hides the text bar, builds the loading cover once (none when its picture cannot be read, or
    // once the page has been given up), and applies the pick of `s_ind` for the person being edited.
    void viewWillLayoutSubviews() override;
    // Hides the text bar.
    void viewWillAppear(bool animated) override;
    // Takes and gives up first responder, so that the editor hears shakes while it is on screen.
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Drops the view (and the observers and marks that belong to it) when it is in no window.
    void didReceiveMemoryWarning() override;
    bool canBecomeFirstResponder() const override { return true; }
    // Every orientation on a pad; on a phone every one but portrait upside down.
    bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const;

    // ---- actions ----
    virtual void backApp() = 0;
    virtual void saveScreen() = 0;
    // Captures the page into Documents "0.png" and opens the share panel (editor/share_flow.h); refused while the
    // page is not shown (refusedWithoutPage).
    void shareApp();
    // The bar's button: the field's text, with its line markers, goes to the current person's bubble; a text wider
    // than 30 shows the limit alert instead and the field keeps it.
    void pressmytextButton();
    // The guide's button: the guide goes and does not come back.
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
    // Starts the page (the editor's own start) and takes the loading cover away.
    void didFinishLoad(platform::WebView& webView) override;
    // The page's load failed: it is tried again, and once the tries are spent the failure is said and the loading
    // cover goes (editor/page_load.h).
    void didFailLoad(platform::WebView& webView, const platform::WebLoadError& error) override;

    // HsbColorPickerControllerDelegate: the picked colour goes to the current person's hair or skin and is kept in
    // the selection state; the picker is dismissed.
    void colorPickerControllerDidFinish(catalogue::HsbColorPickerController& picker) override;

    // TextFieldDelegate
    void textFieldDidBeginEditing(platform::TextField& field) override;
    void textFieldDidEndEditing(platform::TextField& field) override;
    std::optional<bool> textFieldShouldReturn(platform::TextField& field) override;
    std::optional<bool> textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                                        const std::string& replacement) override;
    std::optional<bool> textFieldShouldClear(platform::TextField& field) override;

    // Text-view answers. The editor has no text view, so nothing asks them; a text view that had the editor as its
    // delegate would take the keyboard when it begins editing, give it up when it ends, and lose it at a single line
    // feed, which it refuses (every other change goes ahead). Each takes the text view as the responder it is.
    std::optional<bool> textViewShouldBeginEditing(platform::Responder& textView);
    std::optional<bool> textViewShouldEndEditing(platform::Responder& textView);
    std::optional<bool> textViewShouldChangeTextInRange(platform::Responder& textView, platform::TextRange range,
                                                        const std::string& replacementText);

    // GestureRecognizerDelegate: the page's tap is recognised together with the page's own gestures.
    std::optional<bool> shouldRecognizeSimultaneously(platform::GestureRecognizer& recognizer,
                                                      platform::GestureRecognizer& other) override;

    // AlertViewDelegate: nothing by default.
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

    // ---- JY control flags of the navigation context ----
    // The association key of the context dictionary.
    static constexpr const char* kNavContextKey = "currentNavContext";
    // The prefix of the keys whose numbers are control flags.
    static constexpr const char* kCtrlFlagKeyPrefix = "kJYAPICtrlFlag";
    // The dictionary attached to the editor's navigation controller under "currentNavContext", attached (empty) on
    // the first call. An editor without a navigation controller gets a new, unattached dictionary at every call.
    std::shared_ptr<platform::Dictionary> currentNavContext();
    // The bitwise OR of the unsigned values of the context's entries whose key begins with "kJYAPICtrlFlag" and whose
    // value is a number (a boolean counts as 0 or 1); 0 when there is none. Nothing in the application asks: the
    // shares set their flags on the content directly.
    std::uint64_t shareControlFlags();
    // One step of that walk: ORs the entry's value into `flags` when the entry is a control flag.
    static void collectCtrlFlagsBlock(const std::string& key, const platform::Value& value, std::uint64_t& flags);

    // ---- JY messaging (JYApiInterfaceDelegate) ----
    bool respondsTo(JYApiInterfaceDelegate::Operation operation) const override;
    void onReq(const std::shared_ptr<JYBaseReq>& request) override;
    void onResp(const std::shared_ptr<JYBaseResp>& response) override;
    // Shows who is online: one line per JY number, in the dictionary's order.
    void isOnlineResponse(const platform::Dictionary& statuses) override;

    // ---- keyboard and text bar ----
    // The bar follows the keyboard: only its y changes.
    void keyboardWillShow(const platform::Rect& keyboardEndFrame);
    // The bar rests above the catalogue and stays until a tap on the page.
    void keyboardWillHide(const platform::Rect& keyboardEndFrame);
    // A tap on the page hides a resting bar.
    void handleSingleTap();
    // Closes the newest bubble-limit alert.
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
    // The load of the page (its tries).
    const PageLoad& pageLoad() const { return pageLoad_; }
    const std::shared_ptr<catalogue::HostViewController>& cont0() const { return cont0_; }
    const std::shared_ptr<KestrelOAuth>& kestrelOAuth() const { return kestrelOAuth_; }
    // The share flow of the Share button (made on the first share).
    const std::shared_ptr<ShareFlow>& shareFlow() const { return shareFlow_; }
    const std::vector<std::string>& permissions() const { return permissions_; }
    int mytext_ind() const { return mytextInd_; }
    int screenwidth() const { return screenwidth_; }
    int screenheigth() const { return screenheigth_; }
    int screeny2() const { return screeny2_; }
    // The newest bubble-limit alert.
    const platform::AlertView::Ptr& alertb() const { return alertb_; }
    // The back flag of a slot: 1 when the slot's cloth, hat, hobby or background was picked since its last preset,
    // so the next preset keeps the outfit first.
    int backFlag(PersonSlot slot) const { return backFlags_[std::size_t(slot)]; }
    // The tap recognisers on the page (one once the bubble text has been edited).
    std::size_t pageTapCount() const { return pageTap_ ? 1 : 0; }

protected:
    // ---- what each editor adds ----
    // The slot of the person being edited; nothing when the editor has none (then a pick sends nothing).
    virtual std::optional<PersonSlot> currentSlot() const = 0;
    // The sex of the person being edited (1 man, 0 woman): it chooses the hair and cloth lists.
    virtual int currentSex() const = 0;
    // Whom the page calls of the current person address.
    virtual Person currentPerson() const { return Person::A; }
    // The kept outfit that presets save into and restore from: 1 the fields ending in 1, 0 those ending in 2.
    virtual int keptOutfitSet() const = 0;
    // The new editor's selection state: its kept outfit rows (sex_ind is set by the base).
    virtual void resetSelectionState() = 0;
    // A pick of the bubble category (14): true when the editor has handled it; otherwise the bubble's id goes to the
    // page like any other part.
    virtual bool applyBubblePick(int row) = 0;
    // The page has loaded: start it with the whole avatar.
    virtual void startPage() = 0;
    // A text of the bar that fits (markers inserted) goes to the current person's bubble.
    virtual void sendBubbleText(const std::string& markedText) = 0;
    // The bar's field (or the second field) began editing, after the page took touches and the second field emptied.
    virtual void bubbleEditingBegan(platform::TextField& field) = 0;
    // The guide of the current layout.
    virtual Guide guide() const = 0;
    // The page is about to be captured for a share.
    virtual void prepareForCapture() {}

    // ---- shared steps the editors use ----
    // While the page is not shown (still loading, or given up after a failed load or one that did not draw) there is
    // no avatar, and a capture would be blank; when the page's last drawing failed it shows another avatar than the
    // one held (editor/page_load.h, pageNotShown, asked now). `action` ("save", "share") is then refused, logged, and
    // said in an alert titled by the localized `titleKey`. True when refused; the caller then writes and sends nothing.
    bool refusedWithoutPage(const char* action, const char* titleKey);
    // The page's load has been given up (said by PageLoad): no avatar is shown, and the cover goes at once.
    void pageGivenUp();
    // A new catalogue in `viewB`, framed for the current layout and brought to the front; nullptr when the
    // storyboard scene is no catalogue.
    std::shared_ptr<catalogue::HostViewController> makeCatalogue();
    // Shows the text bar for the bubble text: the page takes touches (and gets its tap recogniser), the bar shows and
    // its field takes the keyboard.
    void showTextBar();
    // The bubble-limit alert, closed by its own timer after `seconds`.
    void showLimitAlert(double seconds);
    // Writes `record` over the history records holding any of `keys` (the first only, with `firstOnly`), or appends
    // it; false, with the failure alert shown, when the file cannot be written.
    bool storeRecord(const std::vector<std::string>& keys, const std::string& record, bool firstOnly = false);
    // Writes the square capture of the page to the photo album; `done` hears the outcome (an error when the page
    // could not be captured, its drawing failed, or the album refused it).
    void writeCaptureToAlbum(std::function<void(const std::optional<platform::Error>&)> done);
    // Leaves for the screen `destination` behind the back transition, after `clear` has cleared the selection state.
    // When that screen is not available the editor stays, with its picks, and says so.
    void leaveTo(const char* destination, const std::function<void()>& clear);
    int& backFlagOf(PersonSlot slot) { return backFlags_[std::size_t(slot)]; }
    // Sends the call(s) of a part id picked in category `k` (not a colour, not a preset) for the slot's person: the
    // cloth and hat forms, the pair's shared background, and the expression reset after it when asked. A cloth, hat,
    // hobby or background sets the slot's back flag.
    void sendPartPick(PersonSlot slot, int k, int id, bool resetExpression);

    int sexInd_ = 1;
    int editIndex_ = 0;
    std::string mytext_;
    std::shared_ptr<catalogue::HostViewController> cont0_;

private:
    void buildTextBar();
    void buildButtons();
    void buildWebView();
    void buildGuide();
    void observeKeyboardOnce();
    void addPageTapOnce();
    void applyPick(int category, bool openPicker);
    void openColorPicker();
    void chooseScene(int scene, const char* text);
    void setTitleText(const std::string& text);

    Profile profile_;
    PageLoad pageLoad_;
    std::string bindingTitle_;
    std::string bindingDescription_;

    std::shared_ptr<platform::WebView> webview_;
    std::shared_ptr<platform::View> mytextui_;
    std::shared_ptr<platform::TextField> texta_;
    std::shared_ptr<platform::TextField> textb_;
    std::shared_ptr<platform::Button> button1_;
    std::shared_ptr<platform::Button> backButton_;
    std::shared_ptr<platform::Button> saveButton_;
    std::shared_ptr<platform::Button> shareButton_;
    std::shared_ptr<platform::View> viewB_;
    std::shared_ptr<platform::View> viewA_;
    std::shared_ptr<platform::View> colorView_;
    std::shared_ptr<platform::TapGestureRecognizer> pageTap_;
    platform::AlertView::Ptr alertb_;
    std::vector<platform::TimerPtr> alertTimers_;
    std::vector<std::string> permissions_;
    std::shared_ptr<KestrelOAuth> kestrelOAuth_;
    std::shared_ptr<ShareFlow> shareFlow_;
    std::shared_ptr<platform::Label> labelTitle_;
    std::shared_ptr<platform::Label> labelAccessToken_;
    std::weak_ptr<sendMsgToNatterViewDelegate> delegate_;
    int scene_ = 0;

    std::array<int, kPersonSlotCount> backFlags_{};
    int mytextInd_ = 0;
    int screenx_ = 0;
    int screeny_ = 0;
    int screeny2_ = 0;
    int screenwidth_ = 320;
    int screenheigth_ = 0;

    bool coverBuilt_ = false;
    bool pageLoaded_ = false;  // picks reach the page only once it has loaded (its start sends the whole avatar)
    bool keyboardObserved_ = false;
    std::optional<platform::Rect> lastLayoutBounds_;
};

}  // namespace editor
