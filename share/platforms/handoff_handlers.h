#pragma once
// The hand-off platforms: Instagram, Tumblr, WhatsApp and Line, reached through the other app on the device. The
// application switches each on once at launch; switching on registers the platform's descriptor with the share
// configuration, appends its key to the configured platform list and installs the platform's click block.
//
// A click hands the share's picture (and text) to the other app: a JPEG file offered through the open-in menu
// (Instagram, Tumblr, WhatsApp), a pasteboard plus a URL (Line) or a URL alone (WhatsApp without a picture). A
// hand-off that reaches the other app records the share at the service; none of them reports to the caller.
// The click reads the text and picture at once, before any queue hop, so the share entry may restore the social
// data as soon as the click returns.

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "share/client/entities.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
class DocumentInteractionController;
class Pasteboard;
class ViewController;
}  // namespace platform
class RAVazivuControllerService;

// Share types of the four platforms.
inline constexpr int kRAVazivuShareTypeInstagram = 27;
inline constexpr int kRAVazivuShareTypeTumblr = 28;
inline constexpr int kRAVazivuShareTypeWhatsapp = 29;
inline constexpr int kRAVazivuShareTypeLine = 30;

class RAVazivuInstagramHandler {
public:
    static std::shared_ptr<RAVazivuInstagramHandler> shareInstance();

    // Keeps the scale flag and the padding colour (black when none is given), then registers the platform.
    static void openInstagramWithScale(bool scale, std::optional<platform::Color> paddingColor);

    bool isScale() const;
    void setIsScale(bool scale);
    platform::Color color() const;
    void setColor(platform::Color color);

    // Registers the Instagram descriptor and appends "instagram" to the configured platforms.
    void setInstragram();

    // The click: text from the Instagram data of the ext config, else the share text; the picture of the share.
    void instagramClick(const std::shared_ptr<platform::ViewController>& controller,
                        const std::shared_ptr<RAVazivuControllerService>& service);
    // Writes Documents/instagram.igo (JPEG 0.9) on a global queue, then on main records the share and offers the
    // file to "com.instagram.exclusivegram" with {"InstagramCaption": text}. Without a picture nothing is written:
    // "Error - Error saving instagram photo to disk".
    void shareToInstagram(const std::optional<std::string>& text, const RAVazivuShareImage& image,
                          const std::shared_ptr<platform::ViewController>& controller);
    // The picture centred in a size × size square on the padding colour, scaled to fit (scale 1).
    platform::ImagePtr imageByScalingImage(const platform::ImagePtr& image, platform::Size size) const;
    // 1536 on a screen of scale 1, 1936 otherwise.
    double maxPhotoSize() const;
    // The picture stretched, or scaled and padded (scale flag), to the square handed to Instagram.
    platform::ImagePtr instagramPicture(const platform::ImagePtr& image) const;

    std::shared_ptr<platform::DocumentInteractionController> documentController() const;
    void setDocumentController(std::shared_ptr<platform::DocumentInteractionController> controller);

private:
    mutable std::mutex mutex_;
    bool isScale_ = false;
    platform::Color color_ = platform::Color::black();
    std::shared_ptr<platform::DocumentInteractionController> documentController_;
};

class RAVazivuTumblrHandler {
public:
    static std::shared_ptr<RAVazivuTumblrHandler> shareInstance();
    // Switches the platform on: shareInstance()->registerPlatform().
    static void openTumblr();
    void registerPlatform();
    void tumblrClick(const std::shared_ptr<platform::ViewController>& controller,
                     const std::shared_ptr<RAVazivuControllerService>& service);
    std::shared_ptr<platform::DocumentInteractionController> interactionController() const;
    void setInteractionController(std::shared_ptr<platform::DocumentInteractionController> controller);

private:
    std::shared_ptr<platform::DocumentInteractionController> interactionController_;
};

class RAVazivuWhatsappHandler {
public:
    static std::shared_ptr<RAVazivuWhatsappHandler> shareInstance();
    static void openWhatsapp();
    void registerPlatform();
    void whatsappClick(const std::shared_ptr<platform::ViewController>& controller,
                       const std::shared_ptr<RAVazivuControllerService>& service);
    std::shared_ptr<platform::DocumentInteractionController> interactionController() const;
    void setInteractionController(std::shared_ptr<platform::DocumentInteractionController> controller);

private:
    std::shared_ptr<platform::DocumentInteractionController> interactionController_;
};

// Class operations only.
class RAVazivuLineHandler {
public:
    static void openLine();
    static void lineClick(const std::shared_ptr<RAVazivuControllerService>& service);
    // The application can open "line://".
    static bool isLineInstalled();
    // The system's major version is above 6.
    static bool isiOS7();
    // The general pasteboard from iOS 7, else "jp.naver.linecamera.pasteboard" (created when missing).
    static std::shared_ptr<platform::Pasteboard> pasteboard();
    // Opens "line://msg/text/%@" with the text escaped in UTF-8.
    static bool shareText(const std::string& text);
    // Puts the picture (JPEG 0.8) on the pasteboard as "public.jpeg" and opens "line://msg/image/<name>".
    static bool shareImage(const platform::ImagePtr& image);
};
