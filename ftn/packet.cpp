// The packet and packed-message layouts: header encoding and decoding, the reader with its field
// limits and cut-message rules, and the one appender that continues a packet after its last
// complete message.
#include "ftn/packet.h"

#include "platform/bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ftn {
using platform::append16;
using platform::get16;
using platform::put16;

// Converts packet and message headers between structs and bytes, reads a packet as a stream, and
// continues an existing packet with new messages. PacketReader serves its reads from one buffer
// and returns zeros or short text when data runs out, so callers learn from failed() and
// endedEarly() whether what they got was whole. PacketAppender keeps the offset behind the last
// complete message, which locateAppendPoint finds by walking the file, and writes there, over any
// end marker. A file must be opened or created before write, and cutBack removes what a failed
// write left behind.
PacketHeader makePacketHeader(NodeAddress orig, NodeAddress dest,
                              const platform::TimeParts& local) {
    PacketHeader h;
    h.origNode = orig.node;
    h.destNode = dest.node;
    h.year = static_cast<std::int16_t>(local.year);
    // The header counts months from 0: a local.month of 1 is stored as 0.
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

void setPacketZones(PacketHeader& h, std::int16_t origZone, std::int16_t destZone) {
    // The zone pair is written at both offsets, origin first and destination two bytes on. The
    // offsets count from the start of the header, so HEADER_REST_AT is taken off to index `rest`.
    for (std::size_t at : {ZONE_WORDS_AT, ZONE_WORDS_2PLUS_AT}) {
        put16(&h.rest[at - HEADER_REST_AT], static_cast<std::uint16_t>(origZone));
        put16(&h.rest[at - HEADER_REST_AT + 2], static_cast<std::uint16_t>(destZone));
    }
}

std::array<std::uint8_t, PACKET_HEADER_SIZE> encodePacketHeader(const PacketHeader& h) {
    std::array<std::uint8_t, PACKET_HEADER_SIZE> b{};
    // The order here is the layout: word i fills bytes 2i and 2i+1, so origNet, word 10, lies at
    // byte 20. decodePacketHeader uses the same indexes, and both must change together.
    const std::int16_t words[] = {h.origNode, h.destNode,   h.year,    h.month,
                                  h.day,      h.hour,       h.minute,  h.second,
                                  h.baud,     h.packetType, h.origNet, h.destNet};
    for (std::size_t i = 0; i < 12; ++i)
        put16(&b[i * 2], static_cast<std::uint16_t>(words[i]));
    b[24] = h.productCode;
    std::copy(h.rest.begin(), h.rest.end(), b.begin() + HEADER_REST_AT);
    return b;
}

PacketHeader decodePacketHeader(const std::uint8_t* bytes, std::size_t size) {
    // A short input is padded with zeros, so its missing fields decode as 0; bytes beyond the
    // header size are ignored.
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
    std::copy(b.begin() + HEADER_REST_AT, b.end(), h.rest.begin());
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

// `b` points just behind the type word, which the caller has already read, and must hold 12 bytes.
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

// The text must hold no NUL itself: a reader would end the field there and take the remainder for
// the next field.
void appendField(std::string& out, std::string_view text) {
    out.append(text);
    out.push_back('\0');
}

void appendPackedHead(std::string& out, const PackedMessage& m) {
    // The type word is forced to MESSAGE_TYPE on a copy, whatever the caller's struct holds. The
    // message is complete only once the caller has appended the body text and its NUL behind this
    // head.
    PackedMessageHeader header = m.header;
    header.messageType = MESSAGE_TYPE;
    appendMessageHeader(out, header);
    appendField(out, m.dateTime);
    appendField(out, std::string_view(m.toUserName).substr(0, PACKED_NAME_LIMIT));
    appendField(out, std::string_view(m.fromUserName).substr(0, PACKED_NAME_LIMIT));
    appendField(out, m.subject);
}

// Call this only when the buffer is used up, because it overwrites it. An error sticks: later
// calls fail without another read. The end of the file also returns false but leaves error_ at 0,
// which is how callers tell the two apart.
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
    if (got < size) {
        // The missing bytes are zeroed so that a caller decoding them at once never sees
        // leftovers. Only a real end of data sets endedEarly_; a read error shows through error_.
        std::memset(out + got, 0, size - got);
        if (error_ == 0) endedEarly_ = true;
    }
    return got;
}

std::uint16_t PacketReader::readWord() {
    std::uint8_t b[2];
    read(b, 2);
    return get16(b);
}

// Reads up to and including the NUL, across refills of the buffer. With a limit of 36, 30
// characters before a refill and 10 after it, 6 of the 10 are kept and 4 dropped, yet all are
// consumed, so the next field starts in the right place. A null `text` skips the field. False
// means the data ended before the NUL; what was read until then stays in `text`.
bool PacketReader::consumeField(std::string* text, std::size_t limit) {
    while (true) {
        if (pos_ == end_ && !refill()) {
            if (error_ == 0) endedEarly_ = true;
            return false;
        }
        const std::uint8_t* start = &buffer_[pos_];
        const void* nul = std::memchr(start, 0, end_ - pos_);
        std::size_t n =
            nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - start)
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

bool PacketReader::skipField() {
    return consumeField(nullptr, 0);
}

std::uint16_t readMessageType(PacketReader& reader) {
    // A packet may simply stop after its last message (no end marker, or half of one): that is
    // its end, not a message cut off, so the word is read with get().
    int low = reader.get();
    if (low < 0) return 0;
    int high = reader.get();
    if (high < 0) return 0;
    // The low byte comes first: the bytes 02 00 give 2.
    return static_cast<std::uint16_t>(low | (high << 8));
}

// The type word must already be consumed, and the body text is left for readText. A cut message
// shows no failure here: its missing fields become zeros, short text or empty strings, so the
// caller has to ask the reader.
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
// Where the password field lies within the header's "rest" bytes.
constexpr std::size_t PASSWORD_IN_REST = PACKET_PASSWORD_OFFSET - HEADER_REST_AT;
} // namespace

// A password that fills the whole field has no NUL behind it; the loop bound ends it then.
std::string packetPassword(const PacketHeader& header) {
    std::string password;
    for (std::size_t i = 0; i < PACKET_PASSWORD_SIZE; ++i) {
        std::uint8_t c = header.rest[PASSWORD_IN_REST + i];
        if (c == 0) break;
        password.push_back(static_cast<char>(c));
    }
    return password;
}

// A longer password is cut to the field and a shorter one padded with zeros, so nothing of an
// earlier password remains. packetPassword gives back the cut form.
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
    // The month is printed as stored, so January in a header from makePacketHeader shows as 00.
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

// Returns the offset behind the last complete message, -1 when the file is too short for a packet
// header, or APPEND_POINT_READ_ERROR. A header with no complete message behind it gives the header
// size. The file position is left wherever the reader's buffering took it.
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
        for (int field = 0; whole && field < 5; ++field)
            whole = reader.skipField();
        // A read error must not pass for the end of the packet: appending there would write
        // over the messages that could not be read.
        if (reader.failed()) return APPEND_POINT_READ_ERROR;
        if (!whole) return pos; // end marker, damage or a cut message: append there
        // consumed() counts from the position after the seek, so the header size is added to make
        // it a file offset.
        pos = header + reader.consumed();
    }
}

} // namespace ftn

