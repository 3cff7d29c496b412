#pragma once
// Multipart form bodies (multipart/form-data in the RFC 2046 syntax) for the share client's HTTP stack.
//
// The builder `RAVazivuHXStreamingMultipartFormData` keeps its own copy of a request, collects parts and finally puts
// the multipart Content-Type, the Content-Length and the body stream on that copy. The body is never assembled in one
// buffer: `RAVazivuHXMultipartBodyStream` is an input stream (platform/net/input_stream.h) that the URL loading reads
// on its own thread, part after part, each `RAVazivuHXHTTPBodyPart` in four phases: its opening boundary, its
// header block, its body and (for the last part) the final boundary. Content-Length always equals the bytes the
// stream delivers, whatever the size of the reads.
//
// Threads: parts are made on the caller's thread; the stream is read by one reader (the URL loading's thread).
// Every phase change of a part runs on the main thread, the reader waiting for it, so the main thread must never
// wait for an upload to finish (it does not need to: the loader never waits for the main thread otherwise). Read on
// the main thread (a synchronous send from it), the phase changes simply run inline.
//
// The stream can be read again from the start through reopened() (a new stream over the same parts), which the URL
// loading uses to resend the body after a redirect or on a kept-alive connection the server had closed.

#include "platform/core/result.h"
#include "platform/core/string_encoding.h"
#include "platform/core/value.h"
#include "platform/net/input_stream.h"
#include "platform/net/url_request.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The boundary of every multipart body, the same for every request (part contents are not searched for it).
inline constexpr const char* kRAVazivuHXMultipartFormBoundary = "Boundary+0xAbCdEfGbOuNdArY";

// A part's header fields, in the order they are written.
using RAVazivuHXHeaderFields = std::vector<std::pair<std::string, std::string>>;

// One part of the body.
class RAVazivuHXHTTPBodyPart {
public:
    enum Phase : std::int32_t { EncapsulationBoundary = 1, Header = 2, Body = 3, FinalBoundary = 4 };

    RAVazivuHXHTTPBodyPart();
    ~RAVazivuHXHTTPBodyPart();  // closes the input stream
    RAVazivuHXHTTPBodyPart(const RAVazivuHXHTTPBodyPart&) = delete;
    RAVazivuHXHTTPBodyPart& operator=(const RAVazivuHXHTTPBodyPart&) = delete;

    // The header block: "Name: value\r\n" per header, then "\r\n".
    std::string stringForHeaders() const;
    // The bytes this part contributes: opening boundary + header block + body + final boundary when it has one.
    std::uint64_t contentLength() const;
    // True while the part has something left to deliver (see the .cpp for the exact rule).
    bool hasBytesAvailable() const;
    // Delivers up to `length` bytes, going through as many phases as fit.
    std::int64_t read(std::uint8_t* buffer, std::size_t length);

    std::int32_t phase() const { return phase_; }
    platform::StringEncoding stringEncoding() const { return stringEncoding_; }
    void setStringEncoding(platform::StringEncoding encoding) { stringEncoding_ = encoding; }
    const RAVazivuHXHeaderFields& headers() const { return headers_; }
    void setHeaders(RAVazivuHXHeaderFields headers) { headers_ = std::move(headers); }
    std::uint64_t bodyContentLength() const { return bodyContentLength_; }
    void setBodyContentLength(std::uint64_t length) { bodyContentLength_ = length; }
    const std::shared_ptr<platform::InputStream>& inputStream() const { return inputStream_; }
    void setInputStream(std::shared_ptr<platform::InputStream> stream) { inputStream_ = std::move(stream); }
    bool hasInitialBoundary() const { return hasInitialBoundary_; }
    void setHasInitialBoundary(bool value) { hasInitialBoundary_ = value; }
    bool hasFinalBoundary() const { return hasFinalBoundary_; }
    void setHasFinalBoundary(bool value) { hasFinalBoundary_ = value; }

    // A new part with the same headers and body, in its first phase (for reading the body again).
    std::shared_ptr<RAVazivuHXHTTPBodyPart> copy() const;

private:
    std::int64_t readData(const std::string& data, std::uint8_t* buffer, std::size_t length);
    bool transitionToNextPhase();
    std::string text(std::string_view utf8) const;  // in the part's encoding
    std::string openingBoundary() const;
    std::string finalBoundary() const;

    std::int32_t phase_ = 0;
    std::uint64_t phaseReadOffset_ = 0;
    bool hasInitialBoundary_ = false;
    bool hasFinalBoundary_ = false;
    platform::StringEncoding stringEncoding_ = platform::kUTF8StringEncoding;
    RAVazivuHXHeaderFields headers_;
    std::shared_ptr<platform::InputStream> inputStream_;
    std::uint64_t bodyContentLength_ = 0;
};

namespace platform {
class RunLoop;
}

// Walks a body stream's parts in order; made by the stream's open.
class RAVazivuHXBodyPartEnumerator {
public:
    explicit RAVazivuHXBodyPartEnumerator(std::vector<std::shared_ptr<RAVazivuHXHTTPBodyPart>> parts)
        : parts_(std::move(parts)) {}
    // The next part, or null after the last.
    std::shared_ptr<RAVazivuHXHTTPBodyPart> nextObject();
    // The parts nextObject would still return.
    std::vector<std::shared_ptr<RAVazivuHXHTTPBodyPart>> allObjects();

private:
    std::vector<std::shared_ptr<RAVazivuHXHTTPBodyPart>> parts_;
    std::size_t next_ = 0;
};

// The body as an input stream over its parts.
class RAVazivuHXMultipartBodyStream : public platform::InputStream {
public:
    explicit RAVazivuHXMultipartBodyStream(platform::StringEncoding encoding);

