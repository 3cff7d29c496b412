/*
 * Downloads pictures, keeps their bytes in the cache and shows them in views. The loader holds a
 * table with one running download per URL; a finished download leaves the table, has its bytes
 * stored and is announced on the main thread through the notification centre under a name built
 * from the URL's cache key. A connection collects one response, unpacks gzip and reports to the
 * loader as its delegate. A view registers as observer for its current URL and shows the
 * placeholder until the picture arrives. Lookups read an immutable snapshot of the table without
 * the lock, so a change to the table must also publish a new snapshot.
 */
#include "share/platforms/image_loader.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/notification_center.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/web_url.h"
#include "sdk_common/gzip.h"
#include "share/client/rz_cache.h"

#include <future>
#include <utility>

namespace {

// Together with the connection's address this names a queued start, so cancelLoadForURL can
// withdraw exactly what loadImageForURL queued.
constexpr const char* kStartSelector = "start";

// The whole header value must match, ignoring case: "X-GZIP" counts, a list such as "gzip, br"
// does not. A missing response or header means the body is taken as it came.
bool isGzipEncoded(const std::optional<platform::URLResponse>& response) {
    if (!response) return false;
    const auto encoding = response->valueForHTTPHeaderField("Content-Encoding");
    if (!encoding) return false;
    const std::string lower = platform::asciiLowercase(*encoding);
    return lower == "gzip" || lower == "x-gzip";
}

// The error's domain is the host of the URL, not a fixed domain string, so handlers must tell this
// case by its code.
platform::Error notAnImageError(const std::string& imageURL) {
    return platform::Error{platform::web::urlHost(imageURL), kRZImageLoaderNotAnImage, ""};
}

platform::Error undecodableBodyError(const std::string& imageURL) {
    return platform::makeURLError(platform::kURLErrorCannotDecodeContentData, imageURL).error;
}

}  // namespace

// ---- RZImageLoadConnection ----

struct RZImageLoadConnection::Passkey {};

// The URL connection's events, handed to the download that owns that connection (and to no other).
class RZImageLoadConnection::Events : public platform::URLConnectionDelegate {
public:
    // The owner is held weakly because it holds the URL connection that is given this object; a
    // strong pointer here could close an ownership cycle.
    explicit Events(std::weak_ptr<RZImageLoadConnection> owner) : owner_(std::move(owner)) {}

    void didReceiveResponse(platform::URLConnection& connection, const platform::URLResponse& response) override {
        if (auto owner = ownerOf(connection)) owner->response_ = response;
    }
    // Data arrives in pieces and is appended still packed; unpacking waits until the whole body is
    // there.
    void didReceiveData(platform::URLConnection& connection, const platform::Bytes& data) override {
        if (auto owner = ownerOf(connection)) owner->responseData_.append(data);
    }
    void didFinishLoading(platform::URLConnection& connection) override {
        auto owner = ownerOf(connection);
        if (!owner) return;
        // Unpacking comes before the delegate hears anything, so a body that cannot be unpacked
        // takes the failure path although the transfer itself succeeded.
        auto body = decodedBody(owner->response_, owner->responseData_, owner->imageURL_);
        if (!body) {
            owner->responseData_ = platform::Bytes();
            fail(*owner, body.error());
            return;
        }
        // From here responseData_ holds the unpacked bytes, which is what the loader decodes and
        // caches.
        owner->responseData_ = std::move(*body);
        auto delegate = owner->delegate();
        if (delegate && delegate->respondsToImageLoadConnectionDidFinishLoading())
            delegate->imageLoadConnectionDidFinishLoading(*owner);
    }
    void didFailWithError(platform::URLConnection& connection, const platform::URLLoadError& error) override {
        if (auto owner = ownerOf(connection)) {
            owner->responseData_ = platform::Bytes();  // a failed download keeps none of its bytes
            fail(*owner, error.error);
        }
    }

private:
    // Gate for the events above: yields the owner only while it is alive, not cancelled and still
    // tied to this very connection. The returned strong pointer keeps the owner alive until the
    // event has been handled.
    std::shared_ptr<RZImageLoadConnection> ownerOf(platform::URLConnection& connection) const {
        auto owner = owner_.lock();
        if (!owner) return nullptr;
        std::lock_guard lock(owner->mutex_);
        return owner->connection_.get() == &connection && !owner->cancelled_ ? owner : nullptr;
    }
    static void fail(RZImageLoadConnection& owner, const platform::Error& error) {
        // The delegate is fetched as a strong pointer once, so it cannot vanish between the test
        // and the call. After cleanUpConnection has cleared it, nothing is reported.
        auto delegate = owner.delegate();
        if (delegate && delegate->respondsToImageLoadConnectionDidFailWithError())
            delegate->imageLoadConnectionDidFailWithError(owner, error);
    }