namespace ftn {
namespace {

// Falls back to EIO so that a failure whose file recorded no errno is never returned as 0, which
// callers take for success.
int errorOf(const platform::File& file) {
    return file.error() != 0 ? file.error() : EIO;
}

} // namespace

int PacketAppender::openExisting(const std::string& path, long knownEnd) {
    *this = PacketAppender();
    int error = 0;
    file_ = platform::File::openReadWrite(path, error);
    return locate(error, knownEnd);
}

int PacketAppender::openExisting(const platform::HostPath& path, long knownEnd) {
    *this = PacketAppender();
    int error = 0;
    file_ = platform::File::openReadWrite(path, error);
    return locate(error, knownEnd);
}

// Finds the append point of the file just opened (or returns the open's error).
int PacketAppender::locate(int error, long knownEnd) {
    if (!file_.isOpen()) return error;
    filePos_ = 0;
    openedLength_ = file_.length();
    if (openedLength_ < 0) {
        error = errorOf(file_);
        file_.close();
        readFailed_ = true;
        return error;
    }
    // A file exactly as long as the known end plus the marker is taken as unchanged, and the walk
    // is skipped. Only the length is compared, so knownEnd must come from this same file; a
    // negative one forces the walk.
    if (knownEnd >= 0 && openedLength_ == knownEnd + static_cast<long>(END_MARKER.size())) {
        appendPoint_ = knownEnd;
        holdsHeader_ = true;
        markerOnDisk_ = true;
        return 0;
    }
    long pos = locateAppendPoint(file_);
    // The walk has moved the file position, and -1 matches no append point, so the next write
    // seeks first.
    filePos_ = -1;
    // A failed read or seek says nothing about the file's content: it is left alone.
    if (pos == APPEND_POINT_READ_ERROR || file_.error() != 0) {
        error = errorOf(file_);
        file_.close();
        readFailed_ = true;
        return error;
    }
    // A file too short for a header still opens with 0. open() then starts it afresh; a caller of
    // openExisting has to check for this itself.
    holdsHeader_ = pos >= 0;
    appendPoint_ = holdsHeader_ ? pos : 0;
    // Whatever follows the append point but its end marker goes at the first write.
    cutPending_ = holdsHeader_ && openedLength_ > pos + static_cast<long>(END_MARKER.size());
    return 0;
}

int PacketAppender::create(const std::string& path) {
    *this = PacketAppender();
    int error = 0;
    file_ = platform::File::create(path, error);
    return created(error);
}

int PacketAppender::create(const platform::HostPath& path) {
    *this = PacketAppender();
    int error = 0;
    file_ = platform::File::create(path, error);
    return created(error);
}

int PacketAppender::created(int error) {
    if (!file_.isOpen()) return error;
    filePos_ = 0;
    return 0;
}

// The header is only held in pending_ here and reaches the disk with the first write. Old content
// stays until then too, since the cut is likewise put off.
void PacketAppender::startAfresh(std::string_view header) {
    pending_.assign(header);
    appendPoint_ = 0;
    markerOnDisk_ = false;
    cutPending_ = openedLength_ > 0;
}

int PacketAppender::open(const std::string& path, std::string_view header) {
    int error = openExisting(path);
    // Only a missing file is created: any other failure must not truncate an existing one.
    if (error == ENOENT) {
        error = create(path);
        if (error == 0) startAfresh(header);
        return error;
    }
    if (error == 0 && !holdsHeader_) startAfresh(header);
    return error;
}

int PacketAppender::write(std::string_view bytes, bool withMarker) {
    if (!file_.isOpen()) return EBADF;
    // With no bytes, no waiting header and no marker to add, the file is left untouched: a second
    // write of nothing but the marker does nothing.
    if (bytes.empty() && pending_.empty() && (!withMarker || markerOnDisk_)) return 0;
    // The cut comes before the write, or old bytes would remain behind a shorter new end. If it
    // fails, cutPending_ stays set and the next write tries again.
    if (cutPending_) {
        if (!file_.setSize(appendPoint_)) return errorOf(file_);
        cutPending_ = false;
    }
    // After a write with a marker the position is behind that marker, so this seek goes back and
    // the new bytes replace it. After a write without one the position already fits and no seek is
    // made.
    if (filePos_ != appendPoint_ && !file_.seek(appendPoint_)) {
        filePos_ = -1;
        return errorOf(file_);
    }
    bool written;
    if (pending_.empty() && !withMarker) {
        written = file_.write(bytes);
    } else {
        std::string out = pending_;
        out.append(bytes);
        if (withMarker) out.append(END_MARKER);
        written = file_.write(out);
    }
    // appendPoint_ and pending_ stay as they were, so a retry writes the same bytes at the same
    // place. Part of the data may have landed over the old marker, so the marker no longer counts
    // as present.
    if (!written) {
        filePos_ = -1;
        markerOnDisk_ = false;
        return errorOf(file_);
    }
    // The marker is left out of the append point. A waiting header of 58 bytes and 100 message
    // bytes move it from 0 to 158; with a two-byte marker filePos_ becomes 160, and the next write
    // seeks back to 158.
    appendPoint_ += static_cast<long>(pending_.size() + bytes.size());
    pending_.clear();
    filePos_ = appendPoint_ + (withMarker ? static_cast<long>(END_MARKER.size()) : 0);
    markerOnDisk_ = withMarker;
    return 0;
}

// Cuts the file to its last successful write and puts an end marker there. markerOnDisk_ must be
// cleared first, or the final write would find nothing to do and leave the packet without its
// marker.
int PacketAppender::cutBack() {
    if (!file_.isOpen()) return EBADF;
    filePos_ = -1;
    markerOnDisk_ = false;
    // Without its header on the disk the packet starts again as a header and its marker.
    long keep = pending_.empty() ? appendPoint_ : 0;
    if (!file_.setSize(keep)) return errorOf(file_);
    cutPending_ = false;
    return write({}, true);
}

// Writes no marker itself: the last write before it has to ask for one. Closing an appender that
// is not open counts as success.
int PacketAppender::close() {
    if (!file_.isOpen()) return 0;
    return file_.close() ? 0 : errorOf(file_);
}

} // namespace ftn
