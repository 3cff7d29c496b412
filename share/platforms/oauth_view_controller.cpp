/*
 * Runs a platform's sign-in in a web view: the sign-in page loads beneath a loading cover, and a
 * navigation to the platform's callback path stores the account. The screen then asks the service
 * for the account's profile and either closes with the result or pushes the next screen. The
 * service names the platform, makes the requests and carries results out. Replies and delayed
 * tasks hold the screen weakly, so they do nothing to one that has gone. An optional follow bar
 * sits below the web view, and its height is taken off the web view's in each layout.
 */
#include "share/platforms/oauth_view_controller.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/endpoints.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/image.h"
#include "platform/net/cookie_store.h"
#include "platform/runloop/dispatch.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"
#include "platform/web/web_url.h"
#include "share/client/client_log.h"
#include "share/client/job.h"
#include "share/client/job_transport.h"
#include "share/client/protocol.h"
#include "share/client/ravazivu_data.h"
#include "share/client/user_manager.h"
#include "share/platforms/controller_service.h"
#include "share/platforms/share_config.h"
#include "share/platforms/sns_platform.h"

#include <algorithm>
#include <exception>

namespace {

constexpr const char* kButtonsFolder = "RAVazivuSDKResourcesNew.bundle/Buttons/";
constexpr int kSignInPageAction = 9;
constexpr int kResponseTypeOauth = 9;
constexpr int kResponseNoUid = 5020;
// Set when the account request succeeds but its reply has no entry for the platform.
constexpr int kResponseNoProfile = 5051;

// Null when the lookup yields nothing; the callers hand the result straight to setImage.
platform::ImagePtr buttonImage(const std::string& name) {
    auto image = platform::imageNamed(platform::Bundle::main().path(), std::string(kButtonsFolder) + name,
                                      platform::Screen::main().scale());
    return image ? *image : nullptr;
}

// What the phone layout reserves in landscape beyond the status bar's height.
constexpr double kLandscapeReserveExtra = 30;

bool isLandscape(platform::InterfaceOrientation orientation) {
    return orientation == platform::InterfaceOrientation::LandscapeLeft ||
           orientation == platform::InterfaceOrientation::LandscapeRight;
}

}  // namespace

// ---- the mask ----

RZMaskView::RZMaskView(const platform::Rect& frame) : View(frame) {
    setCoverName("the loading cover");  // what lies beneath it is named by it (platform/ui/screen_hold.h)
    setBackgroundColor(platform::Color::white(0.5));
    statusLabel_ = platform::Label::make({0, 0, 180, 21});
    statusLabel_->setFont(platform::Font{"Helvetica", 13});
    statusLabel_->setBackgroundColor(platform::Color::clear());
    statusLabel_->setText(ravazivuLocalized("oauth_text"));
    statusLabel_->setTextAlignment(platform::TextAlignment::Center);
    statusLabel_->setAlpha(0.8);
    addSubview(statusLabel_);
    indicator_ = platform::ActivityIndicatorView::make(platform::ActivityIndicatorViewStyle::Gray);
    indicator_->setFrame({150, 150, 20, 20});
    indicator_->setBackgroundColor(platform::Color::clear());
    indicator_->startAnimating();
    addSubview(indicator_);
    // Set directly and not through setIsActivity, so that building the cover starts no alpha
    // animation.
    isActivity_ = true;
    layer().cornerRadius = 7;
    setClipsToBounds(true);
    setAlpha(0.8);
}

// The centre replaces the origin given a line earlier: a 200 by 100 view centred on (160, 190)
// starts at (60, 140).
std::shared_ptr<RZMaskView> RZMaskView::initWithRoundedView() {
    auto mask = std::make_shared<RZMaskView>(platform::Rect{50, 160, 200, 100});
    mask->setCenter({160, 190});
    mask->setAlpha(0.7);
    mask->statusLabel_->setText(ravazivuLocalized("mask_text"));
    mask->statusLabel_->setTextColor(platform::Color::whiteColor());
    return mask;
}

void RZMaskView::setIsActivity(bool on) {
    std::weak_ptr<View> weak = weak_from_this();
    platform::View::animate(kAnimationDuration, [weak, on] {
        if (auto self = weak.lock()) self->setAlpha(on ? 0.7 : 0);
    });
    setHidden(!on);
    if (indicator_) {
        if (on)
            indicator_->startAnimating();
        else
            indicator_->stopAnimating();
    }
    isActivity_ = on;
}

void RZMaskView::setStatusText(std::string text) {
    statusText_ = std::move(text);
    if (!statusLabel_) return;
    statusLabel_->setText(statusText_);
    // The label's new width also decides where layoutSubviews puts the indicator.
    statusLabel_->sizeToFit();
}

