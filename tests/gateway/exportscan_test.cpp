// The export of a sub's new posts: which posts go out, the user's pointers, the exact bytes of
// the packed messages, netmail addressing into packets, and the failure paths.
#include "gateway/exportbody.h"
#include "gateway/exportscan.h"
#include "gateway/run.h"
#include "gateway/wwivsys.h"
#include "tests/gateway/gatewayfixture.h"

#include "ftn/packet.h"
#include "platform/durable.h"
#include "platform/files.h"

using gatewayfixture::GatewayTest;
using testsupport::hex;
using testsupport::toHex;

namespace {

// A post to store: its serial, text and status.
struct PostSpec {
    // Also makes the default title: serial 10 with an empty title is stored as "Post 10", which is
    // how the tests recognise it in a packet.
    std::uint32_t serial;
    // Stored only when `storage` is a type that can be read; for another type the text is dropped
    // and the post has just its header.
    std::string text;
    std::uint8_t status = 0;
    std::string title = "";
    std::uint8_t storage = wwiv::STORAGE_BLOCKS;
    // User 1 on system 0 is the sysop's own post. The file attach test changes one of the two at a
    // time.
    std::uint16_t senderUser = 1;
    std::uint16_t senderSystem = 0;
};

// Lays a text out as WWIV stores it: sender line, date line, optional further header lines, body,
// Ctrl-Z. `extraHeader` has to bring its own CR LF, or it runs into the body.
std::string postText(const std::string& body, const std::string& extraHeader = "") {
    return "SYSOP #1\r\nWed Jan 02 02:03:55 1980\r\n" + extraHeader + body + "\x1A";
}

// The messages of a packet file, as (fields, text) after its 58-byte header.
struct Message {
    ftn::PackedMessage fields;
    std::string text;
};

// Goes through a scratch file because the packet reader works on an open file; "read.pkt" is
// overwritten on the next call. Reading stops at the first message type other than 2, normally the
// zero end marker, so a stray marker or second header shows up as missing messages.
std::vector<Message> readMessages(const std::string& bytes, ftn::PacketHeader* header = nullptr) {
    testsupport::writeFile("read.pkt", bytes);
    int error = 0;
    platform::File f = platform::File::openRead("read.pkt", error);
    ftn::PacketReader r(f);
    std::uint8_t h[ftn::PACKET_HEADER_SIZE];
    // Read even when the caller wants no header: it moves the reader past the 58 bytes to the
    // first message type.
    r.read(h, sizeof h);
    if (header) *header = ftn::decodePacketHeader(h, sizeof h);
    std::vector<Message> messages;
    while (ftn::readMessageType(r) == 2) {
        Message m;
        ftn::readMessageFields(r, m.fields);
        m.text = r.readField(100000);
        messages.push_back(m);
    }
    return messages;
}

// A gateway at 104/100 with one node user, WWIV user 2, who takes packets for 104/9. Sub 0 serves
// as the echomail area and sub 1 as the netmail one. A test stores posts, exports a sub, then
// checks the pointers in `g.currentUser` and the packet in the current directory, named by net and
// node in hex: 104/9 gives 00680009.OUT.
class ExportScanTest : public GatewayTest {
  protected:
    void SetUp() override {
        // The serial counter is above every post the tests store, as WWIV keeps it.
        makeBbs("status serial=0x90000000\nsub GENERAL readsl=10\nsub NETMAIL readsl=10\n"
                "user 1 name=SYSOP sl=255 age=40 scan=0x3\n"
                "user 2 name=NODE9 sl=50 age=30 scan=0x3\n"
                "netsystem 5 phone=555-1234 name=\"My Board\"\n");
        // Needs the files `makeBbs` has just written, and comes before the login below, which
        // looks up a user of that system.
        gateway::loadWwivSystem(g);
        ASSERT_EQ(g.runStatus, 0);
        g.config.ownNet = 104;
        g.config.ownNode = 100;
        g.config.ownNodeText = "104/100";
        g.config.tearText = "Tear";
        // WWIV user 2 stands for node 104/9, and the extension is the flavour of its packet when a
        // post asks for no other.
        g.config.nodeUsers = {{2, 104, 9, ".OUT", "104/9"}};
        g.config.gateAreas = {{0, 0, "FIDO_GENERAL", ""}};
        g.currentNodeUser = 0;
        ASSERT_TRUE(gateway::logInNodeUser(g));
    }

