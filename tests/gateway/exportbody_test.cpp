// The body copy, the trailer, the post-text reader and the packet files of the export.
#include "gateway/exportbody.h"

#include "ftn/packet.h"
#include "platform/faults.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace gateway;
using testsupport::TempDir;

namespace {

// A reader over `text` stored as a file of its own (storage type 0).
wwiv::PostTextReader fileReader(const TempDir& dir, const std::string& text, std::uint8_t type = 0,
                                std::uint32_t location = 0) {
    std::string path = dir.file("post");
    testsupport::writeFile(path, text);
    wwiv::PostTextReader r;
    int error = 0;
    r.file = platform::File::openRead(path, error);
    r.storageType = type;
    r.location = location;
    if (type == wwiv::STORAGE_NAMED_FILE) r.file.seek(static_cast<long>(location));
    wwiv::readFirstChunk(r);
    return r;
}

std::string copyBody(const std::string& text, std::string* origin = nullptr, bool* seen = nullptr) {
    TempDir dir;
    wwiv::PostTextReader r = fileReader(dir, text);
    OutboundPacket packet;
    std::string localOrigin = "Default";
    bool s = copyPostBody(r, packet, origin ? *origin : localOrigin);
    if (seen) *seen = s;
    return packet.pending;
}

std::string readAll(wwiv::PostTextReader& r) {
    std::string out;
    for (int c = wwiv::nextPostByte(r); c != wwiv::POST_TEXT_END; c = wwiv::nextPostByte(r))
        out.push_back(static_cast<char>(c));
    return out;
}

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

} // namespace

TEST(ExportBody, LineConventions) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"lines end CR LF, LF ignored", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        {"empty lines", "\r\n\r\nx\r\n", "\r\n\r\nx\r\n"},
        {"last line without CR has no line end", "one\r\nlast", "one\r\nlast"},
        {"soft line: blank added, soft CR LF", "word\x01\r\nnext\r\n", "word \x8D\nnext\r\n"},
        {"soft line ending in a blank gets none", "word \x01\r\n", "word \x8D\n"},
        {"0x02 is dropped",
         "\x02"
         "centred\r\n",
         "centred\r\n"},
        {"0x03 and its digit are dropped",
         "a\x03"
         "5b\r\n",
         "ab\r\n"},
        {"Ctrl-Z ends the text",
         "a\r\n\x1A"
         "garbage",
         "a\r\n"},
        {"NUL ends the text", std::string("a\r\nb\0zzz", 8), "a\r\nb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testsupport::toHex(copyBody(c.text)), testsupport::toHex(c.expected)) << c.name;
}

TEST(ExportBody, LongLinesBreakAtTheLastBlankOrComma) {
    // 100 characters with blanks: broken when the 80th arrives, at the last blank among them.
    std::string words;
    while (words.size() < 100)
        words += "abcdefghi ";
    words.resize(100);
    std::string out = copyBody(words + "\r\n");
    // The 80th character is at index 79; the last blank before it is at index 79 ("...i ").
    std::size_t blank = words.substr(0, 80).find_last_of(' ');
    EXPECT_EQ(out, words.substr(0, blank) + "\x8D\n" + words.substr(blank) + "\r\n");

    std::string commas = repeat('x', 70) + "," + repeat('y', 29);
    EXPECT_EQ(copyBody(commas + "\r\n"), repeat('x', 70) + "\x8D\n," + repeat('y', 29) + "\r\n");

    std::string solid = repeat('z', 100);
    EXPECT_EQ(copyBody(solid + "\r\n"), repeat('z', 80) + "\x8D\n" + repeat('z', 20) + "\r\n");

    // A line whose only blank (or comma) leads it is carried over whole: every further
    // character breaks it again, until its CR writes it out.
    std::string soft;
    for (int i = 0; i < 22; ++i)
        soft += "\x8D\n";
    EXPECT_EQ(copyBody(" " + repeat('z', 100) + "\r\n"), soft + " " + repeat('z', 100) + "\r\n");
    EXPECT_EQ(copyBody("," + repeat('z', 80) + repeat('\x03', 1) + "1\r\n"),
              soft.substr(0, 6) + "," + repeat('z', 80) + "\r\n");

    // A line with 0x02 is never broken.
    EXPECT_EQ(copyBody("\x02" + solid + "\r\n"), solid + "\r\n");
    // Exactly 79 characters stay one line.
    EXPECT_EQ(copyBody(repeat('q', 79) + "\r\n"), repeat('q', 79) + "\r\n");
}

