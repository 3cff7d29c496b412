// The analytics reporter's event store at 100,000 waiting events side by side with raw SQLite running the same
// statements on a database of the same tables, indexes, rows and journal settings:
//   EventStoreOne    storing one event: the store is past its limit, so the events of the oldest time go first
//                    (the store's queue hop and completion included);
//   EventBatch       the store's side of one upload batch: the oldest waiting events loaded, marked sending, deleted
//                    after the upload, each step recounting the waiting events (the upload itself is left out).
// The batch's events are put back between runs (not timed), so every run starts at 100,000.
// scripts/bench runs it and prints each ratio (Tal<Work> over Raw<Work>).
//
// Run by hand (an optimised build without sanitizers):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAVATAR_TESTS=OFF -DAVATAR_BENCH=ON
//   ninja -C build-bench bench_event_store && build-bench/bin/bench_event_store

#include "bench/bench_folder.h"

#include "TAL/tal4jc_config.h"
#include "TAL/tal4jc_event.h"
#include "TAL/tal4jc_store.h"
#include "platform/foundation/files.h"
#include "platform/system/pasteboard.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kWaiting = 100000;
constexpr const char* kEventsTable =
    "create table if not exists events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, content TEXT, "
    "status INTEGER, send_count INTEGER, ts INTEGER)";
constexpr const char* kIndexes =
    "create index if not exists events_status_ts on events(status, ts);"
    "create index if not exists events_ts on events(ts)";
// The store's journal settings (a write-ahead log synchronised at checkpoints).
constexpr const char* kJournal = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL";
// A custom event's text as the reporter writes it, near the usual size.
const std::string kContent =
    R"({"type":1000,"sid":1234567,"ts":1700000000,"ei":"share_tapped","du":0,"kv":{"platform":"sina","screen":"editor"}})";

struct BenchFolder : bench::TempFolder {
    BenchFolder() : TempFolder("avatar-bench-event-store") {}
};

const BenchFolder& folder() {
    static const BenchFolder instance;
    return instance;
}

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// Runs one statement with integer and text values bound, as the store does (prepared each time).
int run(sqlite3* db, const char* sql, std::vector<std::int64_t> numbers = {}, const std::string* text = nullptr,
        std::vector<std::int64_t>* firstColumn = nullptr) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    check(rc, db);
    int index = 1;
    if (text) sqlite3_bind_text64(statement, index++, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    for (auto n : numbers) sqlite3_bind_int64(statement, index++, n);
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (firstColumn) firstColumn->push_back(sqlite3_column_int64(statement, 0));
        for (int c = 0; c < sqlite3_column_count(statement); ++c) (void)sqlite3_column_text(statement, c);
    }
    check(rc, db);
    sqlite3_finalize(statement);
    return rc;
}

