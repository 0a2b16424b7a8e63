// FidoNet type-2 packets: the 58-byte packet header, the 14-byte packed-message header, the four
// NUL-terminated string fields with their reader limits, the text, and the two-byte end marker.
#pragma once

#include "ftn/address.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ftn {

constexpr std::size_t PACKET_HEADER_SIZE = 58;
constexpr std::size_t MESSAGE_HEADER_SIZE = 14;
constexpr std::uint16_t MESSAGE_TYPE = 2;
constexpr std::uint8_t PRODUCT_CODE = 44;
// The type word 0 that ends a packet after its last message.
constexpr std::string_view END_MARKER("\0\0", 2);

// Reader limits of the string fields (characters kept; the rest up to the NUL is dropped).
constexpr std::size_t DATETIME_LIMIT = 19;
constexpr std::size_t TO_NAME_LIMIT = 80;
constexpr std::size_t FROM_NAME_LIMIT = 80;
constexpr std::size_t SUBJECT_LIMIT = 60;
// The longest names and subject a written packed message carries (FidoNet's fields of 36, 36
// and 72 bytes with their NUL, FTS-0001): peers refuse a whole packet whose message has a longer
// one.
constexpr std::size_t PACKED_NAME_LIMIT = 35;
constexpr std::size_t PACKED_SUBJECT_LIMIT = 71;

// Attribute bits the suite sets or tests.
constexpr std::uint16_t ATTR_PRIVATE = 0x0001;
constexpr std::uint16_t ATTR_CRASH = 0x0002;
constexpr std::uint16_t ATTR_FILE_ATTACHED = 0x0010;
constexpr std::uint16_t ATTR_FILE_REQUEST = 0x0800;
constexpr std::uint16_t ATTR_RETURN_RECEIPT_REQ = 0x1000;
constexpr std::uint16_t ATTR_IS_RETURN_RECEIPT = 0x2000;
constexpr std::uint16_t ATTR_FILE_UPDATE_REQ = 0x8000;

// Where the header's bytes after the product code (PacketHeader::rest) start.
constexpr std::size_t HEADER_REST_AT = 25;

struct PacketHeader {
    std::int16_t origNode = 0;
    std::int16_t destNode = 0;
    std::int16_t year = 0;
    std::int16_t month = 0; // 0 to 11
    std::int16_t day = 0;
    std::int16_t hour = 0;
    std::int16_t minute = 0;
    std::int16_t second = 0;
    std::int16_t baud = 0;
    std::int16_t packetType = 0;
    std::int16_t origNet = 0;
    std::int16_t destNet = 0;
    std::uint8_t productCode = 0;
    // serial, password, zones, fill: kept as read
    std::array<std::uint8_t, PACKET_HEADER_SIZE - HEADER_REST_AT> rest{};
};

struct PackedMessageHeader {
    std::uint16_t messageType = MESSAGE_TYPE;
    std::int16_t origNode = 0;
    std::int16_t destNode = 0;
    std::int16_t origNet = 0;
    std::int16_t destNet = 0;
    std::uint16_t attribute = 0;
    std::uint16_t cost = 0;
};

// A new packet's header as both programs write it: from `orig` to `dest`, dated `local`
// (month stored 0 to 11), baud 0, type 2, product code 44, the other 33 bytes zero.
PacketHeader makePacketHeader(NodeAddress orig, NodeAddress dest, const platform::TimeParts& local);

// The 8-byte password field at offset 26 of the header (FTS-0001), NUL-padded.
constexpr std::size_t PACKET_PASSWORD_OFFSET = 26;
constexpr std::size_t PACKET_PASSWORD_SIZE = 8;
// The password a header carries: its field up to the first NUL.
std::string packetPassword(const PacketHeader& header);
// Writes `password` (at most 8 characters kept) into the field, the rest NUL; other bytes stay.
void setPacketPassword(PacketHeader& header, std::string_view password);
// Offsets of the zone words in the header: the FTS-0001 pair and the pair of the type 2+
// headers, each origin zone then destination zone.
constexpr std::size_t ZONE_WORDS_AT = 34;
constexpr std::size_t ZONE_WORDS_2PLUS_AT = 46;
// Writes the zones into both pairs of zone words, so that a peer reading either finds them;
// every other byte of the header stays as it is. Zone 0 leaves the words zero (no zone known).
void setPacketZones(PacketHeader& header, std::int16_t origZone, std::int16_t destZone);

