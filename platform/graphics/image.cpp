/*
 * Builds images from raw buffers, encoded bytes and files, and derives cropped, turned, rescaled
 * and capped ones from them. An image pairs its own scale, orientation and caps with a shared
 * Pixels store, which holds straight RGBA, a drawn form, or a maker that runs on first use. The
 * factories check size and scale before an image exists, so later methods rely on both. Turning
 * and cropping move whole four-byte pixels and keep the stored form, while the encoders turn the
 * picture upright first. Lookup by name picks a file for the screen scale and shares pictures that
 * are still alive.
 */
#include "platform/graphics/image.h"

#include "platform/graphics/image_codec.h"

#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <map>
#include <string>
#include <sys/stat.h>

namespace platform {

namespace {

Error imageError(ImageError code, std::string message) {
    return Error{kImageErrorDomain, static_cast<std::int64_t>(code), std::move(message)};
}

// Sizes in points are divided by the scale, so zero, negative, infinite and NaN scales are all
// refused.
bool validScale(double scale) { return std::isfinite(scale) && scale > 0; }

// The four orientations that include a quarter turn, for which the shown width is the stored
// height.
bool swapsSides(ImageOrientation o) {
    return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored ||
           o == ImageOrientation::RightMirrored;
}

// The scale a file name asks for: "name@2x.png" is 2, "name@3x.png" 3, anything else 1.
double scaleFromFileName(const std::filesystem::path& path) {
    const std::string stem = path.stem().string();
    if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) return 2;
    if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) return 3;
    return 1;
}

}  // namespace

Status checkImageDimensions(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) {
        return imageError(ImageError::InvalidArgument,
                          "image size " + std::to_string(width) + " x " + std::to_string(height) + " is empty");
    }
    // The sides are tested before the product, so width * height is only formed for sides already
    // within the limit.
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
        return imageError(ImageError::TooLarge,
                          "image size " + std::to_string(width) + " x " + std::to_string(height) + " is too large");
    }
    return {};
}

// The pixels of an image and of the copies made from it with other cap insets, scale or orientation; for a picture
// made on first use, what makes them, until they are first asked for; for a picture in a drawn form, the pixels as
// drawn, from which the straight ones are made when first asked for.
struct Image::Pixels {
    explicit Pixels(PixelMemory rgba) : rgba(std::move(rgba)) {}
    Pixels(PixelMaker make, std::string what, std::size_t size) : make(std::move(make)), what(std::move(what)), size(size) {}
    // The maker captures this, so the object must stay at its address. Members are initialised in
    // the order they are declared, which puts size before drawn: it reads the length before the
    // buffer is moved away. Inside the lambda, this->form names the member rather than the
    // constructor's parameter.
    Pixels(PixelMemory drawnPixels, PixelForm form)
        : make([this]() -> Result<PixelMemory> {
              PixelMemory out(drawn.size());
              drawnToStraight(drawn.data(), drawn.size() / 4, this->form == PixelForm::PremultipliedOpaque, out.data());
              return out;
          }),
          what("a drawn picture"),
          size(drawnPixels.size()),
          form(form),
          drawn(std::move(drawnPixels)) {}

    // A non-empty make means the straight pixels are still to be made; for a picture given as
    // straight RGBA it is empty from the start. For a drawn form the drawn buffer stays after the
    // conversion, so both copies are then held.
    const PixelMemory& get() {
        if (make) {
            std::call_once(made, [this] {
                Result<PixelMemory> pixels = make();
                // Readers index by width and height, so a buffer of another length must not get
                // through: a 2 x 3 picture needs exactly 24 bytes. This also catches a file whose
                // picture has changed its byte count since its header was read.
                if (pixels && pixels->size() == size) {
                    rgba = std::move(*pixels);
                } else {
                    logEvent("image", "cannot make " + what + ": " +
                                          (pixels ? std::string("its pixels are not of its size") : pixels.error().message) +
                                          "; drawn transparent");
                    // The caller gets no error, only zeroed pixels of the promised size. As make
                    // is cleared below in this case too, a failure is not tried again.
                    rgba.assign(size, 0);
                }
                make = nullptr;  // what it held (a file's bytes) goes
            });
        }
        return rgba;
    }

