#pragma once
// Immutable bitmap images.
//
// Pixels are stored in one of two forms (PixelForm), rows from top to bottom with no padding (4 × pixel width bytes
// per row): as RGBA, 8 bits per component, NOT premultiplied (straight alpha), which is what files decode to; or as a
// bitmap context draws them (a picture taken from a context keeps its pixels as they were drawn, so that taking it
// costs no pass over it): 32-bit words in the machine's byte order, alpha in the top 8 bits and the colours
// multiplied by it, or for an opaque context no alpha at all. Whatever the form, rgba() and pixel() answer straight
// RGBA, drawing reads the drawn form as it is, and the encoders convert a row at a time. An image has a scale (1, 2 or 3: pixels per point) and an orientation
// that says how the stored pixels are to be turned for display. The stored pixels are never turned: size() and
// drawing apply the orientation, pixel() and pixelWidth() see the pixels as stored, and the encoders write the picture
// as it is seen (orientation applied), so the files they make need no orientation tag.
//
// Images are shared as ImagePtr (std::shared_ptr<const Image>) and never change after they are made.
//
// Errors have the domain kImageErrorDomain and one of the ImageError codes.

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/graphics/geometry.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

inline constexpr const char* kImageErrorDomain = "Image";

enum class ImageError {
    InvalidArgument = 1,  // a size, scale, rectangle or buffer that cannot make an image
    InvalidData = 2,      // bytes that are not a PNG or JPEG image, or a damaged one
    NotFound = 3,         // no such file
    ReadFailed = 4,       // the file exists but cannot be read
    EncodeFailed = 5,     // the encoder refused the picture
    TooLarge = 6,         // more than kMaxImagePixels pixels, or a side longer than kMaxImageSide
};

// Limits that keep a damaged or hostile file from asking for gigabytes.
inline constexpr int kMaxImageSide = 16384;
inline constexpr std::int64_t kMaxImagePixels = 64LL * 1024 * 1024;

// How the stored pixels are turned for display. The mirrored forms flip the stored pixels left to right first and then
// turn them as their plain form does. (These are the eight orientations a camera file can carry.)
enum class ImageOrientation {
    Up,             // as stored
    Down,           // turned 180°
    Left,           // turned 90° counter-clockwise
    Right,          // turned 90° clockwise
    UpMirrored,
    DownMirrored,
    LeftMirrored,
    RightMirrored,
};

// How an image's pixels are stored (see the top of this file).
enum class PixelForm {
    Rgba,                 // straight RGBA bytes
    Premultiplied,        // 32-bit words, premultiplied, alpha in the top 8 bits (as a bitmap context draws)
    PremultipliedOpaque,  // the same without alpha: the top 8 bits mean nothing, every pixel is opaque
};

// Memory for pixels whose new bytes are left as they are (not zeroed): a bitmap context clears it when a drawing
// first needs it cleared, and not at all when a whole picture is laid onto it (BitmapContext).
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    UninitializedAllocator() noexcept = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* at, Arguments&&... arguments) {
        ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
    }
};
using PixelMemory = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

class Image;
using ImagePtr = std::shared_ptr<const Image>;

class Image {
public:
    // From straight-alpha RGBA pixels (4 × width × height bytes), taken over, or copied from bytes elsewhere.
    static Result<ImagePtr> fromRgba(int pixelWidth, int pixelHeight, PixelMemory rgba, double scale = 1,
                                     ImageOrientation orientation = ImageOrientation::Up);
    static Result<ImagePtr> fromRgba(int pixelWidth, int pixelHeight, std::span<const std::uint8_t> rgba,
                                     double scale = 1, ImageOrientation orientation = ImageOrientation::Up);
    // From pixels in a drawn form (PixelForm::Premultiplied, or PremultipliedOpaque when `opaque`), 4 × width ×
    // height bytes, taken over as they are.
    static Result<ImagePtr> fromPremultiplied(int pixelWidth, int pixelHeight, PixelMemory pixels, bool opaque,
                                              double scale = 1);
    // From 32-bit pixels whose bytes are blue, green, red and an ignored fourth byte; rows `bytesPerRow` apart
    // (at least 4 × width). The image is opaque.
    static Result<ImagePtr> fromBgrx(const std::uint8_t* data, int pixelWidth, int pixelHeight,
                                     std::size_t bytesPerRow, double scale = 1);

    // PNG or JPEG bytes (told apart by their signature). A JPEG's orientation tag becomes the image's orientation.
    static Result<ImagePtr> decode(std::string_view bytes, double scale = 1);
    static Result<ImagePtr> decode(const Bytes& bytes, double scale = 1) { return decode(bytes.view(), scale); }
    // A PNG or JPEG file. The scale comes from the file name: "x@2x.png" is scale 2, "x@3x.png" scale 3, else 1.
    static Result<ImagePtr> fromFile(const std::filesystem::path& path);

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    double scale() const { return scale_; }
    ImageOrientation orientation() const { return orientation_; }
    // Size in points as displayed: pixels / scale, width and height swapped for the Left and Right orientations.
    Size size() const;

