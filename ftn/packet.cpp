#include "ftn/packet.h"

#include "platform/bytes.h"

#include <algorithm>
#include <cstring>

namespace ftn {
using platform::append16;
using platform::get16;
using platform::put16;

PacketHeader makePacketHeader(NodeAddress orig, NodeAddress dest,
                              const platform::TimeParts& local) {
    PacketHeader h;
    h.origNode = orig.node;
    h.destNode = dest.node;
    h.year = static_cast<std::int16_t>(local.year);
    h.month = static_cast<std::int16_t>(local.month - 1);
    h.day = static_cast<std::int16_t>(local.day);
    h.hour = static_cast<std::int16_t>(local.hour);
    h.minute = static_cast<std::int16_t>(local.minute);
    h.second = static_cast<std::int16_t>(local.second);
    h.baud = 0;
    h.packetType = 2;
    h.origNet = orig.net;
    h.destNet = dest.net;
    h.productCode = PRODUCT_CODE;
    return h;
}

std::array<std::uint8_t, PACKET_HEADER_SIZE> encodePacketHeader(const PacketHeader& h) {
    std::array<std::uint8_t, PACKET_HEADER_SIZE> b{};
    const std::int16_t words[] = {h.origNode, h.destNode, h.year,   h.month,      h.day,
                                  h.hour,     h.minute,   h.second, h.baud,       h.packetType,
                                  h.origNet,  h.destNet};
    for (std::size_t i = 0; i < 12; ++i) put16(&b[i * 2], static_cast<std::uint16_t>(words[i]));
    b[24] = h.productCode;
    std::copy(h.rest.begin(), h.rest.end(), b.begin() + 25);
    return b;
}

PacketHeader decodePacketHeader(const std::uint8_t* bytes, std::size_t size) {
    std::array<std::uint8_t, PACKET_HEADER_SIZE> b{};
    std::memcpy(b.data(), bytes, std::min(size, b.size()));
    auto word = [&](std::size_t i) { return static_cast<std::int16_t>(get16(&b[i * 2])); };
    PacketHeader h;
    h.origNode = word(0);
    h.destNode = word(1);
    h.year = word(2);
    h.month = word(3);
    h.day = word(4);
    h.hour = word(5);
    h.minute = word(6);
    h.second = word(7);
    h.baud = word(8);
    h.packetType = word(9);
    h.origNet = word(10);
    h.destNet = word(11);
    h.productCode = b[24];
    std::copy(b.begin() + 25, b.end(), h.rest.begin());
    return h;
}

void appendMessageHeader(std::string& out, const PackedMessageHeader& h) {
    append16(out, h.messageType);
    append16(out, static_cast<std::uint16_t>(h.origNode));
    append16(out, static_cast<std::uint16_t>(h.destNode));
    append16(out, static_cast<std::uint16_t>(h.origNet));
    append16(out, static_cast<std::uint16_t>(h.destNet));
    append16(out, h.attribute);
    append16(out, h.cost);
}

PackedMessageHeader decodeMessageHeader(std::uint16_t messageType, const std::uint8_t* b) {
    PackedMessageHeader h;
    h.messageType = messageType;
    h.origNode = static_cast<std::int16_t>(get16(b));
    h.destNode = static_cast<std::int16_t>(get16(b + 2));
    h.origNet = static_cast<std::int16_t>(get16(b + 4));
    h.destNet = static_cast<std::int16_t>(get16(b + 6));
    h.attribute = get16(b + 8);
    h.cost = get16(b + 10);
    return h;
}

void appendField(std::string& out, const std::string& text) {
    out.append(text);
    out.push_back('\0');
}

bool PacketReader::refill() {
    if (error_ != 0) return false;
    long n = file_.read(buffer_.data(), buffer_.size());
    if (n < 0) {
        error_ = file_.error();
        return false;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(n);
    filled_ += n;
    return n > 0;
}

std::size_t PacketReader::read(std::uint8_t* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        if (pos_ == end_ && !refill()) break;
        std::size_t n = std::min(size - got, end_ - pos_);
        std::memcpy(out + got, &buffer_[pos_], n);
        pos_ += n;
        got += n;
    }
    if (got < size) std::memset(out + got, 0, size - got);
    return got;
}

std::uint16_t PacketReader::readWord() {
    std::uint8_t b[2];
    read(b, 2);
    return get16(b);
}

bool PacketReader::consumeField(std::string* text, std::size_t limit) {
    while (true) {
        if (pos_ == end_ && !refill()) return false;
        const std::uint8_t* start = &buffer_[pos_];
        const void* nul = std::memchr(start, 0, end_ - pos_);
        std::size_t n = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - start)
                            : end_ - pos_;
        // Characters beyond the limit are consumed and dropped.
        if (text && text->size() < limit)
            text->append(reinterpret_cast<const char*>(start), std::min(n, limit - text->size()));
        pos_ += n;
        if (nul) {
            ++pos_;
            return true;
        }
    }
}

