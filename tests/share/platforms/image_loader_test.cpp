// The image loader against a loopback picture server: one download per URL whatever the number of askers, what is
// cached and announced for each kind of reply, GIF downloads, cancelling, the image view, and a share's picture
// taken without the main loop.

#include "share/platforms/image_loader.h"

#include "platform/core/log.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/notification_center.h"
#include "platform/net/url_error.h"
#include "share/client/ravazivu_data.h"
#include "share/client/rz_cache.h"
#include "share/platforms/sns_handler.h"
#include "tests/share/platforms/image_loader_fixture.h"
#include "tests/support/settle.h"

#include <gtest/gtest.h>

namespace {

using imageloadertest::PictureServer;
using imageloadertest::RecordingObserver;

// Runs the image loader and the image view against a picture server on the loopback, with delays
// measured on the fixture's clock, so a requested download waits until a test moves that clock.
// The setup serves one PNG plain, gzipped, mislabelled and as a body that unpacks too far, next to
// an HTML page and a GIF. A typical case asks for a URL, calls finishDownloads to run the start
// delay, the transfers and the cache writes, and then compares the server's request counts, what
// observers heard and the cached bytes. The image views work through the shared loader, while most
// loader cases use the fixture's own instance; both store into the one current cache.
class ImageLoaderTest : public testsupport::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        // The width of 6 is what later assertions look for. It tells this picture from the 2 by 2
        // placeholder and share image.
        png = imageloadertest::pngBytes(6, 4);
        server.serve("/a.png", png.str());
        server.serve("/b.png", png.str());
        server.serve("/gzip.png", imageloadertest::gzipped(png.str()), "image/png", "gzip");
        // The header promises gzip and the body breaks that promise, so this reply fails while it
        // is unpacked, before there are bytes to decode as a picture.
        server.serve("/broken-gzip.png", "not gzip at all", "image/png", "gzip");
        // A few kilobytes that unpack past a picture's limit.
        static const std::string bomb =
            imageloadertest::gzipped(std::string(platform::kMaxPictureBodyLength + (1 << 20), '\0'));
        // The body unpacks to the limit plus 1 << 20, that is 1048576 zero bytes too many, while
        // the transfer itself stays small. Being static, it is compressed once per process and
        // reused by later setups.
        server.serve("/bomb.png", bomb, "image/png", "gzip");
        server.serve("/page.html", "<html>no picture</html>", "text/html");
        // The body has a GIF signature but cannot be decoded, so finding it in the cache later
        // shows that the GIF path stores bytes without decoding them.
        server.serve("/anim.gif", "GIF89a-not-decodable-here", "image/gif");
        server.start();
        loader = RZImageLoader::make();
    }
    // Drains the network while the server and the loader still exist; both are members and are
    // destroyed only after this returns.
    void TearDown() override {
        EXPECT_TRUE(platform::runMainLoopUntilNetworkIdle());
        ShareFixture::TearDown();
    }

    // Fires the delayed starts, waits for the downloads to end and for the cache's files to be written.
    void finishDownloads() {
        // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
        // carries on with its next line.
        ASSERT_TRUE(testsupport::settleFor(*clock, RZImageLoader::kStartDelay));
        RZCache::currentCache()->waitForDiskOperations();
    }
    // Looks under the plain key, without a numeric suffix. An entry stored under a suffixed key
    // would not be found here.
    std::optional<platform::Bytes> cached(const std::string& url) {
        return RZCache::currentCache()->dataForKey(RZImageLoader::cacheKeyForURL(url));
    }

    platform::Bytes png;
    PictureServer server;
    std::shared_ptr<RZImageLoader> loader;
};

