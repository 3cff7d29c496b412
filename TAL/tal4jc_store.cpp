#include "TAL/tal4jc_store.h"

#include "TAL/tal4jc_config.h"
#include "TAL/tal4jc_dispatcher.h"
#include "TAL/tal4jc_helper.h"

#include "platform/core/log.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace {

// Every statement, on whichever thread, runs under this one lock (it also serialises the queries of different
// threads on the one handle).
std::recursive_mutex& databaseLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::mutex g_instanceMutex;
std::shared_ptr<TAL4JCStore> g_instance;

std::mutex g_workMutex;
std::condition_variable g_workIdle;
std::uint64_t g_workPending = 0;

constexpr const char* kDatabaseVersionKey = "TAL4JC_SDK_DB_VER";

bool isDatabaseBroken(int rc) { return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB; }

// What SQLite found in a broken database, for the keep-aside step.
platform::Error brokenDatabase(int rc) { return platform::contentsError(sqlite3_errstr(rc)); }

int bindValues(sqlite3_stmt* statement, const std::vector<TAL4JCSqlValue>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        const platform::Value& value = values[i];
        int rc = SQLITE_OK;
        if (const auto* s = value.stringIf()) {
            rc = sqlite3_bind_text64(statement, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (const auto* n = value.intIf()) {
            rc = sqlite3_bind_int64(statement, index, *n);
        } else if (const auto* u = value.uintIf()) {
            rc = sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(*u));
        } else if (const auto* d = value.doubleIf()) {
            rc = sqlite3_bind_double(statement, index, *d);
        } else {
            rc = sqlite3_bind_null(statement, index);
        }
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

// Prepares, binds and steps one statement; rows (when asked for) get each column as text.
int execute(sqlite3* db, const std::string& sql, const std::vector<TAL4JCSqlValue>& values,
            std::vector<std::vector<std::optional<std::string>>>* rows) {
    std::lock_guard lock(databaseLock());
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return rc;
    }
    rc = bindValues(statement, values);
    while (rc == SQLITE_OK) {
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) {
            rc = step;
            break;
        }
        if (!rows) continue;
        const int columns = sqlite3_column_count(statement);
        if (columns > 0 && sqlite3_column_type(statement, 0) == SQLITE_NULL) continue;
        std::vector<std::optional<std::string>> row;
        for (int c = 0; c < columns; ++c) {
            const auto* text = sqlite3_column_text(statement, c);
            if (text) {
                row.emplace_back(std::string(reinterpret_cast<const char*>(text),
                                             static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
            } else {
                row.emplace_back(std::nullopt);
            }
        }
        rows->push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rc;
}

// SQLite opens the database, its rollback journal, write-ahead log and shared-memory index, and the folder it flushes,
// by path, and removes the journal and the log by path. Inside the home these calls go through the platform's folder
// step instead: every folder below the home opened without following a link, the file opened in the last one without
// following a link at its name (platform::openFileInPlace, platform::removeFile). A Documents folder swapped for a
// link at any moment cannot send a file of the store outside the home: the open itself refuses the link. A file with
// another hard link is refused too (its other name may lie outside the home), for reading as well, so that the store
// keeps such a database aside and makes a new one. Paths outside the home (the tools' copies) are opened as SQLite
// opens them.
using SqliteOpen = int (*)(const char*, int, int);
using SqliteUnlink = int (*)(const char*);
SqliteOpen g_sqliteOpen = nullptr;
SqliteUnlink g_sqliteUnlink = nullptr;

// The refusal of a regular file with another hard link: the store uses a file only under its one name (another name
// may lie anywhere, outside the home too).
std::optional<platform::Error> refuseOtherLinks(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink <= 1) return std::nullopt;
    return platform::Error{platform::kFileErrorDomain, EMLINK,
                           "cannot open " + path + ": the file has " + std::to_string(st.st_nlink) +
                               " hard links, and the store uses a file only under its one name",
                           platform::Finding::Unusable};
}

int openInHome(const char* path, int flags, int mode) {
    if (!path || !platform::isInsideHome(path)) return g_sqliteOpen(path, flags, mode);
    auto opened = platform::openFileInPlace(path, flags, static_cast<unsigned>(mode));
    if (opened) {
        if (auto refused = refuseOtherLinks(opened->get(), path)) opened = *refused;
    }
    if (!opened) {
        errno = static_cast<int>(opened.error().code);
        return -1;
    }
    return opened->release();
}

// The companions that lay beside the database when the store opened it, by path: their device and inode, and what
// they are. SQLite removes one it has taken in (a log checkpointed into the database, a journal played back) or found
// of no use (a journal or log whose header is not valid: a damaged database's, say), and such a removal is logged,
// so that nothing left beside the database goes unsaid.
struct FoundCompanion {
    std::uint64_t device = 0, inode = 0;
    const char* kind = "";
};
std::mutex g_foundCompanionsMutex;
std::map<std::string, FoundCompanion> g_foundCompanions;

// The size of the companion found at `path` when the store opened the database, if `path` still names that file.
std::optional<std::pair<std::int64_t, const char*>> foundCompanionAt(const char* path) {
    std::lock_guard lock(g_foundCompanionsMutex);
    const auto found = g_foundCompanions.find(path);
    if (found == g_foundCompanions.end()) return std::nullopt;
    const auto stamp = platform::fileStamp(path);
    if (!stamp || stamp->device != found->second.device || stamp->inode != found->second.inode) return std::nullopt;
    return std::pair{stamp->size, found->second.kind};
}

void logRemovalOfFoundCompanion(const char* path, const std::optional<std::pair<std::int64_t, const char*>>& found) {
    if (!found) return;
    {
        std::lock_guard lock(g_foundCompanionsMutex);
        g_foundCompanions.erase(path);
    }
    platform::logEvent("analytics", std::string("SQLite removed ") + found->second + ", " + path + " (" +
                                        std::to_string(found->first) +
                                        " bytes), found beside the database when the store opened it: taken into "
                                        "the database, or of no use to it");
}

int unlinkInHome(const char* path) {
    const auto found = path ? foundCompanionAt(path) : std::nullopt;
    if (!path || !platform::isInsideHome(path)) {
        const int removed = g_sqliteUnlink(path);
        if (removed == 0) logRemovalOfFoundCompanion(path, found);
        return removed;
    }
    auto removed = platform::removeFile(path);
    if (!removed) {
        errno = static_cast<int>(removed.error().code);
        return -1;
    }
    logRemovalOfFoundCompanion(path, found);
    return 0;
}

// Puts openInHome and unlinkInHome in the place of SQLite's own open and unlink, once, before the first database
// opens (SQLite's system-call interface of its default file layer; it changes how every connection opens files).
void openFilesThroughTheHome() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        if (!vfs || vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall) {
            platform::logEvent("analytics", "SQLite offers no way to open its files through the home's folder step");
            return;
        }
        g_sqliteOpen = reinterpret_cast<SqliteOpen>(vfs->xGetSystemCall(vfs, "open"));
        g_sqliteUnlink = reinterpret_cast<SqliteUnlink>(vfs->xGetSystemCall(vfs, "unlink"));
        if (!g_sqliteOpen || !g_sqliteUnlink) return;
        vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&openInHome));
        vfs->xSetSystemCall(vfs, "unlink", reinterpret_cast<sqlite3_syscall_ptr>(&unlinkInHome));
    });
}

