#pragma once
// The controller service (`RAVazivuControllerService`): the object through which the share client's screens are made,
// shown and closed for one piece of share content. It owns a data service on that content, keeps the type and the
// navigation controller of the screen it shows, turns a request for a screen type into the right screen (the OAuth
// sign-in screen first when a share screen needs a sign-in), builds the share menu, and reports results and closings
// to its UI delegate (`RAVazivuUIDelegate`, held weakly).
//
// The view-controller factory (`ZAZViewControllerFactory`) makes a screen object for a screen type. Of the share
// client's screens only the OAuth sign-in screen (type 7) exists in this system; the share-list, share-edit and friends
// screens are looked up by class name on the phone and are absent here, so their types yield nothing, and every road
// that would show them shows nothing. `RAVazivuNavigationController` is the navigation controller the service shows
// its screens in.
//
// The bar helpers (navigation-bar and button styling) and the share menu live in their own files; the service and the
// OAuth screen reach them through `RAVazivuScreenParts`, which holds this library's own parts unless a test puts
// stand-ins in their place. A part that is empty is skipped (a screen keeps the platform's own look; no share menu is
// made).
//
// Main thread only.

#include "platform/graphics/geometry.h"
#include "platform/ui/navigation_controller.h"
#include "share/client/entities.h"
#include "share/client/response_entity.h"

#include <functional>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RAVazivuData;
class RAVazivuDataService;
namespace platform {
class Button;
class NavigationBar;
class NavigationController;
class NavigationItem;
class View;
class ViewController;
}  // namespace platform
class RAVazivuControllerService;

// Screen types (`ZAZViewControllerType`).
inline constexpr int kZAZViewControllerShareList = 2;
inline constexpr int kZAZViewControllerShareEdit = 3;
inline constexpr int kZAZViewControllerAccount = 4;
inline constexpr int kZAZViewControllerOauth = 7;
inline constexpr int kZAZViewControllerFriends = 9;
inline constexpr int kZAZViewControllerShareMenu = 10;
// `nextViewController` when no screen follows the sign-in.
inline constexpr int kZAZNoNextViewController = -1;

// The code and message of a result the user cancelled.
inline constexpr int kRAVazivuResponseUserCancel = 5052;
inline constexpr const char* kRAVazivuUserCancelMessage = "user cancel the operation";

// Five optional operations; a sender asks responds...() first.
class RAVazivuUIDelegate {
public:
    virtual ~RAVazivuUIDelegate() = default;

    virtual bool respondsToDidFinishGetRAVazivuDataInViewController() const { return false; }
    virtual void didFinishGetRAVazivuDataInViewController(const RAVazivuResponseEntity&) {}
    virtual bool respondsToDidCloseUIViewController() const { return false; }
    virtual void didCloseUIViewController(int) {}
    virtual bool respondsToCloseOauthWebViewController() const { return false; }
    // YES: the delegate takes over what follows, and the OAuth screen does not close itself.
    virtual bool closeOauthWebViewController(const std::shared_ptr<platform::NavigationController>&,
                                             const std::shared_ptr<RAVazivuControllerService>&) {
        return false;
    }
    virtual bool respondsToDidSelectSocialPlatform() const { return false; }
    virtual void didSelectSocialPlatform(const std::string&, const std::shared_ptr<RAVazivuData>&) {}
    virtual bool respondsToIsDirectShareInIconActionSheet() const { return false; }
    virtual bool isDirectShareInIconActionSheet() { return false; }
};

// What the share screens use of the bar helpers and the share menu (see the file comment).
struct RAVazivuScreenParts {
    // Styles a navigation bar for the configured theme.
    std::function<void(platform::NavigationBar&)> customNavBar;
    // Styles a bar button with its title; and the same for a back button.
    std::function<void(platform::Button&, const std::string&)> customNavButton;
    std::function<void(platform::Button&, const std::string&)> customNavBackButton;
    // Styles a screen's navigation item (its title view).
    std::function<void(platform::NavigationItem&, const std::string& title)> customNavigationItem;
    // Restores the bar's translucency when the screen goes.
    std::function<void(platform::NavigationBar&)> setNavigationBarTranslucent;
    // The share menu of a service over a presenting controller.
    std::function<std::shared_ptr<platform::View>(const std::shared_ptr<RAVazivuControllerService>&,
                                                  const std::shared_ptr<platform::ViewController>&)>
        shareMenu;

