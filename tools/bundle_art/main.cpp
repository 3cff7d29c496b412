// bundle_art: draws the bundle's pictures and makes its sounds at build time, so nothing in the bundle is drawn by
// hand. Pictures are drawn by page scripts on a canvas in a page with no window: the part thumbnails by the very
// script the avatar pages draw with (resources/avatar_draw.js), everything else by bundle_art.js; they are written as
// PNG or JPEG files, frames of an animation as one GIF, and the sample document as a PDF around a drawn picture
// (sample_files.h). Sounds are short tones written as 16-bit mono WAV files.
//
// usage: bundle_art OUT_DIR AVATAR_DRAW_JS BUNDLE_ART_JS

#include "catalogue/part_id_tables.h"
#include "tools/bundle_art/sample_files.h"
#include "platform/core/format.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/web/canvas.h"
#include "platform/web/page.h"

#include <charconv>
#include <cmath>
#include <malloc.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;
using catalogue::GridList;
using catalogue::PartIdTables;

namespace {

constexpr double kJpegQuality = 0.85;

// A plain write: the build makes these files again whenever it needs them, so they are not synced to disk one by one.
bool writeOut(const fs::path& path, std::string_view bytes) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);  // pictures inside a resource bundle's folders
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

struct Painter {
    std::shared_ptr<Page> page = Page::create("about:blank");
    fs::path out;
    std::map<std::string, std::string> written;  // file name -> its bytes
    int failures = 0;

    bool load(const fs::path& script) {
        auto bytes = readFile(script, kMaxPageFileLength);
        if (!bytes) {
            std::fprintf(stderr, "bundle_art: cannot read %s\n", script.c_str());
            return false;
        }
        ScriptResult result = page->evaluate(bytes->view(), script.filename().string());
        if (!result.ok) std::fprintf(stderr, "bundle_art: %s: %s\n", script.c_str(), result.error.c_str());
        return result.ok;
    }

    // Draws `call` (script text using ctx, w and h) on a w x h pixel canvas; nullptr (reported) when that fails.
    ImagePtr draw(const std::string& name, int w, int h, const std::string& call) {
        page->canvases().setViewport({double(w), double(h)}, 1);
        ScriptResult result = page->evaluate(format("(function () { var ctx = artCanvas(%d, %d), w = %d, h = %d; %s; })()",
                                                    w, h, w, h, call.c_str()));
        ImagePtr image = result.ok ? page->canvases().renderFrame(1) : nullptr;
        if (!image) {
            std::fprintf(stderr, "bundle_art: %s: %s\n", name.c_str(), result.ok ? "nothing drawn" : result.error.c_str());
            ++failures;
        }
        return image;
    }

    // Writes `bytes` as `name`. A name given again (a picture that several grid rows share) must come with the same
    // bytes; `what` tells what was drawn, for the report.
    void keep(const std::string& name, const Result<Bytes>& bytes, const std::string& what) {
        if (!bytes) {
            std::fprintf(stderr, "bundle_art: %s: %s\n", name.c_str(), bytes.error().message.c_str());
            ++failures;
            return;
        }
        auto [drawn, fresh] = written.emplace(name, bytes->str());
        if (!fresh) {
            if (drawn->second != bytes->view()) {
                std::fprintf(stderr, "bundle_art: %s stands for two different pictures (the second: %s)\n", name.c_str(),
                             what.c_str());
                ++failures;
            }
            return;
        }
        if (!writeOut(out / name, bytes->view())) {
            std::fprintf(stderr, "bundle_art: %s: cannot write it\n", name.c_str());
            ++failures;
        }
    }

    // Draws `call` and writes it as `name`: a JPEG when the name ends in ".jpg", else a PNG.
    void paint(const std::string& name, int w, int h, const std::string& call) {
        ImagePtr image = draw(name, w, h, call);
        if (!image) return;
        keep(name, name.ends_with(".jpg") ? image->encodeJpeg(kJpegQuality) : image->encodePng(), call);
    }
};

