// Echomail distribution: the SEEN-BY update (receivers merged, sorted, unique, points left out,
// a full list), who gets a copy (already seen, this system, the origin, point receivers), the
// copies' SEEN-BY and PATH lines, an empty receiver list, a failed copy and the test-mode trace.
#include "tests/tosser/tossfixture.h"

#include "platform/faults.h"
#include "tosser/distribute.h"

#include <gtest/gtest.h>

namespace {

using ftn::NodeAddress;
using testsupport::readFile;
using testsupport::toHex;
using tossfixture::END;
using tossfixture::Msg;
using tossfixture::packetHeader;
using Nodes = std::vector<NodeAddress>;

const NodeAddress ME{104, 100};
// The hex escape stops at P because P is not a hex digit, so the string starts with byte 1
// followed by PATH. It names only this system because no message tossed here arrives with a PATH
// line of its own.
const std::string TRAILER_PATH = "\x01PATH: 104/100\r\n";

// Tests reach the distribution code in two ways: toss() takes a whole message through the tosser,
// while prepare() sets up the state for calling updateSeenBy and distributeEchomail directly.
class DistributeTest : public tossfixture::TossFixture {
  protected:
    // Prepares the current message as the scan would leave it for area 0.
    void prepare(const Nodes& seenBy, NodeAddress from) {
        // A test that wants its own area line must assign areafix before this call, because the
        // area table read just below comes from the loaded configuration.
        if (!loaded) load();
        t.scan.currentArea = 0;
        t.scan.areaTag = t.areas.echoAreaTable[0].tag;
        t.scan.seenByList = seenBy;
        // Kept apart from the working list because updateSeenBy adds the receivers to that one. If
        // copies were decided from the updated list, each newly added receiver would look as if it
        // had already seen the message.
        t.receivedSeenBy = seenBy;
        // Held separately from the header's origin, which distribution overwrites with this
        // system's address when it makes copies.
        t.message.receivedOrigin = from;
        t.message.packed.header.origNet = from.net;
        t.message.packed.header.origNode = from.node;
        t.message.packed.dateTime = tossfixture::DATE;
        t.message.packed.toUserName = "Sysop";
        t.message.packed.fromUserName = "Ann Reader";
        t.message.packed.subject = "Hello";
    }
    // Needed after a direct distributeEchomail call, since the last packet can still be open. The
    // packet is closed first, while its file is still usable, and only then are the files closed
    // for reading back.
    void finish() {
        if (t.outbound.isOpen) tosser::closeOutboundPacket(t);
        t.outbound.files.closeAll();
    }
    // The copy for `to` of an ECHO1 message with body "Body\r\n" and the given SEEN-BY line.
    static std::string copy(NodeAddress to, const std::string& seenByLine) {
        // This system is the sender in both the packet header and the message, whoever wrote the
        // original. SEEN-BY comes after the body and PATH comes last.
        return packetHeader(ME, to) +
               Msg{ME, to, "AREA:ECHO1\r\nBody\r\n" + seenByLine + TRAILER_PATH}.bytes() + END;
    }
};

// ---- updateSeenBy -------------------------------------------------------------------------

struct SeenByCase {
    // Also becomes the test name suffix, so it must be unique and limited to letters and digits.
    const char* name;
    // A bare node number takes the net before it, so 104/1 2 means 104/1 and 104/2.
    const char* areaLine;
    Nodes received;
    Nodes expected;
    // Makes a failing case print its name instead of a dump of its bytes.
    friend void PrintTo(const SeenByCase& c, std::ostream* os) { *os << c.name; }
};

class UpdateSeenByTest : public DistributeTest, public ::testing::WithParamInterface<SeenByCase> {};

TEST_P(UpdateSeenByTest, ReceiversAreMergedSortedAndUnique) {
    const SeenByCase& c = GetParam();
    areafix = c.areaLine;
    prepare(c.received, {104, 1});
    tosser::updateSeenBy(t);
    EXPECT_EQ(t.scan.seenByList, c.expected);
    EXPECT_EQ(console.out, "");
}

// Order is by signed net, then signed node. ALL is held as node -1, so 105/ALL sorts before 105/3,
// and net -2 sorts before 104. Net 999 receivers never enter the list. Without receivers the
// received list is still cleaned up: 2/1 1/1 1/1 becomes 1/1 2/1.
INSTANTIATE_TEST_SUITE_P(
    Lists, UpdateSeenByTest,
    ::testing::Values(
        SeenByCase{"ReceiverJoins", "ECHO1 E 104/1 2\r\n", {{104, 1}}, {{104, 1}, {104, 2}}},
        SeenByCase{"UnsortedWithDuplicate",
                   "ECHO1 E 104/1 2\r\n",
                   {{105, 3}, {104, 9}, {104, 2}, {104, 9}},
                   {{104, 1}, {104, 2}, {104, 9}, {105, 3}}},
        SeenByCase{"PointNetLeftOut", "ECHO1 E 104/1 999/3 999/ALL\r\n", {{104, 1}}, {{104, 1}}},
        SeenByCase{"PointNetLeftOutEvenWhereTheAreaWritesThem",
                   "ECHO1 E ^0008 999/3 104/2\r\n",
                   {{104, 1}},
                   {{104, 1}, {104, 2}}},
        SeenByCase{"SignedOrderPutsAllNodesFirst",
                   "ECHO1 E 105/ALL 104/1\r\n",
                   {{105, 3}, {-2, 7}},
                   {{-2, 7}, {104, 1}, {105, -1}, {105, 3}}},
        SeenByCase{"NoReceivers", "ECHO1 E\r\n", {{2, 1}, {1, 1}, {1, 1}}, {{1, 1}, {2, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DistributeTest, FullSeenByListLetsEachReceiverReplaceTheLastEntry) {
    Nodes received;
    for (int node = 1; node <= 250; ++node)
        received.push_back({1, static_cast<std::int16_t>(node)});
    prepare(received, {104, 3});
    tosser::updateSeenBy(t);
    EXPECT_EQ(console.out, "Can't update SEEN-BY list - must recompile\n"
                           "Can't update SEEN-BY list - must recompile\n");
    // With 250 entries there is no room to append. 104/1 overwrites 1/250, then 104/2 overwrites
    // 104/1, leaving 1/1 to 1/249 and 104/2, with one console message per receiver.
    Nodes expected(received.begin(), received.end() - 1);
    expected.push_back({104, 2});
    EXPECT_EQ(t.scan.seenByList, expected);
}

// ---- Who gets a copy ----------------------------------------------------------------------

TEST_F(DistributeTest, MessageFromOneReceiverGoesToTheOther) {
    toss({104, 1}, Msg{{104, 1}, ME, "AREA:ECHO1\r\nBody\r\nSEEN-BY: 104/1\r\n"});
    // Packet names are net and node as four hex digits each: 104 is 0068 and 2 is 0002.
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"00680002.HUT"});
    EXPECT_EQ(toHex(packet({104, 2})), toHex(copy({104, 2}, "SEEN-BY: 104/1 2\r\n")));
}

TEST_F(DistributeTest, ReceiversInTheReceivedSeenByAreSkippedExceptThisSystem) {
    areafix = "ECHO1 E 104/1 2 3 100\r\n";
    toss({104, 1}, Msg{{104, 1}, ME, "AREA:ECHO1\r\nBody\r\nSEEN-BY: 104/1 3 100\r\n"});
    // 104/3 is skipped as already seen, but 104/100 gets a copy although the received line lists
    // it. Node 100 is 0064 in the name.
    EXPECT_EQ(outputFiles(), (std::vector<std::string>{"00680002.HUT", "00680064.HUT"}));
    const std::string seenBy = "SEEN-BY: 104/1 2 3 100\r\n";
    EXPECT_EQ(toHex(packet({104, 2})), toHex(copy({104, 2}, seenBy)));
    EXPECT_EQ(toHex(packet(ME)), toHex(copy(ME, seenBy)));
}

TEST_F(DistributeTest, PointReceiverGetsACopyButStaysOutOfSeenBy) {
    areafix = "ECHO1 E 104/1 999/3\r\n";
    toss({104, 1}, Msg{{104, 1}, ME, "AREA:ECHO1\r\nBody\r\nSEEN-BY: 104/1\r\n"});
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"03e70003.HUT"});
    EXPECT_EQ(toHex(packet({999, 3})), toHex(copy({999, 3}, "SEEN-BY: 104/1\r\n")));
}

TEST_F(DistributeTest, UnsortedSeenByLeavesSortedAndUnique) {
    areafix = "ECHO1 E 104/1 3\r\n";
    toss({104, 1}, Msg{{104, 1}, ME, "AREA:ECHO1\r\nBody\r\nSEEN-BY: 105/3 104/9 104/2 104/9\r\n"});
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"00680003.HUT"});
    // The net is written only where it changes, so 104 appears once for four nodes before 105/3.
    // Origin 104/1 is merged in as a receiver even though it gets no copy.
    EXPECT_EQ(toHex(packet({104, 3})), toHex(copy({104, 3}, "SEEN-BY: 104/1 2 3 9 105/3\r\n")));
}

