#include "platform/net/curl_transfer.h"

#include "platform/core/lost_work.h"
#include "platform/core/text.h"
#include "platform/crypto/crypto.h"
#include "platform/net/cookie_store.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
// Set by setAdditionalTrustedCAFileForTesting (url_connection.cpp).
std::string additionalTrustedCAFile();
}  // namespace platform

namespace platform::net_detail {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;

bool isRedirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// The scheme of a URL text, lower case, or "" when it has none.
std::string schemeOf(std::string_view url) {
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other)) return {};
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return scheme;
}

// The host of an absolute http(s) URL, lower case; nothing when the text does not parse or has no host.
std::optional<std::string> hostOf(const std::string& url) {
    CURLU* handle = curl_url();
    std::optional<std::string> result;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* host = nullptr;
        if (curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host)
            result = asciiLowercase(host);
        curl_free(host);
    }
    curl_url_cleanup(handle);
    return result;
}

// Names under "invalid." never exist (RFC 6761): they fail at once, without asking any name server, so the
// system's built-in ".invalid" addresses never cause traffic.
bool isReservedInvalidName(std::string host) {
    if (host.ends_with(".")) host.pop_back();
    return host == "invalid" || host.ends_with(".invalid");
}

}  // namespace

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        prepareOpenSsl();  // libcurl's set-up starts OpenSSL's
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init failed");
    });
}

std::optional<int> refusedBeforeLoading(const URLRequest& request) {
    std::string scheme = schemeOf(request.url);
    if (scheme != "http" && scheme != "https") return kURLErrorUnsupportedURL;
    std::optional<std::string> host = hostOf(request.url);
    if (!host) return kURLErrorBadURL;
    if (isReservedInvalidName(*host)) return kURLErrorCannotFindHost;
    return std::nullopt;
}

namespace {

int urlErrorCode(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL: return kURLErrorUnsupportedURL;
        case CURLE_URL_MALFORMAT: return kURLErrorBadURL;
        case CURLE_COULDNT_RESOLVE_HOST: return kURLErrorCannotFindHost;
        case CURLE_COULDNT_CONNECT: return kURLErrorCannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT: return kURLErrorTimedOut;
        case CURLE_TOO_MANY_REDIRECTS: return kURLErrorHTTPTooManyRedirects;
        case CURLE_PEER_FAILED_VERIFICATION: return kURLErrorServerCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT: return kURLErrorSecureConnectionFailed;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_FAIL_REWIND:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_WEIRD_SERVER_REPLY: return kURLErrorNetworkConnectionLost;
        default: return kURLErrorUnknown;
    }
}

}  // namespace

struct Transfer {
    std::uint64_t id = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string url;
    std::shared_ptr<TransferEvents> events;
    std::string extraCAFile;
    // The body stream (when the request has one) and whether it has been opened for the current attempt.
    std::shared_ptr<InputStream> body;
    bool bodyOpened = false;
    std::int64_t bodyLength = -1;
    // The idle limit, the last time anything moved, and the time by which the whole load must have ended.
    SteadyClock::duration idleLimit{};
    SteadyClock::time_point lastActivity = SteadyClock::now();
    SteadyClock::time_point deadline = SteadyClock::time_point::max();
    // The body read so far against its limit; `tooLarge` once the limit was passed (the transfer is then aborted).
    std::int64_t maxBodyLength = kMaxReplyBodyLength;
    std::int64_t received = 0;
    bool tooLarge = false;
    // The response being read.
    std::vector<std::pair<std::string, std::string>> headerFields;
    bool responded = false;
    bool followRedirects = true;
    bool heldRedirect = false;  // not following: the response is a redirect, reported when the transfer ends
    curl_off_t uploaded = 0;
    // Why a callback aborted the transfer for the process's own trouble (out of memory while handing a piece on):
    // nothing may unwind through libcurl, so the callback keeps the reason and the transfer fails with it.
    std::optional<Error> trouble;