    // The pixels as stored, for the encoders: the drawn ones as they are, else the straight ones.
    StoredPixels stored(int width, int height) {
        // The result points into this object's buffers, so it is usable only while they live.
        // Encoding a drawn picture this way does not make its straight copy.
        return StoredPixels{width, height, form == PixelForm::Rgba ? get().data() : drawn.data(), form};
    }

    PixelMemory rgba;
    PixelMaker make;
    std::string what;
    std::size_t size = 0;
    std::once_flag made;
    PixelForm form = PixelForm::Rgba;
    PixelMemory drawn;  // the pixels in a drawn form (form is not Rgba)
};

// Checks nothing itself: callers pass dimensions and a scale that were checked, or that come from
// an existing image.
Image::Image(Key, int width, int height, std::shared_ptr<Pixels> pixels, double scale, ImageOrientation orientation)
    : width_(width), height_(height), pixels_(std::move(pixels)), scale_(scale), orientation_(orientation) {}

// May do the deferred work of reading, decoding or converting on the first call, although the
// method is const. The reference points into the store shared with this image's copies.
const PixelMemory& Image::rgba() const { return pixels_->get(); }

PixelForm Image::pixelForm() const { return pixels_->form; }

// Empty for a picture stored as straight RGBA, since only the constructor for drawn forms fills
// this buffer.
std::span<const std::uint8_t> Image::drawnPixels() const { return pixels_->drawn; }

// Takes the buffer back for reuse, but only from the sole holder, so the caller has to move its
// pointer in. Both counts matter: a copy made by withScale is another Image yet shares the Pixels,
// which raises the second count to 2. A refusal returns an empty buffer.
PixelMemory Image::reclaimDrawnPixels(ImagePtr image) {
    if (!image || image.use_count() != 1 || image->pixels_.use_count() != 1 ||
        image->pixels_->form == PixelForm::Rgba)
        return {};
    // The last holder may have let go on another thread: what it did with the pixels happened before.
    std::atomic_thread_fence(std::memory_order_acquire);
    return std::move(image->pixels_->drawn);
}

Result<ImagePtr> Image::fromRgba(int pixelWidth, int pixelHeight, std::span<const std::uint8_t> rgba, double scale,
                                 ImageOrientation orientation) {
    return fromRgba(pixelWidth, pixelHeight, PixelMemory(rgba.begin(), rgba.end()), scale, orientation);
}

Result<ImagePtr> Image::fromRgba(int pixelWidth, int pixelHeight, PixelMemory rgba, double scale,
                                 ImageOrientation orientation) {
    return fromStored(pixelWidth, pixelHeight, std::move(rgba), PixelForm::Rgba, scale, orientation);
}

// The opaque flag is taken at its word: isOpaque later answers true from the form alone, without
// looking at the pixels.
Result<ImagePtr> Image::fromPremultiplied(int pixelWidth, int pixelHeight, PixelMemory pixels, bool opaque,
                                          double scale) {
    return fromStored(pixelWidth, pixelHeight, std::move(pixels),
                      opaque ? PixelForm::PremultipliedOpaque : PixelForm::Premultiplied, scale, ImageOrientation::Up);
}

