/*
 * Builds a multipart form body as a chain of parts and streams it on demand. The builder wraps
 * each piece of data in a part and appends it to one shared body stream; finalizing marks the
 * first and last parts, adds up the lengths and hands that stream to the request. Reading then
 * pulls from the current part until it is spent and asks the enumerator for the next. Length and
 * delivery both come from the same text functions and boundary flags, so the flags must be settled
 * before either is used.
 */
#include "share/client/hx_multipart.h"

#include "platform/core/format.h"
#include "platform/runloop/run_loop.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using namespace platform;

namespace {

constexpr const char* kCRLF = "\r\n";

// Only the first part opens without a leading CRLF; later ones need it to end the body before
// them. With the 26-character boundary the three texts take 30, 32 and 34 bytes in UTF-8.
std::string initialBoundary() { return format("--%s%s", kRAVazivuHXMultipartFormBoundary, kCRLF); }
std::string encapsulationBoundary() { return format("%s--%s%s", kCRLF, kRAVazivuHXMultipartFormBoundary, kCRLF); }
std::string finalBoundaryText() { return format("%s--%s--%s", kCRLF, kRAVazivuHXMultipartFormBoundary, kCRLF); }

}  // namespace

// ---- One part ----

RAVazivuHXHTTPBodyPart::RAVazivuHXHTTPBodyPart() { transitionToNextPhase(); }

// A part dropped halfway through its body still has its stream open. A part read to the end closed
// it already, so the stream has to accept a second close.
RAVazivuHXHTTPBodyPart::~RAVazivuHXHTTPBodyPart() {
    if (inputStream_) inputStream_->close();
}

std::string RAVazivuHXHTTPBodyPart::text(std::string_view utf8) const {
    // Texts that have no form in the encoding keep their UTF-8 bytes rather than vanish.
    return encodeString(utf8, stringEncoding_).value_or(std::string(utf8));
}

// The empty line that ends the block is written even when there are no headers.
std::string RAVazivuHXHTTPBodyPart::stringForHeaders() const {
    std::string block;
    for (const auto& [name, value] : headers_) block += format("%s: %s%s", name.c_str(), value.c_str(), kCRLF);
    block += kCRLF;
    return block;
}

std::string RAVazivuHXHTTPBodyPart::openingBoundary() const {
    return text(hasInitialBoundary_ ? initialBoundary() : encapsulationBoundary());
}

std::string RAVazivuHXHTTPBodyPart::finalBoundary() const { return hasFinalBoundary_ ? text(finalBoundaryText()) : ""; }

// Sizes are taken after encoding, since a character may need a different number of bytes there.
// Example in UTF-8: a lone form part named "a" with body "hi" counts 30 (boundary) + 44 (headers)
// + 2 + 34 (final boundary) = 110.
std::uint64_t RAVazivuHXHTTPBodyPart::contentLength() const {
    return openingBoundary().size() + text(stringForHeaders()).size() + bodyContentLength_ + finalBoundary().size();
}

// Available through the boundary and header phases (the input stream is not open yet), during the body while the
// input stream has bytes, and during the final-boundary phase. Once that phase has delivered its data the part is back
// in phase 1 with a closed stream, and is done.
bool RAVazivuHXHTTPBodyPart::hasBytesAvailable() const {
    // Must come before the stream check: the input stream was closed on entering this phase, and
    // its status would end the part with the final boundary unsent.
    if (phase_ == FinalBoundary) return true;
    if (!inputStream_) return phase_ != Body;
    StreamStatus status = inputStream_->streamStatus();
    // NotOpen counts as available, because the stream is opened only when the header block has
    // been delivered.
    return status != StreamStatus::AtEnd && status != StreamStatus::Closed && status != StreamStatus::Error;
}

