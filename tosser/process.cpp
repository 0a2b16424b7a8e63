// Message processing: reads one packed message, scans its text, repairs the addresses of mail
// from and to this system's points, and routes it as netmail (or hands it to Areafix) or
// distributes it as echomail.
#include "tosser/process.h"

#include "ftn/numbers.h"
#include "ftn/text.h"
#include "platform/names.h"
#include "tosser/areafix.h"
#include "tosser/attach.h"
#include "tosser/distribute.h"
#include "tosser/dupecheck.h"
#include "tosser/tosser.h"

#include <cstdio>
#include <new>

namespace tosser {
namespace {

constexpr std::size_t VIA_ROOM = 1024;

bool isMyAddress(const Tosser& t, std::int16_t net, std::int16_t node) {
    return net == t.config.myAddress.net && node == t.config.myAddress.node;
}

void printMessageDump(Tosser& t) {
    const ftn::PackedMessage& m = t.message.packed;
    ftn::printMessageHeaderLine(t.out, m);
    t.out.print("To:%s\n", m.toUserName.c_str());
    t.out.print("From:%s\n", m.fromUserName.c_str());
    t.out.print("Title:%s\n", m.subject.c_str());
}

// A message whose packet comes from pointNet/fmpt and that names this system as its origin was
// written by a point whose editor used the host's address.
void checkPointOrigin(Tosser& t) {
    ftn::PackedMessageHeader& h = t.message.packed.header;
    const ftn::PacketHeader& packet = t.inboundHeader;
    if (t.testMode) {
        t.out.print("MsgEd/Point/Areafix Kludge Check:\n");
        t.out.print("Bundle orig = %d/%d\n", packet.origNet, packet.origNode);
        t.out.print("fido_from_point=%d\n", t.scan.fmpt);
        t.out.print("Message orig = %d/%d\n", h.origNet, h.origNode);
    }
    if (packet.origNet == t.config.pointNet && packet.origNode == t.scan.fmpt &&
        isMyAddress(t, h.origNet, h.origNode)) {
        h.origNet = t.config.pointNet;
        h.origNode = t.scan.fmpt;
        t.message.receivedOrigin = {h.origNet, h.origNode};
        if (t.testMode) t.out.print("Changed orig net/node to %d/%d\n", h.origNet, h.origNode);
    }
}

// Mail from one of this system's points leaves as mail from this system, the point in FMPT.
void translatePointSender(Tosser& t) {
    ftn::PackedMessageHeader& h = t.message.packed.header;
    if (h.origNet != t.config.pointNet) return;
    if (t.scan.currentArea != NO_AREA) {
        std::string& origin = t.scan.originText;
        std::size_t paren = origin.rfind('(');
        if (paren != std::string::npos) origin.erase(paren);
        char address[64];
        int length = std::snprintf(address, sizeof address, "(%d/%d.%d)", t.config.myAddress.net,
                                   t.config.myAddress.node, h.origNode);
        // The text stays within its field by giving up its own end, never the address.
        std::size_t room = ORIGIN_LIMIT - static_cast<std::size_t>(length);
        if (origin.size() > room) origin.resize(room);
        origin += address;
    }
    if (t.scan.fmpt == 0) t.scan.fmpt = h.origNode;
    h.origNet = t.config.myAddress.net;
    h.origNode = t.config.myAddress.node;
}

// The bytes that end a line: CR, LF and the soft CR.
constexpr char LINE_ENDS[] = {'\r', '\n', ftn::SOFT_CR, '\0'};

using ftn::isLineEnd;

// True when the INTL kludge text (after "^AINTL") names this system as its destination:
// "zone:net/node[.point] zone:net/node".
bool intlNamesThisSystem(const Tosser& t, std::string_view kludge) {
    std::size_t start = kludge.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    std::string_view dest = kludge.substr(start, kludge.find(' ', start) - start);
    std::size_t colon = dest.find(':');
    std::size_t slash = dest.find('/');
    if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon)
        return false;
    std::int16_t net = ftn::low16(ftn::decimalPrefix(dest.substr(colon + 1, slash - colon - 1)));
    std::int16_t node = ftn::low16(ftn::decimalPrefix(dest.substr(slash + 1)));
    return isMyAddress(t, net, node);
}

// Deletes the INTL kludges that name this system as the destination: a message rewritten to a
// point must not tell the point's tosser it is still for the boss node.
void removeIntlForThisSystem(Tosser& t, std::string& text) {
    constexpr std::string_view INTL = "\x01INTL";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && !isLineEnd(text[end]))
            ++end;
        std::string_view line = std::string_view(text).substr(pos, end - pos);
        if (line.starts_with(INTL) && intlNamesThisSystem(t, line.substr(INTL.size()))) {
            removeLine(text, pos);
            continue;
        }
        pos = end;
        while (pos < text.size() && isLineEnd(text[pos]))
            ++pos;
    }
}