    // The bar helpers (`RAVazivuUIHelper`) and the share menu (`RAVazivuIconActionSheet`).
    static RAVazivuScreenParts standard();
    // The parts in use; `standard()` until replaced.
    static RAVazivuScreenParts& shared();
};

class RAVazivuControllerService : public std::enable_shared_from_this<RAVazivuControllerService> {
public:
    // One shared service on RAVazivuData::defaultData(), made once.
    static std::shared_ptr<RAVazivuControllerService> defaultControllerService();
    // A service on RAVazivuData::defaultData().
    static std::shared_ptr<RAVazivuControllerService> init();
    // A service that owns its own data service on that social data; the configured default colour; no screens.
    static std::shared_ptr<RAVazivuControllerService> initWithRAVazivuData(std::shared_ptr<RAVazivuData> data);

    // Sets the social data's share text and image, and the UI delegate.
    void setShareText(std::optional<std::string> text, RAVazivuShareImage image,
                      std::weak_ptr<RAVazivuUIDelegate> delegate);

    const std::shared_ptr<RAVazivuDataService>& socialDataService() const { return socialDataService_; }
    void setSocialDataService(std::shared_ptr<RAVazivuDataService> service) { socialDataService_ = std::move(service); }
    std::shared_ptr<RAVazivuData> socialData() const;
    void setSocialData(std::shared_ptr<RAVazivuData> data);

    std::shared_ptr<RAVazivuUIDelegate> socialUIDelegate() const { return socialUIDelegate_.lock(); }
    void setSocialUIDelegate(std::weak_ptr<RAVazivuUIDelegate> delegate) { socialUIDelegate_ = std::move(delegate); }

    // Hands a result to the UI delegate when it answers didFinishGetRAVazivuDataInViewController.
    void reportResult(const RAVazivuResponseEntity& response) const;

    // ---- state ----
    const std::vector<int>& currentViewControllerArray() const { return types_; }
    int currentViewControllerType() const { return currentType_; }
    void setCurrentViewControllerType(int type) { currentType_ = type; }
    int nextViewController() const { return nextViewController_; }
    void setNextViewController(int type) { nextViewController_ = type; }
    const std::string& currentSnsPlatformName() const { return currentSnsPlatformName_; }
    void setCurrentSnsPlatformName(std::string key) { currentSnsPlatformName_ = std::move(key); }
    std::shared_ptr<platform::NavigationController> currentNavigationController() const {
        return currentNavigationController_.lock();
    }
    void setCurrentNavigationController(std::weak_ptr<platform::NavigationController> controller) {
        currentNavigationController_ = std::move(controller);
    }
    std::shared_ptr<platform::ViewController> currentViewController() const { return currentViewController_.lock(); }
    void setCurrentViewController(std::weak_ptr<platform::ViewController> controller) {
        currentViewController_ = std::move(controller);
    }
    const platform::Color& defaultColor() const { return defaultColor_; }
    void setDefaultColor(platform::Color color) { defaultColor_ = color; }

    // ---- making screens ----
    // The screen for a type, for the platform key (empty: none). For type 3 the current type becomes 3 and only the
    // share service's own platforms (10-19, 21) get a screen; a share screen of a platform without a valid sign-in
    // becomes the OAuth screen, with the share screen to follow. Nothing when the factory has no such screen.
    std::shared_ptr<platform::ViewController> getSocialViewController(int type, const std::string& key = {});
    // The screen type to show for a type and share type: notes the platform's key; type 3 without a valid sign-in
    // turns into 7 with `nextViewController` 3.
    int transformViewControllerType(int type, int shareType);

    // Counts "5", then the share-list screen wrapped in a navigation controller (nothing: the screen is absent).
    std::shared_ptr<platform::NavigationController> getSocialShareListController();
    std::shared_ptr<platform::NavigationController> getSocialShareListControllerInternal();
    std::shared_ptr<platform::NavigationController> getSocialAccountControllerInternal();
    // Counts "9" for the key, then the share-edit screen ("email" and "sms": the screen itself; others wrapped).
    std::shared_ptr<platform::ViewController> getSocialShareEditController(const std::string& key);
    std::shared_ptr<platform::ViewController> getSocialShareEditControllerInternal(
        const std::string& key, const std::optional<std::string>& sourceOpType);
    // Counts "7" for the key, then the OAuth screen wrapped in a navigation controller, kept as the current one.
    std::shared_ptr<platform::NavigationController> getSocialOauthController(const std::string& key);
    std::shared_ptr<platform::NavigationController> getSocialOauthControllerInternal(
        const std::string& key, const std::optional<std::string>& sourceOpType);
    // Counts "6", then the share menu over the controller (nothing while no share menu is installed).
    std::shared_ptr<platform::View> getSocialIconActionSheetInController(
        const std::shared_ptr<platform::ViewController>& controller);
    std::shared_ptr<platform::View> getSocialIconActionSheetInControllerInternal(
        const std::shared_ptr<platform::ViewController>& controller);

