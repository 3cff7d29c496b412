/*
 * Turns already drawn pictures into two kinds of file held in memory, an animated GIF and a
 * one-page PDF. Both encoders work the same way: the library hands finished bytes to a callback,
 * which appends them to a local std::string, and that string becomes the returned Bytes once the
 * library has closed its output without an error. The string therefore has to outlive the
 * library's handle. Library errors are turned into an Error whose message starts with the format's
 * name.
 */
#include "tools/bundle_art/sample_files.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gif_lib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace bundle_art {

using platform::Bytes;
using platform::Error;
using platform::ImagePtr;
using platform::Result;

namespace {

Error failure(std::int64_t code, std::string message) { return Error{"bundle_art", code, std::move(message)}; }

// giflib's write callback. UserData is the string given to EGifOpen, and returning the full length
// tells giflib that nothing was cut short.
int appendGif(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), std::size_t(length));
    return length;
}

// GifErrorString gives null for a code it does not know, hence the substitute text.
Error gifFailure(int code) {
    const char* text = GifErrorString(code);
    return failure(code, std::string("GIF: ") + (text ? text : "unknown error"));
}

}  // namespace

Result<Bytes> encodeAnimatedGif(const std::vector<ImagePtr>& frames, int delay) {
    if (frames.empty() || !frames[0]) return failure(1, "an animation needs frames");
    const int w = frames[0]->pixelWidth(), h = frames[0]->pixelHeight();
    const std::size_t n = std::size_t(w) * std::size_t(h);
    // Every frame's pixels one below the other, so one colour table is chosen for all of them.
    std::vector<GifByteType> red(n * frames.size()), green(red.size()), blue(red.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (!frames[f] || frames[f]->pixelWidth() != w || frames[f]->pixelHeight() != h)
            return failure(1, "the frames of an animation differ in size");
        const auto& rgba = frames[f]->rgba();
        for (std::size_t p = 0; p < n; ++p) {
            // With frames of 100 pixels, pixel 5 of frame 1 is read from rgba[20] to rgba[22] and
            // lands at index 105. Alpha is dropped.
            red[f * n + p] = rgba[4 * p];
            green[f * n + p] = rgba[4 * p + 1];
            blue[f * n + p] = rgba[4 * p + 2];
        }
    }
    // GifMakeMapObject accepts only a power of two.
    constexpr int kColors = 128;
    // The quantizer takes the wanted number of colours here and writes back the number it used,
    // which can be smaller. The table keeps its kColors entries either way.
    int colors = kColors;
    std::vector<GifColorType> table(kColors);
    std::vector<GifByteType> indices(red.size());
    if (GifQuantizeBuffer(unsigned(w), unsigned(h * int(frames.size())), &colors, red.data(), green.data(), blue.data(),
                          indices.data(), table.data()) == GIF_ERROR)
        return failure(1, "GIF: cannot choose the colours");

    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendGif, &error);
    if (!gif) return gifFailure(error);
    // Selects GIF89a, the version that defines the extensions written below. It must precede the
    // screen descriptor, because that call writes the file's header.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(kColors, table.data());
    bool ok = map && EGifPutScreenDesc(gif, w, h, 8, 0, map) != GIF_ERROR;  // the file keeps a copy of the table
    GifFreeMapObject(map);
    // Loops for ever (the application extension that players read for the loop count, 0 meaning for ever).
    static const GifByteType kLoopName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block id 1, then the loop count as two bytes, low byte first.
    static const GifByteType kLoopForever[] = {1, 0, 0};
    // From here on ok short-circuits, so the first failed write skips the later ones and control
    // still reaches the close below.
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
         EGifPutExtensionBlock(gif, sizeof kLoopName, kLoopName) != GIF_ERROR &&
         EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever) != GIF_ERROR &&
         EGifPutExtensionTrailer(gif) != GIF_ERROR;
    for (std::size_t f = 0; ok && f < frames.size(); ++f) {
        // A frame can stay in place when its time is up, because the next one covers the whole
        // screen with no transparent colour.
        GraphicsControlBlock control{DISPOSE_DO_NOT, false, delay, NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        // A graphics control extension applies to the image after it, so it goes first. The null
        // colour map makes the frame use the shared table, and its n indices go out in one call as
        // the image is not interlaced.
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) != GIF_ERROR &&
             EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) != GIF_ERROR &&
             EGifPutLine(gif, indices.data() + f * n, int(n)) != GIF_ERROR;
    }
    // Closing frees gif, so its error code is taken first.
    const int failed = ok ? 0 : gif->Error;
    // Closing also writes the end of the file, so a failure here spoils an otherwise good GIF. An
    // earlier failure takes precedence.
    if (EGifCloseFile(gif, &error) == GIF_ERROR && ok) return gifFailure(error);
    if (!ok) return gifFailure(failed);
    return Bytes(std::move(out));
}

