/*
 * Runs the scripts of a web page in a script engine, against a window, document and localStorage
 * that are themselves written in script. HTML text is scanned only for its title, scripts and body
 * onload, which Page::load then runs in document order. Script reaches native code through the
 * __page_ functions that Page::install defines, and native code calls back into the functions
 * script has kept: control, timer, scroll and pointer. Script that may move boxes just sets
 * layoutChanged_, and the native entry points tell the host once the script has returned. After
 * close() the host hears nothing more and no timer starts.
 */
#include "platform/web/page.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/net/url_connection.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/canvas.h"
#include "platform/web/local_storage.h"
#include "platform/web/web_url.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>

namespace platform {

namespace {

// The browser environment, written in script. It picks up the page's native functions (defined just before it
// runs), hides them from the page and builds window, document, location, console, timers and localStorage on top.
constexpr const char* kEnvironment = R"JS(
(function (global) {
    var native = {
        log: global.__page_log, alert: global.__page_alert, navigate: global.__page_navigate,
        url: global.__page_url, storage: global.__page_storage, timer: global.__page_timer,
        layout: global.__page_layout, error: global.__page_error
    };
    var keep = global.__page_keep;
    var names = ['__page_log', '__page_alert', '__page_navigate', '__page_url', '__page_storage', '__page_timer',
                 '__page_layout', '__page_keep', '__page_error'];
    for (var n = 0; n < names.length; n++) delete global[names[n]];

    function hidden(object, name, value) {
        Object.defineProperty(object, name, { value: value, writable: true, configurable: true, enumerable: false });
    }
    function describe(e) {
        var text = String(e);
        if (e && typeof e === 'object' && typeof e.lineNumber === 'number' && e.fileName)
            text += ' (' + e.fileName + ':' + e.lineNumber + ')';
        return text;
    }
    function report(e) { native.error(describe(e)); }

    // ---- Events ----
    // One dispatch for every event: the capture phase from the window down to the target's parent, the target, then
    // (for an event that bubbles) back up through its ancestors to the document and the window. An element's path
    // leads to the document only while it is attached to it.
    function listenerOptions(options) {
        return typeof options === 'boolean' ? options : !!(options && typeof options === 'object' && options.capture);
    }
    function addEventListener(type, listener, options) {
        if (typeof listener !== 'function' && !(listener && typeof listener.handleEvent === 'function')) return;
        if (!this.__listeners) hidden(this, '__listeners', {});
        var capture = listenerOptions(options);
        var list = this.__listeners[type] || (this.__listeners[type] = []);
        for (var i = 0; i < list.length; i++) if (list[i].listener === listener && list[i].capture === capture) return;
        list.push({ listener: listener, capture: capture });
    }
    function removeEventListener(type, listener, options) {
        var list = this.__listeners && this.__listeners[type], capture = listenerOptions(options);
        if (!list) return;
        for (var i = 0; i < list.length; i++) {
            if (list[i].listener === listener && list[i].capture === capture) { list.splice(i, 1); return; }
        }
    }
    function eventPath(target) {
        var path = [];
        if (target === global) return path;
        if (target !== document) {
            var node = target.parentNode, top = target;
            for (; node; node = node.parentNode) { path.push(node); top = node; }
            if (top !== documentElement) return path;
            path.push(document);
        }
        path.push(global);
        return path;
    }
    var CAPTURING = 1, AT_TARGET = 2, BUBBLING = 3;
    // Dispatches an event of `type` at `target`; `init` may say bubbles and cancelable and carries the event's other
    // fields. Answers false when a listener cancelled it (preventDefault on a cancelable event).
    function dispatch(target, type, init) {
        init = init || {};
        var stopped = false, stoppedNow = false;
        var event = { type: type, target: target, currentTarget: null, eventPhase: 0, bubbles: !!init.bubbles,
                      cancelable: !!init.cancelable, defaultPrevented: false };
        for (var key in init) if (init.hasOwnProperty(key) && !(key in event)) event[key] = init[key];
        event.preventDefault = function () { if (event.cancelable) event.defaultPrevented = true; };
        event.stopPropagation = function () { stopped = true; };
        event.stopImmediatePropagation = function () { stopped = stoppedNow = true; };
        function invoke(node, phase) {
            var handlers = [], handler = phase !== CAPTURING ? node['on' + type] : null;
            if (typeof handler === 'function') handlers.push({ listener: handler, property: true });
            var list = node.__listeners && node.__listeners[type];
            for (var i = 0; list && i < list.length; i++) {
                if (phase === AT_TARGET || list[i].capture === (phase === CAPTURING)) handlers.push(list[i]);
            }
            event.currentTarget = node;
            event.eventPhase = phase;
            for (var h = 0; h < handlers.length && !stoppedNow; h++) {
                var entry = handlers[h];
                if (!entry.property && node.__listeners[type].indexOf(entry) < 0) continue;  // removed meanwhile
                try {
                    var result = typeof entry.listener === 'function' ? entry.listener.call(node, event)
                                                                       : entry.listener.handleEvent(event);
                    if (entry.property && result === false) event.preventDefault();
                } catch (e) { report(e); }
            }
        }
        var path = eventPath(target);
        for (var c = path.length - 1; c >= 0 && !stopped; c--) invoke(path[c], CAPTURING);
        if (!stopped) invoke(target, AT_TARGET);
        for (var b = 0; event.bubbles && b < path.length && !stopped; b++) invoke(path[b], BUBBLING);
        event.currentTarget = null;
        event.eventPhase = 0;
        return !event.defaultPrevented;
    }

    // ---- Timers ----
    var timers = {}, nextTimer = 1;
    function startTimer(callback, delay, args, repeat) {
        var id = nextTimer++;
        timers[id] = { callback: callback, args: args, repeat: repeat };
        native.timer(repeat ? 'interval' : 'timeout', id, Number(delay) || 0);
        return id;
    }
    function clearTimer(id) {
        id = Number(id);
        if (timers[id]) { delete timers[id]; native.timer('cancel', id); }
    }
    keep('timer', function (id) {
        var timer = timers[id];
        if (!timer) return;
        if (!timer.repeat) delete timers[id];
        try {
            if (typeof timer.callback === 'function') timer.callback.apply(global, timer.args);
            else (0, eval)(String(timer.callback));
        } catch (e) { report(e); }
    });
    global.setTimeout = function (callback, delay) {
        return startTimer(callback, delay, Array.prototype.slice.call(arguments, 2), false);
    };
    global.setInterval = function (callback, delay) {
        return startTimer(callback, delay, Array.prototype.slice.call(arguments, 2), true);
    };
    global.clearTimeout = clearTimer;
    global.clearInterval = clearTimer;

    // ---- Location ----
    function navigate(url, source) { native.navigate(String(url), source); }
    var urlPattern = /^([A-Za-z][A-Za-z0-9+.\-]*:)?(?:\/\/([^\/?#]*))?([^?#]*)(\?[^#]*)?(#.*)?$/;
    function urlPart(index) { var m = urlPattern.exec(native.url()); return (m && m[index]) || ''; }
    function hostPart(index) {
        var m = /^(?:[^@]*@)?(\[[^\]]*\]|[^:]*)(?::(.*))?$/.exec(urlPart(2));
        return (m && m[index]) || '';
    }
    var location = {};
    Object.defineProperty(location, 'href', {
        get: function () { return native.url(); }, set: function (v) { navigate(v, 'location'); }, enumerable: true });
    var parts = { protocol: function () { return urlPart(1); },
                  host: function () { return urlPart(2).replace(/^[^@]*@/, ''); },
                  hostname: function () { return hostPart(1); }, port: function () { return hostPart(2); },
                  pathname: function () { return urlPart(3); }, search: function () { return urlPart(4); },
                  hash: function () { return urlPart(5); } };
    for (var p in parts) Object.defineProperty(location, p, { get: parts[p], enumerable: true });
    hidden(location, 'assign', function (url) { navigate(url, 'location'); });
    hidden(location, 'replace', function (url) { navigate(url, 'location'); });
    hidden(location, 'reload', function () { navigate(native.url(), 'location'); });
    hidden(location, 'toString', function () { return native.url(); });
    Object.defineProperty(global, 'location', {
        get: function () { return location; }, set: function (v) { navigate(v, 'location'); }, enumerable: true });

    // ---- Styles ----
    // An element's style is a plain object, except for the properties that place boxes on the page: a change of one
    // of those (and any change of the document's tree) tells the page that its layout may have changed.
    var LAYOUT_PROPERTIES = ['position', 'left', 'top', 'width', 'height', 'display', 'visibility'];
    function Style() { hidden(this, '__values', {}); }
    LAYOUT_PROPERTIES.forEach(function (name) {
        Object.defineProperty(Style.prototype, name, {
            get: function () { return this.__values.hasOwnProperty(name) ? this.__values[name] : ''; },
            set: function (v) {
                v = String(v);
                if (this.__values[name] === v) return;
                this.__values[name] = v;
                native.layout();
            },
            enumerable: true, configurable: true });
    });

    // ---- Elements ----
    var documentElement;
    function isConnected(node) {
        for (; node; node = node.parentNode) if (node === documentElement) return true;
        return false;
    }
    function loadFrame(frame) {
        navigate(frame.src, 'frame');
        startTimer(function () { dispatch(frame, 'load'); }, 0, [], false);
    }
    function attached(node) {
        if (node.__tag === 'iframe' && node.src) loadFrame(node);
        var children = node.childNodes.slice();
        for (var i = 0; i < children.length; i++) if (children[i].parentNode === node) attached(children[i]);
    }
    function Element(tag) {
        tag = String(tag).toLowerCase();
        hidden(this, '__tag', tag);
        hidden(this, '__attributes', {});
        this.tagName = this.nodeName = tag.toUpperCase();
        this.nodeType = 1;
        this.id = '';
        this.className = '';
        this.style = new Style();
        this.childNodes = [];
        this.parentNode = null;
        if (tag === 'iframe') {
            var element = this, src = '';
            Object.defineProperty(this, 'src', {
                get: function () { return src; },
                set: function (v) {
                    src = String(v);
                    element.__attributes.src = src;
                    if (src && isConnected(element)) loadFrame(element);
                },
                enumerable: true });
        }
    }
    Element.prototype.insertBefore = function (child, reference) {
        if (!(child instanceof Element)) throw new TypeError('the argument is not an element');
        for (var n = this; n; n = n.parentNode)
            if (n === child) throw new Error('HierarchyRequestError: an element cannot contain itself');
        if (reference !== null && reference !== undefined && this.childNodes.indexOf(reference) < 0)
            throw new Error('NotFoundError: the reference element is not a child of this element');
        if (child.parentNode) child.parentNode.removeChild(child);
        var index = reference ? this.childNodes.indexOf(reference) : -1;
        if (index < 0) this.childNodes.push(child); else this.childNodes.splice(index, 0, child);
        child.parentNode = this;
        if (isConnected(this)) attached(child);
        native.layout();
        return child;
    };
    Element.prototype.appendChild = function (child) { return this.insertBefore(child, null); };
    Element.prototype.removeChild = function (child) {
        var index = this.childNodes.indexOf(child);
        if (index < 0) throw new Error('NotFoundError: the element is not a child of this element');
        this.childNodes.splice(index, 1);
        child.parentNode = null;
        native.layout();
        return child;
    };
    Element.prototype.setAttribute = function (name, value) {
        name = String(name).toLowerCase();
        value = String(value);
        if (name === 'id') this.id = value;
        else if (name === 'class') this.className = value;
        else if (name === 'src' && this.__tag === 'iframe') { this.src = value; return; }
        this.__attributes[name] = value;
    };
    Element.prototype.getAttribute = function (name) {
        name = String(name).toLowerCase();
        if (name === 'id') return this.id;
        if (name === 'class') return this.className;
        return this.__attributes.hasOwnProperty(name) ? this.__attributes[name] : null;
    };
    Element.prototype.removeAttribute = function (name) {
        name = String(name).toLowerCase();
        if (name === 'id') this.id = '';
        else if (name === 'class') this.className = '';
        delete this.__attributes[name];
    };
    Element.prototype.addEventListener = addEventListener;
    Element.prototype.removeEventListener = removeEventListener;

    function findById(node, id) {
        if (node.id === id) return node;
        for (var i = 0; i < node.childNodes.length; i++) {
            var found = findById(node.childNodes[i], id);
            if (found) return found;
        }
        return null;
    }

    // ---- Document ----
    documentElement = new Element('html');
    var head = new Element('head'), body = new Element('body');
    documentElement.appendChild(head);
    documentElement.appendChild(body);
    var cookies = {};
    var document = {
        nodeType: 9, title: '', readyState: 'complete', domain: hostPart(1),
        documentElement: documentElement, head: head, body: body,
        createElement: function (tag) { return new Element(tag); },
        getElementById: function (id) { return findById(documentElement, String(id)); },
        addEventListener: addEventListener, removeEventListener: removeEventListener
    };
    Object.defineProperty(document, 'location', {
        get: function () { return location; }, set: function (v) { navigate(v, 'location'); }, enumerable: true });
    Object.defineProperty(document, 'URL', { get: function () { return native.url(); }, enumerable: true });
    Object.defineProperty(document, 'cookie', {
        get: function () {
            var list = [];
            for (var name in cookies) list.push(name ? name + '=' + cookies[name] : cookies[name]);
            return list.join('; ');
        },
        set: function (v) {
            var pieces = String(v).split(';');
            var pair = pieces[0], eq = pair.indexOf('=');
            var name = eq < 0 ? '' : pair.substring(0, eq).trim();
            var value = (eq < 0 ? pair : pair.substring(eq + 1)).trim();
            for (var i = 1; i < pieces.length; i++) {
                var m = /^\s*max-age\s*=\s*(-?\d+)\s*$/i.exec(pieces[i]);
                if (m && Number(m[1]) <= 0) { delete cookies[name]; return; }
            }
            cookies[name] = value;
        },
        enumerable: true });

    // ---- Window ----
    global.window = global;
    global.self = global;
    global.document = document;
    global.addEventListener = addEventListener;
    global.removeEventListener = removeEventListener;
    global.alert = function (message) { native.alert(arguments.length ? String(message) : ''); };
    function logger() {
        return function () {
            var texts = [];
            for (var i = 0; i < arguments.length; i++) texts.push(String(arguments[i]));
            native.log(texts.join(' '));
        };
    }
    global.console = { log: logger(), info: logger(), warn: logger(), error: logger(), debug: logger() };

    // ---- localStorage ----
    var storage = {};
    hidden(storage, 'getItem', function (key) { return native.storage('get', String(key)); });
    hidden(storage, 'setItem', function (key, value) { native.storage('set', String(key), String(value)); });
    hidden(storage, 'removeItem', function (key) { native.storage('remove', String(key)); });
    hidden(storage, 'clear', function () { native.storage('clear'); });
    hidden(storage, 'key', function (index) { return native.storage('key', Number(index)); });
    Object.defineProperty(storage, 'length', { get: function () { return native.storage('length'); } });
    global.localStorage = new Proxy(storage, {
        get: function (target, key) {
            if (typeof key !== 'string' || key in target) return target[key];
            var value = native.storage('get', key);
            return value === null ? undefined : value;
        },
        set: function (target, key, value) {
            if (typeof key !== 'string' || key in target) return false;
            native.storage('set', key, String(value));
            return true;
        },
        deleteProperty: function (target, key) {
            if (typeof key === 'string' && !(key in target)) native.storage('remove', key);
            return true;
        },
        has: function (target, key) {
            return key in target || (typeof key === 'string' && native.storage('get', key) !== null);
        }
    });

    // ---- Control from the native side ----
    keep('control', function (command, argument) {
        if (command === 'title') document.title = argument;
        else if (command === 'loading') document.readyState = 'loading';
        else if (command === 'interactive') {
            document.readyState = 'interactive';
            dispatch(document, 'DOMContentLoaded', { bubbles: true });
        } else if (command === 'complete') {
            document.readyState = 'complete';
            dispatch(global, 'load');
        } else if (command === 'bodyOnload') {
            global.onload = (0, eval)('(function (event) {\n' + argument + '\n})');
        }
    });

    // ---- Scrolling ----
    // Where the view shows the page: the page's point at the view's top left. The web view moves it.
    var scroll = { x: 0, y: 0 };
    function scrollGetter(axis) { return function () { return scroll[axis]; }; }
    Object.defineProperty(global, 'scrollX', { get: scrollGetter('x'), enumerable: true, configurable: true });
    Object.defineProperty(global, 'pageXOffset', { get: scrollGetter('x'), enumerable: true, configurable: true });
    Object.defineProperty(global, 'scrollY', { get: scrollGetter('y'), enumerable: true, configurable: true });
    Object.defineProperty(global, 'pageYOffset', { get: scrollGetter('y'), enumerable: true, configurable: true });
    keep('scroll', function (x, y) {
        if (x === scroll.x && y === scroll.y) return;
        scroll.x = x;
        scroll.y = y;
        dispatch(document, 'scroll', { bubbles: true });
    });

    // ---- A finger on the page ----
    // The element under a point: what the canvas environment finds there (helpers.elementAt), else the body while it
    // is attached, else the document's element.
    var helpers = { hidden: hidden, report: report, describe: describe, layoutChanged: function () { native.layout(); } };
    function elementAt(pageX, pageY, clientX, clientY) {
        var found = helpers.elementAt ? helpers.elementAt(pageX, pageY, clientX, clientY) : null;
        return found || (document.body && isConnected(document.body) ? document.body : documentElement);
    }
    function touchList(items) {
        hidden(items, 'item', function (index) { return this[index] || null; });
        return items;
    }
    var touchTargets = {};
    // One event of a finger at a point of the viewport. A touch event goes to the element its touch started on
    // (found at touchstart) and carries the touch in `changedTouches` (and in `touches` until it ends); a mouse event
    // goes to the element under the point. Answers "prevented" when a listener cancelled it.
    keep('pointer', function (type, identifier, clientX, clientY) {
        var pageX = clientX + scroll.x, pageY = clientY + scroll.y, target, init;
        if (type.lastIndexOf('touch', 0) === 0) {
            if (type === 'touchstart' || !touchTargets[identifier])
                touchTargets[identifier] = elementAt(pageX, pageY, clientX, clientY);
            target = touchTargets[identifier];
            var ended = type === 'touchend' || type === 'touchcancel';
            if (ended) delete touchTargets[identifier];
            var touch = { identifier: identifier, target: target, clientX: clientX, clientY: clientY, pageX: pageX,
                          pageY: pageY, screenX: clientX, screenY: clientY };
            init = { bubbles: true, cancelable: type !== 'touchcancel', detail: 0,
                     touches: touchList(ended ? [] : [touch]), targetTouches: touchList(ended ? [] : [touch]),
                     changedTouches: touchList([touch]) };
        } else {
            target = elementAt(pageX, pageY, clientX, clientY);
            init = { bubbles: true, cancelable: true, detail: 1, button: 0, buttons: type === 'mousedown' ? 1 : 0,
                     clientX: clientX, clientY: clientY, pageX: pageX, pageY: pageY, screenX: clientX,
                     screenY: clientY };
        }
        return dispatch(target, type, init) ? '' : 'prevented';
    });

    // For the page's other environment scripts (the canvas), which take it and delete it.
    hidden(global, '__page_helpers', helpers);
})(this);
)JS";

// Shortest repeat time of an interval, applied in Page::timer. A repeat time of 0 marks a one-shot
// timer there and in fireTimer, so without this floor setInterval(f, 0) would fire just once.
constexpr double kMinimumInterval = 0.004;  // seconds

// ---- HTML reading ----

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, and bytes of multi-byte UTF-8 characters are negative where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Gives the index of the first match at or after `from`, or npos. Both sides are lowered byte by
// byte during the comparison, so "</script" also finds "</SCRIPT", and the index belongs to the
// unchanged text.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.empty()) return from;
    // The needle's length is added to i, not subtracted from text.size(), because the unsigned
    // subtraction would wrap round when the text is shorter than the needle.
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && std::tolower(static_cast<unsigned char>(text[i + k])) ==
                                        std::tolower(static_cast<unsigned char>(needle[k])))
            ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

// Zero, the surrogates D800 to DFFF and values past 10FFFF become U+FFFD before encoding. A
// reference such as &#0; or &#xD800; thus cannot put a NUL or an invalid UTF-8 sequence into a
// title or an attribute value.
void appendCodePoint(std::string& out, std::uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    appendUtf8(out, cp);
}

// Decodes the character references a title or an attribute value is likely to hold: the five XML entities,
// &nbsp; and numeric references. Anything else stays as written.
std::string decodeEntities(std::string_view text) {
    // Names are matched in exact case, so &AMP; stays as written. The no-break space is the UTF-8
    // pair C2 A0, which collapseWhitespace does not count as white space, so it survives in a
    // title.
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        std::size_t semicolon = text.find(';', i);
        // Without a semicolon at most 10 bytes further on, the ampersand is plain text. In
        // &#x10FFFF; the distance is 9, so the highest code point fits, with room for one leading
        // zero.
        if (semicolon == std::string_view::npos || semicolon - i > 10) {
            out += text[i++];
            continue;
        }
        std::string_view name = text.substr(i + 1, semicolon - i - 1);
        bool done = false;
        // The size test guards the read of name[1]. "&#;" has the one-character name "#", so it
        // goes to the named entities, matches none and stays as written.
        if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t cp = 0;
            // A reference without digits, such as "&#x;", is refused here, because the loop below
            // would not run and would leave cp at 0.
            bool valid = !digits.empty();
            for (char c : digits) {
                // Letters count as digits only in a hexadecimal reference, where 'a' and 'A' both
                // give 10. In a decimal one they give -1, which rejects the whole reference.
                int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : hex && std::isxdigit(static_cast<unsigned char>(c))
                            ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                            : -1;
                // Testing cp before it is multiplied keeps it within 32 bits: the largest value
                // let through, 0x10FFFF, grows to at most 0x10FFFFF. A number that passes the
                // limit with its last digit, such as &#x110000;, is still valid here and becomes
                // U+FFFD in appendCodePoint.
                if (d < 0 || cp > 0x10FFFF) {
                    valid = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
            }
            if (valid) {
                appendCodePoint(out, cp);
                done = true;
            }
        } else {
            for (auto [entity, replacement] : kNamed)
                if (name == entity) {
                    out += replacement;
                    done = true;
                    break;
                }
        }
        // A decoded reference is stepped over as a whole and its output is not scanned again, so
        // "&amp;lt;" gives "&lt;" and not "<". Otherwise just the ampersand is copied, and the
        // scan goes on with the character after it, where another reference may start.
        if (done) {
            i = semicolon + 1;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string collapseWhitespace(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            // White space is only remembered here, and one space is written when the next other
            // character arrives. Leading white space leaves the flag false because `out` is still
            // empty, and trailing white space finds no character to follow it, so "  a   b "
            // becomes "a b".
            space = !out.empty();
        } else {
            if (space) out += ' ';
            space = false;
            out += c;
        }
    }
    return out;
}

// What readTag found at a '<'. When the name is empty, `end` is 0 and not a position to go on
// from, so callers must test the name first.
struct Tag {
    std::string name;  // lower case; empty when this is no tag
    bool closing = false;
    std::map<std::string, std::string> attributes;  // names lower case, values decoded
    std::size_t end = 0;                            // index after '>'
};

// Reads the tag that starts at `at` (text[at] == '<').
Tag readTag(std::string_view text, std::size_t at) {
    Tag tag;
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '/') {
        tag.closing = true;
        ++i;
    }
    std::size_t nameStart = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-')) ++i;
    // A name has to start with a letter. "<!DOCTYPE" stops at the '!' with no name at all, and
    // "<3" has a name that starts with a digit, so both give an empty Tag. The first test also
    // makes sure that nameStart lies inside the text before it is read.
    if (i == nameStart || !std::isalpha(static_cast<unsigned char>(text[nameStart]))) return {};
    tag.name = lowerAscii(text.substr(nameStart, i - nameStart));
    // Each pass skips white space and slashes, then either ends the tag at '>' or reads one
    // attribute. A slash counts as a separator here, so "<br/>" and "<br>" give the same result.
    while (i < text.size()) {
        while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '/')) ++i;
        if (i >= text.size()) break;
        if (text[i] == '>') {
            tag.end = i + 1;
            return tag;
        }
        std::size_t attributeStart = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '=' &&
               text[i] != '>' && text[i] != '/')
            ++i;
        if (i == attributeStart) {  // a stray '=' or the like
            // The index has to move on here. The same character would otherwise end the next name
            // at once as well, and the loop would not finish.
            ++i;
            continue;
        }
        std::string name = lowerAscii(text.substr(attributeStart, i - attributeStart));
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::string value;
        // An attribute without '=' is stored with an empty value, so a lookup still finds it.
        // White space on either side of the '=' is accepted.
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                // Only the same quote character ends a quoted value. A '>' or the other kind of
                // quote can therefore be part of it, as in onload="if (a > b) go('x')".
                char quote = text[i++];
                std::size_t close = text.find(quote, i);
                // An unclosed quote makes the rest of the text the value. The index then ends one
                // past the text's length, which the loop condition takes as the end, and the tag
                // gets text.size() as its end.
                if (close == std::string_view::npos) close = text.size();
                value = decodeEntities(text.substr(i, close - i));
                i = close + 1;
            } else {
                // An unquoted value ends at white space or '>', but not at a slash, so
                // src=js/main.js is read whole.
                std::size_t valueStart = i;
                while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '>') ++i;
                value = decodeEntities(text.substr(valueStart, i - valueStart));
            }
        }
        // emplace leaves an existing entry alone, so when an attribute is repeated in a tag its
        // first value counts.
        tag.attributes.emplace(std::move(name), std::move(value));
    }
    tag.end = text.size();  // unterminated tag: runs to the end of the text
    return tag;
}

