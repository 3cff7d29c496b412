// Request operations against loopback servers: success and failure on the main queue, the HTTP errors, transport
// errors, cancelling, the queue's limit, decoding by charset, the state machine, pausing and resuming into memory
// or a file (a chunk still queued when the pause or a cancel comes is never written), the output stream's
// replacement, an output that cannot be opened or written, the will-cache step, an operation without a network
// thread, and the background task.

#include "share/client/hx_http_client.h"
#include "share/client/hx_request_operation.h"

#include "hx_fixture.h"
#include "platform/core/lost_work.h"
#include "platform/foundation/files.h"
#include "platform/foundation/notification_center.h"
#include "platform/net/output_stream.h"
#include "platform/runloop/thread.h"
#include "platform/ui/application.h"
#include "tests/support/fresh_process.h"
#include "tests/support/temp_dir.h"

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace platform;
using hxtest::HXTest;

namespace {

// What an operation's callbacks saw.
struct Outcome {
    int successes = 0;
    int failures = 0;
    bool onMain = true;
    std::string body;
    std::optional<RAVazivuHXError> error;
};

void watch(const std::shared_ptr<RAVazivuHXHTTPRequestOperation>& operation, Outcome& outcome) {
    operation->setCompletionBlockWithSuccess(
        [&outcome](RAVazivuHXHTTPRequestOperation&, const Bytes& data) {
            ++outcome.successes;
            outcome.onMain = outcome.onMain && RunLoop::isMainThread();
            outcome.body = data.str();
        },
        [&outcome](RAVazivuHXHTTPRequestOperation&, const RAVazivuHXError& error) {
            ++outcome.failures;
            outcome.onMain = outcome.onMain && RunLoop::isMainThread();
            outcome.error = error;
        });
}

class OperationTest : public HXTest {
protected:
    void SetUp() override {
        HXTest::SetUp();
        server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("fine", "text/plain");
        });
        server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such page", "text/html");
        });
        server.server().Get("/latin", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("caf\xE9", "text/plain; charset=ISO-8859-1");
        });
        server.server().Get("/plain", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("caf\xC3\xA9", "text/plain");
        });
        server.server().Get("/odd", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("caf\xC3\xA9", "text/plain; charset=x-unheard-of");
        });
        server.start();
        client = RAVazivuHXHTTPClient::make(server.baseURL() + "/");
        client->operationQueue()->setMaxConcurrentOperationCount(2);
    }

    std::shared_ptr<RAVazivuHXHTTPRequestOperation> run(const std::string& url, Outcome& outcome,
                                                        double timeout = 60) {
        auto operation = RAVazivuHXHTTPRequestOperation::make(
            URLRequest(url, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, timeout));
        watch(operation, outcome);
        client->enqueueHTTPRequestOperation(operation);
        EXPECT_TRUE(runMainLoopUntilNetworkIdle());
        return operation;
    }

    testsupport::LoopbackServer server;
    std::shared_ptr<RAVazivuHXHTTPClient> client;
};

}  // namespace

TEST_F(OperationTest, ASuccessArrivesOnTheMainQueueWithTheBody) {
    std::atomic<int> starts{0}, finishes{0};
    auto& center = NotificationCenter::defaultCenter();
    auto a = center.addObserver(nullptr, kRAVazivuHXNetworkingOperationDidStartNotification, nullptr,
                                [&](const Notification&) { ++starts; });
    auto b = center.addObserver(nullptr, kRAVazivuHXNetworkingOperationDidFinishNotification, nullptr,
                                [&](const Notification&) { ++finishes; });
    Outcome outcome;
    auto operation = run(server.baseURL() + "/ok", outcome);
    center.removeObserver(a);
    center.removeObserver(b);
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_TRUE(outcome.onMain);
    EXPECT_EQ(outcome.body, "fine");
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(operation->totalBytesRead(), 4);
    EXPECT_EQ(starts.load(), 1);
    EXPECT_EQ(finishes.load(), 1);
    EXPECT_EQ(client->operationQueue()->operationCount(), 0u);
}

