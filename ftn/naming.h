// Every file name the suite builds in the inbound, outbound, ARCmail and FrontDoor directories.
// Directories are plain prefixes: the name is put directly behind them.
#pragma once

#include "ftn/address.h"
#include "platform/clock.h"

#include <string>
#include <string_view>

namespace ftn {

// "%s%04x%04x.%s": a packet or other file named after a node, lower-case hexadecimal.
std::string nodeFileName(std::string_view dir, std::int16_t net, std::int16_t node,
                         std::string_view extension);
// Outbound packet of a flavour: extension CUT, HUT or OUT.
std::string packetName(std::string_view dir, std::int16_t net, std::int16_t node, char flavour);
// Packet of a LIMIT node waiting to be archived: extension "LM" + letter.
std::string limitPacketName(std::string_view dir, std::int16_t net, std::int16_t node, char letter);
// The letter after `letter` in the LM sequence: '0'..'9', then 'A', 'B' and so on up to 'Z',
// which stays.
char nextLimitLetter(char letter);
// "%02d%02d%02d%02d.pkt": day of the month, hour, minute, second.
std::string makePacketTimeName(const platform::TimeParts& local);
// The flow-file letter of a packet flavour: 'O' (normal) is 'F'; 'C' and 'H' stay.
char flowLetter(char flavour);
// Tosser flow file "%s%04x%04x.%cLO" (lower-case hexadecimal).
std::string flowFileName(std::string_view dir, std::int16_t net, std::int16_t node, char letter);
// Poll utility flow file "%s\\%04X%04X.%cLO" (upper-case hexadecimal, a backslash inserted).
std::string pollFlowFileName(std::string_view dir, std::int16_t net, std::int16_t node,
                             char letter);
// ARCmail bundle "%s%04x%04x.MO%1d" from the 16-bit differences own minus destination.
std::string bundleName(std::string_view arcPath, NodeAddress own, NodeAddress dest, int method);
// The gateway's single hand-over packet "%s00000000.PKT".
std::string handOverPacketName(std::string_view dir);
// The name the hand-over packet is written under, "%s00000000.QMK": the tosser takes only
// *.PKT, so it never sees the packet before it is closed whole.
std::string handOverWorkName(std::string_view dir);
// Where a packet that failed is kept: the name with the text after its last "." (in the last
// path component) replaced by "BAD", or ".BAD" appended when it has none.
std::string badPacketName(std::string_view name);
// A FrontDoor stored netmail "%s%d.MSG".
std::string frontDoorMessageName(std::string_view dir, int number);

} // namespace ftn
