#include "platform/graphics/image_codec.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <jpeglib.h>

namespace platform {

namespace {

Error imageError(ImageError code, std::string message) {
    return Error{kImageErrorDomain, static_cast<std::int64_t>(code), std::move(message)};
}

// ---- PNG (libpng's simplified interface, which reports errors instead of jumping) ----

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// ---- JPEG ----
// libjpeg reports fatal errors through a callback that must not return; it jumps back to the setjmp in the
// functions below. Those functions hold no C++ objects with destructors, so the jump skips nothing.

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void onJpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (a file cut short, extra bytes) are not printed; the decoder carries on as libjpeg does.
extern "C" void onJpegMessage(j_common_ptr) {}

constexpr long kJpegMaxMemory = 512L * 1024 * 1024;

// Reads the orientation tag (0x0112) of IFD0 from an Exif APP1 payload ("Exif\0\0" + TIFF data). 1 when absent.
int exifOrientation(const unsigned char* data, std::size_t size) {
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const unsigned char* tiff = data + 6;
    const std::size_t n = size - 6;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        little = true;
    } else if (tiff[0] == 'M' && tiff[1] == 'M') {
        little = false;
    } else {
        return 1;
    }
    auto u16 = [&](std::size_t at) -> unsigned {
        return little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? std::uint32_t(tiff[at]) | (std::uint32_t(tiff[at + 1]) << 8) |
                            (std::uint32_t(tiff[at + 2]) << 16) | (std::uint32_t(tiff[at + 3]) << 24)
                      : (std::uint32_t(tiff[at]) << 24) | (std::uint32_t(tiff[at + 1]) << 16) |
                            (std::uint32_t(tiff[at + 2]) << 8) | std::uint32_t(tiff[at + 3]);
    };
    if (u16(2) != 42) return 1;
    const std::uint32_t ifd = u32(4);
    if (ifd > n || n - ifd < 2) return 1;
    const unsigned count = u16(ifd);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
        if (entry + 12 > n) return 1;
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {  // SHORT
            const unsigned v = u16(entry + 8);
            return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
        }
    }
    return 1;
}

ImageOrientation orientationFromExif(int v) {
    switch (v) {
        case 2: return ImageOrientation::UpMirrored;
        case 3: return ImageOrientation::Down;
        case 4: return ImageOrientation::DownMirrored;
        case 5: return ImageOrientation::LeftMirrored;
        case 6: return ImageOrientation::Right;
        case 7: return ImageOrientation::RightMirrored;
        case 8: return ImageOrientation::Left;
        default: return ImageOrientation::Up;
    }
}

enum class JpegStep { Done, Failed, TooLarge, Unsupported, NoMemory };

// Header pass and, when `pixels` is set, the full decode into 4 × width × height bytes of RGBA.
struct JpegDecodeJob {
    const unsigned char* data;
    unsigned long size;
    PixelMemory* pixels;
    int width;
    int height;
    int orientation;
    char message[JMSG_LENGTH_MAX];
};

JpegStep runJpegDecode(JpegDecodeJob* job) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onJpegError;
    err.pub.output_message = onJpegMessage;
    err.message[0] = '\0';
    if (setjmp(err.jump)) {
        std::memcpy(job->message, err.message, sizeof job->message);
        jpeg_destroy_decompress(&cinfo);
        return JpegStep::Failed;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kJpegMaxMemory;
    jpeg_mem_src(&cinfo, job->data, job->size);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    job->width = static_cast<int>(cinfo.image_width);
    job->height = static_cast<int>(cinfo.image_height);
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1) {
            job->orientation = exifOrientation(m->data, m->data_length);
            break;
        }
    }
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return JpegStep::Unsupported;
    }
    const std::int64_t w = cinfo.image_width, h = cinfo.image_height;  // no objects with destructors here
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels) {
        jpeg_destroy_decompress(&cinfo);
        return JpegStep::TooLarge;
    }
    if (!job->pixels) {
        jpeg_destroy_decompress(&cinfo);
        return JpegStep::Done;
    }
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * 4;
    if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height ||
        job->pixels->size() != stride * cinfo.output_height) {
        jpeg_destroy_decompress(&cinfo);
        return JpegStep::Failed;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = job->pixels->data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return JpegStep::Done;
}

struct JpegEncodeJob {
    const StoredPixels* pixels;
    unsigned char* row;  // 3 × width bytes: the row being written
    int quality;         // 1...100
    unsigned char* out;
    unsigned long outSize;
    char message[JMSG_LENGTH_MAX];
};

