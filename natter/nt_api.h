#pragma once
// The entry of the Natter client: registration of the application with the Natter app.
//
// Registration keeps the application's Natter app id for every later exchange with the Natter app. The exchange
// itself (the registration record, requests and responses on pasteboards, "natapp://" URLs) comes with the rest of the
// Natter client.

#include <optional>
#include <string>

class NTApi {
public:
    // Answers false and does nothing for an empty app id; otherwise keeps the app id and the description (a later
    // registration replaces them) and answers true. The launch calls it once and ignores the answer.
    static bool registerApp(const std::string& appId, const std::string& description);
    // The app id of the last registration, if any.
    static std::optional<std::string> registeredAppId();
    static std::optional<std::string> registeredDescription();
};
