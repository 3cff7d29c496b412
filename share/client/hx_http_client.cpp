/*
 * Builds HTTP requests from a base URL, default headers and a parameter dictionary, runs their
 * operations on a queue, and follows whether the base URL's host can be reached. Parameters are
 * first flattened into field and value pairs; these are escaped and joined for a query string or
 * form body, or written one by one as multipart parts, while JSON and property list bodies are
 * written from the dictionary itself. Clients are to be created through make, since the
 * reachability callbacks hold a weak pointer that works only once a shared pointer owns the
 * client.
 */
#include "share/client/hx_http_client.h"

#include "share/client/rzlx_json.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/net/url_connection.h"
#include "platform/plist/property_list.h"
#include "platform/runloop/dispatch.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "platform/web/web_url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <ctime>

using namespace platform;

namespace {

// The bytes that stay as they are in a query. Brackets are among them, so a nested field such as
// "user[name]" stays readable, while a space becomes "%20", "+" becomes "%2B" and "~" becomes
// "%7E".
bool isUnescaped(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '*' || c == '\'' || c == ',' || c == '[' || c == ']';
}

std::string doubleText(double value) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale: 0.1 gives "0.1".
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : format("%g", value);
}

// The compact JSON text of the parameters, written by the client's JSON codec (no options).
Result<Bytes> writeJSONBody(const Value& parameters) {
    RZLXJsonWriter writer;
    if (auto text = writer.stringWithObject(parameters)) return Bytes(*text);
    // The writer's own error is preferred; the general one below covers a failure it left
    // unexplained, so the caller gets an error in either case.
    if (auto error = writer.lastError()) return *error;
    return Error{kRZLXJsonErrorDomain, 1, "the parameters cannot be written as JSON"};
}

bool isNumericHost(const std::string& host) {
    // Sixteen bytes hold either result: inet_pton writes 4 for IPv4 and 16 for IPv6.
    unsigned char address[16];
    if (inet_pton(AF_INET, host.c_str(), address) == 1) return true;
    std::string bare = host;
    // A URL carries an IPv6 host in brackets, which inet_pton does not accept, so "[::1]" is tried
    // as "::1".
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    return inet_pton(AF_INET6, bare.c_str(), address) == 1;
}

std::int32_t statusForFlags(ReachabilityFlags flags) {
    return static_cast<std::int32_t>(networkStatusForFlags(flags));
}

}  // namespace

// ---- Query strings ----

