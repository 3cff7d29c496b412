/*
 * Lets script in a web page call native methods and receive their answers synchronously. Native
 * code describes its methods in a KestrelJSObject and registers it with KestrelJSRunEnv, which
 * stores it in nativeObjPool_ and has the page build matching functions. Calling such a function
 * navigates a hidden frame; shouldStartLoad catches that, looks up object and method, converts the
 * texts, invokes the target and evaluates setReturnValue before the page goes on. SendCmd must
 * therefore be defined in the page before an object is registered. Targets are held weakly, so
 * their owners must keep them alive.
 */
#include "jyconnect/kestrel_js_run_env.h"

#include "jyconnect/Common/ksosdk_json.h"
#include "jyconnect/kestrel_oauth.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/web/script_text.h"
#include "platform/web/web_url.h"

#include <algorithm>


// An unknown selector gives an empty value, the same as a method that answers nothing;
// respondsToSelector tells the two apart.
KestrelJSValue KestrelJSTarget::invoke(const std::string& selector, const std::vector<KestrelJSValue>& arguments) const {
    auto it = methods_.find(selector);
    return it == methods_.end() ? KestrelJSValue() : it->second(arguments);
}

int KestrelMethodDescription::funcArgumentNumber() const {
    return static_cast<int>(std::count(methodSel_.begin(), methodSel_.end(), ':'));
}

bool KestrelJSObject::transformNativeObj(const std::shared_ptr<KestrelJSTarget>& target, const std::string& name) {
    if (!target || name.empty()) return false;
    // Only a weak reference is kept: once the target's owner lets go, registerObj gives null, and
    // both registration and calls are refused.
    registerObj_ = target;
    jsObjKey_ = name;
    return true;
}

bool KestrelJSObject::transformNativeMethod(const std::string& selector, const std::string& funcName, int returnType,
                                            const std::vector<int>& argumentTypes) {
    if (selector.empty() || funcName.empty()) return false;
    std::vector<int> types;
    for (int t : argumentTypes) {
        // A 0 ends the list, so {1, 5, 0, 1} counts as the two types {1, 5} and fits a selector
        // with two colons.
        if (t == 0) break;
        types.push_back(t);
    }
    const auto colons = static_cast<std::size_t>(std::count(selector.begin(), selector.end(), ':'));
    // The match ensures that shouldStartLoad finds a type code for each argument it builds from
    // the selector's colons.
    if (types.size() != colons) return false;
    std::optional<std::vector<int>> attribute;
    // A method without arguments stores no list at all rather than an empty one.
    if (!types.empty()) attribute = std::move(types);
    methodList_.push_back(std::make_shared<KestrelMethodDescription>(selector, funcName, std::move(attribute),
                                                                     returnType));
    return true;
}

std::shared_ptr<KestrelJSRunEnv> KestrelJSRunEnv::initWithWebView(std::shared_ptr<platform::WebView> webView,
                                                                  const std::string& requestURL,
                                                                  std::weak_ptr<platform::WebViewDelegate> delegate) {
    (void)requestURL;
    if (!webView) return nullptr;
    auto env = std::make_shared<KestrelJSRunEnv>();
    // The blank page is requested before this environment becomes the web view's delegate.
    if (OpenApi::js_getSystemOSVersion() == 4) {
        webView->loadHTMLString(
            "<!DOCTYPE html><html><head><meta content='text/html' charset='utf-8'/></head><body></body></html>", "");
    }
    env->webview_ = std::move(webView);
    env->webview_->setDelegate(env);
    env->theDelegate_ = std::move(delegate);
    return env;
}

bool KestrelJSRunEnv::registNativeObj(const std::shared_ptr<KestrelJSObject>& object) {
    if (!object || !object->registerObj() || object->jsObjKey().empty()) return false;
    // Stored before the page learns of it, so the script functions have an entry to reach as soon
    // as they exist.
    nativeObjPool_[object->jsObjKey()] = object;
    platform::Array methods;
    // The page gets the methods as they are now. One added to the object later is found by
    // findMethodIn but has no script function until the object is registered again.
    for (const auto& m : object->methodList()) {
        platform::Dictionary entry;
        entry.set("funcName", m->jsMethodKey());
        entry.set("argNum", m->funcArgumentNumber());
        methods.push_back(std::move(entry));
    }
    if (const auto json = dicToJson(platform::Value(std::move(methods)))) {
        webview_->stringByEvaluatingJavaScriptFromString(
            "SendCmd.createClass('" + platform::escapeScriptString(object->jsObjKey(), '\'') + "','" +
            platform::escapeScriptString(*json, '\'') + "')");
    }
    return true;
}