    std::weak_ptr<RZImageLoadConnection> owner_;
};

std::shared_ptr<RZImageLoadConnection> RZImageLoadConnection::initWithImageURL(
    std::string imageURL, std::weak_ptr<RZImageLoadConnectionDelegate> delegate) {
    // The constructor demands a Passkey, so creation goes through here and the object is owned by
    // a shared_ptr. start() and the loader's callbacks depend on that through weak_from_this and
    // shared_from_this.
    return std::make_shared<RZImageLoadConnection>(Passkey{}, std::move(imageURL), std::move(delegate));
}

RZImageLoadConnection::RZImageLoadConnection(const Passkey&, std::string imageURL,
                                             std::weak_ptr<RZImageLoadConnectionDelegate> delegate)
    : imageURL_(std::move(imageURL)), delegate_(std::move(delegate)) {}

RZImageLoadConnection::~RZImageLoadConnection() {
    // A download nobody holds any more has nobody to tell: stop its transfer.
    if (connection_) connection_->cancel();
}

// Shared by the asynchronous and the blocking download, so both use the same cache policy, header
// and size limit.
platform::URLRequest RZImageLoadConnection::makeRequest(const std::string& imageURL, double timeoutInterval) {
    platform::URLRequest request(imageURL, platform::URLRequestCachePolicy::ReturnCacheDataElseLoad, timeoutInterval);
    // The value comes first and the field name second. Asking for gzip explicitly is why the body
    // may arrive packed and has to pass through decodedBody.
    request.setValueForHTTPHeaderField("gzip", "Accept-Encoding");
    request.maxBodyLength = platform::kMaxPictureBodyLength;
    return request;
}

platform::Result<platform::Bytes> RZImageLoadConnection::decodedBody(
    const std::optional<platform::URLResponse>& response, const platform::Bytes& body, const std::string& imageURL) {
    // An empty body is returned as it is even when marked gzip, since there is no stream to
    // unpack.
    if (!isGzipEncoded(response) || body.empty()) return body;
    bool overLimit = false;
    // The request's limit covers only the bytes received; a small gzip body can grow far beyond
    // it, so the same limit is applied again to the unpacked size.
    auto unpacked = sdk::gunzip(body.view(), platform::kMaxPictureBodyLength, &overLimit);
    // Tested before the general failure, so that an oversized picture is reported as too large and
    // not as undecodable.
    if (overLimit) return platform::makeURLError(platform::kURLErrorDataLengthExceedsMaximum, imageURL).error;
    if (!unpacked) return undecodableBodyError(imageURL);
    return std::move(*unpacked);
}

// Blocks the calling thread until the transfer ends. It bypasses the loader: no table entry, no
// notification, and nothing is written to RZCache.
platform::Result<platform::Bytes> RZImageLoadConnection::loadSynchronously(const std::string& imageURL,
                                                                           double timeoutInterval) {
    auto result = platform::sendSynchronousRequest(makeRequest(imageURL, timeoutInterval));
    if (result.error) return result.error->error;
    return decodedBody(result.response, result.data, imageURL);
}

// Works once per object: a second call, or a call after cancel(), does nothing. A cancelled
// download therefore cannot be restarted and needs a new object.
void RZImageLoadConnection::start() {
    std::shared_ptr<platform::URLConnection> connection;
    {
        std::lock_guard lock(mutex_);
        if (started_ || cancelled_) return;
        started_ = true;
        connection = platform::URLConnection::make(makeRequest(imageURL_, timeoutInterval_),
                                                   std::make_shared<Events>(weak_from_this()));
        // Stored before the transfer starts, because ownerOf drops events from a connection that
        // is not the stored one.
        connection_ = connection;
    }
    // Started outside the lock, since ownerOf takes the same mutex when events come in.
    connection->start();
}