    // Runs a callback's work; on the process's own trouble the reason is kept and the answer is false (abort).
    template <typename Work>
    bool guarded(Work&& work) {
        try {
            work();
            return true;
        } catch (const std::bad_alloc& e) {
            try {
                trouble = processTroubleError("the load failed", e);
            } catch (...) {
                trouble = Error{};
            }
        }
        return false;
    }

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        if (body && bodyOpened) body->close();
    }

    void touch() { lastActivity = SteadyClock::now(); }

    void respond() {
        if (responded) return;
        responded = true;
        URLResponse response;
        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        response.url = effective ? effective : url;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        response.statusCode = static_cast<int>(code);
        response.headerFields = std::move(headerFields);
        headerFields.clear();
        if (heldRedirect) {
            char* location = nullptr;
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
            if (location && *location) events->redirect(location);
        }
        events->response(std::move(response));
    }

    // A header line of any response (redirects and 1xx included); at the blank line that ends the final response's
    // header block, the response is reported.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        std::size_t answer = 0;
        if (!t->guarded([&] { answer = t->header(data, size * count); })) return 0;  // aborts the transfer
        return answer;
    }

    // The header line, for onHeader: the bytes taken (all of them), or 0 to abort the transfer.
    std::size_t header(char* data, std::size_t length) {
        touch();
        if (responded) return length;  // trailers of a chunked body
        std::string_view line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            headerFields.clear();
            return length;
        }
        if (!line.empty()) {
            std::size_t colon = line.find(':');
            if (colon != std::string_view::npos)
                headerFields.emplace_back(trimWhitespace(line.substr(0, colon)),
                                          trimWhitespace(line.substr(colon + 1)));
            return length;
        }
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 100 && code < 200) return length;  // an interim response
        bool hasLocation = std::any_of(headerFields.begin(), headerFields.end(),
                                       [](const auto& f) { return equalsIgnoringCase(f.first, "Location"); });
        if (isRedirect(code) && hasLocation) {
            // Followed: the next response is the one reported. Not followed: reported at the end, when libcurl
            // knows the absolute URL it points to; its body is not passed on.
            if (!followRedirects) heldRedirect = true;
            return length;
        }
        // A body announced larger than the limit is refused before any of it is read.
        for (const auto& [name, value] : headerFields) {
            if (!equalsIgnoringCase(name, "Content-Length")) continue;
            std::int64_t announced = -1;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), announced);
            if ((error == std::errc() && end == value.data() + value.size() && announced > maxBodyLength) ||
                error == std::errc::result_out_of_range) {
                tooLarge = true;
                return 0;  // aborts the transfer
            }
        }
        respond();
        return length;
    }

    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        std::size_t length = size * count;
        t->touch();
        if (t->heldRedirect) return length;
        if (static_cast<std::int64_t>(length) > t->maxBodyLength - t->received) {
            t->tooLarge = true;
            return 0;  // aborts the transfer
        }
        t->received += static_cast<std::int64_t>(length);
        if (!t->guarded([&] {
                t->respond();
                if (length > 0) t->events->data(data, length);
            }))
            return 0;  // aborts the transfer
        return length;
    }

    static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        t->touch();
        try {
            if (!t->bodyOpened) {
                t->body->open();
                t->bodyOpened = true;
            }
            std::int64_t read = t->body->read(reinterpret_cast<std::uint8_t*>(buffer), size * count);
            if (read < 0) return CURL_READFUNC_ABORT;
            return static_cast<std::size_t>(read);
        } catch (...) {
            return CURL_READFUNC_ABORT;  // nothing may unwind through curl
        }
    }

    // Rewinds the body to its start for a resend (redirect, retry on a closed kept-alive connection).
    static int onSeek(void* self, curl_off_t offset, int origin) {
        auto* t = static_cast<Transfer*>(self);
        if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
        if (!t->bodyOpened) return CURL_SEEKFUNC_OK;
        std::shared_ptr<InputStream> again;
        try {
            again = t->body->reopened();
        } catch (...) {
        }
        if (!again) return CURL_SEEKFUNC_CANTSEEK;
        t->body->close();
        t->body = std::move(again);
        t->bodyOpened = false;
        return CURL_SEEKFUNC_OK;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploadedNow) {
        auto* t = static_cast<Transfer*>(self);
        if (uploadedNow < t->uploaded) t->uploaded = 0;  // the body is being sent again
        if (uploadedNow > t->uploaded) {
            t->touch();
            curl_off_t delta = uploadedNow - t->uploaded;
            t->uploaded = uploadedNow;
            if (!t->guarded([&] { t->events->sent(delta, uploadedNow, t->bodyLength); })) return 1;  // aborts
        }
        return 0;
    }

    // Adds the extra trusted certificate authorities to the TLS context (tests only).
    static CURLcode onSslContext(CURL*, void* context, void* self) {
        auto* t = static_cast<Transfer*>(self);
        FILE* file = std::fopen(t->extraCAFile.c_str(), "r");
        if (!file) return CURLE_SSL_CACERT_BADFILE;
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
        int added = 0;
        while (X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
            if (X509_STORE_add_cert(store, cert) == 1) ++added;
            X509_free(cert);
        }
        std::fclose(file);
        return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
    }
};

namespace {

// Sets up the easy handle; answers the error code when the request cannot be loaded.
std::optional<int> configure(Transfer& t, const URLRequest& request) {
    if (std::optional<int> refused = refusedBeforeLoading(request)) return refused;
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_PROXY, "");  // never through a proxy from the environment
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    HTTPCookieStorage::shared().attach(e);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!t.extraCAFile.empty()) {
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Transfer::onSslContext);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);
    }
    double seconds = request.timeoutInterval > 0 ? request.timeoutInterval : URLRequest::kDefaultTimeoutInterval;
    t.idleLimit = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    t.deadline = SteadyClock::now() + t.idleLimit;
    t.maxBodyLength = request.maxBodyLength > 0 ? request.maxBodyLength : kMaxReplyBodyLength;
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1.0, seconds * 1000)));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);

    // The body and the method.
    const std::string& method = request.httpMethod;
    bool hasBody = request.httpBodyStream || !request.httpBody.empty() || method == "POST";
    if (request.httpBodyStream) {
        t.body = request.httpBodyStream;
        t.bodyLength = request.httpBodyStreamLength;
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::onRead);
        curl_easy_setopt(e, CURLOPT_READDATA, &t);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.bodyLength));
    } else if (hasBody) {
        t.bodyLength = static_cast<std::int64_t>(request.httpBody.size());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.httpBody.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.httpBody.str().c_str());
    }
    if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (!(hasBody ? method == "POST" : method == "GET")) {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // The header fields as given. The length of the body is curl's to write; "Expect:" (empty) stops curl from
    // asking for 100-continue; a body without a Content-Type keeps curl's form type, as the platform does.
    for (const auto& [name, value] : request.httpHeaderFields) {
        if (equalsIgnoringCase(name, "Content-Length") || equalsIgnoringCase(name, "Expect")) continue;
        std::string line = name + ": " + value;
        t.headers = curl_slist_append(t.headers, line.c_str());
    }
    t.headers = curl_slist_append(t.headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    return std::nullopt;
}

}  // namespace