// Adds `count` waiting events with times from `firstTs` on, in one transaction.
void addWaiting(sqlite3* db, int count, std::int64_t firstTs) {
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (int i = 0; i < count; ++i)
        run(db, "insert into events(content, status, send_count,ts) values(?, ?, ?, ?)", {1, 0, firstTs + i}, &kContent);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

// A database file with the events table, the indexes and 100,000 waiting events.
sqlite3* openFilled(const fs::path& path, bool withIndexes) {
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    check(sqlite3_exec(db, kJournal, nullptr, nullptr, nullptr), db);
    check(sqlite3_exec(db, kEventsTable, nullptr, nullptr, nullptr), db);
    if (withIndexes) check(sqlite3_exec(db, kIndexes, nullptr, nullptr, nullptr), db);
    addWaiting(db, kWaiting, 1);
    return db;
}

std::int64_t nextTs = kWaiting + 1;

void RawEventStoreOne(benchmark::State& state) {
    const fs::path path = folder().path / "raw-store.db";
    sqlite3* db = openFilled(path, true);
    for (auto _ : state) {
        run(db, "delete from events where ts in (select min(ts) from events)");
        run(db, "insert into events(content, status, send_count,ts) values(?, ?, ?, ?)", {1, 0, nextTs++}, &kContent);
    }
    sqlite3_close(db);
    fs::remove(path);
}

void rawBatchStep(sqlite3* db, const char* sql, const std::vector<std::int64_t>& ids, std::int64_t status) {
    if (ids.size() > 1) run(db, "BEGIN TRANSACTION");
    for (auto id : ids) {
        if (status > 0) {
            run(db, sql, {status, id});
        } else {
            run(db, sql, {id});
        }
    }
    if (ids.size() > 1) run(db, "END TRANSACTION");
    run(db, "select count(*) from events where status=?", {1});
}

void RawEventBatch(benchmark::State& state) {
    const fs::path path = folder().path / "raw-batch.db";
    sqlite3* db = openFilled(path, true);
    for (auto _ : state) {
        std::vector<std::int64_t> ids;
        run(db, "select event_id, content, status, send_count,ts from events where status = ? order by ts limit ?",
            {1, 30}, nullptr, &ids);
        rawBatchStep(db, "update events set status = ? where event_id = ?", ids, 2);
        rawBatchStep(db, "delete from events where event_id = ?", ids, 0);
        state.PauseTiming();
        addWaiting(db, static_cast<int>(ids.size()), nextTs);
        nextTs += static_cast<std::int64_t>(ids.size());
        state.ResumeTiming();
    }
    sqlite3_close(db);
    fs::remove(path);
}

// The process-wide store over a home folder whose database holds 100,000 waiting events (made without the indexes,
// as an older database would be: the store adds them when it opens).
std::shared_ptr<TAL4JCStore> filledStore(const std::string& name) {
    TAL4JCStore::resetForTesting();
    const fs::path home = folder().path / name;
    if (auto status = platform::Home::set(home); !status.ok()) {
        std::fprintf(stderr, "home: %s\n", status.error().message.c_str());
        std::abort();
    }
    platform::Pasteboard::setStoreFolder(folder().path / "pasteboards");
    (void)platform::createDirectories(platform::Home::documents());
    const fs::path database = platform::Home::documents() / TAL4JCStore::kDatabaseName;
    fs::remove(database);  // the benchmark function runs more than once
    sqlite3_close(openFilled(database, false));
    auto store = TAL4JCStore::getInstance();
    tal4jcWaitUntilIdle();
    if (store->storedEventCount() != kWaiting) {
        std::fprintf(stderr, "the store counts %u waiting events\n", store->storedEventCount());
        std::abort();
    }
    return store;
}

void TalEventStoreOne(benchmark::State& state) {
    auto store = filledStore("store-one");
    std::mutex mutex;
    std::condition_variable stored;
    for (auto _ : state) {
        state.PauseTiming();
        auto event = std::make_shared<TAL4JCCustomEvent>();
        event->eventID = "share_tapped";
        event->setTs(static_cast<std::uint32_t>(nextTs++));
        bool done = false;
        state.ResumeTiming();
        store->storeEvent(event, [&] {
            std::lock_guard lock(mutex);
            done = true;
            stored.notify_one();
        });
        std::unique_lock lock(mutex);
        stored.wait(lock, [&] { return done; });
    }
    tal4jcWaitUntilIdle();
    TAL4JCStore::resetForTesting();
}

void TalEventBatch(benchmark::State& state) {
    auto store = filledStore("batch");
    for (auto _ : state) {
        std::vector<TAL4JCStoreEvent> events;
        store->loadCachedEvents(events);
        store->updateEvents(events, TAL4JCStore::kStatusSending);
        store->deleteEvents(events);
        tal4jcWaitUntilIdle();
        state.PauseTiming();
        store->updateDatabase("BEGIN TRANSACTION");
        for (std::size_t i = 0; i < events.size(); ++i)
            store->updateDatabase("insert into events(content, status, send_count,ts) values(?, ?, ?, ?)",
                                  {kContent, 1, 0, nextTs++});
        store->updateDatabase("END TRANSACTION");
        state.ResumeTiming();
    }
    TAL4JCStore::resetForTesting();
}

}  // namespace

BENCHMARK(RawEventStoreOne)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TalEventStoreOne)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawEventBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TalEventBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
