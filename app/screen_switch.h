#pragma once
// The screen switch. There is no navigation stack: a screen change creates the next screen and makes it the root view
// controller of the window, as a rule behind a 0.7-second push transition (linear pacing) added under the key
// "animation": from the right going forward from the home screen, from the left going back. The launch and every
// opening of an editor switch without a transition.
//
//   switch                                                     transition
//   launch to home; home to an editor; chooser or history       None
//     to an editor
//   home to chooser, team, help or history                     Forward: from the right, fill mode forwards, added to
//                                                              the current view's layer (before the next screen is
//                                                              made) and to the next view's layer
//   team, help, history or chooser back to home                Back: from the left, added to the next view's layer
//   editor back to home, history or chooser                    BackFromEditor: from the left, fill mode forwards,
//                                                              removed on completion, added to the next view's layer
//
// Screens are made by class name through the ScreenRegistry, so a screen can open another that arrives in a later
// build: until that screen is registered, opening it logs "screen not available yet: <class name>" (category
// "screen") and the current screen stays.

#include "platform/ui/layer.h"
#include "platform/ui/view_controller.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Back: the shell's screens back to the home screen; BackFromHistory: the history screen's back, the same push paced
// by the default timing function; BackFromEditor: the editors' back.
enum class ScreenTransition { None, Forward, Back, BackFromHistory, BackFromEditor };

inline constexpr double kScreenTransitionDuration = 0.7;
inline constexpr const char* kScreenTransitionKey = "animation";

// The push transition of a switch (type "push", 0.7 s, no timing function but the history's back's default one);
// meaningless for None.
platform::Transition screenTransition(ScreenTransition kind);

// Integer properties a screen is given before its view loads ("sex_ind", "two_ind", "two_type_ind", ...), in order.
using ScreenProperties = std::vector<std::pair<std::string, int>>;
// Makes a screen with the nib name its opener names (the screen may choose another) and the properties.
using ScreenFactory =
    std::function<std::shared_ptr<platform::ViewController>(const std::string& nibName, const ScreenProperties&)>;

class ScreenRegistry {
public:
    // Registers (or replaces) the factory of a screen class.
    static void add(const std::string& className, ScreenFactory factory);
    static bool contains(const std::string& className);
    static void remove(const std::string& className);
    // The registered class names, sorted.
    static std::vector<std::string> names();
    // Makes the screen; nullptr (with the "screen not available yet" line) when the class is not registered.
    static std::shared_ptr<platform::ViewController> make(const std::string& className, const std::string& nibName,
                                                          const ScreenProperties& properties = {});
};

// Registers every screen the application has: the shell's own screens, then those of every registrar added with
// addScreenRegistrar. The application delegate calls it before its first screen; calling it again changes nothing.
void registerApplicationScreens();
// Adds a function that registers screens of a folder above this one (the editors, the history screen). The program
// adds them before it starts, so the shell can open screens it does not link against.
void addScreenRegistrar(std::function<void()> registrar);

// Makes `next` the root view controller of the window of `current`'s view, behind the transition (Forward adds it to
// the current view's layer too). False (and a "screen" log line) when `current`'s view is in no window.
bool switchRootViewController(platform::ViewController& current, const std::shared_ptr<platform::ViewController>& next,
                              ScreenTransition transition);

// Opens the screen of that class from `current`: builds the transition, adds it to the current view's layer
// (Forward), makes the screen through the registry, adds the transition to its view's layer and makes it the root.
// Returns the new screen, or nullptr when the class is not registered or `current` is in no window (the current
// screen stays).
std::shared_ptr<platform::ViewController> openScreen(platform::ViewController& current, const std::string& className,
                                                     const std::string& nibName, ScreenTransition transition,
                                                     const ScreenProperties& properties = {});
