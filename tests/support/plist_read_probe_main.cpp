// Reads one property list the way the program does, as a process of its own with little address space:
// `plist_read_probe FILE ROOM` reads FILE into memory, lowers its own address-space limit to what it has mapped at
// that moment and ROOM bytes more, and reads the bytes as a property list (platform::readPropertyList). It prints
// "read N" (N: the entries of the list or dictionary) and exits 0 when the list was read, "out of memory" and 3 when
// the read ended in std::bad_alloc, the reader's error and 1 otherwise. Any other end (a signal) is the fault a test
// looks for.
//
// Built without the sanitizers even in a sanitizer build (platform/CMakeLists.txt): their allocators map memory of
// their own at start and end the process instead of failing an allocation, so only an uninstrumented reader shows
// what the program does under an address-space limit.

#include "platform/plist/property_list.h"
#include "tests/support/mapped_bytes.h"

#include <sys/resource.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

using testsupport::mappedBytes;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: plist_read_probe FILE ROOM\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = mappedBytes() + std::strtoull(argv[2], nullptr, 10);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
        return 2;
    }
    try {
        auto value = platform::readPropertyList(bytes);
        if (!value) {
            std::printf("%s\n", value.error().message.c_str());
            return 1;
        }
        std::printf("read %zu\n", value->size());
        return 0;
    } catch (const std::bad_alloc&) {
        std::printf("out of memory\n");
        return 3;
    }
}