TEST_F(OperationTest, FailuresCarryTheHTTPOrTheTransportError) {
    Outcome missing;
    run(server.baseURL() + "/missing", missing);
    ASSERT_EQ(missing.failures, 1);
    EXPECT_TRUE(missing.onMain);
    const RAVazivuHXError& http = *missing.error;
    EXPECT_EQ(http.error.domain, "RAVazivuHXNetworkingErrorDomain");
    EXPECT_EQ(http.error.code, -1011);
    EXPECT_EQ(http.error.message, "Expected status code in (200-299), got 404");
    EXPECT_EQ(http.recoverySuggestion, "no such page");
    EXPECT_EQ(http.failingURL, server.baseURL() + "/missing");
    ASSERT_TRUE(http.failingResponse);
    EXPECT_EQ(http.failingResponse->statusCode, 404);
    EXPECT_EQ(http.failingRequest->url, server.baseURL() + "/missing");

    Outcome refused;
    std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort()) + "/";
    run(closed, refused);
    ASSERT_EQ(refused.failures, 1);
    EXPECT_EQ(refused.error->error.domain, "NSURLErrorDomain");
    EXPECT_EQ(refused.error->error.code, -1004);
    EXPECT_EQ(refused.error->failingURL, closed);

    testsupport::SilentListener silent;
    Outcome silence;
    run(silent.url(), silence, 0.5);
    ASSERT_EQ(silence.failures, 1);
    EXPECT_EQ(silence.error->error.code, -1001);
}

TEST_F(OperationTest, ContentTypesAndExtraCodesAreClassSettings) {
    RAVazivuHXHTTPRequestOperation::addAcceptableStatusCodes({404});
    RAVazivuHXHTTPRequestOperation::addAcceptableContentTypes({"application/json"});
    Outcome wrongType;
    run(server.baseURL() + "/missing", wrongType);  // 404 now passes, text/html does not
    RAVazivuHXHTTPRequestOperation::resetClassSettingsForTesting();
    ASSERT_EQ(wrongType.failures, 1);
    EXPECT_EQ(wrongType.error->error.code, -1016);
    EXPECT_EQ(wrongType.error->error.message, "Expected content type {(application/json)}, got text/html");

    EXPECT_EQ(RAVazivuHXStatusCodeRangesText(RAVazivuHXHTTPRequestOperation::acceptableStatusCodes()), "200-299");
    EXPECT_EQ(RAVazivuHXStatusCodeRangesText({200, 204, 300, 301, 302}), "200,204,300-302");

    // A subclass (a longer chain) answers its base's settings until it has its own, and is asked about "Accept".
    const std::vector<std::string> sub{"JSONOperation", "RAVazivuHXHTTPRequestOperation"};
    URLRequest wantsJSON("http://service.invalid/");
    wantsJSON.setValueForHTTPHeaderField("text/html; q=0.9, application/json", "Accept");
    EXPECT_TRUE(RAVazivuHXHTTPRequestOperation::canProcessRequest(wantsJSON));
    EXPECT_FALSE(RAVazivuHXHTTPRequestOperation::canProcessRequest(wantsJSON, sub));
    RAVazivuHXHTTPRequestOperation::addAcceptableContentTypes({"application/json"}, sub);
    EXPECT_TRUE(RAVazivuHXHTTPRequestOperation::canProcessRequest(wantsJSON, sub));
    EXPECT_EQ(RAVazivuHXHTTPRequestOperation::acceptableContentTypes(), std::nullopt);
    RAVazivuHXHTTPRequestOperation::resetClassSettingsForTesting();
}

TEST_F(OperationTest, CancelledOperationsRunNoCallback) {
    // A server that sends the start of a body and then holds the rest back until the test ends.
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    testsupport::LoopbackServer stall;  // after what its handler uses: it stops before those go
    stall.server().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
            sink.write("first", 5);
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
            sink.done();
            return true;
        });
    });
    stall.start();

    client->operationQueue()->setMaxConcurrentOperationCount(1);
    Outcome running, queued;
    auto first = RAVazivuHXHTTPRequestOperation::make(URLRequest(stall.baseURL() + "/stall"));
    auto second = RAVazivuHXHTTPRequestOperation::make(URLRequest(server.baseURL() + "/ok"));
    watch(first, running);
    watch(second, queued);
    bool gotData = false;
    first->setDownloadProgressBlock([&](std::uint32_t, std::int64_t, std::int64_t) { gotData = true; });
    client->enqueueHTTPRequestOperation(first);
    client->enqueueHTTPRequestOperation(second);
    for (int i = 0; i < 400 && !gotData; ++i) runMainLoopUntilNetworkIdle(0.05);
    ASSERT_TRUE(gotData);  // the first is connected and receiving; the second waits in the queue

    second->cancel();  // still waiting in the queue
    first->cancel();   // running
    first->cancel();   // twice changes nothing
    EXPECT_TRUE(runMainLoopUntilNetworkIdle());
    EXPECT_EQ(running.successes + running.failures + queued.successes + queued.failures, 0);
    EXPECT_TRUE(first->isFinished());
    EXPECT_TRUE(second->isFinished());
    ASSERT_TRUE(first->error());
    EXPECT_EQ(first->error()->error.code, -999);
    EXPECT_EQ(first->error()->failingURL, stall.baseURL() + "/stall");
    EXPECT_FALSE(second->RAVazivuHXURLConnectionOperation::error());  // never connected
    EXPECT_FALSE(second->response());
    second->cancel();  // after finishing: nothing
    EXPECT_EQ(client->operationQueue()->operationCount(), 0u);
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
}

