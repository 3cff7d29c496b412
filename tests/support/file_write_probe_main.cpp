// A writer of files as a process of its own, for the tests that kill a writer in the middle of its writes (a process
// started from the test program, not forked from it: a child forked from a test process with other threads could hang
// on a lock one of them held at the fork).
//
//   file_write_probe atomic FILE SIZE flushed|replaced READY [COUNT]
//       writes FILE atomically over and over, SIZE bytes of one character each time ('b' + i % 20 for the i-th write)
//   file_write_probe defaults FILE READY [COUNT]
//       stores into the user defaults at FILE, each time a 1 MiB payload of one byte (i + 1) and the counter i + 1
//
// After write READY (from 0) it prints "ready" on standard output; it ends after COUNT writes (status 0), or when a
// write fails (status 1), or never: the test kills it.

#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool atomic = mode == "atomic" && (argc == 6 || argc == 7);
    const bool defaults = mode == "defaults" && (argc == 4 || argc == 5);
    if (!atomic && !defaults) {
        std::fprintf(stderr, "usage: file_write_probe atomic FILE SIZE flushed|replaced READY [COUNT]\n"
                             "       file_write_probe defaults FILE READY [COUNT]\n");
        return 2;
    }
    const std::string file = argv[2];
    const int readyArg = atomic ? 5 : 3;
    const long long ready = std::atoll(argv[readyArg]);
    const long long count = argc > readyArg + 1 ? std::atoll(argv[readyArg + 1]) : -1;
    const std::size_t size = atomic ? std::strtoull(argv[3], nullptr, 10) : 0;
    const auto durability =
        atomic && std::string(argv[4]) == "replaced" ? platform::Durability::Replaced : platform::Durability::Flushed;
    std::optional<platform::UserDefaults> store;
    if (defaults) store.emplace(file);
    for (long long i = 0; count < 0 || i < count; ++i) {
        bool written = false;
        if (atomic) {
            written = platform::writeFileAtomically(file, std::string(size, static_cast<char>('b' + i % 20)), durability)
                          .ok();
        } else {
            (void)store->setData("payload", platform::Bytes(std::string(std::size_t{1} << 20, static_cast<char>(i + 1))));
            written = store->setInteger("counter", i + 1).ok();
        }
        if (!written) return 1;
        if (i == ready) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
