// The upload's wire form against fixed bytes, and whole uploads against a loopback collector: headers, bodies, the
// enciphered reply with an online configuration, and the three kinds of failure.

#include "tests/TAL/reporter_fixture.h"

#include "TAL/kxjl_decoder.h"
#include "TAL/kxjl_serializer.h"
#include "TAL/tal4jc_cipher.h"
#include "TAL/tal4jc_data_config.h"
#include "TAL/tal4jc_dispatcher.h"

#include "platform/core/text.h"
#include "platform/net/url_request.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using platform::Bytes;
using taltest::ReporterTest;

std::string hex(const std::string& bytes) { return platform::hexEncode(bytes); }
std::string unhex(const std::string& text) { return platform::hexDecode(text).value().str(); }

// Enciphering zero bytes yields the bare key stream, because x XOR 0 is x, so the first check pins
// the key stream itself. The second pins the XOR over a real body: '[' is 5b, and 5b XOR d5 gives
// the leading 8e.
TEST(TAL4JCCipherTest, Rc4MatchesTheFixedKeyStreamAndUndoesItself) {
    Bytes zeros(std::string(16, '\0'));
    tal4jcRc4(zeros);
    EXPECT_EQ(hex(zeros.str()), "d5a676f619a28e0983889c5e7f8ebb6b");

    const std::string body = R"([{"et":1000,"ei":"requireApi","ar":["getUserInfo"]}])";
    ASSERT_EQ(body.size(), 52u);
    Bytes bytes(body);
    tal4jcRc4(bytes);
    EXPECT_EQ(hex(bytes.str()),
              "8edd54936d80b438b3b8ac725debd249a8af1857064602bbed8d2144d57c559be45c6cd1b865466c773220917201497b2183e928");
    // Deciphering is the same call again. It gives the body back because each call starts the key
    // stream from its beginning; a stream carried on from the call before would leave garbage.
    tal4jcRc4(bytes);
    EXPECT_EQ(bytes.str(), body);
}

TEST(TAL4JCCipherTest, GzipRoundTripsAndRefusesEmptyOrBrokenInput) {
    Bytes plain(std::string(100000, 'a') + "tail");
    Bytes zipped, back;
    ASSERT_EQ(tal4jcGzip(plain, &zipped), 0);
    // 1f 8b is the magic number that opens a gzip stream.
    EXPECT_EQ(zipped.str().substr(0, 2), "\x1f\x8b");
    ASSERT_EQ(tal4jcGunzip(zipped, &back), 0);
    EXPECT_EQ(back, plain);
    // Empty input and a missing output both return -1, so callers have to check the result before
    // they use the output.
    EXPECT_EQ(tal4jcGzip(Bytes(), &zipped), -1);
    EXPECT_EQ(tal4jcGzip(plain, nullptr), -1);
    // Half of the stream has a valid header but no end. It must count as an error, not as a
    // shorter text.
    EXPECT_EQ(tal4jcGunzip(Bytes(zipped.str().substr(0, zipped.size() / 2)), &back), -1);
}

// The marker is found whatever its case and also inside a list of encodings. Without it the body
// passes through untouched, which the last check shows with readable JSON.
TEST(TAL4JCCipherTest, RepliesAreDecipheredOnlyWhenMarkedRc4) {
    Bytes reply(unhex("ae8415907e80b472a1b9be6404acd849a8f64840041151f8f5e0735bd56a45d6b41374b0b87a01655f3c"));
    const std::string json = R"({"cfg":{"1":{"c":{"rs":1},"v":2,"m":"x"}}})";
    EXPECT_EQ(tal4jcDecodeReplyBody(reply, "RC4").str(), json);
    EXPECT_EQ(tal4jcDecodeReplyBody(reply, "gzip, Rc4").str(), json);
    EXPECT_EQ(tal4jcDecodeReplyBody(Bytes(json), "").str(), json);
}

