// Reads one file whole the way the program does, as a process of its own, so that a test can read the peak memory of
// that read alone (started through measure_peak): `file_read_probe FILE LIMIT [GROW]` opens FILE with the reader's
// LIMIT, appends GROW bytes to it through another descriptor when given (the file grows while it is read), reads it
// whole, and prints "before KIB" (its own peak before the read) and "read BYTES" or "error CODE".

#include "platform/foundation/files.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FILE_READ_PROBE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(FILE_READ_PROBE_ASAN)
// Under the address sanitizer a freed buffer would stay resident in its quarantine, and the leak check at exit would
// raise the peak after the read: neither is the reader's memory. Without them the peak is the read's alone, so the
// tests hold the sanitized reader to the same bounds.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0:detect_leaks=0"; }
#endif

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: file_read_probe FILE LIMIT [GROW]\n");
        return 2;
    }
    const std::uint64_t limit = std::strtoull(argv[2], nullptr, 10);
    auto file = platform::openRegularFile(argv[1], limit);
    if (file && argc == 4) {
        const int writer = ::open(argv[1], O_WRONLY | O_APPEND | O_CLOEXEC);
        if (writer < 0) return 3;
        const std::string piece(1 << 20, 'g');
        for (std::uint64_t left = std::strtoull(argv[3], nullptr, 10); left > 0;) {
            const std::size_t n = left < piece.size() ? static_cast<std::size_t>(left) : piece.size();
            if (!platform::writeAll(writer, std::string_view(piece.data(), n))) return 3;
            left -= n;
        }
        ::close(writer);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("before %ld\n", usage.ru_maxrss);
    auto read = file ? file->readAll() : platform::Result<platform::Bytes>(file.error());
    if (read) {
        std::printf("read %zu\n", read->size());
    } else {
        std::printf("error %lld\n", static_cast<long long>(read.error().code));
    }
    return 0;
}
