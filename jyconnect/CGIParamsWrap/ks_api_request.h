#pragma once
// Request dictionaries: KSAPIRequest holds the parameters of one Open API request (its entries) with the bookkeeping
// of a call the session runs for it: a state changed only by compare-and-swap (0 idle, 1 loading, 2 cancelled,
// 3 done), the URL and method, the session's key of the running call, the session, a callback and the last
// response (repeated responses nest under "jsonResponse"). The eleven typed dictionaries below set their entries
// through one setter per parameter; a missing value removes the entry.
//
// Class values. Every class of the family runs its class initialisation once, at its first use
// (KSAPIRequestInitializeClass, below): it installs the dynamic accessors of the properties the class declares with
// names beginning with "param_" (param_("uid") and setParam_("uid", value) then read and write the entry "uid"), and
// takes an API path and method from the class name when the superclass's name holds a "_" (cgiClassNameRule). A
// declaration that breaks one of those rules is a programming error: the initialisation throws std::logic_error with
// the rule's text. The class operations APIBaseURL (none in this family), APIPath and APIMethod answer for each class,
// and `init` makes a request with the URL and method built from them. No class of the system declares "param_"
// properties or has a superclass whose name holds a "_", so their requests have no URL and no method.

#include "jyconnect/Common/api_base.h"
#include "jyconnect/Common/kestrel_params.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KestrelOAuth;
class KSAPIRequest;

class KSAPIRequestDelegate {
public:
    virtual ~KSAPIRequestDelegate() = default;
    virtual void cgiRequestDidResponse(KSAPIRequest& request, const APIResponsePtr& response) {
        (void)request, (void)response;
    }
};

// A property a class of the family declares, as its class initialisation reads it.
struct KSParamProperty {
    std::string name;
    bool isObject = true;              // declared with an object type
    bool hasInstanceVariable = false;  // declared with storage of its own rather than as dynamic
};

// What the class initialisation attaches to a class.
struct KSAPIRequestClassValues {
    std::optional<std::string> apiPath;
    std::optional<std::string> apiMethod;
    std::vector<std::string> dynamicParams;  // the names after "param_" whose accessors are installed
};

// The class initialisation of one class: for each declared property whose name begins with "param_", the two checks
// ("Property[%s] in class[%@] should be declared as Object", "Property[%s] in class[%@] should be declared with
// @dynamic"), then the class-name rule. An error carries the failed rule's text.
platform::Result<KSAPIRequestClassValues> KSAPIRequestInitializeClass(const std::string& className,
                                                                      const std::string& superclassName,
                                                                      const std::vector<KSParamProperty>& properties);

class KSAPIRequest : public std::enable_shared_from_this<KSAPIRequest> {
public:
    enum State : int { Idle = 0, Loading = 1, Cancelled = 2, Done = 3 };

    // Made empty, with no URL and no method; `init` below is how a class gives its requests theirs.
    KSAPIRequest() = default;
    KSAPIRequest(std::optional<std::string> apiURL, std::optional<std::string> method)
        : apiURL_(std::move(apiURL)), method_(std::move(method)) {}
    virtual ~KSAPIRequest() = default;

    static std::shared_ptr<KSAPIRequest> initWithURL(std::optional<std::string> url, std::optional<std::string> method) {
        return std::make_shared<KSAPIRequest>(std::move(url), std::move(method));
    }

