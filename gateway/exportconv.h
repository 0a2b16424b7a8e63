// Turning a WWIV post into a packed message: the post's header lines (sender, date, an optional
// "TO:" line, NOECHO), the netmail addressing of a recipient text ("@net/node.point", VIA and
// the "*CUT"-style markers), the FidoNet date string, and `convertPost`, which writes the
// packed header, names, subject, AREA and TOPT lines before the body and the trailer.
#pragma once

#include "wwiv/msgbase.h"

#include "ftn/packet.h"
#include <cstddef>

#include <cstdint>
#include <string>
#include <string_view>

namespace gateway {

constexpr std::size_t SENDER_LIMIT = 35;
constexpr std::size_t DATE_LINE_LIMIT = 81;
constexpr std::size_t RECIPIENT_LIMIT = 80;
constexpr std::size_t DESTINATION_TEXT_LIMIT = 19;
constexpr std::size_t FIDO_DATE_LENGTH = 19;
// A WWIV title or "TO:" line may be longer than a packed message carries.
using ftn::PACKED_NAME_LIMIT;
using ftn::PACKED_SUBJECT_LIMIT;

// The header lines of a post text, parsed from its first chunk.
struct PostHeaderLines {
    std::string sender;
    std::string dateLine;
    std::string recipient = "ALL";
    std::size_t bodyStart = 0; // offset in the chunk where the body begins
    bool noEcho = false;       // the first body line begins "NOECHO": the post is not exported
};

// `chunk` is the first chunk of the text, ending at the text's end when that lies inside it.
PostHeaderLines parsePostHeader(std::string_view chunk);

// What the recipient text of a netmail post says about where the message goes.
struct NetmailAddress {
    bool addressed = false; // "@net/node" with a net other than 0
    std::int16_t net = 0;
    std::int16_t node = 0;
    std::int16_t point = 0;
    bool routed = false; // "VIA net/node" with a net other than 0
    std::int16_t routeNet = 0;
    std::int16_t routeNode = 0;
    char flavour = 0; // C, H, D or O from a marker; 0 for none
    std::uint16_t attribute = 0;
    std::string nodeText; // "@net/node..." as written, for the log lines
    std::string name;     // the recipient name without the address
};

// Parses `recipient` (a name that may carry "@net/node" and markers). Without "@", or without
// a "/" behind it, the text is the name as it stands.
NetmailAddress parseNetmailRecipient(std::string_view recipient);

// The 19-character date field from a post's date line: the weekday form
// "Wed Jan 02 02:03:55 1980" becomes "02 Jan 80  02:03:55", any other line is kept, cut or
// padded with blanks to 19 characters.
std::string fidoDate(std::string_view dateLine);

// What a post's stored text gives its message, the same for every node it goes to: the header
// lines, the body as copied, and the origin in force after it. Kept for the run, so a post sent
// to several nodes is read and copied once.
struct ConvertedText {
    // Which text it is: the post's serial and text pointer, and the origin in force before.
    bool valid = false;
    std::uint32_t serial = 0;
    wwiv::MessagePointer pointer;
    std::string originBefore;

    PostHeaderLines header;
    std::string fidoDate; // the date field made from the header's date line
    std::string body;
    std::string echoOut;       // in trace mode: the body as packetPutString shows it
    std::string echoErr;       // and as packetPutChar shows it
    std::string originAfter;   // `currentOrigin` after the body's "Origin:" lines
    bool originSeen = false;   // a body line began with " * Origin: "
    std::string wwivnetOrigin; // the post's WWIVnet origin line (with -W), or empty
};

struct Gateway;

// Converts the post whose text `pointer` names (in the sub with file name `subFileName`) into
// one packed message in the outbound packet of its route node. Writes nothing for a text that
// is not found or a post marked NOECHO; status 3 when the packet cannot be opened.
void convertPost(Gateway& g, const wwiv::MessagePointer& pointer, const std::string& subFileName);

} // namespace gateway
