#pragma once
// The controller service (`RAVazivuControllerService`): the object through which the share screens are made and
// report for one piece of share content; it owns its own data service on that content. `RAVazivuUIDelegate` is the
// protocol through which the share screens report to their caller.
//
// What is here is what the share client's own operations need: the service on a social data with its data service
// and its UI delegate. The screens it makes and closes come with the share screens.

#include "share/client/response_entity.h"

#include <memory>
#include <optional>
#include <string>

class RAVazivuData;
class RAVazivuDataService;
namespace platform {
class NavigationController;
class ViewController;
}  // namespace platform

// Five optional operations; a sender asks responds...() first.
class RAVazivuUIDelegate {
public:
    virtual ~RAVazivuUIDelegate() = default;

    virtual bool respondsToDidFinishGetRAVazivuDataInViewController() const { return false; }
    virtual void didFinishGetRAVazivuDataInViewController(const RAVazivuResponseEntity&) {}
    virtual bool respondsToDidCloseUIViewController() const { return false; }
    virtual void didCloseUIViewController(int) {}
    virtual bool respondsToCloseOauthWebViewController() const { return false; }
    virtual bool closeOauthWebViewController(const std::shared_ptr<platform::NavigationController>&,
                                             const std::shared_ptr<class RAVazivuControllerService>&) {
        return false;
    }
    virtual bool respondsToDidSelectSocialPlatform() const { return false; }
    virtual void didSelectSocialPlatform(const std::string&, const std::shared_ptr<RAVazivuData>&) {}
    virtual bool respondsToIsDirectShareInIconActionSheet() const { return false; }
    virtual bool isDirectShareInIconActionSheet() { return false; }
};

class RAVazivuControllerService : public std::enable_shared_from_this<RAVazivuControllerService> {
public:
    // A service that owns its own data service on that social data.
    static std::shared_ptr<RAVazivuControllerService> initWithRAVazivuData(std::shared_ptr<RAVazivuData> data);

    const std::shared_ptr<RAVazivuDataService>& socialDataService() const { return socialDataService_; }
    std::shared_ptr<RAVazivuData> socialData() const;

    std::shared_ptr<RAVazivuUIDelegate> socialUIDelegate() const { return socialUIDelegate_.lock(); }
    void setSocialUIDelegate(std::weak_ptr<RAVazivuUIDelegate> delegate) { socialUIDelegate_ = std::move(delegate); }

    // Hands a result to the UI delegate when it answers didFinishGetRAVazivuDataInViewController.
    void reportResult(const RAVazivuResponseEntity& response) const;

    // ---- what the platforms' click and sign-in flow asks of the service ----
    // The screens come from the view-controller factory, which arrives with the OAuth screen; until then there is no
    // screen object for any type, and the flow shows nothing.
    std::shared_ptr<platform::ViewController> getSocialViewController(int type, const std::string& key);
    std::shared_ptr<platform::ViewController> getSocialShareEditControllerInternal(
        const std::string& key, const std::optional<std::string>& sourceOpType);
    std::shared_ptr<platform::NavigationController> getSocialOauthControllerInternal(
        const std::string& key, const std::optional<std::string>& sourceOpType);
    int nextViewController() const { return nextViewController_; }
    void setNextViewController(int type) { nextViewController_ = type; }
    const std::string& currentSnsPlatformName() const { return currentSnsPlatformName_; }
    void setCurrentSnsPlatformName(std::string key) { currentSnsPlatformName_ = std::move(key); }

private:
    std::shared_ptr<RAVazivuDataService> socialDataService_;
    std::weak_ptr<RAVazivuUIDelegate> socialUIDelegate_;
    int nextViewController_ = -1;
    std::string currentSnsPlatformName_;
};