TEST_F(OperationTest, TheQueueRunsAtMostTwoTransfersAtOnce) {
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0, most = 0;
    bool open = false;
    testsupport::LoopbackServer gate;  // after what its handler uses: it stops before those go
    gate.setKeepAliveMaxCount(1);
    gate.server().Get("/held", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        most = std::max(most, ++inside);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
        --inside;
        res.set_content("done", "text/plain");
    });
    gate.server().new_task_queue = [] { return new httplib::ThreadPool(8); };
    gate.start();

    std::vector<Outcome> outcomes(6);
    for (auto& outcome : outcomes) {
        auto operation = RAVazivuHXHTTPRequestOperation::make(URLRequest(gate.baseURL() + "/held"));
        watch(operation, outcome);
        client->enqueueHTTPRequestOperation(operation);
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside == 2; }));
        open = true;
        changed.notify_all();
    }
    EXPECT_TRUE(runMainLoopUntilNetworkIdle());
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome.body, "done");
    std::lock_guard lock(mutex);
    EXPECT_EQ(most, 2);
}

TEST_F(OperationTest, ResponseStringDecodesByTheDeclaredCharset) {
    struct Case {
        const char* path;
        const char* text;
    } cases[] = {{"/latin", "caf\xC3\xA9"}, {"/plain", "caf\xC3\xA9"}, {"/odd", "caf\xC3\xA9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Outcome outcome;
        auto operation = run(server.baseURL() + c.path, outcome);
        EXPECT_EQ(operation->responseString(), c.text);
    }
    auto fresh = RAVazivuHXHTTPRequestOperation::make(URLRequest("http://service.invalid/"));
    EXPECT_EQ(fresh->responseString(), std::nullopt);
}

TEST_F(HXTest, TheStateTableAndTheDescription) {
    auto operation = RAVazivuHXHTTPRequestOperation::make(URLRequest("http://service.invalid/x"));
    EXPECT_NE(operation->description().find("state: isReady, cancelled: NO request: "), std::string::npos);
    operation->setState(RAVazivuHXOperationFinishedState);  // refused: not cancelled
    EXPECT_TRUE(operation->isReady());
    operation->setState(RAVazivuHXOperationPausedState);
    EXPECT_TRUE(operation->isPaused());
    operation->setState(RAVazivuHXOperationExecutingState);  // paused goes only back to ready
    EXPECT_TRUE(operation->isPaused());
    operation->setState(RAVazivuHXOperationReadyState);
    operation->setState(RAVazivuHXOperationExecutingState);
    EXPECT_TRUE(operation->isExecuting());
    operation->setState(RAVazivuHXOperationFinishedState);
    operation->setState(RAVazivuHXOperationReadyState);  // nothing leaves finished
    EXPECT_TRUE(operation->isFinished());

    auto cancelled = RAVazivuHXHTTPRequestOperation::make(URLRequest("http://service.invalid/y"));
    cancelled->cancel();
    cancelled->setState(RAVazivuHXOperationFinishedState);
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_NE(cancelled->description().find("state: isFinished, cancelled: YES"), std::string::npos);
}

TEST(RAVazivuHXContentTypes, FromHeader) {
    EXPECT_EQ(RAVazivuHXContentTypesFromHeader("text/html; q=0.9, application/json"),
              (std::set<std::string>{"text/html", "application/json"}));
    EXPECT_EQ(RAVazivuHXContentTypesFromHeader(""), std::set<std::string>{});
    EXPECT_EQ(RAVazivuHXContentTypesFromHeader(" a/b ,, ;x, c/d\r\n"), (std::set<std::string>{"a/b", "c/d"}));
    EXPECT_EQ(RAVazivuHXContentTypesFromHeader(std::nullopt), std::nullopt);
}

// Pausing asks for the rest by range from where the output stands, and the 206 reply continues it: in memory (the
// bytes held) and in a file (the file's position; the memory holds nothing then).
TEST_F(OperationTest, PauseAndResumeContinueWithARangeRequest) {
    // The first request sends half the body and holds the rest; the resumed one must ask for the rest by range.
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    std::vector<std::string> ranges, ifRanges;
    testsupport::LoopbackServer ranged;  // after what its handler uses: it stops before those go
    ranged.server().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
        std::string asked = req.get_header_value("Range");
        if (asked.empty()) {
            res.set_header("ETag", "\"v1\"");
            res.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
                sink.write("01234", 5);
                std::unique_lock lock(mutex);
                changed.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
                return false;  // never finishes
            });
            return;
        }
        {
            std::lock_guard lock(mutex);
            ranges.push_back(asked);
            ifRanges.push_back(req.get_header_value("If-Range"));
        }
        res.set_content("0123456789", "application/octet-stream");  // the server answers the range with 206
    });
    ranged.start();

    testsupport::TempDir dir;
    const auto path = dir / "download.bin";
    for (bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "file" : "memory");
        Outcome outcome;
        auto operation = RAVazivuHXHTTPRequestOperation::make(URLRequest(ranged.baseURL() + "/file"));
        if (toFile) operation->setOutputStream(std::make_shared<FileOutputStream>(path, false));
        watch(operation, outcome);
        bool gotData = false;
        operation->setDownloadProgressBlock([&](std::uint32_t, std::int64_t, std::int64_t) { gotData = true; });
        client->enqueueHTTPRequestOperation(operation);
        for (int i = 0; i < 400 && !gotData; ++i) runMainLoopUntilNetworkIdle(0.05);
        ASSERT_TRUE(gotData);

        operation->pause();
        EXPECT_TRUE(operation->isPaused());
        EXPECT_FALSE(operation->isExecuting());
        EXPECT_EQ(operation->request().valueForHTTPHeaderField("Range"), "bytes=5-");
        EXPECT_EQ(operation->request().valueForHTTPHeaderField("If-Range"), "\"v1\"");
        EXPECT_TRUE(runMainLoopUntilNetworkIdle());  // a paused operation is no network activity
        EXPECT_EQ(outcome.successes + outcome.failures, 0);

        operation->resume();
        EXPECT_TRUE(runMainLoopUntilNetworkIdle());
        EXPECT_EQ(outcome.successes, 1);
        EXPECT_EQ(operation->response()->statusCode, 206);
        // The partial response follows the bytes already received.
        EXPECT_EQ(toFile ? testsupport::readFile(path) : outcome.body, "0123456789");
        if (toFile) {
            EXPECT_EQ(outcome.body, "");  // nothing in memory: the file has it
        }
        EXPECT_EQ(operation->outputStream()->streamStatus(), StreamStatus::Closed);
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=5-", "bytes=5-"}));
        EXPECT_EQ(ifRanges, (std::vector<std::string>{"\"v1\"", "\"v1\""}));
        release = true;
        changed.notify_all();
    }
    EXPECT_EQ(RAVazivuHXURLConnectionOperation::networkRequestThread().name(), "RAVazivuHXNetworking");
}

