// WWIV records: every accessor reads and writes exactly its documented bytes, little-endian,
// and leaves every other byte of the raw record as it was.
#include "wwiv/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

namespace {

// A record filled with a pattern, so a stray write shows.
template <typename Record> Record patterned() {
    Record r;
    // The values run from 0xA0 to 0xC4 and repeat every 37 bytes, so neighbouring bytes differ and
    // none is 0. Bytes set to small values therefore always show as changed.
    for (std::size_t i = 0; i < Record::SIZE; ++i)
        r.bytes[i] = static_cast<std::uint8_t>(0xA0 + i % 37);
    return r;
}

// Offsets at which two records differ.
template <typename Record> std::vector<std::size_t> changed(const Record& a, const Record& b) {
    // Offsets come out in ascending order, which the status test relies on when it compares the
    // whole list. A write of the value that was already there is not seen.
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < Record::SIZE; ++i)
        if (a.bytes[i] != b.bytes[i]) at.push_back(i);
    return at;
}

// Ties a setter and its getter to the bytes they may touch. The getter's result is widened to 32
// bits so that fields of one, two and four bytes fit one table.
struct UserField {
    const char* name;
    std::function<void(wwiv::WwivUser&)> set;
    std::function<std::uint32_t(const wwiv::WwivUser&)> get;
    std::uint32_t value;
    std::vector<std::size_t> bytes; // offsets the setter may change
};

TEST(WwivUserTest, EachFieldIsItsOwnBytes) {
    using U = wwiv::WwivUser;
    // The last-read numbers are an array of 32 four-byte values from offset 476, so entry 31 sits
    // at 476 + 4 * 31 = 600. Testing the first and last entry pins both start and spacing.
    const UserField fields[] = {
        {"age", [](U& u) { u.setAge(0x21); }, [](const U& u) { return u.age(); }, 0x21, {384}},
        {"inactive",
         [](U& u) { u.setInactiveFlags(1); },
         [](const U& u) { return u.inactiveFlags(); },
         1,
         {385}},
        {"sl",
         [](U& u) { u.setSecurityLevel(0x32); },
         [](const U& u) { return u.securityLevel(); },
         0x32,
         {391}},
        {"totalPosts",
         [](U& u) { u.setTotalPosts(0x1234); },
         [](const U& u) { return u.totalPosts(); },
         0x1234,
         {434, 435}},
        {"postsToday",
         [](U& u) { u.setPostsToday(0x0102); },
         [](const U& u) { return u.postsToday(); },
         0x0102,
         {440, 441}},
        {"accessBits",
         [](U& u) { u.setAccessBits(0x8001); },
         [](const U& u) { return u.accessBits(); },
         0x8001,
         {444, 445}},
        {"restrictions",
         [](U& u) { u.setRestrictions(0x0124); },
         [](const U& u) { return u.restrictions(); },
         0x0124,
         {448, 449}},
        {"messagesRead",
         [](U& u) { u.setMessagesRead(0x01020304); },
         [](const U& u) { return u.messagesRead(); },
         0x01020304,
         {460, 461, 462, 463}},
        {"scanMask",
         [](U& u) { u.setScanMask(0x80000001); },
         [](const U& u) { return u.scanMask(); },
         0x80000001,
         {472, 473, 474, 475}},
        {"lastRead0",
         [](U& u) { u.setLastRead(0, 0x0A0B0C0D); },
         [](const U& u) { return u.lastRead(0); },
         0x0A0B0C0D,
         {476, 477, 478, 479}},
        {"lastRead31",
         [](U& u) { u.setLastRead(31, 0x11223344); },
         [](const U& u) { return u.lastRead(31); },
         0x11223344,
         {600, 601, 602, 603}},
        {"netPosts",
         [](U& u) { u.setNetPosts(0x0506); },
         [](const U& u) { return u.netPosts(); },
         0x0506,
         {661, 662}},
    };
    for (const UserField& f : fields) {
        SCOPED_TRACE(f.name);
        U before = patterned<U>();
        U after = before;
        f.set(after);
        // A round trip alone would also pass if setter and getter agreed on a wrong byte order;
        // the next test looks at a raw byte for that.
        EXPECT_EQ(f.get(after), f.value);
        // Each changed byte must be in the field's list, but a listed byte need not change, since
        // a new value may equal the pattern.
        for (std::size_t at : changed(before, after))
            EXPECT_NE(std::find(f.bytes.begin(), f.bytes.end(), at), f.bytes.end())
                << "byte " << at;
    }
}

