#pragma once
// The address space this process has mapped now, in bytes (VmSize in /proc/self/status; 0 when it cannot be read):
// what an address-space limit (RLIMIT_AS, prlimit --as) is measured against. Header-only, so that the programs built
// without the test support library (the uninstrumented read probe) share it.

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace testsupport {

inline std::uint64_t mappedBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    std::uint64_t kib = 0;
    char line[256];
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmSize: %" SCNu64, &kib) == 1) break;
    }
    if (status) std::fclose(status);
    return kib * 1024;
}

}  // namespace testsupport