TEST_F(ImageLoaderTest, TwoLoadsOfOneUrlMakeOneRequestAndNotifyBoth) {
    auto first = std::make_shared<RecordingObserver>();
    auto second = std::make_shared<RecordingObserver>();
    const std::string url = server.url("/a.png");
    loader->loadImageForURL(url, first);
    // Kept so that the second request can be compared by identity: it has to join this connection
    // and not put another one in the table.
    auto connection = loader->loadingConnectionForURL(url);
    loader->loadImageForURL(url, second);
    EXPECT_EQ(loader->loadingConnectionForURL(url), connection);
    EXPECT_EQ(loader->currentConnections()->size(), 1u);

    // Nothing goes out before the start delay.
    ASSERT_TRUE(platform::runMainLoopUntilNetworkIdle());
    // The loop has run until idle but the clock has not moved, so a count of zero shows that the
    // start waits for the clock and not merely for a turn of the loop.
    EXPECT_EQ(server.requestCount("/a.png"), 0);
    finishDownloads();

    EXPECT_EQ(server.requestCount("/a.png"), 1);
    EXPECT_EQ(server.lastAcceptEncoding(), "gzip");
    for (const auto& observer : {first, second}) {
        const auto heard = observer->heard();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_TRUE(heard[0].loaded);
        EXPECT_EQ(heard[0].imageURL, url);
        ASSERT_TRUE(heard[0].image);
        EXPECT_EQ(heard[0].image->pixelWidth(), 6);
        EXPECT_TRUE(heard[0].onMain);
    }
    EXPECT_FALSE(loader->isLoadingImageURL(url));
    // Stored raw, for a week.
    EXPECT_TRUE(loader->hasLoadedImageURL(url));
    EXPECT_EQ(cached(url), png);
    const platform::Dictionary index = RZCache::currentCache()->index();
    const auto* expiry = index.find(RZImageLoader::cacheKeyForURL(url));
    ASSERT_TRUE(expiry && expiry->dateIf());
    // 604800 is 7 * 24 * 3600, the loader's default lifetime in seconds. The expiry is measured on
    // the fixture's clock, which must not be advanced between the store and this line or the two
    // sides would drift apart.
    EXPECT_DOUBLE_EQ(expiry->dateIf()->sinceReference, clock->now() + 604800);
}

TEST_F(ImageLoaderTest, EachKindOfReplyIsCachedAndAnnouncedAsItShould) {
    struct Case {
        const char* path;
        bool loaded;
        std::string domain;  // of the failure
        int code;
    };
    // The domain tells where a load failed. A reply that arrived but is not a picture carries the
    // server's host and kRZImageLoaderNotAnImage; a body that cannot be unpacked or grows too
    // large keeps the URL error domain and its code.
    const Case cases[] = {
        {"/a.png", true, "", 0},
        {"/gzip.png", true, "", 0},  // unpacked before decoding and caching
        {"/page.html", false, "127.0.0.1", kRZImageLoaderNotAnImage},
        {"/broken-gzip.png", false, platform::kURLErrorDomain, platform::kURLErrorCannotDecodeContentData},
        {"/bomb.png", false, platform::kURLErrorDomain, platform::kURLErrorDataLengthExceedsMaximum},
        {"/missing.png", false, "127.0.0.1", kRZImageLoaderNotAnImage},  // a 404 page is no picture either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The capture and the observer are new for each case, so the single message and the single
        // notification expected below belong to this URL alone.
        platform::LogCapture log;
        auto observer = std::make_shared<RecordingObserver>();
        const std::string url = server.url(c.path);
        loader->loadImageForURL(url, observer);
        finishDownloads();
        const auto heard = observer->heard();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].loaded, c.loaded);
        EXPECT_TRUE(heard[0].onMain);
        ASSERT_EQ(log.messages("share").size(), 1u);
        if (c.loaded) {
            EXPECT_EQ(cached(url), png);
            // png.size() is the unpacked length, so for /gzip.png the log has to report the size
            // after unpacking and not the number of bytes transferred.
            EXPECT_EQ(log.messages("share")[0], "image loaded: " + url + " (" + std::to_string(png.size()) + " bytes)");
        } else {
            ASSERT_TRUE(heard[0].error);
            EXPECT_EQ(heard[0].error->domain, c.domain);
            EXPECT_EQ(heard[0].error->code, c.code);
            EXPECT_FALSE(heard[0].image);
            EXPECT_FALSE(cached(url));
            EXPECT_FALSE(loader->hasLoadedImageURL(url));
            // rfind with position 0 can match only at the very start, which makes this a prefix
            // check; the text after the URL is left open.
            EXPECT_EQ(log.messages("share")[0].rfind("image load failed: " + url, 0), 0u);
        }
        EXPECT_FALSE(loader->isLoadingImageURL(url));
    }
}