std::string PacketReader::readField(std::size_t limit) {
    std::string text;
    consumeField(&text, limit);
    return text;
}

bool PacketReader::skipField() { return consumeField(nullptr, 0); }

std::uint16_t readMessageType(PacketReader& reader) {
    std::uint8_t b[2];
    if (reader.read(b, sizeof b) < sizeof b) return 0;
    return get16(b);
}

void readMessageFields(PacketReader& reader, PackedMessage& m) {
    std::uint8_t b[12];
    reader.read(b, sizeof b);
    m.header = decodeMessageHeader(MESSAGE_TYPE, b);
    m.dateTime = reader.readField(DATETIME_LIMIT);
    m.toUserName = reader.readField(TO_NAME_LIMIT);
    m.fromUserName = reader.readField(FROM_NAME_LIMIT);
    m.subject = reader.readField(SUBJECT_LIMIT);
}

namespace {
// Where the password field lies within the header's "rest" bytes (which start at offset 25).
constexpr std::size_t PASSWORD_IN_REST = PACKET_PASSWORD_OFFSET - 25;
} // namespace

std::string packetPassword(const PacketHeader& header) {
    std::string password;
    for (std::size_t i = 0; i < PACKET_PASSWORD_SIZE; ++i) {
        std::uint8_t c = header.rest[PASSWORD_IN_REST + i];
        if (c == 0) break;
        password.push_back(static_cast<char>(c));
    }
    return password;
}

void setPacketPassword(PacketHeader& header, std::string_view password) {
    for (std::size_t i = 0; i < PACKET_PASSWORD_SIZE; ++i)
        header.rest[PASSWORD_IN_REST + i] =
            i < password.size() ? static_cast<std::uint8_t>(password[i]) : 0;
}

std::size_t readText(PacketReader& reader, std::string& text, std::size_t limit) {
    text = reader.readField(limit);
    return text.size();
}

void printPacketHeader(platform::Console& out, const PacketHeader& h) {
    out.print("orig_node=%d/%d\n", h.origNet, h.origNode);
    out.print("dest_node=%d/%d\n", h.destNet, h.destNode);
    out.print("packet date=%02d/%02d/%02d\n", h.year, h.month, h.day);
    out.print("packet time=%02d:%02d:%02d\n", h.hour, h.minute, h.second);
    out.print("baud=%d\n", h.baud);
    out.print("packet_type=%d\n", h.packetType);
    out.print("product_code=%d\n", h.productCode);
}

void printMessageHeaderLine(platform::Console& out, const PackedMessage& m) {
    out.print("ID=%X\n", m.header.messageType);
    out.print("orig =(%d/%d)", m.header.origNet, m.header.origNode);
    out.print("  dest =(%d/%d)", m.header.destNet, m.header.destNode);
    out.print("Attr=%X", m.header.attribute);
    out.print("Cost=%d", m.header.cost);
    out.print("datetime=%s\n", m.dateTime.c_str());
}

long locateAppendPoint(platform::File& file) {
    constexpr long header = static_cast<long>(PACKET_HEADER_SIZE);
    long size = file.length();
    if (size < 0) return APPEND_POINT_READ_ERROR;
    if (size < header) return -1;
    if (!file.seek(header)) return APPEND_POINT_READ_ERROR;
    PacketReader reader(file);
    long pos = header; // end of the last complete message
    // Walks the messages by structure; a message counts only when its text NUL was read.
    while (true) {
        std::uint8_t head[MESSAGE_HEADER_SIZE];
        bool whole = reader.read(head, 2) == 2 && get16(head) == MESSAGE_TYPE &&
                     reader.read(head + 2, MESSAGE_HEADER_SIZE - 2) == MESSAGE_HEADER_SIZE - 2;
        // Four string fields and the text: five NUL-terminated runs.
        for (int field = 0; whole && field < 5; ++field) whole = reader.skipField();
        // A read error must not pass for the end of the packet: appending there would write
        // over the messages that could not be read.
        if (reader.failed()) return APPEND_POINT_READ_ERROR;
        if (!whole) return pos; // end marker, damage or a cut message: append there
        pos = header + reader.consumed();
    }
}

} // namespace ftn
