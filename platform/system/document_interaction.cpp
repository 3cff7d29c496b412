/*
 * Turns a file URL into a controller that can offer the file to other apps, and carries out the
 * choice made in the menu. Each presentation first becomes a record, shown or not, and a window is
 * made only if some app opens the type. The menu's rows come back through choose, which completes
 * that record, closes the window and hands the file over. The records are shared by all
 * controllers, so each controller remembers its own by index together with the reset count at that
 * time.
 */
#include "platform/system/document_interaction.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/runloop/run_loop.h"
#include "platform/system/apps.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

// The list is allocated once and never destroyed, so it stays usable while the process exits.
std::vector<OpenInMenuRecord>& records() {
    static auto* list = new std::vector<OpenInMenuRecord>;
    return *list;
}

// Counts resetForTesting calls, so a menu never writes into a record list that was emptied after it appeared.
std::uint64_t& recordsEpoch() {
    static std::uint64_t epoch = 0;
    return epoch;
}

}  // namespace

DocumentInteractionController::~DocumentInteractionController() {
    // Hides the window outright instead of relying on its release, since something else may still
    // hold a reference to it.
    if (menu_) menu_->setHidden(true);
}

std::shared_ptr<DocumentInteractionController> DocumentInteractionController::interactionControllerWithURL(
    const std::string& fileURL) {
    if (urlScheme(fileURL) != "file") return nullptr;
    std::string rest = fileURL.substr(5);  // after "file:"
    if (rest.rfind("//", 0) != 0) return nullptr;
    rest = rest.substr(2);
    // The authority must be empty or "localhost".
    std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return nullptr;
    std::string authority = rest.substr(0, slash);
    if (!authority.empty() && !equalsIgnoringCase(authority, "localhost")) return nullptr;
    std::string path = rest.substr(slash);
    if (std::size_t cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
    std::optional<std::string> decoded = percentUnescape(path);
    // A zero byte would end the path early in system calls that take C strings, and so name a
    // different file.
    if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos) return nullptr;
    return std::make_shared<DocumentInteractionController>(fileURL, std::filesystem::path(*decoded));
}

std::string DocumentInteractionController::utiForFileName(const std::filesystem::path& name) {
    std::string extension = name.extension().string();
    // extension() includes the dot, which is dropped here. Only the last extension counts:
    // "a.tar.gz" gives "gz" and so public.data, as does a name such as ".png", which has no
    // extension at all.
    if (!extension.empty()) extension.erase(0, 1);
    if (equalsIgnoringCase(extension, "png")) return "public.png";
    if (equalsIgnoringCase(extension, "jpg") || equalsIgnoringCase(extension, "jpeg")) return "public.jpeg";
    if (equalsIgnoringCase(extension, "txt")) return "public.plain-text";
    if (equalsIgnoringCase(extension, "html") || equalsIgnoringCase(extension, "htm")) return "public.html";
    return "public.data";
}

std::string DocumentInteractionController::uti() const {
    if (!uti_.empty()) return uti_;
    return utiForFileName(file_);
}