    // Stores posts in sub `sub` through a message base of its own, as WWIV would have.
    void addPosts(int sub, const std::vector<PostSpec>& posts) {
        // The base is local to this call, so the export sees the posts only through the files it
        // leaves. The assertions in here end this helper, not the test that called it.
        wwiv::MessageBase base;
        base.messageDir = g.wwiv.config.messageDir();
        base.dataDir = g.wwiv.config.dataDir();
        // Numbers for texts stored as files of their own, named in hex: the first is 100, so file
        // "64". The count starts again on the next call.
        std::uint32_t fileNumber = 100;
        base.takeSerial = [&](std::uint32_t& serial, wwiv::StorageFailure&) {
            serial = fileNumber++;
            return true;
        };
        std::string name = g.wwiv.subs[static_cast<std::size_t>(sub)].fileName();
        ASSERT_EQ(wwiv::loadSub(base, static_cast<std::int16_t>(sub), name),
                  wwiv::StorageResult::Ok);
        for (const PostSpec& p : posts) {
            wwiv::MessagePointer pointer;
            pointer.setStorageType(p.storage);
            // An unreadable type keeps its number in the pointer but gets no text, which lets a
            // test store a post the export cannot read.
            if (wwiv::readableStorage(p.storage))
                wwiv::saveMessageText(base, p.text, pointer, name);
            wwiv::WwivPostHeader h;
            h.setTitle(p.title.empty() ? "Post " + std::to_string(p.serial) : p.title);
            h.setSerial(p.serial);
            h.setStatus(p.status);
            h.setSenderUser(p.senderUser);
            h.setSenderSystem(p.senderSystem);
            h.setText(pointer);
            ASSERT_EQ(wwiv::appendPost(base, h), wwiv::StorageResult::Ok);
        }
        // Until this succeeds the posts may exist only in `base`, which is gone when the helper
        // returns.
        ASSERT_EQ(wwiv::flushSub(base), wwiv::StorageResult::Ok);
    }

    // Exports sub `sub` (slot = sub number here) as the export loop does, and closes the packet.
    void exportArea(int sub, const std::string& tag,
                    const std::string& origin = "My BBS (104/100)") {
        // The tag and the origin are set first because `exportSub` works from them. Closing the
        // packet writes what is still pending and the end marker, so tests can read the file and
        // judge the pointers straight afterwards.
        g.currentAreaTag = tag;
        g.exportRun.currentOrigin = origin;
        gateway::exportSub(g, sub);
        gateway::closeExportPacket(g);
    }

    // Subjects in packet order, so a comparison checks both which posts went out and their
    // sequence. The reader shortens long subjects, so this suits short titles.
    std::vector<std::string> titles(const std::string& packet) {
        std::vector<std::string> t;
        for (const Message& m : readMessages(file(packet)))
            t.push_back(m.fields.subject);
        return t;
    }

    std::vector<PostSpec> serials10to14() {
        std::vector<PostSpec> posts;
        for (std::uint32_t s = 10; s <= 14; ++s)
            posts.push_back({s, postText("Text " + std::to_string(s) + "\r\n")});
        return posts;
    }
};

// A post is new when its serial is above the last read one: with 12 stored, 13 and 14 go out and
// the pointer moves to 14. A pointer already past the posts, such as 20, is not pulled back.
// 0xFFFFFFFF has to count as the highest serial; compared as signed it would be -1 and all five
// posts would go.
TEST_F(ExportScanTest, NewPostsByLastReadSerial) {
    struct Case {
        std::uint32_t lastRead;
        std::vector<std::string> sent;
        std::uint32_t after;
    } cases[] = {
        {12, {"Post 13", "Post 14"}, 14},
        {14, {}, 14},
        {20, {}, 20},
        {0, {"Post 10", "Post 11", "Post 12", "Post 13", "Post 14"}, 14},
        {0xFFFFFFFFu, {}, 0xFFFFFFFFu},
    };
    addPosts(0, serials10to14());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastRead);
        // An existing packet is continued, so one left by the case before would add its messages
        // to this one's.
        std::remove("00680009.OUT");
        g.currentUser.setLastRead(0, c.lastRead);
        // Starting from 7 rather than 0 shows that the count is added to, not replaced.
        g.currentUser.setMessagesRead(7);
        exportArea(0, "FIDO_GENERAL");
        EXPECT_EQ(g.runStatus, 0);
        // With nothing to send, not even an empty packet may appear.
        EXPECT_EQ(testsupport::exists("00680009.OUT"), !c.sent.empty());
        if (!c.sent.empty()) {
            EXPECT_EQ(titles("00680009.OUT"), c.sent);
        }
        EXPECT_EQ(g.currentUser.lastRead(0), c.after);
        EXPECT_EQ(g.currentUser.messagesRead(), 7 + c.sent.size());
    }
}

