/*
 * Makes the screens of the share flow, tracks which one is open and closes them with a result for
 * the UI delegate. A typical getter pushes the screen's type through enterType, asks
 * ZAZViewControllerFactory for the screen and wraps it in a navigation controller that the service
 * keeps. Closing runs the other way: the delegate hears the result, the screen is dismissed, and
 * the type beneath on types_ becomes current again. Styling and the share menu come from
 * replaceable functions in RAVazivuScreenParts. The service must be owned by a shared_ptr, since
 * it hands itself to screens and callbacks.
 */
#include "share/platforms/controller_service.h"

#include "platform/ui/device.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"
#include "share/client/client_log.h"
#include "share/client/op_analytics.h"
#include "share/client/ravazivu_data.h"
#include "share/client/user_manager.h"
#include "share/platforms/oauth_view_controller.h"
#include "share/platforms/share_config.h"
#include "share/platforms/share_menu.h"
#include "share/platforms/sns_platform.h"
#include "share/platforms/ui_helper.h"

#include <exception>

namespace {

// The share service's own platforms, which have share screens: types 10-19 and 21.
bool hasShareScreen(int shareType) { return (shareType >= 10 && shareType <= 19) || shareType == 21; }

// Share types the service knows a key for: 1-17 and 21.
bool isKnownShareType(int shareType) { return (shareType >= 1 && shareType <= 17) || shareType == 21; }

}  // namespace

// Builds a fresh set of the default functions. Changing the returned object affects nobody; only
// the set behind shared() is consulted when screens are made.
RAVazivuScreenParts RAVazivuScreenParts::standard() {
    RAVazivuScreenParts parts;
    parts.customNavBar = &RAVazivuUIHelper::customNavBar;
    parts.customNavButton = [](platform::Button& button, const std::string& title) {
        RAVazivuUIHelper::customNavButton(button, title);
    };
    parts.customNavBackButton = &RAVazivuUIHelper::customNavBackButton;
    parts.customNavigationItem = [](platform::NavigationItem& item, const std::string& title) {
        // The title is put on the item first, because the helper receives the item alone and has
        // no other way to learn it.
        item.title = title;
        RAVazivuUIHelper::customNavigationItem(item);
    };
    parts.setNavigationBarTranslucent = &RAVazivuUIHelper::setNavigationBarTranslucent;
    parts.shareMenu = [](const std::shared_ptr<RAVazivuControllerService>& service,
                         const std::shared_ptr<platform::ViewController>& presenting) -> std::shared_ptr<platform::View> {
        return RAVazivuIconActionSheet::forControllerService(service, presenting);
    };
    return parts;
}

RAVazivuScreenParts& RAVazivuScreenParts::shared() {
    // Allocated once and never freed, so it stays usable even while other static objects are being
    // destroyed at exit. The reference is mutable: a replaced function applies to screens made
    // afterwards.
    static RAVazivuScreenParts* parts = new RAVazivuScreenParts(standard());
    return *parts;
}

int RAVazivuNavigationController::supportedInterfaceOrientations() const {
    // Read from the configuration at each call, so a changed setting counts the next time the
    // system asks.
    return RAVazivuConfigInternal::shareInstance().socialInterfaceOrientations;
}

// ---- making the service ----

std::shared_ptr<RAVazivuControllerService> RAVazivuControllerService::defaultControllerService() {
    // One service for the whole process, built on the default data at first use. As with the
    // screen parts, it is never destroyed.
    static std::shared_ptr<RAVazivuControllerService>* service =
        new std::shared_ptr<RAVazivuControllerService>(init());
    return *service;
}

std::shared_ptr<RAVazivuControllerService> RAVazivuControllerService::init() {
    return initWithRAVazivuData(RAVazivuData::defaultData());
}

std::shared_ptr<RAVazivuControllerService> RAVazivuControllerService::initWithRAVazivuData(
    std::shared_ptr<RAVazivuData> data) {
    // make_shared is required here, not just handy: later calls use shared_from_this() and
    // weak_from_this(), which work only on an object owned by a shared_ptr.
    auto service = std::make_shared<RAVazivuControllerService>();
    // The colour is read once at creation and becomes the background of every navigation wrapper
    // this service makes.
    service->defaultColor_ = RAVazivuConfigInternal::shareInstance().defaultColor;
    service->socialDataService_ = std::make_shared<RAVazivuDataService>(std::move(data));
    return service;
}

