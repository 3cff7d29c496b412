#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder under the system's temporary directory, removed with everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Reads a whole file as bytes; empty when it does not exist.
std::string readFile(const std::filesystem::path& path);
// Writes bytes to a file, creating parent folders.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// Plants a file of `size` bytes that takes no room on the disk (a sparse file of zeros: 1 TiB costs nothing), in
// place of whatever was at the name; false when the system refuses.
bool writeSparseFile(const std::filesystem::path& path, std::uint64_t size);
// Plants a socket (bound, then closed: nothing listens) at the name; false when the system refuses.
bool makeSocket(const std::filesystem::path& path);

}  // namespace testsupport