TransferDriver::TransferDriver() {
    initCurlOnce();
    multi_ = curl_multi_init();
    if (!multi_) throw std::runtime_error("curl_multi_init failed");
}

TransferDriver::~TransferDriver() {
    for (auto& [id, transfer] : transfers_) curl_multi_remove_handle(static_cast<CURLM*>(multi_), transfer->easy);
    transfers_.clear();
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void TransferDriver::add(std::uint64_t id, const URLRequest& request, std::shared_ptr<TransferEvents> events,
                         bool followRedirects) {
    auto transfer = std::make_unique<Transfer>();
    transfer->id = id;
    transfer->followRedirects = followRedirects;
    transfer->url = request.url;
    transfer->events = std::move(events);
    transfer->extraCAFile = additionalTrustedCAFile();
    transfer->easy = curl_easy_init();
    if (!transfer->easy) {
        transfer->events->complete(makeURLError(kURLErrorUnknown, request.url));
        return;
    }
    if (std::optional<int> code = configure(*transfer, request)) {
        transfer->events->complete(makeURLError(*code, request.url));
        return;
    }
    curl_multi_add_handle(static_cast<CURLM*>(multi_), transfer->easy);
    transfers_.emplace(id, std::move(transfer));
}

void TransferDriver::remove(std::uint64_t id) {
    auto found = transfers_.find(id);
    if (found == transfers_.end()) return;
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    transfers_.erase(found);
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), transfer->easy);
}

void TransferDriver::finish(std::uint64_t id, std::optional<URLLoadError> error) {
    auto found = transfers_.find(id);
    if (found == transfers_.end()) return;
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    transfers_.erase(found);
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), transfer->easy);
    if (!error) transfer->respond();
    std::shared_ptr<TransferEvents> events = transfer->events;
    transfer.reset();  // the body stream is closed before the last event
    events->complete(std::move(error));
}

void TransferDriver::step(int maxWaitMs) {
    auto* multi = static_cast<CURLM*>(multi_);
    long curlWait = -1;
    curl_multi_timeout(multi, &curlWait);
    auto now = SteadyClock::now();
    long wait = maxWaitMs;
    if (curlWait >= 0) wait = std::min(wait, curlWait);
    for (const auto& [id, transfer] : transfers_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::min(transfer->lastActivity + transfer->idleLimit, transfer->deadline) - now);
        wait = std::min<long>(wait, std::max<long>(0, static_cast<long>(left.count()) + 1));
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max(0L, wait)), nullptr);
    int running = 0;
    curl_multi_perform(multi, &running);

    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURLcode result = message->data.result;
        std::uint64_t id = 0;
        std::string url;
        bool tooLarge = false;
        std::optional<Error> trouble;
        for (const auto& [key, t] : transfers_)
            if (t->easy == message->easy_handle) id = key, url = t->url, tooLarge = t->tooLarge, trouble = t->trouble;
        if (id == 0) continue;
        if (trouble)
            finish(id, URLLoadError{*trouble, url});
        else if (tooLarge)
            finish(id, makeURLError(kURLErrorDataLengthExceedsMaximum, url));
        else if (result == CURLE_OK)
            finish(id, std::nullopt);
        else
            finish(id, makeURLError(urlErrorCode(result), url));
    }

    now = SteadyClock::now();
    std::vector<std::pair<std::uint64_t, std::string>> idle;
    for (const auto& [id, transfer] : transfers_)
        if (now - transfer->lastActivity >= transfer->idleLimit || now >= transfer->deadline)
            idle.emplace_back(id, transfer->url);
    for (auto& [id, url] : idle) finish(id, makeURLError(kURLErrorTimedOut, url));
}

void TransferDriver::failAll(int code) {
    std::vector<std::pair<std::uint64_t, std::string>> all;
    for (const auto& [id, transfer] : transfers_) all.emplace_back(id, transfer->url);
    for (auto& [id, url] : all) finish(id, makeURLError(code, url));
}

void TransferDriver::wakeup() { curl_multi_wakeup(static_cast<CURLM*>(multi_)); }

}  // namespace platform::net_detail
