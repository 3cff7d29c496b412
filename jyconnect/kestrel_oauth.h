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
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ViewController;
}

class KestrelOAuth;

// The result record of a JY-connect call.
struct APIResponse {
    static constexpr int kSuccess = 0;
    static constexpr int kFailure = 1;
    // detailRetCode of a head picture with more pixels than allowed.
    static constexpr int kPictureTooLarge = 0x10000;

    int retCode = kSuccess;
    int detailRetCode = 0;
};

// A request or a response of the Plaza message exchange, as it reaches the session's delegate.
class KestrelBaseReq {
public:
    virtual ~KestrelBaseReq() = default;
};

class KestrelBaseResp {
public:
    virtual ~KestrelBaseResp() = default;
};

// The session's delegate: the sign-in outcomes (the login part), the API results and the Plaza exchange (the API
// part). All on the main thread, and all optional. A delegate that implements one of the operations without a result
// says so in respondsTo(); the two operations with a result answer nothing (std::nullopt) when not implemented, and
// true when they handled the message.
class KestrelSessionDelegate {
public:
    enum class Operation {
        kestrelDidLogin,
        kestrelDidNotLogin,
        kestrelDidNotNetWork,
        kestrelDidLogout,
        setUserHeadpicResponse,
        kestrelOAuthDoCloseViewController,
    };

    virtual ~KestrelSessionDelegate() = default;

    // Whether the delegate implements an operation without a result (the base implements none).
    virtual bool respondsTo(Operation operation) const {
        (void)operation;
        return false;
    }

    // Sign-in finished.
    virtual void kestrelDidLogin() {}
    // Sign-in failed; `cancelled` when the user cancelled it.
    virtual void kestrelDidNotLogin(bool cancelled) { (void)cancelled; }
    // Sign-in found no network.
    virtual void kestrelDidNotNetWork() {}
    virtual void kestrelDidLogout() {}
    // The result of a head-picture upload (nullptr: no response).
    virtual void setUserHeadpicResponse(const APIResponse* response) { (void)response; }
    // The session asks its delegate to close a controller it had it present.
    virtual void kestrelOAuthDoCloseViewController(KestrelOAuth& session, platform::ViewController& controller) {
        (void)session, (void)controller;
    }
    // A Plaza request or response that reached the application.
    virtual std::optional<bool> onKestrelReq(const std::shared_ptr<KestrelBaseReq>& request) {
        (void)request;
        return std::nullopt;
    }
    virtual std::optional<bool> onKestrelResp(const std::shared_ptr<KestrelBaseResp>& response) {
        (void)response;
        return std::nullopt;
    }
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

    // Starts a sign-in with the permissions (`inSafari` has no effect) and answers YES; the outcome reaches the
    // delegate through the session's script runtime, which is not built yet, so for now the request is only logged.
    bool authorize(const std::vector<std::string>& permissions, bool inSafari);
    // Asks for the signed-in user's profile: YES when the session's script runtime accepted the request. There is no
    // runtime yet, so it answers NO (and logs the request).
    bool getUserInfo();

private:
    std::string appId_;
    std::weak_ptr<KestrelSessionDelegate> delegate_;
};