// Decides whether the content of a script element is run. A type attribute settles the matter when
// there is one, language is looked at only without it, and a script with neither is run. A type
// outside the list, such as "module" or "application/json", keeps the script from being collected.
bool isJavaScriptType(const Tag& tag) {
    auto type = tag.attributes.find("type");
    if (type != tag.attributes.end()) {
        std::string value = lowerAscii(trimWhitespace(type->second));
        if (value.empty()) return true;
        std::size_t semicolon = value.find(';');
        // Parameters are cut off before the comparison, so "text/javascript; charset=utf-8" is
        // compared as "text/javascript". Without a semicolon the position is npos, and substr
        // keeps the whole value.
        value = trimWhitespace(value.substr(0, semicolon));
        static constexpr std::string_view kTypes[] = {
            "text/javascript", "application/javascript", "application/x-javascript", "text/ecmascript",
            "application/ecmascript", "text/jscript", "text/x-javascript", "text/javascript1.0",
            "text/javascript1.1", "text/javascript1.2", "text/javascript1.3", "text/javascript1.4",
            "text/javascript1.5"};
        return std::find(std::begin(kTypes), std::end(kTypes), value) != std::end(kTypes);
    }
    auto language = tag.attributes.find("language");
    if (language != tag.attributes.end()) {
        std::string value = lowerAscii(trimWhitespace(language->second));
        // The prefix test also takes versioned names such as "javascript1.5". An empty attribute
        // counts as JavaScript, as it does for type.
        return value.empty() || value.starts_with("javascript") || value == "jscript" || value == "ecmascript";
    }
    return true;
}