// Status 1 and status 2 both hold a post back. 0x80000001 is 2147483649; taken as signed it would
// be negative, fall below the pointer of 5 and never be sent.
TEST_F(ExportScanTest, HeldBackPostsAndUnsignedSerials) {
    addPosts(0, {{10, postText("a\r\n")},
                 {11, postText("held\r\n"), 1},
                 {0x80000001u, postText("big serial\r\n")},
                 {0x80000002u, postText("held too\r\n"), 2}});
    g.currentUser.setLastRead(0, 5);
    exportArea(0, "FIDO_GENERAL");
    EXPECT_EQ(titles("00680009.OUT"), (std::vector<std::string>{"Post 10", "Post 2147483649"}));
    // The held post in the middle is passed; the held last one is not counted.
    EXPECT_EQ(g.currentUser.lastRead(0), 0x80000001u);
    // The two posts sent; held ones add nothing.
    EXPECT_EQ(g.currentUser.messagesRead(), 2u);

    // Only the held post is new: nothing moves, and it is looked at again next time.
    std::remove("00680009.OUT");
    exportArea(0, "FIDO_GENERAL");
    EXPECT_FALSE(testsupport::exists("00680009.OUT"));
    EXPECT_EQ(g.currentUser.lastRead(0), 0x80000001u);
}

// Post 10 carries an "Origin:" line that replaces the sub's origin, post 11 a complete " *
// Origin:" line of its own. The first gets a tear line and the new origin, the second neither.
TEST_F(ExportScanTest, EchomailBytesExactly) {
    addPosts(
        0,
        {{10, postText("Hello there\r\nOrigin: Replaced (104/100)\r\nBye\r\n", "\r\nTO: Fred\r\n"),
          0, "Greeting"},
         {11, postText("Second\r\n * Origin: Its own (1/1)\r\n"), 0, "Own origin"}});
    exportArea(0, "FIDO_GENERAL");
    std::string packet = file("00680009.OUT");
    ASSERT_GE(packet.size(), 58u);
    // The packet header: 104/100 to 104/9, 2026-12-01 (month 11), type 2, product 0x2C.
    ftn::PacketHeader h;
    readMessages(packet, &h);
    // The words are little-endian: 6400 is node 100 and EA07 is 2026. The six bytes at offset 10,
    // the time of day, are copied from the packet itself and so are not compared.
    EXPECT_EQ(toHex(packet.substr(0, 26)),
              toHex(hex("6400 0900 EA07 0B00 0100") + packet.substr(10, 6) +
                    hex("0000 0200 6800 6800 2C00")));
    EXPECT_EQ(packet.substr(26, 32), std::string(32, '\0'));
    // A message is type 2, the from and to nodes, the from and to nets, attribute and cost, then
    // the date, to, from, subject and text, each ended by a NUL. The "Origin:" line leaves its
    // empty line behind between "Hello there" and "Bye". The last two NULs are the packet's end
    // marker.
    std::string expected = hex("0200 6400 0900 6800 6800 0000 0000") + "02 Jan 80  02:03:55" +
                           std::string(1, '\0') + "Fred" + std::string(1, '\0') + "SYSOP" +
                           std::string(1, '\0') + "Greeting" + std::string(1, '\0') +
                           "AREA:FIDO_GENERAL\r\n"
                           "\r\nHello there\r\n\r\nBye\r\n"
                           "\r\n--- Tear\r\n * Origin: Replaced (104/100)\r\n"
                           "SEEN-BY: 104/100 104/9\r\n\x01PATH: 104/100\r\n\r\n" +
                           std::string(1, '\0') + hex("0200 6400 0900 6800 6800 0000 0000") +
                           "02 Jan 80  02:03:55" + std::string(1, '\0') + "ALL" +
                           std::string(1, '\0') + "SYSOP" + std::string(1, '\0') + "Own origin" +
                           std::string(1, '\0') +
                           "AREA:FIDO_GENERAL\r\n"
                           "Second\r\n * Origin: Its own (1/1)\r\n"
                           "SEEN-BY: 104/100 104/9\r\n\x01PATH: 104/100\r\n\r\n" +
                           std::string(1, '\0') + std::string(2, '\0');
    EXPECT_EQ(toHex(packet.substr(58)), toHex(expected));
    // The replaced origin stays for the rest of the sub.
    EXPECT_EQ(g.exportRun.currentOrigin, "Replaced (104/100)");
}