// Row y of the picture laid over black, as RGB bytes. From straight RGBA the colours are multiplied by alpha; a drawn
// pixel already holds them so (its colours are at most its alpha in a proper premultiplied pixel; min keeps any other
// as its straight form would have given it).
void overBlackRow(const StoredPixels& pixels, int y, unsigned char* rgb) {
    const std::uint8_t* src = pixels.data + static_cast<std::size_t>(y) * pixels.width * 4;
    if (pixels.form == PixelForm::Rgba) {
        for (int x = 0; x < pixels.width; ++x, src += 4, rgb += 3) {
            const unsigned a = src[3];
            for (int c = 0; c < 3; ++c) rgb[c] = static_cast<unsigned char>((src[c] * a + 127) / 255);
        }
        return;
    }
    const bool opaque = pixels.form == PixelForm::PremultipliedOpaque;
    for (int x = 0; x < pixels.width; ++x, src += 4, rgb += 3) {
        std::uint32_t p;
        std::memcpy(&p, src, 4);
        const std::uint32_t a = opaque ? 255 : p >> 24;
        rgb[0] = static_cast<unsigned char>(std::min<std::uint32_t>((p >> 16) & 0xFF, a));
        rgb[1] = static_cast<unsigned char>(std::min<std::uint32_t>((p >> 8) & 0xFF, a));
        rgb[2] = static_cast<unsigned char>(std::min<std::uint32_t>(p & 0xFF, a));
    }
}

