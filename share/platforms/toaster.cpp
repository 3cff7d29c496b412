#include "share/platforms/toaster.h"

#include "platform/core/log.h"
#include "platform/ui/application.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

RAVazivuToasterSettings& RAVazivuToasterSettings::getSharedSettings() {
    static RAVazivuToasterSettings* settings = new RAVazivuToasterSettings;
    return *settings;
}

RAVazivuToasterSettings RAVazivuToasterSettings::copy() const {
    RAVazivuToasterSettings out;
    out.duration = duration;
    out.gravity = gravity;
    out.postition = postition;
    out.isHidden = isHidden;
    return out;
}

RAVazivuToasterSettings& RAVazivuToaster::theSettings() {
    if (!settings_) settings_ = std::make_unique<RAVazivuToasterSettings>(RAVazivuToasterSettings::getSharedSettings().copy());
    return *settings_;
}

RAVazivuToaster& RAVazivuToaster::setDuration(int milliseconds) {
    theSettings().duration = milliseconds;
    return *this;
}

RAVazivuToaster& RAVazivuToaster::setGravity(int gravity) {
    theSettings().gravity = gravity;
    return *this;
}

void RAVazivuToaster::show() {
    if (theSettings().isHidden) return;
    platform::logEvent("toast", text_);
    auto window = platform::Application::shared().keyWindow();
    if (!window) return;
    auto label = std::make_shared<platform::Label>();
    label->setText(text_);
    label->setTextColor(platform::Color::whiteColor());
    label->setBackgroundColor(platform::Color::black().withAlpha(0.6));
    window->addSubview(label);
    view_ = label;
}

void RAVazivuToaster::removeToast() {
    if (view_) view_->removeFromSuperview();
    view_.reset();
}
