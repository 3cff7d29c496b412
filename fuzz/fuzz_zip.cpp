// Unpacks arbitrary bytes as a zip archive into a fresh temporary folder. Unpacking may fail but must not crash, and
// nothing may appear outside the destination: the folder around it must hold only the archive and the destination.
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
    return 0;
}
