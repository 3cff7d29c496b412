#pragma once
// TAL4JCStore: the analytics reporter's SQLite database ("kestrel_analysis_jc.db" in Documents) with the waiting
// events, the user record and the online configurations, and the batched upload of waiting events.
//
// Every statement runs prepared, with its values bound (so an event text of any length, quotes included, is stored
// exactly), under one process-wide recursive lock. Writes and batch work run on the store's serial queue
// "TAL4JCStatStore"; loadUser() runs there too and waits (inline when the caller already runs on that queue). A file
// that is not a database, or a corrupt one, is removed and the empty tables made again.
//
// The database keeps a write-ahead log ("-wal" and "-shm" beside the file while it is open), synchronised at its
// checkpoints. The tables are made with their fixed statements; two indexes beside them (events by status then time, and by
// time) serve the count and the batch of waiting events and the removal of the oldest events.
//
// Event rows: status 1 waiting, 2 being sent; send_count counts failed uploads; an event is deleted after a
// successful upload or at its maxSendRetryCount-th failure. Events left sending by an earlier run wait again when
// the database opens.

#include "TAL/tal4jc_event.h"

#include "platform/core/result.h"
#include "platform/foundation/files.h"
#include "platform/runloop/dispatch.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

struct TAL4JCStoreEvent {
    std::uint32_t eventId = 0;
    std::uint32_t status = 0;
    std::string content;
    std::uint32_t sendCount = 0;
    std::uint32_t ts = 0;
};

// One online configuration (type 1 the SDK's, 2 the app's).
struct TAL4JCDataConfig {
    std::string content;
    std::uint32_t type = 0;
    std::string md5;
    std::uint32_t version = 0;
};

// A value bound to a statement parameter.
using TAL4JCSqlValue = platform::Value;

class TAL4JCStore : public std::enable_shared_from_this<TAL4JCStore> {
public:
    static constexpr const char* kDatabaseName = "kestrel_analysis_jc.db";
    static constexpr int kStatusWaiting = 1;
    static constexpr int kStatusSending = 2;

    // The process-wide store, created (and the database opened) on first use.
    static std::shared_ptr<TAL4JCStore> getInstance();
    // Closes and forgets the process-wide store (tests, after draining the queues).
    static void resetForTesting();

    TAL4JCStore();
    ~TAL4JCStore();

    std::filesystem::path databasePath() const;
    const platform::DispatchQueuePtr& taskQueue() const { return taskQueue_; }

    void initDB();
    // The open handle, opening the file on first use; null when it cannot be opened.
    sqlite3* getDB();
    void closeDB();
    void close() { closeDB(); }
    // Keeps a database that cannot be used aside with its journal and write-ahead log, through the one keep-aside
    // step (`why`: what the open or a statement found), while it is still the file that was opened; a new one is made
    // at the next use. False when it stays (the process's own trouble, a file changed since it was opened, or a move
    // that failed): it is then never written over.
    bool deleteDB(const platform::Error& why);

    // Runs one statement with bound values; the SQLite result code, or -1 without a database. A corrupt database
    // or a file that is not a database is replaced by an empty one.
    int updateDatabase(const std::string& sql, const std::vector<TAL4JCSqlValue>& values = {});
    // Runs a query; each row's columns as text (a row whose first column is NULL is skipped). -1 without a database.
    int querySQL(std::vector<std::vector<std::optional<std::string>>>& rows, const std::string& sql,
                 const std::vector<TAL4JCSqlValue>& values = {});

    std::uint32_t getStoredEventsNum();
    std::uint32_t storedEventCount() const { return numStoredEvents_; }

    void storeEvent(std::shared_ptr<const class TAL4JCEvent> event, std::function<void()> completion);
    void sendCachedEvents(int n);
    void loadCachedEvents(std::vector<TAL4JCStoreEvent>& events);
    void updateEvents(std::vector<TAL4JCStoreEvent> events, int status);
    void deleteEvents(std::vector<TAL4JCStoreEvent> events);
    void updateSendFailedEvents(std::vector<TAL4JCStoreEvent> events);

    void storeUser(std::optional<TAL4JCUser> user);
    std::optional<TAL4JCUser> loadUser();
    void storeConfig(TAL4JCDataConfig config);
    void loadConfig(const std::function<void(const TAL4JCDataConfig&)>& callback);

private:
    void async(std::function<void()> work);
    void createTables();
    void refreshCount();
    void deleteEventsNow(const std::vector<TAL4JCStoreEvent>& events);
    void updateSendFailedEventsNow(const std::vector<TAL4JCStoreEvent>& events);
    // The statements of the three batch updates, in a transaction when there is more than one event.
    void runBatch(const std::vector<TAL4JCStoreEvent>& events,
                  const std::function<int(const TAL4JCStoreEvent&)>& statement);

    platform::DispatchQueuePtr taskQueue_;
    sqlite3* db_ = nullptr;
    // The stamp of the database file as its last open found it (before a failed open, after a successful one and its
    // switch to the write-ahead log): what a keep-aside judges (deleteDB).
    std::optional<platform::FileStamp> judged_;
    std::atomic<std::uint32_t> numStoredEvents_{0};
};

// Work posted to the reporter's queues is counted, so tests (and the tool) can wait until the reporter is idle.
void tal4jcWorkStarted();
void tal4jcWorkFinished();
// Blocks until no posted work of the reporter is pending or running.
void tal4jcWaitUntilIdle();
// Posts the work to the queue, counted.
void tal4jcAsync(const platform::DispatchQueuePtr& queue, std::function<void()> work);
