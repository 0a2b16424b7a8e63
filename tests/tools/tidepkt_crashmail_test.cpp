// Interoperability with Debian's crashmail: packets written by crashwrite list cleanly with
// tidepkt, and packets posted with tidepkt are tossed by crashmail into its message areas with
// the fields and text we wrote. Skipped when the crashmail tools are not installed.
#include "platform/console.h"
#include "tests/support/peers.h"
#include "tests/support/testsupport.h"
#include "tools/tidepkt/tidepkt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Exchanges packets with crashmail in both directions, with all files in a temporary directory. In
// one test crashwrite makes a netmail and an echomail packet, and tidepkt's list output is
// searched for the expected lines. In the other, tidepkt posts one message of each kind, crashmail
// tosses them by a configuration written on the spot, and the stored .msg files are read back by
// offset. tidepkt runs inside the test process through runTidepkt with a capturing console, while
// the crashmail tools run as child processes.
const std::string kCrashwrite = "/usr/bin/crashwrite";
const std::string kCrashmail = "/usr/bin/crashmail";

// The *.pkt (or *.msg) files of a directory.
std::vector<std::string> filesEnding(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> found;
    // listDir sorts the names, so the paths found are in name order too. A name that consists of
    // the suffix alone does not count.
    for (const auto& name : testsupport::listDir(dir))
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
            found.push_back(dir + "/" + name);
    return found;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(TidepktCrashmail, CrashwritePacketsListClean) {
    REQUIRE_PEER(testsupport::exists(kCrashwrite), "crashmail");
    testsupport::TempDir dir;
    testsupport::makeDir(dir.file("out"));
    writeFile(dir.file("text.txt"), "Hello there\nsecond line\n");
    // The arguments are keyword and value pairs. The addresses carry zone 2, which the listing
    // below shows in the INTL line and not in the header's net/node pairs.
    auto netmail = testsupport::run(kCrashwrite,
                                    {"DIR", dir.file("out"), "FROMNAME", "John Doe", "FROMADDR",
                                     "2:104/1", "TONAME", "Sysop", "TOADDR", "2:104/9", "SUBJECT",
                                     "Hi", "TEXT", dir.file("text.txt")},
                                    dir.path());
    // Fatal, because without a packet the indexing further down has nothing to read. The tool's
    // own output goes into the failure message.
    ASSERT_EQ(netmail.status, 0) << netmail.out << netmail.err;
    auto packets = filesEnding(dir.file("out"), ".pkt");
    ASSERT_EQ(packets.size(), 1u);

    platform::CapturingConsole console;
    EXPECT_EQ(tidepkt::runTidepkt({"list", packets[0]}, console), 0) << console.out;
    // Newlines at the ends of a needle tie it to whole lines. Where the tail varies, as with the
    // product code or the final offset, the needle stops short. Offset 58 for message 1 follows
    // from the length of the packet header.
    for (const char* line :
         {"\nHeader: orig 104/1  dest 104/9\n", "  packet type 2  product code ",
          "\nMessage 1 at offset 58\n",
          "\n  orig 104/1  dest 104/9  attribute 0x0001 (Private)  cost 0\n",
          "\n  to        \"Sysop\"\n", "\n  from      \"John Doe\"\n", "\n  subject   \"Hi\"\n",
          "\n    |^AINTL 2:104/9 2:104/1\n", "\n    |Hello there\n    |second line\n",
          "\nEnd of packet at offset "})
        EXPECT_TRUE(contains(console.out, line)) << line << "\n" << console.out;
    // A clean listing also means that nothing was written to the error stream.
    EXPECT_EQ(console.err, "");

    // Same sender and output directory, now with AREA and ORIGIN, which make it echomail.
    auto echo =
        testsupport::run(kCrashwrite,
                         {"DIR", dir.file("out"), "FROMNAME", "John Doe", "FROMADDR", "2:104/1",
                          "TONAME", "All", "TOADDR", "2:104/9", "SUBJECT", "Echo", "AREA", "TEST",
                          "ORIGIN", "My BBS", "TEXT", dir.file("text.txt")},
                         dir.path());
    ASSERT_EQ(echo.status, 0) << echo.out << echo.err;
    packets = filesEnding(dir.file("out"), ".pkt");
    // The netmail packet is still there, so the echomail has to be in a file of its own. Index 1
    // below relies on its name sorting after the first one.
    ASSERT_EQ(packets.size(), 2u);
    platform::CapturingConsole echoList;
    EXPECT_EQ(tidepkt::runTidepkt({"list", packets[1]}, echoList), 0) << echoList.out;
    EXPECT_TRUE(contains(echoList.out, "\n  text      6 lines, ")) << echoList.out;
    EXPECT_TRUE(contains(echoList.out, "\n    |AREA:TEST\n")) << echoList.out;
    // crashwrite adds the sender's address to the origin text and writes it with the point, so
    // 2:104/1 appears as 2:104/1.0.
    EXPECT_TRUE(contains(echoList.out, "\n    | * Origin: My BBS (2:104/1.0)\n")) << echoList.out;
}

// A stored message (FTS-0001 .MSG): from-name at 0, to-name at 36, subject at 72, date at 144
// (NUL-padded fields), the text from byte 190.
std::string msgField(const std::string& msg, std::size_t offset, std::size_t width) {
    // Throws std::out_of_range when the file ends before the offset, which fails the test.
    std::string field = msg.substr(offset, width);
    // Cuts at the first NUL: "All" in a 36-byte field comes back as three characters. A field
    // filled to its full width has no NUL and is returned whole.
    return field.substr(0, field.find('\0'));
}

TEST(TidepktCrashmail, CrashmailTossesPostedPacket) {
    REQUIRE_PEER(testsupport::exists(kCrashmail), "crashmail");
    testsupport::TempDir dir;
    // These names match the directories in the configuration below, and inb also receives the
    // posted packet.
    for (const char* sub : {"inb", "outb", "tmp", "net", "test", "bad"})
        testsupport::makeDir(dir.file(sub));
    const std::string d = dir.path();
    // Every path is absolute and inside the temporary directory. crashmail plays the receiving
    // system 2:104/9, with 2:104/1 as its peer, so the addresses have to agree with --to-node and
    // --from-node below. The area tag TEST must likewise match the --area option of the echomail
    // post.
    writeFile(dir.file("crashmail.prefs"), "SYSOP \"Test Sysop\"\n"
                                           "LOGFILE \"" +
                                               d +
                                               "/cm.log\"\n"
                                               "LOGLEVEL 3\n"
                                               "DUPEFILE \"" +
                                               d +
                                               "/dupes\" 200\n"
                                               "DUPEMODE IGNORE\n"
                                               "DEFAULTZONE 2\n"
                                               "INBOUND \"" +
                                               d +
                                               "/inb\"\n"
                                               "OUTBOUND \"" +
                                               d +
                                               "/outb\"\n"
                                               "TEMPDIR \"" +
                                               d +
                                               "/tmp\"\n"
                                               "CREATEPKTDIR \"" +
                                               d +
                                               "/tmp\"\n"
                                               "PACKETDIR \"" +
                                               d +
                                               "/outb\"\n"
                                               "STATSFILE \"" +
                                               d +
                                               "/stats\"\n"
                                               "AKA 2:104/9.0\n"
                                               "DOMAIN \"FidoNet\"\n"
                                               "NODE 2:104/1.0 \"\" \"\"\n"
                                               "NETMAIL \"NETMAIL\" 2:104/9.0 MSG \"" +
                                               d +
                                               "/net\"\n"
                                               "AREA \"BAD\" 2:104/9.0 MSG \"" +
                                               d +
                                               "/bad\"\n"
                                               "AREA \"TEST\" 2:104/9.0 MSG \"" +
                                               d +
                                               "/test\"\n"
                                               "EXPORT 2:104/1.0\n");
    writeFile(dir.file("text.txt"), "Hello\nWorld\n");
    const std::string packet = d + "/inb/00000001.pkt";
    // Options that both messages share. The date is fixed so that the stored field can be compared
    // exactly.
    const std::vector<std::string> common = {
        "--from-node", "104/1",  "--to-node",           "104/9",       "--from",
        "John Doe",    "--date", "05 Dec 90  14:03:07", "--text-file", dir.file("text.txt")};
    // The origin, SEEN-BY and PATH values name 104/1, the sending node.
    std::vector<std::string> echo = {"post",      packet,   "--to",   "All",      "--subject",
                                     "Echo test", "--area", "TEST",   "--origin", "My BBS (104/1)",
                                     "--seen-by", "104/1",  "--path", "104/1"};
    // No --area here, which makes this one a netmail. Attribute 1 is the Private bit, listed as
    // 0x0001 (Private) in the test above.
    std::vector<std::string> net = {"post",      packet,         "--to",   "Sysop",
                                    "--subject", "Netmail test", "--attr", "1"};
    echo.insert(echo.end(), common.begin(), common.end());
    net.insert(net.end(), common.begin(), common.end());
    platform::CapturingConsole console;
    // Both posts name the same packet file, so the second has to add its message to the first. If
    // it replaced the packet, the TEST area would stay empty and the count below would fail.
    ASSERT_EQ(tidepkt::runTidepkt(echo, console), 0) << console.err;
    ASSERT_EQ(tidepkt::runTidepkt(net, console), 0) << console.err;

    auto toss = testsupport::run(kCrashmail, {"SETTINGS", dir.file("crashmail.prefs"), "TOSS"}, d);
    ASSERT_EQ(toss.status, 0) << toss.out << toss.err;
    // A tossed packet is gone from the inbound directory.
    EXPECT_FALSE(testsupport::exists(packet)) << toss.out;
    // The BAD area staying empty shows that crashmail rejected neither message.
    EXPECT_TRUE(filesEnding(dir.file("bad"), ".msg").empty()) << toss.out;

    auto echoes = filesEnding(dir.file("test"), ".msg");
    // Exactly one: the netmail must not land here, and the index below needs an entry.
    ASSERT_EQ(echoes.size(), 1u) << toss.out;
    std::string msg = readFile(echoes[0]);
    // Each offset is the end of the field before it: 0 + 36 = 36, 36 + 36 = 72, 72 + 72 = 144.
    EXPECT_EQ(msgField(msg, 0, 36), "John Doe");
    EXPECT_EQ(msgField(msg, 36, 36), "All");
    EXPECT_EQ(msgField(msg, 72, 72), "Echo test");
    EXPECT_EQ(msgField(msg, 144, 20), "05 Dec 90  14:03:07");
    // The line ends of text.txt arrive as CRs, and the origin line follows the text directly. The
    // check is for a part only, so other lines may stand around it. lf makes the CRs visible in a
    // failure message.
    EXPECT_TRUE(contains(msg.substr(190), "Hello\rWorld\r * Origin: My BBS (104/1)\r"))
        << testsupport::lf(msg.substr(190));

    auto netmails = filesEnding(dir.file("net"), ".msg");
    // The netmail goes to its own directory by the NETMAIL line of the configuration.
    ASSERT_EQ(netmails.size(), 1u) << toss.out;
    msg = readFile(netmails[0]);
    EXPECT_EQ(msgField(msg, 0, 36), "John Doe");
    EXPECT_EQ(msgField(msg, 36, 36), "Sysop");
    EXPECT_EQ(msgField(msg, 72, 72), "Netmail test");
    // The two text lines are enough here, as a netmail posted without --origin has no origin line
    // to look for.
    EXPECT_TRUE(contains(msg.substr(190), "Hello\rWorld\r")) << testsupport::lf(msg.substr(190));
}

} // namespace