    // ---- class operations (each class of the family answers its own, see KS_API_REQUEST_CLASS) ----
    static constexpr const char* kClassName = "KSAPIRequest";
    static constexpr const char* kSuperclassName = "NSMutableDictionary";
    static std::vector<KSParamProperty> declaredProperties() { return {}; }
    // The base URL of the family's requests: none.
    static std::optional<std::string> APIBaseURL() { return std::nullopt; }
    static const KSAPIRequestClassValues& classValues();
    static std::optional<std::string> APIPath() { return classValues().apiPath; }
    static std::optional<std::string> APIMethod() { return classValues().apiMethod; }
    // init: a request of the class with its APIBaseURL extended by the path component APIPath (no URL without a base
    // URL; the base URL itself without a path) and its APIMethod.
    static std::shared_ptr<KSAPIRequest> init() { return initOfClass<KSAPIRequest>(); }
    // initWithObjects:forKeys: is `init`: the given objects and keys are not taken over, the request is empty.
    static std::shared_ptr<KSAPIRequest> initWithObjects(const std::vector<KestrelParam>& objects,
                                                         const std::vector<std::string>& keys) {
        (void)objects, (void)keys;
        return init();
    }

    // The class values of the object's own class.
    virtual const KSAPIRequestClassValues& requestClassValues() const { return classValues(); }
    // The dynamic accessors, for a name its class installed: the entry under the name (nothing when unset), and
    // setting the entry (nothing removes it). A name the class did not install answers false and changes nothing.
    bool respondsToParam_(std::string_view name) const;
    std::optional<KestrelParam> param_(std::string_view name) const;
    bool setParam_(std::string_view name, std::optional<KestrelParam> value);

    // The entries.
    const KestrelParams& params() const { return params_; }
    void setParams(KestrelParams params) { params_ = std::move(params); }
    void setObject(const std::string& key, KestrelParam value) { params_.set(key, std::move(value)); }
    void removeObjectForKey(const std::string& key) { params_.remove(key); }
    std::size_t count() const { return params_.size(); }
    const KestrelParam* objectForKey(const std::string& key) const { return params_.find(key); }
    // A copy of the entries (what a mutable copy of the dictionary holds).
    KestrelParams mutableCopy() const { return params_; }

    int state() const { return state_.load(); }
    const std::optional<std::string>& apiURL() const { return apiURL_; }
    const std::optional<std::string>& method() const { return method_; }
    const KestrelUserData& paramUserData() const { return paramUserData_; }
    void setParamUserData(KestrelUserData userData);
    const std::optional<std::string>& requestKey() const { return requestKey_; }
    void setRequestKey(std::optional<std::string> key) { requestKey_ = std::move(key); }
    std::shared_ptr<KestrelOAuth> kestrelOAuth() const { return kestrelOAuth_.lock(); }
    void setKestrelOAuth(std::weak_ptr<KestrelOAuth> session) { kestrelOAuth_ = std::move(session); }
    std::shared_ptr<KSAPIRequestDelegate> callback() const { return callback_.lock(); }
    void setCallback(std::weak_ptr<KSAPIRequestDelegate> callback) { callback_ = std::move(callback); }
    const APIResponsePtr& response() const { return response_; }

    void cancel();
    void reset();
    bool tryLoad();
    // Stores a response without changing the state or calling back.
    void responseProcess(const APIResponsePtr& response);
    // Stores the response; reports it to the callback only when this moves the state from loading to done.
    void apiBaseDidResponse(APIBase& call, const APIResponsePtr& response);

protected:
    // `init` of the class `Class`: its URL and method come from the class operations it answers.
    template <class Class>
    static std::shared_ptr<Class> initOfClass() {
        auto request = std::make_shared<Class>();
        request->apiURL_ = requestURL(Class::APIBaseURL(), Class::APIPath());
        request->method_ = Class::APIMethod();
        return request;
    }
    // The class values of a class, from its initialisation (a broken rule throws std::logic_error).
    static KSAPIRequestClassValues initializeClass(const std::string& className, const std::string& superclassName,
                                                   const std::vector<KSParamProperty>& properties);

private:
    static std::optional<std::string> requestURL(const std::optional<std::string>& baseURL,
                                                 const std::optional<std::string>& path);
    bool compareAndSwap(int from, int to) { return state_.compare_exchange_strong(from, to); }
    void storeResponse(const APIResponsePtr& response);