TEST_F(ExportScanTest, TosserModeAndWwivnetOrigin) {
    g.tosserMode = true;
    g.wwivnetRegate = true;
    // The node is now the gateway's own address. The login from `SetUp` still holds, since the
    // user number stays 2. The packet comes out as 00000000.PKT, where net and node in hex would
    // have given 00680064.
    g.config.nodeUsers = {{2, 104, 100, ".PKT", "104/100"}};
    // System 5 is in the network list and system 6 is not, so the second origin line has the node
    // number but an empty name and phone.
    addPosts(0, {{10, postText("x\r\n"), 0, "", wwiv::STORAGE_BLOCKS, 7, 5},
                 {11, postText("y\r\n"), 0, "", wwiv::STORAGE_BLOCKS, 7, 6}});
    exportArea(0, "FIDO_GENERAL", "O");
    std::vector<Message> m = readMessages(file("00000000.PKT"));
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, "AREA:FIDO_GENERAL\r\nx\r\n\r\n--- Tear\r\n"
                         " # Origin: WWIVnet Node 0005  My Board  555-1234\r\n * Origin: O\r\n"
                         "SEEN-BY: 104/100\r\n\r\n");
    EXPECT_EQ(m[1].text, "AREA:FIDO_GENERAL\r\ny\r\n\r\n--- Tear\r\n"
                         " # Origin: WWIVnet Node 0006  \r\n * Origin: O\r\n"
                         "SEEN-BY: 104/100\r\n\r\n");
}

TEST_F(ExportScanTest, NetmailAddressingChoosesPackets) {
    // Sub 1 goes out with an empty tag, as netmail: no AREA line, tear line, origin or SEEN-BY. A
    // post without an address goes to the node itself; one with "via" goes into the packet of the
    // system named there, so 11 travels in 250/1's packet (250 is 0xfa).
    addPosts(1, {{10, postText("to the node\r\n")},
                 {11, postText("far\r\n", "TO: Bob @250/12.3 via 250/1 *HUT *P\r\n")},
                 {12, postText("direct crash\r\n", "TO: Ann @250/1 *CUT\r\n")},
                 {13, postText("again\r\n", "TO: Cy @104/9 *CUT\r\n")}});
    g.postLogToStdout = true;
    exportArea(1, "");
    EXPECT_EQ(console.out, "   Post 10 packed to * Net Mail * at 104/9 (104/9)\n"
                           "   Post 11 packed to * Net Mail * at @250/12.3 (250/1)\n"
                           "   Post 12 packed to * Net Mail * at @250/1 (250/1)\n"
                           "   Post 13 packed to * Net Mail * at @104/9 (104/9)\n");
    // Post 10 opens the node's packet; 11 and 12 share 250/1's hold packet (only net and node
    // decide whether the open packet is reused, so 12's crash flavour does not count); 13 opens
    // a new packet for the node, in the crash flavour.
    std::vector<Message> node = readMessages(file("00680009.OUT"));
    ASSERT_EQ(node.size(), 1u);
    EXPECT_EQ(node[0].fields.toUserName, "ALL");
    EXPECT_EQ(node[0].text, "to the node\r\n\r\n");
    std::vector<Message> crash = readMessages(file("00680009.CUT"));
    ASSERT_EQ(crash.size(), 1u);
    EXPECT_EQ(crash[0].fields.toUserName, "Cy");
    EXPECT_EQ(crash[0].fields.header.attribute, ftn::ATTR_CRASH);
    std::vector<Message> hub = readMessages(file("00fa0001.HUT"));
    ASSERT_EQ(hub.size(), 2u);
    EXPECT_EQ(hub[0].fields.toUserName, "Bob");
    EXPECT_EQ(hub[0].fields.header.destNet, 250);
    // The message keeps its final destination, 250/12, although the packet is for 250/1. The point
    // has no field here and travels as the TOPT line in the text.
    EXPECT_EQ(hub[0].fields.header.destNode, 12);
    EXPECT_EQ(hub[0].fields.header.attribute, ftn::ATTR_PRIVATE);
    EXPECT_EQ(hub[0].text, "\x01TOPT: 3\r\n\r\nfar\r\n\r\n");
    // The attribute follows the post's own flags, so it says crash even though the message lies in
    // the hold packet.
    EXPECT_EQ(hub[1].fields.header.attribute, ftn::ATTR_CRASH);
    EXPECT_FALSE(testsupport::exists("00fa0001.CUT"));
    EXPECT_EQ(g.currentUser.lastRead(1), 13u);
}

