// The echo area table: every echo this system carries, its type, flags and receivers, loaded
// from AREAFIX.CFG and written back in the tosser's own form after Areafix requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tosser {

struct Tosser;

constexpr std::uint16_t AREA_POINT_SEENBY = 0x0008;
constexpr std::uint16_t AREA_RESTRICTED = 0x0010;
constexpr std::uint16_t AREA_REQUIRED = 0x0020;
constexpr std::uint16_t AREA_GROUPS = 0xFF00;

constexpr std::size_t MAX_AREAS = 150;
constexpr std::size_t MAX_AREA_NODES = 2500;
constexpr std::size_t AREA_TAG_LIMIT = 80;
constexpr int NO_AREA_NODE = -1;

struct AreaNode {
    std::int16_t net = 0;
    std::int16_t node = 0;   // NODE_ALL for every node of the net
    int next = NO_AREA_NODE; // index of the next receiver in areaNodePool
};

struct EchoArea {
    char type = 'E'; // 'E' echomail, 'G' groupmail
    std::uint16_t flags = 0;
    int firstNode = NO_AREA_NODE;
    std::string tag; // at most 80 characters, case as written
};

struct AreaTable {
    std::vector<EchoArea> echoAreaTable; // at most MAX_AREAS, in order of first appearance
    std::vector<AreaNode> areaNodePool;  // at most MAX_AREA_NODES, taken from the front
    std::string loadedBytes;             // the file as it was loaded, to see a later change
    std::string trailingBytes;           // a last line without line end, written back as it was
    bool quietReload = false;            // a reload after another run's change: no warnings again
    std::size_t areaCount() const { return echoAreaTable.size(); }
    std::size_t areaNodeCount() const { return areaNodePool.size(); }
};

// Loads "AREAFIX.CFG"; also sets myAddress to -1/-1. Errors print and set the exit status.
void loadAreaTable(Tosser& tosser);
// Rewrites "AREAFIX.CFG" from the table (atomically: temporary file, then rename).
void saveAreaTable(Tosser& tosser);
// The test-mode listing of the table.
void dumpAreaTable(Tosser& tosser);

} // namespace tosser