TEST(TAL4JCCipherTest, VersionsCompareAsNumbers) {
    EXPECT_EQ(tal4jcCompareVersions("0.6", "0.5.5"), 1);
    EXPECT_EQ(tal4jcCompareVersions("0.5.5", "0.5.5"), 0);
    EXPECT_EQ(tal4jcCompareVersions("0.5.4", "0.5.5"), -1);
    // Compared as text, "0.10" would sort before "0.9"; part by part as numbers, 10 is greater
    // than 9.
    EXPECT_EQ(tal4jcCompareVersions("0.10", "0.9"), 1);
}

// Accepts connections on 127.0.0.1 and closes each at once, before any reply.
class DroppingServer {
public:
    DroppingServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so the system picks a free one at bind. getsockname then writes the
        // chosen port back into address, where port_ is read from.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot listen on the loopback interface";
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int client = ::accept(fd_, nullptr, nullptr);
                // A connection accepted after the stop flag was set still has to be closed here,
                // or its descriptor would leak.
                if (client < 0 || stopping_) {
                    if (client >= 0) ::close(client);
                    return;
                }
                char buffer[4096];
                (void)::recv(client, buffer, sizeof buffer, 0);  // take the request, answer nothing
                ::close(client);
            }
        });
    }
    // The thread's lambda holds this, so it has to be joined before the fields go away. The flag
    // is set first, so that a connection arriving during shutdown ends the loop too.
    ~DroppingServer() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class UploadTest : public ReporterTest {
protected:
    // Sends one batch whose body is "[" + text + "]" and waits for the outcome.
    bool sendBatch(const std::string& text) {
        std::mutex m;
        std::optional<bool> outcome;
        // The callback writes to locals by reference, so sendBatch may not return before the
        // reporter is idle. The mutex covers the hand-over between the callback's thread and this
        // one.
        TAL4JCDispatcher::getInstance()->send({text}, [&](bool ok) {
            std::lock_guard lock(m);
            outcome = ok;
        });
        tal4jcWaitUntilIdle();
        std::lock_guard lock(m);
        // A callback that was not called counts as a failed upload, so a false result alone does
        // not tell the two apart.
        return outcome.value_or(false);
    }
};

TEST_F(UploadTest, ShortBodiesGoEncipheredLongOnesGzippedWithTheirLength) {
    startCollector();
    // 251 letters, two quotes and the two brackets sendBatch describes make 255 bytes, the longest
    // body that goes out without gzip. One letter more makes 256, the shortest one that is zipped.
    const std::string shortText = "\"" + std::string(251, 's') + "\"";  // body of 255 bytes
    ASSERT_TRUE(sendBatch(shortText));
    const std::string longText = "\"" + std::string(252, 'l') + "\"";  // body of 256 bytes
    ASSERT_TRUE(sendBatch(longText));

    const auto seen = uploads();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& upload : seen) {
        EXPECT_EQ(upload.path, "/jyconnectutil/sdk");
        EXPECT_EQ(upload.connection, "keep-alive");
        EXPECT_EQ(upload.contentType, "json");
    }
    // The key stream, held here as bytes: 255 bytes of it XOR the body.
    EXPECT_EQ(seen[0].contentEncoding, "rc4");
    ASSERT_EQ(seen[0].body.size(), 255u);
    // Enciphering 300 zero bytes exposes enough key stream for both bodies. The test can then undo
    // the cipher by its own XOR instead of trusting tal4jcRc4 to reverse itself.
    Bytes keyStream(std::string(300, '\0'));
    tal4jcRc4(keyStream);
    ASSERT_EQ(hex(keyStream.str().substr(0, 16)), "d5a676f619a28e0983889c5e7f8ebb6b");
    std::string plain;
    for (std::size_t i = 0; i < seen[0].body.size(); ++i) plain += static_cast<char>(seen[0].body[i] ^ keyStream.str()[i]);
    EXPECT_EQ(plain, "[" + shortText + "]");

    EXPECT_EQ(seen[1].contentEncoding, "rc4,gzip");
    // The 14 bytes are the four-byte length and the ten-byte gzip header under the key stream. The
    // third byte shows it: 76 XOR 01 is 77, and the gzip magic 1f 8b turns 19 a2 into 06 29.
    EXPECT_EQ(hex(seen[1].body.substr(0, 14)), "d5a677f60629860983889c5e7f8d");
    std::string deciphered;
    for (std::size_t i = 0; i < seen[1].body.size(); ++i)
        deciphered += static_cast<char>(seen[1].body[i] ^ keyStream.str()[i % 300]);
    // This bound also means that the i % 300 above did not wrap round, which would have deciphered
    // with the wrong bytes.
    ASSERT_LT(seen[1].body.size(), 300u);
    // The length in front is that of the unzipped body, 256, in four bytes with the highest first.
    // It lies outside the gzip stream, so it has to be cut off before unzipping.
    EXPECT_EQ(hex(deciphered.substr(0, 4)), "00000100");
    Bytes unzipped;
    ASSERT_EQ(tal4jcGunzip(Bytes(deciphered.substr(4)), &unzipped), 0);
    EXPECT_EQ(unzipped.str(), "[" + longText + "]");
}