TEST_F(ExportScanTest, FileAttachOnlyFromTheSysop) {
    // Post 11 fails on the user number, post 12 on the system number: user 1 of another system is
    // not the local sysop. Both titles name files of the BBS itself, which must not be sent at a
    // caller's wish.
    addPosts(1, {{10, postText("mine\r\n", "TO: Bob @250/12 *ATT\r\n"), 0, "FILE.ZIP",
                  wwiv::STORAGE_BLOCKS, 1, 0},
                 {11, postText("caller\r\n", "TO: Bob @250/12 *ATT\r\n"), 0, "USER.LST",
                  wwiv::STORAGE_BLOCKS, 5, 0},
                 {12, postText("remote\r\n", "TO: Bob @250/12 *ATT\r\n"), 0, "CONFIG.DAT",
                  wwiv::STORAGE_BLOCKS, 1, 3}});
    g.postLogToStdout = true;
    exportArea(1, "");
    std::vector<Message> m = readMessages(file("00fa000c.OUT"));
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].fields.header.attribute, ftn::ATTR_FILE_ATTACHED);
    // Only the attach flag is lost; the message still goes out to Bob.
    EXPECT_EQ(m[1].fields.header.attribute, 0);
    EXPECT_EQ(m[2].fields.header.attribute, 0);
    EXPECT_EQ(m[1].fields.toUserName, "Bob");
    EXPECT_EQ(console.err, "   USER.LST: file attach dropped, the post is not the sysop's own\n"
                           "   CONFIG.DAT: file attach dropped, the post is not the sysop's own\n");
}

TEST_F(ExportScanTest, SkippedPostsCountAsSent) {
    // Three ways to be skipped: the text file is missing, the text starts with "noecho", the
    // storage type is unknown. The last post shows that the scan goes on past them.
    addPosts(0, {{10, "", 0, "missing", wwiv::STORAGE_MESSAGE_DIR},
                 {11, postText("noecho\r\n"), 0, "quiet"},
                 {12, "", 0, "odd type", 7},
                 {13, postText("real\r\n"), 0, "real"}});
    // Post 10's file never existed: saveMessageText was given an empty text, so remove it.
    std::remove((g.wwiv.config.messageDir() + "64").c_str());
    // "64" is 100 in hex, the first file number `addPosts` hands out.
    std::remove("MSGS/64");
    exportArea(0, "FIDO_GENERAL");
    EXPECT_EQ(console.out, "File MSGS\\64 Not Found.\n");
    EXPECT_EQ(console.err, "post text of storage type 7 cannot be read: post skipped\n");
    EXPECT_EQ(titles("00680009.OUT"), (std::vector<std::string>{"real"}));
    EXPECT_EQ(g.currentUser.lastRead(0), 13u);
    // One sent and three skipped. Unlike held posts, skipped ones are counted and passed, so they
    // are not tried again on the next run.
    EXPECT_EQ(g.currentUser.messagesRead(), 4u);
}

TEST_F(ExportScanTest, PacketThatCannotBeCreated) {
    addPosts(0, serials10to14());
    // 13 is the errno the failed create reports, and it has to reach the message below.
    platform::injectFault({platform::FaultOp::Create, 0, 13, ".OUT"});
    exportArea(0, "FIDO_GENERAL");
    EXPECT_EQ(console.out, "error opening outbound file '00680009.OUT'. errno=13\n");
    EXPECT_EQ(g.runStatus, 3);
    // No post reached a packet, so the pointer stays put and all five are new again next time.
    EXPECT_EQ(g.currentUser.lastRead(0), 0u);
    EXPECT_FALSE(g.exportRun.outboundPacket.isOpen());
}

