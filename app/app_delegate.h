#pragma once
// AppDelegate: the application delegate. Its launch creates the window, records the first launch in the user
// defaults, makes a new home screen the window's root, decides whether the first-launch guide shows, registers the
// application with the Natter client, gives the share-service client its application key and switches on the four
// hand-off share platforms. Every URL another app opens in the application goes to the JY-connect session class
// (KestrelOAuth::HandleOpenURL), whose answer is returned unchanged.
//
// It is also a Natter delegate (NTApiDelegate): a request from the Natter app shows an alert with one button "OK"
// (content wanted: tag 1000, the application delegate as its alert delegate, which answers nothing; a message to
// show: its title, description, extension information and thumbnail size; launched); other requests, and every
// response, change nothing. No incoming URL is routed to the Natter client, so
// these answers are reached only by calling them. Beside them it carries Natter sample builders, one per kind of
// content, that send a request (in the chosen scene) or an answer with sample content; nothing in the application
// calls them or chooses the scene.

#include "app/view_controller2.h"
#include "natter/nt_api.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

#include <memory>
#include <optional>
#include <string>

// User-defaults keys of the launch.
inline constexpr const char* kEverLaunchedKey = "everLaunched";
inline constexpr const char* kFirstLaunchKey = "firstLaunch";
inline constexpr const char* kVersionsKey = "versions";

// Ids and keys the launch hands to the client libraries.
inline constexpr const char* kNatterAppId = "nt7b15e2c90f4a6d31";
inline constexpr const char* kNatterAppDescription = "1.0";
inline constexpr const char* kShareServiceAppKey = "9c41e07b2d6a58f3e1b0c7d4";
// The tag of the alert a content request of the Natter app shows.
inline constexpr int kNatterContentAlertTag = 1000;

class AppDelegate : public platform::ApplicationDelegate,
                    public NTApiDelegate,
                    public platform::AlertViewDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate();

    std::optional<bool> didFinishLaunching(platform::Application& app, const platform::Dictionary& options) override;
    std::optional<bool> handleOpenURL(platform::Application& app, const std::string& url) override;
    std::optional<bool> openURL(platform::Application& app, const std::string& url,
                                const std::string& sourceApplication, const platform::Value& annotation) override;
    std::optional<std::shared_ptr<platform::Window>> window() override { return window_; }
    // Replaces the window the delegate answers (the launch sets it; the screen keeps whatever window it shows).
    void setWindow(std::shared_ptr<platform::Window> window) { window_ = std::move(window); }

    // NTApiDelegate.
    bool respondsToOnReq() const override { return true; }
    void onReq(const std::shared_ptr<BaseReq>& request) override;
    bool respondsToOnResp() const override { return true; }
    void onResp(const std::shared_ptr<BaseResp>& response) override;

    // ---- Natter samples ----
    // The kinds of sample content.
    enum class NatterSample { Text, Image, Link, Music, Video, App, NonGifEmoticon, GifEmoticon, File };
    // The scene of the sample requests: 0 chat, 1 timeline, 2 favourites; 0 until changed.
    int scene() const { return scene_; }
    void changeScene(int scene) { scene_ = scene; }
    // The sample request of a kind, in the current scene: a text (text flag set) or a media message with a thumbnail
    // and one media object, its data read from the bundle (missing files leave data and thumbnail empty).
    std::shared_ptr<SendMessageToNTReq> sampleRequest(NatterSample kind) const;
    // The sample answer of a kind: the request's content, except that the video and the application message carry
    // samples of their own.
    static std::shared_ptr<GetMessageFromNTResp> sampleResponse(NatterSample kind);
    // Each sends its sample through the Natter client; the result is not looked at.
    void sendTextContent();
    void sendImageContent();
    void sendLinkContent();
    void sendMusicContent();
    void sendVideoContent();
    void sendAppContent();
    void sendNonGifContent();
    void sendGifContent();
    void sendFileContent();
    void RespTextContent();
    void RespImageContent();
    void RespLinkContent();
    void RespMusicContent();
    void RespVideoContent();
    void RespAppContent();
    void RespNonGifContent();
    void RespGifContent();
    void RespEmoticonContent();  // the still emoticon, as RespNonGifContent
    void RespFileContent();

    // The home screen made at launch (kept after later screen switches).
    const std::shared_ptr<ViewController2>& viewController2() const { return viewController2_; }
    void setViewController2(std::shared_ptr<ViewController2> screen) { viewController2_ = std::move(screen); }

    // Whether the guide shows: "firstLaunch" is set, or the stored "versions" value is missing or differs from the
    // bundle's short version string.
    static bool shouldShowGuide(bool firstLaunch, const platform::Value& storedVersion,
                                const std::string& shortVersion);

private:
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<ViewController2> viewController2_;
    int scene_ = 0;
};
