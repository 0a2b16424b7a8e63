// Packet passwords, the same rule in both programs: one configured per linked node ("net/node
// password", at most 8 characters), written into the header of every packet for that node and
// required in every packet from it; a packet without it is not taken.
#pragma once

#include "ftn/packet.h"
#include "platform/console.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ftn {

constexpr std::size_t PACKET_PASSWORD_LIMIT = 8;

struct PacketPasswordEntry {
    std::int16_t net = 0;
    std::int16_t node = 0;
    std::string password; // at most PACKET_PASSWORD_LIMIT characters
};

// Reads "net/node password" (the argument of a PKTPASSWORD line). False when the address or the
// password is missing; `cut` tells that the password was longer than the field and was cut.
bool readPacketPassword(std::string_view argument, PacketPasswordEntry& entry, bool& cut);

// The entry of net/node, or null.
const PacketPasswordEntry* findPacketPassword(const std::vector<PacketPasswordEntry>& table,
                                              std::int16_t net, std::int16_t node);

// True when the packet header carries the password configured for the node it comes from (or
// the node has none). On a mismatch it says so on standard error, naming the packet, the node
// and what is not done with it ("not tossed", "not imported").
bool packetPasswordMatches(platform::Console& out, const std::vector<PacketPasswordEntry>& table,
                           const PacketHeader& header, const std::string& packetName,
                           const char* notDone);

} // namespace ftn