std::array<std::uint8_t, PACKET_HEADER_SIZE> encodePacketHeader(const PacketHeader& header);
// Decodes without validation; bytes beyond `size` read as zero.
PacketHeader decodePacketHeader(const std::uint8_t* bytes, std::size_t size);

// Appends the 14 header bytes.
void appendMessageHeader(std::string& out, const PackedMessageHeader& header);
// Decodes the 12 header bytes that follow a message's type word.
PackedMessageHeader decodeMessageHeader(std::uint16_t messageType, const std::uint8_t* bytes);
// Appends a string field with its terminating NUL.
void appendField(std::string& out, std::string_view text);

// Buffered reading of a packet file. Reading past the end gives nothing (bytes read as zero
// where a word is asked for), so a cut packet ends cleanly.
class PacketReader {
  public:
    explicit PacketReader(platform::File& file) : file_(file) {}
    // Next byte, or -1 at the end of the file (or on a read error).
    int get() {
        if (pos_ == end_ && !refill()) return -1;
        return buffer_[pos_++];
    }
    // Reads up to `size` bytes; missing bytes are zero. Returns the count actually read.
    std::size_t read(std::uint8_t* out, std::size_t size);
    // A little-endian word; missing bytes read as zero.
    std::uint16_t readWord();
    // A NUL-terminated field: consumes every byte up to and including the NUL (or the end of
    // the file) and keeps the first `limit` characters.
    std::string readField(std::size_t limit);
    // Consumes a NUL-terminated field without keeping it. False when the file ended first.
    bool skipField();
    // Bytes consumed since the reader was made.
    long consumed() const { return filled_ - static_cast<long>(end_ - pos_); }
    // The bytes read from the file and not yet consumed, for a caller that takes them in runs;
    // consume(n) takes the first n of them (n at most their count).
    const std::uint8_t* buffered(std::size_t& count) const {
        count = end_ - pos_;
        return buffer_.data() + pos_;
    }
    void consume(std::size_t n) { pos_ += n; }
    // The file read (for a positional look back at bytes already consumed).
    platform::File& file() { return file_; }
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }
    // True once a read() or a field ran into the end of the file before it was complete: the
    // packet is cut off inside whatever was being read (get() never sets it).
    bool endedEarly() const { return endedEarly_; }
    // For a text read byte by byte with get(): the file ended where the text's NUL should be,
    // so the packet is cut off inside it (endedEarly() says so from now on).
    void markTextCut() {
        if (error_ == 0) endedEarly_ = true;
    }

  private:
    bool refill();
    bool consumeField(std::string* text, std::size_t limit);
    platform::File& file_;
    std::array<std::uint8_t, 65536> buffer_; // only bytes below end_ are ever read
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    long filled_ = 0; // bytes read from the file
    int error_ = 0;
    bool endedEarly_ = false;
};

// The type word that starts the next message: 2 for a message, 0 at the end marker. A word cut
// off by the end of the file reads as 0 too, so a packet that stops one byte into a message
// ends there instead of yielding an empty message.
std::uint16_t readMessageType(PacketReader& reader);

// The header and string fields of one message, read after its type word.
struct PackedMessage {
    PackedMessageHeader header;
    std::string dateTime;
    std::string toUserName;
    std::string fromUserName;
    std::string subject;
};

// Appends the packed message's header (type 2) and its four string fields as tidemesh writes
// them: names as read may be up to 80 characters, and what peers accept is 35.
void appendPackedHead(std::string& out, const PackedMessage& message);

// Reads the 12 header bytes after the type word and the four string fields. When the packet
// ends inside them, reader.endedEarly() tells so.
void readMessageFields(PacketReader& reader, PackedMessage& message);

// Reads a text up to and including its NUL (or the end of the file), keeping the first `limit`
// characters in `text`. Returns the number of characters kept. A text that ends with the file
// instead of its NUL sets reader.endedEarly().
std::size_t readText(PacketReader& reader, std::string& text, std::size_t limit);