bool KestrelJSRunEnv::removeRegistObjForKey(const std::string& key) {
    // The functions already defined in the page remain. Calling one now finds no entry, so the
    // navigation is refused and the script receives null.
    nativeObjPool_.erase(key);
    return true;
}

void KestrelJSRunEnv::didStartLoad(platform::WebView& webView) {
    if (auto d = theDelegate()) d->didStartLoad(webView);
}

void KestrelJSRunEnv::didFinishLoad(platform::WebView& webView) {
    if (auto d = theDelegate()) d->didFinishLoad(webView);
}

void KestrelJSRunEnv::didFailLoad(platform::WebView& webView, const platform::WebLoadError& error) {
    if (auto d = theDelegate()) d->didFailLoad(webView, error);
}

std::optional<bool> KestrelJSRunEnv::shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
                                                     platform::WebViewNavigationType navigationType) {
    const auto parts = platform::web::parseURL(request.url);
    if (parts.scheme != "kestreljsbridge") {
        if (auto d = theDelegate()) {
            if (auto answer = d->shouldStartLoad(webView, request, navigationType)) return answer;
        }
        return true;
    }
    // Keep this environment alive while the native method runs: it may rebuild the page.
    auto self = shared_from_this();
    std::string host = parts.authority.value_or("");
    auto found = nativeObjPool_.find(host);
    if (found == nativeObjPool_.end()) return false;
    // These local shared pointers keep the description and the target valid even if the method
    // being called removes or replaces its own registration.
    const auto object = found->second;
    // The path starts with "/", which is cut off: "/jsLog" becomes "jsLog".
    const std::string funcName = parts.path.empty() ? std::string() : parts.path.substr(1);
    const auto method = findMethodIn(*object, funcName);
    if (!method) return false;
    const auto target = object->registerObj();
    if (!target || !target->respondsToSelector(method->methodSel())) return false;

    std::vector<KestrelJSValue> arguments;
    const int n = method->funcArgumentNumber();
    if (n > 0) {
        // Arguments go by position; the names p0 and p1 are not looked at. If the page passes one
        // value to a method that takes two, the second text is absent and becomes its type's empty
        // value.
        const auto values = parseQueryParams(parts.query.value_or(""));
        for (int i = 0; i < n; ++i) {
            std::optional<std::string> text;
            if (static_cast<std::size_t>(i) < values.size()) {
                // Unescaping comes after the split, so an "&" or "=" inside a value, sent as %26
                // or %3D, does not cut it. A value that cannot be unescaped becomes the text
                // "(null)".
                text = platform::percentUnescape(values[i]).value_or("(null)");
            }
            const int type = method->attribute() && static_cast<std::size_t>(i) < method->attribute()->size()
                                 ? (*method->attribute())[i]
                                 : KestrelJSValueVoid;
            arguments.push_back(argumentFromText(text, type));
        }
    }
    // The method may evaluate script in the same page and so cause a nested bridge call; the
    // answer is set only after it returns.
    const auto answer = target->invoke(method->methodSel(), arguments);
    // Whatever the return type, the page receives text: a Bool arrives as the string "true" or
    // "false", and no answer as "(null)".
    const auto text = answerText(answer, method->returnType());
    // The answer goes into a quoted literal: escaped, so the page receives exactly the text.
    webview_->stringByEvaluatingJavaScriptFromString(
        "SendCmd.setReturnValue('" + platform::escapeScriptString(text.value_or("(null)"), '\'') + "')");
    return true;
}

// "p0=a&p1=b&" gives {"a", "b"}: the last "&" leaves an empty part, which has no second piece and
// is skipped.
std::vector<std::string> KestrelJSRunEnv::parseQueryParams(const std::string& query) {
    std::vector<std::string> out;
    for (const auto& part : platform::split(query, "&")) {
        const auto pieces = platform::split(part, "=");
        if (pieces.size() >= 2) out.push_back(pieces[1]);
    }
    return out;
}

std::shared_ptr<KestrelMethodDescription> KestrelJSRunEnv::findMethodIn(const KestrelJSObject& object,
                                                                        const std::string& key) {
    for (const auto& m : object.methodList()) {
        // When two methods share a script name, the one added first is called.
        if (m->jsMethodKey() == key) return m;
    }
    return nullptr;
}