TEST_F(UploadTest, AnEncipheredReplyAppliesTheOnlineConfigurationOnce) {
    // Deciphered, this is {"cfg":{"1":{"c":{"rs":1},"v":2,"m":"x"}}}: type 1, version 2, strategy
    // 1.
    const std::string reply =
        unhex("ae8415907e80b472a1b9be6404acd849a8f64840041151f8f5e0735bd56a45d6b41374b0b87a01655f3c");
    startCollector([&](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_header("Content-Encoding", "RC4");
        res.body = reply;
    });
    setOffline();  // the events are stored, whatever the strategy
    TAL4JC::trackCustomEvent("one", platform::Array{1});
    tal4jcWaitUntilIdle();
    platform::NetworkConditions::resetForTesting();
    ASSERT_EQ(events().size(), 2u);  // the session start and the event
    // The test makes no initSingleton call of its own, so the holder has to exist before the
    // upload brings a configuration for it.
    ASSERT_NE(TAL4JCDataConfigHolder::getInstance(), nullptr);

    TAL4JCStore::getInstance()->sendCachedEvents(-1);
    tal4jcWaitUntilIdle();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(TAL4JCConfig::getInstance().reportStrategy(), 1);
    const auto config = taltest::query(database(), "select type, version, md5sum, content from config");
    ASSERT_EQ(config.size(), 1u);
    // The row holds type, version, "m" and then "c" written back as JSON text.
    EXPECT_EQ(config[0], (std::vector<std::string>{"1", "2", "x", "{\"rs\":1}"}));

    // The same reply again changes nothing: an equal version is ignored.
    TAL4JCConfig::getInstance().setReportStrategy(6);
    // Version 2 is already held, so the strategy set by hand stays 6. Applying the reply again
    // would put it back to 1.
    EXPECT_TRUE(sendBatch("{}"));
    EXPECT_EQ(TAL4JCConfig::getInstance().reportStrategy(), 6);
    EXPECT_EQ(taltest::query(database(), "select count(*) from config")[0][0], "1");
}

// A reply without "Content-Encoding" is read as it came: plain JSON text, applied as it is.
TEST_F(UploadTest, APlainReplyIsReadWithoutDeciphering) {
    startCollector([](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.body = "{\"cfg\":{\"1\":{\"c\":{\"rs\":2},\"v\":1,\"m\":\"p\"}}}";
    });
    // No event is tracked here, so the test creates the holder itself, with no configurations in
    // it, and version 1 can be taken as new.
    TAL4JCDataConfigHolder::initSingleton({});
    EXPECT_TRUE(sendBatch("{}"));
    EXPECT_EQ(TAL4JCConfig::getInstance().reportStrategy(), 2);
    // The optional is asserted first because the next line dereferences it.
    ASSERT_TRUE(TAL4JCDataConfigHolder::getInstance()->getConfig(1));
    EXPECT_EQ(TAL4JCDataConfigHolder::getInstance()->getConfig(1)->md5, "p");
}

