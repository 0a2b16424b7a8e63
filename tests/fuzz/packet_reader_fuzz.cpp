// libFuzzer target for the packet reader. Each input is written to a packet file and read the way
// the tosser reads an inbound packet: the header, then the message loop with readMessageFields
// and readText, then locateAppendPoint as the writer uses it on an existing packet. The results
// are compared with a plain in-memory model of the format, so a wrong field, a lost NUL or a bad
// append point is a crash just like an overflow is.
#include "ftn/bytes.h"
#include "ftn/packet.h"
#include "platform/files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t TEXT_LIMIT = 32000;

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "packet reader check failed: %s\n", what);
    std::abort();
}

// One packet file in a private directory (on tmpfs when there is one, so that a run of a few
// hundred thousand inputs takes seconds), created once, rewritten for every input and removed at
// exit.
platform::File& packetFile() {
    static std::string dir;
    static platform::File file = [] {
        const char* base = std::getenv("TMPDIR");
        std::string root = base && *base ? base : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = root + "/tidewell-fuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = buffer.data();
        std::atexit([] {
            ::unlink((dir + "/FUZZ.PKT").c_str());
            ::rmdir(dir.c_str());
        });
        int error = 0;
        platform::File f = platform::File::create(dir + "/FUZZ.PKT", error);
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
    std::size_t p = std::min(size, ftn::PACKET_HEADER_SIZE);
    if (size >= ftn::PACKET_HEADER_SIZE) m.appendPoint = static_cast<long>(p);
    while (true) {
        if (p + 2 > size) break;
        std::uint16_t type = ftn::get16(data + p);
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
        msg.header.origNode = static_cast<std::int16_t>(ftn::get16(h));
        msg.header.destNode = static_cast<std::int16_t>(ftn::get16(h + 2));
        msg.header.origNet = static_cast<std::int16_t>(ftn::get16(h + 4));
        msg.header.destNet = static_cast<std::int16_t>(ftn::get16(h + 6));
        msg.header.attribute = ftn::get16(h + 8);
        msg.header.cost = ftn::get16(h + 10);
        for (int f = 0; f < 5; ++f) {
            const void* nul = p < size ? std::memchr(data + p, 0, size - p) : nullptr;
            std::size_t end = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data) : size;
            msg.fields[f].assign(reinterpret_cast<const char*>(data + p), std::min(end - p, limits[f]));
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

    // The header and the message loop, as the tosser's inbound loop runs them.
    std::vector<ModelMessage> got;
    std::uint16_t endType = 0;
    {
        ftn::PacketReader reader(file);
        std::uint8_t headerBytes[ftn::PACKET_HEADER_SIZE];
        std::size_t n = reader.read(headerBytes, sizeof headerBytes);
        check(n == std::min(size, ftn::PACKET_HEADER_SIZE), "header byte count");
        ftn::PacketHeader header = ftn::decodePacketHeader(headerBytes, n);
        auto again = ftn::encodePacketHeader(header);
        check(std::memcmp(again.data(), headerBytes, again.size()) == 0, "header round trip");

        while ((endType = ftn::readMessageType(reader)) == ftn::MESSAGE_TYPE) {
            check(got.size() <= size / 2, "message loop ends");
            ftn::PackedMessage message;
            ftn::readMessageFields(reader, message);
            ModelMessage m;
            m.header = message.header;
            m.fields[0] = message.dateTime;
            m.fields[1] = message.toUserName;
            m.fields[2] = message.fromUserName;
            m.fields[3] = message.subject;
            std::size_t kept = ftn::readText(reader, m.fields[4], TEXT_LIMIT);
            check(kept == m.fields[4].size(), "text length");
            got.push_back(std::move(m));
        }
        check(!reader.failed(), "no read error");
    }
    check(endType == expected.endType, "end type word");
    check(got.size() == expected.messages.size(), "message count");
    for (std::size_t i = 0; i < got.size(); ++i) {
        const ModelMessage& a = got[i];
        const ModelMessage& b = expected.messages[i];
        check(a.header.origNode == b.header.origNode && a.header.destNode == b.header.destNode &&
                  a.header.origNet == b.header.origNet && a.header.destNet == b.header.destNet &&
                  a.header.attribute == b.header.attribute && a.header.cost == b.header.cost,
              "message header");
        for (int f = 0; f < 5; ++f) check(a.fields[f] == b.fields[f], "string field");
    }

    // Where a writer would continue this packet.
    long at = ftn::locateAppendPoint(file);
    check(at == expected.appendPoint, "append point");
    check(at == -1 || (at >= static_cast<long>(ftn::PACKET_HEADER_SIZE) &&
                       at <= static_cast<long>(size)),
          "append point inside the file");
    return 0;
}
