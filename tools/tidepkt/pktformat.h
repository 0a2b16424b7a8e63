// Helpers of the packet tool: showing packet bytes as readable text, splitting a message text
// into lines, naming attribute bits, and reading the addresses and dates of its command line.
#pragma once

#include "ftn/address.h"
#include "ftn/text.h"
#include "platform/clock.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tidepkt {

// The bytes as printable ASCII: control bytes in caret notation (0x01 is "^A", 0x7F "^?"),
// bytes from 0x80 up as "\xHH", everything else as it is. Nothing reaches the terminal raw.
std::string showBytes(std::string_view bytes);

// CR, soft CR (0x8D) and LF end a line of a message text.
inline bool isTextLineEnd(char c) {
    return c == '\r' || c == '\n' || c == ftn::SOFT_CR;
}

// The lines of a message text. A line ends at CR, soft CR (0x8D) or LF; CR or soft CR followed
// by one LF is a single line end. Text after the last line end is a last line of its own.
std::vector<std::string_view> splitTextLines(std::string_view text);

// "0x0011 (Private FileAttached)": the word in hex and the FTS-0001 names of its bits.
std::string describeAttribute(std::uint16_t attribute);

// "NET/NODE", both decimal numbers of -32768 to 32767, optionally written the way nodelists and
// mailers write addresses: "ZONE:NET/NODE.POINT@DOMAIN", each of zone, point and domain
// optional. The point and the domain are read and dropped (packets carry net/node); the zone
// (0 when none is written) goes to `zone` when it is asked for. False for anything else.
bool parseNodeAddress(std::string_view text, ftn::NodeAddress& address,
                      std::int16_t* zone = nullptr);

// The FTS-0001 date form "DD Mon YY  HH:MM:SS" (19 characters, month name in any case, years
// 80-99 read as 19xx, 00-79 as 20xx). False when the text is not a valid date in that form.
bool parseFtsDate(std::string_view text, platform::TimeParts& parts);
// The same form of a time: "05 Dec 90  14:03:07".
std::string formatFtsDate(const platform::TimeParts& parts);

} // namespace tidepkt
