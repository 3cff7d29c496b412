#pragma once
// A page: the document a web view shows, with its own script engine and a small browser environment (the DOM shim).
//
// What pages get:
// - `window` (the global object, also `self`), with addEventListener/removeEventListener, `onload`, `alert`,
//   `scrollX`/`scrollY` (also `pageXOffset`/`pageYOffset`): the page's point at the view's top left.
// - `document`: `title`, `location` (get and set), `URL`, `readyState`, `domain`, `cookie` (name=value pairs kept
//   for the page; "max-age=0" or less removes one), `documentElement`, `head`, `body`, `createElement(tag)`,
//   `getElementById(id)` (for elements the page created and attached to the document), addEventListener.
// - Elements made by createElement: tagName, id, className, style (a plain object whose position, left, top, width,
//   height, display and visibility read "" until set), parentNode, childNodes, appendChild, insertBefore,
//   removeChild, setAttribute/getAttribute/removeAttribute, addEventListener, onload.
//   An "iframe" navigates to its `src` when it is attached to the document with a src, or given a src while
//   attached; it then gets a "load" event from the run loop. Frames load no documents of their own.
// - `location` (also `window.location`, `document.location`): assigning it, its `href`, or calling assign/replace
//   navigates; reload() navigates to the page's own URL; protocol, host, hostname, port, pathname, search and hash
//   read the current URL.
// - `console.log/info/warn/error/debug`: logged as category "console", arguments joined by spaces.
// - `alert(message)`: recorded by the page and logged as category "alert".
// - `localStorage` (getItem, setItem, removeItem, clear, key, length, and property access), per origin: see
//   local_storage.h.
// - `canvas` elements with a 2D context, images, requestAnimationFrame and the viewport's size: see canvas.h.
// - `setTimeout`, `setInterval`, `clearTimeout`, `clearInterval`, on the main run loop and the platform clock.
//   Delays are in milliseconds; a repeating interval is at least 4 ms.
//
// Events. addEventListener(type, listener, capture or {capture}) and removeEventListener on window, document and
// elements, and the `on<type>` properties (a handler that returns false cancels the event). Every event goes through
// one dispatch: the capture phase from the window down to the target's parent, the target, and for an event that
// bubbles the bubbling phase back up through the target's ancestors to the document and the window (an element's path
// reaches the document only while it is attached). Events carry type, target, currentTarget, eventPhase, bubbles,
// cancelable and defaultPrevented; preventDefault() (on a cancelable event), stopPropagation() and
// stopImmediatePropagation() work. DOMContentLoaded goes to the document and bubbles to the window; load goes to the
// window (a frame's to the frame).
//
// A finger (dispatchPointerEvent): "touchstart", "touchmove", "touchend" and "touchcancel" go to the element the touch
// started on, with `touches`, `targetTouches` and `changedTouches` lists of touches carrying identifier, target,
// clientX/clientY (the viewport's point), pageX/pageY (the page's point: client plus scroll) and screenX/screenY;
// "mousedown", "mouseup" and "click" go to the element under the point and carry the same coordinates themselves.
// All bubble and all but touchcancel can be cancelled. The element under a point is the topmost attached canvas whose
// box holds it (canvas.h), else document.body (while attached), else the document's element.
//
// Layout and scrolling. The page's content size is what its layout gives: the boxes of its attached canvases that are
// not fixed, and px width and height on document.body's style (contentSize). A change of a box's style property or
// of the document's tree tells the host (pageLayoutChanged) once the script that made it has returned. The host
// moves the page with setScrollPosition, which sets scrollX/scrollY and fires "scroll" at the document (it bubbles to
// the window).
//
// Every navigation goes, synchronously and with the URL text exactly as the script gave it, to the page's host (the
// web view), which decides what happens. A relative URL (one without a scheme) is first resolved against the page's
// URL, as a browser would, since it could not be loaded otherwise.
//
// Errors thrown by page scripts, handlers and timers never leave the page: they are logged to the console
// ("script error: ..."). The first one thrown while the document loads (its scripts, and the DOMContentLoaded and load
// handlers), or a linked script that could not be read, is kept as the page's loadError: such a page goes on, as a
// browser's would, but it is not whole.
//
// Pages live on the main thread.

#include "platform/graphics/geometry.h"
#include "platform/web/script_engine.h"

#include <cstddef>
#include <stdexcept>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class LocalStorage;
class Page;
class PageCanvases;
class Timer;

// What a page needs from the web view that shows it.
class PageHost {
public:
    enum class NavigationSource { Location, Frame };

    virtual ~PageHost() = default;
    // The page asks to go to `url` (see the top of this file). Called synchronously from inside the page's script.
    virtual void pageNavigates(Page& page, const std::string& url, NavigationSource source) = 0;
    // The page called alert(message).
    virtual void pageAlerts(Page& page, const std::string& message) {
        (void)page;
        (void)message;
    }
    // The page's layout may have changed (its content size may differ): called after the script that changed it.
    virtual void pageLayoutChanged(Page& page) { (void)page; }
};