    void setInitialAndFinalBoundaries();
    void appendHTTPBodyPart(std::shared_ptr<RAVazivuHXHTTPBodyPart> part);
    bool isEmpty() const;
    std::uint64_t contentLength() const;

    // InputStream: open assigns the boundaries and starts at the first part (nothing when already open); close makes
    // every later read answer 0. Reads never fail.
    void open() override;
    void close() override;
    std::int64_t read(std::uint8_t* buffer, std::size_t length) override;
    bool hasBytesAvailable() const override;
    platform::StreamStatus streamStatus() const override;
    std::shared_ptr<platform::InputStream> reopened() const override;

    // No direct access to a buffer: always false, `buffer` and `length` untouched.
    bool getBuffer(std::uint8_t** buffer, std::size_t* length) const;
    // The stream keeps no properties: none for any key, and setting one is refused.
    std::optional<platform::Value> propertyForKey(std::string_view key) const;
    bool setProperty(const platform::Value& property, std::string_view key);
    // The stream signals no events (it is only read), so scheduling it in a run loop does nothing.
    void scheduleInRunLoop(platform::RunLoop& runLoop, std::string_view mode);
    void removeFromRunLoop(platform::RunLoop& runLoop, std::string_view mode);
    // Reads never fail: the stream has no error to give.
    std::optional<platform::Error> streamError() const { return std::nullopt; }

    // The enumerator open made (null before the first open) and the part being read (null before the first read and
    // after the last part). Read and set by the stream's one reader, or while nobody reads.
    const std::shared_ptr<RAVazivuHXBodyPartEnumerator>& HTTPBodyPartEnumerator() const { return enumerator_; }
    void setHTTPBodyPartEnumerator(std::shared_ptr<RAVazivuHXBodyPartEnumerator> enumerator) {
        enumerator_ = std::move(enumerator);
    }
    const std::shared_ptr<RAVazivuHXHTTPBodyPart>& currentHTTPBodyPart() const { return currentHTTPBodyPart_; }
    void setCurrentHTTPBodyPart(std::shared_ptr<RAVazivuHXHTTPBodyPart> part) { currentHTTPBodyPart_ = std::move(part); }

    // Throttling: at most `packetSize` bytes gathered per read call (checked before each part read) and a pause of
    // `delay` seconds after each part read. Off by default; nothing in the system sets them.
    std::uint32_t numberOfBytesInPacket() const { return numberOfBytesInPacket_; }
    void setNumberOfBytesInPacket(std::uint32_t size) { numberOfBytesInPacket_ = size; }
    double delay() const { return delay_; }
    void setDelay(double seconds) { delay_ = seconds; }
    platform::StringEncoding stringEncoding() const { return stringEncoding_; }
    const std::vector<std::shared_ptr<RAVazivuHXHTTPBodyPart>>& HTTPBodyParts() const { return HTTPBodyParts_; }

private:
    mutable std::mutex mutex_;  // the status, read from other threads; one reader reads
    platform::StreamStatus streamStatus_ = platform::StreamStatus::NotOpen;
    platform::StringEncoding stringEncoding_;
    std::vector<std::shared_ptr<RAVazivuHXHTTPBodyPart>> HTTPBodyParts_;
    std::shared_ptr<RAVazivuHXBodyPartEnumerator> enumerator_;
    std::shared_ptr<RAVazivuHXHTTPBodyPart> currentHTTPBodyPart_;
    std::uint32_t numberOfBytesInPacket_ = 2147483647;
    double delay_ = 0;
};

// What a caller's block gets to add parts with.
class RAVazivuHXMultipartFormData {
public:
    virtual ~RAVazivuHXMultipartFormData() = default;
    // A file part: Content-Disposition form-data with the name and file name, and the given Content-Type.
    virtual void appendPartWithFileData(const platform::Bytes& data, const std::string& name,
                                        const std::string& fileName, const std::string& mimeType) = 0;
    // A form part: Content-Disposition form-data with the name.
    virtual void appendPartWithFormData(const platform::Bytes& data, const std::string& name) = 0;
    virtual void appendPartWithHeaders(const RAVazivuHXHeaderFields& headers, const platform::Bytes& body) = 0;
    virtual void throttleBandwidthWithPacketSize(std::uint32_t numberOfBytes, double delay) = 0;
};

class RAVazivuHXStreamingMultipartFormData : public RAVazivuHXMultipartFormData {
public:
    // Keeps a copy of the request and makes an empty body stream with the encoding.
    RAVazivuHXStreamingMultipartFormData(const platform::URLRequest& request, platform::StringEncoding encoding);

    void appendPartWithFileData(const platform::Bytes& data, const std::string& name, const std::string& fileName,
                                const std::string& mimeType) override;
    void appendPartWithFormData(const platform::Bytes& data, const std::string& name) override;
    void appendPartWithHeaders(const RAVazivuHXHeaderFields& headers, const platform::Bytes& body) override;
    void throttleBandwidthWithPacketSize(std::uint32_t numberOfBytes, double delay) override;

    // The request with Content-Type "multipart/form-data; boundary=...", Content-Length and the body stream; without
    // any part, the request unchanged.
    platform::URLRequest requestByFinalizingMultipartFormData();

    const platform::URLRequest& request() const { return request_; }
    void setRequest(const platform::URLRequest& request) { request_ = request; }
    const std::shared_ptr<RAVazivuHXMultipartBodyStream>& bodyStream() const { return bodyStream_; }
    platform::StringEncoding stringEncoding() const { return stringEncoding_; }

private:
    platform::URLRequest request_;
    std::shared_ptr<RAVazivuHXMultipartBodyStream> bodyStream_;
    platform::StringEncoding stringEncoding_;
};