// The common end of the factories that already have their pixels. The buffer must match the size
// exactly at four bytes a pixel and is neither padded nor cut.
Result<ImagePtr> Image::fromStored(int pixelWidth, int pixelHeight, PixelMemory pixels, PixelForm form, double scale,
                                   ImageOrientation orientation) {
    if (Status s = checkImageDimensions(pixelWidth, pixelHeight); !s) return s.error();
    if (!validScale(scale)) return imageError(ImageError::InvalidArgument, "image scale must be positive");
    const std::size_t expected = static_cast<std::size_t>(pixelWidth) * static_cast<std::size_t>(pixelHeight) * 4;
    if (pixels.size() != expected) {
        return imageError(ImageError::InvalidArgument, std::string(form == PixelForm::Rgba ? "RGBA" : "pixel") +
                                                           " buffer holds " + std::to_string(pixels.size()) +
                                                           " bytes, expected " + std::to_string(expected));
    }
    auto stored = form == PixelForm::Rgba ? std::make_shared<Pixels>(std::move(pixels))
                                          : std::make_shared<Pixels>(std::move(pixels), form);
    return ImagePtr(std::make_shared<const Image>(Key{}, pixelWidth, pixelHeight, std::move(stored), scale, orientation));
}

// Builds a new picture in the same form as this one, with fill writing its bytes. It suits changes
// that only move whole pixels, which need no conversion and so lose no precision. Both callers in
// this code write every byte of the buffer.
template <typename Fill>
Result<ImagePtr> Image::storedLikeThis(int pixelWidth, int pixelHeight, Fill fill, double scale,
                                       ImageOrientation orientation) const {
    const std::size_t bytes = static_cast<std::size_t>(pixelWidth) * static_cast<std::size_t>(pixelHeight) * 4;
    PixelMemory out(bytes);
    fill(out.data());
    return fromStored(pixelWidth, pixelHeight, std::move(out), pixels_->form, scale, orientation);
}

Result<ImagePtr> Image::fromBgrx(const std::uint8_t* data, int pixelWidth, int pixelHeight, std::size_t bytesPerRow,
                                 double scale) {
    if (Status s = checkImageDimensions(pixelWidth, pixelHeight); !s) return s.error();
    if (!data) return imageError(ImageError::InvalidArgument, "no pixel buffer");
    // Rows may be longer than the picture is wide, and the surplus is skipped. With width 3 and 16
    // bytes per row, the third row starts at byte 32 of the source but at byte 24 of the result.
    if (bytesPerRow < static_cast<std::size_t>(pixelWidth) * 4) {
        return imageError(ImageError::InvalidArgument, "bytes per row " + std::to_string(bytesPerRow) +
                                                           " is less than 4 x width " + std::to_string(pixelWidth));
    }
    PixelMemory out(static_cast<std::size_t>(pixelWidth) * pixelHeight * 4);
    for (int y = 0; y < pixelHeight; ++y) {
        const std::uint8_t* row = data + static_cast<std::size_t>(y) * bytesPerRow;
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * pixelWidth * 4;
        for (int x = 0; x < pixelWidth; ++x) {
            // Blue and red change places. The fourth source byte is not read, and alpha is set to
            // full.
            dst[4 * x + 0] = row[4 * x + 2];
            dst[4 * x + 1] = row[4 * x + 1];
            dst[4 * x + 2] = row[4 * x + 0];
            dst[4 * x + 3] = 255;
        }
    }
    return fromRgba(pixelWidth, pixelHeight, std::move(out), scale);
}

Result<ImagePtr> Image::decode(std::string_view bytes, double scale) {
    if (!validScale(scale)) return imageError(ImageError::InvalidArgument, "image scale must be positive");
    // This error stands when neither signature matches. The kind is judged from the bytes, so a
    // file's name plays no part here.
    Result<DecodedPixels> decoded = imageError(ImageError::InvalidData, "not a PNG or JPEG image");
    if (isPng(bytes)) {
        decoded = decodePngPixels(bytes);
    } else if (isJpeg(bytes)) {
        decoded = decodeJpegPixels(bytes);
    }
    if (!decoded) return decoded.error();
    DecodedPixels& d = decoded.value();
    // The orientation found by the decoder is only recorded on the image; the pixels stay as they
    // were stored.
    return fromRgba(d.width, d.height, std::move(d.rgba), scale, d.orientation);
}

