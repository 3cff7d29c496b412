#pragma once
// The open-in menu: offers a file to the other apps that open its type.
//
// A controller is made for a local file URL and carries the file's type (UTI) and an annotation that travels with
// the file to the chosen app. presentOpenInMenuFromRect shows the menu anchored at a rectangle of a view when at
// least one installed app (apps.h) opens the type, and answers whether it did. Every presentation is recorded
// (presentedMenus) with the file, type, annotation, anchor rectangle and outcome, and logged in the category
// "openin". Use from the main thread.
//
// Without a type set, the type follows the file name's extension: "png" public.png, "jpg"/"jpeg" public.jpeg,
// "txt" public.plain-text, "html"/"htm" public.html, anything else public.data.

#include "platform/core/value.h"
#include "platform/graphics/geometry.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class View;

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
};

class DocumentInteractionController {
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

    // The type for a file name's extension (see above).
    static std::string utiForFileName(const std::filesystem::path& name);

    // Use interactionControllerWithURL; public only for std::make_shared.
    DocumentInteractionController(std::string url, std::filesystem::path file)
        : url_(std::move(url)), file_(std::move(file)) {}

private:
    std::string url_;
    std::filesystem::path file_;
    std::string uti_;
    Value annotation_;
};

}  // namespace platform