std::size_t lineAt(std::string_view text, std::size_t index) {
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(index), '\n'));
}

// Gives the text of a string or an object and an empty string for other kinds. The environment
// script passes messages, addresses, keys and values through String() before they get here, so the
// number 5 arrives as "5".
std::string describeValue(const ScriptValue& value) {
    return value.isString() || value.kind() == ScriptValue::Kind::Object ? value.text() : std::string();
}

}  // namespace

// Goes through the text once from left to right and builds no element tree. `i` is where the scan
// resumes, and it moves forward on every pass. Comments and the contents of script, title, style
// and textarea are jumped over as a whole, so what looks like a tag inside them is not read as
// one.
HtmlDocument parseHtml(std::string_view html) {
    HtmlDocument document;
    bool haveTitle = false;
    std::size_t i = 0;
    while (i < html.size()) {
        std::size_t open = html.find('<', i);
        if (open == std::string_view::npos) break;
        if (html.substr(open, 4) == "<!--") {
            // The search starts after the four opening characters, so "<!-->" does not close
            // itself with its own dashes. A comment that is not closed hides the rest of the text.
            std::size_t close = html.find("-->", open + 4);
            i = close == std::string_view::npos ? html.size() : close + 3;
            continue;
        }
        Tag tag = readTag(html, open);
        if (tag.name.empty()) {
            // This '<' is plain text, as in "a < b", or starts something like a doctype. Moving on
            // by one character lets the search find the next '<', even one directly behind it.
            i = open + 1;
            continue;
        }
        // rawText below starts reading at i, so i has to stand just after the start tag before
        // that lambda is called.
        i = tag.end;
        if (tag.closing) continue;
        // Returns the text between the start tag and its closing tag, with the index where it
        // begins, and moves i past the closing tag. The closer is given without its '>' so that
        // "</script >" is found too. If there is no closing tag, the content runs to the end of
        // the text and the scan is over.
        auto rawText = [&](std::string_view closer) {
            std::size_t close = findIgnoringCase(html, closer, i);
            std::string_view content = html.substr(i, close == std::string_view::npos ? std::string_view::npos : close - i);
            std::size_t contentStart = i;
            if (close == std::string_view::npos) {
                i = html.size();
            } else {
                std::size_t gt = html.find('>', close);
                i = gt == std::string_view::npos ? html.size() : gt + 1;
            }
            return std::pair{content, contentStart};
        };
        if (tag.name == "script") {
            auto [content, start] = rawText("</script");
            // The type is tested only after rawText has moved past the content. A template or data
            // block that is not JavaScript is thus skipped whole, and tags inside it are not taken
            // for the page's own.
            if (!isJavaScriptType(tag)) continue;
            HtmlScript script;
            auto src = tag.attributes.find("src");
            // With a src attribute the element's own content is ignored, even when the src is
            // empty. The line noted is that of the tag, since the code has its own line numbers.
            if (src != tag.attributes.end()) {
                script.kind = HtmlScript::Kind::Linked;
                script.src = trimWhitespace(src->second);
                script.line = lineAt(html, open);
            } else {
                script.kind = HtmlScript::Kind::Inline;
                script.code = std::string(content);
                script.line = lineAt(html, start);
            }
            document.scripts.push_back(std::move(script));
        } else if (tag.name == "title") {
            auto [content, start] = rawText("</title");
            (void)start;
            // Only the first title counts, even when it is empty. Later ones have still been read
            // by rawText, so their content is not scanned for tags.
            if (!haveTitle) {
                document.title = collapseWhitespace(decodeEntities(content));
                haveTitle = true;
            }
        } else if (tag.name == "style" || tag.name == "textarea") {
            // The content is dropped, and the call is made just to move i. Without it, a
            // "<script>" shown as text in a textarea would be collected and run.
            rawText(tag.name == "style" ? "</style" : "</textarea");
        } else if (tag.name == "body") {
            // The handler is queued at the place of its body tag. Scripts above the tag run before
            // it is installed, and scripts below it run after.
            auto onload = tag.attributes.find("onload");
            if (onload != tag.attributes.end()) {
                HtmlScript script;
                script.kind = HtmlScript::Kind::BodyOnload;
                script.code = onload->second;
                script.line = lineAt(html, open);
                document.scripts.push_back(std::move(script));
            }
        }
    }
    return document;
}

