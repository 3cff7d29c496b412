/*
 * Helpers that give tests a scratch folder and put plain, sparse or socket files in it. A TempDir
 * takes its folder when constructed and deletes the tree when destroyed. The free functions share
 * no state with it and work on whatever path they are given; writeSparseFile builds on writeFile,
 * so it too creates missing parent folders.
 */
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "avatar-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this
    // call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool writeSparseFile(const std::filesystem::path& path, std::uint64_t size) {
    std::error_code ec;
    // Clearing the name first means a link or pipe there is removed, not followed or opened by the
    // write below.
    std::filesystem::remove_all(path, ec);
    writeFile(path, "");
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

bool makeSocket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A socket's path has room for 107 bytes; a deep temporary folder is longer. The socket is bound through its
    // folder's open descriptor instead ("/proc/self/fd/N/NAME"), whose path is short wherever the folder is.
    const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string name = "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
    // For descriptor 5 and "s.sock" the name is "/proc/self/fd/5/s.sock", 22 bytes. Using >= keeps
    // one zero byte of the cleared address as terminator.
    if (folder < 0 || name.size() >= sizeof address.sun_path) {
        if (folder >= 0) ::close(folder);
        ::close(fd);
        return false;
    }
    std::copy(name.begin(), name.end(), address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(folder);
    ::close(fd);
    return bound;
}

}  // namespace testsupport
