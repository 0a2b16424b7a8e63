// The gateway's check mode: the served nodes' users, the subs the areas name, the directories,
// and what waits in the inbound.
#include "gateway/check.h"

#include "ftn/cmdline.h"
#include "ftn/inbound.h"
#include "gateway/config.h"
#include "gateway/gateway.h"
#include "gateway/run.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace gateway {

// Expects the WWIV system and the configuration to be loaded. A problem does not end the check
// early: g.fail records it, the remaining sections still print, and the status is read from
// g.runStatus at the end. The current node and user in g are changed on the way.
int checkConfiguration(Gateway& g) {
    const GatewayConfig& c = g.config;
    g.out.print("quaymark check of %s%s\n", g.tosserMode ? TOSSER_MODE_CONFIG_NAME : CONFIG_NAME,
                g.tosserMode ? " (tosser mode)" : "");
    g.out.print("  own address %d/%d\n", c.ownNet, c.ownNode);
    for (const auto& [name, dir] :
         {std::pair<const char*, std::string>{"messages", g.wwiv.config.messageDir()},
          {"data", g.wwiv.config.dataDir()},
          {"temp", g.wwiv.config.tempDir()},
          {"INPATH", c.inPath},
          {"OUTPATH", c.outPath}})
        g.out.print("  %-9s %s\n", name, platform::describeDirectory(dir).c_str());
    g.out.print("  subs      %d in SUBS.DAT\n", g.wwiv.subCount());
    g.out.print("  nodes     %zu\n", c.nodeUsers.size());
    for (std::size_t i = 0; i < c.nodeUsers.size(); ++i) {
        const NodeUser& node = c.nodeUsers[i];
        // logInNodeUser receives only g, so the node to log in must be selected here first.
        g.currentNodeUser = static_cast<int>(i);
        bool in = logInNodeUser(g);
        g.out.print("            %d/%d as WWIV user %d %s\n", node.net, node.node, node.userNumber,
                    in ? g.currentUser.name().c_str() : "(cannot be logged in)");
    }
    g.out.print("  areas     %zu\n", c.gateAreas.size());
    // The sub number needs no range check here, since readArea stores an area only after finding
    // its sub in this same table.
    for (const GateArea& area : c.gateAreas)
        g.out.print("            %s -> sub %d %s\n", area.echoTag.c_str(), area.subNumber,
                    g.wwiv.subs[static_cast<std::size_t>(area.subNumber)].fileName().c_str());
    if (c.dupes.entries > 0)
        g.out.print("  dupes     the last %u echomail messages posted, none posted twice\n",
                    static_cast<unsigned>(c.dupes.entries));

    const std::string pattern = inboundPattern(g);
    std::vector<platform::FoundFile> found;
    // A nonzero error means the inbound could not be listed; it is reported in place of a packet
    // count, and the outbound directory is still checked.
    if (int error = ftn::listInbound(c.inPath, pattern, found)) {
        reportInboundDirectory(g, error);
    } else {
        g.out.print("  waiting   %zu packets (%s) in %s\n", found.size(), pattern.c_str(),
                    c.inPath.empty() ? "the current directory" : c.inPath.c_str());
    }
    if (!ftn::checkOutputDirectory(g.out, "OUTPATH", c.outPath)) g.fail(STATUS_OUTBOUND_OPEN);
    // Must come before endCheck, which is handed runStatus as it stands at that moment.
    if (g.skippedNodes) g.fail(STATUS_CONFIG);
    return ftn::endCheck(g.out, g.runStatus);
}

} // namespace gateway