// The flag is set even when no connection exists yet, which makes a start() still waiting in a run
// loop return early. Events already on their way are dropped by ownerOf.
void RZImageLoadConnection::cancel() {
    std::shared_ptr<platform::URLConnection> connection;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        connection = connection_;
    }
    if (connection) connection->cancel();
}

bool RZImageLoadConnection::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

// Returns null once the delegate is gone or has been cleared; otherwise the caller keeps it alive
// for as long as it holds the result.
std::shared_ptr<RZImageLoadConnectionDelegate> RZImageLoadConnection::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void RZImageLoadConnection::setDelegate(std::weak_ptr<RZImageLoadConnectionDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// ---- RZImageLoader ----

std::shared_ptr<RZImageLoader> RZImageLoader::sharedImageLoader() {
    // Made once under the runtime's initialisation lock and never destroyed: downloads may still be running at exit.
    static const auto* shared = new std::shared_ptr<RZImageLoader>(make());
    return *shared;
}

std::shared_ptr<RZImageLoader> RZImageLoader::make() { return std::make_shared<RZImageLoader>(); }

// An empty table is published at once, so lookups can use the snapshot without a null test.
RZImageLoader::RZImageLoader() : snapshot_(std::make_shared<const ConnectionTable>()) {}

RZImageLoader::~RZImageLoader() = default;

// Packs the first eight bytes of the URL's SHA-1 digest, highest byte first, into one number. If
// those bytes are six zeros followed by 01 and 02, the hash is 1 * 256 + 2 = 258 and the key
// "ZILImageLoader-258". The key also ends the notification names, so changing its form affects
// both stored pictures and observers.
std::string RZImageLoader::cacheKeyForURL(const std::string& imageURL) {
    const platform::Bytes digest = platform::sha1(imageURL);
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < 8; ++i) hash = (hash << 8) | digest[i];
    return platform::format("ZILImageLoader-%lu", static_cast<unsigned long>(hash));
}

// Extends the plain key, so variants of one picture have separate cache entries: style hash 7
// turns "ZILImageLoader-258" into "ZILImageLoader-258-7".
std::string RZImageLoader::cacheKeyForURL(const std::string& imageURL, std::size_t styleHash) {
    return cacheKeyForURL(imageURL) + platform::format("-%lu", static_cast<unsigned long>(styleHash));
}

// Zero and negative values are ignored and the earlier duration stays. The new value applies to
// pictures stored from then on.
void RZImageLoader::setCache_seconds(double seconds) {
    if (seconds > 0) cacheSeconds_.store(seconds);
}

// Lock-free read of the last published table. The answer may be out of date as soon as it returns,
// so it must not decide whether to create a download; loadImageForURL does that under the lock.
std::shared_ptr<RZImageLoadConnection> RZImageLoader::loadingConnectionForURL(const std::string& imageURL) const {
    const auto table = snapshot_.load();
    const auto it = table->find(imageURL);
    return it == table->end() ? nullptr : it->second;
}

bool RZImageLoader::isLoadingImageURL(const std::string& imageURL) const {
    return loadingConnectionForURL(imageURL) != nullptr;
}

bool RZImageLoader::hasLoadedImageURL(const std::string& imageURL) const {
    return RZCache::currentCache()->hasCacheForKey(cacheKeyForURL(imageURL));
}

// Replaces the table as a whole, without cancelling the downloads that drop out of it.
void RZImageLoader::setCurrentConnections(const ConnectionTable& connections) {
    std::lock_guard lock(connectionsLock_);
    connections_ = connections;
    snapshot_.store(std::make_shared<const ConnectionTable>(connections_));
}

// Erases whichever download holds the URL, unlike cleanUpConnection, which compares the connection
// first.
void RZImageLoader::removeFromTable(const std::string& imageURL) {
    std::lock_guard lock(connectionsLock_);
    connections_.erase(imageURL);
    snapshot_.store(std::make_shared<const ConnectionTable>(connections_));
}

