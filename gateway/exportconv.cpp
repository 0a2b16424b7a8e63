// Parsing a post's header lines and recipient address, and the conversion of one post.
#include "gateway/exportconv.h"

#include "ftn/numbers.h"
#include "ftn/packet.h"
#include "gateway/exportbody.h"
#include "gateway/gateway.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/names.h"

#include <algorithm>
#include <array>

namespace gateway {
namespace {

// Turns one stored post into a FidoNet message in the open outbound packet, driven by convertPost.
// The post's text is read and converted, or taken from the run's store if it was converted before
// under the same origin; it is then addressed, logged and written as head, body and trailer. The
// conversion is kept apart from the addressing, which is worked out afresh on each call because it
// depends on the node being served. The steps share their state through `g.exportRun`: the current
// post, its title and number and the origin in force must be set before the call.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return platform::equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// The characters from `at` up to the next CR (or the end of the chunk), at most `limit` kept;
// `at` moves to the CR.
std::string takeLine(std::string_view chunk, std::size_t& at, std::size_t limit) {
    // Without a CR, find gives npos, the largest value, which min turns into the chunk's end. `at`
    // must not lie beyond the chunk, or substr throws.
    std::size_t end = std::min(chunk.find('\r', at), chunk.size());
    std::string line(chunk.substr(at, std::min(end - at, limit)));
    // Passes the whole line, including what `limit` cut off, so an overlong line cannot spill into
    // the next field.
    at = end;
    return line;
}

std::size_t skipLineEnds(std::string_view chunk, std::size_t at) {
    while (at < chunk.size() && (chunk[at] == '\r' || chunk[at] == '\n'))
        ++at;
    return at;
}

// An `attribute` of 0 sets no bit, and a `flavour` of 0 leaves the flavour chosen so far as it is.
struct Marker {
    std::string_view text;
    std::uint16_t attribute;
    char flavour;
};

// No text here is the beginning of another, so at most one entry matches at a given star. The
// match is case-sensitive.
constexpr std::array<Marker, 10> MARKERS = {{
    {"*P", ftn::ATTR_PRIVATE, 0},
    {"*CUT", ftn::ATTR_CRASH, 'C'},
    {"*HUT", 0, 'H'},
    {"*DUT", 0, 'D'},
    {"*OUT", 0, 'O'},
    {"*ATT", ftn::ATTR_FILE_ATTACHED, 0},
    {"*REQ", ftn::ATTR_FILE_REQUEST, 0},
    {"*RRQ", ftn::ATTR_RETURN_RECEIPT_REQ, 0},
    {"*IRR", ftn::ATTR_IS_RETURN_RECEIPT, 0},
    {"*FUR", ftn::ATTR_FILE_UPDATE_REQ, 0},
}};

// A start beyond the end is clamped to give an empty text, since substr would throw there.
std::int16_t numberAt(std::string_view text, std::size_t at) {
    return ftn::low16(ftn::decimalPrefix(text.substr(std::min(at, text.size()))));
}

} // namespace

// Expects the sender line, the date line, an optional "TO:" line and then the body, all looked for
// in the first chunk alone. A chunk that ends early leaves the remaining fields unfilled.
PostHeaderLines parsePostHeader(std::string_view chunk) {
    PostHeaderLines h;
    std::size_t at = 0;
    h.sender = takeLine(chunk, at, SENDER_LIMIT);
    // "JOHN DOE #12" is JOHN DOE: the blank before the number goes with it.
    std::size_t hash = h.sender.find('#');
    // A '#' in first place gives an empty sender; the test keeps `hash - 1` from wrapping round.
    if (hash != std::string::npos) h.sender.resize(hash > 0 ? hash - 1 : 0);
    if (at < chunk.size()) ++at; // the CR
    // Just one line end is passed here, so an empty date line stays an empty date instead of the
    // next line being taken for it.
    if (at < chunk.size() && chunk[at] == '\n') ++at;
    h.dateLine = takeLine(chunk, at, DATE_LINE_LIMIT);
    at = skipLineEnds(chunk, at);
    if (startsWithNoCase(chunk.substr(at), "TO:")) {
        at += 3;
        while (at < chunk.size() && (chunk[at] == ' ' || chunk[at] == '\t'))
            ++at;
        h.recipient = takeLine(chunk, at, RECIPIENT_LIMIT);
    }
    // After a "TO:" line this is the CR that ends it; otherwise it is the first character behind
    // the date's line ends.
    h.bodyStart = at;
    // Looks past the line ends without moving `bodyStart`, so the body keeps them.
    h.noEcho = startsWithNoCase(chunk.substr(skipLineEnds(chunk, at)), "NOECHO");
    return h;
}

// Example: "Ann Lee@105/42.3 VIA 105/1 *CUT" gives the name "Ann Lee", net 105, node 42, point 3,
// the route 105/1, the crash attribute with flavour 'C', and the node text "@105/42.3".
NetmailAddress parseNetmailRecipient(std::string_view text) {
    NetmailAddress a;
    a.name.assign(text);
    std::size_t atSign = text.find('@');
    if (atSign == std::string_view::npos) return a;
    std::size_t slash = text.find('/', atSign);
    // Without an '@' and a later '/', the whole text stays the name and no marker in it is acted
    // on.
    if (slash == std::string_view::npos) return a;
    std::int16_t net = numberAt(text, atSign + 1);
    std::int16_t node = numberAt(text, slash + 1);
    std::size_t period = text.find('.', slash);
    if (period != std::string_view::npos) a.point = numberAt(text, period + 1);
    // With net 0 the message stays with the served node, but the markers and the trimming of the
    // name below still apply.
    if (net != 0) {
        a.addressed = true;
        a.net = net;
        a.node = node;
        std::size_t via = text.find(" VIA ", slash);
        if (via == std::string_view::npos) via = text.find(" Via ", slash);
        if (via == std::string_view::npos) via = text.find(" via ", slash);
        if (via != std::string_view::npos) {
            std::int16_t routeNet = numberAt(text, via + 5);
            std::size_t routeSlash = text.find('/', via + 5);
            // An incomplete VIA address leaves `routed` false, so the message goes straight to its
            // destination.
            if (routeSlash != std::string_view::npos && routeNet != 0) {
                a.routed = true;
                a.routeNet = routeNet;
                a.routeNode = numberAt(text, routeSlash + 1);
            }
        }
    }
    // A '*' at the very end is harmless: a find that starts beyond the text returns npos and ends
    // the loop.
    for (std::size_t star = text.find('*', slash); star != std::string_view::npos;
         star = text.find('*', star + 2)) {
        std::string_view here = text.substr(star);
        for (const Marker& m : MARKERS) {
            if (!here.starts_with(m.text)) continue;
            a.attribute |= m.attribute;
            // Attributes add up while the last flavour wins: "*CUT *HUT" sets the crash bit but
            // leaves 'H'.
            if (m.flavour) a.flavour = m.flavour;
        }
    }
    // The node text runs from the '@' to the first blank after the slash, so a point number is
    // part of it.
    std::size_t cut = std::min(text.find(' ', slash), text.size());
    if (a.addressed)
        a.nodeText.assign(text.substr(atSign, std::min(cut - atSign, DESTINATION_TEXT_LIMIT)));
    std::size_t nameEnd = atSign;
    while (nameEnd > 0 && text[nameEnd - 1] == ' ')
        --nameEnd;
    a.name.assign(text.substr(0, nameEnd));
    return a;
}

std::string fidoDate(std::string_view line) {
    static constexpr std::array<std::string_view, 7> WEEKDAYS = {"Mon", "Tue", "Wed", "Thu",
                                                                 "Fri", "Sat", "Sun"};
    // The weekday has to be tested as well as the colon: a line already in FidoNet form, such as
    // "15 Jan 96  12:34:56", also has a ':' at index 13. The size test comes first because it
    // guards that index.
    bool weekdayForm = line.size() > 13 && line[13] == ':' &&
                       std::any_of(WEEKDAYS.begin(), WEEKDAYS.end(), [&](std::string_view day) {
                           return startsWithNoCase(line, day);
                       });
    std::string date;
    if (weekdayForm) {
        auto columns = [&](std::size_t from, std::size_t to) { // 1-based, inclusive
            // Columns missing from a short line become blanks, so the later parts keep their
            // places.
            for (std::size_t i = from - 1; i < to; ++i)
                date.push_back(i < line.size() ? line[i] : ' ');
        };
        // "Mon Jan 15 12:34:56 1996" is put together as "15 ", "Jan ", "96", two blanks and
        // "12:34:56", giving "15 Jan 96  12:34:56".
        columns(9, 11);
        columns(5, 8);
        columns(23, 24);
        // Column 4 is the blank behind the weekday; taking it twice makes the two blanks between
        // year and time.
        columns(4, 4);
        columns(4, 4);
        columns(12, 19);
    } else {
        date.assign(line.substr(0, FIDO_DATE_LENGTH));
    }
    // The date is a fixed-width field, so a short or empty line is padded with blanks.
    date.resize(FIDO_DATE_LENGTH, ' ');
    return date;
}

namespace {

// Used for the log line; it is not written into the message.
constexpr const char* NETMAIL_AREA_NAME = "* Net Mail *";
constexpr std::uint16_t SYSOP_USER = 1;

// A text stored by name (type 255) has no header lines: the message is from the sysop to all,
// dated when it was posted.
PostHeaderLines namedFileHeader(const Gateway& g) {
    PostHeaderLines h;
    h.sender = "SYSOP";
    platform::TimeParts t = platform::localTime(g.exportRun.currentPost.postedTime());
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Already in the order fidoDate produces and starting with a digit, so that function copies it
    // without rearranging columns.
    h.dateLine =
        platform::formatText("%02d %s %02d  %02d:%02d:%02d", t.day, MONTHS[(t.month - 1) % 12],
                             t.year % 100, t.hour, t.minute, t.second);
    return h;
}

// What the message head needs besides the destination and route, which addressMessage leaves in
// `g.exportRun`.
struct Addressing {
    std::uint16_t attribute = 0;
    std::int16_t point = 0;
    std::string recipient;
};

// Destination and route: the served node, or for a netmail post the "@net/node" of its
// recipient text, with VIA, markers and point.
Addressing addressMessage(Gateway& g, const std::string& recipient) {
    const NodeUser& served = g.config.nodeUsers[static_cast<std::size_t>(g.currentNodeUser)];
    // Both entries are copies made anew for each message, so an address or flavour set below
    // changes neither the configuration nor the next message.
    g.exportRun.destinationEntry = served;
    g.exportRun.routeEntry = served;
    Addressing a;
    a.recipient = recipient;
    // In an echomail area the recipient is a plain name: an '@' or a marker in it has no effect.
    if (!g.currentAreaTag.empty()) return a;
    NetmailAddress n = parseNetmailRecipient(recipient);
    a.recipient = n.name;
    a.point = n.point;
    if (n.addressed) {
        g.exportRun.destinationEntry.net = n.net;
        g.exportRun.destinationEntry.node = n.node;
        g.exportRun.destinationEntry.nodeText = n.nodeText;
        // The route starts out as the destination, and VIA then replaces just its net and node.
        g.exportRun.routeEntry = g.exportRun.destinationEntry;
        if (n.routed) {
            g.exportRun.routeEntry.net = n.routeNet;
            g.exportRun.routeEntry.node = n.routeNode;
        }
    }
    // Replaces the second character of the extension, so 'C' would turn ".OUT" into ".CUT". Only
    // the route entry changes, as it is the one that selects the packet.
    if (n.flavour && g.exportRun.routeEntry.packetExt.size() >= 2)
        g.exportRun.routeEntry.packetExt[1] = n.flavour;
    a.attribute = n.attribute;
    // A file attach asks the tosser and the mailer to send a file of this machine: only the
    // sysop's own posts may do that (a caller could otherwise fetch USER.LST).
    bool sysopsOwn = g.exportRun.currentPost.senderSystem() == 0 &&
                     g.exportRun.currentPost.senderUser() == SYSOP_USER;
    // The system number counts too, since user 1 of another system has the same user number. Only
    // the attach bit is cleared; the message still goes out with its other attributes.
    if ((a.attribute & ftn::ATTR_FILE_ATTACHED) && !sysopsOwn) {
        a.attribute = static_cast<std::uint16_t>(a.attribute & ~ftn::ATTR_FILE_ATTACHED);
        if (g.postLogToStdout)
            g.out.printErr("   %s: file attach dropped, the post is not the sysop's own\n",
                           g.exportRun.currentTitle.c_str());
    }
    return a;
}

void logMessage(Gateway& g, const PostHeaderLines& h, const Addressing& a) {
    if (g.traceMode) {
        g.out.print("Title    ='%s'\n", g.exportRun.currentTitle.c_str());
        g.out.print("From user='%s'\n", h.sender.c_str());
        g.out.print("To   user='%s'\n", a.recipient.c_str());
        if (g.currentAreaTag.empty()) {
            g.out.print("at %s\n", g.exportRun.destinationEntry.nodeText.c_str());
            if (a.point != 0) g.out.print("at point # %d\n", a.point);
            if (g.exportRun.routeEntry.net != g.exportRun.destinationEntry.net ||
                g.exportRun.routeEntry.node != g.exportRun.destinationEntry.node)
                g.out.print(" via %d/%d\n", g.exportRun.routeEntry.net,
                            g.exportRun.routeEntry.node);
        }
        g.out.print("Date     ='%s'\n", h.dateLine.c_str());
    }
    const char* area = g.currentAreaTag.empty() ? NETMAIL_AREA_NAME : g.currentAreaTag.c_str();
    // The node text names the destination but the numbers are the route's, so the two differ for a
    // post sent VIA another node.
    if (g.postLogToStdout)
        g.out.print("   %s packed to %s at %s (%d/%d)\n", g.exportRun.currentTitle.c_str(), area,
                    g.exportRun.destinationEntry.nodeText.c_str(), g.exportRun.routeEntry.net,
                    g.exportRun.routeEntry.node);
}

// Appends straight to `pending` and not through the packet writers, so the head is not echoed in
// trace mode.
void writeMessageHead(Gateway& g, const ConvertedText& text, const Addressing& a) {
    const PostHeaderLines& h = text.header;
    ftn::PackedMessageHeader header;
    header.origNode = g.config.ownNode;
    header.destNode = g.exportRun.destinationEntry.node;
    header.origNet = g.config.ownNet;
    header.destNet = g.exportRun.destinationEntry.net;
    header.attribute = a.attribute;
    std::string& out = g.exportRun.outboundPacket.pending;
    ftn::appendMessageHeader(out, header);
    // The packed message format fixes this order: date, recipient, sender, subject.
    ftn::appendField(out, text.fidoDate);
    ftn::appendField(out, a.recipient.substr(0, PACKED_NAME_LIMIT));
    ftn::appendField(out, h.sender.substr(0, PACKED_NAME_LIMIT));
    ftn::appendField(out, g.exportRun.currentTitle.substr(0, PACKED_SUBJECT_LIMIT));
    // The AREA line has to be the first line of the text for a tosser to recognise echomail, so it
    // precedes the control lines.
    if (!g.currentAreaTag.empty()) {
        out += "AREA:";
        out += g.currentAreaTag;
        out += "\r\n";
    }
    // The header filled above holds only net and node, so the point travels in a control line.
    if (a.point != 0) out += platform::formatText("\x01TOPT: %d\r\n", a.point);
    // With MSGID on: an identity the post keeps every time it is exported (its serial is the
    // system's alone), so peers and tidemesh's duplicate check drop a re-export.
    if (g.config.writeMsgid) {
        std::string address =
            g.config.ownZone != 0
                ? platform::formatText("%d:%d/%d", g.config.ownZone, g.config.ownNet,
                                       g.config.ownNode)
                : platform::formatText("%d/%d", g.config.ownNet, g.config.ownNode);
        // The serial is padded to eight hex digits: 6699 is written as 00001a2b.
        out += platform::formatText("\x01MSGID: %s %08x\r\n", address.c_str(),
                                    static_cast<unsigned>(g.exportRun.currentPost.serial()));
    }
}

// Most memory the converted texts of a run may take; later posts are converted afresh.
constexpr std::size_t CONVERTED_TEXT_LIMIT = 64u << 20;

// Reads the post's text: its header lines and its body, copied with the origin in force.
// False when the text cannot be read (the message is then printed).
bool readConverted(Gateway& g, const wwiv::MessagePointer& pointer, const std::string& subFileName,
                   ConvertedText& converted) {
    // True is also returned for a NOECHO post, with an empty body, so that this result can be
    // stored and the text need not be read again.
    wwiv::PostTextReader text;
    if (!openPostText(g, text, pointer, subFileName)) return false;
    if (text.storageType == wwiv::STORAGE_NAMED_FILE) {
        converted.header = namedFileHeader(g);
    } else {
        converted.header = parsePostHeader(wwiv::firstChunk(text));
        // The body copy starts at the reader's position, so the header lines must be skipped here.
        // A text stored by name has none and is copied from where openPostText left it.
        text.position = converted.header.bodyStart;
    }
    converted.fidoDate = fidoDate(converted.header.dateLine);
    converted.wwivnetOrigin = wwivnetOrigin(g);
    if (!converted.header.noEcho) {
        // This packet has no file behind it and serves as a buffer. What the copy would show in
        // trace mode is captured as well, so that it can be replayed whenever the stored text is
        // used.
        OutboundPacket body;
        platform::CapturingConsole echo;
        if (g.traceMode) body.echo = &echo;
        // The copy works on its own origin, leaving the run's `currentOrigin` alone until
        // convertPost has the packet open.
        converted.originAfter = g.exportRun.currentOrigin;
        converted.originSeen = copyPostBody(text, body, converted.originAfter);
        converted.body.swap(body.pending);
        converted.echoOut.swap(echo.out);
        converted.echoErr.swap(echo.err);
    }
    // Closed before the error test so that the failing path releases the text too.
    wwiv::closePostText(text);
    // A text cut short by a read error is not the post: nothing is sent, the export stops
    // (status 2) and the next run sends the post whole.
    if (text.error != 0) {
        g.out.printErr("error reading the text of post %d of %s. errno=%d (%s)\n",
                       g.exportRun.currentPostNumber, subFileName.c_str(), text.error,
                       platform::errorText(text.error).c_str());
        g.fail(STATUS_SPACE);
        return false;
    }
    return true;
}

// The converted text of the post, from the run's store or read now.
const ConvertedText* convertedText(Gateway& g, const wwiv::MessagePointer& pointer,
                                   const std::string& subFileName) {
    // Negative numbers are raised to 0, as the cast would otherwise make a huge index of them.
    const std::size_t sub =
        static_cast<std::size_t>(std::max<int>(g.exportRun.base.sub.loadedSub, 0));
    const std::size_t post = static_cast<std::size_t>(std::max(g.exportRun.currentPostNumber, 0));
    if (g.exportRun.convertedTexts.size() <= sub) g.exportRun.convertedTexts.resize(sub + 1);
    std::vector<ConvertedText>& texts = g.exportRun.convertedTexts[sub];
    if (texts.size() <= post) texts.resize(post + 1);
    // Taken after both resizes, because growing either vector may move its elements and leave
    // earlier references dangling.
    ConvertedText& slot = texts[post];
    // The origin belongs to the key because `originAfter` is worked out from it: a text converted
    // under another origin would hand a wrong one to the trailer.
    if (slot.valid && slot.serial == g.exportRun.currentPost.serial() &&
        slot.pointer.bytes == pointer.bytes && slot.originBefore == g.exportRun.currentOrigin)
        return &slot;
    // Built apart from the slot, so a failed read leaves the stored entry as it was.
    ConvertedText converted;
    if (!readConverted(g, pointer, subFileName, converted)) return nullptr;
    converted.serial = g.exportRun.currentPost.serial();
    converted.pointer = pointer;
    converted.originBefore = g.exportRun.currentOrigin;
    std::size_t size = converted.body.size() + converted.echoOut.size() + converted.echoErr.size() +
                       converted.wwivnetOrigin.size();
    if (g.exportRun.convertedBytes + size > CONVERTED_TEXT_LIMIT) {
        // Full: this text is used once and not kept.
        g.exportRun.scratchText = std::move(converted);
        // Valid until the next text that does not fit overwrites it; convertPost has finished with
        // it by then.
        return &g.exportRun.scratchText;
    }
    g.exportRun.convertedBytes += size;
    converted.valid = true;
    slot = std::move(converted);
    return &slot;
}

} // namespace

// Nothing is returned: a caller learns of a failure from `g.runStatus`. The stored text is only
// read here, since a later call may use it again.
void convertPost(Gateway& g, const wwiv::MessagePointer& pointer, const std::string& subFileName) {
    const ConvertedText* text = convertedText(g, pointer, subFileName);
    // A NOECHO post ends here, before its unset `originAfter` could replace the origin in force.
    if (!text || text->header.noEcho) return;
    const PostHeaderLines& h = text->header;
    Addressing a = addressMessage(g, h.recipient);
    logMessage(g, h, a);
    // Must follow addressMessage, which fills the route entry, and precede the head, because it
    // may close the packet open so far and the head's bytes belong in the new one.
    openExportPacket(g, g.exportRun.routeEntry);
    if (g.runStatus != STATUS_OK) return;
    writeMessageHead(g, *text, a);
    OutboundPacket& packet = g.exportRun.outboundPacket;
    // The body is appended directly and the captured echo replayed below; going through
    // packetPutString would show it a second time.
    packet.pending += text->body;
    if (packet.echo) {
        packet.echo->writeOut(text->echoOut);
        packet.echo->writeErr(text->echoErr);
    }
    // Set before the trailer, which takes its origin from here: an "Origin: " line in a post thus
    // applies to that post's own trailer and stays in force afterwards.
    g.exportRun.currentOrigin = text->originAfter;
    writeTrailerAndEnd(g, text->originSeen, text->wwivnetOrigin);
}

} // namespace gateway