void RZMaskView::layoutSubviews() {
    if (!statusLabel_) return;
    const platform::Rect b = bounds();
    // The label sits 10 right of the middle to make room for the 20 wide indicator, whose centre
    // goes 10 left of the label's left edge. In a 200 by 100 cover with a 180 wide label, the
    // label's centre is (110, 50) and the indicator's (10, 50).
    statusLabel_->setCenter({b.width() / 2 + 10, b.height() / 2});
    const platform::Rect label = statusLabel_->frame();
    if (indicator_) indicator_->setCenter({label.midX() - label.width() / 2 - 10, label.midY()});
}

// ---- settings and the page address ----

std::string ZAZOauthViewController::sinaMobileHost() {
    // Lower case, because shouldStartLoad compares it with a request's host by plain equality.
    return platform::asciiLowercase(
        platform::endpointAddress("sina-mobile-host"));
}

// Splits the setting at commas, trims each part and drops the empty ones: "a, ,b" gives "a" and
// "b". An empty setting gives an empty list, and clearRenrenCookies then deletes nothing.
std::vector<std::string> ZAZOauthViewController::renrenCookieDomains() {
    std::string text = platform::endpointAddress("renren-cookie-domains");
    std::vector<std::string> domains;
    for (std::string_view rest = text; !rest.empty();) {
        std::size_t comma = rest.find(',');
        std::string domain = platform::trimWhitespace(rest.substr(0, comma));
        if (!domain.empty()) domains.push_back(std::move(domain));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return domains;
}

// The job factory supplies the path for this platform, and the job's encryPathString turns base
// URL plus path into the address to load. Without a job or a path there is no address, and
// loadSignInPage loads nothing.
std::optional<std::string> ZAZOauthViewController::signInPageAddress(const std::string& platformKey) {
    RAVazivuJobParams params;
    params.values["displayName"] = platformKey;
    auto job = RAVazivuJobFactory::sharedInstance().createSocialJob(kSignInPageAction, params);
    if (!job || !job->pathString) return std::nullopt;
    return job->encryPathString(RAVazivuJob::rzHttpClient()->baseURL() + *job->pathString);
}

// ---- the screen ----

ZAZOauthViewController::~ZAZOauthViewController() {
    // A page still loading is stopped together with the screen that would have handled its events.
    if (webView_) webView_->stopLoading();
}

const std::string& ZAZOauthViewController::platformKey() const {
    // The function returns a reference, so without a service it needs a string that outlives the
    // call. The empty name matches none of the platform names compared in this class.
    static const std::string none;
    return socialControllerService_ ? socialControllerService_->currentSnsPlatformName() : none;
}

// Needs a shared owner of the screen: called from the constructor or the destructor,
// shared_from_this would throw.
std::weak_ptr<ZAZOauthViewController> ZAZOauthViewController::weakSelf() {
    return std::static_pointer_cast<ZAZOauthViewController>(shared_from_this());
}

// Turns the raw pointer into a shared owner, so the navigation controller stays alive while a
// caller pops or closes through it.
std::shared_ptr<platform::NavigationController> ZAZOauthViewController::navigation() {
    platform::NavigationController* navigation = navigationController();
    if (!navigation) return nullptr;
    return std::static_pointer_cast<platform::NavigationController>(navigation->shared_from_this());
}

// Runs the task on the main run loop, and only if the screen still exists when the delay is over.
// The closure uses the weak pointer alone; the raw `this` is an argument for the run loop and is
// not followed in the task.
void ZAZOauthViewController::later(double delay, std::string name,
                                   std::function<void(ZAZOauthViewController&)> task) {
    platform::RunLoop::main().performAfter(delay, this, std::move(name), [weak = weakSelf(), task = std::move(task)] {
        if (auto self = weak.lock()) task(*self);
    });
}

// Builds the screen in an order that matters: the follow bar's height must be known before the web
// view's frame is worked out, and the web view must exist before the cover that copies its bounds
// and before a page can load.
void ZAZOauthViewController::viewDidLoad() {
    auto nav = navigation();
    // At the bottom of a stack, or without one, there is nothing to go back to, so the screen gets
    // a close button; above another screen it gets a back button.
    bool first = !nav || nav->viewControllers().empty() || nav->viewControllers().front().get() == this;
    if (first)
        showCloseButton();
    else
        showBackButton();

    haveOauth_ = false;
    isAddFollow_ = true;
    setTitle(ravazivuLocalized("oauth_title"));
    followUsid_.reset();

    const std::string& key = platformKey();
    const auto& config = RAVazivuConfigInternal::shareInstance();
    followBarHeight_ = 0;
    // The bar is reserved only for these two platforms, and only when the app has configured an
    // account to follow. followUsid_ and followBarHeight_ are set together: makeAddFollowView
    // tests the first, the layouts subtract the second.
    if ((key == "sina" || key == "kestrel") && config.followSnsUids) {
        if (const std::string* usid = config.followSnsUids->get(key).stringIf()) {
            followUsid_ = *usid;
            followBarHeight_ = kFollowBarHeight;
        }
    }

    // The web view fills the screen below the status bar and the navigation bar, above the follow bar.
    auto& app = platform::Application::shared();
    const platform::Rect screen = platform::Screen::main().bounds();
    const platform::Rect statusBar = app.statusBarFrame();
    const double barHeight = nav ? nav->navigationBar().frame().height() : platform::NavigationController::kBarHeight;
    platform::Rect frame;
    if (isPad()) {
        // On the iPad the screen's view is the popup's card: fitIntoIPadCard places the web view in it.
        frame = {0, 0, view()->bounds().width(), std::max(0.0, view()->bounds().height() - followBarHeight_)};
    } else if (!isLandscape(app.statusBarOrientation())) {
        // On a 320 by 480 screen with a 20 high status bar, a 44 high navigation bar and no follow
        // bar, the web view is 320 by 416.
        frame = {0, 0, screen.width(), screen.height() - statusBar.height() - barHeight - followBarHeight_};
    } else {
        // The screen's bounds are taken as portrait ones here, so width and height change places
        // and the status bar's thickness is read from its width. With the same numbers the web
        // view is 480 by 256.
        frame = {0, 0, screen.height(), screen.width() - statusBar.width() - barHeight - followBarHeight_};
    }
    webView_ = platform::WebView::make(frame);
    view()->addSubview(webView_);
    // The pointer shares ownership of the whole screen but points at its delegate part; a
    // separately made shared_ptr would start a second owner count and delete the screen twice.
    webView_->setDelegate(std::shared_ptr<platform::WebViewDelegate>(shared_from_this(), this));

    // Comes after setTitle because the style is handed the title. The app's own configuration
    // block follows, so it has the last word on the item.
    if (const auto& style = RAVazivuScreenParts::shared().customNavigationItem) style(navigationItem(), title());
    applyNavigationBarConfig();

    // Added after the web view and with its size, so it lies on top and hides the unfinished page.
    // didFinishLoad or didFailLoad leads to its removal.
    maskView_ = std::make_shared<RZMaskView>(webView_->bounds());
    maskView_->setBackgroundColor(platform::Color::whiteColor());
    view()->addSubview(maskView_);
    maskView_->setIsActivity(true);

    if (ZAZUserManager::shareInstance().uid()) {
        loadSignInPage();
    } else if (socialControllerService_ && socialControllerService_->socialDataService()) {
        // The page needs the service's user id: ask for the bar information first, and load whatever it answers.
        socialControllerService_->socialDataService()->requestSocialDataWithCompletionInternal(
            [weak = weakSelf()](const RAVazivuResponseEntity&) {
                if (auto self = weak.lock()) self->loadSignInPage();
            });
    }

    if (key == "renren") clearRenrenCookies();

    if (auto delegate = app.delegate()) {
        // window() can itself be missing or hold an empty pointer, hence the two tests.
        if (auto window = delegate->window(); window && *window) (*window)->makeKeyWindow();
    }
}

// The app's block gets null for the parts a call does not concern: here it receives the bar and
// the navigation item, from showBackButton the bar and the button. The bar is null too when the
// screen has no navigation controller, so a block must test what it uses.
void ZAZOauthViewController::applyNavigationBarConfig() {
    if (const auto& block = RAVazivuConfigInternal::shareInstance().navigationbarConfig()) {
        auto nav = navigation();
        block(nav ? &nav->navigationBar() : nullptr, nullptr, nullptr, nullptr, nullptr, &navigationItem());
    }
}

// Called straight from viewDidLoad, or from the reply to the bar information request when the user
// id was not known yet. When no address can be built, this is logged and the web view keeps what
// it shows.
void ZAZOauthViewController::loadSignInPage() {
    if (!webView_) return;
    std::optional<std::string> address = signInPageAddress(platformKey());
    if (!address) {
        platform::logEvent("share", "sign-in " + platformKey() + ": no sign-in page (no application key)");
        return;
    }
    platform::logEvent("share", "sign-in " + platformKey() + ": loading the sign-in page");
    webView_->loadRequest(platform::URLRequest(*address));
}

// Lists the name and domain of each stored cookie in the client log, without the values, then
// deletes those of the configured domains. Cookies of other domains stay, as the store is shared
// with the rest of the app.
void ZAZOauthViewController::clearRenrenCookies() {
    auto& store = platform::HTTPCookieStorage::shared();
    std::string names;
    for (const auto& cookie : store.cookies()) names += (names.empty() ? "" : ", ") + cookie.name + "@" + cookie.domain;
    clientLog("cookies is (" + names + ")");
    std::size_t removed = 0;
    for (const std::string& domain : renrenCookieDomains()) removed += store.deleteCookiesForDomain(domain);
    platform::logEvent("share", "sign-in renren: " + std::to_string(removed) + " cookies cleared");
}

platform::Rect ZAZOauthViewController::iPadPopupBounds() {
    const auto& config = RAVazivuConfigInternal::shareInstance();
    return config.boundsForiPad().value_or(platform::Rect(0, 0, kIPadPopupWidth, kIPadPopupHeight));
}

bool ZAZOauthViewController::isPad() {
    return platform::Device::current().userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad;
}

// The popup's size is set on the view that holds the navigation controller's view, so nothing
// happens until that view is loaded and has a parent. With further screens on the stack the size
// is left alone, since they share the popup.
void ZAZOauthViewController::fitIPadPopup() {
    auto nav = navigation();
    if (!isPad() || !nav || nav->viewControllers().size() != 1 || !nav->isViewLoaded()) return;
    platform::View* parent = nav->view()->superview();
    if (!parent) return;
    parent->setBounds(iPadPopupBounds());
    fitIntoIPadCard();
    platform::logEvent("share", platform::format("sign-in %s: iPad popup %gx%g", platformKey().c_str(),
                                                 parent->bounds().width(), parent->bounds().height()));
}

// Sets frames from the card's current bounds only, so it can run again at any time with the same
// outcome. A 620 high card with a 40 high follow bar gives a 580 high web view and a bar starting
// at 580; a card lower than the bar gives a web view of height 0, not a negative one.
void ZAZOauthViewController::fitIntoIPadCard() {
    if (!isPad() || !isViewLoaded() || !webView_) return;
    const platform::Rect card = view()->bounds();
    const platform::Rect web{0, 0, card.width(), std::max(0.0, card.height() - followBarHeight_)};
    webView_->setFrame(web);
    if (maskView_) maskView_->setFrame(web);
    if (followView_) followView_->setFrame({0, web.height(), card.width(), kFollowBarHeight});
}

// Layout can change the card's size after viewDidLoad, so the frames are worked out again after
// each pass. On a phone fitIntoIPadCard returns at once, and the frames from viewDidLoad or the
// last rotation stand.
void ZAZOauthViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    fitIntoIPadCard();
}