void RAVazivuControllerService::setShareText(std::optional<std::string> text, RAVazivuShareImage image,
                                             std::weak_ptr<RAVazivuUIDelegate> delegate) {
    // Without social data the text and image are dropped, but the delegate is still installed.
    if (auto data = socialData()) {
        data->setShareText(std::move(text));
        data->setShareImage(std::move(image));
    }
    setSocialUIDelegate(std::move(delegate));
}

std::shared_ptr<RAVazivuData> RAVazivuControllerService::socialData() const {
    return socialDataService_ ? socialDataService_->socialData() : nullptr;
}

void RAVazivuControllerService::setSocialData(std::shared_ptr<RAVazivuData> data) {
    if (socialDataService_) socialDataService_->setSocialData(std::move(data));
}

// Does nothing when the delegate is gone or does not implement the callback, so callers need no
// check of their own.
void RAVazivuControllerService::reportResult(const RAVazivuResponseEntity& response) const {
    auto delegate = socialUIDelegate();
    if (delegate && delegate->respondsToDidFinishGetRAVazivuDataInViewController()) {
        delegate->didFinishGetRAVazivuDataInViewController(response);
    }
}

// ---- making screens ----

int RAVazivuControllerService::transformViewControllerType(int type, int shareType) {
    // An unknown share type leaves the screen type and the recorded platform as they are. Type 18
    // shows the effect: it has a share screen but is not known here, so the share screen comes
    // back at once with no sign-in check. Type 0, used for an empty key, takes the same path.
    if (!isKnownShareType(shareType)) return type;
    currentSnsPlatformName_ = RAVazivuSnsPlatformManager::getSnsPlatformString(shareType).value_or("");
    if (type != kZAZViewControllerShareEdit) return type;
    // Takes a type such as 21 one step further: with a valid token the share screen is made,
    // otherwise the sign-in screen takes its place and nextViewController_ remembers the share
    // screen.
    if (RAVazivuAccountManager::isOauthAndTokenNotExpired(currentSnsPlatformName_)) return kZAZViewControllerShareEdit;
    nextViewController_ = kZAZViewControllerShareEdit;  // sign in first, then share
    return kZAZViewControllerOauth;
}

std::shared_ptr<platform::ViewController> RAVazivuControllerService::getSocialViewController(int type,
                                                                                             const std::string& key) {
    int shareType = key.empty() ? 0 : RAVazivuSnsPlatformManagerInternal::getSnsPlatformType(key);
    if (type == kZAZViewControllerShareEdit) {
        // Set here as well as in enterType, because this method is public and can be reached
        // without it; unlike enterType it pushes nothing onto types_.
        currentType_ = kZAZViewControllerShareEdit;
        // A type outside the list, for example 22, gets no share screen, and the account is not
        // even looked at.
        if (!hasShareScreen(shareType)) return nullptr;
    }
    // shared_from_this() throws when no shared_ptr owns the service; that, like an exception from
    // a screen's maker, is logged and becomes a null screen.
    try {
        return ZAZViewControllerFactory::sharedInstance().createSocialViewController(
            transformViewControllerType(type, shareType), shareType, shared_from_this());
    } catch (const std::exception&) {
        clientLog("get SocialViewController fail!");
        return nullptr;
    }
}

// The stack lets closeInternal return to the type of the screen beneath, so the two fields are set
// together.
void RAVazivuControllerService::enterType(int type) {
    currentType_ = type;
    types_.push_back(type);
}

// Keeps both the wrapper and the bare screen. closeInternal finds the presenter through the
// wrapper, and both are released once the dismissal has finished.
std::shared_ptr<platform::NavigationController> RAVazivuControllerService::wrapAndKeep(
    const std::shared_ptr<platform::ViewController>& screen) {
    auto navigation = makeNavigationControllerWithContorller(screen);
    currentNavigationController_ = navigation;
    currentViewController_ = screen;
    return navigation;
}

