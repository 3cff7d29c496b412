#pragma once
// The watcher of a JY share made on the JY share web page (one per process, made on first use). Its class operations
// (JYShareWebPage, JYApi/jy_api_incoming.h) read the page's result URL; as the delegate of a share web window it
// closes the window when the page navigates to its own result ("action" "shareToJY" after "?#"). Nothing in the
// application opens such a window; whoever does gives it to webViewKit. Main thread only.

#include "JYApi/jy_api_incoming.h"
#include "jyconnect/screens/ks_web_view_kit.h"

#include "platform/runloop/run_loop.h"

#include <memory>

class JYWebViewKit : public JYShareWebPage, public KSWebViewKitDelegate {
public:
    static const std::shared_ptr<JYWebViewKit>& instance();

    // Answers 1 and does nothing else.
    int shareToFriend(const std::shared_ptr<JYApiMessage>& message);
    // Drops the timer, then shows the web window when there is one.
    void openWebKit();
    // Whether the system can open "mjybrowser://" and "mttbrowser://".
    static bool isNewJYBrowserInstall();
    static bool isOldJYBrowserInstall();

    // KSWebViewKitDelegate: every navigation loads; one to the share page's result (a URL naming "kestrel" + the
    // registered app id, the registered scheme or the app id, and the sign-in page host) with "action" "shareToJY"
    // first closes the window. The other events change nothing.
    std::optional<bool> webViewKitShouldStartLoad(KSWebViewKit& kit, const platform::URLRequest& request,
                                                  platform::WebViewNavigationType navigationType) override;

    const std::shared_ptr<KSWebViewKit>& webViewKit() const { return webViewKit_; }
    void setWebViewKit(std::shared_ptr<KSWebViewKit> kit) { webViewKit_ = std::move(kit); }
    const platform::TimerPtr& timer() const { return timer_; }
    void setTimer(platform::TimerPtr timer) { timer_ = std::move(timer); }

private:
    std::shared_ptr<KSWebViewKit> webViewKit_;
    platform::TimerPtr timer_;
};