TEST_F(ImageLoaderTest, AFailedConnectionIsAnnouncedWithTheLoadingError) {
    auto observer = std::make_shared<RecordingObserver>();
    // Nothing listens on this port, so the load fails before there is a reply. The error is then
    // the URL loading one, and not the error for a reply that is no picture.
    const std::string url = "http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort()) + "/x.png";
    loader->loadImageForURL(url, observer);
    finishDownloads();
    const auto heard = observer->heard();
    ASSERT_EQ(heard.size(), 1u);
    ASSERT_TRUE(heard[0].error);
    EXPECT_EQ(heard[0].error->domain, platform::kURLErrorDomain);
    EXPECT_EQ(heard[0].error->code, platform::kURLErrorCannotConnectToHost);
    EXPECT_FALSE(loader->isLoadingImageURL(url));
}

TEST_F(ImageLoaderTest, TheNotificationsCarryTheUrlAndErrorForPlainObservers) {
    const std::string url = server.url("/page.html");
    std::vector<platform::Notification> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The notification name ends in the URL's cache key, so this observer hears about this one
    // URL, and passing the loader as the sender leaves out posts from other loaders.
    const auto token = center.addObserver(nullptr, kZILImageLoaderNotificationLoadFailed +
                                                       RZImageLoader::cacheKeyForURL(url),
                                          loader.get(), [&](const platform::Notification& n) { posted.push_back(n); });
    // Loaded without an observer argument: the callback registered by name above is the only
    // listener here.
    loader->loadImageForURL(url);
    finishDownloads();
    // The callback writes to the local vector by reference, so it has to be unregistered before
    // the vector goes out of scope.
    center.removeObserver(token);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].userInfo.get("imageURL"), platform::Value(url));
    // Whole dictionaries are compared, so an additional key in the error would fail too. 406 is
    // the value of kRZImageLoaderNotAnImage, which the table of replies expects for the same page.
    EXPECT_EQ(posted[0].userInfo.get("error"),
              platform::Value(platform::Dictionary{{"domain", "127.0.0.1"}, {"code", 406}}));
}

TEST_F(ImageLoaderTest, TheCacheKeyTakes64BitsOfTheSha1) {
    const std::string url = "http://example.invalid/p.png";
    const platform::Bytes digest = platform::sha1(url);
    unsigned long long expected = 0;
    // Reads the first eight digest bytes with the highest byte first. Bytes 0x01 and 0x02 give
    // 0x0102, or 258, after two rounds; after eight rounds the 64 bits are full and the rest of
    // the digest is unused.
    for (int i = 0; i < 8; ++i) expected = (expected << 8) | digest[static_cast<std::size_t>(i)];
    EXPECT_EQ(RZImageLoader::cacheKeyForURL(url), "ZILImageLoader-" + std::to_string(expected));
    // The second argument is added after another hyphen, so the same URL can have an entry apart
    // from its plain one.
    EXPECT_EQ(RZImageLoader::cacheKeyForURL(url, 7), "ZILImageLoader-" + std::to_string(expected) + "-7");
    EXPECT_NE(RZImageLoader::cacheKeyForURL(url), RZImageLoader::cacheKeyForURL(url + "?"));
}