// Test-mode dumps shared by the tosser and the gateway.
void printPacketHeader(platform::Console& out, const PacketHeader& header);
void printMessageHeaderLine(platform::Console& out, const PackedMessage& message);

// Where the next message of an existing packet goes: the offset of its end marker, or the end
// of its last complete message when the marker is missing or a message was cut off (a run that
// was killed). Returns -1 when the file does not even hold a whole packet header, and
// APPEND_POINT_READ_ERROR (file.error() tells why) when the file could not be read: the packet
// must then be left alone, not continued or started afresh.
constexpr long APPEND_POINT_READ_ERROR = -2;
long locateAppendPoint(platform::File& file);

// The one way the suite adds messages to a packet file. An existing packet is continued at its
// append point (locateAppendPoint: after its last complete message, over its end marker or the
// cut-off tail of a killed run); a new file, or one that holds no packet, starts with a packet
// header. Every write that asks for it leaves the end marker behind its bytes and nothing
// after, so the file then reads cleanly to its marker.
//
//   PacketAppender packet;
//   int error = packet.open(name, headerBytes);   // or openExisting / create + startAfresh
//   if (error == 0) error = packet.write(message, true);
//   if (error == 0) error = packet.close();
//
// Every result is 0 or the host errno (EIO when a read failed without one). The appender only
// writes at its append point: nothing before it is ever touched.
class PacketAppender {
  public:
    // Opens `path`, creating it when it is missing; a file that holds no whole packet header
    // (a new or empty one, or a stub) starts afresh with `header`.
    int open(const std::string& path, std::string_view header);

    // Opens an existing file and finds its append point, without changing the file. ENOENT
    // when it is missing. When the caller knows where it left the file (`knownEnd`, where it
    // wrote an end marker and closed it) and the length still agrees, nothing is read.
    // After a failure, readFailed() tells a failed read (the file opened) from a failed open.
    int openExisting(const std::string& path, long knownEnd = -1);
    int openExisting(const platform::HostPath& path, long knownEnd = -1);
    bool readFailed() const { return readFailed_; }
    // Creates `path` (empty) for a new packet; startAfresh must follow.
    int create(const std::string& path);
    int create(const platform::HostPath& path);
    // The file holds no packet: the next write puts `header` at offset 0 before its bytes (and
    // the file is cut there).
    void startAfresh(std::string_view header);

    // After openExisting: the file's length as opened, and whether it holds a whole header
    // (when it does not, the caller either refuses it or calls startAfresh).
    long openedLength() const { return openedLength_; }
    bool holdsHeader() const { return holdsHeader_; }
    // Where the next bytes go (after a pending header, they follow it).
    long appendPoint() const { return appendPoint_; }
    bool isOpen() const { return file_.isOpen(); }
    // For reading the packet's own bytes (its header, the tail a write will replace).
    platform::File& file() { return file_; }

    // Writes `bytes` at the append point, the pending header first, and with `withMarker` the
    // end marker behind them (the file then ends there). Without the marker, bytes from before
    // may follow the written ones until a write with the marker. The append point moves past
    // the bytes (not the marker). A write of nothing with the marker writes only what is missing.
    int write(std::string_view bytes, bool withMarker);
    // After a failed write: ends the file at its append point with the end marker, cutting
    // away whatever the failed write left behind it (which also frees the room the marker
    // needs). A file whose header never got written is cut to nothing and gets the header and
    // the marker. 0 or errno (the file may then be empty, or end without its marker).
    int cutBack();
    // Closes the file as it is (write the marker first). 0, or the errno of the close.
    int close();

  private:
    int locate(int openError, long knownEnd);
    int created(int createError);
    platform::File file_;
    std::string pending_; // a header still to go at offset 0
    long openedLength_ = 0;
    long appendPoint_ = 0;
    long filePos_ = -1; // the handle's position, -1 when unknown
    bool holdsHeader_ = false;
    bool readFailed_ = false;
    bool markerOnDisk_ = false; // the file holds the end marker at appendPoint_ and ends there
    bool cutPending_ = false;   // the file may hold more than a marker after appendPoint_
};

} // namespace ftn
