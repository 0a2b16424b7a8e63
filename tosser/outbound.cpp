// The outbound packet writer: routing, flavour, the choice of the open packet (with LIMIT
// slices), and the bytes of each copy. The kludges at the top and the origin, SEEN-BY and PATH
// lines at the bottom are built once per message and written to every copy; only the 14-byte
// header's destination differs. The files themselves are kept by PacketFileCache.
#include "tosser/outbound.h"

#include "ftn/naming.h"
#include "ftn/packet.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tosser/busy.h"
#include "tosser/tosser.h"

#include <algorithm>
#include <charconv>

namespace tosser {
namespace {

constexpr std::string_view ORIGIN_PREFIX = " * Origin: ";
constexpr std::string_view INVALID_ORIGIN = " ** INVALID ORIGIN LINE ** ";
constexpr std::size_t ORIGIN_ADDRESS_FIT = 25;

void appendNumber(std::string& out, long value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// SEEN-BY or PATH lines: "net/node" where the net changes, "node" where it stays, a line end
// once a line is longer than 70 characters, and every line starting with a full net/node.
// With `leaveOutPointNet`, entries of the point net are not written (their net still counts
// as the previous one).
void appendAddressLines(std::string& out, std::string_view keyword,
                        const std::vector<ftn::NodeAddress>& list, bool leaveOutPointNet,
                        std::int16_t pointNet) {
    std::string line;
    bool havePrevious = false;
    std::int16_t previousNet = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ftn::NodeAddress& entry = list[i];
        if (line.empty()) line = keyword;
        if (!(leaveOutPointNet && entry.net == pointNet)) {
            line.push_back(' ');
            if (!havePrevious || entry.net != previousNet) {
                appendNumber(line, entry.net);
                line.push_back('/');
            }
            appendNumber(line, entry.node);
        }
        previousNet = entry.net;
        havePrevious = true;
        if (line.size() > static_cast<std::size_t>(SEENBY_LINE_BREAK) || i + 1 == list.size()) {
            out += line;
            out += "\r\n";
            line.clear();
            havePrevious = false;
        }
    }
}

// The origin text as written, after the bad-origin policy for texts over 69 characters.
std::string originLineText(const std::string& text, std::uint8_t policy) {
    if (text.size() <= ORIGIN_TEXT_FIT) return text;
    switch (policy) {
    case BAD_ORIGIN_TRUNCATE_RIGHT:
        return text.substr(0, ORIGIN_TEXT_FIT);
    case BAD_ORIGIN_TRUNCATE_LEFT:
        return text.substr(text.size() - ORIGIN_TEXT_FIT);
    case BAD_ORIGIN_NEW_LINE: {
        std::string line(INVALID_ORIGIN);
        std::size_t paren = text.rfind('(');
        if (paren != std::string::npos && text.size() - paren < ORIGIN_ADDRESS_FIT)
            line += text.substr(paren);
        return line;
    }
    default:
        return text;
    }
}

bool areaKeepsPointSeenBy(const Tosser& t) {
    int area = t.scan.currentArea;
    const auto& areas = t.areas.echoAreaTable;
    return area >= 0 && static_cast<std::size_t>(area) < areas.size() &&
           (areas[area].flags & AREA_POINT_SEENBY) != 0;
}

// Builds the kludges and the trailer of the current message.
void renderMessage(Tosser& t) {
    const MessageScan& scan = t.scan;
    OutboundPacketWriter& w = t.outbound;
    std::string& top = w.renderedKludges;
    top.clear();
    if (!scan.areaTag.empty()) top.append("AREA:").append(scan.areaTag).append("\r\n");
    if (!scan.eidText.empty())
        top.append("\x01"
                   "EID: ")
            .append(scan.eidText)
            .append("\r\n");
    if (scan.topt != 0) {
        top.append("\x01TOPT ");
        appendNumber(top, scan.topt);
        top.append("\r\n");
    }
    if (scan.fmpt != 0) {
        top.append("\x01"
                   "FMPT ");
        appendNumber(top, scan.fmpt);
        top.append("\r\n");
    }

    std::string& bottom = w.renderedTrailer;
    bottom.clear();
    if (!scan.originText.empty()) {
        bottom.append(ORIGIN_PREFIX)
            .append(originLineText(scan.originText, t.config.badOriginPolicy))
            .append("\r\n");
    }
    appendAddressLines(bottom, "SEEN-BY:", scan.seenByList, !areaKeepsPointSeenBy(t),
                       t.config.pointNet);
    appendAddressLines(bottom, "\x01PATH:", scan.pathList, false, 0);
    w.renderedFrom = {true,
                      scan.areaTag,
                      scan.eidText,
                      scan.topt,
                      scan.fmpt,
                      scan.originText,
                      scan.seenByList,
                      scan.pathList,
                      areaKeepsPointSeenBy(t),
                      t.config.pointNet,
                      t.config.badOriginPolicy};
}

// True when the kludges and trailer built last are those of the current message as it is now.
bool renderedIsCurrent(const Tosser& t) {
    const RenderedFrom& r = t.outbound.renderedFrom;
    const MessageScan& scan = t.scan;
    return r.valid && r.topt == scan.topt && r.fmpt == scan.fmpt &&
           r.pointNet == t.config.pointNet && r.badOriginPolicy == t.config.badOriginPolicy &&
           r.keepPointSeenBy == areaKeepsPointSeenBy(t) && r.areaTag == scan.areaTag &&
           r.eidText == scan.eidText && r.originText == scan.originText &&
           r.seenByList == scan.seenByList && r.pathList == scan.pathList;
}

// Write and close failures found below (possibly for another packet than the current one).
void reportFileFailures(Tosser& t) {
    if (!t.outbound.files.hasFailures()) return;
    for (const PacketFileCache::Failure& f : t.outbound.files.takeFailures()) {
        t.out.print("error writing outbound file '%s'. errno=%d (%s)\n", f.name.c_str(), f.error,
                    platform::errorText(f.error).c_str());
        t.fail(EXIT_OUTPUT);
    }
}

// Ends the open packet; its end marker reaches the disk at the latest with the next flush.
void switchAway(Tosser& t) {
    t.outbound.files.closeCurrent();
    t.outbound.isOpen = false;
}

} // namespace

void writePackedMessage(Tosser& t, const std::string& text, std::int16_t net, std::int16_t node,
                        char flavour) {
    if (t.testMode) t.out.print("Sending message to %d/%d\n", net, node);
    ftn::PackedMessage& m = t.message.packed;
    m.header.destNet = net;
    m.header.destNode = node;
    ftn::NodeAddress hop = rerouteAddress(t, net, node);
    if (flavour == ' ') flavour = lookupFlavour(t, hop.net, hop.node);
    if (!openOutboundPacket(t, hop.net, hop.node, flavour)) return;

    OutboundPacketWriter& w = t.outbound;
    if (!renderedIsCurrent(t)) renderMessage(t);
    w.headerBytes.clear();
    ftn::appendPackedHead(w.headerBytes, m);
    // The text ends at its NUL; a NUL inside would end it early for every reader.
    std::string_view body(text.data(), std::min(text.size(), text.find('\0')));

    const std::string_view parts[] = {w.headerBytes, w.renderedKludges, body, w.renderedTrailer,
                                      std::string_view("\0", 1)};
    int error = 0;
    for (std::size_t i = 0; i < std::size(parts) && error == 0; ++i)
        error = w.files.append(parts[i], i + 1 == std::size(parts));
    reportFileFailures(t);
    if (error != 0) t.fail(EXIT_OUTPUT);
}

std::string newPacketHeader(const Tosser& t, std::int16_t net, std::int16_t node) {
    // A header of its own: the inbound packet's header stays untouched.
    ftn::PacketHeader header = ftn::makePacketHeader(t.config.myAddress, {net, node},
                                                     platform::localTime(platform::now()));
    // Every node the suite writes to is in this system's zone.
    ftn::setPacketZones(header, t.config.myZone, t.config.myZone);
    if (const PacketPasswordEntry* entry = findPacketPassword(t.config, net, node))
        ftn::setPacketPassword(header, entry->password);
    auto bytes = ftn::encodePacketHeader(header);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

ftn::NodeAddress rerouteAddress(Tosser& t, std::int16_t net, std::int16_t node) {
    ftn::NodeAddress address{net, node};
    // Mail for this system (MYNODE, which its points share) stays here: routed to the hub it
    // would come back on every poll, or be dropped there as already seen.
    if (address.net == t.config.myAddress.net && address.node == t.config.myAddress.node)
        return address;
    bool changed = true;
    for (int pass = 0; pass < MAX_ROUTE_PASSES && changed; ++pass) {
        changed = false;
        for (const RouteEntry& route : t.config.routeTable) {
            if (route.fromNet != address.net ||
                (route.fromNode != address.node && route.fromNode != ftn::NODE_ALL))
                continue;
            if (t.testMode)
                t.out.print("Re-routing from %d/%d to %d/%d\n", address.net, address.node,
                            route.toNet, route.toNode);
            address = {route.toNet, route.toNode};
            changed = true;
            if (address.net == t.config.myAddress.net && address.node == t.config.myAddress.node)
                return address; // routed to this system: it stays here
        }
    }
    return address;
}

char lookupFlavour(const Tosser& t, std::int16_t net, std::int16_t node) {
    for (const DispositionEntry& d : t.config.dispositionTable) {
        if (d.net == net && (d.node == node || d.node == ftn::NODE_ALL)) return d.flavour;
    }
    return 'H';
}

bool openOutboundPacket(Tosser& t, std::int16_t net, std::int16_t node, char flavour) {
    OutboundPacketWriter& w = t.outbound;
    std::vector<LimitEntry>& limits = t.config.limitTable;
    // A LIMIT packet that has its count is finished by the call after its last message.
    bool advanced = false;
    if (w.limitIndex >= 0 && static_cast<std::size_t>(w.limitIndex) < limits.size()) {
        LimitEntry& limit = limits[w.limitIndex];
        if (limit.written >= limit.limit) {
            limit.written = 0;
            limit.letter = ftn::nextLimitLetter(limit.letter);
            advanced = true;
        }
    }
    if (w.isOpen && w.net == net && w.node == node && w.flavour == flavour && !advanced) {
        if (w.limitIndex >= 0) ++limits[w.limitIndex].written;
        return true;
    }
    if (w.isOpen) switchAway(t);

    markArcmailTouched(t.config, net, node);
    w.limitIndex = -1;
    for (std::size_t i = 0; i < limits.size(); ++i) {
        if (limits[i].net == net && limits[i].node == node) w.limitIndex = static_cast<int>(i);
    }
    std::string name;
    if (w.limitIndex >= 0) {
        LimitEntry& limit = limits[w.limitIndex];
        ++limit.written;
        name = ftn::limitPacketName(t.config.outboundPath, net, node, limit.letter);
    } else {
        name = ftn::packetName(t.config.outboundPath, net, node, flavour);
    }
    if (t.testMode) t.out.print("Opening outbound file: %s\n", name.c_str());
    int error = 0;
    // A file still open here was opened after its node was claimed. Otherwise, while the mailer
    // is in session with the node, its files stay untouched and its mail is parked.
    if (!w.files.resume(name)) {
        if (!claimNode(t, net, node)) name = parkedName(name);
        if (!w.files.resume(name)) error = w.files.open(name, newPacketHeader(t, net, node));
    }
    reportFileFailures(t);
    if (error != 0) {
        t.out.print("error opening outbound file '%s'. errno=%d\n", name.c_str(), error);
        t.fail(EXIT_OUTPUT);
        w.isOpen = false;
        return false;
    }
    w.net = net;
    w.node = node;
    w.flavour = flavour;
    w.isOpen = true;
    return true;
}

void closeOutboundPacket(Tosser& t) {
    if (t.outbound.isOpen) switchAway(t);
    // Every packet closed so far is on disk with its end marker when this returns.
    flushOutbound(t);
}

void flushOutbound(Tosser& t) {
    int error = t.outbound.files.flushAll();
    reportFileFailures(t);
    if (error != 0) t.fail(EXIT_OUTPUT);
}

void closeOutboundFiles(Tosser& t) {
    int error = t.outbound.files.closeAll();
    reportFileFailures(t);
    if (error != 0) t.fail(EXIT_OUTPUT);
}

} // namespace tosser
