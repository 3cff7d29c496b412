/*
 * Builds an HTTP request from a parameter map, runs it on a platform connection and turns the
 * reply bytes into a JSON value or an error for the delegate. connect() gets its request from
 * makeURLRequest() while connectWithRequest() brings its own; both meet in startConnection().
 * Events return through ConnectionDelegate, which gathers bytes in responseText_, clears
 * connection_ when the load ends and hands over to handleResponseData() or failWithError(). The
 * request holds its delegate weakly, so the delegate is looked up afresh for each event and may be
 * gone by then.
 */
#include "jyconnect/Common/kestrel_request.h"

#include "jyconnect/Common/ksosdk_json.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"

#include <iconv.h>

#include <cerrno>

// Completed only in this source file: others see the name but cannot create one, so
// getRequestWithParams() stays the way to make a request. The KestrelRequest constructor itself
// must be public for std::make_shared to reach it.
struct KestrelRequest::Passkey {
    explicit Passkey() = default;
};

KestrelRequest::KestrelRequest(const Passkey&) {}

KestrelRequest::~KestrelRequest() {
    if (connection_) connection_->cancel();
}

std::shared_ptr<KestrelRequest> KestrelRequest::getRequestWithParams(const KestrelParams& params,
                                                                     const std::string& httpMethod,
                                                                     std::weak_ptr<KestrelRequestDelegate> delegate,
                                                                     const std::string& url) {
    auto request = std::make_shared<KestrelRequest>(Passkey{});
    request->delegate_ = std::move(delegate);
    request->url_ = url;
    request->httpMethod_ = httpMethod;
    // Copies entry by entry, so later changes to the caller's map do not reach this request.
    // Images and user data are shared pointers and stay shared.
    for (const auto& [k, v] : params) request->params_.set(k, v);
    return request;
}

std::string kestrelEscapeValue(const std::string& value) {
    static const std::string unescaped = std::string(platform::kAsciiLettersAndDigits) + "-._~";
    return platform::percentEscape(value, unescaped);
}

namespace {

// Only the kind of value counts, so a null image pointer is data too and still makes a POST
// multipart.
bool isDataParam(const KestrelParam& value) {
    if (std::holds_alternative<platform::ImagePtr>(value)) return true;
    const auto* v = std::get_if<platform::Value>(&value);
    return v && v->isBytes();
}

// The text form of a plain parameter value (strings as they are, numbers as their text).
std::string paramText(const KestrelParam& value) {
    const auto* v = std::get_if<platform::Value>(&value);
    if (!v) return {};
    if (const auto* s = v->stringIf()) return *s;
    if (v->isBool()) return *v->boolIf() ? "1" : "0";
    if (v->isInt()) return platform::format("%lld", static_cast<long long>(*v->intIf()));
    if (v->isUInt()) return platform::format("%llu", static_cast<unsigned long long>(*v->uintIf()));
    if (v->isDecimal()) return v->decimalIf()->text();
    // %g keeps six significant digits: 0.25 stays 0.25, while 1234567.0 becomes 1.23457e+06.
    if (v->isDouble()) return platform::format("%g", *v->doubleIf());
    return {};
}

// Joins in insertion order: a="1", b="x y" gives a=1&b=x%20y. A value without a text form, such as
// user data or an array, still sends its key with nothing after the equals sign.
std::string pairs(const KestrelParams& params, bool skipData) {
    std::string out;
    for (const auto& [key, value] : params) {
        if (skipData && isDataParam(value)) continue;
        if (!out.empty()) out += "&";
        out += key + "=" + kestrelEscapeValue(paramText(value));
    }
    return out;
}

}  // namespace

std::string KestrelRequest::serializeURL(const std::string& base, const KestrelParams& params, const std::string&) {
    const bool hasQuery = base.find('?') != std::string::npos;
    return base + (hasQuery ? "&" : "?") + pairs(params, true);
}

platform::Bytes KestrelRequest::generateOtherPostBody() const { return platform::Bytes(pairs(params_, false)); }

void KestrelRequest::utfAppendBody(platform::Bytes& body, std::string_view text) {
    body.append(text.data(), text.size());
}

