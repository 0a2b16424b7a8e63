// Reading, finding and checking packet passwords.
#include "ftn/packetpassword.h"

#include "ftn/address.h"
#include "ftn/textline.h"
#include "platform/names.h"

#include <algorithm>

namespace ftn {

bool readPacketPassword(std::string_view argument, PacketPasswordEntry& entry, bool& cut) {
    NodeAddress address;
    std::size_t rest = readNetNode(argument, address);
    // Cleared before the first early return, so the caller gets a defined value even on failure.
    // `entry` is assigned only on success and keeps its old contents otherwise.
    cut = false;
    if (rest == NO_SLASH) return false;
    // The password follows the address after a blank.
    std::size_t blank = argument.find_first_of(" \t", rest);
    if (blank == std::string_view::npos) return false;
    std::string_view text = skipBlanks(argument.substr(blank));
    // With no blank after the password the search gives npos, which min() turns into the full
    // length. Anything after a second blank is dropped: "SECRET note" gives "SECRET".
    text = text.substr(0, std::min(text.find_first_of(" \t"), text.size()));
    if (text.empty()) return false;
    // Measured before the truncation below. A ten-character "ABCDEFGHIJ" is stored as "ABCDEFGH"
    // with `cut` true, and the result is still true.
    cut = text.size() > PACKET_PASSWORD_LIMIT;
    entry = {address.net, address.node, std::string(text.substr(0, PACKET_PASSWORD_LIMIT))};
    return true;
}

const PacketPasswordEntry* findPacketPassword(const std::vector<PacketPasswordEntry>& table,
                                              std::int16_t net, std::int16_t node) {
    // The first match wins when a node is listed twice. The pointer refers into `table`, so it is
    // good only while the vector is unchanged.
    for (const PacketPasswordEntry& entry : table)
        if (entry.net == net && entry.node == node) return &entry;
    return nullptr;
}

bool packetPasswordMatches(platform::Console& out, const std::vector<PacketPasswordEntry>& table,
                           const PacketHeader& header, const std::string& packetName,
                           const char* notDone) {
    const PacketPasswordEntry* entry = findPacketPassword(table, header.origNet, header.origNode);
    // A node without an entry passes whatever its header carries, and nothing is printed.
    if (entry == nullptr) return true;
    std::string carried = packetPassword(header);
    if (platform::equalsNoCase(carried, entry->password)) return true;
    out.printErr("packet %s from %d/%d: %s packet password; %s\n", packetName.c_str(),
                 header.origNet, header.origNode, carried.empty() ? "no" : "wrong", notDone);
    return false;
}

} // namespace ftn