TEST(WwivUserTest, LittleEndianAndOutOfRangeSubs) {
    wwiv::WwivUser u;
    // 5 is binary 101, so bits 0 and 2 are set and the user scans subs 0 and 2.
    u.setScanMask(0x00000005);
    EXPECT_EQ(u.bytes[472], 5);
    EXPECT_TRUE(u.scans(0));
    EXPECT_FALSE(u.scans(1));
    EXPECT_TRUE(u.scans(2));
    // The mask has 32 bits. A sub number outside 0-31 must be refused before any shift, because
    // C++ leaves a shift by 32 or by -1 undefined.
    EXPECT_FALSE(u.scans(32));
    EXPECT_FALSE(u.scans(-1));
    wwiv::WwivUser before = u;
    // Without a range check, entry 32 would land at 604, behind the array, and entry -1 at 472, on
    // top of the scan mask.
    u.setLastRead(32, 7);
    u.setLastRead(-1, 7);
    EXPECT_EQ(u.bytes, before.bytes);
    EXPECT_EQ(u.lastRead(32), 0u);
}

TEST(WwivSubboardTest, FieldsAtTheirOffsets) {
    wwiv::WwivSubboard s = patterned<wwiv::WwivSubboard>();
    s.setFileName("GENERAL");
    EXPECT_EQ(s.fileName(), "GENERAL");
    EXPECT_EQ(s.bytes[41], 'G');
    EXPECT_EQ(s.bytes[48], 0); // NUL after seven characters, then zero fill to byte 49
    EXPECT_EQ(s.bytes[49], 0);
    s.setFileName("ABCDEFGHIJ"); // cut to 8, keeping the NUL inside the field
    EXPECT_EQ(s.fileName(), "ABCDEFGH");
    // The name field covers bytes 41 to 49, eight characters and the NUL. Byte 50 is the key,
    // which a name that is too long must not reach.
    EXPECT_EQ(s.bytes[50], patterned<wwiv::WwivSubboard>().bytes[50]);
    s.setKey('A');
    s.setReadSl(10);
    s.setPostSl(20);
    s.setMinAge(18);
    s.setMaxMessages(0x0132);
    s.setAccessMask(0x0003);
    s.setStorageType(2);
    s.setNetType(0x0C00);
    EXPECT_EQ(s.bytes[50], 'A');
    EXPECT_EQ(s.bytes[51], 10);
    EXPECT_EQ(s.bytes[52], 20);
    EXPECT_EQ(s.bytes[54], 18);
    // 0x0132 is stored low byte first: 0x32 at 55 and 0x01 at 56.
    EXPECT_EQ(s.bytes[55], 0x32);
    EXPECT_EQ(s.bytes[56], 0x01);
    EXPECT_EQ(s.accessMask(), 3);
    EXPECT_EQ(s.storageType(), 2);
    EXPECT_EQ(s.bytes[62], 0x0C);
    EXPECT_EQ(s.netType(), 0x0C00);
    // Byte 53 lies between the post level at 52 and the minimum age at 54, so a setter writing two
    // bytes instead of one would show here.
    EXPECT_EQ(s.bytes[53], patterned<wwiv::WwivSubboard>().bytes[53]); // anonymity untouched
}