// Writes the text parts first and the data parts after them, because "filename" may stand anywhere
// in the map and must be known before the first data header is written.
platform::Bytes KestrelRequest::generatePostBody() const {
    const std::string boundary = kKestrelMultipartBoundary;
    platform::Bytes body;
    utfAppendBody(body, "--" + boundary + "\r\n");
    const std::string separator = "\r\n--" + boundary + "\r\n";
    // The opening boundary is already in the body, so the separator goes before each part except
    // the first, whether that is text or data.
    bool first = true;
    std::string fileName;
    std::vector<std::pair<std::string, KestrelParam>> dataParts;
    for (const auto& [key, value] : params_) {
        if (isDataParam(value)) {
            dataParts.emplace_back(key, value);
            continue;
        }
        const auto* v = std::get_if<platform::Value>(&value);
        // A string under this key is not sent as a field; it names all the data parts. A value of
        // another type falls through and is sent as an ordinary field.
        if (key == "filename" && v && v->isString()) {
            fileName = *v->stringIf();
            continue;
        }
        if (!first) utfAppendBody(body, separator);
        first = false;
        utfAppendBody(body, "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n");
        utfAppendBody(body, paramText(value));
    }
    if (fileName.empty()) fileName = "picture";
    for (const auto& [key, value] : dataParts) {
        if (!first) utfAppendBody(body, separator);
        first = false;
        utfAppendBody(body, "Content-Disposition: form-data; name=\"" + key + "\"; filename=\"" + fileName + "\"\r\n");
        utfAppendBody(body, "Content-Type: image/jpeg\r\n\r\n");
        if (const auto* image = std::get_if<platform::ImagePtr>(&value)) {
            // A null image or a failed encoding leaves the part in place with its headers and an
            // empty body.
            if (*image) {
                if (auto jpeg = (*image)->encodeJpeg(0.4)) body.append(*jpeg);
            }
        } else if (const auto* bytes = std::get<platform::Value>(value).bytesIf()) {
            // std::get cannot throw here, since dataParts holds only what isDataParam() accepted:
            // an image or a byte value.
            body.append(*bytes);
        }
    }
    utfAppendBody(body, "\r\n--" + boundary + "--\r\n");
    return body;
}

platform::URLRequest KestrelRequest::makeURLRequest() const {
    std::string url = url_;
    // The comparison is exact. For a method other than "GET" or "POST" the parameters go into
    // neither the URL nor the body, though the Cookie below is still built from them.
    if (httpMethod_ == "GET") url = serializeURL(url_, params_, httpMethod_);
    platform::URLRequest request(url, platform::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 60);
    request.setValueForHTTPHeaderField(kKestrelUserAgent, "User-Agent");
    request.httpMethod = httpMethod_;
    const auto* skey = params_.string("skey");
    const auto* uin = params_.string("uin");
    // Both values must be present and non-empty: uin "123" with skey "abc" gives
    // "_uin=123;_oskey=abc".
    if (skey && uin && !skey->empty() && !uin->empty()) {
        request.setValueForHTTPHeaderField("_uin=" + *uin + ";_oskey=" + *skey, "Cookie");
    }
    // Set after the User-Agent and Cookie, so a caller's entry for the same field comes later; the
    // multipart Content-Type comes later still, as it must match the boundary in the body. Values
    // that are not strings are skipped.
    for (const auto& [key, value] : httpHeaders_) {
        if (const auto* s = value.stringIf()) request.setValueForHTTPHeaderField(*s, key);
    }
    if (httpMethod_ == "POST") {
        bool hasData = false;
        for (const auto& [k, v] : params_) hasData = hasData || isDataParam(v);
        if (hasData) {
            request.setValueForHTTPHeaderField(
                platform::format("multipart/form-data; boundary=%s", kKestrelMultipartBoundary), "Content-Type");
            request.httpBody = generatePostBody();
        } else {
            request.httpBody = generateOtherPostBody();
        }
    }
    return request;
}

// Owns the request strongly, so a caller may drop its pointer while this object is alive and the
// request still receives its events.
class KestrelRequest::ConnectionDelegate : public platform::URLConnectionDelegate {
public:
    explicit ConnectionDelegate(std::shared_ptr<KestrelRequest> request) : request_(std::move(request)) {}

    void didReceiveResponse(platform::URLConnection&, const platform::URLResponse& response) override {
        request_->responseText_ = {};
        if (auto d = request_->delegate()) d->requestDidReceiveResponse(*request_, response);
    }
    void didReceiveData(platform::URLConnection&, const platform::Bytes& data) override {
        request_->responseText_.append(data);
    }
    void didSendBodyData(platform::URLConnection&, std::int64_t written, std::int64_t total,
                         std::int64_t expected) override {
        if (auto d = request_->delegate()) d->requestDidSendBodyData(*request_, written, total, expected);
    }
    void didFinishLoading(platform::URLConnection&) override {
        // The local copy keeps the request alive: resetting connection_ may release the connection
        // and, with it, this object and its request_.
        auto request = request_;
        const auto data = std::move(request->responseText_);
        request->responseText_ = {};
        // Cleared before the reply is handled, so loading() is already false in the delegate's
        // callbacks, and a new connect() from there finds no old connection to cancel and no old
        // bytes.
        request->connection_.reset();
        request->handleResponseData(data);
    }
    void didFailWithError(platform::URLConnection&, const platform::URLLoadError& error) override {
        auto request = request_;
        request->responseText_ = {};
        request->connection_.reset();
        platform::Dictionary info;
        info.set("NSErrorFailingURLStringKey", error.failingURL);
        request->failWithError(KestrelError{error.error, info});
    }

private:
    std::shared_ptr<KestrelRequest> request_;
};

void KestrelRequest::connect() {
    // Comes before makeURLRequest(), so parameters or headers the delegate changes in
    // requestLoading() still go out.
    if (auto d = delegate()) d->requestLoading(*this);
    startConnection(makeURLRequest(), url_);
}