// ---- rotation ----

bool ZAZOauthViewController::shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const {
    return RAVazivuConfigInternal::shareInstance().shouldAutorotateToInterfaceOrientation(static_cast<int>(orientation));
}

void ZAZOauthViewController::willRotateToInterfaceOrientation(platform::InterfaceOrientation orientation,
                                                              double duration) {
    (void)duration;
    if (!isViewLoaded() || !webView_) return;
    auto nav = navigation();
    if (isPad()) {
        // The sheet takes its popup bounds again when the screen is alone in it; the views keep to the card.
        fitIPadPopup();
        fitIntoIPadCard();
    } else {
        platform::Size screen = platform::Screen::main().bounds().size;
        double reserved;
        // The orientation being turned to decides, not the status bar's, which viewDidLoad uses.
        // For a 320 by 480 screen and a 20 high status bar, landscape reserves 20 + 30 = 50 and
        // leaves 480 by 270; portrait with a 44 high navigation bar reserves 88 and leaves 320 by
        // 392, each less the follow bar.
        if (isLandscape(orientation)) {
            screen = {screen.height, screen.width};
            reserved = platform::Application::shared().statusBarFrame().height() + kLandscapeReserveExtra;
        } else {
            const double barHeight =
                nav ? nav->navigationBar().frame().height() : platform::NavigationController::kBarHeight;
            reserved = 2 * barHeight;
        }
        const double height = screen.height - reserved;
        const platform::Rect web{0, 0, screen.width, height - followBarHeight_};
        webView_->setFrame(web);
        if (followView_) followView_->setFrame({0, web.height(), screen.width, kFollowBarHeight});
        if (maskView_) maskView_->setFrame(web);
    }
    if (maskView_) {
        maskView_->setNeedsLayout();
        maskView_->setNeedsDisplay();
    }
    // The shared style goes first and the app's block second, so that what the app sets is not
    // overwritten.
    if (const auto& style = RAVazivuScreenParts::shared().customNavBar; style && nav) style(nav->navigationBar());
    applyNavigationBarConfig();
    platform::logEvent("share", platform::format("sign-in %s: laid out for orientation %d", platformKey().c_str(),
                                                 static_cast<int>(orientation)));
}

