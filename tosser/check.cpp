// The tosser's check mode: the directories a run needs, and a summary of the loaded
// configuration and of what waits in the inbound.
#include "tosser/check.h"

#include "ftn/cmdline.h"
#include "ftn/inbound.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "tosser/inbound.h"
#include "tosser/tosser.h"

namespace tosser {
namespace {

// An empty prefix would leave a gap in the messages below, so it is put into words.
std::string shown(const std::string& prefix) {
    return prefix.empty() ? "(the current directory)" : prefix;
}

// The keyword is padded to nine characters, the length of FRONTDOOR, so the directories line up in
// one column.
void printPath(Tosser& t, const char* keyword, const std::string& prefix) {
    t.out.print("  %-9s %s\n", keyword, platform::describeDirectory(prefix).c_str());
}

// A route for a whole net holds NODE_ALL as its node, so it prints as "251/ALL" and not as the
// bare marker value.
std::string address(std::int16_t net, std::int16_t node) {
    return node == ftn::NODE_ALL ? std::to_string(net) + "/ALL"
                                 : std::to_string(net) + "/" + std::to_string(node);
}

} // namespace

// A failure is recorded with t.fail and the check goes on, so one call can report a bad inbound
// and a bad output directory together.
int checkConfiguration(Tosser& t) {
    const TosserConfig& c = t.config;
    t.out.print("tidemesh check of TIDEMESH.CFG and AREAFIX.CFG\n");
    t.out.print("  own address %d/%d", c.myAddress.net, c.myAddress.node);
    // pointNet starts at -1, so a negative value means none is set, while net 0 would be shown.
    if (c.pointNet >= 0) t.out.print(", point net %d", c.pointNet);
    t.out.print("\n");
    printPath(t, "INPATH", c.inboundPath);
    printPath(t, "OUTPATH", c.outboundPath);
    if (!c.arcmailTable.empty()) printPath(t, "ARCPATH", c.arcmailPath);
    if (!c.frontDoorPath.empty()) printPath(t, "FRONTDOOR", c.frontDoorPath);
    t.out.print("  nodes     %zu with a flavour, %zu ARCmail, %zu Areafix passwords, %zu packet "
                "passwords\n",
                c.dispositionTable.size(), c.arcmailTable.size(), c.passwordTable.size(),
                c.packetPasswordTable.size());
    t.out.print("  areas     %zu, with %zu links\n", t.areas.areaCount(), t.areas.areaNodeCount());
    t.out.print("  routes    %zu\n", c.routeTable.size());
    // One ROUTE line gives an entry for each address it lists: "ROUTE 250/1 251/ALL 252/3" prints
    // "251/ALL via 250/1" and "252/3 via 250/1".
    for (const RouteEntry& r : c.routeTable)
        t.out.print("            %s via %d/%d\n", address(r.fromNet, r.fromNode).c_str(), r.toNet,
                    r.toNode);
    if (c.dupes.entries > 0)
        t.out.print("  dupes     the last %u echomail messages, duplicates %s\n",
                    static_cast<unsigned>(c.dupes.entries),
                    c.dupes.drop ? "dropped" : "kept in DUPES.DUP");

    std::vector<platform::FoundFile> found;
    // A nonzero result is the error number. The counts are then left out, since zeros would look
    // like an empty inbound.
    if (int error = ftn::listInbound(c.inboundPath, "*", found)) {
        t.out.print("error reading inbound directory: %s. errno=%d (%s)\n",
                    shown(c.inboundPath).c_str(), error, platform::errorText(error).c_str());
        t.fail(EXIT_INBOUND_OPEN);
    } else {
        std::size_t packets = 0, bundles = 0, bad = 0;
        // A file is counted at most once, by the first test that fits; other files are left out of
        // the summary.
        for (const platform::FoundFile& f : found) {
            const std::string upper = platform::upperCase(f.name);
            // The length test comes first because size() - 4 would wrap round for a shorter name
            // and make substr throw.
            if (upper.size() > 4 && upper.substr(upper.size() - 4) == ".PKT")
                ++packets;
            else if (isBundleName(f.name))
                ++bundles;
            else if (upper.find(".BA") != std::string::npos ||
                     upper.find(".SE") != std::string::npos)
                ++bad;
        }
        t.out.print("  waiting   %zu packets, %zu bundles, %zu moved aside (.BAD, .SEC) in %s\n",
                    packets, bundles, bad, shown(c.inboundPath).c_str());
    }
    if (!ftn::checkOutputDirectory(t.out, "OUTPATH", c.outboundPath)) t.fail(EXIT_OUTPUT);
    // ARCPATH can fail the check only when there are ARCmail nodes, the same condition under which
    // it is printed above.
    if (!c.arcmailTable.empty() && !ftn::checkOutputDirectory(t.out, "ARCPATH", c.arcmailPath))
        t.fail(EXIT_OUTPUT);
    return ftn::endCheck(t.out, t.exitStatus);
}

} // namespace tosser