// ---- Page ----

Page::Page(std::string url, PageHost* host)
    : url_(std::move(url)), host_(host), engine_(std::make_unique<ScriptEngine>()) {}

// Sets the page up completely before handing it out, so callers get either a page with a working
// environment or an exception. The shared_ptr has to own the page before script can run, because
// the page's functions use shared_from_this() and weak_from_this().
std::shared_ptr<Page> Page::create(std::string url, PageHost* host) {
    std::shared_ptr<Page> page(new Page(std::move(url), host));
    const ScriptResult installed = page->install();
    if (installed.ok) return page;
    // Only a failure to allocate is the process's own trouble; the fixed environment stopped for time is said as time.
    if (installed.timedOut) {
        throw PageEnvironmentTimedOut(format("the page's environment ran past its time budget of %g s",
                                             ScriptEngine::environmentTimeLimit()));
    }
    throw std::bad_alloc();
}

// The page may have been closed before. A second close() finds no host and no timers, so it
// changes nothing.
Page::~Page() { close(); }

// The order here is fixed. The native functions must exist before the environment script runs,
// because it picks them up from the global object at its start and deletes them there. The
// canvases come last, since the environment leaves __page_helpers for them. The functions capture
// a plain `this`, as the page owns the engine that calls them.
ScriptResult Page::install() {
    ScriptEngine& engine = *engine_;
    engine.defineFunction("__page_log", [](std::span<const ScriptValue> arguments) {
        logEvent("console", arguments.empty() ? std::string() : describeValue(arguments[0]));
        return ScriptValue();
    });
    engine.defineFunction("__page_error", [this](std::span<const ScriptValue> arguments) {
        reportError(arguments.empty() ? std::string() : describeValue(arguments[0]));
        return ScriptValue();
    });
    engine.defineFunction("__page_alert", [this](std::span<const ScriptValue> arguments) {
        std::string message = arguments.empty() ? std::string() : describeValue(arguments[0]);
        // The message is recorded even when the page has no host, and before the host is told, so
        // a host that closes the page in its callback loses nothing.
        alerts_.push_back(message);
        logEvent("alert", message);
        if (host_) host_->pageAlerts(*this, message);
        return ScriptValue();
    });
    engine.defineFunction("__page_navigate", [this](std::span<const ScriptValue> arguments) {
        std::string url = arguments.empty() ? std::string() : describeValue(arguments[0]);
        // Script passes "frame" when an iframe gets an address and "location" for the other
        // navigations. A call without a second argument counts as a location change.
        auto source = arguments.size() > 1 && arguments[1].text() == "frame" ? PageHost::NavigationSource::Frame
                                                                              : PageHost::NavigationSource::Location;
        // An address without a scheme, such as "next.html", is resolved against the page's own.
        // One with a scheme goes to the host as written.
        if (web::urlScheme(url).empty()) url = web::resolveURL(url_, url);
        if (host_ && !closed_) {
            // The host may react by closing the page and dropping its last reference to it. This
            // local reference keeps the object alive until the call has returned.
            auto keepAlive = shared_from_this();
            host_->pageNavigates(*this, url, source);
        }
        return ScriptValue();
    });
    engine.defineFunction("__page_url", [this](std::span<const ScriptValue>) { return ScriptValue(url_); });
    engine.defineFunction("__page_storage",
                          [this](std::span<const ScriptValue> arguments) { return storage(arguments); });
    engine.defineFunction("__page_timer", [this](std::span<const ScriptValue> arguments) { return timer(arguments); });
    engine.defineFunction("__page_layout", [this](std::span<const ScriptValue>) {
        // Setting a flag keeps this cheap, as a single script can change many boxes. The host
        // hears of them together when the native entry point calls reportLayoutChange().
        layoutChanged_ = true;
        return ScriptValue();
    });
    // Gives script the function with which it hands its own functions to the native side. What the
    // environment registers with keep('timer', ...) is what callKept("timer", ...) calls later.
    engine.defineKeeper("__page_keep");
    // The fixed environment is the platform's own script: its own time budget bounds it, not the one set for the page's
    // scripts. What stops it is the engine out of memory, or (never with a sound budget) that budget spent.
    ScriptResult installed = engine.run(kEnvironment, "environment", ScriptEngine::environmentTimeLimit());
    if (!installed.ok) {
        reportError("the page environment failed: " + installed.error);
        return installed;
    }
    // Lets the canvases turn a src into a file path. It is resolved against the page's address,
    // the way Page::load treats the src of a linked script.
    canvases_ = std::make_unique<PageCanvases>(engine, [this](const std::string& src) {
        return web::filePathFromURL(web::resolveURL(url_, src));
    });
    installed = canvases_->install();
    // A stopped engine is looked for first, whatever canvases_->install() answered. The result
    // then carries the engine's fatal message, and create() does not return the page.
    if (engine.stopped()) {
        logEvent("console", "the page's script engine stopped while it was set up: " + engine.fatalMessage());
        return {false, {}, "FatalError: " + engine.fatalMessage()};
    }
    return installed;
}