// The phases are tested in order with separate ifs, not a switch, so one call can fall through
// several of them. A phase cut short by a full buffer stays current, and the next call resumes it.
std::int64_t RAVazivuHXHTTPBodyPart::read(std::uint8_t* buffer, std::size_t length) {
    std::size_t n = 0;
    if (phase_ == EncapsulationBoundary) n += static_cast<std::size_t>(readData(openingBoundary(), buffer, length));
    if (phase_ == Header)
        n += static_cast<std::size_t>(readData(text(stringForHeaders()), buffer + n, length - n));
    if (phase_ == Body) {
        if (inputStream_ && inputStream_->hasBytesAvailable() && n < length) {
            std::int64_t got = inputStream_->read(buffer + n, length - n);
            // A zero or negative result adds nothing; a negative one cast to size_t would wreck
            // the count.
            if (got > 0) n += static_cast<std::size_t>(got);
        }
        // Checked again after the read, so a body that ends here, or was empty, moves on within
        // the same call. Left in the Body phase with its stream at the end, the part would look
        // finished and lose its final boundary.
        if (!inputStream_ || !inputStream_->hasBytesAvailable()) transitionToNextPhase();
    }
    // Without a final boundary the text is empty: nothing is copied, but readData still moves the
    // phase on, which completes the part.
    if (phase_ == FinalBoundary) n += static_cast<std::size_t>(readData(finalBoundary(), buffer + n, length - n));
    return static_cast<std::int64_t>(n);
}

// Copies the next piece of a phase's text and changes phase once all of it is out. Example: a
// 30-byte boundary read with room for 20 gives 20 and keeps the offset at 20; the next call gives
// the other 10, enters the Header phase and resets the offset to 0.
std::int64_t RAVazivuHXHTTPBodyPart::readData(const std::string& data, std::uint8_t* buffer, std::size_t length) {
    std::size_t left = phaseReadOffset_ < data.size() ? data.size() - phaseReadOffset_ : 0;
    std::size_t count = std::min(left, length);
    if (count > 0) std::memcpy(buffer, data.data() + phaseReadOffset_, count);
    phaseReadOffset_ += count;
    if (phaseReadOffset_ >= data.size()) transitionToNextPhase();
    return static_cast<std::int64_t>(count);
}

// Every phase change runs on the main thread; a reader on another thread waits for it.
bool RAVazivuHXHTTPBodyPart::transitionToNextPhase() {
    if (!RunLoop::isMainThread()) {
        performOnMainAndWait([this] { transitionToNextPhase(); });
        return true;
    }
    switch (phase_) {
        case EncapsulationBoundary: phase_ = Header; break;
        case Header:
            phase_ = Body;
            if (inputStream_) inputStream_->open();
            break;
        case Body:
            phase_ = FinalBoundary;
            if (inputStream_) inputStream_->close();
            break;
        // Reached from 0, during construction, and from FinalBoundary, when the part is finished.
        default: phase_ = EncapsulationBoundary; break;
    }
    phaseReadOffset_ = 0;
    return true;
}

// Phase and offset are deliberately not copied: the constructor has already put the new part in
// its first phase. Off the main thread, that constructor waits for the main thread.
std::shared_ptr<RAVazivuHXHTTPBodyPart> RAVazivuHXHTTPBodyPart::copy() const {
    auto part = std::make_shared<RAVazivuHXHTTPBodyPart>();
    part->stringEncoding_ = stringEncoding_;
    part->headers_ = headers_;
    part->bodyContentLength_ = bodyContentLength_;
    part->inputStream_ = inputStream_ ? inputStream_->reopened() : nullptr;
    part->hasInitialBoundary_ = hasInitialBoundary_;
    part->hasFinalBoundary_ = hasFinalBoundary_;
    return part;
}

// ---- The body stream ----

std::shared_ptr<RAVazivuHXHTTPBodyPart> RAVazivuHXBodyPartEnumerator::nextObject() {
    return next_ < parts_.size() ? parts_[next_++] : nullptr;
}