void ZAZOauthViewController::didRotateFromInterfaceOrientation(platform::InterfaceOrientation fromOrientation) {
    (void)fromOrientation;
    if (platformKey() != "kestrel" || !isPad() || !webView_ || !webView_->scrollView()) return;
    auto& scroll = *webView_->scrollView();
    // Scrolls to the right end of the page: content 980 wide in a 540 wide view gives an offset of
    // 440.
    scroll.setContentOffset({scroll.contentSize().width - webView_->bounds().width(), 0}, true);
}

// The popup gets its size before the screen shows, and the follow bar is built last because its
// place depends on the web view's height.
void ZAZOauthViewController::viewWillAppear(bool animated) {
    fitIPadPopup();
    ViewController::viewWillAppear(animated);
    makeAddFollowView();
}

void ZAZOauthViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Shown again after the sign-in was handled (the next screen was popped): nothing is left to do here.
    if (haveOauth_) closeWithoutDelegate();
}

void ZAZOauthViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    auto nav = navigation();
    if (const auto& restore = RAVazivuScreenParts::shared().setNavigationBarTranslucent; restore && nav) {
        restore(nav->navigationBar());
    }
}

void ZAZOauthViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // The indicator belongs to the whole app. One switched on by didStartLoad would go on spinning
    // if the screen left before the page had finished.
    platform::Application::shared().setNetworkActivityIndicatorVisible(false);
}