// Every error goes to the log, but loadError_ takes just the first one raised while load() is
// running. Errors from timers, pointer events or scrolling after that leave it as it is.
void Page::reportError(const std::string& description) {
    logEvent("console", "script error: " + description);
    if (loading_ && !loadError_) loadError_ = description;
}

// Sends one command to the script function kept as "control", which sets the title or readyState,
// installs the onload handler or dispatches a load event. Exceptions in the page's listeners are
// caught in script and arrive through __page_error. A failure seen here comes from the command
// itself, for example onload text that does not parse.
void Page::control(std::string_view command, const ScriptValue& argument) {
    ScriptValue arguments[] = {ScriptValue(command), argument};
    ScriptResult result = engine_->callKept("control", arguments);
    if (!result.ok) reportError(result.error);
}

// A script that fails is reported and the caller goes on, so an exception in one script does not
// keep the later ones from running.
void Page::runScript(std::string_view code, std::string_view fileName) {
    ScriptResult result = engine_->run(code, fileName);
    if (!result.ok) reportError(result.error);
}

// Takes the page through its stages: readyState is "loading" while the scripts run in document
// order, then DOMContentLoaded is dispatched as "interactive", then the window's load event as
// "complete". Script can alert or navigate, and the host may close the page in answer, so closed_
// is tested again between the steps.
void Page::load(std::string_view html) {
    // Holds the page until the function returns, because a host called from script may let go of
    // its last reference. The other entry points that run script for the host do the same.
    auto keepAlive = shared_from_this();
    loading_ = true;
    // Resets loading_ on every way out, the early returns and exceptions included. It is declared
    // after keepAlive and so destroyed before it, while the page that holds the flag still exists.
    struct LoadEnds {
        bool& loading;
        ~LoadEnds() { loading = false; }
    } loadEnds{loading_};
    HtmlDocument document = parseHtml(html);
    control("loading");
    // The whole text has been parsed by now, so even a script above the title element can read
    // document.title. It is set before the scripts run, so a title they assign is not overwritten.
    control("title", ScriptValue(document.title));
    for (const HtmlScript& script : document.scripts) {
        if (closed_) return;
        switch (script.kind) {
        case HtmlScript::Kind::Inline: {
            // Leading line breaks make the engine's line numbers those of the HTML text.
            std::string code(script.line - 1, '\n');
            code += script.code;
            runScript(code, url_);
            break;
        }
        case HtmlScript::Kind::Linked: {
            std::string scriptURL = web::resolveURL(url_, script.src);
            std::optional<std::filesystem::path> path = web::filePathFromURL(scriptURL);
            std::string scheme = web::urlScheme(scriptURL);
            // Begins as an error just so that it can be declared ahead of the branches. Each
            // branch that reaches the test below assigns it, and the one for unsupported addresses
            // leaves the switch before that.
            Result<Bytes> bytes = Error{};
            if (scheme == "http" || scheme == "https") {
                // Fetched before the document goes on, as a parser-blocking script is.
                URLLoadResult fetched = sendSynchronousRequest(URLRequest(scriptURL));
                // A failed transfer and a status outside 200 to 299 are both turned into an error,
                // so the body of a 404 answer is not run as script. The response is looked at only
                // when there was no transfer error.
                if (fetched.error)
                    bytes = fetched.error->error;
                else if (fetched.response->statusCode < 200 || fetched.response->statusCode > 299)
                    bytes = Error{kURLErrorDomain, kURLErrorBadServerResponse,
                                  "status " + std::to_string(fetched.response->statusCode)};
                else
                    bytes = std::move(fetched.data);
            } else if (!path) {
                logEvent("console", "Failed to load resource: " + scriptURL + " (unsupported URL)");
                // As in reportError(), the first problem of the load is the one kept. The break
                // leaves the switch and not the loop, so the next script still runs.
                if (!loadError_) loadError_ = "its script " + script.src + " could not be read: unsupported URL";
                break;
            } else {
                bytes = readFile(*path, kMaxPageFileLength);
            }
            if (!bytes) {
                logEvent("console", "Failed to load resource: " + scriptURL + " (" + bytes.error().message + ")");
                // The page goes on without the script, as a browser's would, but it is not the page it was written as.
                if (!loadError_) loadError_ = "its script " + script.src + " could not be read: " + bytes.error().message;
                break;
            }
            std::string_view code = bytes->view();
            // Drops a UTF-8 byte order mark, which is three bytes long and not part of the
            // program. `code` is a view into `bytes`, so `bytes` has to live until the script has
            // run.
            if (code.starts_with("\xEF\xBB\xBF")) code.remove_prefix(3);
            // The script runs under its own address, so its line numbers are right without
            // padding.
            runScript(code, scriptURL);
            break;
        }
        case HtmlScript::Kind::BodyOnload:
            // This only makes the text into window.onload, and it runs when "complete" dispatches
            // the load event. A later script that assigns window.onload replaces it.
            control("bodyOnload", ScriptValue(script.code));
            break;
        }
    }
    if (closed_) return;
    control("interactive");
    // A DOMContentLoaded listener can also lead to the page being closed, and a closed page gets
    // no load event.
    if (closed_) return;
    control("complete");
    reportLayoutChange();
}

