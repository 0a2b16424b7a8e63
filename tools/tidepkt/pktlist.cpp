// tidepkt list: walks a packet structure by structure, keeping the file offset of each part, so
// the listing can say where a message starts and where the damage is.
#include "tools/tidepkt/pktlist.h"

#include "ftn/packet.h"
#include "platform/files.h"
#include "tools/tidepkt/pktformat.h"
#include "tools/tidepkt/tidepkt.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace tidepkt {
namespace {

// Prints a packet as a listing while tracking in w.offset how far into the file the reader has
// come. listPacket opens the file, reads the 58-byte header and hands over to walkMessages, which
// reads one type word at a time and calls listMessage for each message. They all share one Walk,
// and w.offset has to be moved on after each read, because damage is found by comparing it with
// the file size. The listing and damage reports go to standard output, open and read errors to
// standard error.
constexpr std::size_t NO_LIMIT = std::numeric_limits<std::size_t>::max();

// The four string fields and the text, in packet order.
constexpr int FIELD_COUNT = 5;
constexpr const char* kFieldNames[FIELD_COUNT] = {"date-time", "to", "from", "subject", "text"};
// Padded to nine characters so that the values line up in the listing.
constexpr const char* kFieldLabels[FIELD_COUNT] = {"date-time", "to       ", "from     ",
                                                   "subject  ", "text     "};
// The 0 for the text is a placeholder: printField returns before it looks up a limit for the text.
constexpr std::size_t kFieldLimits[FIELD_COUNT] = {ftn::DATETIME_LIMIT, ftn::TO_NAME_LIMIT,
                                                   ftn::FROM_NAME_LIMIT, ftn::SUBJECT_LIMIT, 0};

// One walk over one packet file.
struct Walk {
    // listPacket fills the first four members by position, so their order must stay. The two
    // references mean a Walk must not outlive its console and reader.
    platform::Console& out;
    ftn::PacketReader& reader;
    std::string path;
    long size = 0;
    long offset = 0;  // file offset of the next byte the reader gives
    int complete = 0; // messages read to their text NUL
    bool readFailed = false;
};

// Called after each read, before the result is used: a short result means the end of the file only
// when the reader reports no error.
bool checkRead(Walk& w) {
    if (!w.reader.failed()) return true;
    w.readFailed = true;
    w.out.printErr("tidepkt: cannot read %s: errno=%d (%s)\n", w.path.c_str(), w.reader.error(),
                   platform::errorText(w.reader.error()).c_str());
    return false;
}

// Returns the exit status, so a caller can end the walk with "return damage(...)".
int damage(Walk& w, long at, const std::string& what) {
    w.out.print("damage at offset %ld: %s\n", at, what.c_str());
    w.out.print("%d complete message%s before the damage\n", w.complete,
                w.complete == 1 ? "" : "s");
    return EXIT_DAMAGED;
}

void printHeader(Walk& w, const std::uint8_t* bytes) {
    ftn::PacketHeader h = ftn::decodePacketHeader(bytes, ftn::PACKET_HEADER_SIZE);
    w.out.print("Header: orig %d/%d  dest %d/%d\n", h.origNet, h.origNode, h.destNet, h.destNode);
    // The stored month counts from 0, so a stored 0 is shown as 01 and a stored 11 as 12. The raw
    // number is printed too, because a damaged header can hold anything.
    w.out.print("  date %04d-%02d-%02d %02d:%02d:%02d (month %d, stored as %d)\n", h.year,
                h.month + 1, h.day, h.hour, h.minute, h.second, h.month + 1, h.month);
    w.out.print("  baud %d  packet type %d  product code %d (0x%02X)\n", h.baud, h.packetType,
                h.productCode, h.productCode);
    bool zero = true;
    for (std::uint8_t b : h.rest)
        zero = zero && b == 0;
    if (zero) {
        w.out.print("  bytes 25-57: all zero\n");
        return;
    }
    std::string hexBytes;
    // Room for a space, two hex digits and the NUL.
    char byte[4];
    for (std::uint8_t b : h.rest) {
        std::snprintf(byte, sizeof byte, " %02X", b);
        hexBytes += byte;
    }
    w.out.print("  bytes 25-57:%s\n", hexBytes.c_str());
}

void printField(Walk& w, int field, const std::string& value) {
    if (field == FIELD_COUNT - 1) {
        auto lines = splitTextLines(value);
        w.out.print("  %s %zu line%s, %zu bytes\n", kFieldLabels[field], lines.size(),
                    lines.size() == 1 ? "" : "s", value.size());
        for (std::string_view line : lines)
            w.out.print("    |%s\n", showBytes(line).c_str());
        return;
    }
    // The value is always shown whole. The note appears only above the limit, so a value of
    // exactly the limit gets none.
    std::string note;
    if (value.size() > kFieldLimits[field])
        note = " (" + std::to_string(value.size()) + " characters; readers keep the first " +
               std::to_string(kFieldLimits[field]) + ")";
    w.out.print("  %s \"%s\"%s\n", kFieldLabels[field], showBytes(value).c_str(), note.c_str());
}

// Lists the message whose type word 2 was just read at `start`. Returns -1 when it is complete,
// else the exit status of the walk.
int listMessage(Walk& w, long start) {
    w.out.print("Message %d at offset %ld\n", w.complete + 1, start);
    // The two bytes of the type word were already read by walkMessages, which leaves 12 of the 14.
    std::uint8_t bytes[ftn::MESSAGE_HEADER_SIZE - 2];
    std::size_t got = w.reader.read(bytes, sizeof bytes);
    if (!checkRead(w)) return EXIT_ERROR;
    w.offset += static_cast<long>(got);
    if (got < sizeof bytes)
        return damage(w, start,
                      "message cut off in its header (" + std::to_string(got + 2) +
                          " of 14 bytes)");
    ftn::PackedMessageHeader h = ftn::decodeMessageHeader(ftn::MESSAGE_TYPE, bytes);
    w.out.print("  orig %d/%d  dest %d/%d  attribute %s  cost %u\n", h.origNet, h.origNode,
                h.destNet, h.destNode, describeAttribute(h.attribute).c_str(), h.cost);
    for (int field = 0; field < FIELD_COUNT; ++field) {
        long fieldStart = w.offset;
        // Read without a limit, because the length of the value is what moves the offset; a
        // shortened value would put every later offset wrong.
        std::string value = w.reader.readField(NO_LIMIT);
        if (!checkRead(w)) return EXIT_ERROR;
        w.offset += static_cast<long>(value.size());
        // In a 100-byte file, a 9-character value from offset 90 ends at 99, so byte 99 is its NUL
        // and the offset becomes 100. A 10-character value ends at 100, the file size, so there is
        // no NUL.
        bool terminated = w.offset < w.size; // the byte after the value is its NUL
        if (terminated) ++w.offset;
        // Printed before the damage is reported, so the part of a cut field that is there still
        // shows.
        printField(w, field, value);
        if (!terminated)
            return damage(w, fieldStart,
                          std::string("message cut off in its ") + kFieldNames[field] + " field");
    }
    ++w.complete;
    return -1;
}

int walkMessages(Walk& w) {
    while (true) {
        long start = w.offset;
        // These two checks make sure that both bytes of the type word exist before readWord is
        // called.
        if (start == w.size) return damage(w, start, "end marker missing");
        if (start + 1 == w.size)
            return damage(w, start, "message type word cut off (1 of 2 bytes)");
        std::uint16_t type = w.reader.readWord();
        if (!checkRead(w)) return EXIT_ERROR;
        w.offset += 2;
        if (type == 0) {
            w.out.print("End of packet at offset %ld: %d message%s\n", start, w.complete,
                        w.complete == 1 ? "" : "s");
            // A bare 60-byte packet has its end marker at 58; the offset is then 60, equal to the
            // size, and the packet is whole. Any larger size means extra bytes.
            if (w.offset < w.size)
                return damage(w, w.offset,
                              std::to_string(w.size - w.offset) + " bytes after the end marker");
            return EXIT_DONE;
        }
        if (type != ftn::MESSAGE_TYPE) {
            char what[64];
            std::snprintf(what, sizeof what, "bad message type word 0x%X", type);
            return damage(w, start, what);
        }
        int status = listMessage(w, start);
        // Exit statuses are 0 or more, so -1 can stand for "go on with the next message".
        if (status >= 0) return status;
    }
}

} // namespace

