#pragma once
// The simulated hand-off apps: Instagram, Tumblr, WhatsApp and Line, the apps the share client hands pictures to.
//
// - Instagram opens the document type "com.instagram.exclusivegram" (scheme "instagram").
// - Tumblr opens "com.tumblr.photo" (scheme "tumblr").
// - WhatsApp opens "net.whatsapp.image" and answers to "whatsapp" (it takes "whatsapp://send?text=...").
// - Line answers to "line": for "line://msg/image/NAME" it reads the "public.jpeg" picture from the pasteboard
//   NAME ("general" for the general pasteboard) and records its size; "line://msg/text/TEXT" records the text.
// Each app logs what it received in its own category ("instagram-app", "tumblr-app", "whatsapp-app", "line-app").
// The open-in menu (document_interaction.h) only offers files; what an app received from it is read by the host or
// a test from the menu's records.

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

    HandoffApp(std::string name, std::string bundleIdentifier, std::vector<std::string> schemes,
               std::vector<std::string> documentTypes);

    static std::shared_ptr<HandoffApp> installInstagram();
    static std::shared_ptr<HandoffApp> installTumblr();
    static std::shared_ptr<HandoffApp> installWhatsapp();
    static std::shared_ptr<HandoffApp> installLine();

    bool receiveURL(const std::string& url) override;
    const std::vector<Received>& received() const { return received_; }

private:
    std::string name_;
    std::vector<Received> received_;
};

}  // namespace simulated_apps