TEST_F(DistributeTest, MessageFromANonReceiverGoesToEveryReceiverThatHasNotSeenIt) {
    areafix = "ECHO1 E 104/1 2 3\r\n";
    toss({104, 7}, Msg{{104, 7}, ME, "AREA:ECHO1\r\nBody\r\nSEEN-BY: 104/7 2\r\n"});
    EXPECT_EQ(outputFiles(), (std::vector<std::string>{"00680001.HUT", "00680003.HUT"}));
    const std::string seenBy = "SEEN-BY: 104/1 2 3 7\r\n";
    EXPECT_EQ(toHex(packet({104, 1})), toHex(copy({104, 1}, seenBy)));
    EXPECT_EQ(toHex(packet({104, 3})), toHex(copy({104, 3}, seenBy)));
}

// The origin is held back even when its SEEN-BY line forgot it.
TEST_F(DistributeTest, OriginGetsNoCopyEvenWithoutItsSeenByEntry) {
    toss({104, 1}, Msg{{104, 1}, ME, "AREA:ECHO1\r\nBody\r\n"});
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"00680002.HUT"});
    EXPECT_EQ(toHex(packet({104, 2})), toHex(copy({104, 2}, "SEEN-BY: 104/1 2\r\n")));
}

TEST_F(DistributeTest, EmptyReceiverListGivesNoCopyButIsStillLogged) {
    areafix = "ECHO1 E\r\n";
    openLog();
    t.verbose = true;
    toss({104, 1}, Msg{{104, 1}, ME, "AREA:ECHO1\r\nBody\r\n"});
    // Closed before the file is read back, so that everything written to it is there.
    t.log.close();
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"Tidewell.log"});
    EXPECT_EQ(readFile("Tidewell.log"), "ECHO: ECHO1                          19\r\n");
    EXPECT_EQ(console.out, "*Hello matrixed:ECHO1\n");
}

