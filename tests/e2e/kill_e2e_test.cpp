// A tosser killed at any moment (SIGKILL) and run again loses no message: every message reaches
// every receiver at least once, and every outbound packet reads cleanly to its end marker.
#include "ftn/packet.h"
#include "platform/files.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <set>

using namespace testsupport;

namespace {

constexpr int kPackets = 20;
constexpr int kPerPacket = 60;
const std::vector<int> kReceivers{2, 3, 4, 5, 6};

std::string le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

std::string inboundPacket(int number) {
    std::string p = le16(1) + le16(100) + std::string(14, '\0') + le16(2) + le16(104) + le16(104) +
                    std::string(34, '\0');
    p[24] = 44;
    for (int i = 0; i < kPerPacket; ++i) {
        std::string subject = "M" + std::to_string(number * kPerPacket + i);
        p += le16(2) + le16(1) + le16(100) + le16(104) + le16(104) + le16(0) + le16(0);
        p += std::string("01 Dec 26  10:00:00") + '\0' + "All" + '\0' + "Ann" + '\0' + subject + '\0';
        p += "AREA:KILL\r" + std::string(900, 'x') + "\r * Origin: K (104/1)\rSEEN-BY: 104/1\r" + '\0';
    }
    return p + std::string(2, '\0');
}

// Reads a packet from its header to its end marker; fails the test on any damage. Returns the
// subjects of its messages.
std::vector<std::string> readCleanly(const std::string& path) {
    std::vector<std::string> subjects;
    int error = 0;
    platform::File file = platform::File::openRead(path, error);
    EXPECT_TRUE(file.isOpen()) << path;
    long size = file.length();
    ftn::PacketReader reader(file);
    std::uint8_t header[ftn::PACKET_HEADER_SIZE];
    EXPECT_EQ(reader.read(header, sizeof header), sizeof header) << path;
    long offset = ftn::PACKET_HEADER_SIZE;
    while (true) {
        std::uint16_t type = reader.readWord();
        offset += 2;
        if (type == 0) break;
        EXPECT_EQ(type, ftn::MESSAGE_TYPE) << path << " at " << offset;
        if (type != ftn::MESSAGE_TYPE) return subjects;
        ftn::PackedMessage m;
        ftn::readMessageFields(reader, m);
        std::string text;
        ftn::readText(reader, text, 1000000);
        offset += 12 + static_cast<long>(m.dateTime.size() + m.toUserName.size() +
                                         m.fromUserName.size() + m.subject.size() + text.size() + 5);
        EXPECT_NE(text.find("SEEN-BY: "), std::string::npos) << path << " " << m.subject;
        subjects.push_back(m.subject);
    }
    EXPECT_EQ(offset, size) << path << ": bytes after the end marker or a cut message";
    return subjects;
}

// Each trial ends the tosser at a chosen write through the harness's kill seam: before the Nth
// write to any file, or part way through the write that crosses a byte count of the outbound
// packets (a cut-off tail). The trial checks that the tosser really was killed mid-run.
TEST(KillAndRerun, NoMessageIsLostAndEveryPacketReadsCleanly) {
    const char* const kills[] = {"kill:1",  "kill:2",  "kill:6",  "kill:7",  "kill:23",
                                 "kill:41", "kill:77", "kill:98", "kill:0:0:.HUT:100",
                                 "kill:0:0:.HUT:70000", "kill:0:0:.HUT:1000000",
                                 "kill:0:0:.HUT:4000000"};
    for (const char* kill : kills) {
        SCOPED_TRACE(kill);
        TempDir dir;
        makeDir(dir.file("in"));
        makeDir(dir.file("out"));
        writeFile(dir.file("TIDEMESH.CFG"), "MYNODE 104/100\r\nINPATH in\\\r\nOUTPATH out\\\r\n");
        writeFile(dir.file("AREAFIX.CFG"), "KILL E 104/1 2 3 4 5 6\r\n");
        for (int p = 0; p < kPackets; ++p) {
            char name[32];
            std::snprintf(name, sizeof name, "in/%08d.PKT", p);
            writeFile(dir.file(name), inboundPacket(p));
        }
        RunResult killed = run(HARNESS_BIN, {"tidemesh"}, dir.path(), {{"TIDEWELL_TEST_FAULTS", kill}});
        ASSERT_EQ(killed.status, 128 + SIGKILL) << "the tosser was not killed mid-run";

        RunResult rerun = run(TIDEMESH_BIN, {}, dir.path());
        ASSERT_EQ(rerun.status, 0) << rerun.out;
        EXPECT_TRUE(listDir(dir.file("in")).empty());

        std::vector<std::string> files = listDir(dir.file("out"));
        ASSERT_EQ(files.size(), kReceivers.size());
        for (const std::string& name : files) {
            std::vector<std::string> subjects = readCleanly(dir.file("out/" + name));
            std::set<std::string> unique(subjects.begin(), subjects.end());
            EXPECT_EQ(unique.size(), static_cast<std::size_t>(kPackets * kPerPacket)) << name;
        }
    }
}

} // namespace
