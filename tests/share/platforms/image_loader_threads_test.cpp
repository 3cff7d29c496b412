// The image loader used from several threads at once: each thread asks for the same pictures on its own run loop
// while lookups read the connection table without its lock. Every URL is downloaded once, every observer hears of
// every picture on the main thread, and everything lands in the cache. ThreadSanitizer runs this file too.

#include "share/platforms/image_loader.h"

#include "platform/runloop/thread.h"
#include "share/client/rz_cache.h"
#include "tests/share/platforms/image_loader_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using imageloadertest::PictureServer;
using imageloadertest::RecordingObserver;

// Four threads ask one loader for the same three URLs from their own run loops while the main
// thread runs its loop and waits. The clock stands still during the asking, so the connections are
// still in the table when they are counted. Advancing it then lets the downloads start. When the
// observers have heard enough and no transfer is left, the request counts, notifications and cache
// are checked.
class ImageLoaderThreadsTest : public testsupport::ShareFixture {};

TEST_F(ImageLoaderThreadsTest, ThreadsAskingAtOnceShareOneDownloadPerUrl) {
    constexpr int kThreads = 4;
    const std::vector<std::string> paths = {"/one.png", "/two.png", "/three.png"};
    const platform::Bytes png = imageloadertest::pngBytes(5, 3);
    PictureServer server;
    server.serve("/one.png", png.str());
    server.serve("/two.png", imageloadertest::gzipped(png.str()), "image/png", "gzip");
    server.serve("/three.png", png.str());
    server.start();
    auto loader = RZImageLoader::make();

    std::vector<std::unique_ptr<platform::Thread>> threads;
    std::vector<std::shared_ptr<RecordingObserver>> observers;
    std::atomic<int> asked{0};
    std::atomic<int> seenLoading{0};
    for (int i = 0; i < kThreads; ++i) {
        threads.push_back(std::make_unique<platform::Thread>("image-asker-" + std::to_string(i)));
        threads.back()->start();
        observers.push_back(std::make_shared<RecordingObserver>());
    }
    for (int i = 0; i < kThreads; ++i) {
        // The observer is copied when the task is posted; reading observers[i] inside the task
        // would use an i that has since moved on.
        threads[i]->runLoop().post([&, observer = observers[i]] {
            for (const auto& path : paths) {
                loader->loadImageForURL(server.url(path), observer);
                if (loader->isLoadingImageURL(server.url(path))) ++seenLoading;
                (void)loader->currentConnections()->size();
            }
            ++asked;
        });
    }
    ASSERT_TRUE(imageloadertest::runMainUntil([&] { return asked.load() == kThreads; }));
    // No download can finish before the clock moves, so each lookup finds its URL loading: 4
    // threads times 3 paths gives 12.
    EXPECT_EQ(seenLoading.load(), kThreads * static_cast<int>(paths.size()));
    EXPECT_EQ(loader->currentConnections()->size(), paths.size());

    clock->advance(RZImageLoader::kStartDelay);
    // Waiting for idle transfers as well keeps the request counts below from being read while a
    // repeated download is still running.
    const auto everyoneHeard = [&] {
        for (const auto& observer : observers)
            if (observer->count() < paths.size()) return false;
        return platform::networkTransfersInFlight() == 0;
    };
    ASSERT_TRUE(imageloadertest::runMainUntil(everyoneHeard));
    for (auto& thread : threads) thread->stop();

    for (const auto& path : paths) EXPECT_EQ(server.requestCount(path), 1) << path;
    for (const auto& observer : observers) {
        for (const auto& heard : observer->heard()) {
            EXPECT_TRUE(heard.loaded) << heard.imageURL;
            EXPECT_TRUE(heard.onMain);
            ASSERT_TRUE(heard.image);
            EXPECT_EQ(heard.image->pixelWidth(), 5);
        }
    }
    EXPECT_TRUE(loader->currentConnections()->empty());
    RZCache::currentCache()->waitForDiskOperations();
    // The second path was served gzipped, so equality with the PNG shows that the unpacked bytes
    // were cached.
    for (const auto& path : paths)
        EXPECT_EQ(RZCache::currentCache()->dataForKey(RZImageLoader::cacheKeyForURL(server.url(path))), png) << path;
}

}  // namespace
