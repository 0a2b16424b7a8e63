// tidepkt list: a packet in readable form, and where it is damaged.
#pragma once

#include "platform/console.h"

#include <string_view>

namespace tidepkt {

// Lists the packet header and every message with its offset, header fields, strings and text
// lines. A damaged packet (cut header or message, a string running into the end of the file,
// no end marker, a bad message type word, bytes after the end marker) is listed as far as it
// goes and ends with a "damage at offset N: ..." line. Returns EXIT_DONE for a clean packet,
// EXIT_DAMAGED for a damaged one, EXIT_ERROR when the file cannot be opened or read.
int listPacket(std::string_view path, platform::Console& console);

} // namespace tidepkt