void ZAZOauthViewController::showBackButton() {
    auto button = platform::Button::make(platform::ButtonType::Custom, {0, 0, 50, 30});
    const std::string title = ravazivuLocalized("button_back");
    button->setTitle(title);
    // The shared style comes first, then the app's block, which can change what the style did.
    if (const auto& style = RAVazivuScreenParts::shared().customNavBackButton) style(*button, title);
    if (const auto& block = RAVazivuConfigInternal::shareInstance().navigationbarConfig()) {
        auto nav = navigation();
        block(nav ? &nav->navigationBar() : nullptr, nullptr, button.get(), nullptr, nullptr, nullptr);
    }
    // The button is held by this screen's navigation item, so a strong capture would make a cycle
    // and the screen would never be freed.
    button->addAction(platform::ControlEventTouchUpInside, [weak = weakSelf()](platform::Control&) {
        if (auto self = weak.lock()) self->closeDirectly();
    });
    navigationItem().leftBarButtonItem = platform::BarButtonItem::withCustomView(button);
}

void ZAZOauthViewController::showCloseButton() {
    if (socialControllerService_) socialControllerService_->addCloseButton(shared_from_this());
}

// Runs at each appearance and builds the bar anew, with the follow choice switched on again. The
// old bar is removed first, otherwise two would lie on top of each other. Without a configured
// account to follow there is no bar.
void ZAZOauthViewController::makeAddFollowView() {
    isAddFollow_ = true;
    if (!followUsid_ || !webView_) return;
    if (followView_) followView_->removeFromSuperview();
    followView_ = platform::ImageView::make(
        {0, webView_->frame().height(), view()->bounds().width(), kFollowBarHeight});
    followView_->setImage(buttonImage("ZAZ_comment_bar_background"));
    // Image views ignore touches by default, and the check button inside would then get none.
    followView_->setUserInteractionEnabled(true);
    view()->addSubview(followView_);
    addFollowCheckButton_ = platform::Button::make(platform::ButtonType::Custom, {0, 0, 40, 38});
    addFollowCheckButton_->setImage(buttonImage("ZAZ_add_friend_on"));
    addFollowCheckButton_->addAction(platform::ControlEventTouchUpInside, [weak = weakSelf()](platform::Control&) {
        if (auto self = weak.lock()) self->addFollow();
    });
    const platform::Point centre = addFollowCheckButton_->center();
    // Moves the 40 wide button from x 0 to x 20 and centres it in the bar's height. It then ends
    // at x 60, exactly where the label begins (20 + 40).
    addFollowCheckButton_->setCenter({centre.x + 20, kFollowBarHeight / 2});
    followView_->addSubview(addFollowCheckButton_);
    const platform::Rect button = addFollowCheckButton_->frame();
    auto label = platform::Label::make({button.minX() + 40, button.minY(), 200, 38});
    label->setText(ravazivuLocalized("oauth_follow"));
    label->setTextColor(platform::Color::white(2.0 / 3));
    label->setBackgroundColor(platform::Color::clear());
    followView_->addSubview(label);
    // On the iPad the bar's place comes from the card, so the frame given above is replaced.
    fitIntoIPadCard();
}