// What SQLite keeps beside the database: its rollback journal, its write-ahead log and the log's index.
constexpr std::pair<std::string_view, const char*> kCompanions[] = {
    {"-journal", "the analytics database's journal"},
    {"-wal", "the analytics database's write-ahead log"},
    {"-shm", "the analytics database's log index"},
};

// Checks what is at the names of the database's companions as the database's own reader would (only a regular file,
// never a link at its name, within kMaxAnalyticsStoreFileLength, and under its one name), before SQLite opens any:
// something there that can never serve (a folder, a pipe, a link, a file too large or with another hard link) is
// kept aside once, like every file of the program's own that cannot be used, and SQLite makes a new one when it needs
// it. Left where it is, it would be refused at every launch. What is left there is noted: SQLite's removal of it is
// logged (unlinkInHome).
void keepUnusableCompanionsAside(const std::filesystem::path& database) {
    for (const auto& [suffix, kind] : kCompanions) {
        const std::string path = database.string() + std::string(suffix);
        if (!platform::fileExists(path)) continue;
        const auto judged = platform::fileStamp(path);
        auto file = platform::openRegularFile(path, platform::kMaxAnalyticsStoreFileLength,
                                              platform::LinkAtName::Refuse);
        std::optional<platform::Error> why;
        if (!file) {
            why = file.error();
        } else {
            why = refuseOtherLinks(file->descriptor(), path);
        }
        if (why) (void)platform::keepAside(path, "analytics", kind, *why, judged);
    }
    // What is left there now lies beside the database as SQLite opens it: a removal of it is logged.
    std::lock_guard lock(g_foundCompanionsMutex);
    for (const auto& [suffix, kind] : kCompanions) {
        const std::string path = database.string() + std::string(suffix);
        g_foundCompanions.erase(path);
        if (const auto stamp = platform::fileStamp(path))
            g_foundCompanions[path] = FoundCompanion{stamp->device, stamp->inode, kind};
    }
}