    std::atomic<int> state_{Idle};
    std::optional<std::string> apiURL_;
    std::optional<std::string> method_;
    KestrelUserData paramUserData_;
    KestrelParams params_;
    std::optional<std::string> requestKey_;
    std::weak_ptr<KestrelOAuth> kestrelOAuth_;
    std::weak_ptr<KSAPIRequestDelegate> callback_;
    APIResponsePtr response_;
};

// The class-name rule: with a superclass name holding "_", the class name must be the superclass's prefix (up to and
// including its first "_") + path + "_POST" or "_GET". Answers {path, method}; nothing when the superclass name has no
// "_"; an error with the assertion text "Class name[%@] isn't compatible with format: %@(cgi path)_(POST|GET)" when the
// name does not fit.
struct CGIClassRule {
    std::string path;
    std::string method;
};
platform::Result<std::optional<CGIClassRule>> cgiClassNameRule(const std::string& className,
                                                                const std::string& superclassName);

#define KS_STRING_PARAM(Name, key)                                                          \
public:                                                                                     \
    const std::optional<std::string>& param##Name() const { return param##Name##_; }        \
    void setParam##Name(std::optional<std::string> value) {                                 \
        param##Name##_ = std::move(value);                                                  \
        if (param##Name##_) setObject(key, platform::Value(*param##Name##_));               \
        else removeObjectForKey(key);                                                       \
    }                                                                                       \
                                                                                            \
private:                                                                                    \
    std::optional<std::string> param##Name##_;

#define KS_IMAGE_PARAM(Name, key)                                                           \
public:                                                                                     \
    const platform::ImagePtr& param##Name() const { return param##Name##_; }                \
    void setParam##Name(platform::ImagePtr value) {                                         \
        param##Name##_ = std::move(value);                                                  \
        if (param##Name##_) setObject(key, param##Name##_);                                 \
        else removeObjectForKey(key);                                                       \
    }                                                                                       \
                                                                                            \
private:                                                                                    \
    platform::ImagePtr param##Name##_;

// The class operations of a class of the family, with the class's name, its superclass's name and the "param_"
// properties it declares (a brace list of KSParamProperty, {} for none). Its class values are made once, at first
// use. A class may also hide APIBaseURL with a base URL of its own.
#define KS_API_REQUEST_CLASS(Class, Superclass, ...)                                                      \
public:                                                                                                 \
    static constexpr const char* kClassName = #Class;                                                   \
    static constexpr const char* kSuperclassName = #Superclass;                                         \
    static std::vector<KSParamProperty> declaredProperties() { return std::vector<KSParamProperty> __VA_ARGS__; } \
    static const KSAPIRequestClassValues& classValues() {                                               \
        static const KSAPIRequestClassValues values =                                                   \
            initializeClass(kClassName, kSuperclassName, declaredProperties());                         \
        return values;                                                                                  \
    }                                                                                                   \
    static std::optional<std::string> APIPath() { return classValues().apiPath; }                       \
    static std::optional<std::string> APIMethod() { return classValues().apiMethod; }                   \
    static std::shared_ptr<Class> init() { return initOfClass<Class>(); }                               \
    static std::shared_ptr<Class> initWithObjects(const std::vector<KestrelParam>& objects,             \
                                                  const std::vector<std::string>& keys) {               \
        (void)objects, (void)keys;                                                                      \
        return init();                                                                                  \
    }                                                                                                   \
    const KSAPIRequestClassValues& requestClassValues() const override { return classValues(); }

// A typed parameter dictionary: a class of the family whose `dictionary` is a new, empty request made with `init`.
#define KS_DICTIONARY(Class)                      \
    KS_API_REQUEST_CLASS(Class, KSAPIRequest, {}) \
public:                                           \
    static std::shared_ptr<Class> dictionary() { return init(); }

