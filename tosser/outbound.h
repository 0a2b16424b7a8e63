// The outbound packet writer and routing: every message the tosser sends goes through
// writePackedMessage, which routes it, picks the flavour, opens the destination's packet and
// writes the message with its regenerated kludges, origin, SEEN-BY and PATH lines.
#pragma once

#include "ftn/address.h"
#include "tosser/packetfiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tosser {

struct Tosser;

constexpr int MAX_ROUTE_PASSES = 50;
constexpr int SEENBY_LINE_BREAK = 70;
constexpr std::size_t ORIGIN_TEXT_FIT = 69;

// What a message's kludges and trailer are built from: the scan's lines and the settings that
// shape them.
struct RenderedFrom {
    bool valid = false;
    std::string areaTag;
    std::string eidText;
    std::int16_t topt = 0;
    std::int16_t fmpt = 0;
    std::string originText;
    std::vector<ftn::NodeAddress> seenByList;
    std::vector<ftn::NodeAddress> pathList;
    bool keepPointSeenBy = false;
    std::int16_t pointNet = 0;
    std::uint8_t badOriginPolicy = 0;
};

struct OutboundPacketWriter {
    bool isOpen = false;
    std::int16_t net = 0;
    std::int16_t node = 0;
    char flavour = ' ';
    int limitIndex = -1;
    PacketFileCache files;
    // The kludges and trailer are built once and reused for every copy while what they are
    // built from stays the same; any change to it rebuilds them, so no caller has to announce a
    // new message.
    RenderedFrom renderedFrom;
    std::string renderedKludges;
    std::string renderedTrailer;
    std::string headerBytes; // the 14-byte header and the four string fields of one copy
};

// Writes the current message with `text` as its body to the packet for net/node. A blank
// flavour lets the disposition table decide.
void writePackedMessage(Tosser& tosser, const std::string& text, std::int16_t net,
                        std::int16_t node, char flavour);
// The 58 header bytes of a new packet for net/node: from myAddress, dated now, with the node's
// packet password.
std::string newPacketHeader(const Tosser& tosser, std::int16_t net, std::int16_t node);
ftn::NodeAddress rerouteAddress(Tosser& tosser, std::int16_t net, std::int16_t node);
char lookupFlavour(const Tosser& tosser, std::int16_t net, std::int16_t node);
// Makes the packet for net/node/flavour the open one. False (exit status 3) when it could be
// neither opened nor created.
bool openOutboundPacket(Tosser& tosser, std::int16_t net, std::int16_t node, char flavour);
// Ends the open packet with its end marker. Every packet written so far is then on disk, each
// ending with its marker.
void closeOutboundPacket(Tosser& tosser);
// Puts everything written so far on disk (before an inbound packet is deleted). Sets the exit
// status 3 on a write error.
void flushOutbound(Tosser& tosser);
// Writes out and closes every packet file at the end of the run (exit status 3 on an error).
void closeOutboundFiles(Tosser& tosser);

} // namespace tosser