TEST_F(DistributeTest, FullSeenByListStillSendsEveryCopy) {
    std::string seenBy;
    // Starts a new SEEN-BY line at nodes 1, 21, 41 and so on, giving 13 lines with ten nodes on
    // the last. The substr(2) below drops the first line break, since the body already ends with
    // one.
    for (int node = 1; node <= 250; ++node)
        seenBy += (node % 20 == 1 ? "\r\nSEEN-BY: 1/" : " ") + std::to_string(node);
    toss({104, 3}, Msg{{104, 3}, ME, "AREA:ECHO1\r\nBody\r\n" + seenBy.substr(2) + "\r\n"});
    EXPECT_EQ(console.out, "Can't update SEEN-BY list - must recompile\n"
                           "Can't update SEEN-BY list - must recompile\n");
    // Both receivers are served although 104/1 was pushed out of the list, because the received
    // SEEN-BY holds only net 1.
    EXPECT_EQ(outputFiles(), (std::vector<std::string>{"00680001.HUT", "00680002.HUT"}));
    EXPECT_EQ(t.exitStatus, 0);
}

// A copy whose packet cannot be created is lost; the other receivers still get theirs.
TEST_F(DistributeTest, FailedCopyDoesNotStopTheOtherReceivers) {
    areafix = "ECHO1 E 104/1 2 3\r\n";
    // The fault hits the middle receiver, so 104/3 gets its packet only if the loop carries on
    // after the failure.
    platform::injectFault({platform::FaultOp::Create, 1, 28, "00680002"});
    toss({104, 7}, Msg{{104, 7}, ME, "AREA:ECHO1\r\nBody\r\n"});
    platform::clearFaults();
    EXPECT_EQ(t.exitStatus, 3);
    EXPECT_EQ(outputFiles(), (std::vector<std::string>{"00680001.HUT", "00680003.HUT"}));
    // 104/2 stays in SEEN-BY despite its lost copy, because the list is complete before any copy
    // is made.
    EXPECT_EQ(toHex(packet({104, 3})), toHex(copy({104, 3}, "SEEN-BY: 104/1 2 3\r\n")));
}

