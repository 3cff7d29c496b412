#pragma once
// The share client's HTTP front: `RAVazivuHXHTTPClient` holds a base URL and the headers sent with every request,
// turns a method, a path and parameters into a URL request (query string, form, JSON or property-list body, or a
// multipart body through hx_multipart.h), runs request operations (hx_request_operation.h) on its operation queue,
// and watches whether the base URL's host is reachable (platform/system/reachability.h).
//
// Query strings: parameters are flattened in the dictionary's own order ("a[b]" for a nested dictionary entry,
// "a[]" for each array element, a null value gives its name alone without "=") and every name and value is
// percent-escaped by one rule, RAVazivuHXPercentEscapedString: the bytes of the text in the string encoding, with
// A-Z a-z 0-9 - _ . * ' , [ ] kept and every other byte written "%XX" (upper-case hex), so a space is %20.
//
// Threads: the client is made and used on the main thread and its fields carry no lock; reachability reports run on
// the main thread; the operations run as their header describes.

#include "platform/core/string_encoding.h"
#include "platform/core/value.h"
#include "platform/net/url_request.h"
#include "platform/runloop/operation_queue.h"
#include "platform/system/reachability.h"
#include "share/client/hx_multipart.h"
#include "share/client/hx_request_operation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

inline constexpr const char* kRAVazivuHXNetworkingReachabilityDidChangeNotification =
    "com.hxnetworking.networking.reachability.change";
inline constexpr const char* kRAVazivuHXNetworkingReachabilityNotificationStatusItem =
    "HXNetworkingReachabilityNotificationStatusItem";

enum RAVazivuHXNetworkReachabilityStatus : std::int32_t {
    RAVazivuHXNetworkReachabilityStatusUnknown = -1,
    RAVazivuHXNetworkReachabilityStatusNotReachable = 0,
    RAVazivuHXNetworkReachabilityStatusReachableViaWWAN = 1,
    RAVazivuHXNetworkReachabilityStatusReachableViaWiFi = 2,
};

enum RAVazivuHXHTTPClientParameterEncoding : std::int32_t {
    RAVazivuHXFormURLParameterEncoding = 0,
    RAVazivuHXJSONParameterEncoding = 1,
    RAVazivuHXPropertyListParameterEncoding = 2,
};

// Percent-escapes a name or value (see the file comment); nothing when the text has no form in the encoding.
std::optional<std::string> RAVazivuHXPercentEscapedString(std::string_view text, platform::StringEncoding encoding);

// The text form of a parameter value: a string is itself, a number its decimal text, any other value its
// description.
std::string RAVazivuHXTextOfValue(const platform::Value& value);

class RAVazivuHXQueryStringPair {
public:
    RAVazivuHXQueryStringPair(std::string field, platform::Value value)
        : field_(std::move(field)), value_(std::move(value)) {}

    // "field=value" escaped, or the escaped field alone when the value is null.
    std::string URLEncodedStringValueWithEncoding(platform::StringEncoding encoding) const;

    const std::string& field() const { return field_; }
    void setField(std::string field) { field_ = std::move(field); }
    const platform::Value& value() const { return value_; }
    void setValue(platform::Value value) { value_ = std::move(value); }

private:
    std::string field_;
    platform::Value value_;
};

// The flattened pairs of a value under a key (no key: std::nullopt).
std::vector<RAVazivuHXQueryStringPair> RAVazivuHXQueryPairsFromKeyAndValue(const std::optional<std::string>& key,
                                                                           const platform::Value& value);
// The query string of the parameters ("" for none).
std::string RAVazivuHXQueryStringFromParameters(const platform::Dictionary& parameters,
                                                platform::StringEncoding encoding);

class RAVazivuHXHTTPClient : public std::enable_shared_from_this<RAVazivuHXHTTPClient> {
public:
    // How long the destructor waits for the operations of its queue before it cancels them (seconds).
    static constexpr double kOperationQueueExitWait = 2;
    using ReachabilityStatusBlock = std::function<void(std::int32_t status)>;
    using MultipartBlock = std::function<void(RAVazivuHXMultipartFormData& formData)>;

    // initWithBaseURL: the client with its default headers, reachability monitoring started and a new operation
    // queue. Make clients with make() (the reachability reports hold a weak reference).
    static std::shared_ptr<RAVazivuHXHTTPClient> make(const std::string& baseURL);
    RAVazivuHXHTTPClient();
    virtual ~RAVazivuHXHTTPClient();  // stops reachability monitoring; waits for its queue (bounded)
    RAVazivuHXHTTPClient(const RAVazivuHXHTTPClient&) = delete;
    RAVazivuHXHTTPClient& operator=(const RAVazivuHXHTTPClient&) = delete;

    virtual std::string className() const { return "RAVazivuHXHTTPClient"; }
    std::string description() const;

