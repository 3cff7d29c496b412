#include "share/platforms/sns_handler.h"

#include "share/client/data_manager.h"
#include "share/client/ravazivu_data.h"
#include "share/client/user_manager.h"
#include "share/client/zaz_cache_manager.h"
#include "share/platforms/controller_service.h"

RAVazivuSnsHandler& RAVazivuSnsHandler::shareInstance() {
    static RAVazivuSnsHandler* handler = new RAVazivuSnsHandler;
    return *handler;
}

void RAVazivuSnsHandler::requestAppInfo(RAVazivuCompletion completion) {
    ZAZUserManager::shareInstance().requestAppInfo(std::move(completion));
}

void RAVazivuSnsHandler::setAppInfo(const std::optional<platform::Dictionary>& info) {
    if (!info) return;
    appInfo_ = info;
    std::optional<platform::Value> held = platform::Value(*info);
    ZAZCacheManager::shareInstance().setCacheToVariable(held, held, "appInfo");
}

std::optional<platform::Dictionary> RAVazivuSnsHandler::appInfo() const {
    if (appInfo_) return appInfo_;
    std::optional<platform::Value> stored;
    ZAZCacheManager::shareInstance().changeVariableFromCache(stored, "appInfo");
    if (stored && stored->isDictionary()) return *stored->dictionaryIf();
    return std::nullopt;
}

void RAVazivuSnsHandler::postOpWithText(const std::optional<std::string>& text, const std::string& snsName) {
    RAVazivuShareContent content;
    content.content = text.value_or("");
    content.sourceOpType = "3";
    RAVazivuDataService::defaultDataService()->postSNSWithTypesInternal({snsName}, content);
}

void RAVazivuSnsHandler::reset() {
    appkey_.clear();
    appInfo_.reset();
}

RAVazivuShareImage RAVazivuSnsHandler::getShareImage(const std::shared_ptr<RAVazivuData>& data,
                                                     const std::string& key) {
    if (auto manager = ZAZDataManager::currentDataManager()) {
        if (auto bar = manager->barEntity()) {
            if (auto platformData = bar->getSnsData(key); platformData && hasShareImage(platformData->shareImage())) {
                return platformData->shareImage();
            }
        }
    }
    return data ? data->shareImage() : RAVazivuShareImage{};
}

void RAVazivuSnsHandler::handleUIDelegate(const std::shared_ptr<RAVazivuUIDelegate>& delegate, const std::string& key,
                                          int code, const std::string& message,
                                          const std::optional<platform::Error>& error) {
    if (!delegate || !delegate->respondsToDidFinishGetRAVazivuDataInViewController()) return;
    RAVazivuResponseEntity response;
    response.setResponseCode(code);
    response.setMessage(message);
    response.setViewControllerType(3);
    response.setResponseType(5);
    platform::Dictionary data;
    data[key] = "";
    response.setData(std::move(data));
    response.setError(error);
    delegate->didFinishGetRAVazivuDataInViewController(response);
}

void RAVazivuSnsHandler::handleClickHandler(const std::shared_ptr<RAVazivuControllerService>& service,
                                            const std::string& key) {
    auto delegate = service ? service->socialUIDelegate() : nullptr;
    if (delegate && delegate->respondsToDidSelectSocialPlatform()) delegate->didSelectSocialPlatform(key, service->socialData());
}

std::optional<std::string> RAVazivuSnsHandler::subString(const std::string& text, std::size_t byteLength) {
    if (text.empty()) return std::nullopt;
    if (byteLength == 0 || text.size() <= byteLength) return text;
    std::size_t end = byteLength;
    // Back up to the start of the character the limit falls in (continuation bytes are 10xxxxxx).
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}
