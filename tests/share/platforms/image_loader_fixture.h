#pragma once
// What the image loader's tests share: a loopback picture server that counts its requests per path, an observer that
// records what it heard (from any thread), pictures and gzip bodies.

#include "share/platforms/image_loader.h"

#include "platform/graphics/context.h"
#include "platform/net/url_connection.h"
#include "platform/runloop/run_loop.h"
#include "tests/support/loopback_server.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace imageloadertest {

inline platform::Bytes pngBytes(int width, int height) {
    auto context = platform::BitmapContext::create({double(width), double(height)}, 1, true);
    return context.value().makeImage()->encodePng().value();
}

inline std::string gzipped(const std::string& plain) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, static_cast<uLong>(plain.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A picture server: each path answers with its body, content type and optional "Content-Encoding"; requests are
// counted per path and their "Accept-Encoding" kept.
class PictureServer {
public:
    void serve(const std::string& path, const std::string& body, const std::string& contentType = "image/png",
               const std::string& contentEncoding = "") {
        server.server().Get(path, [this, path, body, contentType, contentEncoding](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex);
                ++requests[path];
                acceptEncoding = request.get_header_value("Accept-Encoding");
            }
            if (!contentEncoding.empty()) response.set_header("Content-Encoding", contentEncoding);
            response.set_content(body, contentType);
        });
    }
    void start() { server.start(); }
    std::string url(const std::string& path) const { return server.baseURL() + path; }
    int requestCount(const std::string& path) {
        std::lock_guard lock(mutex);
        return requests[path];
    }
    std::string lastAcceptEncoding() {
        std::lock_guard lock(mutex);
        return acceptEncoding;
    }

private:
    std::mutex mutex;
    std::map<std::string, int> requests;
    std::string acceptEncoding;
    testsupport::LoopbackServer server;  // last: it stops before what its handlers use goes
};

// Records every notification it hears and the thread it heard it on.
class RecordingObserver : public RZImageLoaderObserver {
public:
    struct Heard {
        bool loaded = false;
        std::string imageURL;
        platform::ImagePtr image;
        std::optional<platform::Error> error;
        bool onMain = false;
    };

    bool respondsToImageLoaderDidLoad() const override { return true; }
    void imageLoaderDidLoad(const RZImageLoaderNotification& n) override { record(true, n); }
    bool respondsToImageLoaderDidFailToLoad() const override { return true; }
    void imageLoaderDidFailToLoad(const RZImageLoaderNotification& n) override { record(false, n); }

    std::vector<Heard> heard() const {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return heard_.size();
    }

private:
    void record(bool loaded, const RZImageLoaderNotification& n) {
        std::lock_guard lock(mutex_);
        heard_.push_back({loaded, n.imageURL, n.image, n.error, platform::RunLoop::isMainThread()});
    }
    mutable std::mutex mutex_;
    std::vector<Heard> heard_;
};

// Runs the main loop until `done` holds (or 20 s of real time pass); answers whether it holds.
inline bool runMainUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        platform::runMainLoopUntilSettled(0.05);
    }
    return true;
}

}  // namespace imageloadertest