// Why SQLite could not open the database at `path` (`code`: the system's error it saw; `outOfMemory`; its message), as
// the keep-aside step judges it. SQLite's error may come from its own walk of the path (a folder swapped with a link
// under it gives ELOOP, ENOENT, ENOTDIR or, from a link read that raced, EINVAL) rather than from the file, so the file
// is looked at with the program's own reader, as its companions are: what that reader finds (not a regular file, a
// link, over the limit, another hard link, the process's trouble) is the judgement; a file it reads fine was not
// what failed, and the open's failure is then the process's (code 0, or ENOMEM), which leaves it where it is.
platform::Error judgedByOwnReader(const std::string& path, int code, bool outOfMemory, const std::string& message) {
    auto file = platform::openRegularFile(path, platform::kMaxAnalyticsStoreFileLength, platform::LinkAtName::Refuse);
    if (!file) return file.error();
    if (auto other = refuseOtherLinks(file->descriptor(), path)) return *other;
    const bool memory = outOfMemory || code == ENOMEM;
    return platform::Error{platform::kFileErrorDomain, memory ? ENOMEM : 0,
                           "cannot open " + path + ": " + (code != 0 ? std::strerror(code) : message)};
}

std::uint32_t toUInt32(const std::optional<std::string>& text) {
    if (!text) return 0;
    return static_cast<std::uint32_t>(std::strtoll(text->c_str(), nullptr, 10));
}

}  // namespace

void tal4jcWorkStarted() {
    std::lock_guard lock(g_workMutex);
    ++g_workPending;
}

void tal4jcWorkFinished() {
    std::lock_guard lock(g_workMutex);
    if (--g_workPending == 0) g_workIdle.notify_all();
}

void tal4jcWaitUntilIdle() {
    std::unique_lock lock(g_workMutex);
    g_workIdle.wait(lock, [] { return g_workPending == 0; });
}

void tal4jcAsync(const platform::DispatchQueuePtr& queue, std::function<void()> work) {
    tal4jcWorkStarted();
    queue->async([work = std::move(work)] {
        struct Done {
            ~Done() { tal4jcWorkFinished(); }
        } done;
        work();
    });
}

std::shared_ptr<TAL4JCStore> TAL4JCStore::getInstance() {
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance) {
        g_instance = std::make_shared<TAL4JCStore>();
        g_instance->initDB();
    }
    return g_instance;
}

void TAL4JCStore::resetForTesting() {
    std::shared_ptr<TAL4JCStore> old;
    {
        std::lock_guard lock(g_instanceMutex);
        old = std::move(g_instance);
    }
    if (old) old->closeDB();
}

TAL4JCStore::TAL4JCStore() : taskQueue_(platform::DispatchQueue::createSerial("TAL4JCStatStore")) {}

TAL4JCStore::~TAL4JCStore() { closeDB(); }

std::filesystem::path TAL4JCStore::databasePath() const { return platform::Home::documents() / kDatabaseName; }

void TAL4JCStore::async(std::function<void()> work) {
    // The work keeps the store alive until it has run.
    tal4jcAsync(taskQueue_, [self = shared_from_this(), work = std::move(work)] { work(); });
}