// Takes more than dictionaries: registNativeObj passes an array of methods.
std::optional<std::string> KestrelJSRunEnv::dicToJson(const platform::Value& value) {
    KSOSDKLXJSON json;
    return json.stringWithFragment(value, nullptr);
}

std::optional<platform::Value> KestrelJSRunEnv::jsonToDic(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    KSOSDKLXJSON json;
    return json.objectWithString(*text);
}

// Cuts off the first and last character without checking them, then splits at each comma: "[1,2]"
// gives "1,2" and then the texts "1" and "2". Elements stay text, and quotes do not protect a
// comma. The page must send the brackets itself, because encodeURIComponent turns a script array
// into "1,2".
std::optional<platform::Array> KestrelJSRunEnv::jsArrayToNSArray(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    if (text->size() < 2) return std::nullopt;
    platform::Array out;
    for (const auto& piece : platform::split(text->substr(1, text->size() - 2), ",")) out.emplace_back(piece);
    return out;
}

KestrelJSValue KestrelJSRunEnv::argumentFromText(const std::optional<std::string>& text, int type) const {
    switch (type) {
        case KestrelJSValueString:
            return text ? KestrelJSValue(*text) : KestrelJSValue();
        case KestrelJSValueDictionary: {
            // The page has to pass JSON text, since encodeURIComponent writes a plain script
            // object as "[object Object]".
            auto parsed = jsonToDic(text);
            return parsed ? KestrelJSValue(std::move(*parsed)) : KestrelJSValue();
        }
        case KestrelJSValueArray: {
            auto array = jsArrayToNSArray(text);
            return array ? KestrelJSValue(std::move(*array)) : KestrelJSValue();
        }
        case KestrelJSValueBool:
            // The comparison is exact, so "1", "TRUE" and an absent text all give false.
            return KestrelJSValue(text && *text == "true");
        case KestrelJSValueInt:
            return KestrelJSValue(text ? platform::intValue(*text) : 0);
        case KestrelJSValueFloat:
            return KestrelJSValue(static_cast<float>(text ? platform::doubleValue(*text) : 0.0));
        case KestrelJSValueDouble:
            return KestrelJSValue(text ? platform::doubleValue(*text) : 0.0);
        case KestrelJSValueObject: {
            KestrelJSValue v;
            if (text) {
                // The page names another registered object by its key. An unknown key and a target
                // that is gone both leave the object null.
                if (auto it = nativeObjPool_.find(*text); it != nativeObjPool_.end()) v.object = it->second->registerObj();
            }
            return v;
        }
        default:
            return {};
    }
}

// Turns a native answer into the text for setReturnValue. Nothing and an empty text differ in the
// page: nothing arrives as "(null)", while an empty text is falsy in script, so _send returns null
// for it.
std::optional<std::string> KestrelJSRunEnv::answerText(const KestrelJSValue& answer, int type) {
    const auto& v = answer.value;
    switch (type) {
        case KestrelJSValueString:
            if (v.isNull()) return std::nullopt;
            return platform::describe(v);
        case KestrelJSValueDictionary:
            return v.isNull() ? std::nullopt : dicToJson(v);
        case KestrelJSValueArray: {
            const auto* array = v.arrayIf();
            if (!array) return std::nullopt;
            std::string out;
            // No brackets are written around the elements, unlike the form jsArrayToNSArray reads.
            for (std::size_t i = 0; i < array->size(); ++i) out += (i ? "," : "") + platform::describe((*array)[i]);
            return out;
        }
        case KestrelJSValueBool: {
            const bool yes = v.boolIf() ? *v.boolIf() : v.toInt64() != 0;
            return std::string(yes ? "true" : "false");
        }
        case KestrelJSValueInt:
            return platform::format("%d", static_cast<int>(v.toInt64()));
        case KestrelJSValueFloat:
            // Narrowing to float first gives the page float precision: 16777217 is written as
            // "16777216.000000".
            return platform::format("%f", static_cast<double>(static_cast<float>(v.toDouble())));
        case KestrelJSValueDouble:
            return platform::format("%f", v.toDouble());
        default:
            return std::nullopt;
    }
}

