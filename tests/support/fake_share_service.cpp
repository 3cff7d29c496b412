/*
 * Answers a share client's HTTP requests inside the test process and records them. A request gets
 * an action number from its path, its enciphered query and ud_post are decrypted with the app key,
 * and then a reply is chosen: the sign-in page, the next queued reply, the standing reply, or a
 * default envelope for the action. Tests and server handlers share the replies, settings and
 * records, which are kept under one mutex. A request is recorded when its reply is ready, so one
 * that is held counts in inFlight() but is not yet in requests().
 */
#include "tests/support/fake_share_service.h"

#include "platform/core/text.h"
#include "share/client/ravazivu_cryptor.h"
#include "share/client/rz_utils.h"

#include <algorithm>
#include <chrono>

namespace testsupport {

namespace {

struct Route {
    const char* method;  // nullptr: any
    // The closing "/" is part of the match: a path ending in "share/add" without it gets no
    // action.
    const char* prefix;
    int action;
};

// Longer paths first, so "share/auth_delete" is not taken for "share/auth".
constexpr Route kRoutes[] = {
    {nullptr, "comment/unbinding/", 7}, {nullptr, "comment/binding/", 6}, {nullptr, "comment/add/", 0},
    {nullptr, "comment/get/", 2},       {nullptr, "like/update/", 1},     {nullptr, "bar/get/", 3},
    {nullptr, "share/multi_add/", 5},   {nullptr, "share/add/", 4},       {nullptr, "share/auth_delete/", 8},
    {nullptr, "share/auth/", 9},        {nullptr, "user/profile/get/", 10}, {nullptr, "share/userinfo/", 11},
    {nullptr, "share/friends/", 12},    {nullptr, "share/follow/", 13},   {nullptr, "user/custom_account/", 14},
    {nullptr, "share/token/", 15},      {"GET", "share/keysecret/", 16},  {"POST", "share/keysecret/", 19},
    {nullptr, "share/validate_token/", 17}, {nullptr, "app/oper/", 18},
};

// Form decoding of a field value: only "%XX" escapes ("+" is sent escaped, so a bare "+" stays).
std::string formValue(const std::string& body, const std::string& name) {
    for (const auto& pair : platform::split(body, "&")) {
        auto equals = pair.find('=');
        if (equals == std::string::npos || pair.substr(0, equals) != name) continue;
        // The first field of that name wins, so "a=1&a=2" gives "1" for a. A value that cannot be
        // unescaped is returned as it was sent.
        return platform::percentUnescape(pair.substr(equals + 1)).value_or(pair.substr(equals + 1));
    }
    return {};
}

}  // namespace

// The prefix may stand anywhere in the path, since baseURL() puts a test's own prefix before it:
// GET "/v1/share/keysecret/" gives 16, and POST gives 19.
int fakeShareAction(const std::string& method, const std::string& path) {
    for (const Route& route : kRoutes) {
        if (route.method && method != route.method) continue;
        auto at = path.find(route.prefix);
        if (at == std::string::npos) continue;
        // A match has to begin a path component: in "/rebar/get/" the text "bar/get/" follows an
        // "e" and is passed over.
        if (at != 0 && path[at - 1] != '/') continue;
        return route.action;
    }
    // A path with no action is still recorded and by default answered with empty data.
    return -1;
}

// Gives the first value of a repeated key. A missing key and an empty value both give "", which
// hasQuery() tells apart.
std::string FakeShareRequest::queryValue(const std::string& key) const {
    for (const auto& [name, value] : query) {
        if (name == key) return value;
    }
    return {};
}

bool FakeShareRequest::hasQuery(const std::string& key) const {
    return std::any_of(query.begin(), query.end(), [&](const auto& pair) { return pair.first == key; });
}

std::vector<std::string> FakeShareRequest::queryKeys() const {
    std::vector<std::string> keys;
    for (const auto& [name, value] : query) keys.push_back(name);
    return keys;
}

FakeShareService::FakeShareService(std::string appKey) : appKey_(std::move(appKey)) {
    // The handler keeps this, so the service has to stay at its address while the server runs.
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    server_.server().Get(".*", handler);
    server_.server().Post(".*", handler);
    server_.start();
}

FakeShareService::~FakeShareService() {
    // Handlers waiting in handle() use the mutex and the condition, so they are let go before the
    // server stops and the members are destroyed.
    releaseHangs();
    server_.stop();
}

std::string FakeShareService::baseURL(const std::string& prefix) const { return server_.baseURL() + "/" + prefix; }

void FakeShareService::pushReply(Reply reply) {
    // A queued reply serves one request, in the order pushed, and goes ahead of the standing
    // reply.
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
}

void FakeShareService::setEveryReply(std::optional<Reply> reply) {
    std::lock_guard lock(mutex_);
    everyReply_ = std::move(reply);
}

void FakeShareService::setReplyDelay(double seconds) {
    std::lock_guard lock(mutex_);
    replyDelay_ = seconds;
}

void FakeShareService::releaseHangs() {
    std::lock_guard lock(mutex_);
    // The flag stays set after the call: a Hang reply chosen later becomes a 500 at once, and
    // reply delays are skipped too.
    releasing_ = true;
    released_.notify_all();
}

int FakeShareService::inFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

int FakeShareService::maxInFlight() const {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
}

void FakeShareService::setEntityKey(const std::string& descriptor, const std::string& key) {
    std::lock_guard lock(mutex_);
    // Appending is enough to replace a key, because the lookup in defaultEnvelope() takes the last
    // entry for a descriptor.
    entityKeys_.emplace_back(descriptor, key);
}

void FakeShareService::setUid(const std::string& uid) {
    std::lock_guard lock(mutex_);
    uid_ = uid;
}

void FakeShareService::setSignInPage(std::optional<SignInPage> page) {
    std::lock_guard lock(mutex_);
    signInPage_ = std::move(page);
}

void FakeShareService::setAccounts(platform::Value accountsPayload) {
    std::lock_guard lock(mutex_);
    accounts_ = std::move(accountsPayload);
}

std::vector<FakeShareRequest> FakeShareService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<int> FakeShareService::actions() const {
    std::vector<int> out;
    // requests() takes the lock and returns a copy, so this method must not hold the mutex itself.
    for (const auto& request : requests()) out.push_back(request.action);
    return out;
}

void FakeShareService::clearRequests() {
    std::lock_guard lock(mutex_);
    // Only the records go; entity keys and maxInFlight_ keep their values.
    requests_.clear();
}

std::string FakeShareService::encipherEnvelope(const platform::Value& envelope) const {
    RAVazivuCryptor cryptor(appKey_);
    return cryptor.AES128Encrypt(RZUtils::JSONFragment(envelope).value_or("")).value_or("");
}

// Call it with mutex_ held: it reads the settings and may add an entity key.
platform::Value FakeShareService::defaultEnvelope(const FakeShareRequest& record) {
    platform::Value data = platform::Dictionary{};
    switch (record.action) {
        case 3: {
            std::string descriptor = record.queryValue("dc");
            std::string key;
            for (const auto& [name, value] : entityKeys_) {
                if (name == descriptor) key = value;
            }
            // A descriptor keeps its key: with the counter at 3, a new one gets "ek3", gets "ek3"
            // again when asked later, and the next new one gets "ek4".
            if (key.empty()) {
                key = "ek" + std::to_string(nextEntityKey_++);
                entityKeys_.emplace_back(descriptor, key);
            }
            data = platform::Dictionary{{"cm", 2}, {"lk", 5}, {"pv", 9}, {"sn", 1},
                                        {"sid", "s1"}, {"uid", uid_}, {"ek", key}};
            break;
        }
        case 10:
            if (!accounts_.isNull()) data = accounts_;
            break;
        case 16: data = platform::Dictionary{{"appName", "avatar"}, {"secret", "s"}}; break;
        default: break;
    }
    return platform::Dictionary{{"st", 200}, {"msg", "ok"}, {"data", data}};
}

void FakeShareService::handle(const httplib::Request& request, httplib::Response& response) {
    FakeShareRequest record;
    record.method = request.method;
    record.target = request.target;
    record.path = request.path;
    record.contentType = request.get_header_value("Content-Type");
    record.contentLength = static_cast<std::size_t>(platform::longLongValue(request.get_header_value("Content-Length")));
    record.rawBody = request.body;
    record.action = fakeShareAction(record.method, record.path);
    // Decoding works on the local record before the lock is taken, so it does not hold up other
    // requests.
    RAVazivuCryptor cryptor(appKey_);
    auto mark = request.target.find("?ud_get=");
    if (mark != std::string::npos) {
        // 8 is the length of "?ud_get=". The cipher is cut from the target as sent, because
        // httplib's parsed parameters are already unescaped and could differ from it.
        std::string cipher = request.target.substr(mark + 8);
        if (auto plain = cryptor.AES128Decrypt(cipher)) {
            // Zero bytes after the decrypted text are cut off; without one, find gives npos and
            // the whole text stays.
            std::string text = plain->substr(0, plain->find('\0'));
            for (const auto& pair : platform::split(text, "&")) {
                auto equals = pair.find('=');
                // "a=b=c" becomes a with "b=c", and a pair without "=" becomes a name with an
                // empty value.
                record.query.emplace_back(pair.substr(0, equals),
                                          equals == std::string::npos ? "" : pair.substr(equals + 1));
            }
        }
    }
    std::string udPost;
    if (request.is_multipart_form_data()) {
        if (request.has_file("ud_post")) udPost = request.get_file_value("ud_post").content;
        if (request.has_file("pic")) {
            auto pic = request.get_file_value("pic");
            record.picName = pic.name;
            record.picFileName = pic.filename;
            record.picContentType = pic.content_type;
            record.picSize = pic.content.size();
        }
    } else if (record.method == "POST") {
        udPost = formValue(request.body, "ud_post");
    }
    record.udPostSize = udPost.size();
    if (!udPost.empty()) {
        if (auto plain = cryptor.AES128Decrypt(udPost)) {
            // Text that is not a JSON dictionary leaves the body empty, while udPostSize still
            // shows that something came.
            if (auto value = RZUtils::JSONValue(*plain); value && value->isDictionary()) record.body = *value->dictionaryIf();
        }
    }

    std::unique_lock lock(mutex_);
    ++inFlight_;
    maxInFlight_ = std::max(maxInFlight_, inFlight_);
    // Records the answered request and tells the observer (outside the lock).
    auto finish = [&] {
        // The status is read from the response, so it has to be set before finish() is called.
        record.status = response.status;
        --inFlight_;
        requests_.push_back(record);
        // The observer is copied under the lock and called after it, so it may call requests()
        // without blocking on the mutex. Since finish() unlocks, nothing shared may be touched
        // after it.
        auto observer = observer_;
        lock.unlock();
        if (observer) observer(record);
    };
    // The sign-in page comes before all other replies, uses up none of the queue and is not
    // delayed.
    if (signInPage_ && record.action == 9 && record.method == "GET") {
        response.status = signInPage_->status;
        if (!signInPage_->location.empty()) response.set_header("Location", signInPage_->location);
        response.set_content(signInPage_->html, "text/html");
        return finish();
    }
    // Without a standing reply the default envelope is built even when a queued reply then
    // replaces it, so action 3 for a new descriptor still takes an entity key.
    Reply reply = everyReply_ ? *everyReply_ : Reply::enciphered(defaultEnvelope(record));
    if (!replies_.empty()) {
        reply = std::move(replies_.front());
        replies_.pop_front();
    }
    if (reply.kind == Reply::Kind::Hang) {
        // Waiting gives up the mutex, so other requests are answered meanwhile and this one stays
        // counted in flight.
        released_.wait(lock, [this] { return releasing_; });
        reply = Reply{Reply::Kind::Status, {}, 500, {}};
    }
    // A wait on the condition instead of a sleep frees the mutex and lets releaseHangs() end the
    // delay early. The predicate keeps a spurious wakeup from cutting it short.
    if (replyDelay_ > 0)
        released_.wait_for(lock, std::chrono::duration<double>(replyDelay_), [this] { return releasing_; });
    switch (reply.kind) {
        case Reply::Kind::Envelope:
            response.status = 200;
            response.set_content(encipherEnvelope(reply.envelope), "text/html");
            break;
        case Reply::Kind::Status:
            response.status = reply.status;
            response.set_content("error", "text/html");
            break;
        case Reply::Kind::Garbage:
        case Reply::Kind::Hang:
            // The HTTP status is good and only the body is bad, which tests the client's decoding
            // and not its status check.
            response.status = 200;
            response.set_content("%%not base64 at all%%", "text/html");
            break;
        case Reply::Kind::Raw:
            response.status = 200;
            response.set_content(reply.body, "text/html");
            break;
    }
    finish();
}

}  // namespace testsupport