std::optional<std::string> RAVazivuHXPercentEscapedString(std::string_view text, StringEncoding encoding) {
    // Escaping works on the encoded bytes, not on characters: "é" in UTF-8 is C3 A9 and gives
    // "%C3%A9". Text with no form in the encoding gives nothing.
    std::optional<std::string> bytes = encodeString(text, encoding);
    if (!bytes) return std::nullopt;
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (char ch : *bytes) {
        // A plain char may be signed; without the cast a byte such as 0xC3 could turn negative and
        // index outside the hex digits.
        auto c = static_cast<unsigned char>(ch);
        if (isUnescaped(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string RAVazivuHXTextOfValue(const Value& value) {
    switch (value.type()) {
        case Value::Type::String: return *value.stringIf();
        case Value::Type::Int: return std::to_string(*value.intIf());
        case Value::Type::UInt: return std::to_string(*value.uintIf());
        case Value::Type::Double: return doubleText(*value.doubleIf());
        case Value::Type::Decimal: return value.decimalIf()->text();
        case Value::Type::Bool: return *value.boolIf() ? "1" : "0";
        // Null pairs do not get this far: the query writes such a field alone, and the multipart
        // body gives it an empty part.
        case Value::Type::Null: return "<null>";
        case Value::Type::Bytes: {
            // "<61626364 65>": hexadecimal in groups of four bytes.
            const Bytes& bytes = *value.bytesIf();
            std::string text = "<";
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                if (i > 0 && i % 4 == 0) text += ' ';
                text += format("%02x", bytes[i]);
            }
            return text + ">";
        }
        case Value::Type::Date: {
            // Fractions of a second are dropped. The time is broken down in UTC, which is what
            // makes the fixed "+0000" below true on a device in any zone.
            std::time_t seconds = static_cast<std::time_t>(value.dateIf()->unix());
            std::tm utc{};
            gmtime_r(&seconds, &utc);
            char buffer[64];
            std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &utc);
            return buffer;
        }
        case Value::Type::Array:
        case Value::Type::Dictionary: {
            // Containers are written recursively: a dictionary with a = 1 and b = [x, y] gives "{a
            // = 1; b = (x, y)}". Pairs from the flattening function never hold a container, so
            // this form is for values passed in directly.
            std::string text = value.isArray() ? "(" : "{";
            bool first = true;
            if (const Array* array = value.arrayIf()) {
                for (const Value& item : *array) {
                    text += (first ? "" : ", ") + RAVazivuHXTextOfValue(item);
                    first = false;
                }
            } else {
                for (const auto& [key, item] : *value.dictionaryIf()) {
                    text += (first ? "" : "; ") + key + " = " + RAVazivuHXTextOfValue(item);
                    first = false;
                }
            }
            return text + (value.isArray() ? ")" : "}");
        }
    }
    return {};
}

std::string RAVazivuHXQueryStringPair::URLEncodedStringValueWithEncoding(StringEncoding encoding) const {
    std::string field = RAVazivuHXPercentEscapedString(field_, encoding).value_or("");
    // A null value gives the bare field without "=", which differs from an empty string, written
    // as "field=".
    if (value_.isNull()) return field;
    return field + "=" + RAVazivuHXPercentEscapedString(RAVazivuHXTextOfValue(value_), encoding).value_or("");
}

// Flattens a value depth first, growing the field name on the way down: {user: {tags: [a, b]}}
// passes through "user" and "user[tags]" and yields two pairs, both named "user[tags][]", with
// values a and b. An empty dictionary or array yields no pair, so its key disappears from the
// request.
std::vector<RAVazivuHXQueryStringPair> RAVazivuHXQueryPairsFromKeyAndValue(const std::optional<std::string>& key,
                                                                           const Value& value) {
    std::vector<RAVazivuHXQueryStringPair> pairs;
    if (const Dictionary* dictionary = value.dictionaryIf()) {
        for (const auto& [entryKey, entryValue] : *dictionary) {
            // Only the top level has no key, so its entries keep their plain names and deeper ones
            // are put in brackets.
            std::string nested = key ? format("%s[%s]", key->c_str(), entryKey.c_str()) : entryKey;
            auto more = RAVazivuHXQueryPairsFromKeyAndValue(nested, entryValue);
            pairs.insert(pairs.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
    } else if (const Array* array = value.arrayIf()) {
        for (const Value& element : *array) {
            // Elements share one field name without an index; their order is carried by the order
            // of the pairs alone.
            auto more = RAVazivuHXQueryPairsFromKeyAndValue(format("%s[]", key.value_or("").c_str()), element);
            pairs.insert(pairs.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
    } else {
        pairs.emplace_back(key.value_or(""), value);
    }
    return pairs;
}

std::string RAVazivuHXQueryStringFromParameters(const Dictionary& parameters, StringEncoding encoding) {
    std::string query;
    for (const auto& pair : RAVazivuHXQueryPairsFromKeyAndValue(std::nullopt, Value(parameters))) {
        if (!query.empty()) query += '&';
        query += pair.URLEncodedStringValueWithEncoding(encoding);
    }
    return query;
}

// ---- Default headers ----

std::string RAVazivuHXDefaultUserAgent() {
    const Bundle& bundle = Bundle::main();
    std::string name = bundle.objectForInfoDictionaryKey("CFBundleExecutable").toString();
    // The identifier stands in when the bundle names no executable, so that the product part is
    // not left empty.
    if (name.empty()) name = bundle.objectForInfoDictionaryKey("CFBundleIdentifier").toString();
    std::string version = bundle.objectForInfoDictionaryKey("CFBundleVersion").toString();
    double scale = Screen::main().scale();
    // A screen that reports no usable scale is sent as "Scale/1.00".
    if (scale <= 0) scale = 1.0;
    return format("%s/%s (%s; iOS %s; Scale/%0.2f)", name.c_str(), version.c_str(), Device::current().model().c_str(),
                  Device::current().systemVersion().c_str(), scale);
}

std::string RAVazivuHXDefaultAcceptLanguage() {
    std::string languages;
    for (const std::string& language : preferredLanguages()) {
        if (!languages.empty()) languages += ", ";
        languages += language;
    }
    // The preferred languages carry no weight, which HTTP reads as 1, so English at 0.8 ranks
    // after them: "fr, de" gives "fr, de, en-us;q=0.8".
    return format("%s, en-us;q=0.8", languages.c_str());
}

// ---- The client ----

std::shared_ptr<RAVazivuHXHTTPClient> RAVazivuHXHTTPClient::make(const std::string& baseURL) {
    // Setup is a second step because weak_from_this is empty inside a constructor; monitoring
    // started there would hold a pointer that never locks, and the client would miss its status
    // changes.
    auto client = std::make_shared<RAVazivuHXHTTPClient>();
    client->initWithBaseURL(baseURL);
    return client;
}

RAVazivuHXHTTPClient::RAVazivuHXHTTPClient() = default;

RAVazivuHXHTTPClient::~RAVazivuHXHTTPClient() {
    // Comes first so that the monitor is unscheduled and its callback cleared before the wait
    // below.
    stopMonitoringNetworkReachability();
    // The requests still queued or running get a bounded time to finish; then they are cancelled and left to end
    // on the queue's own threads, so that no server can hold the client's owner (the program's exit) here.
    if (operationQueue_ && !operationQueue_->waitUntilAllOperationsAreFinished(kOperationQueueExitWait)) {
        operationQueue_->cancelAllOperations();
        operationQueue_->abandonOperations();
    }
}

void RAVazivuHXHTTPClient::initWithBaseURL(const std::string& baseURL) {
    web::URLParts parts = web::parseURL(baseURL);
    baseURL_ = baseURL;
    // The closing slash makes relative paths resolve beneath the base: with "/api/" the path
    // "login" gives "/api/login", while with "/api" it would replace the last component and give
    // "/login". A base URL with no path is left alone.
    if (!parts.path.empty() && !baseURL.ends_with("/")) {
        // An empty last path component, before any query or fragment.
        parts.path += "/";
        baseURL_ = parts.text();
    }
    stringEncoding_ = kUTF8StringEncoding;
    parameterEncoding_ = RAVazivuHXFormURLParameterEncoding;
    registeredClassNames_.clear();
    defaultHeaders_.clear();
    setDefaultHeader("Accept-Language", RAVazivuHXDefaultAcceptLanguage());
    setDefaultHeader("User-Agent", RAVazivuHXDefaultUserAgent());
    // The status is reset before monitoring starts, so that a reported status is not overwritten.
    // Monitoring in turn needs baseURL_, set above.
    networkReachabilityStatus_ = RAVazivuHXNetworkReachabilityStatusUnknown;
    startMonitoringNetworkReachability();
    operationQueue_ = std::make_shared<OperationQueue>("RAVazivuHXHTTPClient");
}

std::string RAVazivuHXHTTPClient::description() const {
    std::string headers = "{";
    for (const auto& [name, value] : defaultHeaders_) headers += format("\n    \"%s\" = \"%s\";", name.c_str(), value.c_str());
    headers += "\n}";
    std::string classes = "(";
    for (std::size_t i = 0; i < registeredClassNames_.size(); ++i)
        classes += (i ? ", " : "") + registeredClassNames_[i];
    classes += ")";
    return format("<%s: %p, baseURL: %s, defaultHeaders: %s, registeredOperationClasses: %s, operationQueue: %p>",
                  className().c_str(), static_cast<const void*>(this), baseURL_.c_str(), headers.c_str(),
                  classes.c_str(), static_cast<const void*>(operationQueue_.get()));
}

// ---- Reachability ----

void RAVazivuHXHTTPClient::startMonitoringNetworkReachability() {
    // Drops an earlier monitor first, so calling this again does not leave two callbacks
    // reporting.
    stopMonitoringNetworkReachability();
    if (baseURL_.empty()) return;
    std::string host = web::urlHost(baseURL_);
    networkReachability_ = NetworkReachability::withHostName(host);
    if (!networkReachability_) return;  // a URL without a usable host name: no status ever
    // The client owns the monitor and the monitor owns the callback, so a strong pointer here
    // would form a cycle and the client would never be destroyed.
    std::weak_ptr<RAVazivuHXHTTPClient> weak = weak_from_this();
    networkReachability_->setCallback([weak](NetworkReachability&, ReachabilityFlags flags) {
        std::int32_t status = statusForFlags(flags);
        // The client's own status and block come before the notification, so an observer that asks
        // the client sees the new status. The notification is posted even if the client is already
        // gone.
        if (auto self = weak.lock()) self->reachabilityStatusChanged(status);
        NotificationCenter::defaultCenter().post(
            kRAVazivuHXNetworkingReachabilityDidChangeNotification, nullptr,
            Dictionary{{kRAVazivuHXNetworkingReachabilityNotificationStatusItem, Value(status)}});
    });
    networkReachability_->scheduleWithRunLoop(RunLoop::main());
    // The platform reports no changes for a numeric address: its status is given once, from the main queue.
    if (isNumericHost(host)) {
        // Flags that cannot be read count as 0. This path updates the client only and posts no
        // notification.
        std::int32_t status = statusForFlags(networkReachability_->flags().value_or(0));
        // Queued instead of called directly, so a client made on the main thread can still be
        // given its status block before the status arrives.
        DispatchQueue::main()->async([weak, status] {
            if (auto self = weak.lock()) self->reachabilityStatusChanged(status);
        });
    }
}

void RAVazivuHXHTTPClient::stopMonitoringNetworkReachability() { setNetworkReachability(nullptr); }

void RAVazivuHXHTTPClient::setNetworkReachability(std::shared_ptr<NetworkReachability> reachability) {
    // Handing in the monitor already held leaves it scheduled. A different one, or null, first
    // detaches the old monitor, which might otherwise keep calling back if someone else still
    // holds it.
    if (networkReachability_ && networkReachability_ != reachability) {
        networkReachability_->unschedule();
        networkReachability_->setCallback({});
    }
    networkReachability_ = std::move(reachability);
}

void RAVazivuHXHTTPClient::setOperationQueue(std::shared_ptr<OperationQueue> queue) {
    // Null is refused because enqueueHTTPRequestOperation uses the queue without a check.
    // Operations already on the old queue stay there, and the destructor waits only for the queue
    // held at that time.
    if (!queue) {
        platform::logEvent("share", "the HTTP client keeps its operation queue: no queue was given");
        return;
    }
    operationQueue_ = std::move(queue);
}

void RAVazivuHXHTTPClient::reachabilityStatusChanged(std::int32_t status) {
    networkReachabilityStatus_ = status;
    // The status is stored before the block runs, so reading it from inside the block gives the
    // new value.
    if (statusBlock_) statusBlock_(status);
}

// ---- Operation classes and headers ----

bool RAVazivuHXHTTPClient::registerHTTPOperationClassNamed(bool isHTTPRequestOperation, const std::string& name) {
    if (!isHTTPRequestOperation) return false;
    // Removing the name first keeps the list free of duplicates and moves a repeated one to the
    // front: registering A on (B, A) gives (A, B).
    unregisterHTTPOperationClassNamed(name);
    registeredClassNames_.insert(registeredClassNames_.begin(), name);
    return true;
}

void RAVazivuHXHTTPClient::unregisterHTTPOperationClassNamed(const std::string& name) {
    std::erase(registeredClassNames_, name);
}

std::optional<std::string> RAVazivuHXHTTPClient::defaultValueForHeader(std::string_view header) const {
    for (const auto& [name, value] : defaultHeaders_)
        if (equalsIgnoringCase(name, header)) return value;
    return std::nullopt;
}

// Names match without regard to case, so a header has at most one entry. An empty optional removes
// it, or does nothing if it is not set. Replacing a value keeps the entry's position and first
// spelling: setting "user-agent" changes the value under "User-Agent".
void RAVazivuHXHTTPClient::setDefaultHeader(const std::string& header, const std::optional<std::string>& value) {
    auto found = std::find_if(defaultHeaders_.begin(), defaultHeaders_.end(),
                              [&](const auto& entry) { return equalsIgnoringCase(entry.first, header); });
    if (!value) {
        if (found != defaultHeaders_.end()) defaultHeaders_.erase(found);
    } else if (found != defaultHeaders_.end()) {
        found->second = *value;
    } else {
        defaultHeaders_.emplace_back(header, *value);
    }
}

// ---- Requests ----

URLRequest RAVazivuHXHTTPClient::requestWithMethod(const std::string& method, const std::optional<std::string>& path,
                                                   const Dictionary* parameters) {
    std::string url = web::resolveURL(baseURL_, path.value_or(""));
    URLRequest request(url);
    request.httpMethod = method;
    request.httpHeaderFields = defaultHeaders_;
    // Null parameters leave the request without an added query, body or Content-Type; the
    // multipart builder uses this to get a plain request.
    if (!parameters) return request;

    if (method == "GET" || method == "HEAD" || method == "DELETE") {
        // A path may bring its own query, which is extended: "list?page=1" with size = 2 ends in
        // "?page=1&size=2". The method names are compared exactly, so a lower-case "get" is
        // treated as a method with a body.
        request.url = url + (url.find('?') == std::string::npos ? "?" : "&") +
                      RAVazivuHXQueryStringFromParameters(*parameters, stringEncoding_);
        return request;
    }
    std::string charset = ianaCharsetNameOfStringEncoding(stringEncoding_);
    // Only the JSON and property list cases reach the check after the switch; the form and default
    // cases return on their own.
    Result<Bytes> body = Bytes();
    switch (parameterEncoding_) {
        case RAVazivuHXFormURLParameterEncoding: {
            request.setValueForHTTPHeaderField(format("application/x-www-form-urlencoded; charset=%s", charset.c_str()),
                                               "Content-Type");
            std::string query = RAVazivuHXQueryStringFromParameters(*parameters, stringEncoding_);
            request.httpBody = Bytes(query);  // already ASCII: escaping leaves nothing else
            return request;
        }
        case RAVazivuHXJSONParameterEncoding:
            request.setValueForHTTPHeaderField(format("application/json; charset=%s", charset.c_str()), "Content-Type");
            body = writeJSONBody(Value(*parameters));
            break;
        case RAVazivuHXPropertyListParameterEncoding:
            request.setValueForHTTPHeaderField(format("application/x-plist; charset=%s", charset.c_str()),
                                               "Content-Type");
            body = writePropertyList(Value(*parameters), PlistFormat::Xml);
            break;
        // An unknown encoding sends the request without the parameters and without a Content-Type.
        default: return request;
    }
    // If writing fails, the request is still returned, with its Content-Type but no body, and the
    // log entry is the only sign of it. A caller that must know has to look at httpBody.
    if (body)
        request.httpBody = std::move(*body);
    else
        logEvent("console", format("%s %s: %s", className().c_str(), "requestWithMethod:path:parameters:",
                                   body.error().message.c_str()));
    return request;
}

URLRequest RAVazivuHXHTTPClient::multipartFormRequestWithMethod(const std::string& method,
                                                                const std::optional<std::string>& path,
                                                                const Dictionary* parameters,
                                                                const MultipartBlock& block) {
    // The parameters are held back here so that they become parts of the form, not a query or a
    // body of their own.
    URLRequest request = requestWithMethod(method, path, nullptr);
    RAVazivuHXStreamingMultipartFormData formData(request, stringEncoding_);
    if (parameters) {
        for (const auto& pair : RAVazivuHXQueryPairsFromKeyAndValue(std::nullopt, Value(*parameters))) {
            Bytes data;
            if (const Bytes* bytes = pair.value().bytesIf()) {
                // Raw bytes are sent unchanged; the text form would turn them into hexadecimal
                // between angle brackets.
                data = *bytes;
            } else if (!pair.value().isNull()) {
                std::optional<std::string> text = encodeString(RAVazivuHXTextOfValue(pair.value()), stringEncoding_);
                if (!text) continue;  // no form in the encoding: no part
                data = Bytes(std::move(*text));
            }
            formData.appendPartWithFormData(data, pair.field());
        }
    }
    // Runs after the parameters, so the parts added by the caller follow them in the body.
    if (block) block(formData);
    return formData.requestByFinalizingMultipartFormData();
}

void RAVazivuHXHTTPClient::enqueueHTTPRequestOperation(std::shared_ptr<RAVazivuHXHTTPRequestOperation> operation) {
    // Has to come before the operation is queued: the queue may start it at once on another
    // thread, and the move below leaves this pointer empty. The operation must not be null.
    operation->holdNetworkActivity(beginNetworkActivity());
    operationQueue_->addOperation(std::move(operation));
}