sqlite3* TAL4JCStore::getDB() {
    std::lock_guard lock(databaseLock());
    if (db_) return db_;
    const std::string path = databasePath().string();
    openFilesThroughTheHome();
    keepUnusableCompanionsAside(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite3* db = nullptr;
        judged_ = platform::fileStamp(path);
        // A link at the database's name is refused rather than written through.
        const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                            nullptr);
        if (opened == SQLITE_OK) {
            // A write-ahead log synchronised at its checkpoints: storing an event costs no flush to the disk of its
            // own, and a crash or a power cut still leaves a consistent database (at worst without the last events
            // stored). A file that is not a database refuses these; the table creation then finds it broken.
            sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
            // The file as the store's own open left it (the switch to the log rewrites its header): a damage met
            // later is judged against this, not against a change the store made itself.
            judged_ = platform::fileStamp(path);
            db_ = db;
            return db_;
        }
        // What kept it from opening: SQLite's finding about the file (not a database, damaged), else the system's
        // error (a folder, a link, a file with another hard link, or the process's own trouble, out of descriptors
        // or memory). An open that failed without either (SQLite out of memory, busy) is the process's own trouble
        // too: code 0, which says nothing about the file.
        const int code = db ? sqlite3_system_errno(db) : ENOMEM;
        const std::string message = db ? sqlite3_errmsg(db) : "no memory";
        platform::logEvent("analytics", "cannot open " + path + ": " + message);
        sqlite3_close(db);
        // Something that cannot be opened is kept aside once and a new database made in its place; a database the
        // process could not open for its own trouble stays as it is.
        if (attempt > 0 || !platform::fileExists(path)) break;
        const platform::Error why = isDatabaseBroken(opened & 0xff)
                                        ? brokenDatabase(opened & 0xff)
                                        : judgedByOwnReader(path, code, opened == SQLITE_NOMEM, message);
        if (!deleteDB(why)) break;
    }
    return nullptr;
}

void TAL4JCStore::closeDB() {
    std::lock_guard lock(databaseLock());
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

bool TAL4JCStore::deleteDB(const platform::Error& why) {
    std::lock_guard lock(databaseLock());
    closeDB();
    // Kept, not deleted: the database moves aside with its journal, write-ahead log and the log's index (under the
    // names SQLite pairs with it, so that they stay readable together, and counted with it in the bound on copies
    // kept aside), and a new one is made in its place.
    static constexpr std::string_view kSuffixes[] = {kCompanions[0].first, kCompanions[1].first, kCompanions[2].first};
    return platform::keepAside(databasePath(), "analytics", "the analytics database", why, judged_, kSuffixes).ok();
}

void TAL4JCStore::createTables() {
    static const char* const kTables[] = {
        "create table if not exists events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, content TEXT, "
        "status INTEGER, send_count INTEGER, ts INTEGER)",
        "create table if not exists user(uid TEXT, user_type INTEGER, app_ver TEXT, ts INTEGER, PRIMARY KEY(uid))",
        "create table if not exists config(type INTEGER, content TEXT, md5sum TEXT, version INTEGER, "
        "PRIMARY KEY(type))",
        // The waiting events are counted and loaded oldest first by status, and the oldest events of all are found
        // by time; without these every store and every batch would read the whole table.
        "create index if not exists events_status_ts on events(status, ts)",
        "create index if not exists events_ts on events(ts)",
    };
    std::lock_guard lock(databaseLock());
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite3* db = getDB();
        if (!db) return;
        int rc = SQLITE_OK;
        for (const char* sql : kTables) {
            rc = execute(db, sql, {}, nullptr);
            if (rc != SQLITE_OK) break;
        }
        // A file that is not a database (or a corrupt one) would block the store for good: start afresh.
        if (!isDatabaseBroken(rc) || !deleteDB(brokenDatabase(rc))) return;
    }
}

void TAL4JCStore::initDB() {
    if (!getDB()) return;
    auto defaults = platform::UserDefaults::standard();
    if (defaults->integerForKey(kDatabaseVersionKey) == 0) {
        defaults->setInteger(kDatabaseVersionKey, 1);
        defaults->synchronize();
    }
    createTables();
    async([this] {
        updateDatabase("update events set status=?  where status = ?", {kStatusWaiting, kStatusSending});
        numStoredEvents_ = getStoredEventsNum();
    });
}