TEST_F(ImageLoaderTest, AGifDownloadStoresRawBytesWithoutSilencingOthers) {
    auto gifObserver = std::make_shared<RecordingObserver>();
    auto imageObserver = std::make_shared<RecordingObserver>();
    const std::string gif = server.url("/anim.gif");
    const std::string plain = server.url("/a.png");
    // Nothing is cached yet, so the call returns empty and starts a download instead; the last
    // argument marks that download as a GIF.
    EXPECT_FALSE(loader->dataForURL(gif, gifObserver, true));
    loader->loadImageForURL(plain, imageObserver);
    EXPECT_TRUE(loader->loadingConnectionForURL(gif)->isGif());
    EXPECT_FALSE(loader->loadingConnectionForURL(plain)->isGif());
    finishDownloads();

    // The GIF download ends without a notification, although its bytes are stored. The mark
    // belongs to the connection, so the plain load running beside it is still announced.
    EXPECT_EQ(gifObserver->count(), 0u);
    EXPECT_EQ(cached(gif), platform::Bytes(std::string("GIF89a-not-decodable-here")));
    ASSERT_EQ(imageObserver->count(), 1u);
    EXPECT_TRUE(imageObserver->heard()[0].loaded);
    // The GIF's bytes now come from the cache, without a download.
    EXPECT_TRUE(loader->dataForURL(gif, gifObserver, true));
    EXPECT_FALSE(loader->isLoadingImageURL(gif));
}

TEST_F(ImageLoaderTest, APlainRequestJoiningAGifDownloadHearsTheOutcome) {
    auto gifObserver = std::make_shared<RecordingObserver>();
    auto imageObserver = std::make_shared<RecordingObserver>();
    const std::string url = server.url("/b.png");
    loader->dataForURL(url, gifObserver, true);
    loader->loadImageForURL(url, imageObserver);
    // The plain request joined the waiting GIF connection and cleared its mark. If the mark
    // stayed, the download would end silently and imageObserver would never hear of its picture.
    EXPECT_FALSE(loader->loadingConnectionForURL(url)->isGif());
    finishDownloads();
    EXPECT_EQ(server.requestCount("/b.png"), 1);
    ASSERT_EQ(imageObserver->count(), 1u);
    EXPECT_TRUE(imageObserver->heard()[0].loaded);
}

TEST_F(ImageLoaderTest, CancellingBeforeTheStartSendsNothingAndAnnouncesNothing) {
    auto observer = std::make_shared<RecordingObserver>();
    const std::string url = server.url("/a.png");
    auto connection = loader->loadImageForURL(url);
    loader->loadImageForURL(url, observer);
    loader->cancelLoadForURL(url);
    // The cancel takes the entry out of the table at once; no turn of the loop is needed before
    // the URL can be requested again.
    EXPECT_FALSE(loader->isLoadingImageURL(url));
    EXPECT_TRUE(connection->isCancelled());
    finishDownloads();
    EXPECT_EQ(server.requestCount("/a.png"), 0);
    EXPECT_EQ(observer->count(), 0u);
    // A new request makes a new download.
    EXPECT_NE(loader->loadImageForURL(url), connection);
    finishDownloads();
    EXPECT_EQ(server.requestCount("/a.png"), 1);
    // A cancel ends the download, not the observation. The observer registered before the cancel
    // hears the outcome of the second download, which was requested without an observer.
    EXPECT_EQ(observer->count(), 1u);
}

// A table set from outside is the one the loader works from: its download is the URL's, no second one starts, and
// a cancel takes it out again.
TEST_F(ImageLoaderTest, ASetConnectionTableIsTheOneLookedUpAndCleanedUp) {
    const std::string url = server.url("/a.png");
    auto connection = RZImageLoadConnection::initWithImageURL(url, loader);
    platform::URLResponse response;
    // 206 is only a value to read back through response(); no transfer produces it.
    response.statusCode = 206;
    connection->setResponse(response);
    ASSERT_TRUE(connection->response());
    EXPECT_EQ(connection->response()->statusCode, 206);

    loader->setCurrentConnections({{url, connection}});
    EXPECT_EQ(loader->currentConnections()->size(), 1u);
    EXPECT_TRUE(loader->isLoadingImageURL(url));
    // The table is consulted before a connection is made, so the request returns the very object
    // that was put in by hand.
    EXPECT_EQ(loader->loadImageForURL(url), connection);
    loader->cancelLoadForURL(url);
    EXPECT_TRUE(connection->isCancelled());
    EXPECT_FALSE(loader->isLoadingImageURL(url));
    EXPECT_TRUE(loader->currentConnections()->empty());
    finishDownloads();
    EXPECT_EQ(server.requestCount("/a.png"), 0);
}