int listPacket(std::string_view path, platform::Console& console) {
    // A string_view need not end in a NUL, but the %s arguments below need one.
    std::string name(path);
    int error = 0;
    platform::File file = platform::File::openRead(path, error);
    if (!file.isOpen()) {
        console.printErr("tidepkt: cannot open %s: errno=%d (%s)\n", name.c_str(), error,
                         platform::errorText(error).c_str());
        return EXIT_ERROR;
    }
    long size = file.length();
    if (size < 0) {
        console.printErr("tidepkt: cannot read %s: errno=%d (%s)\n", name.c_str(), file.error(),
                         platform::errorText(file.error()).c_str());
        return EXIT_ERROR;
    }
    ftn::PacketReader reader(file);
    Walk w{console, reader, name, size};
    console.print("Packet %s: %ld bytes\n", showBytes(name).c_str(), size);
    std::uint8_t header[ftn::PACKET_HEADER_SIZE];
    std::size_t got = reader.read(header, sizeof header);
    if (!checkRead(w)) return EXIT_ERROR;
    w.offset = static_cast<long>(got);
    // The header starts the file, so its damage is reported at offset 0.
    if (got < sizeof header)
        return damage(w, 0, "packet header cut off (" + std::to_string(got) + " of 58 bytes)");
    printHeader(w, header);
    return walkMessages(w);
}

} // namespace tidepkt