void RZImageLoader::cleanUpConnection(const std::shared_ptr<RZImageLoadConnection>& connection) {
    if (!connection || connection->imageURL().empty()) return;
    // The delegate is cleared first, so a connection taken out of service reports nothing more to
    // the loader, even if its table entry already belongs to a newer download.
    connection->setDelegate({});
    std::lock_guard lock(connectionsLock_);
    // Only this download's own entry goes: a newer download of the URL stays.
    const auto it = connections_.find(connection->imageURL());
    if (it == connections_.end() || it->second != connection) return;
    connections_.erase(it);
    snapshot_.store(std::make_shared<const ConnectionTable>(connections_));
}

void RZImageLoader::clearCacheForURL(const std::string& imageURL) { clearCacheForURL(imageURL, std::nullopt); }

// Removes a single entry: without a style hash the plain picture goes and its styled variants
// stay.
void RZImageLoader::clearCacheForURL(const std::string& imageURL, std::optional<std::size_t> styleHash) {
    RZCache::currentCache()->removeCacheForKey(styleHash ? cacheKeyForURL(imageURL, *styleHash)
                                                         : cacheKeyForURL(imageURL));
}

void RZImageLoader::cancelLoadForURL(const std::string& imageURL) {
    auto connection = loadingConnectionForURL(imageURL);
    if (!connection) return;
    // Withdraws only a start queued on the calling thread's own run loop, hence the cancel() that
    // follows.
    if (auto* loop = platform::RunLoop::current()) loop->cancelPerforms(connection.get(), kStartSelector);
    connection->cancel();  // also stops a start that is pending on another run loop
    cleanUpConnection(connection);
}

// Returns the running download for the URL or queues a new one; an empty URL gives null. The
// transfer begins only after kStartDelay, which leaves the caller time to adjust or cancel it.
std::shared_ptr<RZImageLoadConnection> RZImageLoader::loadImageForURL(const std::string& imageURL, bool isGif) {
    if (imageURL.empty()) return nullptr;
    std::shared_ptr<RZImageLoadConnection> connection;
    {
        // Looked up again under the lock, so two threads asking at once still make one download.
        std::lock_guard lock(connectionsLock_);
        const auto it = connections_.find(imageURL);
        if (it != connections_.end()) {
            // One asker who wants a decoded picture is enough to switch the shared download to
            // decoding; the reverse does not happen. Asked first with isGif true and then false,
            // the result is decoded and announced.
            if (!isGif) it->second->setIsGif(false);
            return it->second;
        }
        connection = RZImageLoadConnection::initWithImageURL(imageURL, weak_from_this());
        connection->setIsGif(isGif);
        // The table holds the strong reference that keeps the download alive, while the queued
        // start below holds only a weak one. A download dropped by everyone before its delay is
        // over is simply not started.
        connections_.emplace(imageURL, connection);
        snapshot_.store(std::make_shared<const ConnectionTable>(connections_));
    }
    platform::RunLoop* loop = platform::RunLoop::current();
    // A thread without a run loop could not fire the delayed start, so the main loop takes it.
    if (loop == nullptr) loop = &platform::RunLoop::main();
    loop->performAfter(kStartDelay, connection.get(), kStartSelector,
                       [weak = std::weak_ptr<RZImageLoadConnection>(connection)] {
                           if (auto pending = weak.lock()) pending->start();
                       });
    return connection;
}