TEST_F(ImageLoaderTest, RemovedObserversAndEmptyUrlsHearNothing) {
    auto observer = std::make_shared<RecordingObserver>();
    const std::string a = server.url("/a.png");
    const std::string b = server.url("/b.png");
    // An empty URL gives a null result from both calls, and the count of one notification further
    // down shows that the observer gained nothing from it.
    EXPECT_FALSE(loader->loadImageForURL(""));
    EXPECT_FALSE(loader->imageForURL("", observer));
    loader->loadImageForURL(a, observer);
    loader->loadImageForURL(b, observer);
    // Removal is per URL: the observer stays registered for the other picture, and the download
    // itself goes on, which is why this picture is found in the cache below.
    loader->removeObserver(observer.get(), a);
    finishDownloads();
    ASSERT_EQ(observer->count(), 1u);
    EXPECT_EQ(observer->heard()[0].imageURL, b);
    // Cached now: the picture comes back at once and nothing is downloaded.
    ASSERT_TRUE(loader->imageForURL(a, observer));
    EXPECT_FALSE(loader->isLoadingImageURL(a));
    loader->clearCacheForURL(a);
    EXPECT_FALSE(loader->hasLoadedImageURL(a));
}

TEST_F(ImageLoaderTest, TheCacheLifetimeRefusesZeroOrLess) {
    loader->setCache_seconds(0);
    loader->setCache_seconds(-5);
    // Refused values leave the previous lifetime in place, here still the default of one week.
    EXPECT_EQ(loader->cache_seconds(), 604800);
    loader->setCache_seconds(60);
    EXPECT_EQ(loader->cache_seconds(), 60);

    platform::LogCapture log;
    auto view = RZImageView::initWithPlaceholderImage(nullptr);
    // The view passes its lifetime on to the shared loader and not to the fixture's own, so the
    // value is read first instead of being assumed to be the default.
    const double before = RZImageLoader::sharedImageLoader()->cache_seconds();
    view->setCacheSecondes(-1);
    EXPECT_EQ(RZImageLoader::sharedImageLoader()->cache_seconds(), before);
    // The capture began after the two refusals on the loader, so the list holds the view's message
    // alone. The number is printed with six decimals, hence -1.000000.
    EXPECT_EQ(log.messages("console"), std::vector<std::string>{"[-1.000000] is error"});
}

TEST_F(ImageLoaderTest, TheRequestAsksForGzipWithCachePolicyTwoAndThirtySeconds) {
    // Created without a loader and never started: makeRequest builds the request from the URL and
    // the timeout alone, so the host need not exist.
    auto connection = RZImageLoadConnection::initWithImageURL("http://h.invalid/p.png", {});
    EXPECT_EQ(connection->timeoutInterval(), 30);
    const auto request = RZImageLoadConnection::makeRequest(connection->imageURL(), connection->timeoutInterval());
    // ReturnCacheDataElseLoad has the raw value 2 in Foundation, which is the two in the test's
    // name.
    EXPECT_EQ(request.cachePolicy, platform::URLRequestCachePolicy::ReturnCacheDataElseLoad);
    EXPECT_EQ(request.timeoutInterval, 30);
    EXPECT_EQ(request.httpMethod, "GET");
    EXPECT_EQ(request.valueForHTTPHeaderField("Accept-Encoding"), "gzip");
}

// ---- The image view ----

class RecordingViewDelegate : public RZImageViewDelegate {
public:
    // Each delegate call is paired with a method saying whether the delegate takes it. Both answer
    // true here, so that loads and failures are both recorded.
    bool respondsToImageViewLoadedImage() const override { return true; }
    void imageViewLoadedImage(RZImageView&) override { ++loaded; }
    bool respondsToImageViewFailedToLoadImage() const override { return true; }
    void imageViewFailedToLoadImage(RZImageView&, const platform::Error& error) override { errors.push_back(error); }
    int loaded = 0;
    std::vector<platform::Error> errors;
};

