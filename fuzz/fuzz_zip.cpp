// Unpacks arbitrary bytes as a zip archive into a fresh temporary folder. Unpacking may fail but must not crash, and
// nothing may appear outside the destination: the folder around it must hold only the archive and the destination.
// The same bytes then go through the in-memory reader the script-package update checks packages with: listing and
// reading every entry under small limits must not crash, and no read may give more than its limit.
#include "jyconnect/jsUpdate/cz_zip_archive.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string pattern = (fs::temp_directory_path() / "fuzz-zip-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 0;
    const fs::path outer = pattern;
    const fs::path archive = outer / "input.zip";
    {
        std::ofstream out(archive, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)CZZipArchive::unzipFileAtPath(archive.string(), (outer / "dest").string());
    for (const fs::directory_entry& entry : fs::directory_iterator(outer)) {
        const std::string name = entry.path().filename().string();
        if (name != "input.zip" && name != "dest") {
            std::fprintf(stderr, "unpacking wrote outside its folder: %s\n", name.c_str());
            std::abort();
        }
    }
    std::error_code ec;
    fs::remove_all(outer, ec);  // removes links themselves, never what they point to

    constexpr std::uint64_t kMaxSize = 1 << 20;
    if (auto reader = CZZipReader::open(platform::Bytes(data, size), 64)) {
        for (const CZZipReader::Entry& entry : reader->entries()) {
            if (auto bytes = reader->read(entry.name, kMaxSize, 100); bytes && bytes->size() > kMaxSize) {
                std::fprintf(stderr, "a read gave more than its limit: %zu bytes\n", bytes->size());
                std::abort();
            }
        }
    }
    return 0;
}
