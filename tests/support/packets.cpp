// Packets built and parsed byte by byte for the tests, independent of the programs' own writer.
#include "tests/support/packets.h"

#include <cstddef>
#include <cstdint>

namespace testsupport {

// Turns header and message structs into packet bytes and reads such bytes back into the same
// structs, so a test can compare fields. On the way out, buildPacket joins the header, each
// message and the end marker, with le16 writing every number except the one-byte product code. On
// the way in, parsePacket moves a Cursor through the bytes in the same field order, so a change to
// the layout on one side has to be made on the other. Damage is reported in the result's problem
// text and not thrown.
std::string le16(int value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

PacketHeaderFields header(Node orig, Node dest, int year, int storedMonth, int day, int hour,
                          int minute, int second) {
    PacketHeaderFields h;
    h.orig = orig;
    h.dest = dest;
    h.year = year;
    h.month = storedMonth;
    h.day = day;
    h.hour = hour;
    h.minute = minute;
    h.second = second;
    return h;
}

PacketHeaderFields header(Node orig, Node dest) {
    return header(orig, dest, 1990, 11, 25, 13, 5, 59);
}

MessageFields message(Node orig, Node dest, std::string text) {
    MessageFields m;
    m.orig = orig;
    m.dest = dest;
    m.text = std::move(text);
    return m;
}

std::string buildPacketHeader(const PacketHeaderFields& h) {
    // Exactly 33 bytes whatever the caller gave: with twelve words (24 bytes) and the product code
    // (1) the header comes to 58.
    std::string rest = h.rest.substr(0, 33);
    rest.resize(33, '\0');
    // The node numbers open the header while the net numbers come after the packet type;
    // parsePacket reads them in this split order.
    return le16(h.orig.node) + le16(h.dest.node) + le16(h.year) + le16(h.month) + le16(h.day) +
           le16(h.hour) + le16(h.minute) + le16(h.second) + le16(h.baud) + le16(h.packetType) +
           le16(h.orig.net) + le16(h.dest.net) + static_cast<char>(h.productCode & 0xFF) + rest;
}

std::string buildMessage(const MessageFields& m) {
    std::string bytes = le16(m.type) + le16(m.orig.node) + le16(m.dest.node) + le16(m.orig.net) +
                        le16(m.dest.net) + le16(m.attribute) + le16(m.cost);
    // The order of these fields is part of the format, as only their NULs separate them. An empty
    // field still writes its NUL.
    for (const std::string* field : {&m.dateTime, &m.to, &m.from, &m.subject, &m.text}) {
        bytes += *field;
        bytes.push_back('\0');
    }
    return bytes;
}

std::vector<MessageFields> echomailMessages(Node from, Node to, const std::string& area,
                                            const std::string& prefix, int first, int count,
                                            std::size_t bodyBytes) {
    std::vector<MessageFields> messages;
    // Starts with a CR to end the body line, so the origin line stands on its own even when
    // bodyBytes is 0.
    std::string trailer = "\r * Origin: Test (" + std::to_string(from.net) + "/" +
                          std::to_string(from.node) + ")\rSEEN-BY: " + std::to_string(from.net) +
                          "/" + std::to_string(from.node) + "\r";
    // With first 5 and count 3 the subjects end in 5, 6 and 7; a count of 0 gives no messages.
    for (int i = first; i < first + count; ++i) {
        MessageFields m =
            message(from, to, "AREA:" + area + "\r" + std::string(bodyBytes, 'x') + trailer);
        m.subject = prefix + std::to_string(i);
        messages.push_back(std::move(m));
    }
    return messages;
}

std::string buildPacket(const PacketHeaderFields& header,
                        const std::vector<MessageFields>& messages, bool endMarker) {
    std::string bytes = buildPacketHeader(header);
    for (const MessageFields& m : messages)
        bytes += buildMessage(m);
    if (endMarker) bytes += END_MARKER_BYTES;
    return bytes;
}

namespace {

// Reads little-endian words and NUL-terminated strings from packet bytes.
struct Cursor {
    std::string_view bytes;
    std::size_t pos = 0;

    // Relies on pos never passing the end, as the subtraction is unsigned and would wrap to a huge
    // number.
    bool has(std::size_t n) const { return bytes.size() - pos >= n; }
    int word() {
        // Needs has(2) checked first. The casts to unsigned keep a byte such as 0xFF from
        // spreading its sign over the high byte.
        int value =
            static_cast<std::uint8_t>(bytes[pos]) | static_cast<std::uint8_t>(bytes[pos + 1]) << 8;
        pos += 2;
        return value;
    }
    // Brings back negative values: le16(-1) writes FF FF, which word() reads as 65535 and this as
    // -1.
    int signedWord() { return static_cast<std::int16_t>(static_cast<std::uint16_t>(word())); }
    // False when no NUL follows.
    bool string(std::string& out) {
        std::size_t nul = bytes.find('\0', pos);
        // The position stays where it was when the string is unterminated.
        if (nul == std::string_view::npos) return false;
        out.assign(bytes.substr(pos, nul - pos));
        pos = nul + 1;
        return true;
    }
};

} // namespace

ParsedPacket parsePacket(std::string_view bytes) {
    ParsedPacket p;
    Cursor c{bytes};
    // This one check covers every header read below, none of which tests the length again.
    if (!c.has(58)) {
        p.problem = "short header (" + std::to_string(bytes.size()) + " bytes)";
        return p;
    }
    PacketHeaderFields& h = p.header;
    h.orig.node = c.signedWord();
    h.dest.node = c.signedWord();
    for (int* field :
         {&h.year, &h.month, &h.day, &h.hour, &h.minute, &h.second, &h.baud, &h.packetType})
        *field = c.signedWord();
    h.orig.net = c.signedWord();
    h.dest.net = c.signedWord();
    h.productCode = static_cast<std::uint8_t>(bytes[c.pos++]);
    h.rest.assign(bytes.substr(c.pos, 33));
    c.pos += 33;
    while (true) {
        std::size_t start = c.pos;
        // A single leftover byte also ends up here, since a type word needs two.
        if (!c.has(2)) {
            p.problem = "end marker missing at offset " + std::to_string(start);
            return p;
        }
        int type = c.word();
        if (type == 0) break;
        if (type != 2) {
            p.problem =
                "bad message type " + std::to_string(type) + " at offset " + std::to_string(start);
            return p;
        }
        MessageFields m;
        // The 12 bytes are the six words after the type word. When they are missing, the fields
        // below are not read either.
        bool whole = c.has(12);
        if (whole) {
            m.orig.node = c.signedWord();
            m.dest.node = c.signedWord();
            m.orig.net = c.signedWord();
            m.dest.net = c.signedWord();
            m.attribute = c.word();
            m.cost = c.word();
        }
        for (std::string* field : {&m.dateTime, &m.to, &m.from, &m.subject, &m.text})
            whole = whole && c.string(*field);
        // The offset reported is that of the message's type word. The partial message is dropped,
        // and the complete ones before it stay in the result.
        if (!whole) {
            p.problem = "cut message at offset " + std::to_string(start);
            return p;
        }
        p.messages.push_back(std::move(m));
    }
    // Set before the trailing bytes are looked at, so a packet with extra bytes has both endMarker
    // and a problem.
    p.endMarker = true;
    p.trailing.assign(bytes.substr(c.pos));
    if (!p.trailing.empty())
        p.problem = std::to_string(p.trailing.size()) + " bytes after the end marker";
    return p;
}

} // namespace testsupport
