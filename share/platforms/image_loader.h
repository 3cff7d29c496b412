#pragma once
// The share screens' image loader: pictures named by URL, downloaded at most once at a time per URL and kept in the
// share client's disk cache (`RZCache`) for a week.
//
// - `RZImageLoadConnection`: one HTTP download of one URL over the platform's URL loading (cache policy 2, a 30 s
//   idle limit, "Accept-Encoding: gzip"). The URL loading hands the body over as sent, so a gzip body is unpacked
//   here before anyone decodes or stores it.
// - `RZImageLoader`: the process-wide loader. It keeps the table of running downloads (URL -> connection) under a
//   mutex and publishes a copy of it after every change, so lookups read without the lock. A download starts 0.01 s
//   after it is asked for, on the asking thread's run loop, and its events come back there. What arrives is checked
//   as a picture, stored raw under the URL's cache key and announced on the main thread by notifications; the
//   completing thread waits until they have been delivered.
// - `RZImageView`: an image view that shows a placeholder, asks the loader for its URL and takes the picture when
//   the loader announces it.
//
// Cache key of a URL: "ZILImageLoader-%lu" with the first 64 bits of the SHA-1 of the URL text (big-endian, in
// decimal; docs/DIFFERENCES.md); with a style: "ZILImageLoader-%lu-%lu"
// with the style's hash as the second number.
//
// Notifications (default centre, the loader as object, on the main thread):
//   "kZILImageLoaderNotificationLoaded-" + cache key      user info {"imageURL": text}
//   "kZILImageLoaderNotificationLoadFailed-" + cache key  user info {"imageURL": text, "error": {"domain", "code"}}
// Observers registered through the loader hear them as an `RZImageLoaderNotification`, which also carries the
// decoded picture and the error.
//
// A GIF download (asked for with dataForURL(..., isGif = true)) stores the raw bytes undecoded and announces
// nothing; the flag belongs to the one download, so other downloads are unaffected. A plain request that joins a
// running GIF download turns it into a plain one, so that its observer hears the outcome.

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/graphics/image.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"
#include "platform/ui/image_view.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
class URLConnection;
}

class RZImageLoadConnection;
class RZImageLoader;

inline constexpr const char* kZILImageLoaderNotificationLoaded = "kZILImageLoaderNotificationLoaded-";
inline constexpr const char* kZILImageLoaderNotificationLoadFailed = "kZILImageLoaderNotificationLoadFailed-";
// The failure of a reply whose bytes are not a picture: the URL's host as domain, this code.
inline constexpr int kRZImageLoaderNotAnImage = 406;

// Told of the end of a download; each operation is sent only when the delegate responds to it.
class RZImageLoadConnectionDelegate {
public:
    virtual ~RZImageLoadConnectionDelegate() = default;
    virtual bool respondsToImageLoadConnectionDidFinishLoading() const { return false; }
    virtual void imageLoadConnectionDidFinishLoading(RZImageLoadConnection&) {}
    virtual bool respondsToImageLoadConnectionDidFailWithError() const { return false; }
    virtual void imageLoadConnectionDidFailWithError(RZImageLoadConnection&, const platform::Error&) {}
};

class RZImageLoadConnection : public std::enable_shared_from_this<RZImageLoadConnection> {
public:
    static constexpr double kDefaultTimeoutInterval = 30;

    // A download of the URL, not started; the delegate is not retained.
    static std::shared_ptr<RZImageLoadConnection> initWithImageURL(std::string imageURL,
                                                                   std::weak_ptr<RZImageLoadConnectionDelegate> delegate);
    ~RZImageLoadConnection();
    RZImageLoadConnection(const RZImageLoadConnection&) = delete;
    RZImageLoadConnection& operator=(const RZImageLoadConnection&) = delete;

    // The request a download sends: GET, cache policy 2, the time-out, "Accept-Encoding: gzip", a picture's body
    // limit.
    static platform::URLRequest makeRequest(const std::string& imageURL, double timeoutInterval);
    // The body as a picture decoder and the cache want it: a "Content-Encoding: gzip" body unpacked, any other body
    // as it is. A gzip body that does not unpack fails with "NSURLErrorDomain" -1016, one that unpacks to more than
    // a picture's limit (size_limits.h) with -1103.
    static platform::Result<platform::Bytes> decodedBody(const std::optional<platform::URLResponse>& response,
                                                         const platform::Bytes& body, const std::string& imageURL);
    // Loads the URL on the calling thread with the same request and returns the decoded body (any status). Needs no
    // run loop. Fails with the URL loading's error or decodedBody's. The timeout is the load's idle limit and its
    // total deadline.
    static platform::Result<platform::Bytes> loadSynchronously(const std::string& imageURL,
                                                               double timeoutInterval = kDefaultTimeoutInterval);

    // Starts the download on the calling thread's run loop; its events come back there. Once only; nothing after
    // cancel().
    void start();
    // Stops the download (and a start still pending); nothing is reported afterwards.
    void cancel();
    bool isCancelled() const;

