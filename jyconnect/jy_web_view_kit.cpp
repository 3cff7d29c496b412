/*
 * Watches a share web window and closes it once the page reports that the share is done. The
 * window and the timer are handed in through setters; openWebKit drops the timer and shows the
 * window, and webViewKitShouldStartLoad inspects each navigation.
 */
#include "jyconnect/jy_web_view_kit.h"

#include "JYApi/jy_api_datastore.h"
#include "jyconnect/js_jy_api.h"

#include "platform/core/log.h"

const std::shared_ptr<JYWebViewKit>& JYWebViewKit::instance() {
    // Allocated once and never freed, so the returned reference stays valid until the process
    // ends.
    static const auto* kit = new std::shared_ptr<JYWebViewKit>(std::make_shared<JYWebViewKit>());
    return *kit;
}

int JYWebViewKit::shareToFriend(const std::shared_ptr<JYApiMessage>&) { return 1; }

void JYWebViewKit::openWebKit() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    // The local copy keeps the window alive during the call, even if webViewKit_ is replaced
    // meanwhile.
    if (auto kit = webViewKit_) platform::performOnMainAndWait([kit] { kit->open(); });
}

bool JYWebViewKit::isNewJYBrowserInstall() { return JSJYApi::isNewJYBrowserInstall(); }
bool JYWebViewKit::isOldJYBrowserInstall() { return JSJYApi::isOldJYBrowserInstall(); }

std::optional<bool> JYWebViewKit::webViewKitShouldStartLoad(KSWebViewKit& kit, const platform::URLRequest& request,
                                                            platform::WebViewNavigationType) {
    const std::string& url = request.url;
    if (url.empty()) return true;
    const auto& datastore = JYApiDatastore::instance();
    auto contains = [&url](const std::string& part) { return !part.empty() && url.find(part) != std::string::npos; };
    // A text not registered is skipped: empty, it would be found in every URL.
    const bool names = (!datastore.appId().empty() && contains("kestrel" + datastore.appId())) ||
                       contains(datastore.scheme()) || contains(datastore.appId());
    if (!names || !contains(signInPageHost())) return true;
    // Both "?" and "#" separate parameters, so the action is found in the query or in the
    // fragment.
    if (dictionaryByParseUrlFromSeparator(url, "?#").get("action") == platform::Value("shareToJY")) {
        platform::logEvent("jyconnect", "JY share page done: closing its window");
        // Capturing kit by reference works because this call waits for the block to finish.
        platform::performOnMainAndWait([&kit] { kit.doClose(); });
    }
    return true;
}
