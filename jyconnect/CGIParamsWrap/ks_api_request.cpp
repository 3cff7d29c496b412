/*
 * Carries one API request from idle to its reply or its cancellation, and works out the URL,
 * method and accessor names that belong to a request class. tryLoad() must succeed before a reply
 * can reach the callback. After that, cancel() and apiBaseDidResponse() compete for the same
 * atomic state, and whichever swaps it first decides whether the callback runs. The class values
 * are derived from class names and declared properties at first use; init() then builds the URL
 * from them, and the param_ accessors check names against them.
 */
#include "jyconnect/CGIParamsWrap/ks_api_request.h"

#include "jyconnect/kestrel_oauth.h"

#include "platform/core/format.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr std::string_view kDynamicParamPrefix = "param_";

}  // namespace

// Mirrors the handle into the "userData" entry, because APIBase::send() reads it from the
// parameters and removes it there before the request is built. setParams() replaces the entries
// without touching paramUserData_.
void KSAPIRequest::setParamUserData(KestrelUserData userData) {
    paramUserData_ = std::move(userData);
    if (paramUserData_) {
        params_.set("userData", paramUserData_);
    } else {
        params_.remove("userData");
    }
}

void KSAPIRequest::cancel() {
    // Only an idle or loading request can be cancelled, so a second cancel or one after Done
    // changes nothing. The key and session are used before reset() because reset() clears both.
    if (!compareAndSwap(Idle, Cancelled) && !compareAndSwap(Loading, Cancelled)) return;
    auto session = kestrelOAuth_.lock();
    if (session && requestKey_) session->cancelWithRequestKey(*requestKey_);
    reset();
}

// Drops the links to the running call but leaves the state, entries and last response alone, so a
// reset request does not become loadable again.
void KSAPIRequest::reset() {
    kestrelOAuth_.reset();
    requestKey_.reset();
    callback_.reset();
}

bool KSAPIRequest::tryLoad() { return compareAndSwap(Idle, Loading); }

void KSAPIRequest::storeResponse(const APIResponsePtr& response) {
    if (!response) return;
    if (response_) {
        // Earlier replies are kept by nesting: {a:1} followed by {b:2} gives {b:2,
        // jsonResponse:{a:1}}. The incoming response object itself is changed, so the callback
        // sees the nested form too.
        platform::Dictionary nested = response->jsonResponse.value_or(platform::Dictionary{});
        if (response_->jsonResponse) nested.set("jsonResponse", platform::Value(*response_->jsonResponse));
        response->jsonResponse = std::move(nested);
    }
    response_ = response;
}

void KSAPIRequest::responseProcess(const APIResponsePtr& response) { storeResponse(response); }

void KSAPIRequest::apiBaseDidResponse(APIBase&, const APIResponsePtr& response) {
    // Storing comes before the swap, so a reply arriving after cancel() is still readable through
    // response() although no callback runs. A null response is not stored, yet it still moves
    // Loading to Done and is passed on as null.
    storeResponse(response);
    if (!compareAndSwap(Loading, Done)) return;
    if (auto cb = callback_.lock()) cb->cgiRequestDidResponse(*this, response);
}

platform::Result<std::optional<CGIClassRule>> cgiClassNameRule(const std::string& className,
                                                                const std::string& superclassName) {
    const auto underscore = superclassName.find('_');
    if (underscore == std::string::npos) return std::optional<CGIClassRule>{};
    // With superclass "KS_Base" the prefix is "KS_", so class "KS_get_info_POST" gives path
    // "get_info" and method "POST".
    const std::string prefix = superclassName.substr(0, underscore + 1);
    auto fail = [&] {
        return platform::Error{"CGIParamsWrap", 1,
                               platform::format("Class name[%s] isn't compatible with format: %s(cgi path)_(POST|GET)",
                                                className.c_str(), prefix.c_str())};
    };
    if (className.rfind(prefix, 0) != 0) return fail();
    for (const char* method : {"POST", "GET"}) {
        const std::string suffix = std::string("_") + method;
        // The length test stops prefix and suffix from sharing an underscore: "A_GET" under prefix
        // "A_" has 5 characters where 6 are needed, so it fails, while "A__GET" passes with an
        // empty path.
        if (className.size() >= prefix.size() + suffix.size() &&
            className.compare(className.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return std::optional<CGIClassRule>(CGIClassRule{
                className.substr(prefix.size(), className.size() - prefix.size() - suffix.size()), method});
        }
    }
    return fail();
}

// ---- class values ----

platform::Result<KSAPIRequestClassValues> KSAPIRequestInitializeClass(const std::string& className,
                                                                      const std::string& superclassName,
                                                                      const std::vector<KSParamProperty>& properties) {
    KSAPIRequestClassValues values;
    for (const auto& property : properties) {
        if (property.name.rfind(kDynamicParamPrefix, 0) != 0) continue;
        if (!property.isObject) {
            return platform::Error{"CGIParamsWrap", 1,
                                   platform::format("Property[%s] in class[%s] should be declared as Object",
                                                    property.name.c_str(), className.c_str())};
        }
        if (property.hasInstanceVariable) {
            return platform::Error{"CGIParamsWrap", 1,
                                   platform::format("Property[%s] in class[%s] should be declared with @dynamic",
                                                    property.name.c_str(), className.c_str())};
        }
        values.dynamicParams.push_back(property.name.substr(kDynamicParamPrefix.size()));
    }
    auto rule = cgiClassNameRule(className, superclassName);
    if (!rule.ok()) return rule.error();
    if (*rule) {
        values.apiPath = (*rule)->path;
        values.apiMethod = (*rule)->method;
    }
    return values;
}

KSAPIRequestClassValues KSAPIRequest::initializeClass(const std::string& className, const std::string& superclassName,
                                                      const std::vector<KSParamProperty>& properties) {
    auto values = KSAPIRequestInitializeClass(className, superclassName, properties);
    if (!values.ok()) throw std::logic_error("CGIParamsWrap: " + values.error().message);
    return std::move(*values);
}

const KSAPIRequestClassValues& KSAPIRequest::classValues() {
    // If the initialisation throws, the static stays unset and the next call runs it again, so a
    // broken declaration throws at every use.
    static const KSAPIRequestClassValues values = initializeClass(kClassName, kSuperclassName, declaredProperties());
    return values;
}

std::optional<std::string> KSAPIRequest::requestURL(const std::optional<std::string>& baseURL,
                                                    const std::optional<std::string>& path) {
    if (!baseURL) return std::nullopt;
    if (!path || path->empty()) return baseURL;
    // The empty check must come first, since back() on an empty string is undefined. "base" and
    // "base/" both join with "user" as "base/user".
    const bool slash = !baseURL->empty() && baseURL->back() == '/';
    return *baseURL + (slash ? "" : "/") + *path;
}

bool KSAPIRequest::respondsToParam_(std::string_view name) const {
    // The virtual call picks the list of the object's own class; names declared by a superclass
    // are not merged in.
    const auto& installed = requestClassValues().dynamicParams;
    return std::find(installed.begin(), installed.end(), name) != installed.end();
}

std::optional<KestrelParam> KSAPIRequest::param_(std::string_view name) const {
    if (!respondsToParam_(name)) return std::nullopt;
    const auto* entry = params_.find(name);
    return entry ? std::optional<KestrelParam>(*entry) : std::nullopt;
}

bool KSAPIRequest::setParam_(std::string_view name, std::optional<KestrelParam> value) {
    if (!respondsToParam_(name)) return false;
    if (value) {
        params_.set(std::string(name), std::move(*value));
    } else {
        params_.remove(name);
    }
    return true;
}