namespace {

cairo_status_t appendPdf(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Only the corners are drawn: cairo_arc joins each arc to the previous point with a straight line,
// which makes the sides. The new sub-path keeps the first arc from being joined to an older point.
void roundedSquare(cairo_t* cr, double x, double y, double side, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + side - r, y + r, r, -std::numbers::pi / 2, 0);
    cairo_arc(cr, x + side - r, y + side - r, r, 0, std::numbers::pi / 2);
    cairo_arc(cr, x + r, y + side - r, r, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 1.5 * std::numbers::pi);
    cairo_close_path(cr);
}

// Centres by the advance width: a text 100 wide around 149 starts at 99.
void centredText(cairo_t* cr, const std::string& text, double middle, double baseline) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, middle - extents.x_advance / 2, baseline);
    cairo_show_text(cr, text.c_str());
}

// The picture's pixels as a cairo image, its JPEG attached for the document to embed as it is.
cairo_surface_t* pictureSurface(const ImagePtr& picture, const Bytes& jpeg) {
    const int w = picture->pixelWidth(), h = picture->pixelHeight();
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    // The failed surface is returned as it is. Using it as a source puts the drawing context into
    // an error state, which documentPdf reports.
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return image;
    cairo_surface_flush(image);
    unsigned char* rows = cairo_image_surface_get_data(image);
    // Rows may be padded, so they are addressed by stride rather than by w * 4.
    const int stride = cairo_image_surface_get_stride(image);
    const auto& rgba = picture->rgba();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            // RGB24 is a 32-bit number in the machine's byte order, so red 0x2f, green 0x7f, blue
            // 0xe0 becomes 0xFF2F7FE0, copied whole.
            const std::uint32_t pixel = 0xFF000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
            std::memcpy(rows + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 4, &pixel, 4);
        }
    }
    // Tells cairo that the pixels were changed directly. The JPEG is attached afterwards, to the
    // finished image.
    cairo_surface_mark_dirty(image);
    // The JPEG outlives the surface (the caller keeps it), so cairo needs no copy and nothing to free.
    cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG, jpeg.data(), jpeg.size(), nullptr, nullptr);
    return image;
}

}  // namespace

Result<Bytes> documentPdf(const std::string& title, const ImagePtr& picture, const std::vector<std::string>& lines) {
    if (!picture) return failure(1, "a document needs its picture");
    // This must stay alive until the PDF surface is finished, since the image surface only borrows
    // its bytes.
    auto jpeg = picture->encodeJpeg(0.85);
    if (!jpeg) return jpeg.error();
    // A6 portrait, in points.
    constexpr double kWidth = 298, kHeight = 420, kBand = 64, kPictureSide = 180, kPictureTop = 88;
    std::string out;
    cairo_surface_t* image = pictureSurface(picture, *jpeg);
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendPdf, &out, kWidth, kHeight);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "2014-01-01T00:00:00");
    cairo_t* cr = cairo_create(surface);

    cairo_set_source_rgb(cr, 0.976, 0.969, 0.953);  // the paper
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0x2f / 255.0, 0x7f / 255.0, 0xe0 / 255.0);  // the band, in the application's blue
    cairo_rectangle(cr, 0, 0, kWidth, kBand);
    cairo_fill(cr);
    // The one font family the project installs (as every text the platform draws).
    cairo_select_font_face(cr, "WenQuanYi Micro Hei", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 28);
    cairo_set_source_rgb(cr, 1, 1, 1);
    centredText(cr, title, kWidth / 2, kBand / 2 + 10);

    const double left = (kWidth - kPictureSide) / 2;
    // The save and restore confine the clip, the shift and the scale to the picture.
    cairo_save(cr);
    roundedSquare(cr, left, kPictureTop, kPictureSide, 16);
    cairo_clip(cr);
    cairo_translate(cr, left, kPictureTop);
    // Each axis is scaled on its own to fill the square: a picture 360 pixels wide gets a factor
    // of 0.5.
    cairo_scale(cr, kPictureSide / picture->pixelWidth(), kPictureSide / picture->pixelHeight());
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    // The clip consumed the first path, so the outline is built again. It is stroked outside the
    // clip, which would otherwise hide the outer half of the line.
    roundedSquare(cr, left, kPictureTop, kPictureSide, 16);
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgb(cr, 0x2f / 255.0, 0x7f / 255.0, 0xe0 / 255.0);
    cairo_stroke(cr);

    cairo_set_font_size(cr, 13);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    // The first baseline is 88 + 180 + 36 = 304 and the next 326. The sixth, at 414, is the last
    // one above the page's bottom edge at 420.
    double baseline = kPictureTop + kPictureSide + 36;
    for (const std::string& line : lines) {
        centredText(cr, line, kWidth / 2, baseline);
        baseline += 22;
    }
    cairo_show_page(cr);

    // The context's status has to be read before it is destroyed. Finishing the surface then
    // writes the remaining output through appendPdf, so its own status is read only after that.
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t written = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    cairo_surface_destroy(image);
    // A drawing error is reported ahead of a writing error.
    if (drawn != CAIRO_STATUS_SUCCESS || written != CAIRO_STATUS_SUCCESS)
        return failure(2, std::string("PDF: ") + cairo_status_to_string(drawn != CAIRO_STATUS_SUCCESS ? drawn : written));
    return Bytes(std::move(out));
}

}  // namespace bundle_art