TEST_F(UploadTest, HibernationSwitchesStatisticsOffFromVersionZeroFiveFive) {
    struct Case {
        std::string version;
        bool enabledAfter;
    };
    for (const Case& c : {Case{"0.5.5", false}, Case{"0.6", false}, Case{"0.5.4", true}}) {
        // Earlier cases switch statistics off, so each pass turns them on again; otherwise the
        // 0.5.4 case could not show that they stay on.
        TAL4JCConfig::getInstance().setStatEnable(true);
        auto holder = TAL4JCDataConfigHolder::initSingleton({});
        // The members are content, type, "m" and version, in that order. Statistics go off when
        // the version named in the content is 0.5.5 or higher, and stay on below that.
        holder->setConfig(TAL4JCDataConfig{"{\"__HIBERNATE__\":\"" + c.version + "\",\"rs\":0}", 1, "m", 1});
        EXPECT_EQ(TAL4JCConfig::getInstance().statEnable(), c.enabledAfter) << c.version;
        EXPECT_EQ(TAL4JCConfig::getInstance().reportStrategy(), 3) << "rs 0 leaves the strategy";
    }
}

// The app configuration is a dictionary of properties the settings hand out; a configuration with a member missing or
// of another kind, or whose content is no dictionary, is not taken; the versions held go into session starts.
TEST_F(UploadTest, TheAppConfigurationHoldsPropertiesAndOnlyCompleteOnesAreTaken) {
    auto holder = TAL4JCDataConfigHolder::initSingleton({});
    auto reply = [](const std::string& json) { return objectFromJSONString(json); };
    // Each type is judged by itself: type 1 is refused for its missing member while type 2 in the
    // same reply is taken.
    holder->updateOnlineConfig(reply("{\"cfg\":{\"1\":{\"c\":{\"rs\":2},\"v\":1},"
                                     "\"2\":{\"c\":{\"p\":5},\"v\":3,\"m\":\"d\"}}}"));
    EXPECT_EQ(holder->getConfig(1), std::nullopt);  // no "m"
    ASSERT_TRUE(holder->getConfig(2));
    EXPECT_EQ(holder->getConfig(2)->version, 3u);
    EXPECT_EQ(holder->getConfig(7), std::nullopt);
    EXPECT_EQ(TAL4JCConfig::getInstance().reportStrategy(), 3);
    EXPECT_EQ(TAL4JCConfig::getInstance().getCustomProperty("p", 0), platform::Value(5));
    // An unknown property gives back the default passed in.
    EXPECT_EQ(TAL4JCConfig::getInstance().getCustomProperty("q", 9), platform::Value(9));
    platform::Dictionary encoded;
    holder->encode(encoded);
    // Type 1 appears as an empty object although nothing is held for it; type 2 carries its
    // version.
    EXPECT_EQ(JSONString(platform::Value(encoded)), "{\"cfg\":{\"1\":{},\"2\":{\"v\":3}}}");

    // A lower version, a mistyped version and a content that is no dictionary change nothing.
    holder->updateOnlineConfig(reply("{\"cfg\":{\"2\":{\"c\":{\"p\":6},\"v\":2,\"m\":\"d\"}}}"));
    // Read as a number, "9" would beat the held version 3, so this shows that a string is not
    // converted.
    holder->updateOnlineConfig(reply("{\"cfg\":{\"2\":{\"c\":{\"p\":6},\"v\":\"9\",\"m\":\"d\"}}}"));
    // Version 10 is higher than the held 3, so the array content is what gets this one refused.
    holder->setConfig(TAL4JCDataConfig{"[1]", 2, "d", 10});
    EXPECT_EQ(TAL4JCConfig::getInstance().getCustomProperty("p", 0), platform::Value(5));
    // The query below reads the database directly, so pending work has to finish first.
    tal4jcWaitUntilIdle();
    EXPECT_EQ(taltest::query(database(), "select type, version, content from config"),
              (std::vector<std::vector<std::string>>{{"2", "3", "{\"p\":5}"}}));
}