TEST_F(ExportScanTest, WriteErrorKeepsPointersAtWhatReachedTheDisk) {
    addPosts(0, serials10to14());
    // An existing packet of one earlier message stays intact.
    gateway::OutboundPacket old;
    std::string header(58, 'h');
    // The header must be the full 58 bytes: a file too short for one would be started again
    // instead of continued.
    ASSERT_EQ(gateway::openOutboundPacket(old, "00680009.OUT", header), 0);
    ASSERT_TRUE(gateway::closeOutboundPacket(old));
    std::string before = file("00680009.OUT");
    // The disk is full when the packet's bytes are written; cutting them away frees the space
    // for the end marker again.
    platform::injectFault({platform::FaultOp::Write, 1, 28, ".OUT"});
    exportArea(0, "FIDO_GENERAL");
    EXPECT_EQ(g.runStatus, 3);
    EXPECT_EQ(console.err,
              "error writing outbound file '00680009.OUT'. errno=28 (No space left on device)\n");
    // Posts were already packed in memory when the write failed. Had the pointer moved with them,
    // they would never be sent again.
    EXPECT_EQ(g.currentUser.lastRead(0), 0u);
    EXPECT_EQ(g.currentUser.messagesRead(), 0u);
    platform::clearFaults();
    // Byte for byte as before, end marker included: whatever part of the new messages was written
    // has been cut away.
    EXPECT_EQ(file("00680009.OUT"), before);
}

TEST_F(ExportScanTest, TraceEchoesTheBody) {
    g.traceMode = true;
    addPosts(0, {{10, postText("Line\r\n")}});
    exportArea(0, "FIDO_GENERAL");
    // Standard output gets the field lines and the body's characters; line ends and NULs go to
    // standard error, so "Line" has no line end here. The AREA line and the trailer are not
    // echoed.
    EXPECT_EQ(console.out, "Title    ='Post 10'\n"
                           "From user='SYSOP'\n"
                           "To   user='ALL'\n"
                           "Date     ='Wed Jan 02 02:03:55 1980'\n"
                           "Opening outbound file: 00680009.OUT\n"
                           "Line");
    // The length is given because the literal contains NULs, at which a plain C string would stop.
    EXPECT_EQ(console.err, std::string("\r\n\r\n\0\0\0", 7));
}

} // namespace

namespace {

TEST_F(ExportScanTest, TraceLinesOfANetmail) {
    g.traceMode = true;
    addPosts(1, {{10, postText("far\r\n", "TO: Bob @250/12.3 via 250/1\r\n")}});
    exportArea(1, "");
    // "@250/12.3 via 250/1" is traced in three parts: the address, its point and the route. The
    // packet opened is the route's, 250/1. The TOPT line is packed but shows on neither stream.
    EXPECT_EQ(console.out, "Title    ='Post 10'\n"
                           "From user='SYSOP'\n"
                           "To   user='Bob'\n"
                           "at @250/12.3\n"
                           "at point # 3\n"
                           " via 250/1\n"
                           "Date     ='Wed Jan 02 02:03:55 1980'\n"
                           "Opening outbound file: 00fa0001.OUT\n"
                           "far");
    EXPECT_EQ(console.err, std::string("\r\n\r\n\r\n\0\0\0", 9));
    std::vector<Message> m = readMessages(file("00fa0001.OUT"));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "\x01TOPT: 3\r\n\r\nfar\r\n\r\n");
}

