#pragma once
// The page-to-native half of the JY-connect page: native objects registered under script names, each with a list of
// callable methods. Registering an object defines, through the page script SendCmd, a script object whose functions
// navigate to "kestreljsbridge://<object>/<function>?p0=...&p1=...&"; KestrelJSRunEnv, the web view's delegate,
// catches that navigation, converts the parameters by their type codes, calls the native method and hands the
// converted answer back with "SendCmd.setReturnValue('...')" before the page's call returns. Main thread only;
// calls are synchronous and re-entrant (a native method may evaluate script in the same page).
//
// Methods are named by their selector text ("convertAppIdJs:", "openNativeWebView:title:"): the number of ':' is the
// number of arguments, and a registration whose list of argument types does not match it is refused.

#include "platform/core/value.h"
#include "platform/web/web_view.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The type code of one argument or of an answer.
enum KestrelJSValueType : int {
    KestrelJSValueString = 1,      // the text / a string answer
    KestrelJSValueDictionary = 2,  // JSON text parsed / written as JSON
    KestrelJSValueArray = 3,       // "[a,b]" split at "," / elements joined with ","
    KestrelJSValueBool = 4,        // YES only for "true" / "true" or "false"
    KestrelJSValueInt = 5,         // the text's integer / "%d"
    KestrelJSValueFloat = 6,       // the text's float / "%f" of the float widened
    KestrelJSValueDouble = 7,      // the text's double / "%f"
    KestrelJSValueObject = 8,      // the native target registered under the text / no answer
    KestrelJSValueVoid = 9,        // no argument, no answer (also any other code)
};

class KestrelJSTarget;

// One argument or answer: a value, or (type 8) a registered native target.
struct KestrelJSValue {
    platform::Value value;
    std::shared_ptr<KestrelJSTarget> object;

    KestrelJSValue() = default;
    KestrelJSValue(platform::Value v) : value(std::move(v)) {}  // NOLINT: answers convert implicitly
};

// A native object (an instance or a class) the page can call: its methods by selector text.
class KestrelJSTarget {
public:
    using Method = std::function<KestrelJSValue(const std::vector<KestrelJSValue>& arguments)>;

    virtual ~KestrelJSTarget() = default;
    void addMethod(const std::string& selector, Method method) { methods_[selector] = std::move(method); }
    bool respondsToSelector(const std::string& selector) const { return methods_.count(selector) != 0; }
    KestrelJSValue invoke(const std::string& selector, const std::vector<KestrelJSValue>& arguments) const;

private:
    std::map<std::string, Method> methods_;
};

// The argument at the index as text, or nothing (missing or not text).
std::optional<std::string> kestrelTextArgument(const std::vector<KestrelJSValue>& arguments, std::size_t index);
// The argument at the index as a dictionary; empty when missing or not a dictionary.
platform::Dictionary kestrelDictionaryArgument(const std::vector<KestrelJSValue>& arguments, std::size_t index);

class KestrelMethodDescription {
public:
    KestrelMethodDescription(std::string methodSel, std::string jsMethodKey, std::optional<std::vector<int>> attribute,
                             int returnType)  // initWithSel:methodKey:attribute:returnType:
        : methodSel_(std::move(methodSel)), jsMethodKey_(std::move(jsMethodKey)),
          attribute_(std::move(attribute)), returnType_(returnType) {}

    const std::string& methodSel() const { return methodSel_; }
    const std::string& jsMethodKey() const { return jsMethodKey_; }
    const std::optional<std::vector<int>>& attribute() const { return attribute_; }
    int returnType() const { return returnType_; }
    // The selector's number of ':'.
    int funcArgumentNumber() const;

private:
    std::string methodSel_;
    std::string jsMethodKey_;
    std::optional<std::vector<int>> attribute_;
    int returnType_;
};