std::shared_ptr<platform::NavigationController> RAVazivuControllerService::getSocialShareListController() {
    // The event is posted only in this public entry; code that calls the Internal method directly
    // opens the list without it. The sign-in and share-screen getters differ: their Internal
    // methods post the event.
    RAVazivuOpAnalytics::postSocialAnalytics("5");
    return getSocialShareListControllerInternal();
}

// The type is set (and pushed) before the factory is asked, as for every screen. The share-list and account screens
// are absent: the factory gives none, so there is no wrapper to keep or return.
std::shared_ptr<platform::NavigationController> RAVazivuControllerService::getSocialShareListControllerInternal() {
    enterType(kZAZViewControllerShareList);
    auto screen = getSocialViewController(kZAZViewControllerShareList);
    if (!screen) return nullptr;
    return wrapAndKeep(screen);
}

std::shared_ptr<platform::NavigationController> RAVazivuControllerService::getSocialAccountControllerInternal() {
    enterType(kZAZViewControllerAccount);
    auto screen = getSocialViewController(kZAZViewControllerAccount);
    if (!screen) return nullptr;
    return wrapAndKeep(screen);
}

std::shared_ptr<platform::ViewController> RAVazivuControllerService::getSocialShareEditController(
    const std::string& key) {
    return getSocialShareEditControllerInternal(key, std::nullopt);
}

std::shared_ptr<platform::ViewController> RAVazivuControllerService::getSocialShareEditControllerInternal(
    const std::string& key, const std::optional<std::string>& sourceOpType) {
    RAVazivuOpAnalytics::postSocialAnalytics("9", sourceOpType, key);
    enterType(kZAZViewControllerShareEdit);
    auto screen = getSocialViewController(kZAZViewControllerShareEdit, key);
    if (!screen) return nullptr;
    // These two come back bare: no navigation wrapper is made and the current controllers stay as
    // they were, so a caller must be ready for either kind of return value.
    if (key == "email" || key == "sms") return screen;
    return wrapAndKeep(screen);
}

std::shared_ptr<platform::NavigationController> RAVazivuControllerService::getSocialOauthController(
    const std::string& key) {
    return getSocialOauthControllerInternal(key, std::nullopt);
}

std::shared_ptr<platform::NavigationController> RAVazivuControllerService::getSocialOauthControllerInternal(
    const std::string& key, const std::optional<std::string>& sourceOpType) {
    RAVazivuOpAnalytics::postSocialAnalytics("7", sourceOpType, key);
    enterType(kZAZViewControllerOauth);
    auto screen = getSocialViewController(kZAZViewControllerOauth, key);
    if (!screen) return nullptr;
    return wrapAndKeep(screen);
}

std::shared_ptr<platform::View> RAVazivuControllerService::getSocialIconActionSheetInController(
    const std::shared_ptr<platform::ViewController>& controller) {
    RAVazivuOpAnalytics::postSocialAnalytics("6");
    return getSocialIconActionSheetInControllerInternal(controller);
}

std::shared_ptr<platform::View> RAVazivuControllerService::getSocialIconActionSheetInControllerInternal(
    const std::shared_ptr<platform::ViewController>& controller) {
    // The presenting controller is recorded here, not a screen made by the service, and no type is
    // pushed onto types_.
    currentViewController_ = controller;
    const auto& makeMenu = RAVazivuScreenParts::shared().shareMenu;
    // The menu function may have been cleared; the caller then gets null instead of a call to an
    // empty function, which would throw.
    if (!makeMenu) {
        platform::logEvent("share", "share menu: none installed");
        return nullptr;
    }
    return makeMenu(shared_from_this(), controller);
}

std::shared_ptr<platform::NavigationController> RAVazivuControllerService::makeNavigationControllerWithContorller(
    const std::shared_ptr<platform::ViewController>& screen) {
    auto navigation = std::make_shared<RAVazivuNavigationController>(screen);
    // The background is set before the bar style, so a custom style function sees a controller
    // whose view already exists.
    navigation->view()->setBackgroundColor(defaultColor_);
    if (const auto& style = RAVazivuScreenParts::shared().customNavBar) style(navigation->navigationBar());
    // Only the iPad gets the form sheet; other devices keep the controller's default presentation.
    if (platform::Device::current().userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad) {
        navigation->setModalPresentationStyle(platform::ViewController::ModalPresentationFormSheet);
        navigation->setModalTransitionStyle(0);
    }
    return navigation;
}

