// Reads or writes one property list the way the program does, as a process of its own with little address space:
//
//   plist_read_probe FILE ROOM                   reads FILE as a property list (platform::readPropertyList)
//   plist_read_probe --write xml|binary FILE ROOM  reads FILE first, then writes its value (writePropertyList)
//
// FILE is read into memory (and, with --write, read as a list) first; then the process lowers its own address-space
// limit to what it has mapped at that moment and ROOM bytes more, and does the work. It prints "read N" or "wrote N"
// (N: the entries of the list or dictionary) and exits 0 when the work was done, "out of memory" and 3 when it ended
// in std::bad_alloc, the reader's or writer's error and 1 otherwise. The lines the property-list code logs go to
// standard error ("plist: ..."), so that a test can tell which guard refused the work. Any other end (a signal) is the
// fault a test looks for.
//
// Built without the sanitizers even in a sanitizer build (platform/CMakeLists.txt): their allocators map memory of
// their own at start and end the process instead of failing an allocation, so only an uninstrumented reader shows
// what the program does under an address-space limit.

#include "platform/core/log.h"
#include "platform/plist/property_list.h"
#include "tests/support/mapped_bytes.h"

#include <sys/resource.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>

using testsupport::mappedBytes;

int main(int argc, char** argv) {
    std::optional<platform::PlistFormat> write;
    int first = 1;  // where FILE is
    if (argc >= 2 && std::strcmp(argv[1], "--write") == 0) {
        if (argc >= 3 && std::strcmp(argv[2], "xml") == 0) write = platform::PlistFormat::Xml;
        if (argc >= 3 && std::strcmp(argv[2], "binary") == 0) write = platform::PlistFormat::Binary;
        first = write ? 3 : argc;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: plist_read_probe [--write xml|binary] FILE ROOM\n");
        return 2;
    }
    const char* file = argv[first];
    const char* room = argv[first + 1];
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "cannot read %s\n", file);
        return 2;
    }
    std::optional<platform::Value> value;
    if (write) {
        auto read = platform::readPropertyList(bytes);
        if (!read) {
            std::fprintf(stderr, "cannot read %s: %s\n", file, read.error().message.c_str());
            return 2;
        }
        value = std::move(*read);
    }
    platform::addLogSink([](std::string_view category, std::string_view message) {
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(category.size()), category.data(),
                     static_cast<int>(message.size()), message.data());
    });
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = mappedBytes() + std::strtoull(room, nullptr, 10);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
        return 2;
    }
    try {
        if (write) {
            auto written = platform::writePropertyList(*value, *write);
            if (!written) {
                std::printf("%s\n", written.error().message.c_str());
                return 1;
            }
            std::printf("wrote %zu\n", value->size());
            return 0;
        }
        auto read = platform::readPropertyList(bytes);
        if (!read) {
            std::printf("%s\n", read.error().message.c_str());
            return 1;
        }
        std::printf("read %zu\n", read->size());
        return 0;
    } catch (const std::bad_alloc&) {
        std::printf("out of memory\n");
        return 3;
    }
}
