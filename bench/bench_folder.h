#pragma once
// A temporary folder of a benchmark program's own, removed with everything in it when the program ends.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace bench {

struct TempFolder {
    explicit TempFolder(const std::string& prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::filesystem::path path;
};

}  // namespace bench