// A chunk that reached the network thread's queue before a pause or a cancel got there is never written: after a
// pause the resumed range follows exactly what the output holds, so the body arrives once, byte for byte; after a
// cancel the output keeps what it had. The network thread is held while the chunk comes, so that its event waits in
// the thread's queue when the pause or the cancel is made, whatever the threads' speed.
TEST_F(OperationTest, AChunkStillQueuedWhenPausedOrCancelledIsNeverWritten) {
    struct Case {
        const char* name;
        bool toFile;
        bool cancel;
    };
    for (const Case& c : {Case{"pause, memory", false, false}, Case{"pause, file", true, false},
                          Case{"cancel", false, true}}) {
        SCOPED_TRACE(c.name);
        // The first request gets "01234", then "56789" when the test says, and its connection stays open; a range
        // request gets the rest of "0123456789" from the offset it asks for.
        std::mutex mutex;
        std::condition_variable changed;
        int step = 0;  // 1: send the second chunk; 2: let the first request go
        std::vector<std::string> ranges;
        auto advanceTo = [&](int next) {
            std::lock_guard lock(mutex);
            step = next;
            changed.notify_all();
        };
        testsupport::LoopbackServer held;  // after what its handler uses: it stops before those go
        struct LetGo {
            std::function<void()> release;
            ~LetGo() { release(); }
        } letServerGo{[&] { advanceTo(2); }};
        held.server().Get("/body", [&](const httplib::Request& req, httplib::Response& res) {
            if (std::string asked = req.get_header_value("Range"); !asked.empty()) {
                {
                    std::lock_guard lock(mutex);
                    ranges.push_back(asked);
                }
                res.set_content("0123456789", "application/octet-stream");  // answered with 206 and the range
                return;
            }
            res.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
                sink.write("01234", 5);
                std::unique_lock lock(mutex);
                changed.wait_for(lock, std::chrono::seconds(20), [&] { return step >= 1; });
                lock.unlock();
                sink.write("56789", 5);
                lock.lock();
                changed.wait_for(lock, std::chrono::seconds(20), [&] { return step >= 2; });
                return false;  // never finishes
            });
        });
        held.start();

        testsupport::TempDir dir;
        const auto path = dir / "body.bin";
        Outcome outcome;
        auto operation = RAVazivuHXHTTPRequestOperation::make(URLRequest(held.baseURL() + "/body"));
        if (c.toFile) operation->setOutputStream(std::make_shared<FileOutputStream>(path, false));
        watch(operation, outcome);
        std::int64_t seen = 0;
        operation->setDownloadProgressBlock([&](std::uint32_t, std::int64_t total, std::int64_t) { seen = total; });
        client->enqueueHTTPRequestOperation(operation);
        for (int i = 0; i < 400 && seen < 5; ++i) runMainLoopUntilNetworkIdle(0.05);
        ASSERT_EQ(seen, 5);

        // The network thread is held; the second chunk comes, and its event waits in the thread's queue.
        Thread& network = RAVazivuHXURLConnectionOperation::networkRequestThread();
        std::promise<void> holding, letGo;
        network.post([&holding, going = letGo.get_future().share()] {
            holding.set_value();
            going.wait();
        });
        holding.get_future().wait();
        advanceTo(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!network.runLoop().hasPendingTasks() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        const bool queued = network.runLoop().hasPendingTasks();
        if (c.cancel)
            operation->cancel();
        else
            operation->pause();
        letGo.set_value();
        ASSERT_TRUE(queued);

        if (c.cancel) {
            EXPECT_TRUE(runMainLoopUntilNetworkIdle());
            EXPECT_TRUE(operation->isFinished());
            EXPECT_EQ(outcome.successes + outcome.failures, 0);
            EXPECT_EQ(operation->totalBytesRead(), 5);
            EXPECT_EQ(operation->outputStream()->dataWrittenToMemory()->str(), "01234");
            ASSERT_TRUE(operation->RAVazivuHXURLConnectionOperation::error());
            EXPECT_EQ(operation->RAVazivuHXURLConnectionOperation::error()->error.code, kURLErrorCancelled);
            continue;
        }
        EXPECT_EQ(operation->request().valueForHTTPHeaderField("Range"), "bytes=5-");
        EXPECT_TRUE(runMainLoopUntilNetworkIdle());  // the queued chunk has met the pause
        EXPECT_EQ(operation->totalBytesRead(), 5);
        operation->resume();
        EXPECT_TRUE(runMainLoopUntilNetworkIdle());
        EXPECT_EQ(outcome.successes, 1);
        ASSERT_TRUE(operation->response());
        EXPECT_EQ(operation->response()->statusCode, 206);
        EXPECT_EQ(c.toFile ? testsupport::readFile(path) : outcome.body, "0123456789");
        std::lock_guard lock(mutex);
        EXPECT_EQ(ranges, std::vector<std::string>{"bytes=5-"});
    }
}