// Mail to this system with a TOPT goes to that point of the point net.
void translatePointReceiver(Tosser& t, std::string& text) {
    ftn::PackedMessageHeader& h = t.message.packed.header;
    if (isMyAddress(t, h.destNet, h.destNode) && t.scan.topt != 0) {
        h.destNet = t.config.pointNet;
        h.destNode = t.scan.topt;
        t.scan.topt = 0;
        removeIntlForThisSystem(t, text);
    }
}

// True for the lines of a text that carry control information: kludges, SEEN-BY and origin.
bool isControlLine(std::string_view line) {
    return (!line.empty() && line[0] == ftn::KLUDGE) || line.starts_with("SEEN-BY:") ||
           line.starts_with(" * Origin:");
}

// A text over the limit keeps its first TEXT_LIMIT characters, and its last kept line is ended
// by a CR so that nothing appended runs into it. A control line that the limit would cut is not
// kept in part; of the rest of the text only the control lines (origin, SEEN-BY, PATH and other
// kludges) are kept, each ended by a CR, so that SEEN-BY and PATH stay right. Returns the number
// of characters dropped.
std::size_t cutOverlongText(std::string& text) {
    std::size_t original = text.size();
    std::string kept;
    std::size_t rest;
    if (isLineEnd(text[TEXT_LIMIT - 1])) {
        kept = text.substr(0, TEXT_LIMIT);
        rest = TEXT_LIMIT;
    } else {
        std::size_t before = text.find_last_of(LINE_ENDS, TEXT_LIMIT - 1);
        std::size_t lineStart = before == std::string::npos ? 0 : before + 1;
        if (isControlLine(std::string_view(text).substr(lineStart))) {
            kept = text.substr(0, lineStart);
            rest = lineStart;
        } else {
            kept = text.substr(0, TEXT_LIMIT - 1) + "\r";
            rest = text.find_first_of(LINE_ENDS, TEXT_LIMIT - 1);
            if (rest == std::string::npos) rest = text.size();
        }
    }
    std::size_t controlBytes = 0;
    while (rest < text.size()) {
        while (rest < text.size() && isLineEnd(text[rest]))
            ++rest;
        std::size_t end = rest;
        while (end < text.size() && !isLineEnd(text[end]))
            ++end;
        std::string_view line = std::string_view(text).substr(rest, end - rest);
        if (!line.empty() && isControlLine(line) &&
            controlBytes + line.size() < CUT_CONTROL_LIMIT) {
            kept.append(line).push_back('\r');
            controlBytes += line.size() + 1;
        }
        rest = end;
    }
    text.swap(kept);
    return original > text.size() ? original - text.size() : 0;
}

void routeNetmail(Tosser& t, std::string& text) {
    ftn::PackedMessage& m = t.message.packed;
    ftn::PackedMessageHeader& h = m.header;
    if (m.toUserName.size() >= 7 &&
        platform::equalsNoCase(std::string_view(m.toUserName).substr(0, 7), "AREAFIX") &&
        isMyAddress(t, h.destNet, h.destNode)) {
        processAreafixRequest(t, text);
        return;
    }
    if (!t.config.viaText.empty() && !isMyAddress(t, h.origNet, h.origNode)) {
        text += "\x01Via: ";
        text += t.config.viaText;
        text += viaDateText();
        text += "\r\n";
    }
    if (isMyAddress(t, h.destNet, h.destNode)) {
        h.destNet = t.config.netmailAddress.net;
        h.destNode = t.config.netmailAddress.node;
    }
    std::int16_t destNet = h.destNet;
    std::int16_t destNode = h.destNode;
    if (h.attribute & ftn::ATTR_FILE_ATTACHED)
        forwardFileAttach(t, destNet, destNode, t.config.inboundPath, m.subject);
    writePackedMessage(t, text, destNet, destNode, ' ');
    ++t.tally.netmail;
    t.out.print("  NETMAIL (%s) Sent from %d/%d.%d to %d/%d.%d\n", m.subject.c_str(), h.origNet,
                h.origNode, t.scan.fmpt, destNet, destNode, t.scan.topt);
}