// Observers are registered before the load is requested, so that a quick result cannot slip past
// them.
void RZImageLoader::loadImageForURL(const std::string& imageURL, const std::shared_ptr<RZImageLoaderObserver>& observer,
                                    bool isGif) {
    if (imageURL.empty()) return;
    if (observer) {
        const std::string key = cacheKeyForURL(imageURL);
        // Registered under the address of the observer interface, the same pointer type
        // removeObserver takes. In a class with several bases the address of the full object may
        // differ, and removal would then find nothing.
        const void* owner = static_cast<const RZImageLoaderObserver*>(observer.get());
        auto& center = platform::NotificationCenter::defaultCenter();
        // Both captures are weak, so a registration keeps neither the loader nor the observer
        // alive.
        const auto hear = [loader = weak_from_this(), weakObserver = std::weak_ptr<RZImageLoaderObserver>(observer)](
                              bool loaded) {
            return [loader, weakObserver, loaded](const platform::Notification&) {
                auto self = loader.lock();
                auto listener = weakObserver.lock();
                // The posted dictionary carries only the URL and the error; the picture is read
                // from delivering_, which is set only while announce is posting.
                if (!self || !listener || self->delivering_ == nullptr) return;
                if (loaded)
                    listener->imageLoaderDidLoad(*self->delivering_);
                else
                    listener->imageLoaderDidFailToLoad(*self->delivering_);
            };
        };
        if (observer->respondsToImageLoaderDidLoad())
            center.addObserver(owner, kZILImageLoaderNotificationLoaded + key, this, hear(true));
        if (observer->respondsToImageLoaderDidFailToLoad())
            center.addObserver(owner, kZILImageLoaderNotificationLoadFailed + key, this, hear(false));
    }
    loadImageForURL(imageURL, isGif);
}

// A cached picture is returned directly and the observer is not registered. Null means that a load
// was requested and the answer will come by notification, or that the URL was empty.
platform::ImagePtr RZImageLoader::imageForURL(const std::string& imageURL,
                                              const std::shared_ptr<RZImageLoaderObserver>& observer) {
    if (imageURL.empty()) return nullptr;
    if (auto image = RZCache::currentCache()->imageForKey(cacheKeyForURL(imageURL))) return image;
    loadImageForURL(imageURL, observer);
    return nullptr;
}

std::optional<platform::Bytes> RZImageLoader::dataForURL(const std::string& imageURL,
                                                         const std::shared_ptr<RZImageLoaderObserver>& observer,
                                                         bool isGif) {
    if (imageURL.empty()) return std::nullopt;
    if (auto data = RZCache::currentCache()->dataForKey(cacheKeyForURL(imageURL))) return data;
    loadImageForURL(imageURL, observer, isGif);
    return std::nullopt;
}

void RZImageLoader::removeObserver(const RZImageLoaderObserver* observer) {
    platform::NotificationCenter::defaultCenter().removeObserver(observer, {}, this);
}

// Mirrors the two registrations made by loadImageForURL; the names must be built the same way in
// both places.
void RZImageLoader::removeObserver(const RZImageLoaderObserver* observer, const std::string& imageURL) {
    const std::string key = cacheKeyForURL(imageURL);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(observer, kZILImageLoaderNotificationLoaded + key, this);
    center.removeObserver(observer, kZILImageLoaderNotificationLoadFailed + key, this);
}

void RZImageLoader::imageLoadConnectionDidFinishLoading(RZImageLoadConnection& finished) {
    // Keeps the connection alive to the end: imageURL and data refer into it, and
    // cleanUpConnection gives up the table's reference.
    const auto connection = finished.shared_from_this();
    const std::string& imageURL = connection->imageURL();
    const std::string key = cacheKeyForURL(imageURL);
    const platform::Bytes& data = connection->responseData();
    // Out of the table before anyone hears of it, so that an observer may ask for the URL again.
    cleanUpConnection(connection);
    // In this mode the raw bytes are stored without a decoding test and no notification is posted;
    // dataForURL hands them out later. An empty body is not stored.
    if (connection->isGif()) {
        if (!data.empty()) RZCache::currentCache()->setData(data, key, cache_seconds());
        platform::logEvent("share", platform::format("image stored undecoded: %s (%zu bytes)", imageURL.c_str(),
                                                     data.size()));
        return;
    }
    // Decoding comes before storing, so a reply that is not a picture, such as an error page, does
    // not enter the cache by this path.
    auto image = platform::Image::decode(data);
    if (!image) {
        const platform::Error error = notAnImageError(imageURL);
        platform::logEvent("share", platform::format("image load failed: %s (%s %lld, not a picture)",
                                                     imageURL.c_str(), error.domain.c_str(),
                                                     static_cast<long long>(error.code)));
        announce({kZILImageLoaderNotificationLoadFailed + key, this, imageURL, nullptr, error});
        return;
    }
    RZCache::currentCache()->setData(data, key, cache_seconds());
    platform::logEvent("share", platform::format("image loaded: %s (%zu bytes)", imageURL.c_str(), data.size()));
    announce({kZILImageLoaderNotificationLoaded + key, this, imageURL, *image, std::nullopt});
}