// Uses up the enumerator: with three parts and one already taken it returns two, and nextObject
// gives null from then on.
std::vector<std::shared_ptr<RAVazivuHXHTTPBodyPart>> RAVazivuHXBodyPartEnumerator::allObjects() {
    std::vector<std::shared_ptr<RAVazivuHXHTTPBodyPart>> rest(parts_.begin() + static_cast<std::ptrdiff_t>(next_),
                                                              parts_.end());
    next_ = parts_.size();
    return rest;
}

RAVazivuHXMultipartBodyStream::RAVazivuHXMultipartBodyStream(StringEncoding encoding) : stringEncoding_(encoding) {}

// Clears every flag first, since parts may have been added after an earlier call. A lone part
// carries both flags; once a second is appended, the first keeps only the initial one and the
// second gets the final one.
void RAVazivuHXMultipartBodyStream::setInitialAndFinalBoundaries() {
    if (HTTPBodyParts_.empty()) return;
    for (auto& part : HTTPBodyParts_) {
        part->setHasInitialBoundary(false);
        part->setHasFinalBoundary(false);
    }
    HTTPBodyParts_.front()->setHasInitialBoundary(true);
    HTTPBodyParts_.back()->setHasFinalBoundary(true);
}

void RAVazivuHXMultipartBodyStream::appendHTTPBodyPart(std::shared_ptr<RAVazivuHXHTTPBodyPart> part) {
    HTTPBodyParts_.push_back(std::move(part));
}

bool RAVazivuHXMultipartBodyStream::isEmpty() const { return HTTPBodyParts_.empty(); }

std::uint64_t RAVazivuHXMultipartBodyStream::contentLength() const {
    std::uint64_t length = 0;
    for (const auto& part : HTTPBodyParts_) length += part->contentLength();
    return length;
}

void RAVazivuHXMultipartBodyStream::open() {
    std::lock_guard lock(mutex_);
    if (streamStatus_ == StreamStatus::Open) return;
    streamStatus_ = StreamStatus::Open;
    setInitialAndFinalBoundaries();
    // The enumerator holds its own list, so parts appended after this point are not delivered.
    enumerator_ = std::make_shared<RAVazivuHXBodyPartEnumerator>(HTTPBodyParts_);
}

// Changes the status only. A read already past its status check runs on to its end, and the parts'
// own streams are left as they are.
void RAVazivuHXMultipartBodyStream::close() {
    std::lock_guard lock(mutex_);
    streamStatus_ = StreamStatus::Closed;
}

std::int64_t RAVazivuHXMultipartBodyStream::read(std::uint8_t* buffer, std::size_t length) {
    if (streamStatus() == StreamStatus::Closed) return 0;
    std::size_t delivered = 0;
    const std::size_t limit = std::min<std::size_t>(length, numberOfBytesInPacket_);
    while (delivered < limit) {
        // The loop goes round again after fetching a part, so one with nothing to deliver is
        // skipped. Before open there is no enumerator and the read gives 0.
        if (!currentHTTPBodyPart_ || !currentHTTPBodyPart_->hasBytesAvailable()) {
            currentHTTPBodyPart_ = enumerator_ ? enumerator_->nextObject() : nullptr;
            if (!currentHTTPBodyPart_) break;
            continue;
        }
        std::int64_t got = currentHTTPBodyPart_->read(buffer + delivered, length - delivered);
        if (got > 0) delivered += static_cast<std::size_t>(got);
        if (delay_ > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay_));  // throttling only
    }
    return static_cast<std::int64_t>(delivered);
}

// Stays true after the last part until close is called; a reader learns of the end from read
// returning 0.
bool RAVazivuHXMultipartBodyStream::hasBytesAvailable() const { return streamStatus() == StreamStatus::Open; }

StreamStatus RAVazivuHXMultipartBodyStream::streamStatus() const {
    std::lock_guard lock(mutex_);
    return streamStatus_;
}