    // The stored pixel at (x, y), in straight RGBA; x and y must be inside the image.
    Rgba pixel(int x, int y) const;
    // The stored pixels in straight RGBA. A picture looked up by name is decoded here, at the first use of its pixels
    // (its first drawing), not when it is looked up; one whose file turns out damaged then is transparent, and logged.
    // A picture in a drawn form is converted here, once, the first time it is asked for (and then holds both).
    const PixelMemory& rgba() const;
    // The form the pixels are stored in, and for a drawn form (not PixelForm::Rgba) the pixels as drawn (empty for
    // PixelForm::Rgba).
    PixelForm pixelForm() const;
    std::span<const std::uint8_t> drawnPixels() const;
    // The drawn pixel memory of `image` when this is the last reference to it and to its pixels (no copy with other
    // insets, scale or orientation lives), for a new drawing of the same size to reuse; else nothing. The image is
    // gone afterwards either way.
    static PixelMemory reclaimDrawnPixels(ImagePtr image);
    // True when every pixel has alpha 255.
    bool isOpaque() const;

    // Cap insets (points): the edges that keep their size when the image is drawn into a larger or smaller rectangle;
    // the middle stretches (nine-slice drawing, BitmapContext::drawImage). None by default: the whole image stretches.
    const EdgeInsets& capInsets() const { return capInsets_; }
    bool hasCapInsets() const { return capInsets_ != EdgeInsets{}; }
    // The same pixels with those cap insets (negative, NaN and endless values count as 0).
    ImagePtr resizableImageWithCapInsets(const EdgeInsets& insets) const;
    // The classic form: a left cap of `leftCapWidth` points and a top cap of `topCapHeight`; the right and bottom caps
    // are what is left after a one-point middle (0 where the matching left or top cap is 0, so that direction
    // stretches whole).
    ImagePtr stretchableImage(double leftCapWidth, double topCapHeight) const;

    // The same pixels with another scale or orientation.
    ImagePtr withScale(double scale) const;
    ImagePtr withOrientation(ImageOrientation orientation) const;
    // The picture as it is seen: orientation applied, orientation Up, same scale.
    ImagePtr upright() const;

    // The part of the stored pixels inside the rectangle (pixel coordinates; fractional edges move outwards), clamped
    // to the image; same scale and orientation. A rectangle that leaves nothing is an InvalidArgument error.
    Result<ImagePtr> cropped(const Rect& pixelRect) const;

    // PNG with alpha, orientation applied. The file is the same whichever form the pixels are stored in.
    Result<Bytes> encodePng() const;
    // JPEG at a quality from 0 (smallest) to 1 (best), orientation applied. JPEG has no alpha: colours are laid over
    // black (a transparent pixel becomes black).
    Result<Bytes> encodeJpeg(double quality) const;

    // The PNG file's picture, its size read from the file's header and its pixels decoded at their first use
    // (rgba()). InvalidData when the file is not a PNG; NotFound, ReadFailed and TooLarge as fromFile.
    static Result<ImagePtr> fromPngFileDecodedOnUse(const std::filesystem::path& path);
    // A picture of the given size whose pixels `make` makes at their first use (rgba()), once, on whichever thread
    // asks first. When it fails, or makes a buffer of another size, the picture is transparent and the failure is
    // logged with `what`. InvalidArgument for a size or scale that cannot make an image.
    using PixelMaker = std::function<Result<PixelMemory>()>;
    static Result<ImagePtr> madeOnFirstUse(int pixelWidth, int pixelHeight, double scale, std::string what,
                                           PixelMaker make);

    struct Pixels;  // the pixels, or the PNG they are decoded from at their first use; shared by the image's copies

private:
    struct Key {
        explicit Key() = default;
    };

public:
    // Only for the factory functions (std::make_shared needs it public; the key keeps everyone else out).
    Image(Key, int width, int height, std::shared_ptr<Pixels> pixels, double scale, ImageOrientation orientation);

private:
    // From pixels stored in `form`, checked against the size.
    static Result<ImagePtr> fromStored(int pixelWidth, int pixelHeight, PixelMemory pixels, PixelForm form,
                                       double scale, ImageOrientation orientation);
    // A picture of this one's form, its `bytes` stored bytes written by `fill`.
    template <typename Fill>
    Result<ImagePtr> storedLikeThis(int pixelWidth, int pixelHeight, Fill fill, double scale,
                                    ImageOrientation orientation) const;
    std::span<const std::uint8_t> storedBytes() const;

    int width_;
    int height_;
    std::shared_ptr<Pixels> pixels_;
    double scale_;
    ImageOrientation orientation_;
    EdgeInsets capInsets_;
};

// The bundle lookup of a named image: `name` may carry an extension (".png" when it has none). A PNG is decoded
// at the first use of its pixels (Image::fromPngFileDecodedOnUse), a JPEG at once. On a screen of scale 2
// "x" finds "x@2x.png" first, then "x.png", then "x@3x.png"; on scale 1 "x.png", "x@2x.png", "x@3x.png"; on scale 3
// "x@3x.png", "x@2x.png", "x.png". The image's scale is the scale of the file found. A name already ending in "@2x"
// is looked up as it is. NotFound when no candidate exists.
Result<ImagePtr> imageNamed(const std::filesystem::path& folder, std::string_view name, double screenScale);

}  // namespace platform