// The entries of a list a drawing script answers: entries separated by ';', fields by ','.
std::vector<std::vector<std::string>> entries(const std::string& list) {
    std::vector<std::vector<std::string>> out;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::vector<std::string> fields;
        for (std::size_t at = start; at <= end;) {
            std::size_t comma = std::min(list.find(',', at), end);
            fields.push_back(list.substr(at, comma - at));
            at = comma + 1;
        }
        out.push_back(std::move(fields));
        start = end + 1;
    }
    return out;
}

// Whole numbers from a drawing script's list, 0 for anything else.
int number(const std::string& text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

const char* kindOf(GridList list) {
    switch (list) {
        case GridList::HAIR_MAN_PIC_SHOW:
        case GridList::HAIR_FEMALE_PIC_SHOW: return "hair";
        case GridList::FACE_PIC_SHOW: return "face";
        case GridList::EYEBROWS_PIC_SHOW: return "eyebrow";
        case GridList::EYE_PIC_SHOW: return "eye";
        case GridList::MOUSE_PIC_SHOW: return "mouth";
        case GridList::FEATURE_PIC_SHOW: return "feature";
        case GridList::GLASS_PIC_SHOW: return "glass";
        case GridList::CLOTHES_MAN_PIC_SHOW:
        case GridList::CLOTHES_FEMALE_PIC_SHOW: return "cloth";
        case GridList::HAT_PIC_SHOW: return "hat";
        case GridList::LIKE_PIC_SHOW: return "hobby";
        case GridList::BG_PIC_SHOW: return "background";
        case GridList::QIPAO_PIC_SHOW:
        case GridList::QIPAO_PIC_SHOW2: return "bubble";
        case GridList::EXPRESS_PIC_SHOW: return "express";
        case GridList::NOSE_PIC_SHOW: return "nose";
        default: return nullptr;
    }
}

// Every thumbnail of every grid, drawn from the part id behind its row.
void thumbnails(Painter& painter) {
    const auto& tables = PartIdTables::shared();
    constexpr int kW = 128, kH = 96;
    for (int g = 0; g < catalogue::kGridListCount; ++g) {
        auto list = GridList(g);
        auto behind = PartIdTables::listBehind(list);
        for (int row = 0; row < tables.rowCount(list); ++row) {
            auto name = tables.thumbnailName(list, row);
            if (!name) continue;
            std::string file = std::string(*name) + ".png";
            if (*name == "show_no" || *name == "select_color") {
                painter.paint(file, kW, kH, format("drawArt(ctx, '%s', w, h)", std::string(*name).c_str()));
            } else if (list == GridList::SHORTCUT_PIC_SHOW) {
                if (auto preset = tables.presetForShortcutRow(row))
                    painter.paint(file, kW, kH,
                                  format("AvatarDraw.preset(ctx, {cloth: %d, background: %d, hobby: %d, hat: %d}, w, h)",
                                         preset->cloth, preset->background, preset->hobby, preset->hat));
            } else if (const char* kind = kindOf(list); kind && behind) {
                if (auto id = tables.id(*behind, row))
                    painter.paint(file, kW, kH, format("AvatarDraw.thumbnail(ctx, '%s', %d, w, h)", kind, *id));
            }
        }
    }
}

// A short sound: notes (frequency in Hz, seconds) one after another, each with a soft start and a decay.
void writeWav(const fs::path& path, const std::vector<std::pair<double, double>>& notes, int& failures) {
    constexpr int kRate = 22050;
    std::vector<std::int16_t> samples;
    for (auto [frequency, seconds] : notes) {
        int count = int(seconds * kRate);
        for (int i = 0; i < count; ++i) {
            double t = double(i) / kRate;
            double envelope = std::min(1.0, t / 0.01) * std::exp(-4.0 * t / seconds);
            double v = std::sin(2 * std::numbers::pi * frequency * t) + 0.3 * std::sin(4 * std::numbers::pi * frequency * t);
            samples.push_back(std::int16_t(std::lround(v * envelope * 9000)));
        }
    }
    std::string bytes;
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back(char((v >> (8 * i)) & 0xFF)); };
    auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) bytes.push_back(char((v >> (8 * i)) & 0xFF)); };
    std::uint32_t dataSize = std::uint32_t(samples.size() * 2);
    bytes += "RIFF";
    u32(36 + dataSize);
    bytes += "WAVEfmt ";
    u32(16); u16(1); u16(1); u32(kRate); u32(kRate * 2); u16(2); u16(16);
    bytes += "data";
    u32(dataSize);
    for (std::int16_t s : samples) u16(std::uint16_t(s));
    if (!writeOut(path, bytes)) {
        std::fprintf(stderr, "bundle_art: cannot write %s\n", path.c_str());
        ++failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bundle_art OUT_DIR AVATAR_DRAW_JS BUNDLE_ART_JS\n");
        return 2;
    }
    // Thousands of pictures in a row: keep freed memory instead of handing it back after each one.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    Painter painter;
    painter.out = argv[1];
    std::error_code ec;
    fs::create_directories(painter.out / "ProgressHUD.bundle", ec);
    fs::create_directories(painter.out / "RGProgressHUD.bundle", ec);
    if (!painter.load(argv[2]) || !painter.load(argv[3])) return 1;

    thumbnails(painter);
    for (int i = 0; i < 17; ++i) {
        painter.paint(format("1-%02d.png", i + 1), 124, 54, format("drawTab(ctx, %d, false, w, h)", i));
        painter.paint(format("1b-%02d.png", i + 1), 124, 54, format("drawTab(ctx, %d, true, w, h)", i));
    }
    // The named pictures: "name,width,height".
    for (const auto& entry : entries(painter.page->evaluate("artList()").text)) {
        if (entry.size() != 3) continue;
        painter.paint(entry[0], number(entry[1]), number(entry[2]), "drawArt(ctx, '" + entry[0] + "', w, h)");
    }
    // The animated pictures: "name,width,height,frames,delay", each frame drawn on its own.
    for (const auto& entry : entries(painter.page->evaluate("animationList()").text)) {
        if (entry.size() != 5) continue;
        std::vector<ImagePtr> frames;
        for (int frame = 0; frame < number(entry[3]); ++frame) {
            auto call = format("drawAnimationFrame(ctx, '%s', %d, w, h)", entry[0].c_str(), frame);
            if (ImagePtr image = painter.draw(entry[0], number(entry[1]), number(entry[2]), call)) frames.push_back(image);
        }
        if (int(frames.size()) == number(entry[3]))
            painter.keep(entry[0], bundle_art::encodeAnimatedGif(frames, number(entry[4])), entry[0]);
    }
    // The sample document: one page around the drawn picture of a person.
    if (ImagePtr picture = painter.draw("ML.pdf", 200, 200, "drawArt(ctx, 'document_avatar', w, h)")) {
        painter.keep("ML.pdf",
                     bundle_art::documentPdf("My Look", picture,
                                             {"An avatar made with the avatar maker.", "1. Pick a man or a woman.",
                                              "2. Choose parts and colours.", "3. Save and share your avatar."}),
                     "the sample document");
    }

    writeWav(painter.out / "boy.wav", {{392, 0.12}, {523.25, 0.18}}, painter.failures);
    writeWav(painter.out / "girl.wav", {{659.25, 0.12}, {880, 0.18}}, painter.failures);
    writeWav(painter.out / "save_succeed.wav", {{523.25, 0.1}, {659.25, 0.1}, {783.99, 0.22}}, painter.failures);
    writeWav(painter.out / "share_succeed.wav", {{783.99, 0.1}, {1046.5, 0.25}}, painter.failures);
    std::printf("bundle_art: %zu pictures and documents and 4 sounds in %s\n", painter.written.size(), painter.out.c_str());
    return painter.failures ? 1 : 0;
}