bool DocumentInteractionController::presentOpenInMenuFromRect(const Rect& rect, const std::shared_ptr<View>& view,
                                                              bool animated) {
    // Filled in before any check, so that refused calls are recorded with the same details as
    // shown ones.
    OpenInMenuRecord record;
    record.fileURL = url_;
    record.file = file_;
    record.uti = uti();
    record.annotation = annotation_;
    record.rect = rect;
    record.viewClass = view ? view->className() : std::string();
    record.animated = animated;

    // Stays empty as long as nothing prevents the menu; record.shown is derived from that below.
    std::string why;
    if (!view) {
        why = "no view to show it from";
    } else if (!fileExists(file_) || isDirectory(file_)) {
        why = "no such file";
    } else {
        for (const auto& app : AppRegistry::shared().appsForDocumentType(record.uti))
            record.apps.push_back(app->bundleIdentifier());
        if (record.apps.empty()) why = "no app opens " + record.uti;
    }
    record.shown = why.empty();

    std::string apps;
    for (const std::string& app : record.apps) apps += (apps.empty() ? "" : ", ") + app;
    std::string where = format("rect (%g, %g, %g, %g) in %s", rect.x(), rect.y(), rect.width(), rect.height(),
                               record.viewClass.empty() ? "no view" : record.viewClass.c_str());
    if (record.shown)
        logEvent("openin", format("menu for %s (%s) from %s%s: %s", file_.string().c_str(), record.uti.c_str(),
                                  where.c_str(), animated ? ", animated" : "", apps.c_str()));
    else
        logEvent("openin", format("no menu for %s (%s) from %s: %s", file_.string().c_str(), record.uti.c_str(),
                                  where.c_str(), why.c_str()));

    // The record keeps only identifiers, so the app objects are looked up again for the rows. This
    // must come before the record is moved into the list, as its type is read here.
    std::vector<std::shared_ptr<SimulatedApp>> offered;
    if (record.shown) offered = AppRegistry::shared().appsForDocumentType(record.uti);
    records().push_back(std::move(record));
    if (offered.empty()) return false;

    // An earlier menu of this controller is replaced without being marked as chosen or cancelled
    // in its record.
    closeMenu();
    // An index is kept rather than a pointer, because the vector may move its records when a later
    // presentation is added.
    menuRecord_ = records().size() - 1;
    menuRecordEpoch_ = recordsEpoch();
    menu_ = makeMenuWindow(offered);
    menu_->setHidden(false);
    return true;
}

bool DocumentInteractionController::isMenuVisible() const { return menu_ && menu_->isVisible(); }

void DocumentInteractionController::choose(const std::shared_ptr<SimulatedApp>& app) {
    // Ignores a second tap that arrives after the menu has closed, so a file is handed over at
    // most once per menu.
    if (!isMenuVisible()) return;
    // Null when the list was reset since the menu appeared. The choice is then still carried out,
    // just not recorded.
    OpenInMenuRecord* record =
        menuRecordEpoch_ == recordsEpoch() && menuRecord_ < records().size() ? &records()[menuRecord_] : nullptr;
    if (app) {
        logEvent("openin", format("chose %s (%s) for %s", app->displayName().c_str(), app->bundleIdentifier().c_str(),
                                  file_.string().c_str()));
        if (record) record->chosen = app->bundleIdentifier();
        // The menu goes before the app receives the file, so whatever the app does in response no
        // longer has this menu over it.
        closeMenu();
        // As the phone copies the file for the app: its bytes as they are now (none when it has gone meanwhile).
        app->openDocument({file_, readFile(file_, kMaxDocumentFileLength).valueOr(Bytes()), uti(), annotation_});
    } else {
        logEvent("openin", format("cancelled the menu for %s", file_.string().c_str()));
        if (record) record->cancelled = true;
        closeMenu();
    }
}

void DocumentInteractionController::closeMenu() {
    if (!menu_) return;
    // Hiding takes effect at once, while the release waits. The move below empties menu_
    // immediately, so isMenuVisible is false and another closeMenu does nothing.
    menu_->setHidden(true);
    // Let go of the window after this turn: the tap that closed it is still running in one of its rows.
    RunLoop::main().post([window = std::move(menu_)] {});
}

// The reference is to the live list: later presentations add to it and may move its elements, so
// do not keep references to single records.
const std::vector<OpenInMenuRecord>& DocumentInteractionController::presentedMenus() { return records(); }

void DocumentInteractionController::resetForTesting() {
    // Clearing and counting belong together. If a menu with index 0 were still open and a new one
    // took index 0 after the reset, the old menu would otherwise write its outcome into the new
    // record.
    records().clear();
    ++recordsEpoch();
}

}  // namespace platform
