#pragma once
// The open-in menu: offers a file to the other apps that open its type.
//
// A controller is made for a local file URL and carries the file's type (UTI) and an annotation that travels with
// the file to the chosen app. presentOpenInMenuFromRect shows the menu anchored at a rectangle of a view when at
// least one installed app (apps.h) opens the type, and answers whether it did. Every presentation is recorded
// (presentedMenus) with the file, type, annotation, anchor rectangle and outcome, and logged in the category
// "openin". Use from the main thread.
//
// How it looks (open_in_menu_view.cpp): a window of its own ("OpenInMenu" in dumps, with the file's name and type;
// the system's alert overlay window, as an alert's, window.h) over the screen, dimmed, with a sheet at the bottom holding one row per app that opens the type (its icon and
// display name; the row's accessibility id is the app's bundle identifier) and a Cancel row below. A tap on an app's
// row hands the file to that app (SimulatedApp::openDocument, with the file's bytes, type and annotation) and closes
// the menu; a tap on Cancel closes it. Both are logged and recorded (OpenInMenuRecord::chosen, cancelled). While it
// shows, the menu holds the screen ("the open-in menu for "<file name>"", platform/ui/screen_hold.h): nothing beneath
// takes a touch or a key. The controller holds its menu: a controller that goes away takes its menu off the screen
// with it, and presenting again replaces the menu.
//
// Without a type set, the type follows the file name's extension: "png" public.png, "jpg"/"jpeg" public.jpeg,
// "txt" public.plain-text, "html"/"htm" public.html, anything else public.data.

#include "platform/core/value.h"
#include "platform/graphics/geometry.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class SimulatedApp;
class View;
class Window;

// One call of presentOpenInMenuFromRect.
struct OpenInMenuRecord {
    std::string fileURL;
    std::filesystem::path file;
    std::string uti;
    Value annotation;
    Rect rect;
    std::string viewClass;  // class name of the anchor view ("" when none was given)
    bool animated = false;
    bool shown = false;
    std::vector<std::string> apps;  // bundle identifiers the menu offered
    std::string chosen;             // the bundle identifier of the app a person chose ("" while open or cancelled)
    bool cancelled = false;         // a person tapped Cancel
};

class DocumentInteractionController : public std::enable_shared_from_this<DocumentInteractionController> {
public:
    // A controller for the file at a "file:" URL ("file:///path" or "file://localhost/path", percent escapes
    // allowed); nullptr for any other URL.
    static std::shared_ptr<DocumentInteractionController> interactionControllerWithURL(const std::string& fileURL);

    const std::string& url() const { return url_; }
    const std::filesystem::path& file() const { return file_; }
    // The file's name (last path component).
    std::string name() const { return file_.filename().string(); }

    // The type set with setUTI, or the one the extension gives.
    std::string uti() const;
    void setUTI(std::string uti) { uti_ = std::move(uti); }
    const Value& annotation() const { return annotation_; }
    void setAnnotation(Value annotation) { annotation_ = std::move(annotation); }

    // Shows the menu from `rect` (in `view`'s coordinates). False, with no menu, when the file does not exist, no
    // view is given, or no installed app opens the type. Either way the call is recorded.
    bool presentOpenInMenuFromRect(const Rect& rect, const std::shared_ptr<View>& view, bool animated);
    // Every presentation of any controller, in order (tests and the host read it).
    static const std::vector<OpenInMenuRecord>& presentedMenus();
    static void resetForTesting();

    // Whether this controller's menu is on screen.
    bool isMenuVisible() const;

    // The type for a file name's extension (see above).
    static std::string utiForFileName(const std::filesystem::path& name);

    // Use interactionControllerWithURL; public only for std::make_shared.
    DocumentInteractionController(std::string url, std::filesystem::path file)
        : url_(std::move(url)), file_(std::move(file)) {}
    ~DocumentInteractionController();
    DocumentInteractionController(const DocumentInteractionController&) = delete;
    DocumentInteractionController& operator=(const DocumentInteractionController&) = delete;

private:
    // The menu's window for these apps (open_in_menu_view.cpp); its rows call choose.
    std::shared_ptr<Window> makeMenuWindow(const std::vector<std::shared_ptr<SimulatedApp>>& apps);
    // A person chose `app` (nullptr: Cancel): hands the file over, records and closes the menu.
    void choose(const std::shared_ptr<SimulatedApp>& app);
    void closeMenu();

    std::string url_;
    std::filesystem::path file_;
    std::string uti_;
    Value annotation_;
    std::shared_ptr<Window> menu_;
    // The record of the menu on screen: its index in presentedMenus and the reset it belongs to.
    std::size_t menuRecord_ = 0;
    std::uint64_t menuRecordEpoch_ = 0;
};

}  // namespace platform