// A file output stream that cannot write (a full disk; here the file reaches the largest file the process may write,
// in a process of its own) fails the operation with the write's error: the failure callback hears it, and nothing
// reports the short file as the body.
TEST_F(OperationTest, AWriteThatFailsFailsTheOperationWithTheWritesError) {
    if (!testsupport::inAFreshProcess()) return;
    testsupport::LoopbackServer big;
    big.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(64 * 1024, 'x'), "application/octet-stream");
    });
    big.start();
    testsupport::TempDir dir;
    const auto path = dir / "big.bin";
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead of ending the process
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);

    Outcome outcome;
    auto operation = RAVazivuHXHTTPRequestOperation::make(URLRequest(big.baseURL() + "/big"));
    auto stream = std::make_shared<FileOutputStream>(path, false);
    operation->setOutputStream(stream);
    watch(operation, outcome);
    client->enqueueHTTPRequestOperation(operation);
    EXPECT_TRUE(runMainLoopUntilNetworkIdle());
    EXPECT_EQ(outcome.successes, 0);
    ASSERT_EQ(outcome.failures, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->error.domain, kFileErrorDomain);
    EXPECT_EQ(outcome.error->error.code, EFBIG);
    EXPECT_EQ(outcome.error->error.message, "cannot write " + path.string() + ": File too large");
    EXPECT_EQ(stream->streamStatus(), StreamStatus::Error);
    EXPECT_EQ(stream->streamError(), outcome.error->error);
    EXPECT_EQ(std::filesystem::file_size(path), 4096u);  // what could be written, and no more
    EXPECT_TRUE(operation->isFinished());
}