// Adds a view and its delegate to the loader fixture. The views load through the shared loader, so
// the inherited loader member plays no part in these cases.
class ImageViewTest : public ImageLoaderTest {
protected:
    void TearDown() override {
        // The view goes first, taking its observations with it, so replies that arrive while the
        // base class drains the network have no view left to change.
        view.reset();
        ImageLoaderTest::TearDown();
    }
    // SetUp does not call this, so a test has to do so before it touches the view, which is null
    // until then.
    void makeView() {
        placeholder = platform::Image::decode(imageloadertest::pngBytes(2, 2)).value();
        view = RZImageView::initWithPlaceholderImage(placeholder, delegate);
    }
    // One delegate serves all the views a test makes, so its counts add up across them.
    std::shared_ptr<RecordingViewDelegate> delegate = std::make_shared<RecordingViewDelegate>();
    platform::ImagePtr placeholder;
    std::shared_ptr<RZImageView> view;
};

TEST_F(ImageViewTest, ShowsThePlaceholderUntilThePictureArrives) {
    makeView();
    EXPECT_TRUE(view->isHidden());
    view->setImageURL(server.url("/a.png"));
    EXPECT_FALSE(view->isCacheImage());
    EXPECT_EQ(view->image(), placeholder);
    finishDownloads();
    EXPECT_EQ(view->status(), RZImageView::kLoaded);
    EXPECT_FALSE(view->isHidden());
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->pixelWidth(), 6);
    EXPECT_EQ(delegate->loaded, 1);

    // A second view finds it cached at once.
    auto cachedView = RZImageView::initWithPlaceholderImage(placeholder, delegate);
    cachedView->setImageURL(server.url("/a.png"));
    EXPECT_TRUE(cachedView->isCacheImage());
    EXPECT_FALSE(cachedView->isHidden());
    EXPECT_EQ(cachedView->image()->pixelWidth(), 6);
    // The count is 2 because the first view already reported once to the same delegate. The cached
    // picture was announced inside setImageURL, as no loop has run since.
    EXPECT_EQ(delegate->loaded, 2);
    EXPECT_FALSE(RZImageLoader::sharedImageLoader()->isLoadingImageURL(server.url("/a.png")));
}

TEST_F(ImageViewTest, ObservesOnlyItsCurrentUrl) {
    makeView();
    view->setImageURL(server.url("/a.png"));
    // Both URLs are set before the clock moves, so no reply for the first can arrive ahead of the
    // switch.
    view->setImageURL(server.url("/page.html"));
    finishDownloads();
    // The old URL's picture does not reach it; its own URL's failure does.
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(view->status(), RZImageView::kFailed);
    EXPECT_EQ(delegate->loaded, 0);
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].code, 406);

    view->setImageURL(server.url("/b.png"));
    // An empty URL detaches the view from the picture just requested: the placeholder stays, and
    // running the downloads brings no loaded call.
    view->setImageURL("");
    finishDownloads();
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(view->imageURL(), "");
    EXPECT_EQ(delegate->loaded, 0);
}

TEST_F(ImageViewTest, AGifViewAndACancelledViewLoadNothing) {
    makeView();
    // The flag has to be set before the URL, because setImageURL is the step that would start the
    // load.
    view->setIsGif(true);
    view->setImageURL(server.url("/a.png"));
    EXPECT_FALSE(RZImageLoader::sharedImageLoader()->isLoadingImageURL(server.url("/a.png")));

    auto other = RZImageView::initWithPlaceholderImage(placeholder, delegate);
    other->setImageURL(server.url("/b.png"));
    other->cancelImageLoad();
    finishDownloads();
    EXPECT_EQ(server.requestCount("/a.png") + server.requestCount("/b.png"), 0);
    // Cancelled before its start delay ran out, the view goes back to not loaded; a cancel does
    // not count as a failure.
    EXPECT_EQ(other->status(), RZImageView::kNotLoaded);
}

TEST_F(ImageViewTest, AViewThatGoesAwayStopsObserving) {
    makeView();
    view->setImageURL(server.url("/a.png"));
    const auto before = platform::NotificationCenter::defaultCenter().observerCount();
    view.reset();
    // A view with a URL accounts for two registrations, and both must go when it is destroyed.
    // Comparing with the count taken before keeps the check independent of other observers.
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(), before - 2);
    finishDownloads();  // the download still fills the cache
    EXPECT_TRUE(RZImageLoader::sharedImageLoader()->hasLoadedImageURL(server.url("/a.png")));
}