TEST_F(ExportScanTest, NamedFileTextHasNoHeaderLines) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // A type 255 text lies at its location in the file the sub's name names, up to a backquote.
    write("GENERAL", "skip`Named text\r\nOrigin: From the file`rest");
    // The post is built by hand, since `addPosts` would store the text itself instead of pointing
    // into an existing file.
    wwiv::MessageBase base;
    base.messageDir = g.wwiv.config.messageDir();
    base.dataDir = g.wwiv.config.dataDir();
    ASSERT_EQ(wwiv::loadSub(base, 0, "GENERAL"), wwiv::StorageResult::Ok);
    wwiv::WwivPostHeader h;
    h.setTitle("Named");
    h.setSerial(10);
    // The expected date, 01 Dec 26 12:00:00, is this time in UTC, hence the time zone set above.
    h.setPostedTime(static_cast<std::uint32_t>(gatewayfixture::CLOCK));
    wwiv::MessagePointer pointer;
    pointer.setStorageType(wwiv::STORAGE_NAMED_FILE);
    // Offset 5 is just past "skip`"; the text runs from there to the next backquote.
    pointer.setLocation(5);
    h.setText(pointer);
    ASSERT_EQ(wwiv::appendPost(base, h), wwiv::StorageResult::Ok);
    ASSERT_EQ(wwiv::flushSub(base), wwiv::StorageResult::Ok);
    exportArea(0, "FIDO_GENERAL", "Before");
    std::vector<Message> m = readMessages(file("00680009.OUT"));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].fields.fromUserName, "SYSOP");
    EXPECT_EQ(m[0].fields.toUserName, "ALL");
    EXPECT_EQ(m[0].fields.dateTime, "01 Dec 26  12:00:00");
    // The "Origin:" line ends at the backquote without a CR and still replaces "Before". "Named
    // text" stays in the body, not taken for a sender line.
    EXPECT_EQ(m[0].text,
              "AREA:FIDO_GENERAL\r\nNamed text\r\n\r\n--- Tear\r\n * Origin: From the file\r\n"
              "SEEN-BY: 104/100 104/9\r\n\x01PATH: 104/100\r\n\r\n");
}

TEST_F(ExportScanTest, ASubTheUserCannotReachIsSkipped) {
    addPosts(0, serials10to14());
    // No sub is in the user's list any more. That is not an error: the status stays 0 and no
    // packet is made.
    g.accessibleSubs.fill(-1);
    exportArea(0, "FIDO_GENERAL");
    EXPECT_FALSE(g.exportRun.outboundPacket.isOpen());
    EXPECT_FALSE(testsupport::exists("00680009.OUT"));
    EXPECT_EQ(g.runStatus, 0);
}

} // namespace

namespace {

// Through the run's export loop: the node's user is written back only once its packet is on
// the disk.
TEST_F(ExportScanTest, UserWrittenBackOnlyAfterThePacketReachedTheDisk) {
    addPosts(0, serials10to14());
    const std::string users = file("DATA/USER.LST");
    std::string earlier;
    platform::syncWrittenFiles(earlier); // the barrier holds this test's files only
    // The packet's bytes are written but the sync that should confirm them fails with errno 5.
    platform::injectFault({platform::FaultOp::Sync, 0, 5, ".OUT"});
    gateway::exportNodes(g);
    EXPECT_EQ(g.runStatus, 3);
    EXPECT_EQ(console.err, "error writing outbound file '00680009.OUT'. errno=5 (" +
                               platform::errorText(5) + ")\n");
    // The packet is complete, yet the user record is untouched: after a failed sync, sending posts
    // twice is preferred to losing them.
    EXPECT_EQ(file("DATA/USER.LST"), users);
    EXPECT_EQ(titles("00680009.OUT").size(), 5u);

    // Without the fault the same export goes out again and the pointers reach the disk.
    platform::clearFaults();
    // Otherwise the second export would continue this packet and leave ten messages in it.
    std::remove("00680009.OUT");
    // A fresh gateway starts with status 0 and takes the users from the disk, where the pointers
    // have not moved.
    gateway::Gateway again(console);
    gateway::loadWwivSystem(again);
    again.config = g.config;
    again.exportMode = true;
    gateway::exportNodes(again);
    EXPECT_EQ(again.runStatus, 0);
    EXPECT_EQ(titles("00680009.OUT").size(), 5u);
    EXPECT_NE(file("DATA/USER.LST"), users);
}

} // namespace

namespace {

TEST_F(ExportScanTest, LongTitlesAndNamesAreCutToThePackedFields) {
    // 70 and 80 characters are both over the limits: the name is cut to 35, the subject to 71.
    addPosts(0, {{10, postText("x\r\n", "TO: " + std::string(70, 'R') + "\r\n"), 0,
                  std::string(80, 'T')}});
    exportArea(0, "FIDO_GENERAL");
    std::vector<Message> m = readMessages(file("00680009.OUT"));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].fields.toUserName, std::string(35, 'R'));
    // The reader keeps 60 characters of a subject; the packet holds 71 and the NUL.
    std::string packet = file("00680009.OUT");
    // The NUL right after the 71st T shows that the cut field is still terminated.
    EXPECT_NE(packet.find(std::string(71, 'T') + '\0'), std::string::npos);
    EXPECT_EQ(packet.find(std::string(72, 'T')), std::string::npos);
}

} // namespace

