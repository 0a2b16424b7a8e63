// Until posts are stored, a message is read through completely so the packet loop moves on.
#include "gateway/import.h"

#include "gateway/gateway.h"

namespace gateway {

void importMessage(Gateway&, ftn::PacketReader& packet) {
    ftn::PackedMessage message;
    ftn::readMessageFields(packet, message);
    packet.skipField();
}

} // namespace gateway