namespace {

// The file's bytes, or its first `limit` bytes when a limit is given. NotFound when there is no regular file there.
Result<std::string> readImageFile(const std::filesystem::path& path, std::size_t limit = 0) {
    // Opened without waiting, so that a pipe planted under the name is refused instead of hanging the reader.
    auto file = openRegularFile(path, kMaxPictureFileLength);
    if (!file) {
        const auto code = file.error().code;
        // These codes are reported as NotFound, so a missing file, a path through something that
        // is no directory and a directory itself look alike to the caller. Other codes become
        // ReadFailed.
        if (code == ENOENT || code == ENOTDIR || code == EINVAL || code == EISDIR)
            return imageError(ImageError::NotFound, "no image file at " + path.string());
        return imageError(ImageError::ReadFailed, file.error().message);
    }
    const std::size_t size = static_cast<std::size_t>(file->size());
    // A limit of 0 means the whole file. A file shorter than the limit gives only the bytes it
    // has.
    auto bytes = file->readAt(0, limit > 0 ? std::min(limit, size) : size);
    if (!bytes) return imageError(ImageError::ReadFailed, bytes.error().message);
    return std::move(bytes->str());
}

}  // namespace

Result<ImagePtr> Image::fromPngFileDecodedOnUse(const std::filesystem::path& path) {
    // Only the header is read now; the file itself is read when the pixels are first used (a screen's pictures that
    // are never drawn cost a few bytes each).
    Result<std::string> head = readImageFile(path, kPngHeaderSize);
    if (!head) return head.error();
    Result<std::pair<int, int>> size = isPng(*head) ? pngHeaderDimensions(*head)
                                                    : imageError(ImageError::InvalidData, "not a PNG image");
    if (!size) {
        Error e = size.error();
        e.message = path.string() + ": " + e.message;
        return e;
    }
    // The maker keeps its own copy of the path and opens the file again on first use, so the file
    // has to be there still. Errors from that later read reach only the log, and the picture is
    // then transparent.
    return madeOnFirstUse(size->first, size->second, scaleFromFileName(path), path.string(),
                          [path]() -> Result<PixelMemory> {
                              Result<std::string> bytes = readImageFile(path);
                              if (!bytes) return bytes.error();
                              Result<DecodedPixels> decoded = decodePngPixels(*bytes);
                              if (!decoded) return decoded.error();
                              return std::move(decoded->rgba);
                          });
}

// The maker has to return straight RGBA of exactly width x height x 4 bytes. Everything that can
// be checked is checked now, because first use has no way to return an error.
Result<ImagePtr> Image::madeOnFirstUse(int pixelWidth, int pixelHeight, double scale, std::string what,
                                       PixelMaker make) {
    if (Status s = checkImageDimensions(pixelWidth, pixelHeight); !s) return s.error();
    if (!validScale(scale)) return imageError(ImageError::InvalidArgument, "image scale must be positive");
    if (!make) return imageError(ImageError::InvalidArgument, "nothing makes the pixels of " + what);
    const std::size_t size = static_cast<std::size_t>(pixelWidth) * static_cast<std::size_t>(pixelHeight) * 4;
    return ImagePtr(std::make_shared<const Image>(Key{}, pixelWidth, pixelHeight,
                                                  std::make_shared<Pixels>(std::move(make), std::move(what), size),
                                                  scale, ImageOrientation::Up));
}

// Reads and decodes at once, so a damaged file is an error here rather than a transparent picture
// later. The path is put in front of the decoder's message, which does not know it.
Result<ImagePtr> Image::fromFile(const std::filesystem::path& path) {
    Result<std::string> bytes = readImageFile(path);
    if (!bytes) return bytes.error();
    Result<ImagePtr> image = decode(*bytes, scaleFromFileName(path));
    if (!image) {
        Error e = image.error();
        e.message = path.string() + ": " + e.message;
        return e;
    }
    return image;
}