bool runJpegEncode(JpegEncodeJob* job) {
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onJpegError;
    err.pub.output_message = onJpegMessage;
    err.message[0] = '\0';
    job->out = nullptr;
    job->outSize = 0;
    if (setjmp(err.jump)) {
        std::memcpy(job->message, err.message, sizeof job->message);
        jpeg_destroy_compress(&cinfo);
        std::free(job->out);
        job->out = nullptr;
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &job->out, &job->outSize);
    cinfo.image_width = static_cast<JDIMENSION>(job->pixels->width);
    cinfo.image_height = static_cast<JDIMENSION>(job->pixels->height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job->quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        overBlackRow(*job->pixels, static_cast<int>(cinfo.next_scanline), job->row);
        JSAMPROW row = job->row;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---- PNG writing (libpng's full interface, so that the picture is converted a row at a time) ----
// libpng reports fatal errors through a callback that must not return; it jumps back to the setjmp in runPngWrite,
// which holds no C++ objects with destructors.

struct PngWriteJob {
    const StoredPixels* pixels;
    std::uint8_t* row;  // 4 × width bytes: a converted row
    std::string* out;
    char message[256];
};

extern "C" void onPngError(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngWriteJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

extern "C" void onPngWarning(png_structp, png_const_charp) {}

extern "C" void onPngWrite(png_structp png, png_bytep data, std::size_t length) {
    auto* job = static_cast<PngWriteJob*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        job->out->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) png_error(png, "no memory for the PNG");
}

extern "C" void onPngFlush(png_structp) {}

// The chunks libpng's simplified writer gives 8-bit RGBA (the header, an sRGB chunk, the picture data, the end), so
// a picture makes the same file as it always has.
bool runPngWrite(PngWriteJob* job) {
    job->message[0] = '\0';
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, onPngError, onPngWarning);
    if (!png) {
        std::snprintf(job->message, sizeof job->message, "no memory for the PNG writer");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(job->message, sizeof job->message, "no memory for the PNG writer");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const StoredPixels& pixels = *job->pixels;
    png_set_write_fn(png, job, onPngWrite, onPngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.width), static_cast<png_uint_32>(pixels.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(pixels.width) * 4;
    for (int y = 0; y < pixels.height; ++y) {
        const std::uint8_t* stored = pixels.data + stride * static_cast<std::size_t>(y);
        if (pixels.form == PixelForm::Rgba) {
            png_write_row(png, stored);
        } else {
            drawnToStraight(stored, static_cast<std::size_t>(pixels.width),
                            pixels.form == PixelForm::PremultipliedOpaque, job->row);
            png_write_row(png, job->row);
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool isPng(std::string_view bytes) {
    return bytes.size() >= sizeof kPngSignature && std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0;
}

bool isJpeg(std::string_view bytes) {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

namespace {

// Reads the PNG's header (everything before its picture data) into `image` and checks its size. On an error
// nothing is left to free.
Status beginPngRead(png_image& image, std::string_view bytes) {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return imageError(ImageError::InvalidData, std::string("damaged PNG: ") + image.message);
    }
    if (Status s = checkImageDimensions(image.width, image.height); !s) {
        png_image_free(&image);
        return s.error();
    }
    return {};
}

}  // namespace

Result<std::pair<int, int>> pngHeaderDimensions(std::string_view head) {
    auto invalid = [](const char* why) { return imageError(ImageError::InvalidData, std::string("damaged PNG: ") + why); };
    if (head.size() < kPngHeaderSize || !isPng(head)) return invalid("no PNG header");
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(head[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(head[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(head[at + 2])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(head[at + 3]));
    };
    // Length 13, "IHDR", width, height, bit depth, colour type, compression, filter, interlace, check value.
    if (u32(8) != 13 || head.substr(12, 4) != "IHDR") return invalid("the first chunk is not the image header");
    const auto* typeAndData = reinterpret_cast<const Bytef*>(head.data() + 12);
    if (static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), typeAndData, 17)) != u32(29))
        return invalid("the image header's check value is wrong");
    const std::uint32_t width = u32(16), height = u32(20);
    const int depth = static_cast<unsigned char>(head[24]), colour = static_cast<unsigned char>(head[25]);
    const bool depthFits = [&] {
        switch (colour) {
            case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
            case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
            case 2: case 4: case 6: return depth == 8 || depth == 16;
            default: return false;
        }
    }();
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || !depthFits || head[26] != 0 ||
        head[27] != 0 || static_cast<unsigned char>(head[28]) > 1)
        return invalid("the image header is not valid");
    if (Status s = checkImageDimensions(width, height); !s) return s.error();
    return std::pair<int, int>{static_cast<int>(width), static_cast<int>(height)};
}

Result<DecodedPixels> decodePngPixels(std::string_view bytes) {
    png_image image;
    if (Status s = beginPngRead(image, bytes); !s) return s.error();
    image.format = PNG_FORMAT_RGBA;
    DecodedPixels out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    try {
        out.rgba.resize(PNG_IMAGE_SIZE(image));
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return imageError(ImageError::TooLarge, "no memory for the PNG's pixels");
    }
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        return imageError(ImageError::InvalidData, std::string("damaged PNG: ") + image.message);
    }
    return out;
}

Result<DecodedPixels> decodeJpegPixels(std::string_view bytes) {
    JpegDecodeJob job{};
    job.data = reinterpret_cast<const unsigned char*>(bytes.data());
    job.size = static_cast<unsigned long>(bytes.size());
    job.orientation = 1;
    auto fail = [&](JpegStep step) -> Error {
        switch (step) {
            case JpegStep::TooLarge:
                return imageError(ImageError::TooLarge, "JPEG of " + std::to_string(job.width) + " x " +
                                                            std::to_string(job.height) + " pixels is too large");
            case JpegStep::Unsupported:
                return imageError(ImageError::InvalidData, "JPEG in CMYK colours is not supported");
            case JpegStep::NoMemory: return imageError(ImageError::TooLarge, "no memory for the JPEG's pixels");
            default: return imageError(ImageError::InvalidData, std::string("damaged JPEG: ") + job.message);
        }
    };
    // First the header, to learn the size; then the pixels into a buffer of that size.
    if (JpegStep step = runJpegDecode(&job); step != JpegStep::Done) return fail(step);
    PixelMemory pixels;
    try {
        pixels.resize(static_cast<std::size_t>(job.width) * job.height * 4);
    } catch (const std::bad_alloc&) {
        return fail(JpegStep::NoMemory);
    }
    job.pixels = &pixels;
    if (JpegStep step = runJpegDecode(&job); step != JpegStep::Done) return fail(step);
    DecodedPixels out;
    out.width = job.width;
    out.height = job.height;
    out.rgba = std::move(pixels);
    out.orientation = orientationFromExif(job.orientation);
    return out;
}

void drawnToStraight(const std::uint8_t* drawn, std::size_t count, bool opaque, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i, drawn += 4, out += 4) {
        std::uint32_t p;
        std::memcpy(&p, drawn, 4);
        const std::uint32_t a = opaque ? 255 : p >> 24;
        std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (a == 0) {
            r = g = b = 0;
        } else if (a < 255) {  // undo premultiplication
            r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
            g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
            b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
        }
        out[0] = static_cast<std::uint8_t>(r);
        out[1] = static_cast<std::uint8_t>(g);
        out[2] = static_cast<std::uint8_t>(b);
        out[3] = static_cast<std::uint8_t>(a);
    }
}

Result<Bytes> encodePngPixels(const StoredPixels& pixels) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(pixels.width) * 4);
    std::string out;
    PngWriteJob job{};
    job.pixels = &pixels;
    job.row = row.data();
    job.out = &out;
    if (!runPngWrite(&job)) {
        return imageError(ImageError::EncodeFailed, std::string("PNG encoding failed: ") + job.message);
    }
    return Bytes(std::move(out));
}

Result<Bytes> encodeJpegPixels(const StoredPixels& pixels, double quality) {
    std::vector<unsigned char> row(static_cast<std::size_t>(pixels.width) * 3);
    JpegEncodeJob job{};
    job.pixels = &pixels;
    job.row = row.data();
    job.quality = std::max(1, static_cast<int>(std::lround(quality * 100)));
    if (!runJpegEncode(&job)) {
        return imageError(ImageError::EncodeFailed, std::string("JPEG encoding failed: ") + job.message);
    }
    Bytes out(job.out, job.outSize);
    std::free(job.out);
    return out;
}

}  // namespace platform