    // A new navigation controller with the screen as root, the default colour behind it and the bar styled.
    std::shared_ptr<platform::NavigationController> makeNavigationControllerWithContorller(
        const std::shared_ptr<platform::ViewController>& screen);
    // Puts the close button ("button_close", which cancels) on the screen's navigation item.
    void addCloseButton(const std::shared_ptr<platform::ViewController>& screen);

    // ---- closing ----
    // A share-edit screen, or an OAuth screen of a platform not signed in, reports 5052 "user cancel the operation"
    // with {platform key: ""} first; then closeInternal.
    void closeWithCancelResponse();
    // Without a response as closeWithCancelResponse; otherwise reports it, then closeInternal.
    void closeWithResponse(const std::optional<RAVazivuResponseEntity>& response);
    void close();
    // Lets go of the data service's delegate, cancels the queued requests (not after a share-edit screen unless
    // shares are synchronous), dismisses the shown screen and takes its type off the array.
    void closeInternal();
    // Tells the UI delegate which screen closed and forgets the shown screen.
    void didFinishedDismissViewController();

private:
    // Sets the current type and pushes it on the array.
    void enterType(int type);
    // Wraps the screen and keeps the wrapper and the screen as the current ones.
    std::shared_ptr<platform::NavigationController> wrapAndKeep(const std::shared_ptr<platform::ViewController>& screen);

    std::vector<int> types_;
    std::weak_ptr<RAVazivuUIDelegate> socialUIDelegate_;
    std::shared_ptr<RAVazivuDataService> socialDataService_;
    std::weak_ptr<platform::NavigationController> currentNavigationController_;
    std::weak_ptr<platform::ViewController> currentViewController_;
    std::string currentSnsPlatformName_;
    int nextViewController_ = kZAZNoNextViewController;
    int currentType_ = 0;
    platform::Color defaultColor_ = platform::Color::whiteColor();
};

// The navigation controller of the share screens: it rotates, within the configured orientations.
class RAVazivuNavigationController : public platform::NavigationController {
public:
    explicit RAVazivuNavigationController(std::shared_ptr<platform::ViewController> root)
        : NavigationController(std::move(root)) {}
    std::string className() const override { return "RAVazivuNavigationController"; }
    bool shouldAutorotate() const { return true; }
    // The configuration's socialInterfaceOrientations.
    int supportedInterfaceOrientations() const;
};

// Makes screen objects by type; only the OAuth screen (7) exists.
class ZAZViewControllerFactory {
public:
    static ZAZViewControllerFactory& sharedInstance();
    // Makes a screen of a class looked up by name, from the nib given, for the service.
    using ScreenClass = std::function<std::shared_ptr<platform::ViewController>(
        const std::string& nibName, const std::shared_ptr<RAVazivuControllerService>& service)>;

    // Appends the type to the stack, then the screen for the type with the service set on it: 7 the OAuth screen;
    // 2, 3 and 9 a screen of the class named "ZAZShareListController" (nib "ZAZShareListController"),
    // "RZShareEditViewController" (nib shareEditNibName()) and "RAVazivuFriendViewController" when such a class is
    // registered, else nothing (this system has none); any other type nothing.
    std::shared_ptr<platform::ViewController> createSocialViewController(
        int type, int shareType, const std::shared_ptr<RAVazivuControllerService>& service);
    const std::vector<int>& viewControllerStack() const { return stack_; }
    // "RZShareEditViewControlleriPad" on a device of the pad idiom, "RZShareEditViewController" otherwise.
    static std::string shareEditNibName();
    // The run-time class lookup: a class registered under its name (tests and extensions); nothing unregisters it
    // but an empty maker.
    void registerScreenClass(const std::string& className, ScreenClass maker);

private:
    ZAZViewControllerFactory() = default;
    std::shared_ptr<platform::ViewController> makeNamed(const std::string& className, const std::string& nibName,
                                                        const std::shared_ptr<RAVazivuControllerService>& service);
    std::vector<int> stack_;
    std::map<std::string, ScreenClass> classes_;
};