// The file stream opens through the file layer, with its refusals: a file with another hard link (writing would
// change it under its other name too), a link at the name, and inside the home a folder that is a link. The operation
// fails with the refusal, and nothing is written through any of them.
TEST_F(OperationTest, AnOutputFileTheFileLayerRefusesFailsTheOperation) {
    testsupport::TempDir dir;
    ASSERT_TRUE(Home::set(dir / "home").ok());
    testsupport::writeFile(dir / "kept.bin", "kept");
    std::filesystem::create_hard_link(dir / "kept.bin", dir / "second-name.bin");
    std::filesystem::create_symlink(dir / "target.bin", dir / "link.bin");
    std::filesystem::create_directory(dir / "outside");
    std::filesystem::create_directory_symlink(dir / "outside", Home::documents() / "linked");
    struct Case {
        std::filesystem::path path;
        int code;
    };
    for (const Case& c : {Case{dir / "second-name.bin", EMLINK}, Case{dir / "link.bin", ELOOP},
                          Case{Home::documents() / "linked" / "body.bin", ELOOP}}) {
        SCOPED_TRACE(c.path.string());
        Outcome outcome;
        auto operation = RAVazivuHXHTTPRequestOperation::make(URLRequest(server.baseURL() + "/ok"));
        operation->setOutputStream(std::make_shared<FileOutputStream>(c.path, false));
        watch(operation, outcome);
        client->enqueueHTTPRequestOperation(operation);
        EXPECT_TRUE(runMainLoopUntilNetworkIdle());
        EXPECT_EQ(outcome.successes, 0);
        ASSERT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.error->error.domain, kFileErrorDomain);
        EXPECT_EQ(outcome.error->error.code, c.code);
    }
    EXPECT_EQ(testsupport::readFile(dir / "kept.bin"), "kept");
    EXPECT_FALSE(std::filesystem::exists(dir / "target.bin"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
    Home::clear();
}

// The will-cache step: the cacheResponse block's answer when one is set (even for a cancelled operation); otherwise
// nothing for a cancelled operation, else the proposed response. Nothing asks it on this platform, whose URL loading
// caches nothing.
TEST_F(HXTest, TheWillCacheStepAnswersTheBlockElseTheProposalUnlessCancelled) {
    auto operation = RAVazivuHXHTTPRequestOperation::make(URLRequest("http://127.0.0.1:9/"));
    auto connection = URLConnection::make(operation->request(), nullptr);
    const CachedURLResponse proposed{URLResponse{"http://127.0.0.1:9/", 200, {{"ETag", "\"a\""}}}, Bytes("body")};
    const CachedURLResponse replaced{URLResponse{"http://127.0.0.1:9/", 200, {}}, Bytes("other")};
    EXPECT_EQ(operation->willCacheResponse(*connection, proposed), proposed);
    operation->cancel();
    EXPECT_EQ(operation->willCacheResponse(*connection, proposed), std::nullopt);

    URLConnection* asked = nullptr;
    std::optional<CachedURLResponse> offered;
    std::optional<CachedURLResponse> answer = replaced;
    operation->setCacheResponseBlock([&](URLConnection& c, const CachedURLResponse& r) {
        asked = &c;
        offered = r;
        return answer;
    });
    EXPECT_EQ(operation->willCacheResponse(*connection, proposed), replaced);
    EXPECT_EQ(asked, connection.get());
    EXPECT_EQ(offered, proposed);
    answer.reset();
    EXPECT_EQ(operation->willCacheResponse(*connection, proposed), std::nullopt);
}

// Without a network thread (the system cannot start one now) an operation fails with the reason, which its failure
// callback hears; the next operation starts the thread and loads. In a process of its own: the thread is the
// process's one.
TEST_F(OperationTest, WithoutANetworkThreadAnOperationFailsWithTheReason) {
    if (!testsupport::inAFreshProcess()) return;
    refuseThreadStartsForTesting(kRAVazivuHXNetworkingThreadName, 2);  // at the first operation's making and start
    Outcome first;
    run(server.baseURL() + "/ok", first);
    EXPECT_EQ(first.successes, 0);
    ASSERT_EQ(first.failures, 1);
    EXPECT_EQ(first.error->error.domain, kProcessErrorDomain);
    EXPECT_EQ(first.error->error.code, EAGAIN);
    EXPECT_EQ(first.error->error.message,
              "cannot start the thread \"RAVazivuHXNetworking\": Resource temporarily unavailable");
    EXPECT_FALSE(lostWork());  // its caller heard it: nothing was lost

    Outcome second;
    run(server.baseURL() + "/ok", second);
    EXPECT_EQ(second.successes, 1);
    EXPECT_EQ(second.body, "fine");
}

TEST_F(OperationTest, AnOutputStreamIsReplacedAndAFullReplyStartsItAfresh) {
    auto operation = RAVazivuHXHTTPRequestOperation::make(URLRequest(server.baseURL() + "/ok"));
    OutputStreamPtr first = operation->outputStream();
    ASSERT_TRUE(first && first->dataWrittenToMemory());  // a new in-memory stream at creation
    first->open();
    auto second = std::make_shared<DataOutputStream>();
    operation->setOutputStream(second);
    EXPECT_EQ(first->streamStatus(), StreamStatus::Closed);
    EXPECT_EQ(operation->outputStream(), second);
    operation->setOutputStream(second);  // the same one again: kept open-able, not closed
    EXPECT_EQ(second->streamStatus(), StreamStatus::NotOpen);

    // A file that holds a longer earlier body, opened for appending: the 200 reply puts the stream back at offset 0
    // and the file holds the new body alone.
    testsupport::TempDir dir;
    const auto path = dir / "body.txt";
    testsupport::writeFile(path, "an earlier, longer body");
    auto file = std::make_shared<FileOutputStream>(path, true);
    operation->setOutputStream(file);
    EXPECT_EQ(second->streamStatus(), StreamStatus::Closed);
    Outcome outcome;
    watch(operation, outcome);
    client->enqueueHTTPRequestOperation(operation);
    EXPECT_TRUE(runMainLoopUntilNetworkIdle());
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(testsupport::readFile(path), "fine");
    EXPECT_EQ(operation->responseData(), std::nullopt);
    EXPECT_EQ(file->streamStatus(), StreamStatus::Closed);
}

TEST_F(OperationTest, ABackgroundTaskLastsUntilItExpiresOrTheOperationGoes) {
    auto& app = Application::shared();
    const std::size_t before = app.runningBackgroundTaskCount();
    // A server that has the request and holds it: the operation's connection is running until the task expires.
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false, release = false;
    testsupport::LoopbackServer holding;  // after what its handler uses: it stops before those go
    holding.server().Get("/hold", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        res.set_content("late", "text/plain");
    });
    holding.start();
    struct Release {
        std::function<void()> go;
        ~Release() { go(); }
    } releaseServer{[&] {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }};
    Outcome outcome;
    auto operation = RAVazivuHXHTTPRequestOperation::make(URLRequest(holding.baseURL() + "/hold"));
    watch(operation, outcome);
    int expirations = 0;
    operation->setShouldExecuteAsBackgroundTaskWithExpirationHandler([&] {
        ++expirations;
        EXPECT_FALSE(operation->isCancelled());  // the handler runs first
    });
    const std::uint32_t task = operation->backgroundTaskIdentifier();
    EXPECT_NE(task, kBackgroundTaskInvalid);
    operation->setShouldExecuteAsBackgroundTaskWithExpirationHandler(nullptr);  // one is running: no second
    EXPECT_EQ(operation->backgroundTaskIdentifier(), task);
    EXPECT_EQ(app.runningBackgroundTaskCount(), before + 1);
    client->enqueueHTTPRequestOperation(operation);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return arrived; }));
    }
    // Running: its request is at the server, and nothing has come back.
    ASSERT_TRUE(operation->isExecuting());
    EXPECT_FALSE(operation->response());

    app.expireBackgroundTasks();  // the system's background time has run out
    EXPECT_EQ(expirations, 1);
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_EQ(operation->backgroundTaskIdentifier(), kBackgroundTaskInvalid);
    EXPECT_EQ(app.runningBackgroundTaskCount(), before);
    EXPECT_TRUE(runMainLoopUntilNetworkIdle());
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(outcome.successes + outcome.failures, 0);  // cancelled: no callback
    // Its running connection was cancelled: the operation finished with -999, not as a queued one that never connected.
    ASSERT_TRUE(operation->RAVazivuHXURLConnectionOperation::error());
    EXPECT_EQ(operation->RAVazivuHXURLConnectionOperation::error()->error.code, kURLErrorCancelled);

    testsupport::SilentListener silent;

    // An operation that goes while its task runs ends the task.
    auto unused = RAVazivuHXHTTPRequestOperation::make(URLRequest(silent.url()));
    unused->setShouldExecuteAsBackgroundTaskWithExpirationHandler(nullptr);
    EXPECT_EQ(app.runningBackgroundTaskCount(), before + 1);
    unused.reset();
    EXPECT_EQ(app.runningBackgroundTaskCount(), before);
}