// In points, as shown: 200 x 100 pixels at scale 2 measure 100 x 50, or 50 x 100 when the
// orientation is Right.
Size Image::size() const {
    const double w = width_ / scale_, h = height_ / scale_;
    return swapsSides(orientation_) ? Size{h, w} : Size{w, h};
}

// The bytes as stored (straight RGBA, or the drawn form).
std::span<const std::uint8_t> Image::storedBytes() const {
    // Going through rgba() makes the pixels of a picture whose making was put off, so the span is
    // never taken from a buffer still to be filled.
    if (pixels_->form == PixelForm::Rgba) return rgba();
    return pixels_->drawn;
}

// The coordinates count stored pixels, before orientation, and are not checked: x must be in 0 to
// width - 1 and y in 0 to height - 1. In a picture 10 wide, (3, 2) starts at byte (2 * 10 + 3) * 4
// = 92. For a drawn form just this pixel is converted, not the whole picture.
Rgba Image::pixel(int x, int y) const {
    const std::uint8_t* p = storedBytes().data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
    if (pixels_->form == PixelForm::Rgba) return Rgba{p[0], p[1], p[2], p[3]};
    std::uint8_t straight[4];
    drawnToStraight(p, 1, pixels_->form == PixelForm::PremultipliedOpaque, straight);
    return Rgba{straight[0], straight[1], straight[2], straight[3]};
}

bool Image::isOpaque() const {
    if (pixels_->form == PixelForm::PremultipliedOpaque) return true;
    const std::span<const std::uint8_t> pixels = storedBytes();
    if (pixels_->form == PixelForm::Premultiplied) {
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            std::uint32_t p;
            std::memcpy(&p, pixels.data() + i, 4);
            // In this form alpha is the top byte of the pixel read as a native 32-bit word.
            // Copying it out with memcpy avoids alignment and aliasing trouble.
            if (p >> 24 != 255) return false;
        }
        return true;
    }
    for (std::size_t i = 3; i < pixels.size(); i += 4) {
        if (pixels[i] != 255) return false;
    }
    return true;
}

// The copy shares the pixels, so it costs little. Set caps last: withScale, withOrientation,
// upright and cropped build a new image without passing these caps on.
ImagePtr Image::resizableImageWithCapInsets(const EdgeInsets& insets) const {
    auto image = std::make_shared<Image>(Key{}, width_, height_, pixels_, scale_, orientation_);
    // A cap that is negative, no number or endless is no cap.
    const auto cap = [](double value) { return std::isfinite(value) ? std::max(0.0, value) : 0.0; };
    image->capInsets_ = {cap(insets.top), cap(insets.left), cap(insets.bottom), cap(insets.right)};
    return image;
}

ImagePtr Image::stretchableImage(double leftCapWidth, double topCapHeight) const {
    const Size points = size();
    const double left = std::max(0.0, leftCapWidth), top = std::max(0.0, topCapHeight);
    // Leaves one point in the middle to stretch: width 20 with a left cap of 8 gives a right cap
    // of 11. A left cap of 0 means no caps across, so the right one is 0 too. The height works the
    // same way.
    const double right = left > 0 ? std::max(0.0, points.width - left - 1) : 0;
    const double bottom = top > 0 ? std::max(0.0, points.height - top - 1) : 0;
    return resizableImageWithCapInsets({top, left, bottom, right});
}

ImagePtr Image::withScale(double scale) const {
    // An unusable scale is ignored without an error and the present one is kept.
    const double kept = validScale(scale) ? scale : scale_;
    return std::make_shared<const Image>(Key{}, width_, height_, pixels_, kept, orientation_);
}