class KestrelJSObject {
public:
    // NO when the target or the name is missing.
    bool transformNativeObj(const std::shared_ptr<KestrelJSTarget>& target, const std::string& name);
    // Adds a method: the argument types up to the first 0 (none, or a first 0: no arguments). NO, and nothing added,
    // when the selector or name is empty or the number of types differs from the selector's number of ':'.
    bool transformNativeMethod(const std::string& selector, const std::string& funcName, int returnType,
                               const std::vector<int>& argumentTypes = {});

    const std::string& jsObjKey() const { return jsObjKey_; }
    std::shared_ptr<KestrelJSTarget> registerObj() const { return registerObj_.lock(); }
    const std::vector<std::shared_ptr<KestrelMethodDescription>>& methodList() const { return methodList_; }

private:
    std::string jsObjKey_;
    std::weak_ptr<KestrelJSTarget> registerObj_;  // the registering code keeps it alive
    std::vector<std::shared_ptr<KestrelMethodDescription>> methodList_;
};

class KestrelJSRunEnv : public platform::WebViewDelegate, public std::enable_shared_from_this<KestrelJSRunEnv> {
public:
    // Nothing without a web view. Becomes the web view's delegate; on system major version 4 it first loads a blank
    // page. The request URL is not used.
    static std::shared_ptr<KestrelJSRunEnv> initWithWebView(std::shared_ptr<platform::WebView> webView,
                                                            const std::string& requestURL,
                                                            std::weak_ptr<platform::WebViewDelegate> delegate);

    // Keeps the object under its name (replacing an earlier one) and defines it in the page with
    // "SendCmd.createClass('<name>','<methods JSON>')". NO when the object, its target or its name is missing.
    bool registNativeObj(const std::shared_ptr<KestrelJSObject>& object);
    bool removeRegistObjForKey(const std::string& key);

    // platform::WebViewDelegate: bridge calls are served here, everything else goes to the delegate.
    std::optional<bool> shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
                                        platform::WebViewNavigationType navigationType) override;
    void didStartLoad(platform::WebView& webView) override;
    void didFinishLoad(platform::WebView& webView) override;
    void didFailLoad(platform::WebView& webView, const platform::WebLoadError& error) override;

    // The second piece of every "&" part that splits at "=" into at least two, in order.
    static std::vector<std::string> parseQueryParams(const std::string& query);
    static std::shared_ptr<KestrelMethodDescription> findMethodIn(const KestrelJSObject& object, const std::string& key);
    static std::optional<std::string> dicToJson(const platform::Value& value);
    static std::optional<platform::Value> jsonToDic(const std::optional<std::string>& text);
    static std::optional<platform::Array> jsArrayToNSArray(const std::optional<std::string>& text);
    // A page text converted by a type code (nil text: the type's empty value).
    KestrelJSValue argumentFromText(const std::optional<std::string>& text, int type) const;
    // An answer converted by a type code; nothing for codes 8, 9 and others.
    static std::optional<std::string> answerText(const KestrelJSValue& answer, int type);

    const std::shared_ptr<platform::WebView>& webview() const { return webview_; }
    std::shared_ptr<platform::WebViewDelegate> theDelegate() const { return theDelegate_.lock(); }
    const std::map<std::string, std::shared_ptr<KestrelJSObject>>& nativeObjPool() const { return nativeObjPool_; }

private:
    std::shared_ptr<platform::WebView> webview_;
    std::weak_ptr<platform::WebViewDelegate> theDelegate_;
    std::map<std::string, std::shared_ptr<KestrelJSObject>> nativeObjPool_;
};

// The page's side of the bridge: the script that defines SendCmd, evaluated once per web view after the package's
// script files.
const std::string& kestrelSendCmdScript();

// The target of the page's "log" object: every function writes nothing and answers "js debuger".
class KSOSDKJSBridgeTools {
public:
    static std::string jsLog(const std::string& level, const std::string& text);
    static void noArgument() {}
    static void testMethod(const std::string&, const std::string&) {}
    static void convert(const std::string&) {}
    // The class object the page reaches as "log".
    static const std::shared_ptr<KestrelJSTarget>& classTarget();
};