// Given callback queues take the success and the failure instead of the main queue; the completion block runs once
// and is then let go of, with what it holds.
TEST_F(OperationTest, CallbackQueuesAndTheCompletionBlockRunOnce) {
    auto successQueue = DispatchQueue::createSerial("success");
    auto failureQueue = DispatchQueue::createSerial("failure");
    std::mutex mutex;
    std::vector<std::string> seen;
    auto note = [&](std::string what) {
        std::shared_ptr<DispatchQueue> queue = DispatchQueue::current();
        std::lock_guard lock(mutex);
        seen.push_back(what + " on " + (queue ? queue->label() : "(none)"));
    };
    for (const char* path : {"/ok", "/missing"}) {
        auto operation = RAVazivuHXHTTPRequestOperation::make(URLRequest(server.baseURL() + path));
        operation->setSuccessCallbackQueue(successQueue);
        operation->setFailureCallbackQueue(failureQueue);
        EXPECT_EQ(operation->successCallbackQueue(), successQueue);
        operation->setCompletionBlockWithSuccess(
            [&](RAVazivuHXHTTPRequestOperation&, const Bytes&) { note("success"); },
            [&](RAVazivuHXHTTPRequestOperation&, const RAVazivuHXError&) { note("failure"); });
        client->enqueueHTTPRequestOperation(operation);
    }
    ASSERT_TRUE(runMainLoopUntilSettled());
    {
        std::lock_guard lock(mutex);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<std::string>{"failure on failure", "success on success"}));
    }

    // A plain completion block: it runs once, after the operation has finished, and what it holds is let go of.
    auto operation = RAVazivuHXHTTPRequestOperation::make(URLRequest(server.baseURL() + "/ok"));
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watched = held;
    std::atomic<int> runs{0};
    std::atomic<bool> finishedFirst{false};
    operation->setCompletionBlock([held, &runs, &finishedFirst, raw = operation.get()] {
        ++runs;
        finishedFirst = raw->isFinished();
    });
    held.reset();
    client->enqueueHTTPRequestOperation(operation);
    ASSERT_TRUE(runMainLoopUntilSettled());
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(finishedFirst.load());
    EXPECT_TRUE(watched.expired());
}