// ---- Test-mode trace ----------------------------------------------------------------------

TEST_F(DistributeTest, TestModeTracesEveryReceiver) {
    areafix = "ECHO1 E 104/1 2 100\r\n";
    prepare({{104, 1}, {104, 100}}, {104, 1});
    t.testMode = true;
    tosser::updateSeenBy(t);
    // Calling the steps directly bypasses the rest of the toss, so the test adds this system to
    // the path itself; the expected copy ends with that PATH line.
    t.scan.pathList.push_back(ME);
    tosser::distributeEchomail(t, "Body\r\n");
    finish();
    // 104/1 fails both checks and both reasons are printed, so the first refusal does not end the
    // examination. 104/100 is in the old list too, yet is sent its copy.
    EXPECT_EQ(console.out, "Old SEEN-BY list:\n"
                           "104/1 104/100 \n\n"
                           "New SEEN-BY list:\n"
                           "104/1 104/2 104/100 \n\n"
                           "Examining 104/1 whether to send echomail\n"
                           "Not sent due to SEEN-BY already there\n"
                           "Not sent due to origin = dest\n"
                           "Examining 104/2 whether to send echomail\n"
                           "Sending message\n"
                           "Sending message to 104/2\n"
                           "Opening outbound file: 00680002.HUT\n"
                           "Examining 104/100 whether to send echomail\n"
                           "Sending message\n"
                           "Sending message to 104/100\n"
                           "Opening outbound file: 00680064.HUT\n");
    // Every copy leaves as a message from this system.
    EXPECT_EQ(t.message.packed.header.origNet, ME.net);
    EXPECT_EQ(t.message.packed.header.origNode, ME.node);
    EXPECT_EQ(toHex(packet({104, 2})), toHex(copy({104, 2}, "SEEN-BY: 104/1 2 100\r\n")));
}

TEST_F(DistributeTest, TestModeTraceOfEmptyLists) {
    areafix = "ECHO1 E\r\n";
    prepare({}, {104, 1});
    t.testMode = true;
    tosser::updateSeenBy(t);
    tosser::distributeEchomail(t, "Body\r\n");
    // An empty list still prints its heading and an empty line. With no receivers nothing is
    // examined and no packet opens, so finish() is not needed.
    EXPECT_EQ(console.out, "Old SEEN-BY list:\n\n\nNew SEEN-BY list:\n\n\n");
}

} // namespace
