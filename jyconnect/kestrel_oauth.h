#pragma once
// The JY-connect session class. Its class operation HandleOpenURL is the application's one entry for URLs that other
// apps open in it: both open-URL entry points of the application delegate hand every URL here and return the answer
// unchanged.
//
// HandleOpenURL asks the URL handlers in the order they were added (the Plaza and JY message exchange, the JY-app
// sign-in reply and the session's scripts add themselves as they are built) and answers true as soon as one of them
// takes the URL; with no handler taking it the answer is false.

#include <functional>
#include <memory>
#include <string>

// The session's delegate. The sign-in and API outcomes reach it; none is sent yet, so it has no operations so far.
class KestrelSessionDelegate {
public:
    virtual ~KestrelSessionDelegate() = default;
};

class KestrelOAuth {
public:
    // The JY app id of the application; its callback URL scheme is "kestrel" followed by it.
    static constexpr const char* kAppId = "101947263";

    using OpenURLHandler = std::function<bool(const std::string& url)>;

    // Routes an incoming URL; answers whether it was handled. Main thread.
    static bool HandleOpenURL(const std::string& url);

    // Adds a handler at the end of the chain (`name` shows in the log).
    static void addOpenURLHandler(std::string name, OpenURLHandler handler);
    // Removes every handler (tests).
    static void removeOpenURLHandlers();

    // A new session for the app id with its delegate (not retained); logs "session <app id>" (category
    // "jyconnect"). Nothing when the app id is empty.
    static std::shared_ptr<KestrelOAuth> initWithAppId(const std::string& appId,
                                                       std::weak_ptr<KestrelSessionDelegate> delegate);
    const std::string& appId() const { return appId_; }
    std::shared_ptr<KestrelSessionDelegate> delegate() const { return delegate_.lock(); }

private:
    std::string appId_;
    std::weak_ptr<KestrelSessionDelegate> delegate_;
};