void tossEchomail(Tosser& t, const std::string& text, std::string_view rawText) {
    const EchoArea& area = t.areas.echoAreaTable[static_cast<std::size_t>(t.scan.currentArea)];
    if (area.type != 'E') return; // groupmail is accepted but not forwarded
    if (isDuplicateEcho(t, rawText)) return;
    t.receivedSeenBy = t.scan.seenByList;
    updateSeenBy(t);
    if (t.scan.pathList.size() >= MAX_PATH) {
        t.out.print("%s", "Too many PATH entries - must recompile\n");
        t.scan.pathList.back() = t.config.myAddress;
    } else {
        t.scan.pathList.push_back(t.config.myAddress);
    }
    distributeEchomail(t, text);
    noteTossed(t);

    const ftn::PackedMessage& m = t.message.packed;
    if (t.verbose || t.echoToStderr) {
        std::string summary = "*" + m.subject + " matrixed:" + t.scan.areaTag;
        if (t.verbose) t.out.print("%s\n", summary.c_str());
        if (t.echoToStderr) t.out.printErr("%s\n", summary.c_str());
    }
    if (t.logEnabled &&
        !t.log.print("ECHO: %-20s %12ld\n", t.scan.areaTag.c_str(), t.message.textLength))
        t.fail(EXIT_OUTPUT);
}

} // namespace

void processMessage(Tosser& t, ftn::PacketReader& reader) {
    CurrentMessage& message = t.message;
    ftn::readMessageFields(reader, message.packed);
    if (t.testMode) printMessageDump(t);

    std::string text;
    try {
        std::size_t room = static_cast<std::size_t>(t.inboundLength > 0 ? t.inboundLength : 0);
        text.reserve((room < TEXT_LIMIT ? room : TEXT_LIMIT) + VIA_ROOM);
    } catch (const std::bad_alloc&) {
        t.out.print("Allocation error for message text\n");
        t.fail(EXIT_MEMORY);
        return;
    }
    // An over-long text is cut below, after its control lines beyond the limit have been read.
    ftn::readText(reader, text, TEXT_READ_LIMIT);
    // A message cut short by a read error is not sent on: the run loop reports the error and
    // keeps the packet, so tossing it again later sends the message whole.
    if (reader.failed()) return;
    // A message the packet ends inside (its header, a field or its text has no end) is not sent
    // on either: it is not the message its sender wrote. The run keeps the packet as .BAD.
    if (reader.endedEarly()) {
        t.fail(EXIT_BAD_TYPE);
        return;
    }
    if (text.size() > TEXT_LIMIT) {
        std::size_t dropped = cutOverlongText(text);
        t.out.printErr("message '%s' from %d/%d cut to %d characters (%ld dropped)\n",
                       message.packed.subject.c_str(), message.packed.header.origNet,
                       message.packed.header.origNode, static_cast<int>(TEXT_LIMIT),
                       static_cast<long>(dropped));
    }
    message.textLength = static_cast<long>(text.size()) + 1;

    ftn::PackedMessageHeader& h = message.packed.header;
    message.receivedOrigin = {h.origNet, h.origNode};
    message.packetFromElsewhere = !(t.inboundHeader.origNet == t.config.myAddress.net &&
                                    t.inboundHeader.origNode == t.config.myAddress.node);
    // The duplicate check's digest is taken over the text as it arrived.
    std::string rawText;
    if (dupeCheckOn(t)) rawText = text;
    scanMessageText(t, text);
    checkPointOrigin(t);
    translatePointSender(t);
    translatePointReceiver(t, text);

    if (t.scan.currentArea == NO_AREA)
        routeNetmail(t, text);
    else
        tossEchomail(t, text, rawText);
}

std::string viaDateText() {
    platform::TimeParts t = platform::utcTime(platform::now());
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " %02d/%02d/%02d %02d:%02d:%02d", t.year - 1900, t.month,
                  t.day, t.hour, t.minute, t.second);
    return buffer;
}

} // namespace tosser