    // The base URL, ending in "/" when its path is not empty.
    const std::string& baseURL() const { return baseURL_; }
    platform::StringEncoding stringEncoding() const { return stringEncoding_; }
    void setStringEncoding(platform::StringEncoding encoding) { stringEncoding_ = encoding; }
    std::int32_t parameterEncoding() const { return parameterEncoding_; }
    void setParameterEncoding(std::int32_t encoding) { parameterEncoding_ = encoding; }
    const std::vector<std::string>& registeredHTTPOperationClassNames() const { return registeredClassNames_; }
    const std::vector<std::pair<std::string, std::string>>& defaultHeaders() const { return defaultHeaders_; }
    const std::shared_ptr<platform::OperationQueue>& operationQueue() const { return operationQueue_; }
    const std::shared_ptr<platform::NetworkReachability>& networkReachability() const { return networkReachability_; }
    std::int32_t networkReachabilityStatus() const { return networkReachabilityStatus_; }
    const ReachabilityStatusBlock& networkReachabilityStatusBlock() const { return statusBlock_; }
    void setReachabilityStatusChangeBlock(ReachabilityStatusBlock block) { statusBlock_ = std::move(block); }

    // Plain writes of the fields: nothing else changes with them (a base URL is taken as given, without the "/"
    // that creation adds; the status calls no status block; a new reachability handle is not scheduled).
    void setBaseURL(std::string baseURL) { baseURL_ = std::move(baseURL); }
    void setRegisteredHTTPOperationClassNames(std::vector<std::string> names) { registeredClassNames_ = std::move(names); }
    void setDefaultHeaders(std::vector<std::pair<std::string, std::string>> headers) {
        defaultHeaders_ = std::move(headers);
    }
    // The queue the operations are added to; no queue is refused (logged), the client keeps its own.
    void setOperationQueue(std::shared_ptr<platform::OperationQueue> queue);
    // The client owns its handle: one that is replaced (or cleared) is unscheduled and loses its callback first, so it
    // never reports to the client again.
    void setNetworkReachability(std::shared_ptr<platform::NetworkReachability> reachability);
    void setNetworkReachabilityStatus(std::int32_t status) { networkReachabilityStatus_ = status; }

    void startMonitoringNetworkReachability();
    void stopMonitoringNetworkReachability();

    // Registers an operation class, latest first; refused (false, no change) unless it is
    // RAVazivuHXHTTPRequestOperation or derives from it.
    template <typename Operation>
    bool registerHTTPOperationClass() {
        return registerHTTPOperationClassNamed(std::is_base_of_v<RAVazivuHXHTTPRequestOperation, Operation>,
                                               classNameOf<Operation>());
    }
    template <typename Operation>
    void unregisterHTTPOperationClass() {
        unregisterHTTPOperationClassNamed(classNameOf<Operation>());
    }

    std::optional<std::string> defaultValueForHeader(std::string_view header) const;
    // Sets a default header; nothing (std::nullopt) removes it.
    void setDefaultHeader(const std::string& header, const std::optional<std::string>& value);

    // A request for the path resolved against the base URL, with the default headers and the parameters (nullptr:
    // none) in the query (exactly "GET", "HEAD" or "DELETE") or in the body by parameterEncoding.
    platform::URLRequest requestWithMethod(const std::string& method, const std::optional<std::string>& path,
                                           const platform::Dictionary* parameters);
    // A request whose body is a multipart stream: one form part per flattened parameter, then what the block adds.
    platform::URLRequest multipartFormRequestWithMethod(const std::string& method,
                                                        const std::optional<std::string>& path,
                                                        const platform::Dictionary* parameters,
                                                        const MultipartBlock& block);
    // Adds the operation to the queue; it starts when one of the queue's slots is free.
    void enqueueHTTPRequestOperation(std::shared_ptr<RAVazivuHXHTTPRequestOperation> operation);

protected:
    // Sets up the client (initWithBaseURL); make() calls it after construction.
    void initWithBaseURL(const std::string& baseURL);

private:
    template <typename Operation>
    static std::string classNameOf() {
        return std::make_shared<Operation>(platform::URLRequest())->className();
    }
    bool registerHTTPOperationClassNamed(bool isHTTPRequestOperation, const std::string& name);
    void unregisterHTTPOperationClassNamed(const std::string& name);
    void reachabilityStatusChanged(std::int32_t status);

    std::string baseURL_;
    platform::StringEncoding stringEncoding_ = platform::kUTF8StringEncoding;
    std::int32_t parameterEncoding_ = RAVazivuHXFormURLParameterEncoding;
    std::vector<std::string> registeredClassNames_;
    std::vector<std::pair<std::string, std::string>> defaultHeaders_;
    std::shared_ptr<platform::OperationQueue> operationQueue_;
    std::shared_ptr<platform::NetworkReachability> networkReachability_;
    std::int32_t networkReachabilityStatus_ = RAVazivuHXNetworkReachabilityStatusUnknown;
    ReachabilityStatusBlock statusBlock_;
};

// The default "User-Agent": "<executable or bundle identifier>/<bundle version> (<model>; iOS <system version>;
// Scale/<screen scale, two decimals>)".
std::string RAVazivuHXDefaultUserAgent();
// The default "Accept-Language": the preferred languages joined with ", ", then ", en-us;q=0.8".
std::string RAVazivuHXDefaultAcceptLanguage();