void KestrelRequest::connectWithRequest(platform::URLRequest request) {
    if (auto d = delegate()) d->requestLoading(*this);
    // The log shows the address without its query, where tokens travel.
    std::string logURL = request.url.substr(0, request.url.find('?'));
    startConnection(std::move(request), logURL);
}

// Starting again replaces a running load. shared_from_this() needs the request to be owned by a
// shared_ptr, as getRequestWithParams() provides, and connection_ is set before start() so that
// loading() is true from the first event.
void KestrelRequest::startConnection(platform::URLRequest request, const std::string& logURL) {
    if (connection_) connection_->cancel();
    platform::logEvent("jyconnect", "request " + request.httpMethod + " " + logURL);
    connection_ = platform::URLConnection::make(std::move(request),
                                                std::make_shared<ConnectionDelegate>(shared_from_this()));
    connection_->start();
}

void KestrelRequest::cancel() {
    // With nothing running the delegate is kept. Otherwise it is dropped below, and a later
    // connect() reports to nobody until setDelegate() is called.
    if (!connection_) return;
    connection_->cancel();
    connection_.reset();
    delegate_.reset();
}

void KestrelRequest::failWithError(const KestrelError& error) {
    platform::logEvent("jyconnect", platform::format("result %s failed: %s (%lld)", url_.c_str(),
                                                     error.error.message.c_str(),
                                                     static_cast<long long>(error.error.code)));
    if (auto d = delegate()) d->requestDidFailWithError(*this, error);
}

std::optional<std::string> KestrelRequest::replyText(const platform::Bytes& data) {
    if (platform::isValidUtf8(data.view())) return data.str();
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    std::string in = data.str();
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char buffer[4096];
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        // E2BIG only means the buffer is full, and the loop goes on from the advanced inPtr. 2000
        // two-byte characters that need three bytes each in UTF-8 take two rounds, 4095 and 1905
        // bytes. Other errors, such as an invalid or cut-off sequence, reject the whole text.
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

namespace {

KestrelError formError(std::int64_t code, const platform::Dictionary& info) {
    std::string description;
    if (const auto* msg = info.find("error_msg"); msg && msg->isString()) {
        description = *msg->stringIf();
    } else {
        description = platform::format("The operation couldn’t be completed. (%s error %lld.)", kKestrelErrDomain,
                                       static_cast<long long>(code));
    }
    return KestrelError{platform::Error{kKestrelErrDomain, code, description}, info};
}

}  // namespace

// Has four outcomes: a value, an error, both (a message without a code), or neither when the text
// cannot be decoded or parsed. A caller must therefore check the error as well as the result.
std::optional<platform::Value> KestrelRequest::parseJsonResponse(const platform::Bytes& data, KestrelError* error) {
    const auto text = replyText(data);
    if (!text) return std::nullopt;
    if (*text == "true") return platform::Value(platform::Dictionary{{"result", "true"}});
    if (*text == "false") {
        if (error) *error = formError(10000, platform::Dictionary{{"error_msg", "This operation can not be completed"}});
        return std::nullopt;
    }
    KSOSDKLXJSON json;
    auto value = json.objectWithString(*text);
    if (!value) return std::nullopt;
    if (value->isArray()) return value;
    const auto& object = *value->dictionaryIf();
    // Tested before "error_code", so a reply carrying both gets 10000 and its own code survives
    // only in userInfo.
    if (object.contains("error")) {
        if (error) *error = formError(10000, object);
        return std::nullopt;
    }
    // Presence alone decides, so a code of 0 is reported as an error too. A code sent as text goes
    // through intValue().
    if (const auto* code = object.find("error_code")) {
        std::int64_t n = code->isNumber() ? code->toInt64() : platform::intValue(code->toString());
        if (error) *error = formError(n, object);
        return std::nullopt;
    }
    if (object.contains("error_msg") || object.contains("error_reason")) {
        if (error) *error = formError(10000, object);
        return value;
    }
    return value;
}

void KestrelRequest::handleResponseData(const platform::Bytes& data) {
    auto d = delegate();
    if (d) d->requestDidLoadRawResponse(*this, data);
    // Parsing is skipped when the delegate wants neither outcome; the raw reply has been delivered
    // by then.
    if (!d || (!d->respondsToDidLoad() && !d->respondsToDidFailWithError())) return;
    KestrelError slot{platform::Error{"", 0, ""}, {}};
    auto result = parseJsonResponse(data, &slot);
    // An empty domain means no error was stored, as formError() fills in kKestrelErrDomain. The
    // error wins over a value returned beside it, so the delegate gets one outcome.
    if (!slot.error.domain.empty()) {
        failWithError(slot);
        return;
    }
    platform::logEvent("jyconnect", platform::format("result %s loaded (%zu bytes)", url_.c_str(), data.size()));
    // A reply that could not be parsed arrives here as a default Value beside the raw bytes, not
    // as a failure.
    if (d->respondsToDidLoad()) d->requestDidLoad(*this, result ? *result : platform::Value(), data);
}
