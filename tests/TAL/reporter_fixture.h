#pragma once
// A fresh analytics reporter per test: a temporary home (Documents, user defaults), its own pasteboard store, the
// virtual clock at 1400000000 (seconds since 1970), TZ=UTC, the network reachable over Wi-Fi, no endpoint override.
// Helpers read the event store's tables with SQLite directly and run a loopback collector.

#include "TAL/tal4jc.h"
#include "TAL/tal4jc_config.h"
#include "TAL/tal4jc_store.h"

#include "platform/core/value.h"
#include "platform/foundation/endpoints.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"
#include "platform/system/pasteboard.h"
#include "platform/system/reachability.h"
#include "platform/ui/device.h"
#include "sdk_common/slot_udid.h"
#include "tests/support/loopback_server.h"
#include "tests/support/sqlite_rows.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace taltest {

inline constexpr double kStartUnix = 1400000000;

struct Row {
    std::vector<std::string> columns;
};

// Rows of a query on the database file, each column as text ("" for NULL).
inline std::vector<std::vector<std::string>> query(const std::filesystem::path& file, const std::string& sql) {
    return testsupport::sqliteRows(file, sql);
}

// Runs statements on the database file (to set up large tables quickly, in one transaction).
inline void execute(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// What a loopback collector saw of one upload.
struct Upload {
    std::string path;
    std::string connection;
    std::string contentType;
    std::string contentEncoding;
    std::string body;
};

class ReporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_TRUE(platform::Home::set(dir_.path() / "home").ok());
        platform::UserDefaults::resetStandard();
        platform::Pasteboard::resetForTesting();
        platform::Pasteboard::setStoreFolder(dir_.path() / "pasteboards");
        clock_ = platform::VirtualClock::installNew(kStartUnix - platform::Date::kUnixOffset);
        platform::NetworkConditions::resetForTesting();
        platform::Device::resetNetworkInterfaces();
        platform::clearEndpointOverrides();
    }

    void TearDown() override {
        TAL4JC::resetForTesting();
        platform::clearEndpointOverrides();
        platform::NetworkConditions::resetForTesting();
        platform::UserDefaults::resetStandard();
        platform::Pasteboard::resetForTesting();
        platform::Home::clear();
    }

    std::filesystem::path database() const { return platform::Home::documents() / TAL4JCStore::kDatabaseName; }
    std::vector<std::vector<std::string>> events() {
        return query(database(), "select event_id, content, status, send_count, ts from events order by event_id");
    }

    static void setOffline() { platform::NetworkConditions::setFlags(platform::kInternetReachabilityTarget, 0u); }

    // Starts a collector that records every upload and answers with the responder.
    using Responder = std::function<void(const httplib::Request&, httplib::Response&)>;
    void startCollector(Responder responder = {}) {
        collector_ = std::make_unique<testsupport::LoopbackServer>();
        collector_->server().Post(".*", [this, responder](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(uploadsMutex_);
                uploads_.push_back(Upload{req.path, req.get_header_value("Connection"),
                                          req.get_header_value("Content-Type"),
                                          req.get_header_value("Content-Encoding"), req.body});
            }
            if (responder) {
                responder(req, res);
            } else {
                res.status = 200;
            }
        });
        collector_->start();
        platform::setEndpointOverride("analyticsCollector", collector_->baseURL());
    }
    std::vector<Upload> uploads() {
        std::lock_guard lock(uploadsMutex_);
        return uploads_;
    }

    testsupport::TempDir dir_;
    std::shared_ptr<platform::VirtualClock> clock_;
    std::unique_ptr<testsupport::LoopbackServer> collector_;
    std::mutex uploadsMutex_;
    std::vector<Upload> uploads_;
};

}  // namespace taltest