// The page's side of the bridge. Calls travel as frame navigations that the native side serves synchronously; each
// frame is removed right after its navigation (frames never load documents here).
const std::string& kestrelSendCmdScript() {
    // A generated function sends at most argNum arguments, each through encodeURIComponent.
    // _openURL relies on the native side running setReturnValue while appendChild is still
    // working, so the value can be read on the next lines; it is then reset, so that a refused
    // call cannot return an older answer. Calls need document.body to exist. createNameSpace turns
    // a dotted name such as "a.b" into nested objects under the global one. _sendHttpUrlReq uses
    // another scheme, which shouldStartLoad leaves to the outer delegate.
    static const std::string script = R"JS(var SendCmd = {
  _RETURN_VALUE: undefined,
  createNameSpace: function (name) {
    var parts = String(name).split('.');
    var obj = (function () { return this; })();
    for (var i = 0; i < parts.length; i++) {
      if (!obj[parts[i]]) { obj[parts[i]] = {}; }
      obj = obj[parts[i]];
    }
    return obj;
  },
  createClass: function (name, methodJson) {
    if (name == null || methodJson == null) {
      alert('nameSpace = ' + name + ' methodJSon = ' + methodJson);
      return;
    }
    var space = SendCmd.createNameSpace(name);
    var methods = JSON.parse(methodJson);
    for (var i = 0; i < methods.length; i++) {
      SendCmd._defineFunction(space, name, methods[i].funcName, methods[i].argNum);
    }
  },
  _defineFunction: function (space, name, funcName, argNum) {
    space[funcName] = function () {
      var k = Math.min(arguments.length, argNum);
      var query = '';
      for (var j = 0; j < k; j++) {
        query += 'p' + j + '=' + encodeURIComponent(arguments[j]) + '&';
      }
      return SendCmd._sendMessageToObjectC(name, funcName, query);
    };
  },
  _send: function (scheme, object, func, query) {
    var url = scheme + object + '/' + func;
    if (query != null) { url += '?' + query; }
    console.log('[API]' + url);
    var answer = SendCmd._openURL(url);
    return answer ? answer : null;
  },
  _sendMessageToObjectC: function (object, func, query) {
    return SendCmd._send('kestreljsbridge://', object, func, query);
  },
  _sendHttpUrlReq: function (object, func, query) {
    return SendCmd._send('sendhttpurl://', object, func, query);
  },
  _createObject: function (object, func, query) { SendCmd._sendMessageToObjectC(object, func, query); },
  _endfunc: function (object, func, query) { SendCmd._sendMessageToObjectC(object, func, query); },
  _openURL: function (url) {
    var frame = document.createElement('iframe');
    frame.style.display = 'none';
    frame.src = url;
    document.body.appendChild(frame);
    if (frame.parentNode) { frame.parentNode.removeChild(frame); }
    var value = SendCmd._RETURN_VALUE;
    SendCmd._RETURN_VALUE = undefined;
    return value;
  },
  setReturnValue: function (value) { SendCmd._RETURN_VALUE = value; }
};
)JS";
    return script;
}

std::string KSOSDKJSBridgeTools::jsLog(const std::string& level, const std::string& text) {
    (void)level, (void)text;
    return "js debuger";
}

const std::shared_ptr<KestrelJSTarget>& KSOSDKJSBridgeTools::classTarget() {
    // Never freed on purpose: a KestrelJSObject holds its target only weakly, so this static
    // pointer is what keeps the "log" target alive.
    static const auto* target = [] {
        auto t = std::make_shared<KestrelJSTarget>();
        t->addMethod("jsLog:with:", [](const std::vector<KestrelJSValue>& a) {
            // Missing or non-text arguments are passed on as empty strings.
            const auto* level = a.size() > 0 ? a[0].value.stringIf() : nullptr;
            const auto* text = a.size() > 1 ? a[1].value.stringIf() : nullptr;
            return KestrelJSValue(jsLog(level ? *level : "", text ? *text : ""));
        });
        return new std::shared_ptr<KestrelJSTarget>(std::move(t));
    }();
    return *target;
}

std::optional<std::string> kestrelTextArgument(const std::vector<KestrelJSValue>& arguments, std::size_t index) {
    if (index < arguments.size()) {
        // An empty text is returned as a text, so callers can tell it from a missing argument.
        if (const auto* text = arguments[index].value.stringIf()) return *text;
    }
    return std::nullopt;
}

platform::Dictionary kestrelDictionaryArgument(const std::vector<KestrelJSValue>& arguments, std::size_t index) {
    if (index < arguments.size()) {
        // JSON text that parses to something else, such as an array, also ends as an empty
        // dictionary, so callers need no type check.
        if (const auto* dictionary = arguments[index].value.dictionaryIf()) return *dictionary;
    }
    return {};
}
