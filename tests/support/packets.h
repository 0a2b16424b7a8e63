// Packets for tests, built and read without the code under test: a builder that lays out the
// 58-byte header, the 14-byte message headers, the NUL-terminated fields and the end marker byte
// by byte (as a hex dump shows them), and a reader that takes packet bytes apart the same way,
// for assertions on what a program wrote. Neither calls ftn/, so a fault in the suite's packet
// code cannot hide behind the same fault in the test.
//
//   std::string bytes = buildPacket(header({104, 9}, {104, 1}), {
//       message({104, 9}, {104, 1}, "AREA:ECHO1\rHello\r"),
//   });
//   ParsedPacket p = parsePacket(readFile("00680001.HUT"));
//   ASSERT_TRUE(p.whole()) << p.problem;
//   EXPECT_EQ(p.messages[0].subject, "Hi");
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A little-endian 16-bit word (the low 16 bits of `value`).
std::string le16(int value);

// The two zero bytes after the last message.
inline const std::string END_MARKER_BYTES(2, '\0');

struct Node {
    int net = 0;
    int node = 0;
    friend bool operator==(const Node&, const Node&) = default;
};

// The fields of a 58-byte packet header. The month is stored as written (0 to 11); the 33
// bytes after the product code are zero unless `rest` gives them (cut or padded to 33).
struct PacketHeaderFields {
    Node orig;
    Node dest;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int baud = 0;
    int packetType = 2;
    int productCode = 44;
    std::string rest;
    friend bool operator==(const PacketHeaderFields&, const PacketHeaderFields&) = default;
};

// A header from `orig` to `dest` dated 25 Dec 1990 13:05:59 (month stored as 11), unless
// the fields are changed afterwards.
PacketHeaderFields header(Node orig, Node dest);
// A header from `orig` to `dest` with the given date; `storedMonth` is 0 to 11.
PacketHeaderFields header(Node orig, Node dest, int year, int storedMonth, int day, int hour = 0,
                          int minute = 0, int second = 0);

// One packed message: type word, the 12 header bytes, four fields and the text, each with its
// NUL (a field holding a NUL is written as it is, for damaged packets).
struct MessageFields {
    int type = 2;
    Node orig;
    Node dest;
    int attribute = 0;
    int cost = 0;
    std::string dateTime = "25 Dec 90  13:05:59";
    std::string to = "All";
    std::string from = "Sysop";
    std::string subject = "Hi";
    std::string text;
    friend bool operator==(const MessageFields&, const MessageFields&) = default;
};

MessageFields message(Node orig, Node dest, std::string text);

std::string buildPacketHeader(const PacketHeaderFields& header);
std::string buildMessage(const MessageFields& message);
// The header, the messages and (unless `endMarker` is false) the end marker.
std::string buildPacket(const PacketHeaderFields& header,
                        const std::vector<MessageFields>& messages, bool endMarker = true);

// Many echomail messages of `area` from `from` to `to`, for runs that need volume: subjects
// <prefix><first>, <prefix><first + 1>, ..., each text `bodyBytes` characters followed by an
// origin line and a SEEN-BY line of the sender.
std::vector<MessageFields> echomailMessages(Node from, Node to, const std::string& area,
                                            const std::string& prefix, int first, int count,
                                            std::size_t bodyBytes);

// A packet taken apart for assertions.
struct ParsedPacket {
    PacketHeaderFields header;           // its `rest` holds the 33 bytes as read
    std::vector<MessageFields> messages; // the complete messages, in order
    bool endMarker = false;              // the messages are followed by the type word 0
    std::string trailing;                // bytes after the end marker
    std::string problem;                 // what is wrong, empty for a whole packet
    // A whole packet: header, complete messages, end marker, nothing after it.
    bool whole() const { return problem.empty(); }
};

// Reads a packet as the format lays it out. A short header, a message cut off, a type word
// other than 2 or 0, a missing end marker or bytes after it are named in `problem` ("cut
// message at offset 123"); what came before is kept.
ParsedPacket parsePacket(std::string_view bytes);

} // namespace testsupport