// Only flips the choice and its picture. The request itself is sent by handleOauth, which reads
// the flag once the sign-in has succeeded.
void ZAZOauthViewController::addFollow() {
    isAddFollow_ = !isAddFollow_;
    if (addFollowCheckButton_) {
        addFollowCheckButton_->setImage(buttonImage(isAddFollow_ ? "ZAZ_add_friend_on" : "ZAZ_add_friend_off"));
    }
}

// ---- navigation decisions and loads ----

std::optional<bool> ZAZOauthViewController::shouldStartLoad(platform::WebView&, const platform::URLRequest& request,
                                                            platform::WebViewNavigationType navigationType) {
    if (maskView_) maskView_->setIsActivity(true);
    const std::string key = platformKey();
    std::string callbackPath;
    if (auto descriptor = RAVazivuSnsPlatformManager::getSocialPlatformWithName(key)) {
        callbackPath = descriptor->oauthCallBackPath();
    }
    const platform::web::URLParts parts = platform::web::parseURL(request.url);
    // An unknown platform leaves the callback path empty; without the first test, an address with
    // an empty path would then count as a callback.
    if (!callbackPath.empty() && parts.path == callbackPath) {
        platform::Dictionary pairs = callbackPairs(parts.query.value_or(""));
        platform::Application::shared().setNetworkActivityIndicatorVisible(false);
        if (saveOauthInfoObjects(key, pairs)) {
            platform::logEvent("share", "sign-in " + key + ": callback handled");
            handleOauth(true);
            return false;
        }
        // Without a user id the callback loads as an ordinary page and the account stays as it was.
        platform::logEvent("share", "sign-in " + key + ": callback without a user id");
        return true;
    }
    // For a tapped link or a page on this host the cover is lifted again at once, without waiting
    // for the load to finish.
    if (navigationType == platform::WebViewNavigationType::LinkClicked ||
        platform::web::urlHost(request.url) == sinaMobileHost()) {
        if (maskView_) maskView_->setIsActivity(false);
    }
    return true;
}

void ZAZOauthViewController::didStartLoad(platform::WebView&) {
    platform::Application::shared().setNetworkActivityIndicatorVisible(true);
}

void ZAZOauthViewController::didFinishLoad(platform::WebView&) {
    // The cover stays a little longer than the load. The indicator below is switched off without
    // that delay.
    later(kFinishMaskDelay, "setInActivity", [](ZAZOauthViewController& self) { self.setInActivity(); });
    platform::Application::shared().setNetworkActivityIndicatorVisible(false);
}

// Several finished loads queue several calls. The first lifts the cover and places the page; later
// ones find the cover down and leave the user's scroll position alone, unless a new navigation has
// put it up again.
void ZAZOauthViewController::setInActivity() {
    if (maskView_ && maskView_->isActivity()) {
        maskView_->setIsActivity(false);
        setContentOffset();
    }
}

void ZAZOauthViewController::setContentOffset() {
    const std::string& key = platformKey();
    if ((key != "kestrel" && key != "sina") || !isPad() || !webView_ || !webView_->scrollView()) return;
    // The phone-width sign-in page sits in the middle of the wider popup.
    platform::DispatchQueue::main()->async([weak = weakSelf()] {
        // This runs in a later turn of the main queue, so the screen and its views are tested
        // again.
        auto self = weak.lock();
        if (!self || !self->webView_ || !self->webView_->scrollView()) return;
        auto& scroll = *self->webView_->scrollView();
        // Content 768 wide in a 540 wide popup gives (768 - 540) / 2 = 114, which leaves equal
        // parts cut off on both sides.
        scroll.setContentOffset({(scroll.contentSize().width - self->webView_->bounds().width()) / 2, 0}, false);
    });
}