// Runs a script on behalf of native code. Unlike runScript(), it leaves a failure to the caller in
// the result and does not log it or touch loadError_.
ScriptResult Page::evaluate(std::string_view script, std::string_view fileName) {
    auto keepAlive = shared_from_this();
    ScriptResult result = engine_->run(script, fileName);
    reportLayoutChange();
    return result;
}

// Takes the point in viewport coordinates, and script adds the scroll position to find the page's
// point: y 40 on a page scrolled down by 300 is 340. Answers true when a listener cancelled the
// event, which tells the caller to leave out its own default action.
bool Page::dispatchPointerEvent(std::string_view type, int identifier, Point client) {
    auto keepAlive = shared_from_this();
    ScriptValue arguments[] = {ScriptValue(type), ScriptValue(identifier), ScriptValue(client.x), ScriptValue(client.y)};
    ScriptResult result = engine_->callKept("pointer", arguments);
    if (!result.ok) reportError(result.error);
    reportLayoutChange();
    return result.text == "prevented";
}

void Page::setScrollPosition(Point offset) {
    if (offset == scroll_) return;
    auto keepAlive = shared_from_this();
    // Stored before the script runs. A scroll listener that makes the host set this same position
    // again then ends at the comparison above and does not dispatch another event.
    scroll_ = offset;
    ScriptValue arguments[] = {ScriptValue(offset.x), ScriptValue(offset.y)};
    ScriptResult result = engine_->callKept("scroll", arguments);
    if (!result.ok) reportError(result.error);
    reportLayoutChange();
}

