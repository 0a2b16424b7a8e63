// libFuzzer target for the packet reader. Each input is written to a packet file and read the way
// the tosser reads an inbound packet: the header, then the message loop with readMessageFields
// and readText, then locateAppendPoint as the writer uses it on an existing packet. The results
// are compared with a plain in-memory model of the format, so a wrong field, a lost NUL or a bad
// append point is a crash just like an overflow is.
#include "ftn/packet.h"
#include "platform/bytes.h"
#include "platform/files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using platform::append16;
using platform::get16;
using platform::put16;

namespace {

constexpr std::size_t TEXT_LIMIT = 32000; // what the tosser keeps of a message text

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "packet reader check failed: %s\n", what);
    std::abort();
}

// One packet file, created once in a private directory (on tmpfs when there is one, so that a
// run of a few hundred thousand inputs takes seconds) and rewritten for every input. Its name is
// removed at once: the open file lives on, and nothing is left behind however the run ends.
platform::File& packetFile() {
    static platform::File file = [] {
        const char* base = std::getenv("TMPDIR");
        std::string root = base && *base                     ? base
                           : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                             : "/tmp";
        std::string pattern = root + "/tidewell-fuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::string dir = buffer.data();
        int error = 0;
        platform::File f = platform::File::create(dir + "/FUZZ.PKT", error);
        ::unlink((dir + "/FUZZ.PKT").c_str());
        ::rmdir(dir.c_str());
        check(f.isOpen(), "create the packet file");
        return f;
    }();
    return file;
}

struct ModelMessage {
    ftn::PackedMessageHeader header;
    std::string fields[5]; // date, to, from, subject, text
};

// The format as a reader sees it: bytes missing at the end read as zero, every field runs to its
// NUL or the end of the data and keeps its first characters, a cut type word ends the packet.
struct Model {
    std::vector<ModelMessage> messages;
    std::uint16_t endType = 0;
    long appendPoint = -1;
};

Model model(const std::uint8_t* data, std::size_t size) {
    static const std::size_t limits[5] = {ftn::DATETIME_LIMIT, ftn::TO_NAME_LIMIT,
                                          ftn::FROM_NAME_LIMIT, ftn::SUBJECT_LIMIT, TEXT_LIMIT};
    Model m;
    // Every message but a cut last one holds at least its header and five NULs.
    m.messages.reserve(size / (ftn::MESSAGE_HEADER_SIZE + 5) + 1);
    std::size_t p = std::min(size, ftn::PACKET_HEADER_SIZE);
    if (size >= ftn::PACKET_HEADER_SIZE) m.appendPoint = static_cast<long>(p);
    while (true) {
        if (p + 2 > size) break;
        std::uint16_t type = platform::get16(data + p);
        p += 2;
        if (type != ftn::MESSAGE_TYPE) {
            m.endType = type;
            break;
        }
        std::uint8_t h[12] = {};
        if (p < size) std::memcpy(h, data + p, std::min<std::size_t>(12, size - p));
        bool whole = p + 12 <= size;
        p = std::min(size, p + 12);
        ModelMessage msg;
        msg.header.origNode = static_cast<std::int16_t>(platform::get16(h));
        msg.header.destNode = static_cast<std::int16_t>(platform::get16(h + 2));
        msg.header.origNet = static_cast<std::int16_t>(platform::get16(h + 4));
        msg.header.destNet = static_cast<std::int16_t>(platform::get16(h + 6));
        msg.header.attribute = platform::get16(h + 8);
        msg.header.cost = platform::get16(h + 10);
        for (int f = 0; f < 5; ++f) {
            const void* nul = p < size ? std::memchr(data + p, 0, size - p) : nullptr;
            std::size_t end =
                nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data) : size;
            msg.fields[f].assign(reinterpret_cast<const char*>(data + p),
                                 std::min(end - p, limits[f]));
            whole = whole && nul;
            p = nul ? end + 1 : size;
        }
        m.messages.push_back(std::move(msg));
        if (whole && m.appendPoint >= 0) m.appendPoint = static_cast<long>(p);
    }
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::File& file = packetFile();
    static std::size_t lastSize = 0;
    check(file.seek(0) && file.write(data, size) && (size >= lastSize || file.setSize(size)) &&
              file.seek(0),
          "rewrite the packet file");
    lastSize = size;
    Model expected = model(data, size);

    // The header and the message loop, as the tosser's inbound loop runs them; each message is
    // compared with the model as it is read.
    std::size_t count = 0;
    std::uint16_t endType = 0;
    {
        ftn::PacketReader reader(file);
        std::uint8_t headerBytes[ftn::PACKET_HEADER_SIZE];
        std::size_t n = reader.read(headerBytes, sizeof headerBytes);
        check(n == std::min(size, ftn::PACKET_HEADER_SIZE), "header byte count");
        ftn::PacketHeader header = ftn::decodePacketHeader(headerBytes, n);
        auto again = ftn::encodePacketHeader(header);
        check(std::memcmp(again.data(), headerBytes, again.size()) == 0, "header round trip");

        ftn::PackedMessage message;
        std::string text;
        while ((endType = ftn::readMessageType(reader)) == ftn::MESSAGE_TYPE) {
            check(count < expected.messages.size(), "message count");
            const ModelMessage& want = expected.messages[count++];
            ftn::readMessageFields(reader, message);
            std::size_t kept = ftn::readText(reader, text, TEXT_LIMIT);
            check(kept == text.size(), "text length");
            const ftn::PackedMessageHeader& a = message.header;
            const ftn::PackedMessageHeader& b = want.header;
            check(a.origNode == b.origNode && a.destNode == b.destNode && a.origNet == b.origNet &&
                      a.destNet == b.destNet && a.attribute == b.attribute && a.cost == b.cost,
                  "message header");
            check(message.dateTime == want.fields[0] && message.toUserName == want.fields[1] &&
                      message.fromUserName == want.fields[2] && message.subject == want.fields[3] &&
                      text == want.fields[4],
                  "string field");
        }
        check(!reader.failed(), "no read error");
    }
    check(endType == expected.endType, "end type word");
    check(count == expected.messages.size(), "message count");

    // Where a writer would continue this packet.
    long at = ftn::locateAppendPoint(file);
    check(at == expected.appendPoint, "append point");
    check(at == -1 ||
              (at >= static_cast<long>(ftn::PACKET_HEADER_SIZE) && at <= static_cast<long>(size)),
          "append point inside the file");
    return 0;
}