// The URL leaves the table before the failure is announced, so an observer can retry from within
// its callback.
void RZImageLoader::imageLoadConnectionDidFailWithError(RZImageLoadConnection& failed, const platform::Error& error) {
    const auto connection = failed.shared_from_this();
    const std::string& imageURL = connection->imageURL();
    cleanUpConnection(connection);
    platform::logEvent("share", platform::format("image load failed: %s (%s %lld: %s)", imageURL.c_str(),
                                                 error.domain.c_str(), static_cast<long long>(error.code),
                                                 error.message.c_str()));
    announce({kZILImageLoaderNotificationLoadFailed + cacheKeyForURL(imageURL), this, imageURL, nullptr, error});
}

// Posts on the main thread and returns only when the observers have run. The caller must not hold
// connectionsLock_: an observer may ask for a URL, which takes that lock.
void RZImageLoader::announce(RZImageLoaderNotification notification) {
    platform::Dictionary userInfo;
    userInfo.set("imageURL", notification.imageURL);
    if (notification.error)
        userInfo.set("error", platform::Dictionary{{"domain", notification.error->domain},
                                                   {"code", notification.error->code}});
    const auto self = shared_from_this();
    const auto post = [&] {
        // The previous value is kept because an observer may trigger another announcement while
        // this one is being delivered; afterwards the remaining observers of the outer one must
        // see their own notification again.
        const RZImageLoaderNotification* outer = delivering_;
        delivering_ = &notification;
        try {
            platform::NotificationCenter::defaultCenter().post(notification.name, this, userInfo);
        } catch (...) {
            // Also restored on an exception, since delivering_ would otherwise point to a
            // notification that ends with this call.
            delivering_ = outer;
            throw;
        }
        delivering_ = outer;
    };
    try {
        // Waiting is essential: the block captures the notification and the dictionary by
        // reference, and both live on this stack frame.
        platform::performOnMainAndWait(post);
    } catch (const std::future_error&) {
        // The main loop was reset before it ran the post (a test ending): nobody is left to hear it.
        platform::logEvent("share", "image notification dropped: " + notification.name);
    }
}

// ---- RZImageView ----

std::shared_ptr<RZImageView> RZImageView::initWithPlaceholderImage(platform::ImagePtr placeholder,
                                                                   std::weak_ptr<RZImageViewDelegate> delegate) {
    // The view starts hidden although it already has the placeholder; a cache hit in setImageURL
    // or a loaded notification makes it visible.
    auto view = initWithImage(placeholder);
    view->placeholderImage_ = std::move(placeholder);
    view->delegate_ = std::move(delegate);
    view->setHidden(true);
    return view;
}

// The frame takes the picture's size at the origin: 120 × 80 gives (0, 0, 120, 80), and no picture
// gives an empty frame.
std::shared_ptr<RZImageView> RZImageView::initWithImage(platform::ImagePtr image) {
    const platform::Size size = image ? image->size() : platform::Size{};
    auto view = std::make_shared<RZImageView>(platform::Rect(0, 0, size.width, size.height));
    view->setImage(std::move(image));
    return view;
}

RZImageView::RZImageView(const platform::Rect& frame) : platform::ImageView(frame) {}

// Registrations are filed under the view's address, so they must go before that address can be
// reused by another object.
RZImageView::~RZImageView() {
    delegate_.reset();
    auto loader = RZImageLoader::sharedImageLoader();
    if (!imageURL_.empty()) loader->removeObserver(this, imageURL_);
    imageURL_.clear();
    placeholderImage_.reset();
    loader->removeObserver(this);
}

