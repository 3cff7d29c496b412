#pragma once
// Other apps on the device and the opening of URLs.
//
// The device has a registry of installed apps. Each is a SimulatedApp: it has a bundle identifier, the URL schemes it
// answers to and the document types it opens (for the open-in menu, document_interaction.h). Tests and the host
// install the apps they need; what an app does with a URL is its handler's business.
//
// canOpenURL is true when the URL's scheme (compared without regard to letter case) belongs to an installed app, is
// "http" or "https" (the device's browser takes every web address), or is one of the application's own schemes
// (Info.plist CFBundleURLTypes, or what setOwnURLSchemes set). openURL gives the URL to that app at once and records
// it (openedURLs, and an event-log line in the category "url"); it answers whether an app took it. A URL of one of
// our own schemes comes back to our application the way another app's answer does.
//
// Answers: an app answers by opening a URL of one of our schemes (openURLInApplication), often with a payload it put
// on a pasteboard first. As on the phone, that happens later: the URL is posted to the main run loop and then handed
// to Application::handleIncomingURL, which calls the application delegate's open-URL entry point with the app's
// bundle identifier as the source application.
//
// Documents: the open-in menu (document_interaction.h) lists the apps that open a file's type by their display name
// and icon; the one a person chooses gets the file through openDocument, as the phone copies it into that app.
//
// Install the registry into the application with installUrlOpener() (Application::reset forgets it). Use from the
// main thread.

#include "platform/core/value.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

#include <filesystem>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The bundle identifier of the device's web browser, which takes every "http" and "https" URL.
inline constexpr const char* kBrowserBundleIdentifier = "browser";

// The scheme of a URL ("natapp" for "natapp://app/x/"), lower-cased; empty when the text does not start with a
// scheme (a letter, then letters, digits, "+", "-" or ".", then ":").
std::string urlScheme(std::string_view url);

class SimulatedApp {
public:
    // Decides what the app does with a URL opened in it; answers whether the app took it.
    using URLHandler = std::function<bool(SimulatedApp& app, const std::string& url)>;

    // A file handed to the app from the open-in menu: where it was, its bytes at that moment, its type and the
    // annotation that travelled with it.
    struct Document {
        std::filesystem::path file;
        Bytes bytes;
        std::string uti;
        Value annotation;
    };

    SimulatedApp(std::string bundleIdentifier, std::vector<std::string> urlSchemes,
                 std::vector<std::string> documentTypes = {});
    virtual ~SimulatedApp() = default;
    SimulatedApp(const SimulatedApp&) = delete;
    SimulatedApp& operator=(const SimulatedApp&) = delete;

    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    // Lower-cased.
    const std::vector<std::string>& urlSchemes() const { return urlSchemes_; }
    // The document types (UTIs) the app opens; "public.data" opens every file, "public.image" every picture.
    const std::vector<std::string>& documentTypes() const { return documentTypes_; }
    bool opensDocumentType(std::string_view uti) const;

    // The name and icon the open-in menu shows: the bundle identifier and a grey icon with its first letter unless
    // the app sets its own.
    const std::string& displayName() const { return displayName_.empty() ? bundleIdentifier_ : displayName_; }
    void setDisplayName(std::string name) { displayName_ = std::move(name); }
    ImagePtr icon() const;
    void setIcon(ImagePtr icon) { icon_ = std::move(icon); }
    // An app icon as the phone shows one: a rounded square (60 points, screen scale) in `color` with `letter` in
    // white in its middle.
    static ImagePtr makeIcon(const Color& color, const std::string& letter);

    // Without a handler the app takes every URL.
    void setURLHandler(URLHandler handler) { urlHandler_ = std::move(handler); }

    // Called by the registry when our application opens a URL in this app; records it and asks the handler.
    virtual bool receiveURL(const std::string& url);

    // The URLs that reached the app, in order.
    const std::vector<std::string>& receivedURLs() const { return receivedURLs_; }

    // Called when a person chooses the app in an open-in menu; records the document (receivedDocuments).
    virtual void openDocument(Document document);
    const std::vector<Document>& receivedDocuments() const { return receivedDocuments_; }

    // The app opens `url` in our application (see above): false, with nothing posted, when the URL's scheme is not
    // one of the application's own.
    bool openURLInApplication(const std::string& url, const Value& annotation = {});

private:
    std::string bundleIdentifier_;
    std::vector<std::string> urlSchemes_;
    std::vector<std::string> documentTypes_;
    std::string displayName_;
    ImagePtr icon_;
    URLHandler urlHandler_;
    std::vector<std::string> receivedURLs_;
    std::vector<Document> receivedDocuments_;
};

// One call of openURL.
struct OpenedURL {
    std::string url;
    std::string app;  // bundle identifier of the app that took it; empty when none did
    bool opened = false;
};

class AppRegistry {
public:
    static AppRegistry& shared();

    // Installs an app (replacing an installed app with the same bundle identifier).
    void install(std::shared_ptr<SimulatedApp> app);
    void uninstall(const std::string& bundleIdentifier);
    std::shared_ptr<SimulatedApp> app(const std::string& bundleIdentifier) const;
    std::vector<std::shared_ptr<SimulatedApp>> apps() const;
    // The installed app for the scheme (first installed wins), or nullptr. The browser is not an installed app.
    std::shared_ptr<SimulatedApp> appForScheme(std::string_view scheme) const;
    // The installed apps that open files of the type, in the order installed.
    std::vector<std::shared_ptr<SimulatedApp>> appsForDocumentType(std::string_view uti) const;

    // Our application's schemes: the ones set here, else the main bundle's CFBundleURLTypes.
    void setOwnURLSchemes(std::vector<std::string> schemes);
    std::vector<std::string> ownURLSchemes() const;
    bool isOwnScheme(std::string_view scheme) const;
    // Our application's bundle identifier (the main bundle's), the source application other apps are told.
    std::string ownBundleIdentifier() const;

    bool canOpenURL(const std::string& url) const;
    bool openURL(const std::string& url);
    const std::vector<OpenedURL>& openedURLs() const { return opened_; }

    // Posts `url` to the main run loop for Application::handleIncomingURL (see above). False when the scheme is not
    // one of ours.
    bool deliverToApplication(const std::string& url, const std::string& sourceApplication,
                              const Value& annotation = {});

    // Makes this registry the application's URL opener (Application::shared().setUrlOpener).
    void installUrlOpener();

    // Uninstalls every app and forgets the records and the own schemes that were set (tests use it).
    void reset();

private:
    AppRegistry() = default;

    std::vector<std::shared_ptr<SimulatedApp>> apps_;
    std::optional<std::vector<std::string>> ownSchemes_;
    std::vector<OpenedURL> opened_;
};

}  // namespace platform
