// The import of one packed message into a WWIV sub.
#pragma once

#include "ftn/packet.h"

namespace gateway {

struct Gateway;

// Imports the message whose type word was just read; leaves `packet` at the next type word.
// Reports failure only through runStatus and a message.
void importMessage(Gateway& g, ftn::PacketReader& packet);

} // namespace gateway
