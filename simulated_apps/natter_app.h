#pragma once
// The simulated Natter app. It answers to the schemes "natapp" and "natter" and speaks the Natter exchange from the
// Natter app's side, with the platform's pasteboards and property lists only:
//
// - Installed, it publishes "natter_sdk_infomation" {"version": "1.4.2"} (a persistent named pasteboard).
// - "natapp://app/ID/sendreq/?": it reads the message of ID (the entry ID of the dictionary on the general pasteboard
//   from system 7 on; before it the entry ID on "natter_data" and the bytes on "natter_file") and the registration
//   record of ID on "natter_register", records them and logs a line (category "natter-app"). It then answers
//   {ID: {"command": "2020", "returnFromApp": "1", "result": "<answer result>", "sdkver": "1.4.2"}} on the same
//   carrier (before system 7 with empty bytes on "natter_file") and opens "ID://platformId=natter" in the application.
// - "natapp://app/ID/sendresp/?": an answer of the application to a request of the app; read, recorded and logged.
// - Any other URL of its schemes is taken and only logged.
// Every pasteboard item is under the type "content". Tests can make the app send requests to the application
// (sendRequest and the three shortcuts); the application's answers come back through "sendresp/?".

#include "platform/core/value.h"
#include "platform/system/apps.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace simulated_apps {

class NatterApp : public platform::SimulatedApp {
public:
    static constexpr const char* kBundleIdentifier = "com.natter.app";
    static constexpr const char* kSdkVersion = "1.4.2";

    // One message the app read from the application.
    struct Received {
        std::string appId;
        std::string path;                               // "sendreq" or "sendresp"
        std::optional<platform::Dictionary> message;    // the wire dictionary of ID, when there was one
        std::optional<platform::Bytes> file;            // "natter_file" before system 7, "fileData" from it on
        std::optional<platform::Dictionary> registration;  // the record of ID on "natter_register"
    };

    NatterApp();
    // Makes the app, publishes its SDK version and installs it in the app registry.
    static std::shared_ptr<NatterApp> install();

    bool receiveURL(const std::string& url) override;

    const std::vector<Received>& received() const { return received_; }
    // The URLs the app opened in the application, in order.
    const std::vector<std::string>& openedInApplication() const { return opened_; }
    // The "result" of the app's answers (0 unless set).
    void setAnswerResult(int result) { answerResult_ = result; }

    // Puts {appId: message} on the carrier of the device's system version (with `file` on "natter_file" before
    // system 7) and opens "<appId>://platformId=natter" in the application; false when that cannot be done.
    bool sendRequest(const std::string& appId, const platform::Dictionary& message,
                     const std::optional<platform::Bytes>& file = std::nullopt);
    // Natter asks the application for content (2000), launches it (2040), or asks it to show an app-extension
    // message (1010, object type 7).
    bool sendGetMessageRequest(const std::string& appId, const std::optional<std::string>& account = std::nullopt);
    bool sendLaunchRequest(const std::string& appId);
    bool sendShowMessageRequest(const std::string& appId, const std::string& title, const std::string& extInfo,
                                const platform::Bytes& data);

private:
    void receive(const std::string& appId, const std::string& path);
    bool answer(const std::string& appId);
    bool put(const std::string& appId, const platform::Dictionary& message, const std::optional<platform::Bytes>& file);

    std::vector<Received> received_;
    std::vector<std::string> opened_;
    int answerResult_ = 0;
};

}  // namespace simulated_apps
