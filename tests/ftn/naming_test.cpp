// File names of the outbound, ARCmail, FrontDoor and hand-over directories.
#include "ftn/naming.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Naming, PacketsAndFlowFilesOfNet104Node9) {
    // The net fills the first four hexadecimal digits and the node the last four: 104 is 0068 and
    // 9 is 0009.
    EXPECT_EQ(ftn::packetName("", 104, 9, 'C'), "00680009.CUT");
    EXPECT_EQ(ftn::packetName("", 104, 9, 'H'), "00680009.HUT");
    EXPECT_EQ(ftn::packetName("", 104, 9, 'O'), "00680009.OUT");
    EXPECT_EQ(ftn::flowFileName("", 104, 9, ftn::flowLetter('C')), "00680009.CLO");
    EXPECT_EQ(ftn::flowFileName("", 104, 9, ftn::flowLetter('H')), "00680009.HLO");
    // flowLetter turns "O" into "F" and leaves "C" and "H" alone, so packets named OUT go with
    // flow files named FLO.
    EXPECT_EQ(ftn::flowFileName("", 104, 9, ftn::flowLetter('O')), "00680009.FLO");
    // The directory is a plain prefix, the hexadecimal digits lower case.
    EXPECT_EQ(ftn::packetName("C:\\OUT\\", 250, 12, 'H'), "C:\\OUT\\00fa000c.HUT");
    EXPECT_EQ(ftn::flowFileName("out\\", 250, 12, 'H'), "out\\00fa000c.HLO");
    // Numbers are 16-bit: -1 is ffff.
    EXPECT_EQ(ftn::packetName("", -1, -2, 'O'), "fffffffe.OUT");
    // The extension is taken as given, wildcard included, so one pattern covers CUT, HUT and OUT.
    EXPECT_EQ(ftn::nodeFileName("", 104, 9, "?UT"), "00680009.?UT");
}

TEST(Naming, PollUtilityWritesUpperCaseAndInsertsTheBackslash) {
    // The backslash is added even to an empty directory, which then names the root, so the
    // directory is passed without a trailing one, unlike for packetName.
    EXPECT_EQ(ftn::pollFlowFileName("C:\\BINK\\OUT", 104, 9, 'C'), "C:\\BINK\\OUT\\00680009.CLO");
    EXPECT_EQ(ftn::pollFlowFileName("OUT", 250, 12, 'H'), "OUT\\00FA000C.HLO");
    EXPECT_EQ(ftn::pollFlowFileName("", 250, 12, 'F'), "\\00FA000C.FLO");
}

TEST(Naming, LimitPacketLetters) {
    // LIMIT 50 with 120 messages in one run: LM0, LM1, LM2.
    char letter = '0';
    std::string names;
    for (int written = 0; written < 120; ++written) {
        // 0 % 50 is also 0, so without the first test the letter would move on before any message
        // was written. It moves at 50 and 100, which gives three names for 120 messages.
        if (written > 0 && written % 50 == 0) letter = ftn::nextLimitLetter(letter);
        std::string name = ftn::limitPacketName("", 104, 9, letter);
        if (names.find(name) == std::string::npos) names += name + " ";
    }
    EXPECT_EQ(names, "00680009.LM0 00680009.LM1 00680009.LM2 ");

    std::string sequence;
    for (char c = '0'; sequence.size() < 13; c = ftn::nextLimitLetter(c))
        sequence.push_back(c);
    EXPECT_EQ(sequence, "0123456789ABC");

    // The sequence never reaches '\\' (a path separator) or lower case (the same DOS name).
    sequence.clear();
    // Digits and capitals make 36 letters. After that "Z" repeats, so the 40 steps end in five of
    // them and later packets share the LMZ name.
    for (char c = '0'; sequence.size() < 40; c = ftn::nextLimitLetter(c))
        sequence.push_back(c);
    EXPECT_EQ(sequence, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZZZZZ");
}

TEST(Naming, PacketTimeName) {
    // Day, hour, minute and second take two digits each. Year and month are left out, so a name
    // can come back in another month.
    EXPECT_EQ(ftn::makePacketTimeName({1990, 12, 5, 9, 7, 3}), "05090703.pkt");
    EXPECT_EQ(ftn::makePacketTimeName({2024, 1, 31, 23, 59, 59}), "31235959.pkt");
}

TEST(Naming, BundleNames) {
    // The digits are the first address minus the second, as 16-bit words: 104 - 104 is 0000 and 1
    // - 9 is -8, or fff8. The last argument becomes the final digit of the extension.
    EXPECT_EQ(ftn::bundleName("", {104, 1}, {104, 9}, 0), "0000fff8.MO0");
    EXPECT_EQ(ftn::bundleName("C:\\ARC\\", {104, 1}, {104, 9}, 0), "C:\\ARC\\0000fff8.MO0");
    EXPECT_EQ(ftn::bundleName("", {104, 9}, {103, 1}, 4), "00010008.MO4");
    // The differences wrap: 1 + 32768 is 32769, or 8001, and 1 - 32767 is -32766, or 8002.
    EXPECT_EQ(ftn::bundleName("", {1, 1}, {-32768, 32767}, 2), "80018002.MO2");
    // Without its trailing backslash the directory runs into the digits.
    EXPECT_EQ(ftn::bundleName("C:\\ARC", {104, 1}, {104, 9}, 0), "C:\\ARC0000fff8.MO0");
}

TEST(Naming, HandOverAndFrontDoorNames) {
    // The name is fixed, so a directory holds at most one such packet at a time.
    EXPECT_EQ(ftn::handOverPacketName(""), "00000000.PKT");
    EXPECT_EQ(ftn::handOverPacketName("C:\\TIDE\\IN\\"), "C:\\TIDE\\IN\\00000000.PKT");
    EXPECT_EQ(ftn::frontDoorMessageName("C:\\FD\\NETMAIL\\", 2), "C:\\FD\\NETMAIL\\2.MSG");
    EXPECT_EQ(ftn::frontDoorMessageName("", 1234), "1234.MSG");
}

TEST(Naming, BadPacketName) {
    // Only a dot after the last path separator starts an extension, and only the last such dot
    // counts. The dot in "a.b/PACKET" belongs to the directory, so ".BAD" is added instead of
    // replacing anything.
    EXPECT_EQ(ftn::badPacketName("IN\\00680001.HUT"), "IN\\00680001.BAD");
    EXPECT_EQ(ftn::badPacketName("a.b/PACKET"), "a.b/PACKET.BAD");
    EXPECT_EQ(ftn::badPacketName("x.tar.PKT"), "x.tar.BAD");
    EXPECT_EQ(ftn::badPacketName("NAME."), "NAME.BAD");
}

} // namespace