class KSAddTopicDic : public KSAPIRequest {
    KS_DICTIONARY(KSAddTopicDic)
    KS_STRING_PARAM(Richtype, "richtype")
    KS_STRING_PARAM(Richval, "richval")
    KS_STRING_PARAM(Con, "con")
    KS_STRING_PARAM(Lbs_nm, "lbs_nm")
    KS_STRING_PARAM(Lbs_x, "lbs_x")
    KS_STRING_PARAM(Lbs_y, "lbs_y")
    KS_STRING_PARAM(ThirdSource, "third_source")
};

class KSAddOneBlogDic : public KSAPIRequest {
    KS_DICTIONARY(KSAddOneBlogDic)
    KS_STRING_PARAM(Title, "title")
    KS_STRING_PARAM(Content, "content")
};

class KSAddAlbumDic : public KSAPIRequest {
    KS_DICTIONARY(KSAddAlbumDic)
    KS_STRING_PARAM(Albumname, "albumname")
    KS_STRING_PARAM(Albumdesc, "albumdesc")
    KS_STRING_PARAM(Priv, "priv")
    KS_STRING_PARAM(Question, "question")
    KS_STRING_PARAM(Answer, "answer")
};

class KSUploadPicDic : public KSAPIRequest {
    KS_DICTIONARY(KSUploadPicDic)
    KS_STRING_PARAM(Photodesc, "photodesc")
    KS_STRING_PARAM(Title, "title")
    KS_STRING_PARAM(Albumid, "albumid")
    KS_STRING_PARAM(Mobile, "mobile")
    KS_STRING_PARAM(X, "x")
    KS_STRING_PARAM(Y, "y")
    KS_IMAGE_PARAM(Picture, "picture")
    KS_STRING_PARAM(Needfeed, "needfeed")
    KS_STRING_PARAM(Successnum, "successnum")
    KS_STRING_PARAM(Picnum, "picnum")
};

class KSAddShareDic : public KSAPIRequest {
    KS_DICTIONARY(KSAddShareDic)
    KS_STRING_PARAM(Title, "title")
    KS_STRING_PARAM(Url, "url")
    KS_STRING_PARAM(Comment, "comment")
    KS_STRING_PARAM(Summary, "summary")
    KS_STRING_PARAM(Images, "images")
    KS_STRING_PARAM(Type, "type")
    KS_STRING_PARAM(Playurl, "playurl")
    KS_STRING_PARAM(Site, "site")
    KS_STRING_PARAM(Fromurl, "fromurl")
    KS_STRING_PARAM(Nswb, "nswb")
};

class KSCheckPageFansDic : public KSAPIRequest {
    KS_DICTIONARY(KSCheckPageFansDic)
    KS_STRING_PARAM(Page_id, "page_id")
};

class KSSetUserHeadpic : public KSAPIRequest {
    KS_DICTIONARY(KSSetUserHeadpic)
    KS_IMAGE_PARAM(Image, "pic")
    KS_STRING_PARAM(FileName, "filename")
};

class KSMatchNickTipsDic : public KSAPIRequest {
    KS_DICTIONARY(KSMatchNickTipsDic)
    KS_STRING_PARAM(Match, "match")
    KS_STRING_PARAM(Reqnum, "reqnum")
};

class KSGetIntimateFriendsDic : public KSAPIRequest {
    KS_DICTIONARY(KSGetIntimateFriendsDic)
    KS_STRING_PARAM(Reqnum, "reqnum")
};

class KSListPhotoDic : public KSAPIRequest {
    KS_DICTIONARY(KSListPhotoDic)
    KS_STRING_PARAM(Albumid, "albumid")
};

class KSSendStoryDic : public KSAPIRequest {
public:
    KSSendStoryDic() { setParamAct("进入应用"); }
    KS_DICTIONARY(KSSendStoryDic)
    KS_STRING_PARAM(Title, "title")
    KS_STRING_PARAM(Summary, "summary")
    KS_STRING_PARAM(Description, "description")
    KS_STRING_PARAM(Pics, "pics")
    KS_STRING_PARAM(Act, "act")
    KS_STRING_PARAM(ShareUrl, "shareurl")
};