int TAL4JCStore::updateDatabase(const std::string& sql, const std::vector<TAL4JCSqlValue>& values) {
    std::lock_guard lock(databaseLock());
    sqlite3* db = getDB();
    if (!db) return -1;
    const int rc = execute(db, sql, values, nullptr);
    if (isDatabaseBroken(rc) && deleteDB(brokenDatabase(rc))) initDB();
    return rc;
}

int TAL4JCStore::querySQL(std::vector<std::vector<std::optional<std::string>>>& rows, const std::string& sql,
                          const std::vector<TAL4JCSqlValue>& values) {
    std::lock_guard lock(databaseLock());
    sqlite3* db = getDB();
    if (!db) return -1;
    return execute(db, sql, values, &rows);
}

std::uint32_t TAL4JCStore::getStoredEventsNum() {
    std::vector<std::vector<std::optional<std::string>>> rows;
    if (querySQL(rows, "select count(*) from events where status=?", {kStatusWaiting}) != SQLITE_OK) return 0;
    if (rows.size() != 1 || rows[0].size() != 1) return 0;
    return toUInt32(rows[0][0]);
}

void TAL4JCStore::refreshCount() { numStoredEvents_ = getStoredEventsNum(); }

void TAL4JCStore::storeEvent(std::shared_ptr<const TAL4JCEvent> event, std::function<void()> completion) {
    async([this, event = std::move(event), completion = std::move(completion)] {
        if (numStoredEvents_ >= TAL4JCConfig::getInstance().maxStoreEventCount()) {
            updateDatabase("delete from events where ts in (select min(ts) from events)");
        }
        // An event whose text cannot be written (text that is not UTF-8, a number JSON cannot hold, nesting past the
        // writer's limit) is not stored: an empty row would spoil the batch it is sent in.
        std::string text = event->toJsonString();
        if (text.empty()) {
            platform::logEvent("analytics", "an event of type " + std::to_string(event->getType()) +
                                                " cannot be written as JSON; it is not stored");
            if (completion) completion();
            return;
        }
        const int rc = updateDatabase("insert into events(content, status, send_count,ts) values(?, ?, ?, ?)",
                                      {std::move(text), kStatusWaiting, 0, event->ts()});
        if (rc == SQLITE_OK) ++numStoredEvents_;
        if (completion) completion();
    });
}

void TAL4JCStore::loadCachedEvents(std::vector<TAL4JCStoreEvent>& events) {
    std::vector<std::vector<std::optional<std::string>>> rows;
    querySQL(rows, "select event_id, content, status, send_count,ts from events where status = ? order by ts limit ?",
             {kStatusWaiting, TAL4JCConfig::getInstance().maxLoadEventCount()});
    for (const auto& row : rows) {
        if (row.size() != 5) continue;
        events.push_back(TAL4JCStoreEvent{toUInt32(row[0]), toUInt32(row[2]), row[1].value_or(""), toUInt32(row[3]),
                                          toUInt32(row[4])});
    }
}

void TAL4JCStore::sendCachedEvents(int n) {
    async([this, n] {
        if (!TAL4JCConfig::getInstance().statEnable() || numStoredEvents_ == 0) return;
        std::vector<TAL4JCStoreEvent> events;
        loadCachedEvents(events);
        std::vector<std::string> texts;
        texts.reserve(events.size());
        for (const auto& event : events) texts.push_back(event.content);
        runBatch(events, [this](const TAL4JCStoreEvent& e) {
            return updateDatabase("update events set status = ? where event_id = ?", {kStatusSending, e.eventId});
        });
        const std::size_t loaded = events.size();
        TAL4JCDispatcher::getInstance()->send(std::move(texts), [this, events = std::move(events), n,
                                                                 loaded](bool ok) mutable {
            // The outcome is applied on the store's queue, where the waiting count is kept.
            async([this, events = std::move(events), n, loaded, ok] {
                if (!ok) {
                    updateSendFailedEventsNow(events);
                    return;
                }
                deleteEventsNow(events);
                if (n < 0) {
                    sendCachedEvents(-1);
                } else if (n > 0 && static_cast<std::size_t>(n) > loaded) {
                    sendCachedEvents(n - static_cast<int>(loaded));
                } else if (n > 0 && numStoredEvents_ >= static_cast<std::uint32_t>(n)) {
                    sendCachedEvents(n);
                }
            });
        });
    });
}

