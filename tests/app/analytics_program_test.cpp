// The program `avatar` with an analytics collector of the test's (`--endpoint analyticsCollector=URL`): opening an
// editor starts the reporter through the session's script package; its store gets its tables and its events reach
// the collector, enciphered (and gzipped above 255 bytes); with the collector unreachable they wait in the store,
// where `avatar-tool analytics` shows them, and leave it at the next launch.

#include "platform/core/value.h"
#include "sdk_common/gzip.h"
#include "sdk_common/json_codec.h"
#include "tests/support/avatar_program.h"
#include "tests/support/loopback_server.h"
#include "tests/support/sqlite_rows.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace analytics_program {

namespace fs = std::filesystem;

constexpr const char* kFirstLaunchToEditor =
    "advance 0.4\nswipe left\nswipe left\nadvance 0.3\ntap Start\nadvance 1.6\ntap man\nadvance 60\nquit\n";
constexpr const char* kLaterLaunchToEditor = "advance 0.4\ntap man\nadvance 60\nquit\n";

// RC4 with the reporter's 32-byte key: the same operation enciphers and deciphers.
std::string rc4(const std::string& data) {
    static const std::string key = "5f0c2d8e91b4a7360e2f9c1d4b8a7e63";
    unsigned char s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % 32])) % 256;
        std::swap(s[i], s[j]);
    }
    std::string out = data;
    for (std::size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
        i = (i + 1) % 256;
        j = (j + s[i]) % 256;
        std::swap(s[i], s[j]);
        out[n] = static_cast<char>(out[n] ^ s[(s[i] + s[j]) % 256]);
    }
    return out;
}

// A collector that takes every upload: deciphers it, unpacks a gzipped one after checking its length prefix, and
// keeps each event of the batch.
class Collector {
public:
    Collector() {
        server_.server().Post("/jyconnectutil/sdk", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string encoding = req.get_header_value("Content-Encoding");
            std::string plain = rc4(req.body);
            if (encoding == "rc4,gzip") {
                auto unzipped = sdk::gunzip(std::string_view(plain).substr(std::min<std::size_t>(4, plain.size())));
                const auto length = plain.size() < 4 ? 0u
                                                     : (std::uint32_t(std::uint8_t(plain[0])) << 24) |
                                                           (std::uint32_t(std::uint8_t(plain[1])) << 16) |
                                                           (std::uint32_t(std::uint8_t(plain[2])) << 8) |
                                                           std::uint32_t(std::uint8_t(plain[3]));
                plain = unzipped && unzipped->size() == length ? unzipped->str() : "";
                if (plain.size() < 256) plain.clear();  // shorter bodies go without gzip
            } else if (encoding != "rc4" || plain.size() >= 256) {
                plain.clear();
            }
            sdk::JsonParser parser("collector");
            const auto batch = parser.objectWithString(plain);
            std::lock_guard lock(mutex_);
            encodings_.push_back(encoding);
            if (batch && batch->arrayIf()) {
                for (const auto& event : *batch->arrayIf()) events_.push_back(*event.dictionaryIf());
            } else {
                ++unreadable_;
            }
            res.status = 200;
        });
        server_.start();
    }
    std::string url() const { return server_.baseURL() + "/"; }
    std::vector<platform::Dictionary> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> encodings() {
        std::lock_guard lock(mutex_);
        return encodings_;
    }
    int unreadable() {
        std::lock_guard lock(mutex_);
        return unreadable_;
    }

private:
    std::mutex mutex_;
    std::vector<platform::Dictionary> events_;
    std::vector<std::string> encodings_;
    int unreadable_ = 0;
    testsupport::LoopbackServer server_;  // stops before the state its handler uses goes
};

