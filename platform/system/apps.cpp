/*
 * Routes URLs both ways between the running application and a list of simulated apps.
 * AppRegistry::openURL picks a taker by scheme (an installed app, then the browser, then the
 * application itself) and records the outcome; an app answers through openURLInApplication and
 * deliverToApplication. Whatever is meant for the application ends in postToApplication, which
 * defers it to the main run loop, while simulated apps receive their URLs synchronously. The
 * application reaches the registry through RegistryUrlOpener once installUrlOpener has run.
 */
#include "platform/system/apps.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/graphics/context.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is required: std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The few type relations the open-in menu needs: every file is "public.data"; pictures are "public.image"; texts
// are "public.text".
bool conformsTo(std::string_view uti, std::string_view declared) {
    // An exact match comes first, so a type the rules below do not know still matches an app that
    // declares that same type.
    if (equalsIgnoringCase(uti, declared)) return true;
    std::string type = lower(uti);
    std::string parent = lower(declared);
    if (parent == "public.data" || parent == "public.item") return true;
    if (parent == "public.image")
        return type == "public.png" || type == "public.jpeg" || type == "public.tiff" || type == "com.compuserve.gif";
    if (parent == "public.text")
        return type == "public.plain-text" || type == "public.utf8-plain-text" || type == "public.html";
    // The relation runs one way: "public.png" conforms to a declared "public.image", but
    // "public.image" does not conform to a declared "public.png".
    return false;
}

// As on the phone, the application hears of a URL opened in it later, from the run loop.
void postToApplication(const std::string& url, const std::string& sourceApplication, const Value& annotation) {
    // The lambda captures copies because it runs after the caller has returned, when the caller's
    // strings may be gone.
    RunLoop::main().post([url, sourceApplication, annotation] {
        Application::shared().handleIncomingURL(url, sourceApplication, annotation);
    });
}

// Keeps no state and looks up the shared registry on each call, so it stays usable after
// AppRegistry::reset().
class RegistryUrlOpener : public UrlOpener {
public:
    bool canOpenURL(const std::string& url) override { return AppRegistry::shared().canOpenURL(url); }
    bool openURL(const std::string& url) override { return AppRegistry::shared().openURL(url); }
};

}  // namespace

