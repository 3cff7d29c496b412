#include "jyconnect/CGIParamsWrap/ks_api_request.h"

#include "jyconnect/kestrel_oauth.h"

#include "platform/core/format.h"

void KSAPIRequest::setParamUserData(KestrelUserData userData) {
    paramUserData_ = std::move(userData);
    if (paramUserData_) {
        params_.set("userData", paramUserData_);
    } else {
        params_.remove("userData");
    }
}

void KSAPIRequest::cancel() {
    if (!compareAndSwap(Idle, Cancelled) && !compareAndSwap(Loading, Cancelled)) return;
    auto session = kestrelOAuth_.lock();
    if (session && requestKey_) session->cancelWithRequestKey(*requestKey_);
    reset();
}

void KSAPIRequest::reset() {
    kestrelOAuth_.reset();
    requestKey_.reset();
    callback_.reset();
}

bool KSAPIRequest::tryLoad() { return compareAndSwap(Idle, Loading); }

void KSAPIRequest::storeResponse(const APIResponsePtr& response) {
    if (!response) return;
    if (response_) {
        platform::Dictionary nested = response->jsonResponse.value_or(platform::Dictionary{});
        if (response_->jsonResponse) nested.set("jsonResponse", platform::Value(*response_->jsonResponse));
        response->jsonResponse = std::move(nested);
    }
    response_ = response;
}

void KSAPIRequest::responseProcess(const APIResponsePtr& response) { storeResponse(response); }

void KSAPIRequest::apiBaseDidResponse(APIBase&, const APIResponsePtr& response) {
    storeResponse(response);
    if (!compareAndSwap(Loading, Done)) return;
    if (auto cb = callback_.lock()) cb->cgiRequestDidResponse(*this, response);
}

platform::Result<std::optional<CGIClassRule>> cgiClassNameRule(const std::string& className,
                                                                const std::string& superclassName) {
    const auto underscore = superclassName.find('_');
    if (underscore == std::string::npos) return std::optional<CGIClassRule>{};
    const std::string prefix = superclassName.substr(0, underscore + 1);
    auto fail = [&] {
        return platform::Error{"CGIParamsWrap", 1,
                               platform::format("Class name[%s] isn't compatible with format: %s(cgi path)_(POST|GET)",
                                                className.c_str(), prefix.c_str())};
    };
    if (className.rfind(prefix, 0) != 0) return fail();
    for (const char* method : {"POST", "GET"}) {
        const std::string suffix = std::string("_") + method;
        if (className.size() >= prefix.size() + suffix.size() &&
            className.compare(className.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return std::optional<CGIClassRule>(CGIClassRule{
                className.substr(prefix.size(), className.size() - prefix.size() - suffix.size()), method});
        }
    }
    return fail();
}
