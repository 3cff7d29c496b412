#pragma once
// The OAuth sign-in screen (`ZAZOauthViewController`) and its loading cover (`RZMaskView`).
//
// The screen shows the share service's sign-in page for one platform in a platform web view, inside the navigation
// controller that the controller service made for it. The page leads through the platform's own sign-in; at the end
// the service sends the web view (by a redirect or a page navigation) to the platform's callback path with the account
// data in an enciphered query. Every navigation and every redirect hop is offered to the screen first: the callback is
// refused, deciphered and split, the account stored, an optional follow request sent, the user's account data fetched,
// and the screen closes with the result for the controller service's UI delegate (or goes on to the next screen the
// service asks for). While pages load, a translucent mask with a spinner covers the web view.
//
// The callback's query is taken raw: "ud_get=" is deciphered with the share cryptor (its zero fill removed), pairs
// are split at "&" and then at the first "=" only, so Base64 values keep their "=" signs; no percent-decoding. An
// account is stored only from a callback that carries "uid".
//
// Settings read from the client's configuration file (SocialSDK-config.plist, overridable with `--endpoint`): the
// Sina platform's mobile web host ("sinaMobileHost", endpoint "sina-mobile-host"), whose pages lift the mask at once,
// and the three cookie domains of Renren ("renrenCookieDomains", comma-separated, endpoint "renren-cookie-domains"),
// whose cookies are cleared from the shared cookie store before a Renren sign-in. The phone layout follows the
// status-bar orientation. On a device of the pad idiom the screen's navigation controller is a form sheet: before it
// appears, alone in its navigation controller, the sheet (the navigation controller's view's parent) takes the
// configuration's boundsForiPad, or 533 by 390 when none is set. The screen's view is then the card below the
// sheet's navigation bar, and every view of the screen stays inside it: the web view and the mask fill it above the
// follow bar, and the bar lies along its bottom edge, as wide as the card (rather than the web view and mask taking
// the sheet's whole bounds, which would put the bar and the mask's bottom outside the card). After a page of "sina" or
// "kestrel" has loaded, the page is scrolled to the middle of its width.
//
// Rotation: the screen answers whether it turns to an orientation (the configuration's orientation mask) and lays
// itself out for one (willRotateToInterfaceOrientation, didRotateFromInterfaceOrientation). Nothing here turns a
// screen, so whoever turns it calls these. On the phone the layout reserves twice the navigation bar's height in
// portrait (orientations 1 and 2) and the status bar's height plus 30 in landscape (3 and 4, the screen's sides
// swapped); the web view and the mask fill the rest above the follow bar. On the pad the sheet takes its popup bounds
// again when the screen is alone in it, and the views keep to the card as above.
//
// Main thread only. Results and steps are logged in the "share" category (never a token).

#include "platform/core/value.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"
#include "share/client/response_entity.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class ActivityIndicatorView;
class Button;
class ImageView;
class Label;
class NavigationController;
}  // namespace platform
class RAVazivuControllerService;

// The loading cover: a grey, rounded, translucent view with a status text and a spinner.
class RZMaskView : public platform::View {
public:
    static constexpr double kAnimationDuration = 0.3;

    // The cover over a web view: label "oauth_text" (180 x 21, Helvetica 13), a grey spinner, alpha 0.8, corner
    // radius 7; activity on.
    explicit RZMaskView(const platform::Rect& frame);
    // A small rounded status panel (200 x 100, centred at (160, 190)) with the text "mask_text" in white.
    static std::shared_ptr<RZMaskView> initWithRoundedView();

    std::string className() const override { return "RZMaskView"; }

    bool isActivity() const { return isActivity_; }
    // Fades the cover in (alpha 0.7) or out (alpha 0, then hidden) in 0.3 s and starts or stops the spinner.
    void setIsActivity(bool on);
    const std::string& statusText() const { return statusText_; }
    // Shows the text on the label and sizes the label to fit it.
    void setStatusText(std::string text);
    const std::shared_ptr<platform::Label>& statusLabel() const { return statusLabel_; }
    void setStatusLabel(std::shared_ptr<platform::Label> label) { statusLabel_ = std::move(label); }
    const std::shared_ptr<platform::ActivityIndicatorView>& activityIndicatorView() const { return indicator_; }
    void setActivityIndicatorView(std::shared_ptr<platform::ActivityIndicatorView> indicator) {
        indicator_ = std::move(indicator);
    }

    // Centres the label at (width / 2 + 10, height / 2) and puts the spinner to its left.
    void layoutSubviews() override;

private:
    std::shared_ptr<platform::Label> statusLabel_;
    std::shared_ptr<platform::ActivityIndicatorView> indicator_;
    bool isActivity_ = false;
    std::string statusText_;
};

