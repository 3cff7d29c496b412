#pragma once
// The simulated hand-off apps: Instagram, Tumblr, WhatsApp and Line, the apps the share client hands pictures to.
//
// - Instagram opens the document type "com.instagram.exclusivegram" (scheme "instagram").
// - Tumblr opens "com.tumblr.photo" (scheme "tumblr").
// - WhatsApp opens "net.whatsapp.image" and answers to "whatsapp" (it takes "whatsapp://send?text=...").
// - Line answers to "line": for "line://msg/image/NAME" it reads the "public.jpeg" picture from the pasteboard
//   NAME ("general" for the general pasteboard) and records its size; "line://msg/text/TEXT" records the text.
// Each app logs what it received in its own category ("instagram-app", "tumblr-app", "whatsapp-app", "line-app").
// In the open-in menu (document_interaction.h) the apps show as "Instagram", "Tumblr", "WhatsApp" and "Line" with an
// icon of their own; a file chosen for one is logged with its name, type, picture size and annotation.

#include "platform/system/apps.h"

#include <memory>
#include <string>
#include <vector>

namespace simulated_apps {

class HandoffApp : public platform::SimulatedApp {
public:
    // What the app took from one URL.
    struct Received {
        std::string url;
        std::string text;        // Line's text or WhatsApp's text, unescaped
        std::string pasteboard;  // Line: the pasteboard read
        int pictureWidth = 0;    // Line: pixel size of the picture found there (0 when none)
        int pictureHeight = 0;
    };

    // `name` is the log category's stem; the display name and icon are set by the install functions.
    HandoffApp(std::string name, std::string bundleIdentifier, std::vector<std::string> schemes,
               std::vector<std::string> documentTypes);

    static std::shared_ptr<HandoffApp> installInstagram();
    static std::shared_ptr<HandoffApp> installTumblr();
    static std::shared_ptr<HandoffApp> installWhatsapp();
    static std::shared_ptr<HandoffApp> installLine();

    bool receiveURL(const std::string& url) override;
    void openDocument(Document document) override;
    const std::vector<Received>& received() const { return received_; }

private:
    std::string name_;
    std::vector<Received> received_;
};

}  // namespace simulated_apps
