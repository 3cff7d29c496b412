/*
 * Stands in for four apps that receive pictures and text from a share client, all through one
 * class set up with different schemes and document types. The install functions build an app, give
 * it a name and icon and register it. From then on input comes in two ways: openDocument() logs a
 * file and hands it to the base class, while receiveURL() picks the URL apart, logs it and adds a
 * record to received_. Input that cannot be read is logged as such and not refused.
 */
#include "simulated_apps/handoff_apps.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/graphics/image.h"
#include "platform/system/pasteboard.h"

namespace simulated_apps {
namespace {

std::shared_ptr<HandoffApp> installApp(std::shared_ptr<HandoffApp> app, const std::string& displayName,
                                       const platform::Color& iconColor) {
    app->setDisplayName(displayName);
    // The icon letter is the first byte of the name, "L" for "Line", so a name should start with a
    // single-byte character.
    app->setIcon(platform::SimulatedApp::makeIcon(iconColor, displayName.substr(0, 1)));
    // Registered last, so the registry gets an app that already has its name and icon.
    platform::AppRegistry::shared().install(app);
    return app;
}

// Searching backwards from index 0 can match only at the start, so the rest of a long URL is not
// scanned.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

HandoffApp::HandoffApp(std::string name, std::string bundleIdentifier, std::vector<std::string> schemes,
                       std::vector<std::string> documentTypes)
    : platform::SimulatedApp(std::move(bundleIdentifier), std::move(schemes), std::move(documentTypes)),
      name_(std::move(name)) {}

std::shared_ptr<HandoffApp> HandoffApp::installInstagram() {
    return installApp(std::make_shared<HandoffApp>("instagram", "com.burbn.instagram", std::vector<std::string>{"instagram"},
                                                   std::vector<std::string>{"com.instagram.exclusivegram"}),
                      "Instagram", platform::Color::rgba(0.76, 0.21, 0.55));
}

std::shared_ptr<HandoffApp> HandoffApp::installTumblr() {
    return installApp(std::make_shared<HandoffApp>("tumblr", "com.tumblr.tumblr", std::vector<std::string>{"tumblr"},
                                                   std::vector<std::string>{"com.tumblr.photo"}),
                      "Tumblr", platform::Color::rgba(0.21, 0.27, 0.37));
}

std::shared_ptr<HandoffApp> HandoffApp::installWhatsapp() {
    return installApp(std::make_shared<HandoffApp>("whatsapp", "net.whatsapp.WhatsApp",
                                                   std::vector<std::string>{"whatsapp"},
                                                   std::vector<std::string>{"net.whatsapp.image"}),
                      "WhatsApp", platform::Color::rgba(0.15, 0.83, 0.4));
}

std::shared_ptr<HandoffApp> HandoffApp::installLine() {
    // No document types: pictures reach this app through the pasteboard named in a URL, handled in
    // receiveURL().
    return installApp(std::make_shared<HandoffApp>("line", "jp.naver.line", std::vector<std::string>{"line"},
                                                   std::vector<std::string>{}),
                      "Line", platform::Color::rgba(0, 0.76, 0));
}

void HandoffApp::openDocument(Document document) {
    std::string line = platform::format("received document %s (%s)", document.file.filename().string().c_str(),
                                        document.uti.c_str());
    // Decoding serves only the log line; a file that is no picture is logged with its byte count
    // and still handed on.
    auto picture = platform::Image::decode(document.bytes);
    if (picture.ok())
        line += platform::format(": a %dx%d picture", picture.value()->pixelWidth(), picture.value()->pixelHeight());
    else
        line += platform::format(": %zu bytes, not a picture", document.bytes.size());
    // Strings are quoted and entries joined with "; ", so two entries read {a = "x"; b = "y"}. An
    // annotation that is not a dictionary is left out of the log.
    if (const platform::Dictionary* annotation = document.annotation.dictionaryIf()) {
        std::string entries;
        for (const auto& [key, value] : *annotation)
            entries += (entries.empty() ? "" : "; ") + key + " = " +
                       (value.isString() ? "\"" + value.toString() + "\"" : platform::describe(value));
        line += ", annotation {" + entries + "}";
    }
    platform::logEvent(name_ + "-app", line);
    // The document is moved away here, so everything the log needs must be read before this line.
    platform::SimulatedApp::openDocument(std::move(document));
}

bool HandoffApp::receiveURL(const std::string& url) {
    platform::SimulatedApp::receiveURL(url);
    Received received;
    received.url = url;
    std::string line = "received " + url;
    // The URL's prefix decides the branch, not which app this is. A URL that matches none is still
    // logged and recorded, with only its url field set.
    if (startsWith(url, "line://msg/image/")) {
        received.pasteboard = url.substr(std::string("line://msg/image/").size());
        auto board = platform::Pasteboard::withName(received.pasteboard, false);
        auto bytes = board ? board->dataForPasteboardType("public.jpeg") : std::nullopt;
        // The empty error only gives `picture` a value when there are no bytes.
        auto picture = bytes ? platform::Image::decode(*bytes) : platform::Result<platform::ImagePtr>(platform::Error{"", 0, ""});
        if (bytes && picture.ok()) {
            received.pictureWidth = picture.value()->pixelWidth();
            received.pictureHeight = picture.value()->pixelHeight();
            line += platform::format(": a %dx%d picture on pasteboard %s", received.pictureWidth,
                                     received.pictureHeight, received.pasteboard.c_str());
        } else {
            line += ": no picture on pasteboard " + received.pasteboard;
        }
    } else if (startsWith(url, "line://msg/text/")) {
        received.text = platform::percentUnescape(url.substr(std::string("line://msg/text/").size())).value_or("");
        line += ": text \"" + received.text + "\"";
    } else if (startsWith(url, "whatsapp://send?text=")) {
        // Everything after "text=" is taken, so "a%20b&x=1" becomes "a b&x=1". Text that cannot be
        // unescaped is recorded as empty.
        received.text = platform::percentUnescape(url.substr(std::string("whatsapp://send?text=").size())).value_or("");
        line += ": text \"" + received.text + "\"";
    }
    platform::logEvent(name_ + "-app", line);
    // Growing the vector can move its elements, so a reference to one Received should not be held
    // across another URL.
    received_.push_back(std::move(received));
    return true;
}

}  // namespace simulated_apps
