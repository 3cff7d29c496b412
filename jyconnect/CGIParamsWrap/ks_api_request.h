#pragma once
// Request dictionaries: KSAPIRequest holds the parameters of one Open API request (its entries) with the bookkeeping
// of a call the session runs for it: a state changed only by compare-and-swap (0 idle, 1 loading, 2 cancelled,
// 3 done), the URL and method, the session's key of the running call, the session, a callback and the last
// response (repeated responses nest under "jsonResponse"). The eleven typed dictionaries below set their entries
// through one setter per parameter; a missing value removes the entry.
//
// The dynamic "param_" accessors that the class initialisation can install have no C++ form: no class uses them, so
// they are not built. The class-name rule of that initialisation is cgiClassNameRule below.

#include "jyconnect/Common/api_base.h"
#include "jyconnect/Common/kestrel_params.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class KestrelOAuth;
class KSAPIRequest;

class KSAPIRequestDelegate {
public:
    virtual ~KSAPIRequestDelegate() = default;
    virtual void cgiRequestDidResponse(KSAPIRequest& request, const APIResponsePtr& response) {
        (void)request, (void)response;
    }
};

class KSAPIRequest : public std::enable_shared_from_this<KSAPIRequest> {
public:
    enum State : int { Idle = 0, Loading = 1, Cancelled = 2, Done = 3 };

    // No URL and no method (no class of the system supplies a base URL).
    KSAPIRequest() = default;
    KSAPIRequest(std::optional<std::string> apiURL, std::optional<std::string> method)
        : apiURL_(std::move(apiURL)), method_(std::move(method)) {}
    virtual ~KSAPIRequest() = default;

    static std::shared_ptr<KSAPIRequest> initWithURL(std::optional<std::string> url, std::optional<std::string> method) {
        return std::make_shared<KSAPIRequest>(std::move(url), std::move(method));
    }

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

private:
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

#define KS_DICTIONARY(Class) \
public:                      \
    static std::shared_ptr<Class> dictionary() { return std::make_shared<Class>(); }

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