void TAL4JCStore::runBatch(const std::vector<TAL4JCStoreEvent>& events,
                           const std::function<int(const TAL4JCStoreEvent&)>& statement) {
    std::lock_guard lock(databaseLock());
    const bool transaction = events.size() > 1;
    if (transaction) updateDatabase("BEGIN TRANSACTION");
    try {
        for (const auto& event : events) {
            if (statement(event) != SQLITE_OK) break;
        }
    } catch (...) {
        if (transaction) updateDatabase("ROLLBACK");
        throw;
    }
    if (transaction) updateDatabase("END TRANSACTION");
    refreshCount();
}

void TAL4JCStore::updateEvents(std::vector<TAL4JCStoreEvent> events, int status) {
    async([this, events = std::move(events), status] {
        runBatch(events, [&](const TAL4JCStoreEvent& e) {
            return updateDatabase("update events set status = ? where event_id = ?", {status, e.eventId});
        });
    });
}

void TAL4JCStore::deleteEventsNow(const std::vector<TAL4JCStoreEvent>& events) {
    runBatch(events, [this](const TAL4JCStoreEvent& e) {
        return updateDatabase("delete from events where event_id = ?", {e.eventId});
    });
}

void TAL4JCStore::updateSendFailedEventsNow(const std::vector<TAL4JCStoreEvent>& events) {
    const std::uint32_t maxRetries = TAL4JCConfig::getInstance().maxSendRetryCount();
    runBatch(events, [this, maxRetries](const TAL4JCStoreEvent& e) {
        const std::uint32_t count = e.sendCount + 1;
        if (count < maxRetries) {
            return updateDatabase("update events set status=?,send_count=? where event_id = ?",
                                  {kStatusWaiting, count, e.eventId});
        }
        return updateDatabase("delete from events where event_id = ?", {e.eventId});
    });
}

void TAL4JCStore::deleteEvents(std::vector<TAL4JCStoreEvent> events) {
    async([this, events = std::move(events)] { deleteEventsNow(events); });
}

void TAL4JCStore::updateSendFailedEvents(std::vector<TAL4JCStoreEvent> events) {
    async([this, events = std::move(events)] { updateSendFailedEventsNow(events); });
}

void TAL4JCStore::storeUser(std::optional<TAL4JCUser> user) {
    if (!user) return;
    async([this, user = *user] {
        updateDatabase("update user set user_type=?, app_ver=?, ts=? where uid=?",
                       {user.userType, user.appVer, user.tagTime, user.uid});
    });
}

std::optional<TAL4JCUser> TAL4JCStore::loadUser() {
    std::optional<TAL4JCUser> result;
    // Runs inline when the caller already is on the store's queue (a session start turned into text there).
    taskQueue_->sync([&] {
        std::vector<std::vector<std::optional<std::string>>> rows;
        if (querySQL(rows, "select uid,user_type,app_ver,ts from user") != SQLITE_OK) return;
        if (rows.empty()) {
            const TAL4JCEnv& env = TAL4JCHelper::getInstance()->getEnv();
            TAL4JCUser user{env.app_version, 0, env.deviceid, tal4jcNow()};
            updateDatabase("insert into user values(?, ?, ?, ?)", {user.uid, user.userType, user.appVer, user.tagTime});
            result = user;
        } else if (rows.size() == 1 && rows[0].size() == 4) {
            const auto& row = rows[0];
            result = TAL4JCUser{row[2].value_or(""), static_cast<std::int32_t>(toUInt32(row[1])), row[0].value_or(""),
                                toUInt32(row[3])};
        }
    });
    return result;
}

void TAL4JCStore::storeConfig(TAL4JCDataConfig config) {
    async([this, config = std::move(config)] {
        updateDatabase("replace into config(type, content, md5sum, version) values(?, ?, ?, ?)",
                       {config.type, config.content, config.md5, config.version});
    });
}

void TAL4JCStore::loadConfig(const std::function<void(const TAL4JCDataConfig&)>& callback) {
    std::vector<std::vector<std::optional<std::string>>> rows;
    querySQL(rows, "select type, content, md5sum, version from config;");
    for (const auto& row : rows) {
        if (row.size() != 4) continue;
        callback(TAL4JCDataConfig{row[1].value_or(""), toUInt32(row[0]), row[2].value_or(""), toUInt32(row[3])});
    }
}