    const std::string& imageURL() const { return imageURL_; }
    // The response and the bytes received so far. Read them on the run loop the download runs on.
    const std::optional<platform::URLResponse>& response() const { return response_; }
    void setResponse(std::optional<platform::URLResponse> response) { response_ = std::move(response); }
    const platform::Bytes& responseData() const { return responseData_; }
    std::shared_ptr<RZImageLoadConnectionDelegate> delegate() const;
    void setDelegate(std::weak_ptr<RZImageLoadConnectionDelegate> delegate);
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
    // The download stores raw bytes and announces nothing (see the file comment).
    bool isGif() const { return isGif_.load(); }
    void setIsGif(bool isGif) { isGif_.store(isGif); }

    struct Passkey;
    RZImageLoadConnection(const Passkey&, std::string imageURL, std::weak_ptr<RZImageLoadConnectionDelegate> delegate);

private:
    class Events;
    friend class Events;

    const std::string imageURL_;
    std::optional<platform::URLResponse> response_;
    platform::Bytes responseData_;
    double timeoutInterval_ = kDefaultTimeoutInterval;
    std::atomic<bool> isGif_{false};
    mutable std::mutex mutex_;  // guards the fields below
    std::weak_ptr<RZImageLoadConnectionDelegate> delegate_;
    std::shared_ptr<platform::URLConnection> connection_;
    bool started_ = false;
    bool cancelled_ = false;
};

// What an observer hears: the notification's name, the loader that posted it, the URL, and the picture (loaded) or
// the error (failed).
struct RZImageLoaderNotification {
    std::string name;
    const RZImageLoader* loader = nullptr;
    std::string imageURL;
    platform::ImagePtr image;
    std::optional<platform::Error> error;
};

// Two optional operations; the loader registers only those the observer responds to.
class RZImageLoaderObserver {
public:
    virtual ~RZImageLoaderObserver() = default;
    virtual bool respondsToImageLoaderDidLoad() const { return false; }
    virtual void imageLoaderDidLoad(const RZImageLoaderNotification&) {}
    virtual bool respondsToImageLoaderDidFailToLoad() const { return false; }
    virtual void imageLoaderDidFailToLoad(const RZImageLoaderNotification&) {}
};

class RZImageLoader : public RZImageLoadConnectionDelegate, public std::enable_shared_from_this<RZImageLoader> {
public:
    static constexpr double kDefaultCacheSeconds = 604800;  // seven days
    static constexpr double kStartDelay = 0.01;

    using ConnectionTable = std::map<std::string, std::shared_ptr<RZImageLoadConnection>>;

    // The loader of the process, made on first use.
    static std::shared_ptr<RZImageLoader> sharedImageLoader();
    // A loader of its own (tests).
    static std::shared_ptr<RZImageLoader> make();

    // The cache key of a URL, and with a style's hash (see the file comment).
    static std::string cacheKeyForURL(const std::string& imageURL);
    static std::string cacheKeyForURL(const std::string& imageURL, std::size_t styleHash);

    double cache_seconds() const { return cacheSeconds_.load(); }
    // Taken only when greater than 0.
    void setCache_seconds(double seconds);

    // The read snapshot of the connection table (no lock taken).
    std::shared_ptr<const ConnectionTable> currentConnections() const { return snapshot_.load(); }
    // Replaces the connection table, and its snapshot with it: the downloads looked up and cleaned up are the ones
    // the snapshot shows. The downloads are neither started nor cancelled.
    void setCurrentConnections(const ConnectionTable& connections);
    std::shared_ptr<RZImageLoadConnection> loadingConnectionForURL(const std::string& imageURL) const;
    bool isLoadingImageURL(const std::string& imageURL) const;
    bool hasLoadedImageURL(const std::string& imageURL) const;

    void cleanUpConnection(const std::shared_ptr<RZImageLoadConnection>& connection);
    void clearCacheForURL(const std::string& imageURL);
    void clearCacheForURL(const std::string& imageURL, std::optional<std::size_t> styleHash);
    // Cancels the URL's download (a start still pending included) and forgets it.
    void cancelLoadForURL(const std::string& imageURL);

    // The running download of the URL, or a new one started kStartDelay later on the calling thread's run loop (the
    // main run loop when the thread has none). Nothing for an empty URL.
    std::shared_ptr<RZImageLoadConnection> loadImageForURL(const std::string& imageURL, bool isGif = false);
    // Registers the observer for the URL's notifications it responds to, then loadImageForURL. Nothing for an empty
    // URL.
    void loadImageForURL(const std::string& imageURL, const std::shared_ptr<RZImageLoaderObserver>& observer,
                         bool isGif = false);
    // The cached picture of the URL, or nothing after starting its download for the observer.
    platform::ImagePtr imageForURL(const std::string& imageURL, const std::shared_ptr<RZImageLoaderObserver>& observer);
    // The cached bytes of the URL, or nothing after starting its download (a GIF download when `isGif`).
    std::optional<platform::Bytes> dataForURL(const std::string& imageURL,
                                              const std::shared_ptr<RZImageLoaderObserver>& observer, bool isGif);