// Changing the URL ends the registration for the old one but does not cancel its download, which
// may still fill the cache.
void RZImageView::setImageURL(const std::string& imageURL) {
    auto loader = RZImageLoader::sharedImageLoader();
    if (!imageURL_.empty()) {
        loader->removeObserver(this, imageURL_);
        imageURL_.clear();
    }
    if (imageURL.empty()) {
        setImage(placeholderImage_);
        return;
    }
    imageURL_ = imageURL;
    loader->removeObserver(this);
    if (isGif_) return;
    // Needs a view owned by a shared_ptr, as the init functions make it; for a view on the stack
    // shared_from_this would throw.
    auto self = std::static_pointer_cast<RZImageView>(shared_from_this());
    // On a hit the delegate is called before this method returns. On a miss imageForURL has
    // already registered the view and requested the load.
    if (auto image = loader->imageForURL(imageURL, self)) {
        setImage(std::move(image));
        setHidden(false);
        isCacheImage_ = true;
        auto listener = delegate();
        if (listener && listener->respondsToImageViewLoadedImage()) listener->imageViewLoadedImage(*this);
        return;
    }
    isCacheImage_ = false;
    setImage(placeholderImage_);
}

// Downloads are shared by URL, so this ends the transfer for other askers of the same URL as well.
// The view keeps its URL.
void RZImageView::cancelImageLoad() {
    auto loader = RZImageLoader::sharedImageLoader();
    loader->cancelLoadForURL(imageURL_);
    loader->removeObserver(this, imageURL_);
}

// Changes the duration of the shared loader, and so for pictures loaded by other views too.
void RZImageView::setCacheSecondes(double seconds) {
    if (seconds > 0)
        RZImageLoader::sharedImageLoader()->setCache_seconds(seconds);
    else
        platform::consoleLog(platform::format("[%f] is error", seconds));
}

void RZImageView::imageLoaderDidLoad(const RZImageLoaderNotification& notification) {
    setHidden(false);
    // A view may have moved on to another URL while a download ran; the late result must not
    // replace the newer picture.
    if (notification.imageURL != imageURL_) return;
    status_ = kLoaded;
    // A GIF view leaves the shown picture alone and only tells its delegate.
    if (!isGif_) setImage(notification.image);
    auto listener = delegate();
    if (listener && listener->respondsToImageViewLoadedImage()) listener->imageViewLoadedImage(*this);
}

void RZImageView::imageLoaderDidFailToLoad(const RZImageLoaderNotification& notification) {
    status_ = kFailed;
    if (notification.imageURL != imageURL_) return;
    auto listener = delegate();
    if (listener && listener->respondsToImageViewFailedToLoadImage() && notification.error)
        listener->imageViewFailedToLoadImage(*this, *notification.error);
}

// ---- A share's picture ----

platform::Result<RZSharePicture> rzSharePictureForURL(const std::string& imageURL) {
    if (imageURL.empty())
        return platform::makeURLError(platform::kURLErrorBadURL, imageURL).error;
    // The temporary view serves to look into the cache: setImageURL answers a hit at once. On a
    // miss it also queues the loader's own download, separate from the blocking one below.
    auto view = RZImageView::initWithImage(nullptr);
    view->setImageURL(imageURL);
    // A cached picture comes back without its raw bytes and with the flag true; callers that need
    // the bytes must be ready for an empty buffer.
    if (view->isCacheImage() && view->image()) return RZSharePicture{view->image(), {}, true};
    auto body = RZImageLoadConnection::loadSynchronously(imageURL);
    if (!body) {
        platform::logEvent("share", platform::format("share picture download failed: %s (%s %lld: %s)",
                                                     imageURL.c_str(), body.error().domain.c_str(),
                                                     static_cast<long long>(body.error().code),
                                                     body.error().message.c_str()));
        return body.error();
    }
    auto image = platform::Image::decode(*body);
    if (!image) {
        platform::logEvent("share", platform::format("share picture download failed: %s (not a picture)",
                                                     imageURL.c_str()));
        return notAnImageError(imageURL);
    }
    platform::logEvent("share", platform::format("share picture downloaded: %s (%zu bytes)", imageURL.c_str(),
                                                 body->size()));
    // The body is moved out last, after decoding and logging have used it. The false flag marks a
    // fresh download, whose raw bytes go along with the picture.
    return RZSharePicture{*image, std::move(*body), false};
}