// Sorts failures by what the user should see. The cover is lifted in each case; a "mutelogout"
// address ends there, an "sms" address goes to the messages app, and of the rest only real
// failures bring the alert that closes the screen.
void ZAZOauthViewController::didFailLoad(platform::WebView&, const platform::WebLoadError& error) {
    const std::string description = error.error.domain + " " + std::to_string(error.error.code) + " " +
                                    error.error.message;
    clientLog("webView didFailLoadWithError error is " + description);
    if (maskView_) maskView_->setIsActivity(false);
    const std::string failing = platform::asciiLowercase(error.failingURL);
    if (failing.find("mutelogout") != std::string::npos) return;
    // Only an address whose scheme is "sms" is handed to the messages app.
    if (platform::web::urlScheme(error.failingURL) == "sms") {
        dismissViewController(true);
        // The address is copied into the task, because `error` is only a reference and the task
        // runs after this call has returned. If the screen has been released by then, nothing is
        // opened.
        later(kSmsDelay, "sendSMS", [url = error.failingURL](ZAZOauthViewController& self) { self.sendSMS(url); });
        return;
    }
    const int code = error.error.code;
    // These two codes belong to loads that were stopped on purpose, such as the callback refused
    // by shouldStartLoad, so they bring no alert. An alert here would close the screen in the
    // middle of a successful sign-in.
    if (code != platform::kWebKitErrorFrameLoadInterruptedByPolicyChange && code != platform::kURLErrorCancelled) {
        clientLog("didFailLoadWithError !!! error is " + description);
        platform::logEvent("share", "sign-in " + platformKey() + ": page failed (" + error.error.domain + " " +
                                        std::to_string(code) + ": " + error.error.message + ")");
        showAlert("network_fail_title", "network_fail_message", true);
    }
    // The cover was lifted above; for this platform it goes up again after a refused load, so the
    // old page stays hidden while the account request runs.
    if (code == platform::kWebKitErrorFrameLoadInterruptedByPolicyChange && platformKey() == "kestrel" && maskView_) {
        maskView_->setIsActivity(true);
    }
}

void ZAZOauthViewController::sendSMS(const std::string& url) { platform::Application::shared().openURL(url); }

// With closesScreen the screen becomes the alert's delegate, and pressing the button closes it.
// Otherwise the alert has no delegate, and its button only dismisses the alert.
void ZAZOauthViewController::showAlert(const std::string& titleKey, const std::string& messageKey,
                                       bool closesScreen) {
    std::shared_ptr<platform::AlertViewDelegate> delegate;
    if (closesScreen) delegate = std::shared_ptr<platform::AlertViewDelegate>(shared_from_this(), this);
    platform::AlertView::make(ravazivuLocalized(titleKey), ravazivuLocalized(messageKey), delegate, ravazivuLocalized("button_ok"))->show();
}

void ZAZOauthViewController::alertViewClickedButtonAtIndex(platform::AlertView&, int) { closeWithoutDelegate(); }

// ---- the sign-in's end ----

void ZAZOauthViewController::handleOauth(bool got) {
    // From here on viewDidAppear closes the screen if it is shown again, for example after the
    // next screen has been popped.
    haveOauth_ = true;
    RAVazivuResponseEntity response;
    response.setResponseType(kResponseTypeOauth);
    const std::string key = platformKey();
    if (got) {
        response.setResponseCode(kRAVazivuResponseSuccess);
        response.setMessage("no error");
        // The follow request needs a configured account, the check button still on and a service
        // to send it.
        if (followUsid_ && isAddFollow_ && socialControllerService_) {
            platform::logEvent("share", "sign-in " + key + ": follow request sent");
            socialControllerService_->socialDataService()->requestAddFollowInternal(
                key, {*followUsid_}, [key](const RAVazivuResponseEntity&) {
                    platform::UserDefaults::standard()->setBool("RAVazivu_Follow_" + key, true);
                });
        }
    } else {
        response.setResponseCode(kResponseNoUid);
        response.setMessage("havent't get uid after oauth");
    }
    response.setData(platform::Dictionary{});
    handleFinishOauth(response);
}

