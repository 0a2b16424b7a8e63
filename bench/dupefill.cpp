// Fills a duplicate base for the duplicate check's benchmark, through ftn::DupeBase as tidemesh
// keeps it: the base at PATH gets room for CAPACITY entries (ENTRIES when not given) and ENTRIES
// committed keys that no message of the workloads has, so every lookup of a workload misses.
//
//   tidewell-dupefill PATH ENTRIES [CAPACITY]
#include "ftn/dupes.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// splitmix64: distinct inputs give distinct, well spread keys.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: tidewell-dupefill PATH ENTRIES [CAPACITY]\n");
        return 2;
    }
    const std::string path = argv[1];
    const auto entries = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto capacity =
        argc == 4 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : entries;
    ftn::DupeBase base;
    std::string warning;
    if (int e = base.open(path, capacity, warning)) {
        std::fprintf(stderr, "cannot open %s: errno %d\n", path.c_str(), e);
        return 1;
    }
    // Batches of 100,000 keep the pending list and the table's growth small.
    for (std::uint32_t i = 0; i < entries; ++i) {
        base.add(mix(0x0d0e0f00000000ull + i) | 1);
        if (base.pendingCount() == 100000 || i + 1 == entries) {
            if (int e = base.commit()) {
                std::fprintf(stderr, "cannot write %s: errno %d\n", path.c_str(), e);
                return 1;
            }
        }
    }
    if (base.close() != 0) return 1;
    // As tidemesh will find it: every key committed.
    ftn::DupeBase check;
    if (check.open(path, capacity, warning) != 0 || !warning.empty()) return 1;
    std::uint32_t held = entries < capacity ? entries : capacity;
    for (std::uint32_t i = entries - held; i < entries; ++i)
        if (!check.contains(mix(0x0d0e0f00000000ull + i) | 1)) {
            std::fprintf(stderr, "%s: key %u missing\n", path.c_str(), i);
            return 1;
        }
    std::printf("%s: %zu entries of %u\n", path.c_str(), check.entryCount(), check.capacity());
    return 0;
}
