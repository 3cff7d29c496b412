// Multipart bodies: the byte layout, Content-Length against the bytes delivered, reads of any size, phase changes on
// the main thread, and an upload to a loopback server.

#include "share/client/hx_http_client.h"
#include "share/client/hx_multipart.h"

#include "hx_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

using namespace platform;
using hxtest::HXTest;

namespace {

// Reads a whole stream with reads of `chunk` bytes.
std::string readAll(InputStream& stream, std::size_t chunk) {
    stream.open();
    std::string out;
    std::vector<std::uint8_t> buffer(chunk);
    for (;;) {
        std::int64_t n = stream.read(buffer.data(), buffer.size());
        if (n <= 0) break;
        out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
    }
    stream.close();
    return out;
}

URLRequest twoParts(const std::string& form, const std::string& picture) {
    RAVazivuHXStreamingMultipartFormData builder(URLRequest("http://service.invalid/up"), kUTF8StringEncoding);
    builder.appendPartWithFormData(Bytes(form), "ud_post");
    builder.appendPartWithFileData(Bytes(picture), "pic", "pic.jpg", "file-data");
    return builder.requestByFinalizingMultipartFormData();
}

// Takes one request on 127.0.0.1 and keeps its bytes exactly as they came: the head, and the body of the length
// the head announces. Answers 200 with a short JSON body.
class CaptureServer {
public:
    CaptureServer() {
        fd_ = testsupport::listenOnLoopback(port_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~CaptureServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        join();
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::string head, body, contentLength;

private:
    void serve() {
        int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        std::string data;
        char buffer[65536];
        std::size_t headEnd = std::string::npos;
        std::size_t want = 0;
        for (;;) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            data.append(buffer, static_cast<std::size_t>(n));
            if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                head = data.substr(0, headEnd + 4);
                std::size_t at = head.find("Content-Length: ");
                if (at != std::string::npos) contentLength = head.substr(at + 16, head.find("\r\n", at) - at - 16);
                want = contentLength.empty() ? 0 : std::stoul(contentLength);
            }
            if (headEnd != std::string::npos && data.size() - head.size() >= want) break;
        }
        if (headEnd != std::string::npos) body = data.substr(head.size());
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10\r\n"
                                  "Connection: close\r\n\r\n{\"st\":200}";
        (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(client);
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace

TEST_F(HXTest, TheBodyLayoutAndItsLength) {
    URLRequest request = twoParts("abc", "PICTURE");
    const std::string expected =
        "--Boundary+0xAbCdEfGbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"ud_post\"\r\n\r\n"
        "abc"
        "\r\n--Boundary+0xAbCdEfGbOuNdArY\r\n"
        "Content-Disposition: form-data; name=\"pic\"; filename=\"pic.jpg\"\r\n"
        "Content-Type: file-data\r\n\r\n"
        "PICTURE"
        "\r\n--Boundary+0xAbCdEfGbOuNdArY--\r\n";
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type"), "multipart/form-data; boundary=Boundary+0xAbCdEfGbOuNdArY");
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length"), std::to_string(237 + 3 + 7));
    EXPECT_EQ(request.httpBodyStreamLength, static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(readAll(*request.httpBodyStream, 65536), expected);

    // Every read size gives the same bytes, also when a read ends inside the final boundary; a fresh stream
    // (reopened) reads the same again.
    for (std::size_t chunk : {1u, 2u, 7u, 31u, 33u, 100u}) {
        SCOPED_TRACE(chunk);
        auto again = request.httpBodyStream->reopened();
        ASSERT_TRUE(again);
        EXPECT_EQ(readAll(*again, chunk), expected);
    }

    // One part, with an empty body: both boundaries and the header block.
    RAVazivuHXStreamingMultipartFormData single(URLRequest("http://service.invalid/"), kUTF8StringEncoding);
    single.appendPartWithFormData(Bytes(), "empty");
    URLRequest one = single.requestByFinalizingMultipartFormData();
    std::string header = "Content-Disposition: form-data; name=\"empty\"\r\n\r\n";
    EXPECT_EQ(one.httpBodyStreamLength, static_cast<std::int64_t>(30 + header.size() + 34));
    EXPECT_EQ(readAll(*one.httpBodyStream, 5),
              "--Boundary+0xAbCdEfGbOuNdArY\r\n" + header + "\r\n--Boundary+0xAbCdEfGbOuNdArY--\r\n");
}

// A packet size caps how much one read gathers: it is compared before each part read, and one part read may fill
// the rest of the buffer, so with a packet of one byte every read delivers at most one part.
TEST_F(HXTest, ThrottlingGathersOnePartReadPerPacket) {
    RAVazivuHXStreamingMultipartFormData builder(URLRequest("http://service.invalid/up"), kUTF8StringEncoding);
    builder.appendPartWithFormData(Bytes("abc"), "ud_post");
    builder.appendPartWithFileData(Bytes("PICTURE"), "pic", "pic.jpg", "file-data");
    builder.throttleBandwidthWithPacketSize(1, 0);
    EXPECT_EQ(builder.bodyStream()->numberOfBytesInPacket(), 1u);
    URLRequest request = builder.requestByFinalizingMultipartFormData();
    auto& stream = *request.httpBodyStream;
    stream.open();
    std::uint8_t buffer[1024];
    const std::string first = "--Boundary+0xAbCdEfGbOuNdArY\r\nContent-Disposition: form-data; name=\"ud_post\"\r\n\r\nabc";
    EXPECT_EQ(stream.read(buffer, sizeof buffer), static_cast<std::int64_t>(first.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), first.size()), first);
    EXPECT_EQ(stream.read(buffer, sizeof buffer), request.httpBodyStreamLength - static_cast<std::int64_t>(first.size()));
    EXPECT_EQ(stream.read(buffer, sizeof buffer), 0);
}

TEST_F(HXTest, AStreamReadsNothingAfterCloseAndOpenTwiceChangesNothing) {
    URLRequest request = twoParts("abc", "x");
    auto& stream = *request.httpBodyStream;
    stream.open();
    std::uint8_t buffer[10];
    EXPECT_EQ(stream.read(buffer, 10), 10);
    stream.open();  // already open: keeps its place
    EXPECT_EQ(stream.read(buffer, 2), 2);
    EXPECT_EQ(buffer[0], '+');  // "--Boundary" was read; the boundary goes on with "+0"
    stream.close();
    EXPECT_EQ(stream.read(buffer, 10), 0);
    EXPECT_FALSE(stream.hasBytesAvailable());

    // Without parts the builder hands back the request unchanged.
    RAVazivuHXStreamingMultipartFormData empty(URLRequest("http://service.invalid/"), kUTF8StringEncoding);
    URLRequest plain = empty.requestByFinalizingMultipartFormData();
    EXPECT_EQ(plain, URLRequest("http://service.invalid/"));
}

// The stream's other operations: no buffer, no properties, no run-loop events, no error; open makes the enumerator
// over the parts, and the part being read is the one the reads have reached.
TEST_F(HXTest, TheBodyStreamsOtherOperations) {
    URLRequest request = twoParts("abc", "PICTURE");
    auto stream = std::dynamic_pointer_cast<RAVazivuHXMultipartBodyStream>(request.httpBodyStream);
    ASSERT_TRUE(stream);
    EXPECT_FALSE(stream->HTTPBodyPartEnumerator());
    EXPECT_FALSE(stream->currentHTTPBodyPart());

    std::uint8_t byte = 0;
    std::uint8_t* buffer = &byte;
    std::size_t length = 7;
    EXPECT_FALSE(stream->getBuffer(&buffer, &length));
    EXPECT_EQ(buffer, &byte);
    EXPECT_EQ(length, 7u);
    EXPECT_FALSE(stream->propertyForKey("kCFStreamPropertyFileCurrentOffset"));
    EXPECT_FALSE(stream->setProperty(Value(3), "kCFStreamPropertyFileCurrentOffset"));
    EXPECT_FALSE(stream->propertyForKey("kCFStreamPropertyFileCurrentOffset"));
    stream->scheduleInRunLoop(RunLoop::main(), "kCFRunLoopCommonModes");
    EXPECT_FALSE(RunLoop::main().hasPendingTasks());
    EXPECT_EQ(RunLoop::main().nextTimerDate(), std::numeric_limits<double>::infinity());
    stream->removeFromRunLoop(RunLoop::main(), "kCFRunLoopCommonModes");

    stream->open();
    ASSERT_TRUE(stream->HTTPBodyPartEnumerator());
    const auto& parts = stream->HTTPBodyParts();
    ASSERT_EQ(parts.size(), 2u);
    // Reading into the first part's body makes it the current one; the enumerator holds the second.
    std::uint8_t bytes[200];
    const std::string firstHead = "--Boundary+0xAbCdEfGbOuNdArY\r\nContent-Disposition: form-data; name=\"ud_post\"\r\n\r\n";
    ASSERT_EQ(stream->read(bytes, firstHead.size() + 1), static_cast<std::int64_t>(firstHead.size() + 1));
    EXPECT_EQ(stream->currentHTTPBodyPart(), parts[0]);
    EXPECT_EQ(stream->HTTPBodyPartEnumerator()->allObjects(), std::vector{parts[1]});
    // Once the enumerator is spent, the stream ends after the current part.
    EXPECT_EQ(stream->read(bytes, sizeof bytes), 2);  // "bc"
    EXPECT_EQ(stream->read(bytes, sizeof bytes), 0);
    EXPECT_FALSE(stream->currentHTTPBodyPart());

    // A caller may set both: reading goes on from the part it set, then from its enumerator.
    auto again = std::dynamic_pointer_cast<RAVazivuHXMultipartBodyStream>(stream->reopened());
    again->open();
    again->setHTTPBodyPartEnumerator(std::make_shared<RAVazivuHXBodyPartEnumerator>(
        std::vector{again->HTTPBodyParts()[1]}));
    std::string rest;
    for (std::int64_t n; (n = again->read(bytes, sizeof bytes)) > 0;) rest.append(reinterpret_cast<char*>(bytes), n);
    EXPECT_EQ(rest.rfind("\r\n--Boundary+0xAbCdEfGbOuNdArY\r\nContent-Disposition: form-data; name=\"pic\"", 0), 0u);
    EXPECT_EQ(again->streamError(), std::nullopt);
    EXPECT_EQ(stream->streamError(), std::nullopt);
}

TEST_F(HXTest, APartReadOnAnotherThreadChangesItsPhasesOnTheMainThread) {
    URLRequest request = twoParts(std::string(5000, 'f'), std::string(20000, 'p'));
    std::string expected = readAll(*request.httpBodyStream->reopened(), 65536);
    std::atomic<bool> done{false};
    std::string body;
    std::thread reader([&] {
        body = readAll(*request.httpBodyStream, 999);
        done = true;
    });
    // The reader waits for the main thread at every phase change; the main loop serves it.
    while (!done) {
        RunLoop::main().runUntilIdle();
        std::this_thread::yield();
    }
    reader.join();
    EXPECT_EQ(body, expected);
}

TEST_F(HXTest, AMultipartUploadDeliversExactlyItsContentLength) {
    CaptureServer server;
    auto client = RAVazivuHXHTTPClient::make(server.baseURL() + "/");
    const std::string form(321, 'm');
    const std::string picture(100000, '\x7f');
    Dictionary parameters{{"ud_post", form}, {"nothing", Value()}};
    URLRequest request = client->multipartFormRequestWithMethod("POST", "up", &parameters,
                                                                [&](RAVazivuHXMultipartFormData& formData) {
        formData.appendPartWithFileData(Bytes(picture), "pic", "pic.jpg", "file-data");
    });
    // The null parameter is an empty form part of its own.
    const std::string nullPart = "\r\n--Boundary+0xAbCdEfGbOuNdArY\r\nContent-Disposition: form-data; name=\"nothing\"\r\n\r\n";
    const std::size_t expectedLength = 237 + form.size() + picture.size() + nullPart.size();
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length"), std::to_string(expectedLength));

    auto operation = RAVazivuHXHTTPRequestOperation::make(request);
    std::int64_t uploaded = 0;
    bool succeeded = false;
    operation->setUploadProgressBlock([&](std::uint32_t, std::int64_t total, std::int64_t) { uploaded = total; });
    operation->setCompletionBlockWithSuccess([&](RAVazivuHXHTTPRequestOperation&, const Bytes&) { succeeded = true; },
                                             nullptr);
    client->enqueueHTTPRequestOperation(operation);
    EXPECT_TRUE(runMainLoopUntilNetworkIdle());
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(uploaded, static_cast<std::int64_t>(expectedLength));
    server.join();
    EXPECT_EQ(server.contentLength, std::to_string(expectedLength));
    EXPECT_EQ(server.body.size(), expectedLength);
    EXPECT_TRUE(server.body == readAll(*request.httpBodyStream->reopened(), 4096));
    EXPECT_EQ(server.head.find("Expect:"), std::string::npos);
}