namespace {

// A post converted for one node is kept for the next one, which still gets only its own new
// posts, the origin in force for it, its own SEEN-BY line and the post's WWIVnet origin line.
TEST_F(ExportScanTest, APostConvertedOnceServesEveryNode) {
    g.wwivnetRegate = true;
    g.config.nodeUsers = {{2, 104, 9, ".OUT", "104/9"}, {2, 104, 10, ".OUT", "104/10"}};
    addPosts(0, {{10, postText("Hello\r\nOrigin: Replaced\r\n"), 0, "", wwiv::STORAGE_BLOCKS, 7, 5},
                 {11, postText("Next\r\n"), 0, "", wwiv::STORAGE_BLOCKS, 7, 5}});
    exportArea(0, "FIDO_GENERAL", "Default");
    g.currentNodeUser = 1;
    ASSERT_TRUE(gateway::logInNodeUser(g));
    // Post 10 now counts as read, so its "Origin:" line must not affect this node: post 11 goes
    // out under "Default", although post 10 was converted for node 9.
    g.currentUser.setLastRead(0, 10);
    exportArea(0, "FIDO_GENERAL", "Default");
    g.currentNodeUser = 1;
    // Logging in again drops the pointer set in memory, so both posts go out once more, this time
    // under the origin from post 10.
    ASSERT_TRUE(gateway::logInNodeUser(g));
    exportArea(0, "FIDO_GENERAL", "Default");

    const std::string wwivnet = " # Origin: WWIVnet Node 0005  My Board  555-1234\r\n";
    auto text = [&](const std::string& body, const std::string& origin, const std::string& seen) {
        return "AREA:FIDO_GENERAL\r\n" + body + "\r\n--- Tear\r\n" + wwivnet +
               " * Origin: " + origin + "\r\nSEEN-BY: " + seen + "\r\n\x01PATH: 104/100\r\n\r\n";
    };
    std::vector<Message> nine = readMessages(file("00680009.OUT"));
    ASSERT_EQ(nine.size(), 2u);
    EXPECT_EQ(nine[0].text, text("Hello\r\n\r\n", "Replaced", "104/100 104/9"));
    EXPECT_EQ(nine[1].text, text("Next\r\n", "Replaced", "104/100 104/9"));
    std::vector<Message> ten = readMessages(file("0068000a.OUT"));
    ASSERT_EQ(ten.size(), 3u);
    // SEEN-BY is sorted as text, so 104/10 comes before 104/100. The file name ends in 000a, node
    // 10 in hex.
    EXPECT_EQ(ten[0].text, text("Next\r\n", "Default", "104/10 104/100"));
    EXPECT_EQ(ten[1].text, text("Hello\r\n\r\n", "Replaced", "104/10 104/100"));
    EXPECT_EQ(ten[2].text, text("Next\r\n", "Replaced", "104/10 104/100"));
}

} // namespace

namespace {

// A packet left for another route and needed again later in the run is continued: one header,
// the messages in order, one end marker.
TEST_F(ExportScanTest, APacketLeftAndReopenedIsContinued) {
    // The route goes 104/9, 250/12, 104/9, so the node's packet is closed with an end marker and
    // then opened a second time.
    addPosts(1, {{10, postText("first\r\n")},
                 {11, postText("away\r\n", "TO: Bob @250/12\r\n")},
                 {12, postText("back\r\n")}});
    exportArea(1, "");
    EXPECT_EQ(g.runStatus, 0);
    std::string packet = file("00680009.OUT");
    std::vector<Message> m = readMessages(packet);
    // A second header or the first end marker left between them would end the reading early.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, "first\r\n\r\n");
    EXPECT_EQ(m[1].text, "back\r\n\r\n");
    // The message's closing CR LF and NUL, then the two NULs of the end marker.
    const std::string end = std::string("\r\n", 2) + '\0' + std::string(2, '\0');
    ASSERT_GE(packet.size(), end.size());
    EXPECT_EQ(packet.substr(packet.size() - end.size()), end);
    EXPECT_EQ(readMessages(file("00fa000c.OUT")).size(), 1u);
    EXPECT_EQ(g.currentUser.lastRead(1), 12u);
}

} // namespace
