#include "platform/net/cookie_store.h"
#include "platform/net/curl_transfer.h"

#include "platform/core/text.h"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace platform {

namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// One line of the engine's cookie list (Netscape format: domain, subdomains flag, path, secure, expiry, name,
// value, separated by tabs) as a cookie; false when the line does not have that shape.
bool parseCookieLine(std::string_view line, HTTPCookie& cookie) {
    cookie = HTTPCookie{};
    if (line.starts_with(kHttpOnlyPrefix)) {
        cookie.httpOnly = true;
        line.remove_prefix(kHttpOnlyPrefix.size());
    }
    std::array<std::string_view, 7> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::size_t tab = i + 1 < fields.size() ? line.find('\t') : std::string_view::npos;
        if (i + 1 < fields.size() && tab == std::string_view::npos) return false;
        fields[i] = line.substr(0, tab);
        line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    }
    cookie.domain = std::string(fields[0]);
    cookie.path = std::string(fields[2]);
    cookie.secure = fields[3] == "TRUE";
    cookie.expires = std::strtoll(std::string(fields[4]).c_str(), nullptr, 10);
    cookie.name = std::string(fields[5]);
    cookie.value = std::string(fields[6]);
    return true;
}

}  // namespace

struct HTTPCookieStorage::State {
    CURLSH* share = nullptr;
    // The share's locks, one per kind of data it shares (curl names the kind on every lock call).
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // A handle of the store's own, for listing and editing the jar; used under `editMutex`.
    std::mutex editMutex;
    CURL* editor = nullptr;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<State*>(self)->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<State*>(self)->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
    }

    // The jar as the engine lists it (caller holds editMutex).
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        curl_slist* list = nullptr;
        if (curl_easy_getinfo(editor, CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
        for (curl_slist* item = list; item; item = item->next) out.emplace_back(item->data);
        curl_slist_free_all(list);
        return out;
    }
};

HTTPCookieStorage& HTTPCookieStorage::shared() {
    static auto* storage = new HTTPCookieStorage;  // never destroyed: loads may run until the process ends
    return *storage;
}

HTTPCookieStorage::HTTPCookieStorage() : state_(new State) {
    net_detail::initCurlOnce();
    state_->share = curl_share_init();
    state_->editor = curl_easy_init();
    if (!state_->share || !state_->editor) throw std::runtime_error("the cookie store could not be set up");
    curl_share_setopt(state_->share, CURLSHOPT_LOCKFUNC, &State::lock);
    curl_share_setopt(state_->share, CURLSHOPT_UNLOCKFUNC, &State::unlock);
    curl_share_setopt(state_->share, CURLSHOPT_USERDATA, state_);
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    attach(state_->editor);
}

void HTTPCookieStorage::attach(void* curlEasyHandle) {
    auto* easy = static_cast<CURL*>(curlEasyHandle);
    curl_easy_setopt(easy, CURLOPT_SHARE, state_->share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the engine on, reading no file
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies() const {
    std::lock_guard lock(state_->editMutex);
    std::vector<HTTPCookie> out;
    HTTPCookie cookie;
    for (const std::string& line : state_->lines())
        if (parseCookieLine(line, cookie)) out.push_back(cookie);
    return out;
}

std::size_t HTTPCookieStorage::deleteCookiesForDomain(std::string_view domain) {
    std::lock_guard lock(state_->editMutex);
    std::vector<std::string> kept;
    std::size_t removed = 0;
    HTTPCookie cookie;
    for (std::string& line : state_->lines()) {
        if (parseCookieLine(line, cookie) && equalsIgnoringCase(cookie.domain, domain))
            ++removed;
        else
            kept.push_back(std::move(line));
    }
    if (removed == 0) return 0;
    // The engine removes single cookies only by expiring them, which also needs the clock; emptying the jar and
    // putting the others back is exact.
    curl_easy_setopt(state_->editor, CURLOPT_COOKIELIST, "ALL");
    for (const std::string& line : kept) curl_easy_setopt(state_->editor, CURLOPT_COOKIELIST, line.c_str());
    return removed;
}

void HTTPCookieStorage::deleteAllCookies() {
    std::lock_guard lock(state_->editMutex);
    curl_easy_setopt(state_->editor, CURLOPT_COOKIELIST, "ALL");
}

}  // namespace platform
