// libFuzzer target for the two configuration readers. The input is a mode byte, TIDEMESH.CFG,
// and, after the separator SEPARATOR, AREAFIX.CFG (missing when there is no separator). Both
// are loaded into a fresh run state the way a run starts; the tables must then be within their
// capacities and limits and every receiver list must be sound. A table that loaded is saved
// and loaded again, and must come back the same: the tosser has to read what it writes.
#include "platform/console.h"
#include "tests/fuzz/fuzzdir.h"
#include "tosser/areas.h"
#include "tosser/config.h"
#include "tosser/tosser.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tosser;

constexpr std::string_view SEPARATOR = "@@AREAFIX@@";

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "config check failed: %s\n", what);
    __builtin_trap();
}

bool flavourLetter(char c) {
    return c == 'C' || c == 'H' || c == 'O';
}

void checkConfig(const TosserConfig& c) {
    check(c.routeTable.size() <= MAX_ROUTES, "route table size");
    check(c.dispositionTable.size() <= MAX_DISPOSITIONS, "disposition table size");
    check(c.arcTextTable.size() <= MAX_ARCTEXT, "ARCTEXT table size");
    check(c.arcmailTable.size() <= MAX_ARCMAIL, "ARCMAIL table size");
    check(c.passwordTable.size() <= MAX_PASSWORDS, "password table size");
    check(c.limitTable.size() <= MAX_LIMITS, "limit table size");
    check(c.viaText.size() <= VIA_TEXT_LIMIT, "Via text length");
    for (const std::string* path :
         {&c.inboundPath, &c.outboundPath, &c.arcmailPath, &c.frontDoorPath})
        check(path->size() <= PATH_LIMIT, "path length");
    for (const auto& d : c.dispositionTable)
        check(flavourLetter(d.flavour), "disposition flavour");
    for (const auto& a : c.arcTextTable)
        check(a.size() <= ARCTEXT_LIMIT, "ARCTEXT length");
    for (const auto& a : c.arcmailTable) {
        check(a.method == 0 || a.method < c.arcTextTable.size(), "ARCmail method");
        check(a.touched == 0, "ARCmail entry touched while loading");
    }
    for (const auto& p : c.passwordTable)
        check(!p.password.empty() && p.password.size() <= PASSWORD_LIMIT, "password length");
    for (const auto& l : c.limitTable)
        check(l.written == 0 && l.letter == '0', "fresh limit entry");
}

// The receivers of an area in list order; traps on an index outside the pool or a list that
// does not end. `seen` marks the pool slots already on a list: no slot is on two.
std::vector<std::pair<int, int>> receivers(const AreaTable& areas, const EchoArea& area,
                                           std::vector<bool>& seen) {
    std::vector<std::pair<int, int>> list;
    for (int n = area.firstNode; n != NO_AREA_NODE; n = areas.areaNodePool[n].next) {
        check(n >= 0 && static_cast<std::size_t>(n) < areas.areaNodePool.size(),
              "receiver index inside the pool");
        check(!seen[n], "receiver slot on one list only");
        seen[n] = true;
        list.emplace_back(areas.areaNodePool[n].net, areas.areaNodePool[n].node);
    }
    return list;
}

struct AreaImage {
    std::string tag;
    char type;
    std::uint16_t flags;
    std::vector<std::pair<int, int>> receivers;
    bool operator==(const AreaImage&) const = default;
};

// The table as the file can hold it (areas without receivers are not written), checked.
std::vector<AreaImage> checkAreas(const AreaTable& areas, bool loaded) {
    check(areas.areaCount() <= MAX_AREAS, "area table size");
    check(areas.areaNodeCount() <= MAX_AREA_NODES, "receiver pool size");
    std::vector<bool> seen(areas.areaNodePool.size(), false);
    std::vector<AreaImage> image;
    for (const EchoArea& area : areas.echoAreaTable) {
        check(!area.tag.empty() && area.tag.size() <= AREA_TAG_LIMIT, "tag length");
        check(area.tag.find_first_of(std::string_view(" \0\r\n", 4)) == std::string::npos,
              "tag characters");
        check(area.type == 'E' || area.type == 'G', "area type");
        auto list = receivers(areas, area, seen);
        if (!list.empty()) image.push_back({area.tag, area.type, area.flags, std::move(list)});
    }
    // After a complete load every slot taken belongs to an area.
    if (loaded)
        for (bool used : seen)
            check(used, "every receiver slot on a list");
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzzdir::Inside inside;
    const bool testMode = data[0] & 1;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t split = rest.find(SEPARATOR);
    fuzzdir::writeBytes(TOSSER_CONFIG_NAME, rest.substr(0, split));
    if (split != std::string_view::npos)
        fuzzdir::writeBytes(AREAFIX_CONFIG_NAME, rest.substr(split + SEPARATOR.size()));

    platform::CapturingConsole console;
    Tosser t(console);
    t.testMode = testMode;
    loadAreaTable(t);
    const bool areasLoaded = t.exitStatus == EXIT_OK;
    loadTosserConfig(t);
    checkConfig(t.config);
    std::vector<AreaImage> before = checkAreas(t.areas, areasLoaded);

    if (areasLoaded) {
        t.exitStatus = EXIT_OK;
        saveAreaTable(t);
        check(t.exitStatus == EXIT_OK, "save the area table");
        platform::CapturingConsole console2;
        Tosser again(console2);
        again.testMode = testMode;
        loadAreaTable(again);
        check(again.exitStatus == EXIT_OK, "reload the saved table");
        check(checkAreas(again.areas, true) == before, "reloaded table equals the saved one");
    }
    ::unlink(TOSSER_CONFIG_NAME);
    ::unlink(AREAFIX_CONFIG_NAME);
    return 0;
}