// ---- A share's picture, without the main loop ----

TEST_F(ImageLoaderTest, ASharePictureIsDownloadedOnTheCallingThreadThenTakenFromTheCache) {
    const std::string url = server.url("/gzip.png");
    platform::LogCapture log;
    // Neither the loop nor the clock is run before the result is used, so this call has to do the
    // whole transfer itself and block until it ends.
    auto picture = rzSharePictureForURL(url);
    ASSERT_TRUE(picture) << picture.error().message;
    EXPECT_FALSE(picture->fromCache);
    EXPECT_EQ(picture->data, png);
    EXPECT_EQ(picture->image->pixelWidth(), 6);
    // The single line comes from the direct download. The loader's own download is still waiting
    // for the clock and has logged nothing yet.
    EXPECT_EQ(log.messages("share").size(), 1u);
    // The view's road started the loader's download too, so the next share finds the picture cached.
    EXPECT_TRUE(RZImageLoader::sharedImageLoader()->isLoadingImageURL(url));
    finishDownloads();
    auto again = rzSharePictureForURL(url);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->fromCache);
    EXPECT_EQ(again->image->pixelWidth(), 6);

    auto notAPicture = rzSharePictureForURL(server.url("/page.html"));
    ASSERT_FALSE(notAPicture);
    // Failures of the direct download carry the same domains and codes as those the loader
    // announces, so callers can treat both alike.
    EXPECT_EQ(notAPicture.error().domain, "127.0.0.1");
    EXPECT_EQ(notAPicture.error().code, 406);
    auto bomb = rzSharePictureForURL(server.url("/bomb.png"));
    ASSERT_FALSE(bomb);
    EXPECT_EQ(bomb.error().domain, platform::kURLErrorDomain);
    EXPECT_EQ(bomb.error().code, platform::kURLErrorDataLengthExceedsMaximum);
    EXPECT_EQ(bomb.error().message, "resource exceeds maximum size");
    // As with the first picture, these calls may have left delayed loader downloads behind; this
    // runs them out while the server is still up.
    finishDownloads();
}

TEST_F(ImageLoaderTest, AShareTakesThePictureOfAnImageUrlResourceBeforeItsShareImage) {
    auto data = RAVazivuData::defaultData();
    data->setShareImage(*platform::Image::decode(imageloadertest::pngBytes(2, 2)));
    // No URL resource: the share image.
    auto plain = RAVazivuSnsHandler::getShareImage(data, "instagram");
    // The result is a variant, and get_if gives null when it holds another alternative. The next
    // check therefore asks first for an image alternative and then for a non-null image in it. The
    // pointer refers into the variant, so each result stays in a named local while it is used.
    auto image = std::get_if<platform::ImagePtr>(&plain);
    ASSERT_TRUE(image && *image);
    EXPECT_EQ((*image)->pixelWidth(), 2);
    // An image URL: its picture, downloaded.
    data->setUrlResource(RAVazivuUrlResource::initWithSnsResourceType(RAVazivuUrlResourceTypeImage, server.url("/a.png")));
    auto fromURL = RAVazivuSnsHandler::getShareImage(data, "instagram");
    image = std::get_if<platform::ImagePtr>(&fromURL);
    ASSERT_TRUE(image && *image);
    EXPECT_EQ((*image)->pixelWidth(), 6);
    finishDownloads();
    // An image URL that gives no picture: the share image again.
    data->setUrlResource(
        RAVazivuUrlResource::initWithSnsResourceType(RAVazivuUrlResourceTypeImage, server.url("/page.html")));
    auto fallback = RAVazivuSnsHandler::getShareImage(data, "instagram");
    image = std::get_if<platform::ImagePtr>(&fallback);
    ASSERT_TRUE(image && *image);
    // A width of 2 shows that the share image came back, and that the picture of width 6 from the
    // previous URL was not kept in its place.
    EXPECT_EQ((*image)->pixelWidth(), 2);
    finishDownloads();
}

}  // namespace