TEST(WwivConfigTest, DirectoriesNumbersAndSecurityLevels) {
    wwiv::WwivConfig c = patterned<wwiv::WwivConfig>();
    wwiv::WwivConfig before = c;
    c.setMessageDir("C:\\WWIV\\MSGS\\");
    c.setDataDir("DATA\\");
    c.setTempDir("");
    c.setSystemNumber(0x1234);
    // 255 is the last security level. Its 14-byte entry starts at 996 + 255 * 14 = 4,566, and the
    // post limit is at offset 8 in it, bytes 4,574 and 4,575.
    c.setMaxPostsPerDay(255, 0x0A0B);
    c.setUserRecordLength(700);
    EXPECT_EQ(c.messageDir(), "C:\\WWIV\\MSGS\\");
    EXPECT_EQ(c.dataDir(), "DATA\\");
    EXPECT_EQ(c.tempDir(), "");
    EXPECT_EQ(c.systemNumber(), 0x1234);
    EXPECT_EQ(c.bytes[954], 0x34);
    EXPECT_EQ(c.maxPostsPerDay(255), 0x0A0B);
    EXPECT_EQ(c.bytes[996 + 255 * 14 + 8], 0x0B);
    // 700 is 0x02BC, so 0xBC comes first and 0x02 behind it.
    EXPECT_EQ(c.bytes[5313], 700 & 0xFF);
    EXPECT_EQ(c.bytes[5314], 700 >> 8);
    for (std::size_t at : changed(before, c)) {
        // Each directory field has 81 bytes, 80 characters and the NUL. The setters may fill the
        // rest of their own field but nothing beyond it.
        bool inField = (at >= 42 && at < 123) || (at >= 204 && at < 285) ||
                       (at >= 367 && at < 448) || at == 954 || at == 955 ||
                       at == 996 + 255 * 14 + 8 || at == 996 + 255 * 14 + 9 || at == 5313 ||
                       at == 5314;
        EXPECT_TRUE(inField) << "byte " << at;
    }
}

TEST(WwivStatusTest, CountersAtTheirOffsets) {
    wwiv::WwivStatus s = patterned<wwiv::WwivStatus>();
    wwiv::WwivStatus before = s;
    s.setLocalPosts(0x0102);
    s.setNextMessageSerial(0x0A0B0C0D);
    EXPECT_EQ(s.localPosts(), 0x0102);
    EXPECT_EQ(s.nextMessageSerial(), 0x0A0B0C0Du);
    // The exact list can be expected because all bytes written are below 0xA0 and so differ from
    // the pattern.
    EXPECT_EQ(changed(before, s), (std::vector<std::size_t>{77, 78, 87, 88, 89, 90}));
}

TEST(WwivNetSystemTest, NumberPhoneName) {
    wwiv::WwivNetSystem n;
    n.setSystemNumber(7);
    n.setPhone("555-1212");
    n.setName("Other BBS");
    EXPECT_EQ(n.systemNumber(), 7);
    EXPECT_EQ(n.phone(), "555-1212");
    EXPECT_EQ(n.name(), "Other BBS");
    // A round trip would not notice a shifted field, so the start of the name is checked in the
    // raw bytes.
    EXPECT_EQ(n.bytes[15], 'O');
}

TEST(SplitRecordsTest, WholeRecordsOnlyUpToTheLimit) {
    // A subboard record has 63 bytes: 100 bytes hold one and the 37 left over are dropped, 62 hold
    // none, and 40 records are cut to the limit of 32.
    EXPECT_EQ(wwiv::splitRecords<wwiv::WwivSubboard>(std::string(100, 'x'), 32).size(), 1u);
    EXPECT_EQ(wwiv::splitRecords<wwiv::WwivSubboard>(std::string(62, 'x'), 32).size(), 0u);
    EXPECT_EQ(wwiv::splitRecords<wwiv::WwivSubboard>(std::string(63 * 40, 'x'), 32).size(), 32u);
}

} // namespace
