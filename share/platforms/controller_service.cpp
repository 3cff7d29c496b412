#include "share/platforms/controller_service.h"

#include "platform/ui/navigation_controller.h"
#include "share/client/ravazivu_data.h"

std::shared_ptr<RAVazivuControllerService> RAVazivuControllerService::initWithRAVazivuData(
    std::shared_ptr<RAVazivuData> data) {
    auto service = std::make_shared<RAVazivuControllerService>();
    service->socialDataService_ = std::make_shared<RAVazivuDataService>(std::move(data));
    return service;
}

std::shared_ptr<RAVazivuData> RAVazivuControllerService::socialData() const {
    return socialDataService_ ? socialDataService_->socialData() : nullptr;
}

void RAVazivuControllerService::reportResult(const RAVazivuResponseEntity& response) const {
    auto delegate = socialUIDelegate();
    if (delegate && delegate->respondsToDidFinishGetRAVazivuDataInViewController()) {
        delegate->didFinishGetRAVazivuDataInViewController(response);
    }
}

std::shared_ptr<platform::ViewController> RAVazivuControllerService::getSocialViewController(int, const std::string&) {
    return nullptr;
}

std::shared_ptr<platform::ViewController> RAVazivuControllerService::getSocialShareEditControllerInternal(
    const std::string&, const std::optional<std::string>&) {
    return nullptr;
}

std::shared_ptr<platform::NavigationController> RAVazivuControllerService::getSocialOauthControllerInternal(
    const std::string&, const std::optional<std::string>&) {
    return nullptr;
}