class ZAZOauthViewController : public platform::ViewController,
                               public platform::WebViewDelegate,
                               public platform::AlertViewDelegate {
public:
    static constexpr double kFollowBarHeight = 40;
    static constexpr double kFinishMaskDelay = 1.0;
    static constexpr double kNextScreenDelay = 0.7;
    static constexpr double kSmsDelay = 2.5;

    ZAZOauthViewController() = default;
    ~ZAZOauthViewController() override;
    std::string className() const override { return "ZAZOauthViewController"; }

    std::shared_ptr<RAVazivuControllerService> socialControllerService() const { return socialControllerService_; }
    void setSocialControllerService(std::shared_ptr<RAVazivuControllerService> service) {
        socialControllerService_ = std::move(service);
    }

    // ---- the callback (pure parts) ----
    // Pairs split at "&", then at the first "=" of each piece (so Base64 values keep their "="); a piece without "="
    // is dropped; an empty text gives no pairs. No percent-decoding.
    static platform::Dictionary parseUrl(std::string_view text);
    // The pairs of a callback query: the text after "ud_get=" deciphered with the share cryptor (the zero fill it
    // leaves at the end removed), else the query itself. A query that does not decipher gives no pairs.
    static platform::Dictionary callbackPairs(std::string_view query);
    // Stores the platform's account from the pairs: token "access_key", user id "uid", expiry now + "expires_in"
    // seconds (none without it), and forgets the platform's friend lists. Pairs without "uid" change nothing:
    // answers false.
    static bool saveOauthInfoObjects(const std::string& platformKey, const platform::Dictionary& pairs);

    // The sign-in page's address for the platform: the service's base address followed by the sign-in job's path,
    // with everything after "?" enciphered into "ud_get=". Nothing while no job can be made (no application key).
    static std::optional<std::string> signInPageAddress(const std::string& platformKey);
    // The settings described in the file comment.
    static std::string sinaMobileHost();
    static std::vector<std::string> renrenCookieDomains();

    // ---- the screen ----
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // On the iPad: fitIntoIPadCard whenever the card's size changes.
    void viewDidLayoutSubviews() override;

    // The back button: alone in its navigation controller the controller service cancels; otherwise this screen is
    // popped and the UI delegate gets 5052 {platform key: ""} with view-controller type 7.
    void closeDirectly();
    // Alone: the controller service closes with the response; otherwise popped, and the UI delegate gets it.
    void closeDirectly(const RAVazivuResponseEntity& response);
    void closeWithCancel();
    void closeWithoutDelegate();
    // Unless the UI delegate takes over (closeOauthWebViewController answers YES), closeDirectly(response).
    void closeWithResponse(const RAVazivuResponseEntity& response);
    // The sign-in was handled (YES: a user id came): result 200 or 5020, response type 9, on to handleFinishOauth.
    void handleOauth(bool got);
    // Fetches the account data and ends the sign-in with it (see the file comment).
    void handleFinishOauth(const RAVazivuResponseEntity& response);
    // The screen that the controller service wants after the sign-in, pushed here; closes when there is none.
    void showNextViewController(const RAVazivuResponseEntity& response);
    // Opens the URL text with the application.
    void sendSMS(const std::string& url);
    // Toggles the follow check box.
    void addFollow();
    // Ends the mask after a load (and centres a Sina or Kestrel page on the iPad).
    void setInActivity();
    // On the iPad, for "sina" and "kestrel": the page's horizontal middle is scrolled into view, from the main queue.
    void setContentOffset();
    // The popup of the share screens on the iPad: the configured boundsForiPad, else (0, 0, 533, 390).
    static platform::Rect iPadPopupBounds();

    // ---- rotation ----
    // The configuration's answer: whether its orientation mask holds the orientation.
    bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const;
    // The layout for the orientation the screen turns to (see the file comment), then the mask is redrawn and the
    // navigation bar styled again (the bar helper, then the configuration's bar block as on loading).
    void willRotateToInterfaceOrientation(platform::InterfaceOrientation orientation, double duration);
    // On the iPad, for "kestrel": the page scrolled, animated, to the end of its width.
    void didRotateFromInterfaceOrientation(platform::InterfaceOrientation fromOrientation);
    static constexpr double kIPadPopupWidth = 533;
    static constexpr double kIPadPopupHeight = 390;

    // ---- web view and alert delegates ----
    std::optional<bool> shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
                                        platform::WebViewNavigationType navigationType) override;
    void didStartLoad(platform::WebView& webView) override;
    void didFinishLoad(platform::WebView& webView) override;
    void didFailLoad(platform::WebView& webView, const platform::WebLoadError& error) override;
    void alertViewClickedButtonAtIndex(platform::AlertView& alert, int buttonIndex) override;

    // ---- what tests and dumps read ----
    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
    const std::shared_ptr<RZMaskView>& maskView() const { return maskView_; }
    const std::shared_ptr<platform::ImageView>& followView() const { return followView_; }
    const std::shared_ptr<platform::Button>& addFollowCheckButton() const { return addFollowCheckButton_; }
    bool haveOauth() const { return haveOauth_; }
    bool isAddFollow() const { return isAddFollow_; }
    const std::optional<std::string>& followUsid() const { return followUsid_; }
    const std::string& platformKey() const;

private:
    static bool isPad();
    void fitIPadPopup();
    // On the iPad: the web view and the mask fill the screen's view above the follow bar, the bar along its bottom.
    void fitIntoIPadCard();
    // The navigation bar's look, on loading and again after a turn: the configuration's bar block with the bar and
    // the navigation item.
    void applyNavigationBarConfig();
    void showBackButton();
    void showCloseButton();
    void makeAddFollowView();
    void loadSignInPage();
    void clearRenrenCookies();
    void showAlert(const std::string& titleKey, const std::string& messageKey, bool closesScreen);
    std::shared_ptr<platform::NavigationController> navigation();
    std::weak_ptr<ZAZOauthViewController> weakSelf();
    // Runs the task after the delay on the main run loop while the screen lives.
    void later(double delay, std::string name, std::function<void(ZAZOauthViewController&)> task);

    std::shared_ptr<RZMaskView> maskView_;
    bool haveOauth_ = false;
    bool isAddFollow_ = false;
    std::optional<std::string> followUsid_;
    std::shared_ptr<RAVazivuControllerService> socialControllerService_;
    std::shared_ptr<platform::WebView> webView_;
    std::shared_ptr<platform::ImageView> followView_;
    std::shared_ptr<platform::Button> addFollowCheckButton_;
    double followBarHeight_ = 0;
};