// canvases_ is made by install(), so it is there on every page that create() returns.
Size Page::contentSize() { return canvases_->contentSize(); }

// Tells the host of all layout changes since the last report in one call. Without a host, or on a
// closed page, it does nothing.
void Page::reportLayoutChange() {
    if (!layoutChanged_ || closed_ || !host_) return;
    // Cleared before the host is called. If the host runs script that changes the layout again,
    // the flag is set anew and that change is reported too.
    layoutChanged_ = false;
    auto keepAlive = shared_from_this();
    host_->pageLayoutChanged(*this);
}

// Asks the script side each time, because a script can assign document.title at any moment and no
// native copy is kept.
std::string Page::title() { return engine_->run("document.title").text; }

// Can be called more than once, also from a host callback while script is running. closed_ and
// host_ are set first, so whatever the running script does next reaches no host and starts no
// timer. The engine itself stays, so that script can return normally.
void Page::close() {
    closed_ = true;
    host_ = nullptr;
    auto timers = std::move(timers_);
    // A map that has been moved from is valid but in an unspecified state, so it is emptied
    // explicitly. The timers are invalidated from the local map, where nothing that happens on the
    // way can change the map under the loop.
    timers_.clear();
    for (auto& [id, timer] : timers) timer->invalidate();
}

// Serves the whole localStorage object of the environment script. The first argument names the
// operation, and the key or index and the value follow. An error from LocalStorage leaves as a
// thrown ScriptError, not as a return value.
ScriptValue Page::storage(std::span<const ScriptValue> arguments) {
    std::string operation = arguments.empty() ? std::string() : arguments[0].text();
    // Made on first use from the page's address and then kept. For a page with an opaque origin
    // this object holds the items, so it must not be made anew for each call.
    if (!storage_) storage_ = std::make_unique<LocalStorage>(url_);
    // This always throws. The declared return type is there so that the branches below can write
    // `return fail(...)`.
    auto fail = [](const Error& error) -> ScriptValue {
        throw ScriptError{"Error", "localStorage: " + error.message};
    };
    std::string key = arguments.size() > 1 ? describeValue(arguments[1]) : std::string();
    if (operation == "get") {
        auto item = storage_->getItem(key);
        if (!item) return fail(item.error());
        // An absent item becomes null, which getItem passes on and the proxy turns into undefined
        // for localStorage.name. An item that holds an empty string stays distinct from it.
        return *item ? ScriptValue(**item) : ScriptValue(nullptr);
    }
    if (operation == "set") {
        std::string value = arguments.size() > 2 ? describeValue(arguments[2]) : std::string();
        if (Status status = storage_->setItem(key, value); !status) return fail(status.error());
        return {};
    }
    if (operation == "remove") {
        if (Status status = storage_->removeItem(key); !status) return fail(status.error());
        return {};
    }
    if (operation == "clear") {
        if (Status status = storage_->clear(); !status) return fail(status.error());
        return {};
    }
    if (operation == "length") {
        auto length = storage_->length();
        if (!length) return fail(length.error());
        return ScriptValue(static_cast<double>(*length));
    }
    if (operation == "key") {
        double index = arguments.size() > 1 && arguments[1].isNumber() ? arguments[1].number() : 0;
        // The form !(index >= 0) also catches NaN, which key() called without an argument sends.
        // Like -1 and 1.5, it answers null before the conversion to size_t, which is undefined for
        // NaN and for -1.
        if (!(index >= 0) || index != std::floor(index)) return ScriptValue(nullptr);
        auto name = storage_->key(static_cast<std::size_t>(index));
        if (!name) return fail(name.error());
        return *name ? ScriptValue(**name) : ScriptValue(nullptr);
    }
    throw ScriptError{"Error", "localStorage: unknown operation"};
}