// Changes only the label that says how to show the pixels. Use upright to move the pixels
// themselves.
ImagePtr Image::withOrientation(ImageOrientation orientation) const {
    return std::make_shared<const Image>(Key{}, width_, height_, pixels_, scale_, orientation);
}

ImagePtr Image::upright() const {
    if (orientation_ == ImageOrientation::Up) return withOrientation(ImageOrientation::Up);
    const int w = width_, h = height_;
    const bool swap = swapsSides(orientation_);
    const int ow = swap ? h : w;
    const int oh = swap ? w : h;
    const std::span<const std::uint8_t> pixels = storedBytes();
    // Each stored pixel (x, y) goes to (u, v) in the result, whose rows are ow wide. For Right, a
    // 3 x 2 picture becomes 2 x 3 and its first pixel lands at u = 1, v = 0, the top right corner:
    // a clockwise quarter turn. Left sends it to u = 0, v = 2, the bottom left.
    auto turn = [&](std::uint8_t* out) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int u = x, v = y;
                switch (orientation_) {
                    case ImageOrientation::Up: break;
                    case ImageOrientation::UpMirrored: u = w - 1 - x; break;
                    case ImageOrientation::Down: u = w - 1 - x; v = h - 1 - y; break;
                    case ImageOrientation::DownMirrored: v = h - 1 - y; break;
                    case ImageOrientation::Left: u = y; v = w - 1 - x; break;
                    case ImageOrientation::Right: u = h - 1 - y; v = x; break;
                    case ImageOrientation::LeftMirrored: u = y; v = x; break;
                    case ImageOrientation::RightMirrored: u = h - 1 - y; v = w - 1 - x; break;
                }
                std::memcpy(out + (static_cast<std::size_t>(v) * ow + u) * 4,
                            pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4, 4);
            }
        }
    };
    // value() has a result to take: the limits treat both sides alike, so swapped sides still
    // pass, and the scale was checked when this image was made.
    return storedLikeThis(ow, oh, turn, scale_, ImageOrientation::Up).value();
}

// The rectangle is in stored pixels, before orientation. Fractions round outward and the result is
// held to the picture: an x range of 1.2 to 3.5 takes columns 1 to 3. The part keeps this image's
// orientation.
Result<ImagePtr> Image::cropped(const Rect& pixelRect) const {
    const Rect r = pixelRect;
    if (!std::isfinite(r.minX()) || !std::isfinite(r.minY()) || !std::isfinite(r.maxX()) ||
        !std::isfinite(r.maxY())) {
        return imageError(ImageError::InvalidArgument, "crop rectangle is not finite");
    }
    const double x0 = std::max(0.0, std::floor(r.minX()));
    const double y0 = std::max(0.0, std::floor(r.minY()));
    const double x1 = std::min(static_cast<double>(width_), std::ceil(r.maxX()));
    const double y1 = std::min(static_cast<double>(height_), std::ceil(r.maxY()));
    // The zero size is tested on the original rectangle because rounding outward would hide it: a
    // zero width at x = 1.5 would become the column from 1 to 2.
    if (r.size.width == 0 || r.size.height == 0 || x1 <= x0 || y1 <= y0) {
        return imageError(ImageError::InvalidArgument, "crop rectangle leaves nothing of the image");
    }
    // The bounds now lie within the picture, so the conversions to int cannot overflow.
    const int cx = static_cast<int>(x0), cy = static_cast<int>(y0);
    const int cw = static_cast<int>(x1) - cx, ch = static_cast<int>(y1) - cy;
    const std::span<const std::uint8_t> pixels = storedBytes();
    auto cut = [&](std::uint8_t* out) {
        for (int y = 0; y < ch; ++y) {
            std::memcpy(out + static_cast<std::size_t>(y) * cw * 4,
                        pixels.data() + (static_cast<std::size_t>(cy + y) * width_ + cx) * 4,
                        static_cast<std::size_t>(cw) * 4);
        }
    };
    return storedLikeThis(cw, ch, cut, scale_, orientation_);
}