// Packet size and delay carry over, so a resent body is throttled like the first. The new stream
// is not open yet.
std::shared_ptr<InputStream> RAVazivuHXMultipartBodyStream::reopened() const {
    auto again = std::make_shared<RAVazivuHXMultipartBodyStream>(stringEncoding_);
    again->numberOfBytesInPacket_ = numberOfBytesInPacket_;
    again->delay_ = delay_;
    for (const auto& part : HTTPBodyParts_) again->HTTPBodyParts_.push_back(part->copy());
    return again;
}

bool RAVazivuHXMultipartBodyStream::getBuffer(std::uint8_t**, std::size_t*) const { return false; }

std::optional<Value> RAVazivuHXMultipartBodyStream::propertyForKey(std::string_view) const { return std::nullopt; }

bool RAVazivuHXMultipartBodyStream::setProperty(const Value&, std::string_view) { return false; }

void RAVazivuHXMultipartBodyStream::scheduleInRunLoop(RunLoop&, std::string_view) {}

void RAVazivuHXMultipartBodyStream::removeFromRunLoop(RunLoop&, std::string_view) {}

// ---- The builder ----

RAVazivuHXStreamingMultipartFormData::RAVazivuHXStreamingMultipartFormData(const URLRequest& request,
                                                                           StringEncoding encoding)
    : request_(request),
      bodyStream_(std::make_shared<RAVazivuHXMultipartBodyStream>(encoding)),
      stringEncoding_(encoding) {}

void RAVazivuHXStreamingMultipartFormData::appendPartWithFileData(const Bytes& data, const std::string& name,
                                                                  const std::string& fileName,
                                                                  const std::string& mimeType) {
    appendPartWithHeaders({{"Content-Disposition", format("form-data; name=\"%s\"; filename=\"%s\"", name.c_str(),
                                                          fileName.c_str())},
                           {"Content-Type", mimeType}},
                          data);
}

void RAVazivuHXStreamingMultipartFormData::appendPartWithFormData(const Bytes& data, const std::string& name) {
    appendPartWithHeaders({{"Content-Disposition", format("form-data; name=\"%s\"", name.c_str())}}, data);
}

// The encoding affects only boundaries and headers; the body bytes go out as given. The stated
// body length must equal what the input stream delivers, as nothing compares them later.
void RAVazivuHXStreamingMultipartFormData::appendPartWithHeaders(const RAVazivuHXHeaderFields& headers,
                                                                 const Bytes& body) {
    auto part = std::make_shared<RAVazivuHXHTTPBodyPart>();
    part->setStringEncoding(stringEncoding_);
    part->setHeaders(headers);
    part->setBodyContentLength(body.size());
    part->setInputStream(std::make_shared<DataInputStream>(body));
    bodyStream_->appendHTTPBodyPart(std::move(part));
}

// Applies to the whole body, including parts added before the call.
void RAVazivuHXStreamingMultipartFormData::throttleBandwidthWithPacketSize(std::uint32_t numberOfBytes, double delay) {
    bodyStream_->setNumberOfBytesInPacket(numberOfBytes);
    bodyStream_->setDelay(delay);
}

URLRequest RAVazivuHXStreamingMultipartFormData::requestByFinalizingMultipartFormData() {
    if (bodyStream_->isEmpty()) return request_;
    // Must precede contentLength, which depends on the flags. For two new parts the boundaries
    // would count 32 + 32 = 64 bytes instead of 30 + 32 + 34 = 96.
    bodyStream_->setInitialAndFinalBoundaries();
    request_.setValueForHTTPHeaderField(format("multipart/form-data; boundary=%s", kRAVazivuHXMultipartFormBoundary),
                                        "Content-Type");
    std::uint64_t length = bodyStream_->contentLength();
    request_.setValueForHTTPHeaderField(format("%llu", static_cast<unsigned long long>(length)), "Content-Length");
    // The builder keeps the same stream, so add all parts before this call: one appended later but
    // before open would be sent without being counted in Content-Length.
    request_.httpBodyStream = bodyStream_;
    request_.httpBodyStreamLength = static_cast<std::int64_t>(length);
    return request_;
}