void RAVazivuControllerService::addCloseButton(const std::shared_ptr<platform::ViewController>& screen) {
    if (!screen) return;
    auto button = platform::Button::make(platform::ButtonType::Custom, {0, 0, 50, 30});
    const std::string title = ravazivuLocalized("button_close");
    button->setTitle(title);
    // The style runs before the application's own block, so that block has the last word on the
    // button.
    if (const auto& style = RAVazivuScreenParts::shared().customNavButton) style(*button, title);
    if (const auto& block = RAVazivuConfigInternal::shareInstance().navigationbarConfig()) {
        // Of the six arguments only the button is given here, so a configuration block has to test
        // each one for null before using it.
        block(nullptr, button.get(), nullptr, nullptr, nullptr, nullptr);
    }
    // The service holds the screen, the screen its button and the button this action. A strong
    // capture would close that ring and keep all of them alive; with the weak one, a press after
    // the service has gone does nothing.
    std::weak_ptr<RAVazivuControllerService> weak = weak_from_this();
    button->addAction(platform::ControlEventTouchUpInside, [weak](platform::Control&) {
        if (auto self = weak.lock()) self->closeWithCancelResponse();
    });
    screen->navigationItem().leftBarButtonItem = platform::BarButtonItem::withCustomView(button);
    // The item was set after the controller may have drawn its bar, so a loaded one is told to
    // refresh. One without a loaded view is left alone.
    if (auto* navigation = screen->navigationController(); navigation && navigation->isViewLoaded()) {
        navigation->updateNavigationBar();
    }
}

// ---- closing ----

void RAVazivuControllerService::closeWithCancelResponse() {
    try {
        auto delegate = socialUIDelegate();
        clientLog(std::string("closeWithCancelResponse delegate is ") + (delegate ? "set" : "(null)"));
        const bool signInScreen = currentType_ == kZAZViewControllerOauth;
        // Only share and sign-in screens can end in a cancel result. A list or account screen just
        // closes, and so does a sign-in screen whose platform has an account by now, since that
        // person did not cancel.
        if ((currentType_ != kZAZViewControllerShareEdit && !signInScreen) ||
            (signInScreen && RAVazivuAccountManager::isOauthWithPlatform(currentSnsPlatformName_))) {
            closeInternal();
            return;
        }
        if (delegate && delegate->respondsToDidFinishGetRAVazivuDataInViewController()) {
            RAVazivuResponseEntity response;
            response.setResponseCode(kRAVazivuResponseUserCancel);
            response.setMessage(kRAVazivuUserCancelMessage);
            // The response takes the type before closeInternal runs, because closing pops types_
            // and may put an earlier type in currentType_.
            response.setViewControllerType(currentType_);
            platform::Dictionary data;
            // The platform goes in as a key with an empty value; when none is recorded the
            // dictionary stays empty.
            if (!currentSnsPlatformName_.empty()) data[currentSnsPlatformName_] = "";
            response.setData(std::move(data));
            platform::logEvent("share", "sign-in screen closed: cancelled (" + currentSnsPlatformName_ + ")");
            delegate->didFinishGetRAVazivuDataInViewController(response);
        }
        closeInternal();
    } catch (const std::exception&) {
        clientLog("close exception");
    }
}

void RAVazivuControllerService::closeWithResponse(const std::optional<RAVazivuResponseEntity>& response) {
    // No response means the person gave up, so the cancel path decides what the delegate hears.
    if (!response) return closeWithCancelResponse();
    try {
        reportResult(*response);
        closeInternal();
    } catch (const std::exception&) {
        clientLog("close exception");
    }
}

void RAVazivuControllerService::close() {
    try {
        closeInternal();
    } catch (const std::exception&) {
        clientLog("close exception");
    }
}