// Asks the service for the account just signed in and chooses the ending from the reply. The
// response passed in is only logged; the result that goes out is built from a copy of the reply.
void ZAZOauthViewController::handleFinishOauth(const RAVazivuResponseEntity& response) {
    clientLog("finishOauthInSDKWithResponse response is " + std::to_string(response.responseCode()));
    if (!socialControllerService_) return;
    socialControllerService_->socialDataService()->requestSocialAccountWithCompletionInternal(
        [weak = weakSelf()](const RAVazivuResponseEntity& reply) {
            auto self = weak.lock();
            if (!self) return;
            const std::string key = self->platformKey();
            RAVazivuResponseEntity r = reply;
            if (r.responseCode() == kRAVazivuResponseSuccess) {
                try {
                    // A reply without the expected structure can throw here; the handler below
                    // logs it and ends without a result. When the entry is there, the data is cut
                    // down to this one platform: {key: account}.
                    const platform::Value& account = r.data().get("accounts")[key];
                    if (!account.isNull()) {
                        r.setData(platform::Dictionary{{key, account}});
                    } else {
                        r.setResponseCode(kResponseNoProfile);
                        r.setMessage("get user profile data failed!");
                        // This alert does not close the screen, because the steps below do:
                        // without a next screen the result goes out with the new code, and
                        // otherwise showNextViewController sees a code other than success and
                        // closes.
                        self->showAlert("oauth_error_title", "oauth_error_not_approved", false);
                    }
                } catch (const std::exception&) {
                    clientLog("handleGetAccount exception");
                    return;
                }
                platform::logEvent("share", "sign-in " + key + ": result " + std::to_string(r.responseCode()));
                auto service = self->socialControllerService_;
                if (service->nextViewController() == kZAZNoNextViewController) {
                    r.setViewControllerType(kZAZViewControllerOauth);
                    self->closeWithResponse(r);
                } else {
                    // The response is copied into the task, since this reply has ended by the time
                    // the delay is over.
                    self->later(kNextScreenDelay, "showNextViewController",
                                [r](ZAZOauthViewController& screen) { screen.showNextViewController(r); });
                }
            } else if (r.responseCode() != kRAVazivuResponseUserCancel) {
                platform::logEvent("share", "sign-in " + key + ": account request failed (" +
                                                std::to_string(r.responseCode()) + ")");
                self->showAlert("oauth_error_title", "oauth_error_message", true);
            }
        });
}

// Runs after the delay, so the service and its next screen are read again. No next screen, or a
// response other than success, closes everything without passing a response on.
void ZAZOauthViewController::showNextViewController(const RAVazivuResponseEntity& response) {
    auto service = socialControllerService_;
    if (!service) return;
    clientLog(platform::format("nextViewType is %d", service->nextViewController()));
    if (service->nextViewController() == kZAZNoNextViewController ||
        response.responseCode() != kRAVazivuResponseSuccess) {
        service->close();
        return;
    }
    auto next = service->getSocialViewController(service->nextViewController(), platformKey());
    auto nav = navigation();
    if (!next || !nav) {
        // The factory gave no screen: nothing is pushed. The sign-in itself succeeded, so its result still goes out.
        clientLog("show share edit view fail!");
        platform::logEvent("share", "sign-in " + platformKey() + ": no next screen");
        RAVazivuResponseEntity result = response;
        result.setViewControllerType(kZAZViewControllerOauth);
        closeDirectly(result);
        return;
    }
    nav->pushViewController(next, true);
    // Tells the service which navigation controller now holds the screen just pushed.
    service->setCurrentNavigationController(nav);
}

// ---- closing ----

void ZAZOauthViewController::closeWithResponse(const RAVazivuResponseEntity& response) {
    auto service = socialControllerService_;
    auto delegate = service ? service->socialUIDelegate() : nullptr;
    if (delegate && delegate->respondsToCloseOauthWebViewController() &&
        delegate->closeOauthWebViewController(navigation(), service)) {
        return;
    }
    closeDirectly(response);
}

// With a screen beneath, this one is popped and the result reported separately. As the only screen
// it cannot be popped, so the service closes the whole interface and gets the result in the same
// call.
void ZAZOauthViewController::closeDirectly(const RAVazivuResponseEntity& response) {
    auto service = socialControllerService_;
    auto nav = navigation();
    if (!nav || nav->viewControllers().size() < 2) {
        if (service) service->closeWithResponse(response);
        return;
    }
    nav->popViewController(true);
    if (service) service->reportResult(response);
}

// The back button's way out, which counts as a cancelled sign-in. With a screen beneath, it pops
// and reports the cancel response built here; otherwise the service's own cancel does both.
void ZAZOauthViewController::closeDirectly() {
    auto service = socialControllerService_;
    auto nav = navigation();
    if (!nav || nav->viewControllers().size() < 2) {
        closeWithCancel();
        return;
    }
    nav->popViewController(true);
    RAVazivuResponseEntity response;
    response.setResponseCode(kRAVazivuResponseUserCancel);
    response.setMessage(kRAVazivuUserCancelMessage);
    response.setViewControllerType(kZAZViewControllerOauth);
    response.setData(platform::Dictionary{{platformKey(), ""}});
    platform::logEvent("share", "sign-in " + platformKey() + ": back, cancelled");
    if (service) service->reportResult(response);
}

void ZAZOauthViewController::closeWithCancel() {
    if (socialControllerService_) socialControllerService_->closeWithCancelResponse();
}

// Hands the service no response, unlike the other endings. Used after an alert's button and when
// the screen reappears with its sign-in already handled.
void ZAZOauthViewController::closeWithoutDelegate() {
    if (socialControllerService_) socialControllerService_->close();
}