// What the HTML text of a document gives the page: the title and the scripts, in document order.
struct HtmlScript {
    enum class Kind { Inline, Linked, BodyOnload };
    Kind kind = Kind::Inline;
    std::string code;   // Inline and BodyOnload: the script text (entities of attributes already decoded)
    std::string src;    // Linked: the src attribute as written
    std::size_t line = 1;  // line of the HTML text where the code starts
};

struct HtmlDocument {
    std::string title;  // text of the first <title>, entities decoded, white space collapsed and trimmed
    std::vector<HtmlScript> scripts;
};

// Reads just enough of an HTML text: the first <title>, every <script> whose type is a JavaScript type (or absent),
// inline or with src, and the onload attribute of <body> (placed among the scripts where the body tag stands).
// Comments are skipped, as are the contents of <style> and <textarea>. Never fails: whatever is not understood is
// skipped.
HtmlDocument parseHtml(std::string_view html);

// What Page::create throws for a page whose fixed environment ran past its own time budget.
class PageEnvironmentTimedOut : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Page : public std::enable_shared_from_this<Page> {
public:
    // A page for the document at `url` ("about:blank" for an empty one). The environment is ready at once, so
    // scripts can be evaluated before (or without) loading any document. The host is not owned; close() (or the
    // page's end) detaches it. A page without its environment is refused, never shown half made: this throws
    // std::bad_alloc, logged, when the page's script engine cannot be made or ran out of memory while its environment
    // was set up (ScriptEngine), the process's own trouble; and PageEnvironmentTimedOut, logged, when the environment
    // ran past its own time budget (ScriptEngine::environmentTimeLimit(); the budget set for page scripts does not
    // bound it), which is no trouble of the process's.
    static std::shared_ptr<Page> create(std::string url, PageHost* host = nullptr);
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // Runs a document: sets the title, runs the scripts in document order (linked files are read relative to the
    // page's URL: "file:" URLs from disk, "http:" and "https:" URLs from the network, waiting for them; other
    // schemes cannot be fetched and are logged as failed), then the DOMContentLoaded handlers and the load handlers.
    // Meant to be called once per page.
    void load(std::string_view html);
    // What kept the document from loading whole (see the top of this file): the first error its scripts threw while it
    // loaded, or the linked script that could not be read. Nothing for a page that loaded whole.
    const std::optional<std::string>& loadError() const { return loadError_; }

    // Evaluates script text in the page (see ScriptEngine::run).
    ScriptResult evaluate(std::string_view script, std::string_view fileName = "eval");

    // One event of a finger (see the top of this file): `type` is "touchstart", "touchmove", "touchend",
    // "touchcancel", "mousedown", "mouseup" or "click", `client` the point in the viewport. Answers whether a
    // listener cancelled the event (preventDefault).
    bool dispatchPointerEvent(std::string_view type, int identifier, Point client);
    // Moves the page under the view: `offset` is the page's point at the view's top left. A change fires "scroll".
    void setScrollPosition(Point offset);
    Point scrollPosition() const { return scroll_; }
    // The size the page's layout gives (0 along an axis where nothing gives one).
    Size contentSize();
    // Tells the host when a script changed the layout since the last call (pageLayoutChanged). The page calls it after
    // its own scripts; the web view after drawing a frame.
    void reportLayoutChange();

    // The document's URL (location.href).
    const std::string& url() const { return url_; }
    // Changes the URL without a new document (a navigation within the page, such as to a fragment).
    void setURL(std::string url) { url_ = std::move(url); }
    // document.title as the page has it now.
    std::string title();
    // Every message the page passed to alert(), in order.
    const std::vector<std::string>& alerts() const { return alerts_; }
    // Timers the page has set and that have not fired (one-shot) or been cleared.
    std::size_t pendingTimers() const { return timers_.size(); }

    // Stops the page's timers and detaches the host: the page no longer reaches anything outside itself. Evaluation
    // still works.
    void close();
    bool closed() const { return closed_; }

    ScriptEngine& engine() { return *engine_; }
    // The page's canvases and its frames (canvas.h).
    PageCanvases& canvases() { return *canvases_; }

private:
    Page(std::string url, PageHost* host);
    // Sets up the page's environment; false (logged) when it could not be set up whole.
    // Sets up the environment: ok, or the failure that stopped it.
    ScriptResult install();
    void runScript(std::string_view code, std::string_view fileName);
    void reportError(const std::string& description);
    ScriptValue storage(std::span<const ScriptValue> arguments);
    ScriptValue timer(std::span<const ScriptValue> arguments);
    void fireTimer(int id);
    void control(std::string_view command, const ScriptValue& argument = {});

    std::string url_;
    PageHost* host_;
    bool closed_ = false;
    bool loading_ = false;  // load() is running its document
    std::optional<std::string> loadError_;
    bool layoutChanged_ = false;  // a script changed a box or the tree since the host last heard of it
    Point scroll_;
    std::unique_ptr<ScriptEngine> engine_;
    std::unique_ptr<LocalStorage> storage_;
    std::unique_ptr<PageCanvases> canvases_;
    std::map<int, std::shared_ptr<Timer>> timers_;
    std::vector<std::string> alerts_;
};

}  // namespace platform
