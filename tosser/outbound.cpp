#include "tosser/outbound.h"

#include "tosser/tosser.h"

namespace tosser {

void writePackedMessage(Tosser&, const std::string&, std::int16_t, std::int16_t, char) {}
ftn::NodeAddress rerouteAddress(Tosser& t, std::int16_t net, std::int16_t node) {
    ftn::NodeAddress address{net, node};
    bool changed = true;
    for (int pass = 0; pass < MAX_ROUTE_PASSES && changed; ++pass) {
        changed = false;
        for (const RouteEntry& route : t.config.routeTable) {
            if (route.fromNet != address.net ||
                (route.fromNode != address.node && route.fromNode != ftn::NODE_ALL))
                continue;
            if (t.testMode)
                t.out.print("Re-routing from %d/%d to %d/%d\n", address.net, address.node,
                            route.toNet, route.toNode);
            address = {route.toNet, route.toNode};
            changed = true;
        }
    }
    return address;
}

char lookupFlavour(const Tosser& t, std::int16_t net, std::int16_t node) {
    for (const DispositionEntry& d : t.config.dispositionTable) {
        if (d.net == net && (d.node == node || d.node == ftn::NODE_ALL)) return d.flavour;
    }
    return 'H';
}
bool openOutboundPacket(Tosser&, std::int16_t, std::int16_t, char) { return false; }
void closeOutboundPacket(Tosser& t) { t.outbound.isOpen = false; }
void flushOutbound(Tosser& t) {
    if (t.outbound.files.flushAll() != 0) t.fail(EXIT_OUTPUT);
}

} // namespace tosser