TEST_F(UploadTest, AStrategyBeyondIntIsIgnored) {
    // 2147483648 is one past the largest int, and 1e400 is beyond even a double. Converting such
    // values to int is undefined in C++, so the range has to be checked first. Negative numbers
    // and strings are ignored as well, while a fraction is cut down: 2.5 gives 2.
    struct Case {
        const char* rs;
        int strategy;
    } cases[] = {{"1e30", 3}, {"2147483648", 3}, {"1e400", 3}, {"-5", 3}, {"\"1\"", 3},
                 {"2.5", 2}, {"2147483647", 2147483647}};
    for (const auto& c : cases) {
        // Each case starts from 3, so a 3 afterwards means that the value was ignored.
        TAL4JCConfig::getInstance().setReportStrategy(3);
        auto holder = TAL4JCDataConfigHolder::initSingleton({});
        // rs is spliced in as raw JSON text, so the parser itself meets 1e400 and the quoted "1".
        holder->setConfig(TAL4JCDataConfig{std::string("{\"rs\":") + c.rs + "}", 1, "m", 1});
        EXPECT_EQ(TAL4JCConfig::getInstance().reportStrategy(), c.strategy) << c.rs;
    }
}

TEST_F(UploadTest, ADrippingCollectorFailsTheUploadAtItsTimeoutAndTheNextOneRuns) {
    testsupport::DripServer drip(500);
    platform::setEndpointOverride("analyticsCollector", drip.baseURL());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sendBatch("\"first\""));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The drip never ends, so the upload's own time-out ended it: at least that long, and far less than the 60 s a
    // load has by default (a bound that tells the two apart and that no slowness of the machine reaches).
    EXPECT_GE(took, kTAL4JCUploadTimeoutSeconds);
    EXPECT_LT(took, platform::URLRequest::kDefaultTimeoutInterval);
    // The serial upload queue is free again: the next batch goes to a collector that answers.
    startCollector();
    // Success here shows that the failed upload did not leave the queue blocked. The collector
    // then counts one upload, since the first batch went to the drip server.
    EXPECT_TRUE(sendBatch("\"second\""));
    EXPECT_EQ(uploads().size(), 1u);
}

TEST_F(UploadTest, FailuresKeepTheEventsUntilTheThirdOne) {
    struct Case {
        std::string name;
        std::function<void()> setUp;
    };
    int port = testsupport::closedLoopbackPort();
    // Declared outside the cases so that the server outlives setUp and is still listening during
    // the three attempts.
    std::unique_ptr<DroppingServer> dropping;
    const Case cases[] = {
        {"status 500", [&] { startCollector([](const httplib::Request&, httplib::Response& res) { res.status = 500; }); }},
        {"refused connection",
         [&] { platform::setEndpointOverride("analyticsCollector", "http://127.0.0.1:" + std::to_string(port)); }},
        {"dropped connection",
         [&] {
             dropping = std::make_unique<DroppingServer>();
             platform::setEndpointOverride("analyticsCollector", dropping->baseURL());
         }},
        {"unconfigured collector", [&] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing: no reporter state, database, endpoint or collector of the
        // case before. Clearing has to come before setUp, which installs the new endpoint; the
        // unconfigured case sets none and relies on the clearing.
        TAL4JC::resetForTesting();
        std::filesystem::remove(database());
        platform::clearEndpointOverrides();
        collector_.reset();
        c.setUp();
        // While offline, the session start and the event are stored without an upload, so the
        // first failure counted is the first attempt of the loop below.
        setOffline();
        TAL4JC::trackCustomEvent("e", std::nullopt);
        tal4jcWaitUntilIdle();
        platform::NetworkConditions::resetForTesting();
        ASSERT_EQ(events().size(), 2u);
        auto store = TAL4JCStore::getInstance();
        for (int attempt = 1; attempt <= 3; ++attempt) {
            store->sendCachedEvents(-1);
            tal4jcWaitUntilIdle();
            const auto rows = events();
            // After failures one and two both rows are still there, with the count in row[3] at 1
            // and then 2. The third failure deletes them although they were not delivered, so a
            // collector that stays broken cannot make the store grow with the same events for
            // ever.
            if (attempt < 3) {
                ASSERT_EQ(rows.size(), 2u);
                for (const auto& row : rows) {
                    EXPECT_EQ(row[2], "1");  // waiting again
                    EXPECT_EQ(row[3], std::to_string(attempt));
                }
            } else {
                EXPECT_TRUE(rows.empty());
            }
        }
    }
}

}  // namespace