Result<Bytes> Image::encodePng() const {
    // The encoder receives only the stored pixels and their size, not the orientation, so the turn
    // has to be made in the pixels first. upright returns an Up image, so this recurses just once.
    if (orientation_ != ImageOrientation::Up) return upright()->encodePng();
    return encodePngPixels(pixels_->stored(width_, height_));
}

Result<Bytes> Image::encodeJpeg(double quality) const {
    if (orientation_ != ImageOrientation::Up) return upright()->encodeJpeg(quality);
    // Clamping would let NaN through, so it is replaced first. Any infinite quality, even a
    // negative one, becomes 1 as well.
    if (!std::isfinite(quality)) quality = 1;
    return encodeJpegPixels(pixels_->stored(width_, height_), std::clamp(quality, 0.0, 1.0));
}

namespace {

bool isPngName(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // The character is taken as unsigned because tolower is undefined for negative values, which
    // bytes outside ASCII can have.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png";
}

}  // namespace

Result<ImagePtr> imageNamed(const std::filesystem::path& folder, std::string_view name, double screenScale) {
    if (name.empty()) return imageError(ImageError::NotFound, "no image name");
    std::filesystem::path given(name);
    std::string ext = given.extension().string();
    std::string base(name);
    if (ext.empty()) {
        ext = ".png";
    } else {
        base.resize(base.size() - ext.size());
    }
    std::vector<std::string> candidates;
    // A name that already carries a scale mark is taken literally, with no other scales tried.
    if (scaleFromFileName(std::filesystem::path(base + ext)) != 1) {
        candidates.push_back(base + ext);
    } else {
        const int screen = screenScale >= 2.5 ? 3 : screenScale >= 1.5 ? 2 : 1;
        auto file = [&](int s) { return s == 1 ? base + ext : base + "@" + std::to_string(s) + "x" + ext; };
        // The screen's own scale, then lower scales from the highest down, then higher ones.
        candidates.push_back(file(screen));
        for (int s = screen - 1; s >= 1; --s) candidates.push_back(file(s));
        for (int s = screen + 1; s <= 3; ++s) candidates.push_back(file(s));
    }
    for (const std::string& candidate : candidates) {
        std::filesystem::path path = folder / candidate;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A picture that is still in use somewhere is shared rather than decoded again (images never change); the
        // key holds the file's identity and time, so a replaced file is decoded anew.
        static std::mutex mutex;
        static std::map<std::string, std::weak_ptr<const Image>> decoded;
        const std::string key = path.string() + '\n' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) +
                                ':' + std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec);
        {
            std::lock_guard lock(mutex);
            // Looking up a new key leaves an empty entry, which is filled below if loading
            // succeeds and otherwise goes in a later sweep. The lock is not held while loading, so
            // two threads may both load the same file; the later one's entry stays.
            if (auto alive = decoded[key].lock()) return alive;
        }
        // A .png name requires PNG content and puts decoding off until first use; other names are
        // decoded now, by content.
        Result<ImagePtr> image = isPngName(path) ? Image::fromPngFileDecodedOnUse(path) : Image::fromFile(path);
        if (image) {
            std::lock_guard lock(mutex);
            static std::size_t stored = 0;
            if (++stored % 64 == 0) {  // forget the pictures nobody holds any more
                for (auto it = decoded.begin(); it != decoded.end();) it = it->second.expired() ? decoded.erase(it) : ++it;
            }
            // Only a weak pointer is kept, so the map does not keep a picture alive once its users
            // let go.
            decoded[key] = *image;
        }
        // The first regular file found decides the outcome: if it cannot be loaded, its error is
        // returned and the remaining scales are not tried.
        return image;
    }
    return imageError(ImageError::NotFound, "no image named \"" + std::string(name) + "\" in " + folder.string());
}

}  // namespace platform
