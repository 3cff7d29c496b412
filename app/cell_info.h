#pragma once
// cellInfo: a plain record of what a table cell would show and do: a title, a target and a selector to call, the view
// controller it leads to and any further information. Nothing in the application makes or reads one.
//
// The target only identifies the receiver (as a control's target does): it is neither kept alive nor cleared when the
// receiver goes, and the record never calls through it.

#include "platform/core/value.h"
#include "platform/ui/view_controller.h"

#include <memory>
#include <string>

class cellInfo {
public:
    // A new record with the title, target, selector and view controller, and no further information.
    static std::shared_ptr<cellInfo> info(std::string title, const void* target, std::string sel,
                                          std::shared_ptr<platform::ViewController> viewController) {
        return info(std::move(title), target, std::move(sel), std::move(viewController), platform::Value());
    }
    // The same with the further information.
    static std::shared_ptr<cellInfo> info(std::string title, const void* target, std::string sel,
                                          std::shared_ptr<platform::ViewController> viewController,
                                          platform::Value userInfo) {
        auto record = std::make_shared<cellInfo>();
        record->setTitle(std::move(title));
        record->setTarget(target);
        record->setSel(std::move(sel));
        record->setViewController(std::move(viewController));
        record->setUserInfo(std::move(userInfo));
        return record;
    }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const void* target() const { return target_; }
    void setTarget(const void* target) { target_ = target; }
    // The selector's name.
    const std::string& sel() const { return sel_; }
    void setSel(std::string sel) { sel_ = std::move(sel); }
    const std::shared_ptr<platform::ViewController>& viewController() const { return viewController_; }
    void setViewController(std::shared_ptr<platform::ViewController> viewController) {
        viewController_ = std::move(viewController);
    }
    // Null when there is none.
    const platform::Value& userInfo() const { return userInfo_; }
    void setUserInfo(platform::Value userInfo) { userInfo_ = std::move(userInfo); }

private:
    std::string title_;
    const void* target_ = nullptr;
    std::string sel_;
    std::shared_ptr<platform::ViewController> viewController_;
    platform::Value userInfo_;
};
