#include "tosser/outbound.h"

#include "tosser/tosser.h"

namespace tosser {

void writePackedMessage(Tosser&, const std::string&, std::int16_t, std::int16_t, char) {}
ftn::NodeAddress rerouteAddress(Tosser&, std::int16_t net, std::int16_t node) { return {net, node}; }
char lookupFlavour(const Tosser&, std::int16_t, std::int16_t) { return 'H'; }
bool openOutboundPacket(Tosser&, std::int16_t, std::int16_t, char) { return false; }
void closeOutboundPacket(Tosser& t) { t.outbound.isOpen = false; }
void flushOutbound(Tosser& t) {
    if (t.outbound.files.flushAll() != 0) t.fail(EXIT_OUTPUT);
}

} // namespace tosser
