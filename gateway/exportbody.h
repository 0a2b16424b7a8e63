// The export's output side: the outbound packet a post is packed into (opened with a header or
// continued after its last complete message, closed with its end marker), the byte writers
// that echo the text in trace mode, the copy of a post's body from WWIV's line conventions into
// FidoNet text lines, and the echomail trailer (tear line, origin lines, SEEN-BY, PATH).
#pragma once

#include "ftn/packet.h"
#include "platform/console.h"
#include "platform/files.h"
#include "wwiv/posttext.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gateway {

struct Gateway;
struct NodeUser;

constexpr std::size_t LINE_BREAK_WIDTH =
    80; // a longer WWIV line is broken at its last blank or comma

// The gateway's one open outbound packet (`exportRun.outboundPacket`).
// Bytes collect in `pending` and reach the file between posts and when the packet is closed;
// the appender's append point is where the complete messages on disk end, so a failed write
// can be cut away.
struct OutboundPacket {
    ftn::PacketAppender file;
    std::string name;
    std::int16_t net = 0;
    std::int16_t node = 0;
    std::string pending;
    std::size_t unhinted = 0;          // bytes written since the disk was last asked to start
    int error = 0;                     // the first write error since the packet was opened
    platform::Console* echo = nullptr; // in trace mode: where the packed text is shown
    bool isOpen() const { return file.isOpen(); }
};

// Makes the record say "no packet open", keeping the buffer's memory for the next packet.
void resetOutboundPacket(OutboundPacket& packet);

// Writes one byte; in trace mode also shows it on the screen (standard error).
inline void packetPutChar(OutboundPacket& packet, std::uint8_t c) {
    packet.pending.push_back(static_cast<char>(c));
    if (packet.echo) packet.echo->writeErr(std::string_view(reinterpret_cast<const char*>(&c), 1));
}
// Writes a text; in trace mode also prints it on standard output.
inline void packetPutString(OutboundPacket& packet, std::string_view text) {
    packet.pending.append(text);
    if (packet.echo) packet.echo->writeOut(text);
}

// Makes `name` the open packet: an existing file is continued after its last complete message
// (over its end marker, or behind a message cut off by a run that was killed); a missing one,
// or one too short to hold a whole header, is started with `header`. Returns 0 or the errno
// of the failure; then no packet is open.
int openOutboundPacket(OutboundPacket& packet, const std::string& name, std::string_view header);

// Writes the pending bytes to the file (with the end marker behind them when asked). On a
// write error `error` is set and false returned; the pending bytes are dropped, and closing
// the packet cuts it back to its last complete message.
bool flushOutboundPacket(OutboundPacket& packet, bool withMarker);
// The end-of-packet word, then the file is written out and closed. False when any write since
// the packet was opened, or the close, failed (`error` tells why; the caller resets the record).
bool closeOutboundPacket(OutboundPacket& packet);

// Copies the body from the reader's position to the end of the text into the packet, and
// returns whether a body line began with " * Origin: ". A line "Origin: text" is not copied: it
// replaces `currentOrigin`.
bool copyPostBody(wwiv::PostTextReader& text, OutboundPacket& packet, std::string& currentOrigin);

// What the echomail trailer is made of.
struct TrailerParts {
    bool originSeen = false; // the post brought its own origin line
    std::string_view tearText;
    std::string_view wwivnetOrigin; // the whole " # Origin: ..." line, or empty for none
    std::string_view origin;        // `currentOrigin`
    std::string_view ownNodeText;
    std::string_view destNodeText;
    bool tosserMode = false;
};

// Appends the echomail trailer: tear line and origin lines unless the post had its own origin,
// the SEEN-BY line, and outside tosser mode the PATH line.
void appendExportTrailer(std::string& out, const TrailerParts& parts);

// The WWIVnet origin line for a post from WWIVnet system `system`, naming the system when the
// list knows it (name and telephone, both may be null when it does not).
std::string wwivnetOriginLine(std::uint16_t system, const char* name, const char* phone);

// The final CR, LF and NUL that end every exported message.
void endExportedMessage(OutboundPacket& packet);

// The export's use of the above on the run state.

// Opens the post's stored text and reads its first chunk. False when there is none to read:
// a missing file ("File %s Not Found.\n") or a storage type without a text (a line on standard
// error); the post is then skipped and counted as sent.
bool openPostText(Gateway& g, wwiv::PostTextReader& text, const wwiv::MessagePointer& pointer,
                  const std::string& subFileName);

// Makes the route node's packet the open one: the open packet is kept when it is the route's
// (or in tosser mode, always); otherwise it is closed and the route's opened or created.
// "error opening outbound file '%s'. errno=%d\n" and status 3 when that fails.
void openExportPacket(Gateway& g, const NodeUser& route);
// After each exported post: writes the packet's bytes out once enough have collected. False,
// with status 3 and the user's pointers put back to what the disk holds, on a write error.
bool commitExportPacket(Gateway& g);
// Ends and closes the open packet (done when the route changes and after each node's export).
// False, as above, when its bytes could not all be written.
bool closeExportPacket(Gateway& g);

// The durability barrier before the node's user is written back: the packets of the node's
// export are forced to the disk, so the advanced pointers never count posts a power cut could
// still lose. False, with a line on standard error and status 3, when that fails: the user must
// then not be written back.
bool syncExportedPackets(Gateway& g);

// The WWIVnet origin line of the post being converted (`currentSenderSystem`, named by the last
// record of the WWIVnet list that carries it), or empty without -W or for a post of this BBS.
std::string wwivnetOrigin(const Gateway& g);

// The echomail trailer (for an echomail sub, with the post's WWIVnet origin line, possibly
// empty) and the end of the message.
void writeTrailerAndEnd(Gateway& g, bool originSeen, std::string_view wwivnetOrigin);

} // namespace gateway
