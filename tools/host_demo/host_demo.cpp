// host-demo: a small two-screen application run by the application host (platform/host/host.h).
//
// Screen A shows a label and a "Next" button (accessibility id "next"). The button makes screen B the window's root
// behind a 0.7 s push transition from the right, added to the layers of both screens' views, and screen A is released
// once the run-loop turn ends. Screen B has a "Back" button (id "back") that returns to a new screen A behind a push
// from the left, an "Alert" button (id "alert") that shows an alert, and a web view with the bundle page
// demo/demo.html.
//
// Without --script the program runs its built-in script (below), which ends with a picture of the screen in the home
// folder, demo-screen.png.

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/host/host.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"

#include <memory>
#include <string>

using namespace platform;

namespace {

constexpr const char* kBuiltInScript = R"(# The built-in demo script.
dump screen
tap next            # screen B comes in from the right
advance 0.7         # the transition ends
dump screen
page-eval twice(21)
tap alert
alert-button 0
screenshot demo-screen.png
quit
)";

// The switch between screens: the next controller becomes the window's root behind a push transition added to both
// views' layers.
void switchScreen(ViewController& from, const std::shared_ptr<ViewController>& to, const char* direction) {
    Window* window = from.view()->window();
    if (!window) return;
    Transition transition;
    transition.type = "push";
    transition.subtype = direction;
    transition.duration = 0.7;
    from.view()->layer().addAnimation(transition, "screen-switch");
    to->view()->layer().addAnimation(transition, "screen-switch");
    window->setRootViewController(to);
}

std::shared_ptr<Button> makeButton(const std::string& title, const std::string& id, const Rect& frame) {
    auto button = Button::make(ButtonType::Custom, frame);
    button->setTitle(title);
    button->setTitleColor(Color::whiteColor());
    button->setTitleFont(Font::boldSystemFont(17));
    button->setBackgroundColor(Color::rgba(0.16, 0.45, 0.85));
    button->layer().cornerRadius = 8;
    button->setAccessibilityIdentifier(id);
    return button;
}

std::shared_ptr<Label> makeTitle(const std::string& text) {
    auto label = Label::make({20, 60, 280, 40});
    label->setText(text);
    label->setFont(Font::boldSystemFont(28));
    label->setTextAlignment(TextAlignment::Center);
    return label;
}

class ScreenA : public ViewController {
public:
    std::string className() const override { return "ScreenA"; }
    void loadView() override;
};

class ScreenB : public ViewController, public AlertViewDelegate {
public:
    std::string className() const override { return "ScreenB"; }

    void loadView() override {
        Rect bounds = Screen::main().bounds();
        auto root = View::make(bounds);
        root->setBackgroundColor(Color::rgba(1, 0.97, 0.88));
        root->addSubview(makeTitle("Screen B"));

        auto back = makeButton("Back", "back", {20, 120, 130, 44});
        back->addTarget(this, "back", ControlEventTouchUpInside, [this](Control&) { goBack(); });
        root->addSubview(back);

        auto alert = makeButton("Alert", "alert", {170, 120, 130, 44});
        alert->addTarget(this, "showAlert", ControlEventTouchUpInside, [this](Control&) { showAlert(); });
        root->addSubview(alert);

        auto web = WebView::make({20, 190, 280, 200});
        web->setAccessibilityIdentifier("page");
        web->setBackgroundColor(Color::whiteColor());
        web->layer().borderWidth = 1;
        web->layer().borderColor = Color::white(0.6);
        root->addSubview(web);
        if (auto url = Bundle::main().urlForResource("demo", "html", "demo")) {
            web->loadRequest(URLRequest(*url));
        } else {
            consoleLog("the bundle has no demo/demo.html");
        }
        setView(root);
    }

    void goBack() { switchScreen(*this, std::make_shared<ScreenA>(), "fromLeft"); }

    void showAlert() {
        auto self = std::dynamic_pointer_cast<AlertViewDelegate>(shared_from_this());
        AlertView::make("Demo", "An alert shown by screen B.", self, "OK", {"Again"})->show();
    }

    void alertViewClickedButtonAtIndex(AlertView&, int buttonIndex) override {
        consoleLog(format("screen B: alert button %d", buttonIndex));
    }
};

void ScreenA::loadView() {
    Rect bounds = Screen::main().bounds();
    auto root = View::make(bounds);
    root->setBackgroundColor(Color::rgba(0.88, 0.95, 1));
    root->addSubview(makeTitle("Screen A"));
    auto next = makeButton("Next", "next", {85, 240, 150, 44});
    next->addTarget(this, "next", ControlEventTouchUpInside,
                    [this](Control&) { switchScreen(*this, std::make_shared<ScreenB>(), "fromRight"); });
    root->addSubview(next);
    setView(root);
}

class DemoDelegate : public ApplicationDelegate {
public:
    std::optional<bool> didFinishLaunching(Application&, const Dictionary&) override {
        window_ = Window::make(Screen::main().bounds());
        window_->setBackgroundColor(Color::whiteColor());
        window_->setRootViewController(std::make_shared<ScreenA>());
        window_->makeKeyAndVisible();
        return true;
    }

    std::optional<bool> handleOpenURL(Application&, const std::string& url) override {
        consoleLog("opened with " + url);
        return true;
    }

    std::optional<std::shared_ptr<Window>> window() override { return window_; }

private:
    std::shared_ptr<Window> window_;
};

}  // namespace

int main(int argc, char** argv) {
    HostOptions options;
    options.programName = "host-demo";
    options.builtInScript = kBuiltInScript;
    return runApplication(argc, argv, [] { return std::make_shared<DemoDelegate>(); }, options);
}