    // Removes the observer from every notification of this loader, or from the URL's two.
    void removeObserver(const RZImageLoaderObserver* observer);
    void removeObserver(const RZImageLoaderObserver* observer, const std::string& imageURL);

    bool respondsToImageLoadConnectionDidFinishLoading() const override { return true; }
    void imageLoadConnectionDidFinishLoading(RZImageLoadConnection& connection) override;
    bool respondsToImageLoadConnectionDidFailWithError() const override { return true; }
    void imageLoadConnectionDidFailWithError(RZImageLoadConnection& connection, const platform::Error& error) override;

    RZImageLoader();
    ~RZImageLoader() override;
    RZImageLoader(const RZImageLoader&) = delete;
    RZImageLoader& operator=(const RZImageLoader&) = delete;

private:
    // Posts on the main thread and waits until every observer has heard it.
    void announce(RZImageLoaderNotification notification);
    void removeFromTable(const std::string& imageURL);

    std::mutex connectionsLock_;  // guards connections_ and the publishing of the snapshot
    ConnectionTable connections_;
    std::atomic<std::shared_ptr<const ConnectionTable>> snapshot_;
    std::atomic<double> cacheSeconds_{kDefaultCacheSeconds};
    const RZImageLoaderNotification* delivering_ = nullptr;  // main thread only: the notification being posted
};

// Told of a view's outcome; each operation is sent only when the delegate responds to it.
class RZImageViewDelegate {
public:
    virtual ~RZImageViewDelegate() = default;
    virtual bool respondsToImageViewLoadedImage() const { return false; }
    virtual void imageViewLoadedImage(class RZImageView&) {}
    virtual bool respondsToImageViewFailedToLoadImage() const { return false; }
    virtual void imageViewFailedToLoadImage(class RZImageView&, const platform::Error&) {}
};

class RZImageView : public platform::ImageView, public RZImageLoaderObserver {
public:
    enum Status { kNotLoaded = 0, kLoaded = 1, kFailed = 2 };

    // Shows the placeholder, status 0, hidden.
    static std::shared_ptr<RZImageView> initWithPlaceholderImage(platform::ImagePtr placeholder,
                                                                 std::weak_ptr<RZImageViewDelegate> delegate = {});
    // The platform's initWithImage: the picture shown, no placeholder, not hidden (how the share handlers make one).
    static std::shared_ptr<RZImageView> initWithImage(platform::ImagePtr image);
    explicit RZImageView(const platform::Rect& frame = {});
    ~RZImageView() override;

    std::string className() const override { return "RZImageView"; }

    const std::string& imageURL() const { return imageURL_; }
    // Shows the URL's picture: at once when it is cached, else after the shared loader has downloaded it (the
    // placeholder meanwhile). The empty URL shows the placeholder. The view observes only its current URL.
    void setImageURL(const std::string& imageURL);
    void cancelImageLoad();
    // Sets the shared loader's cache lifetime; 0 or less writes "[%f] is error" to the console instead.
    void setCacheSecondes(double seconds);

    const platform::ImagePtr& placeholderImage() const { return placeholderImage_; }
    void setPlaceholderImage(platform::ImagePtr image) { placeholderImage_ = std::move(image); }
    std::shared_ptr<RZImageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<RZImageViewDelegate> delegate) { delegate_ = std::move(delegate); }
    int status() const { return status_; }
    bool isGif() const { return isGif_; }
    void setIsGif(bool isGif) { isGif_ = isGif; }
    bool isCacheImage() const { return isCacheImage_; }

    bool respondsToImageLoaderDidLoad() const override { return true; }
    void imageLoaderDidLoad(const RZImageLoaderNotification& notification) override;
    bool respondsToImageLoaderDidFailToLoad() const override { return true; }
    void imageLoaderDidFailToLoad(const RZImageLoaderNotification& notification) override;

private:
    std::string imageURL_;
    platform::ImagePtr placeholderImage_;
    std::weak_ptr<RZImageViewDelegate> delegate_;
    int status_ = kNotLoaded;
    bool isGif_ = false;
    bool isCacheImage_ = false;
};

// A share's picture named by URL, as the share handlers take it: when the loader has the picture cached, that
// picture (`fromCache`, no bytes); otherwise an image view asks the loader for it (so a later
// share finds it cached) and the URL is downloaded on the calling thread, which needs no run loop (30 s idle limit and
// total deadline, a picture's size limit).
// The downloaded bytes (`data`) must be a picture: anything else fails with the URL's host as domain and code 406,
// as the loader's downloads do.
struct RZSharePicture {
    platform::ImagePtr image;
    platform::Bytes data;
    bool fromCache = false;
};
platform::Result<RZSharePicture> rzSharePictureForURL(const std::string& imageURL);