// Timers live on both sides under the same id: script keeps the callback and its arguments, and
// timers_ keeps the run loop's timer. Only the id passes between them. An operation other than
// "cancel" starts a timer, which repeats when the operation is "interval".
ScriptValue Page::timer(std::span<const ScriptValue> arguments) {
    std::string operation = arguments.empty() ? std::string() : arguments[0].text();
    int id = arguments.size() > 1 && arguments[1].isNumber() ? static_cast<int>(arguments[1].number()) : 0;
    if (operation == "cancel") {
        auto found = timers_.find(id);
        // The id can be absent, since close() empties the map while script still has its own
        // entry. Cancelling then does nothing.
        if (found != timers_.end()) {
            found->second->invalidate();
            timers_.erase(found);
        }
        return {};
    }
    if (closed_) return {};  // a closed page starts nothing
    double milliseconds = arguments.size() > 2 && arguments[2].isNumber() ? arguments[2].number() : 0;
    if (!(milliseconds > 0)) milliseconds = 0;  // also NaN
    // Milliseconds become seconds, so setTimeout(f, 250) waits 0.25. The upper bound turns an
    // infinite delay into a finite one for the run loop.
    double delay = std::min(milliseconds / 1000.0, 1e9);
    bool repeat = operation == "interval";
    // setInterval(f, 1) asks for 0.001 seconds and gets 0.004. Timeouts are not raised, so
    // setTimeout(f, 0) is due at once.
    if (repeat) delay = std::max(delay, kMinimumInterval);
    // The run loop holds the callback, and a strong reference in it would keep the page alive for
    // as long as the timer is pending. With a weak one the callback finds no page after its
    // destruction and does nothing.
    std::weak_ptr<Page> weak = weak_from_this();
    TimerPtr timer = RunLoop::main().addTimer(
        delay,
        [weak, id](Timer&) {
            if (auto page = weak.lock()) page->fireTimer(id);
        },
        repeat ? delay : 0);
    timers_[id] = timer;
    return {};
}

// Called from the run loop when a timer is due. It passes the id to the script function kept as
// "timer", which looks up the callback, runs it and catches its exceptions.
void Page::fireTimer(int id) {
    if (closed_) return;
    auto found = timers_.find(id);
    if (found == timers_.end()) return;
    // A one-shot timer leaves the map before its callback runs, just as script deletes its own
    // entry first. Clearing the id from within the callback then finds nothing on either side. An
    // interval keeps its entry until it is cancelled or the page is closed.
    if (found->second->interval() <= 0) timers_.erase(found);
    auto keepAlive = shared_from_this();
    ScriptValue arguments[] = {ScriptValue(id)};
    ScriptResult result = engine_->callKept("timer", arguments);
    if (!result.ok) reportError(result.error);
    reportLayoutChange();
}

}  // namespace platform