TEST(ExportBody, OriginLines) {
    std::string origin = "Old";
    bool seen = true;
    EXPECT_EQ(copyBody("text\r\nOrigin:   My Board\r\nmore\r\n", &origin, &seen),
              "text\r\n\r\nmore\r\n");
    EXPECT_EQ(origin, "My Board");
    EXPECT_FALSE(seen);

    origin = "Old";
    EXPECT_EQ(copyBody("text\r\n * Origin: Own (1/1)\r\n", &origin, &seen),
              "text\r\n * Origin: Own (1/1)\r\n");
    EXPECT_TRUE(seen);
    EXPECT_EQ(origin, "Old");

    // The checks apply to a last line without CR as well; "origin:" in lower case is text.
    origin = "Old";
    EXPECT_EQ(copyBody("x\r\nOrigin: Last", &origin, &seen), "x\r\n");
    EXPECT_EQ(origin, "Last");
    EXPECT_EQ(copyBody("origin: no\r\n", &origin, &seen), "origin: no\r\n");
}

TEST(ExportBody, ReaderAcrossBlocksAndTypes) {
    TempDir dir;
    // A .DAT file: table, then blocks. The text runs through blocks 3 -> 1 -> 2, with 0x03 as
    // the last byte of block 3 and its digit the first byte of block 1.
    wwiv::BlockTable table;
    table.entries[3] = 1;
    table.entries[1] = 2;
    table.entries[2] = -1;
    std::string dat(4096 + 512 * 4, '\0');
    table.encode(reinterpret_cast<std::uint8_t*>(dat.data()));
    auto block = [&](int n) { return 4096 + 512 * n; };
    std::string b3 = repeat('a', 511) + "\x03";
    std::string b1 = "7" + repeat('b', 511);
    std::string b2 = "end\r\n\x1A";
    dat.replace(block(3), 512, b3);
    dat.replace(block(1), 512, b1);
    dat.replace(block(2), b2.size(), b2);
    testsupport::writeFile(dir.file("SUB.DAT"), dat);

    wwiv::PostTextReader r;
    int error = 0;
    r.file = platform::File::openRead(dir.file("SUB.DAT"), error);
    r.storageType = wwiv::STORAGE_BLOCKS;
    r.location = 3;
    r.blockTable = &table;
    wwiv::readFirstChunk(r);
    EXPECT_EQ(wwiv::firstChunk(r).size(), 512u);
    OutboundPacket packet;
    std::string origin;
    copyPostBody(r, packet, origin);
    std::string expected = repeat('a', 511) + repeat('b', 511) + "end\r\n";
    // Broken every 80 characters (no blanks); rebuild with the same rule to compare.
    std::string broken;
    std::string line;
    for (char c : repeat('a', 511) + repeat('b', 511) + "end") {
        line.push_back(c);
        if (line.size() == 80) {
            broken += line + "\x8D\n";
            line.clear();
        }
    }
    broken += line + "\r\n";
    EXPECT_EQ(packet.pending, broken);

    // A chain that loops (1 -> 2 -> 1) stops after 2047 blocks.
    table.entries[1] = 2;
    table.entries[2] = 1;
    dat.replace(block(1), 512, repeat('l', 512));
    dat.replace(block(2), 512, repeat('m', 512));
    testsupport::writeFile(dir.file("LOOP.DAT"), dat);
    wwiv::PostTextReader loop;
    loop.file = platform::File::openRead(dir.file("LOOP.DAT"), error);
    loop.storageType = wwiv::STORAGE_BLOCKS;
    loop.location = 1;
    loop.blockTable = &table;
    wwiv::readFirstChunk(loop);
    EXPECT_EQ(readAll(loop).size(), 2047u * 512u);

    // An empty chain (location -1) reads as an empty text.
    wwiv::PostTextReader empty;
    empty.file = platform::File::openRead(dir.file("SUB.DAT"), error);
    empty.storageType = wwiv::STORAGE_BLOCKS;
    empty.location = 0xFFFFFFFFu;
    empty.blockTable = &table;
    wwiv::readFirstChunk(empty);
    EXPECT_EQ(readAll(empty), "");

    // Type 255: from the location to a backquote; at location 0 a backquote is text.
    wwiv::PostTextReader named = fileReader(dir, "skip`this`text", wwiv::STORAGE_NAMED_FILE, 5);
    EXPECT_EQ(readAll(named), "this");
    wwiv::PostTextReader whole = fileReader(dir, "all`of it", wwiv::STORAGE_NAMED_FILE, 0);
    EXPECT_EQ(readAll(whole), "all`of it");

    // A long file text is read past its first chunk.
    std::string big = repeat('r', 20000);
    wwiv::PostTextReader longFile = fileReader(dir, big);
    EXPECT_EQ(wwiv::firstChunk(longFile).size(), 512u);
    EXPECT_EQ(readAll(longFile), big);
}

