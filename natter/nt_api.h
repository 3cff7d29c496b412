#pragma once
// The entry of the Natter client: registration of the application with the Natter app.
//
// Registration keeps the application's Natter app id for every later exchange with the Natter app. The exchange
// itself (the registration record, requests and responses on pasteboards, "natapp://" URLs) comes with the rest of the
// Natter client.

#include <memory>
#include <optional>
#include <string>

class SendMessageToNTReq;

class NTApi {
public:
    // Answers false and does nothing for an empty app id; otherwise keeps the app id and the description (a later
    // registration replaces them) and answers true. The launch calls it once and ignores the answer.
    static bool registerApp(const std::string& appId, const std::string& description);
    // The app id of the last registration, if any.
    static std::optional<std::string> registeredAppId();
    static std::optional<std::string> registeredDescription();

    // Hands a send request to the Natter app. For now the request is checked and logged (category "natter":
    // "sendReq scene=<s> media thumb=<w>x<h> (<n> bytes) image=<n> bytes", or the text); the exchange with the app
    // comes with the rest of the client, so the answer is false (the app was not opened). False, with a log line, for
    // no request, a media request without message, a thumbnail above 32768 bytes or image data above 10485760 bytes.
    static bool sendReq(const std::shared_ptr<SendMessageToNTReq>& request);
};