void RAVazivuControllerService::closeInternal() {
    if (socialDataService_) {
        // The delegate is detached before anything else, so a request that ends after this point
        // has none to call through the data service.
        socialDataService_->setRAVazivuDelegate({});
        // A share screen closed with asynchronous shares leaves its share requests running.
        if (currentType_ != kZAZViewControllerShareEdit || RAVazivuConfigInternal::shareInstance().shouldShareSynchronous) {
            socialDataService_->cancelAllRequestInQueueInternal();
        }
    }
    try {
        // The dismissal may finish after the caller has let go of the service; the weak reference
        // then skips the clean-up instead of touching a dead object.
        std::weak_ptr<RAVazivuControllerService> weak = weak_from_this();
        auto dismissed = [weak] {
            if (auto self = weak.lock()) self->didFinishedDismissViewController();
        };
        // Tries the wrapper's presenter, then its parent, then the root controller of the
        // application's window. The last covers screens handed out without a wrapper, such as
        // email and SMS.
        auto navigation = currentNavigationController();
        if (navigation && navigation->presentingViewController()) {
            navigation->presentingViewController()->dismissViewController(true, dismissed);
        } else if (navigation && navigation->parentViewController()) {
            navigation->parentViewController()->dismissViewController(true, dismissed);
        } else if (auto delegate = platform::Application::shared().delegate()) {
            // Two separate tests are needed: the delegate may offer no window at all, or offer one
            // that is null.
            std::optional<std::shared_ptr<platform::Window>> window = delegate->window();
            if (window && *window && (*window)->rootViewController()) {
                (*window)->rootViewController()->dismissViewController(true, dismissed);
            }
        }
    } catch (const std::exception&) {
        clientLog("close Internal error!");
    }
    // With a share list under a share screen, the pop leaves the list's type on top and makes it
    // current. Closing the only entry empties the stack and currentType_ keeps its last value.
    if (!types_.empty()) types_.pop_back();
    if (!types_.empty()) currentType_ = types_.back();
}

void RAVazivuControllerService::didFinishedDismissViewController() {
    auto delegate = socialUIDelegate();
    // The delegate is told before the controllers are released, so it can still reach them through
    // the service during the call.
    if (delegate && delegate->respondsToDidCloseUIViewController()) delegate->didCloseUIViewController(currentType_);
    currentNavigationController_.reset();
    currentViewController_.reset();
}

// ---- the factory ----

ZAZViewControllerFactory& ZAZViewControllerFactory::sharedInstance() {
    static ZAZViewControllerFactory* factory = new ZAZViewControllerFactory;
    return *factory;
}

std::shared_ptr<platform::ViewController> ZAZViewControllerFactory::createSocialViewController(
    int type, int, const std::shared_ptr<RAVazivuControllerService>& service) {
    stack_.push_back(type);
    switch (type) {
        // The screens named here come from makers registered beforehand; without one the result is
        // null. The sign-in screen is built in directly and needs no registration, and types not
        // listed give null.
        case kZAZViewControllerShareList: return makeNamed("ZAZShareListController", "ZAZShareListController", service);
        case kZAZViewControllerShareEdit: return makeNamed("RZShareEditViewController", shareEditNibName(), service);
        case kZAZViewControllerFriends: return makeNamed("RAVazivuFriendViewController", "", service);
        case kZAZViewControllerOauth: {
            auto screen = std::make_shared<ZAZOauthViewController>();
            screen->setSocialControllerService(service);
            return screen;
        }
        default: return nullptr;
    }
}

// Picks the interface file only. The class name stays the same on both kinds of device, so one
// registered maker serves them and tells them apart by the nib name it receives.
std::string ZAZViewControllerFactory::shareEditNibName() {
    return platform::Device::current().userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad
               ? "RZShareEditViewControlleriPad"
               : "RZShareEditViewController";
}

void ZAZViewControllerFactory::registerScreenClass(const std::string& className, ScreenClass maker) {
    // An empty maker removes the class, so a stored entry can always be called. Registering a name
    // again replaces its earlier maker.
    if (maker) {
        classes_[className] = std::move(maker);
    } else {
        classes_.erase(className);
    }
}

std::shared_ptr<platform::ViewController> ZAZViewControllerFactory::makeNamed(
    const std::string& className, const std::string& nibName,
    const std::shared_ptr<RAVazivuControllerService>& service) {
    auto found = classes_.find(className);
    if (found == classes_.end()) return nullptr;  // absent in this system
    return found->second(nibName, service);
}
