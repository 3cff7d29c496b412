#pragma once
// The shared cookie store: one cookie jar for every load of the process (URLConnection, sendSynchronousRequest and
// the web view's documents), kept by libcurl's cookie engine behind a curl share handle. A "Set-Cookie" that a
// server sends is stored and sent back on later requests that match it, as the platform's shared cookie storage
// does. Nothing is written to disk: the jar lives as long as the process.
//
// Thread-safe: loads on the loader thread, synchronous sends on any thread and calls to this store may run at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct HTTPCookie {
    std::string name;
    std::string value;
    // The cookie's domain: a host name ("example.com") for a cookie that goes to that host only, or with a leading
    // "." (".example.com") for one that goes to the domain and its subdomains.
    std::string domain;
    std::string path;
    bool secure = false;
    bool httpOnly = false;
    // Seconds since 1970 when the cookie expires; 0 for a session cookie.
    std::int64_t expires = 0;

    bool operator==(const HTTPCookie&) const = default;
};

class HTTPCookieStorage {
public:
    static HTTPCookieStorage& shared();

    // Every cookie in the jar, in the engine's order.
    std::vector<HTTPCookie> cookies() const;
    // Removes every cookie whose domain is exactly `domain` (letter case aside); answers how many went.
    std::size_t deleteCookiesForDomain(std::string_view domain);
    void deleteAllCookies();

    // Inside the URL loading: lets a curl easy handle use the jar (it must be set up before the transfer starts).
    void attach(void* curlEasyHandle);

private:
    HTTPCookieStorage();
    struct State;
    State* state_;  // lives as long as the process: loads may run while it exits
};

}  // namespace platform
