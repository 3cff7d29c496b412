// The editors' operations for their JY-connect session, for JY messaging and for their Natter forwarders.

#include "editor/avatar_editor.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/ui/navigation_controller.h"

namespace editor {

namespace {

// Button title of the two alerts that name the editor as their delegate, the oversized picture and
// the online list; the expired-token alert has no delegate and uses "OK".
constexpr const char* kOkTitle = "我知道啦";

}  // namespace

// ---- Natter scene choice and forwarders ----

void AvatarEditor::chooseScene(int scene, const char* text) {
    // The receiver hears of the new scene before scene_ changes, and both happen whether or not
    // the view is loaded. Without a receiver the choice is still kept in scene_.
    if (auto receiver = delegate()) receiver->changeScene(scene);
    scene_ = scene;
    if (!isViewLoaded()) return;
    // The cast gives null both when no view carries the tag and when the tagged view is not a
    // label, so either case leaves the screen as it is.
    if (auto* label = dynamic_cast<platform::Label*>(view()->viewWithTag(kSceneLabelTag))) label->setText(text);
}

void AvatarEditor::onSelectSessionScene() { chooseScene(0, "分享场景:会话"); }
void AvatarEditor::onSelectTimelineScene() { chooseScene(1, "分享场景:朋友圈"); }
void AvatarEditor::onSelectFavoriteScene() { chooseScene(2, "分享场景:收藏"); }

// This and the forwarders below hand the tap to the delegate unchanged. With no delegate set the
// tap does nothing and no message tells the user.
void AvatarEditor::sendTextContent() {
    if (auto receiver = delegate()) receiver->sendTextContent();
}
void AvatarEditor::sendLinkContent() {
    if (auto receiver = delegate()) receiver->sendLinkContent();
}
void AvatarEditor::sendMusicContent() {
    if (auto receiver = delegate()) receiver->sendMusicContent();
}
void AvatarEditor::sendVideoContent() {
    if (auto receiver = delegate()) receiver->sendVideoContent();
}
void AvatarEditor::sendAppContent() {
    if (auto receiver = delegate()) receiver->sendAppContent();
}
void AvatarEditor::sendNonGifContent() {
    if (auto receiver = delegate()) receiver->sendNonGifContent();
}
void AvatarEditor::sendGifContent() {
    if (auto receiver = delegate()) receiver->sendGifContent();
}
void AvatarEditor::sendFileContent() {
    if (auto receiver = delegate()) receiver->sendFileContent();
}
// An image goes through the Share button's flow, not through the forwarders.
void AvatarEditor::sendImageContent() {}

// ---- JY-connect session ----

void AvatarEditor::setTitleText(const std::string& text) {
    // A text that arrives while there is no title label is dropped, not kept for later, so the
    // session callbacks below may run before the label exists.
    if (labelTitle_) labelTitle_->setText(text);
}

// Shares permissions_ with the Safari variant below; the second argument is the sole difference
// between the two calls.
void AvatarEditor::onClickKestrelOAuth() {
    if (kestrelOAuth_) kestrelOAuth_->authorize(permissions_, false);
}

void AvatarEditor::onClickKestrelOAuthBySafari() {
    if (kestrelOAuth_) kestrelOAuth_->authorize(permissions_, true);
}

void AvatarEditor::onClickGetUserInfo() {
    // Two cases end in the same alert: there is no session object, or getUserInfo reports false.
    // The order of the test matters, since the left side keeps a null kestrelOAuth_ from being
    // dereferenced.
    if (!kestrelOAuth_ || !kestrelOAuth_->getUserInfo()) showInvalidTokenOrOpenIDMessage();
}

void AvatarEditor::showInvalidTokenOrOpenIDMessage() {
    platform::AlertView::make("api调用失败", "可能授权已过期，请重新获取", nullptr, "OK")->show();
}

// Tells the session which of its callbacks this class implements. The default branch answers
// false, so a callback added to the class must also be listed here, and the compiler will give no
// hint when it is forgotten.
bool AvatarEditor::respondsTo(KestrelSessionDelegate::Operation operation) const {
    switch (operation) {
        case KestrelSessionDelegate::Operation::kestrelDidLogin:
        case KestrelSessionDelegate::Operation::kestrelDidNotLogin:
        case KestrelSessionDelegate::Operation::kestrelDidNotNetWork:
        case KestrelSessionDelegate::Operation::kestrelDidLogout:
        case KestrelSessionDelegate::Operation::setUserHeadpicResponse:
        case KestrelSessionDelegate::Operation::kestrelOAuthDoCloseViewController:
            return true;
        default:
            return false;
    }
}

void AvatarEditor::kestrelDidLogin() { setTitleText("登录完成"); }

void AvatarEditor::kestrelDidNotLogin(bool cancelled) { setTitleText(cancelled ? "用户取消登录" : "登录失败"); }

void AvatarEditor::kestrelDidNotNetWork() { setTitleText("无网络连接，请设置网络"); }

void AvatarEditor::kestrelDidLogout() {
    setTitleText("退出登录成功，请重新登录");
    // The token belonged to the session that has just ended, so its text must not stay on screen.
    if (labelAccessToken_) labelAccessToken_->setText("");
}

void AvatarEditor::setUserHeadpicResponse(const APIResponse* response) {
    if (!response) return;
    // Both codes have to match for the alert: a failure with another detail code shows none.
    if (response->retCode == APIResponse::kFailure && response->detailRetCode == APIResponse::kPictureTooLarge) {
        // The editor must be owned by a shared_ptr at this point, because shared_from_this cannot
        // work without one. The result is first cast down to AvatarEditor, and from there
        // converted to the delegate interface that the alert takes.
        auto self = std::static_pointer_cast<AvatarEditor>(shared_from_this());
        platform::AlertView::make("操作失败", "您的图片大小超标啦，请更换一张试试呢:)",
                                  std::static_pointer_cast<platform::AlertViewDelegate>(self), kOkTitle)
            ->show();
    }
    setTitleText("设置好友头像完成");
}

void AvatarEditor::kestrelOAuthDoCloseViewController(KestrelOAuth&, platform::ViewController&) {
    dismissViewController(true);
}

std::optional<bool> AvatarEditor::onKestrelReq(const std::shared_ptr<KestrelBaseReq>& request) {
    // A null request is logged as 0 messages instead of being dereferenced.
    platform::logEvent("editor", "onKestrelReq " + std::to_string(request ? request->arrMessage().size() : 0) + " messages");
    return true;
}

std::optional<bool> AvatarEditor::onKestrelResp(const std::shared_ptr<KestrelBaseResp>&) { return true; }

// The picture is not uploaded: the editor never presents a picker, so nothing in the application picks one.
void AvatarEditor::imagePickerControllerDidFinishPickingImage(platform::ViewController&, const platform::Image&,
                                                                const platform::Dictionary&) {
    dismissViewController(false);
}

void AvatarEditor::imagePickerControllerDidCancel(platform::ViewController&) { dismissViewController(true); }

// ---- JY control flags of the navigation context ----

std::shared_ptr<platform::Dictionary> AvatarEditor::currentNavContext() {
    // The result is never null. A context found on the navigation controller is shared by later
    // calls; a missing one is created and attached. Without a navigation controller the new
    // dictionary is attached to nothing, so what a caller writes into it is gone at the next call.
    platform::NavigationController* navigation = navigationController();
    if (navigation) {
        if (auto context = navigation->associatedObject<platform::Dictionary>(kNavContextKey)) return context;
    }
    auto context = std::make_shared<platform::Dictionary>();
    if (navigation) navigation->setAssociatedObject(kNavContextKey, context);
    return context;
}

// Combines the matching entries of the context by bitwise OR, so their order does not matter and a
// repeated bit counts once: entries of 1, 4 and 5 give 5. No matching entry gives 0.
std::uint64_t AvatarEditor::shareControlFlags() {
    std::uint64_t flags = 0;
    const std::shared_ptr<platform::Dictionary> context = currentNavContext();  // held for the walk
    for (const auto& [key, value] : *context) collectCtrlFlagsBlock(key, value, flags);
    return flags;
}

void AvatarEditor::collectCtrlFlagsBlock(const std::string& key, const platform::Value& value, std::uint64_t& flags) {
    if (!key.starts_with(kCtrlFlagKeyPrefix)) return;
    if (const std::int64_t* signedValue = value.intIf()) {
        // The conversion wraps modulo 2^64, so -1 sets all 64 bits.
        flags |= static_cast<std::uint64_t>(*signedValue);  // a negative number as its unsigned value
    } else if (value.isNumber() || value.isBool()) {
        // Takes booleans and the numbers that intIf does not supply. A value of another type, such
        // as text, adds no bits even under a matching key.
        flags |= value.toUInt64();
    }
}

// ---- JY messaging ----

bool AvatarEditor::respondsTo(JYApiInterfaceDelegate::Operation operation) const {
    // There is no default branch, so a compiler that warns about unhandled enumerators points here
    // when the interface gains an operation. The return after the switch serves values outside the
    // enumeration.
    switch (operation) {
        case JYApiInterfaceDelegate::Operation::onReq:
        case JYApiInterfaceDelegate::Operation::onResp:
        case JYApiInterfaceDelegate::Operation::isOnlineResponse:
            return true;
    }
    return false;
}

void AvatarEditor::onReq(const std::shared_ptr<JYBaseReq>&) {}

void AvatarEditor::onResp(const std::shared_ptr<JYBaseResp>&) {}

void AvatarEditor::isOnlineResponse(const platform::Dictionary& statuses) {
    std::string text;
    for (const auto& [number, status] : statuses) {
        // Only the exact text "YES" counts as online; a boolean true or "yes" is reported as
        // offline. An empty dictionary still leads to an alert, with an empty text.
        const bool online = status.isString() && status.toString() == "YES";
        text += platform::format(online ? "JY号码为:%s 的用户在线\n" : "JY号码为:%s 的用户不在线\n", number.c_str());
    }
    auto self = std::static_pointer_cast<AvatarEditor>(shared_from_this());
    platform::AlertView::make("操作成功", text, std::static_pointer_cast<platform::AlertViewDelegate>(self), kOkTitle)
        ->show();
}

}  // namespace editor