// "Mail-To:x" gives "mail-to"; "/a:b" fails on its first character and "a b:c" on the space, so
// both give an empty scheme. Callers treat empty as "not a URL".
std::string urlScheme(std::string_view url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
    for (std::size_t i = 1; i < url.size(); ++i) {
        char c = url[i];
        if (c == ':') return lower(url.substr(0, i));
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

// ---- SimulatedApp ----

SimulatedApp::SimulatedApp(std::string bundleIdentifier, std::vector<std::string> urlSchemes,
                           std::vector<std::string> documentTypes)
    : bundleIdentifier_(std::move(bundleIdentifier)), documentTypes_(std::move(documentTypes)) {
    // Stored in lower case because appForScheme lowers the wanted scheme and then compares
    // exactly.
    for (const std::string& scheme : urlSchemes) urlSchemes_.push_back(lower(scheme));
}

bool SimulatedApp::opensDocumentType(std::string_view uti) const {
    // An empty type has to be refused here: conformsTo would accept it for an app that declares
    // "public.data".
    if (uti.empty()) return false;
    return std::any_of(documentTypes_.begin(), documentTypes_.end(),
                       [&](const std::string& declared) { return conformsTo(uti, declared); });
}

// The URL is recorded before the handler is asked, so receivedURLs also holds refused URLs, and
// the handler already finds the current one at the end of that list.
bool SimulatedApp::receiveURL(const std::string& url) {
    receivedURLs_.push_back(url);
    if (!urlHandler_) return true;
    return urlHandler_(*this, url);
}

ImagePtr SimulatedApp::icon() const {
    // The fallback icon is drawn anew on each call and not kept, so it follows a later
    // setDisplayName.
    if (icon_) return icon_;
    return makeIcon(Color::white(0.55), displayName().substr(0, 1));
}

ImagePtr SimulatedApp::makeIcon(const Color& color, const std::string& letter) {
    constexpr double kSide = 60;
    auto context = BitmapContext::create({kSide, kSide}, Screen::main().scale());
    if (!context) return nullptr;
    context->setFillColor(color);
    context->beginPath();
    context->addRoundedRect({0, 0, kSide, kSide}, 13);
    context->fillPath();
    const Font font = Font::boldSystemFont(34);
    context->setFillColor(Color::whiteColor());
    // The text box is exactly one line high and centred vertically: with a line height of 40 it
    // starts at (60 - 40) / 2 = 10.
    context->drawText(letter, Rect(0, (kSide - font.lineHeight()) / 2, kSide, font.lineHeight()), font,
                      TextAlignment::Center);
    return context->makeImage();
}

void SimulatedApp::openDocument(Document document) { receivedDocuments_.push_back(std::move(document)); }

// The app names itself as the source. It need not be installed for this, since only the URL's
// scheme is checked.
bool SimulatedApp::openURLInApplication(const std::string& url, const Value& annotation) {
    return AppRegistry::shared().deliverToApplication(url, bundleIdentifier_, annotation);
}

// ---- AppRegistry ----

AppRegistry& AppRegistry::shared() {
    static AppRegistry* instance = new AppRegistry;  // lives until the process ends
    return *instance;
}

void AppRegistry::install(std::shared_ptr<SimulatedApp> app) {
    if (!app) return;
    // Removing first keeps at most one entry per bundle identifier. A replaced app moves to the
    // end of the list, so it loses its precedence for a scheme that another installed app also
    // claims.
    uninstall(app->bundleIdentifier());
    apps_.push_back(std::move(app));
}

void AppRegistry::uninstall(const std::string& bundleIdentifier) {
    std::erase_if(apps_, [&](const auto& app) { return app->bundleIdentifier() == bundleIdentifier; });
}

std::shared_ptr<SimulatedApp> AppRegistry::app(const std::string& bundleIdentifier) const {
    for (const auto& app : apps_)
        if (app->bundleIdentifier() == bundleIdentifier) return app;
    return nullptr;
}

std::vector<std::shared_ptr<SimulatedApp>> AppRegistry::apps() const { return apps_; }

std::shared_ptr<SimulatedApp> AppRegistry::appForScheme(std::string_view scheme) const {
    std::string wanted = lower(scheme);
    if (wanted.empty()) return nullptr;
    for (const auto& app : apps_) {
        const auto& schemes = app->urlSchemes();
        if (std::find(schemes.begin(), schemes.end(), wanted) != schemes.end()) return app;
    }
    return nullptr;
}

std::vector<std::shared_ptr<SimulatedApp>> AppRegistry::appsForDocumentType(std::string_view uti) const {
    std::vector<std::shared_ptr<SimulatedApp>> found;
    for (const auto& app : apps_)
        if (app->opensDocumentType(uti)) found.push_back(app);
    return found;
}

void AppRegistry::setOwnURLSchemes(std::vector<std::string> schemes) { ownSchemes_ = std::move(schemes); }

std::vector<std::string> AppRegistry::ownURLSchemes() const {
    // An empty list that was set still counts as set: the application then has no schemes of its
    // own, and the bundle's are not consulted.
    if (ownSchemes_) return *ownSchemes_;
    return Bundle::main().urlSchemes();
}

bool AppRegistry::isOwnScheme(std::string_view scheme) const {
    if (scheme.empty()) return false;
    // Own schemes are kept as they were given, not lowered, so the comparison has to ignore case.
    for (const std::string& own : ownURLSchemes())
        if (equalsIgnoringCase(own, scheme)) return true;
    return false;
}

std::string AppRegistry::ownBundleIdentifier() const { return Bundle::main().bundleIdentifier(); }

bool AppRegistry::canOpenURL(const std::string& url) const {
    std::string scheme = urlScheme(url);
    if (scheme.empty()) return false;
    // Accepts the same schemes as openURL without asking any handler, so openURL can still answer
    // false after a true here.
    return appForScheme(scheme) || scheme == "http" || scheme == "https" || isOwnScheme(scheme);
}

bool AppRegistry::openURL(const std::string& url) {
    // The order of the branches is the precedence: an installed app that claims "https" gets the
    // URL before the browser, and one that claims an own scheme gets it before the application.
    std::string scheme = urlScheme(url);
    OpenedURL record{url, {}, false};
    const std::string shown = summarizeForLog(url);  // a long URL (a text to send, a payload) is cut in the log
    if (scheme.empty()) {
        logEvent("url", format("open %s: not a URL", shown.c_str()));
    } else if (std::shared_ptr<SimulatedApp> app = appForScheme(scheme)) {
        // The handler runs inside this call and may use the registry itself. A URL it opens is
        // recorded before this one, because the record is appended last; the local shared_ptr
        // keeps the app alive even if the handler uninstalls it.
        record.opened = app->receiveURL(url);
        // A refusal leaves the app field empty and ends the search; neither the browser nor
        // another app is tried.
        if (record.opened) record.app = app->bundleIdentifier();
        logEvent("url", record.opened ? format("open %s -> %s", shown.c_str(), app->bundleIdentifier().c_str())
                                      : format("open %s refused by %s", shown.c_str(), app->bundleIdentifier().c_str()));
    } else if (scheme == "http" || scheme == "https") {
        record.opened = true;
        record.app = kBrowserBundleIdentifier;
        logEvent("url", format("open %s -> %s", shown.c_str(), kBrowserBundleIdentifier));
    } else if (isOwnScheme(scheme)) {
        record.opened = true;
        record.app = ownBundleIdentifier();
        logEvent("url", format("open %s -> the application itself", shown.c_str()));
        // The record already says opened, although the application handles the URL only when the
        // run loop reaches the posted task.
        postToApplication(url, record.app, Value());
    } else {
        logEvent("url", format("open %s: no app for the scheme \"%s\"", shown.c_str(), scheme.c_str()));
    }
    opened_.push_back(record);
    return record.opened;
}

bool AppRegistry::deliverToApplication(const std::string& url, const std::string& sourceApplication,
                                       const Value& annotation) {
    std::string scheme = urlScheme(url);
    const std::string shown = summarizeForLog(url);
    // Text without a scheme ends here too, since isOwnScheme refuses an empty one. Deliveries are
    // logged but not added to openedURLs.
    if (!isOwnScheme(scheme)) {
        logEvent("url", format("%s cannot open %s in the application: not one of its schemes",
                               sourceApplication.c_str(), shown.c_str()));
        return false;
    }
    logEvent("url", format("%s opens %s in the application", sourceApplication.c_str(), shown.c_str()));
    postToApplication(url, sourceApplication, annotation);
    return true;
}

void AppRegistry::installUrlOpener() { Application::shared().setUrlOpener(std::make_shared<RegistryUrlOpener>()); }

void AppRegistry::reset() {
    apps_.clear();
    // Clears the optional itself, so ownURLSchemes falls back to the main bundle again.
    ownSchemes_.reset();
    opened_.clear();
}

}  // namespace platform
