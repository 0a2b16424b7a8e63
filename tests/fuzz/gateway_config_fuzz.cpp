// libFuzzer target for the gateway's configuration reader. The first byte chooses tosser mode
// (bit 0), trace mode (bit 1) and how many of the fixed subs are loaded (bits 2 to 7); the rest
// is the configuration text. After loading, the tables must be within their capacities, every
// text within its field and every area bound to a loaded sub.
#include "gateway/config.h"
#include "gateway/gateway.h"
#include "platform/console.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using namespace gateway;

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "gateway config check failed: %s\n", what);
    __builtin_trap();
}

const char* const SUB_NAMES[] = {"GENERAL", "FIDO", "LOCAL", "A", "b", "SYSOPS", "X1", ""};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    platform::CapturingConsole console;
    Gateway g(console);
    g.tosserMode = data[0] & 1;
    g.traceMode = data[0] & 2;
    const std::size_t subs = std::min<std::size_t>(data[0] >> 2, wwiv::MAX_SUBS);
    for (std::size_t i = 0; i < subs; ++i) {
        wwiv::WwivSubboard sub;
        sub.setFileName(SUB_NAMES[i % (sizeof SUB_NAMES / sizeof SUB_NAMES[0])]);
        g.wwiv.subs.push_back(sub);
    }
    readGatewayConfig(g, std::string(reinterpret_cast<const char*>(data + 1), size - 1));

    const GatewayConfig& c = g.config;
    check(g.runStatus == STATUS_OK || g.runStatus == STATUS_CONFIG, "status 0 or 4");
    check(c.nodeUsers.size() <= MAX_NODE_USERS, "USER table size");
    check(!g.tosserMode || c.nodeUsers.size() <= 1, "one USER line in tosser mode");
    check(c.gateAreas.size() <= MAX_GATE_AREAS, "AREA table size");
    check(c.ownNodeText.size() <= OWN_NODE_TEXT_LIMIT, "own node text length");
    check(c.tearText.size() <= TEXT_LIMIT, "tear text length");
    check(c.defaultOrigin.size() <= TEXT_LIMIT, "origin length");
    check(c.inPath.size() <= PATH_LIMIT && c.outPath.size() <= PATH_LIMIT, "path length");
    for (const NodeUser& u : c.nodeUsers) {
        check(u.packetExt.size() <= PACKET_EXT_LIMIT, "packet extension length");
        check(u.packetExt.empty() || u.packetExt[0] == '.', "extension begins with a period");
        check(u.nodeText.size() <= NODE_TEXT_LIMIT, "node text length");
    }
    for (const GateArea& a : c.gateAreas) {
        check(a.subNumber >= 0 && a.subNumber < g.wwiv.subCount(), "area bound to a loaded sub");
        check(a.echoTag.size() <= TEXT_LIMIT && a.areaOrigin.size() <= TEXT_LIMIT, "area texts");
    }
    return 0;
}
