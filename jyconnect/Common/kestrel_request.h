#pragma once
// KestrelRequest: one HTTP request of the JY-connect client over the platform's asynchronous URL loading. Its events
// arrive on the run loop of the thread that called connect(). GET parameters go into the query, POST parameters into
// a URL-encoded form, or a multipart body when a value is an image or bytes; the User-Agent is "KestrelConnect", an
// "skey"/"uin" pair adds the sign-in Cookie, nothing is cached. The reply is read as UTF-8, else GB18030, and parsed
// as JSON into a result or an error of the domain "kestrelErrDomain".

#include "jyconnect/Common/kestrel_params.h"

#include "platform/core/result.h"
#include "platform/net/url_connection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

inline constexpr const char* kKestrelErrDomain = "kestrelErrDomain";
inline constexpr const char* kKestrelUserAgent = "KestrelConnect";
inline constexpr const char* kKestrelMultipartBoundary = "od2ER5ioefd682HE14eh2n82n9M7rEu2nH85XQY1";

class KestrelRequest;

// An error of a request: the platform error (domain, code, description) and its information dictionary.
struct KestrelError {
    platform::Error error;
    platform::Dictionary userInfo;
};

// The request's receiver. Every operation is optional; the request asks responds...() before calling those whose
// presence changes what it does.
class KestrelRequestDelegate {
public:
    virtual ~KestrelRequestDelegate() = default;
    virtual void requestLoading(KestrelRequest& request) { (void)request; }
    virtual void requestDidReceiveResponse(KestrelRequest& request, const platform::URLResponse& response) {
        (void)request, (void)response;
    }
    virtual bool respondsToDidFailWithError() const { return false; }
    virtual void requestDidFailWithError(KestrelRequest& request, const KestrelError& error) {
        (void)request, (void)error;
    }
    virtual bool respondsToDidLoad() const { return false; }
    virtual void requestDidLoad(KestrelRequest& request, const platform::Value& result, const platform::Bytes& data) {
        (void)request, (void)result, (void)data;
    }
    virtual void requestDidLoadRawResponse(KestrelRequest& request, const platform::Bytes& data) {
        (void)request, (void)data;
    }
    virtual void requestDidSendBodyData(KestrelRequest& request, std::int64_t written, std::int64_t total,
                                        std::int64_t expected) {
        (void)request, (void)written, (void)total, (void)expected;
    }
    // Download progress (bytes written since the last call, so far, and expected); the platform's connections
    // report none, so only a caller that downloads on its own tells it.
    virtual void requestDidWriteData(KestrelRequest& request, std::int64_t written, std::int64_t total,
                                     std::int64_t expected) {
        (void)request, (void)written, (void)total, (void)expected;
    }
};

class KestrelRequest : public std::enable_shared_from_this<KestrelRequest> {
public:
    // A new request, not started.
    static std::shared_ptr<KestrelRequest> getRequestWithParams(const KestrelParams& params,
                                                                const std::string& httpMethod,
                                                                std::weak_ptr<KestrelRequestDelegate> delegate,
                                                                const std::string& url);
    ~KestrelRequest();

    KestrelParams& params() { return params_; }
    platform::Dictionary& httpHeaders() { return httpHeaders_; }
    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    const std::string& httpMethod() const { return httpMethod_; }
    void setHttpMethod(std::string method) { httpMethod_ = std::move(method); }
    std::shared_ptr<KestrelRequestDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KestrelRequestDelegate> delegate) { delegate_ = std::move(delegate); }
    bool loading() const { return connection_ != nullptr; }
    // The running connection: nothing before the start and after the load has finished or failed.
    const std::shared_ptr<platform::URLConnection>& connection() const { return connection_; }
    // The reply bytes received so far (emptied when a response header arrives and once the load has ended).
    const platform::Bytes& responseText() const { return responseText_; }

    // The URL request connect() sends (query, headers, body), without starting anything.
    platform::URLRequest makeURLRequest() const;
    // Tells the delegate requestLoading(), builds the URL request and starts it (the run loop of the calling thread
    // receives the events).
    void connect();
    // Tells the delegate requestLoading() and starts the given URL request as it is: this request's own URL, method,
    // parameters and headers are not used. The reply goes through the same handling as connect()'s.
    void connectWithRequest(platform::URLRequest request);
    // Stops a running request and forgets the delegate.
    void cancel();

    platform::Bytes generatePostBody() const;
    platform::Bytes generateOtherPostBody() const;
    // Appends the UTF-8 bytes of the text to the body.
    static void utfAppendBody(platform::Bytes& body, std::string_view text);

    // base + ("&" when it has a query, else "?") + the escaped pairs; images and bytes are left out. Only letters,
    // digits and "-._~" stay unescaped in values; keys go as they are.
    static std::string serializeURL(const std::string& base, const KestrelParams& params,
                                    const std::string& httpMethod = "GET");
    // The reply text: UTF-8, else GB18030, else nothing.
    static std::optional<std::string> replyText(const platform::Bytes& data);
    // The reply parsed by the rules of the Open API (see the .cpp); the error only when one is asked for.
    static std::optional<platform::Value> parseJsonResponse(const platform::Bytes& data, KestrelError* error);

    struct Passkey;
    KestrelRequest(const Passkey&);

private:
    class ConnectionDelegate;
    void handleResponseData(const platform::Bytes& data);
    void failWithError(const KestrelError& error);
    void startConnection(platform::URLRequest request, const std::string& logURL);

    std::weak_ptr<KestrelRequestDelegate> delegate_;
    std::string url_;
    std::string httpMethod_;
    KestrelParams params_;
    platform::Dictionary httpHeaders_;
    std::shared_ptr<platform::URLConnection> connection_;
    platform::Bytes responseText_;
};

// The escape of the Open API layer's query and form values (letters, digits and "-._~" stay).
std::string kestrelEscapeValue(const std::string& value);