class AnalyticsProgram : public ::testing::Test {
protected:
    testsupport::AvatarRun run(const std::string& script, const std::string& collector) {
        auto r = testsupport::runAvatar(home.path(), work.path(), script,
                                        {"--endpoint", "analyticsCollector=" + collector});
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    fs::path database() const { return home.path() / "Documents" / "kestrel_analysis_jc.db"; }
    std::vector<std::vector<std::string>> waiting() {
        return testsupport::sqliteRows(database(), "select content from events order by event_id");
    }
    std::string tool() {
        auto r = testsupport::runProcess(testsupport::siblingProgram("avatar-tool"),
                                         {"analytics", "--home", home.path().string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }

    testsupport::TempDir home, work;
};

const platform::Dictionary* sessionStart(const std::vector<platform::Dictionary>& events) {
    for (const auto& e : events) {
        if (e.get("et").toInt64() == 2) return &e;
    }
    return nullptr;
}

TEST_F(AnalyticsProgram, AnEditorStartsTheReporterAndItsEventsReachTheCollector) {
    Collector collector;
    run(kFirstLaunchToEditor, collector.url());

    // The store, with exactly its tables.
    ASSERT_TRUE(fs::exists(database()));
    const auto tables =
        testsupport::sqliteRows(database(), "select name, sql from sqlite_master where type = 'table' order by name");
    EXPECT_EQ(tables,
              (std::vector<std::vector<std::string>>{
                  {"config", "CREATE TABLE config(type INTEGER, content TEXT, md5sum TEXT, version INTEGER, "
                             "PRIMARY KEY(type))"},
                  {"events", "CREATE TABLE events(event_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, content TEXT, "
                             "status INTEGER, send_count INTEGER, ts INTEGER)"},
                  {"sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)"},
                  {"user",
                   "CREATE TABLE user(uid TEXT, user_type INTEGER, app_ver TEXT, ts INTEGER, PRIMARY KEY(uid))"},
              }));

    // The session start (long enough to go gzipped) and the start's custom event (short: enciphered only).
    EXPECT_EQ(collector.unreadable(), 0);
    const auto events = collector.events();
    const auto* start = sessionStart(events);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->get("ky"), platform::Value("JYC101947263"));
    const auto& ev = start->get("ev");
    EXPECT_EQ(ev["lg"], platform::Value("en"));
    EXPECT_EQ(ev["ch"], platform::Value("JYConnect"));
    EXPECT_EQ(ev["sv"], platform::Value("0.5.5"));
    bool init = false;
    for (const auto& e : events) {
        init = init || (e.get("ei") == platform::Value("init") && e.get("si") == start->get("si"));
    }
    EXPECT_TRUE(init);
    const auto encodings = collector.encodings();
    EXPECT_NE(std::find(encodings.begin(), encodings.end(), "rc4,gzip"), encodings.end());
    EXPECT_NE(std::find(encodings.begin(), encodings.end(), "rc4"), encodings.end());
    EXPECT_TRUE(waiting().empty());  // all sent
}

TEST_F(AnalyticsProgram, EventsWaitWhileTheCollectorIsUnreachableAndLeaveAtTheNextLaunch) {
    run(kFirstLaunchToEditor, "http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort()) + "/");
    const auto stored = waiting();
    ASSERT_EQ(stored.size(), 2u);  // the session start and the start's custom event
    EXPECT_NE(stored[0][0].find("\"et\":2,"), std::string::npos);
    EXPECT_NE(stored[0][0].find("\"lg\":\"en\""), std::string::npos);
    const std::string listed = tool();
    EXPECT_NE(listed.find("status 1 (waiting): 2 events"), std::string::npos) << listed;
    EXPECT_NE(listed.find(stored[0][0]), std::string::npos) << listed;

    Collector collector;
    run(kLaterLaunchToEditor, collector.url());
    EXPECT_TRUE(waiting().empty());
    // Both launches' events: the stored ones exactly as they were kept, and the new session start and its event.
    const auto events = collector.events();
    EXPECT_EQ(events.size(), 4u);
    int starts = 0;
    bool storedStartArrived = false;
    for (const auto& e : events) {
        if (e.get("et").toInt64() != 2) continue;
        ++starts;
        const std::string si = "\"si\":" + std::to_string(e.get("si").toInt64()) + ",";
        const std::string ts = "\"ts\":" + std::to_string(e.get("ts").toInt64()) + ",";
        if (stored[0][0].find(si) != std::string::npos && stored[0][0].find(ts) != std::string::npos) {
            storedStartArrived = true;
        }
    }
    EXPECT_EQ(starts, 2);
    EXPECT_TRUE(storedStartArrived);
    EXPECT_EQ(tool().find("waiting"), std::string::npos);
}

}  // namespace analytics_program
