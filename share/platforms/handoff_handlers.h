#pragma once
// The hand-off platforms: Instagram, Tumblr, WhatsApp and Line, reached through the other app on the device. The
// application switches each on once at launch; switching on registers the platform's descriptor with the share
// configuration and appends its key to the configured platform list. The hand-offs themselves (files for the
// open-in menu, pasteboards, URLs) come with the share flow.

#include "platform/graphics/geometry.h"

#include <memory>
#include <mutex>
#include <optional>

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

private:
    mutable std::mutex mutex_;
    bool isScale_ = false;
    platform::Color color_ = platform::Color::black();
};

class RAVazivuTumblrHandler {
public:
    static std::shared_ptr<RAVazivuTumblrHandler> shareInstance();
    // Switches the platform on: shareInstance()->registerPlatform().
    static void openTumblr();
    void registerPlatform();
};

class RAVazivuWhatsappHandler {
public:
    static std::shared_ptr<RAVazivuWhatsappHandler> shareInstance();
    static void openWhatsapp();
    void registerPlatform();
};

// Class operations only.
class RAVazivuLineHandler {
public:
    static void openLine();
};