TEST(ExportBody, TraceEchoesBodyBytes) {
    TempDir dir;
    wwiv::PostTextReader r = fileReader(dir, "soft\x01\r\nline\r\n");
    platform::CapturingConsole console;
    OutboundPacket packet;
    packet.echo = &console;
    std::string origin;
    copyPostBody(r, packet, origin);
    // Lines through packetPutString (standard output), characters through packetPutChar (the
    // screen, standard error).
    EXPECT_EQ(console.out, "softline");
    EXPECT_EQ(console.err, " \x8D\n\r\n");
}

TEST(ExportTrailer, SeenByOrderAndOriginLines) {
    struct Case {
        const char* name;
        TrailerParts parts;
        std::string expected;
    } cases[] = {
        {"own sorts first",
         {false, "Tear", "", "My BBS (123/45)", "123/45", "123/6", false},
         "\r\n--- Tear\r\n * Origin: My BBS (123/45)\r\nSEEN-BY: 123/45 123/6\r\n\x01PATH: "
         "123/45\r\n"},
        {"byte order, not numbers",
         {false, "T", "", "O", "99/1", "100/1", false},
         "\r\n--- T\r\n * Origin: O\r\nSEEN-BY: 100/1 99/1\r\n\x01PATH: 99/1\r\n"},
        {"own origin seen: no tear or origin",
         {true, "T", "", "O", "1/1", "1/2", false},
         "SEEN-BY: 1/1 1/2\r\n\x01PATH: 1/1\r\n"},
        {"tosser mode: own address, no PATH",
         {false, "T", "", "O", "104/100", "104/100", true},
         "\r\n--- T\r\n * Origin: O\r\nSEEN-BY: 104/100\r\n"},
        {"WWIVnet origin before the origin",
         {false, "T", " # Origin: WWIVnet Node 0005  \r\n", "O", "1/1", "1/1", false},
         "\r\n--- T\r\n # Origin: WWIVnet Node 0005  \r\n * Origin: O\r\nSEEN-BY: 1/1 "
         "1/1\r\n\x01PATH: 1/1\r\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        appendExportTrailer(out, c.parts);
        EXPECT_EQ(out, c.expected) << c.name;
    }
    EXPECT_EQ(wwivnetOriginLine(5, "My Board", "555-1234"),
              " # Origin: WWIVnet Node 0005  My Board  555-1234\r\n");
    EXPECT_EQ(wwivnetOriginLine(5, nullptr, nullptr), " # Origin: WWIVnet Node 0005  \r\n");
}

TEST(ExportPacketFile, CreateAppendAndContinueAfterLastCompleteMessage) {
    TempDir dir;
    std::string name = dir.file("00fa000c.OUT");
    std::string header = testsupport::hex("01") + repeat('h', 57);
    std::string message = testsupport::hex("0200") + repeat('\x01', 12) + std::string(4, '\0') +
                          "body" + std::string(1, '\0');
    OutboundPacket p;
    ASSERT_EQ(openOutboundPacket(p, name, header), 0);
    p.pending.append(message);
    ASSERT_TRUE(closeOutboundPacket(p));
    EXPECT_EQ(testsupport::readFile(name), header + message + std::string(2, '\0'));

    // Reopened: the end marker is overwritten, no second header.
    ASSERT_EQ(openOutboundPacket(p, name, header), 0);
    p.pending.append(message);
    ASSERT_TRUE(closeOutboundPacket(p));
    EXPECT_EQ(testsupport::readFile(name), header + message + message + std::string(2, '\0'));

    // A killed run left half a message and no marker: continued after the last whole message.
    testsupport::writeFile(name, header + message + message.substr(0, 9));
    ASSERT_EQ(openOutboundPacket(p, name, header), 0);
    p.pending.append(message);
    ASSERT_TRUE(closeOutboundPacket(p));
    EXPECT_EQ(testsupport::readFile(name), header + message + message + std::string(2, '\0'));

    // A file too short for a header starts again.
    testsupport::writeFile(name, "xy");
    ASSERT_EQ(openOutboundPacket(p, name, header), 0);
    ASSERT_TRUE(closeOutboundPacket(p));
    EXPECT_EQ(testsupport::readFile(name), header + std::string(2, '\0'));
}
