// quaymark as a new sysop meets it: addresses copied with their zone, point or domain, the zone
// in the packet headers it writes, misspelt keywords, directories written without a trailing
// separator, a missing inbound directory, packets cut short or empty, and the closing line of
// a trace or no-post run. The built gateway and WWIV tool, in a temporary directory.
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using testsupport::exists;
using testsupport::listDir;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;
using Lines = std::vector<std::string>;

namespace {

// Runs the built programs as child processes and compares exit status, standard output, standard
// error and the files left behind with literal expected text. The fixture sets up a new board for
// each test; the test then writes a configuration and packets into "in", runs quaymark, and looks
// at the posts through the WWIV tool or at the packets in "out". A packet is joined from header(),
// message() and kEnd in that order, and the damaged ones come from leaving out or cutting a piece.
// Passes of a loop inside one test share one board, so what an earlier pass posted is still there
// in the next.
const std::string kQuaymark = QUAYMARK_BIN;
const std::string kTidewwiv = TIDEWWIV_BIN;

// User 2 is the node 104/9's, user 3 the node 104/10's (it scans GENERAL only).
const char* const kBbs = "sub GENERAL name=General readsl=10 postsl=20 maxmsgs=50\n"
                         "sub FIDO name=Fido key=A readsl=10 postsl=20 maxmsgs=50\n"
                         "user 1 name=SYSOP sl=255 age=40 scan=0x3\n"
                         "user 2 name=NODE9 sl=50 age=30 scan=0x3\n"
                         "user 3 name=NODE10 sl=50 age=30 scan=0x1\n";

// The destination is fixed at 104/1, the address the configurations give this system in their NODE
// line, with or without a zone.
std::string header(int net, int node) {
    return testsupport::buildPacketHeader(testsupport::header({net, node}, {104, 1}));
}

// An echomail message from 104/9 for the area GENERAL is bound to.
std::string message(const std::string& subject) {
    // The AREA line has to come first in the text, and its tag has to match the one config() binds
    // to GENERAL. Text lines end in a bare CR. The subject is repeated in the body, so a listing
    // shows which message a post came from.
    testsupport::MessageFields m =
        testsupport::message({104, 9}, {104, 1}, "AREA:LOCAL.GENERAL\rHello " + subject + "\r");
    m.subject = subject;
    return testsupport::buildMessage(m);
}

// Follows the last message of a complete packet. Tests about cut or unterminated packets leave it
// off on purpose.
const std::string kEnd = testsupport::END_MARKER_BYTES;

// GoogleTest builds a new fixture object for every TEST_F, so tests cannot see each other's posts,
// packets or configuration.
class QuaymarkFirstDayE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so a board that could not be made
        // shows up as the tool's own error text and not as a row of wrong comparisons.
        auto made = testsupport::makeWwivBbs(kTidewwiv, dir.path(), kBbs);
        ASSERT_EQ(made.status, 0) << made.err;
        // Both directories have to exist beforehand: config() names them, and a missing inbound
        // directory is an error with a status of its own.
        testsupport::makeDir(dir.file("in"));
        testsupport::makeDir(dir.file("out"));
    }
    // A configuration with the paths written the Linux way, without a trailing separator.
    void config(const std::string& node, const std::string& users, const std::string& more = "") {
        writeFile(dir.file("Q7CONFIG.DAT"), "NODE " + node + "\r\n" + users +
                                                "AREA GENERAL :LOCAL.GENERAL\r\nAREA FIDO\r\n" +
                                                more + "INPATH in\r\nOUTPATH out\r\n");
    }
    // The temporary directory is the working directory, which is why the relative paths in the
    // configuration and in the expected messages resolve there.
    testsupport::RunResult quaymark(const Lines& args) { return run(kQuaymark, args, dir.path()); }
    std::string file(const std::string& name) { return readFile(dir.file(name)); }
    // GENERAL's posts as the WWIV tool lists them, each post's time (the clock of the run that
    // posted it) written as "posted NOW".
    std::string posts() {
        // The tool's exit status is not looked at; a failed listing shows up as text that differs
        // from the expected posts.
        std::istringstream listed(run(kTidewwiv, {"posts", ".", "GENERAL"}, dir.path()).out);
        std::string shown;
        // The rfind call with position 0 is a "starts with" test. Message text is listed behind "
        // | ", so a body line can't be mistaken for the time line. getline drops each newline, so
        // one is put back.
        for (std::string line; std::getline(listed, line);)
            shown += (line.rfind("  posted ", 0) == 0 ? "  posted NOW" : line) + "\n";
        return shown;
    }

    testsupport::TempDir dir;
};

// The zone words of a packet header: origin and destination zone at 34 and 46 (type 2+).
std::string zoneWords(const std::string& packet) {
    // Each zone is a 16-bit word with its low byte first, so zone 2 reads as the bytes 2, 0. The
    // result is eight bytes: origin, destination, then the same pair again. substr throws if the
    // packet is shorter than the start offset, so callers check the size first.
    return packet.substr(34, 4) + packet.substr(46, 4);
}

struct ZoneCase {
    const char* node;
    const char* users;
    // A std::string and not a char pointer, because the value holds NUL bytes that would end a C
    // string early.
    std::string zones; // the eight bytes at 34-37 and 46-49
    // Only the warnings expected ahead of the closing line; empty when the configuration gives
    // none.
    const char* err;
};

// The zone written comes from the NODE line. With 1:104/1 the words are 1; with 104/1@fidonet
// there is no zone, the domain is dropped and the words stay 0. In the third case user 3 has zone
// 1 under a zone 2 NODE: that is a warning and not an error, so the status is still 0 and the
// packet for 104/10 goes out with zone 2.
TEST_F(QuaymarkFirstDayE2e, ZoneAddressesAreReadAsNetNodeAndTheZoneGoesIntoTheHeader) {
    // The byte strings are given with their length; without it the constructor would stop at the
    // first NUL and keep a single byte.
    const ZoneCase cases[] = {
        {"1:104/1", "USER 2,1:104/9 .OUT\r\nUSER 3,1:104/10@fidonet .OUT\r\n",
         std::string("\1\0\1\0\1\0\1\0", 8), ""},
        {"104/1@fidonet", "USER 2,104/9 .OUT\r\nUSER 3,104/10 .OUT\r\n", std::string(8, '\0'), ""},
        {"2:104/1", "USER 2,2:104/9 .OUT\r\nUSER 3,1:104/10 .OUT\r\n",
         std::string("\2\0\2\0\2\0\2\0", 8),
         "Q7CONFIG.DAT line 3: 1:104/10 is in zone 1, but NODE is in zone 2; quaymark works "
         "within one zone and reads it as net/node of zone 2\n"},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.node);
        // The outbound file has the same name in every pass, so the old one goes first and the
        // packet examined below is sure to come from this pass. On the first pass there is nothing
        // to remove, and the failed call does no harm.
        std::remove(dir.file("out/0068000a.OUT").c_str());
        config(c.node, c.users);
        // Posts of earlier passes are still on the board, yet each pass expects exactly one
        // exported: what 104/10 has already been sent is not sent again.
        writeFile(dir.file("in/A.PKT"), header(104, 9) + message("one") + kEnd);
        auto r = quaymark({"-U", "-P"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "------- Processing file 'in/A.PKT'--------\n"); // 104/9 is known
        EXPECT_EQ(r.err, std::string(c.err) +
                             "quaymark: 1 packet, 1 message, 1 posted, 1 exported, 0 .BAD, "
                             "status 0\n");
        // The name is net and node as four hex digits each: 104 is 0068 and 10 is 000a. The
        // extension is the one on the USER line. An ASSERT, since the lines after it read this
        // file.
        ASSERT_EQ(listDir(dir.file("out")), Lines{"0068000a.OUT"}); // for 104/10
        std::string packet = file("out/0068000a.OUT");
        // 58 bytes is the length of the packet header. This guards the substr calls below, which
        // would throw on a shorter string.
        ASSERT_GE(packet.size(), 58u);
        EXPECT_EQ(zoneWords(packet), c.zones);
        // These four bytes are the two node numbers, low byte first: 1 for the origin and 10 (hex
        // 0a) for the destination. The nets are not part of them.
        EXPECT_EQ(packet.substr(0, 4), std::string("\1\0\x0a\0", 4)); // 104/1 to 104/10
        // SEEN-BY and PATH carry net/node only.
        EXPECT_NE(packet.find("SEEN-BY: 104/1 104/10\r\n\1PATH: 104/1\r\n"), std::string::npos)
            << packet.substr(58);
    }
}

TEST_F(QuaymarkFirstDayE2e, MisspeltKeywordsAreWarnedAboutOnceAndTheRunGoesOn) {
    config("104/1", "USER 2,104/9 .OUT\r\n", "NOD 104/2\r\nINBOUND /srv\r\n; a comment\r\n");
    writeFile(dir.file("in/A.PKT"), header(104, 9) + message("one") + kEnd);
    auto r = quaymark({"-U"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "------- Processing file 'in/A.PKT'--------\n");
    EXPECT_EQ(r.err, "Q7CONFIG.DAT line 5: unknown keyword 'NOD', line ignored\n"
                     "Q7CONFIG.DAT line 6: unknown keyword 'INBOUND', line ignored\n"
                     "quaymark: 1 packet, 1 message, 1 posted, 0 exported, 0 .BAD, status 0\n");
    // A packet whose messages were all imported is deleted.
    EXPECT_EQ(listDir(dir.file("in")), Lines{});
}

TEST_F(QuaymarkFirstDayE2e, WithoutANodeLineNothingIsImportedOrExported) {
    // Written by hand because config() always puts a valid NODE line first.
    writeFile(dir.file("Q7CONFIG.DAT"), "NOD 104/1\r\nUSER 2,104/9 .OUT\r\nINPATH in\r\n");
    writeFile(dir.file("in/A.PKT"), header(104, 9) + message("one") + kEnd);
    const std::string err = "Q7CONFIG.DAT line 1: unknown keyword 'NOD', line ignored\n"
                            "Q7CONFIG.DAT has no NODE line: this system's address (NODE net/node) "
                            "must be set before any mail is imported or exported\n";
    // Import and export are tried in separate runs, as each has to refuse by itself. The refused
    // import leaves A.PKT where it was, so the second run starts from the same state.
    for (const char* mode : {"-U", "-P"}) {
        SCOPED_TRACE(mode);
        auto r = quaymark({mode});
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(listDir(dir.file("in")), Lines{"A.PKT"});
        EXPECT_EQ(listDir(dir.file("out")), Lines{});
    }
    // The configuration is the one just refused: the address is required for import and export,
    // not for loading.
    auto loadOnly = quaymark({}); // loads everything and does nothing, as before
    EXPECT_EQ(loadOnly.status, 0);
}

TEST_F(QuaymarkFirstDayE2e, TraceShowsTheDirectoriesWithTheirSeparator) {
    // The scan masks decide which areas the export trace visits. User 2 has 0x3, bits 0 and 1, so
    // areas 0 and 1 are scanned; user 3 has 0x1, so only area 0 is. That is why FIDO appears once
    // in the scanning lines below.
    config("104/1", "USER 2,104/9 .OUT\r\nUSER 3,104/10 .OUT\r\n");
    writeFile(dir.file("in/A.PKT"), header(104, 9) + message("one") + kEnd);
    auto r = quaymark({"-U", "-P", "-T"});
    EXPECT_EQ(r.status, 0);
    // GENERAL is the dead-letter sub as well (no DEAD line: sub 0), so the echo is posted as a
    // dead letter; the export's trace shows the body as it is packed, without its line ends.
    EXPECT_EQ(r.out, "subboard number 0, filename GENERAL\n"
                     "subboard number 1, filename FIDO\n"
                     "Opening configuration file Q7CONFIG.DAT\n"
                     "-------Searching for incoming file 'in/*.PKT'--------\n"
                     "------- Processing file 'in/A.PKT'--------\n"
                     "orig_node=104/9\n"
                     "dest_node=104/1\n"
                     "packet date=1990/11/25\n"
                     "packet time=13:05:59\n"
                     "baud=0\n"
                     "packet_type=2\n"
                     "product_code=44\n"
                     "checking user # 0 of 2\n"
                     "----Logging in WWIV user 2 (internal # 0) (1:104/9)--------\n"
                     "got valid message header\n"
                     "ID=2\n"
                     "orig =(104/9)  dest =(104/1)Attr=0Cost=0datetime=25 Dec 90  13:05:59\n"
                     "Looking for dead-sub out of 2 subs\n"
                     "Comparing 0 to 0\n"
                     "Found dead-sub mapped at 0 (Actual 0)\n"
                     "Comparing 1 to 0\n"
                     "curr_area[LOCAL.GENERAL]\n"
                     "curr_area[LOCAL.GENERAL]=0, areaflags=0\n"
                     "Sending letter to dead-letter office\n"
                     "Title    ='one'\n"
                     "From user='Sysop @104/9'\n"
                     "To   user='All @104/1'\n"
                     "AREA 0 name='DEAD'\n"
                     "AREA:LOCAL.GENERAL\r\n"
                     "Hello one\r\n"
                     "-- warning -- user 2:Too many messages posted today.\n"
                     "curlsub=0\n"
                     "Saving...\n"
                     "<<<end of message packet>>>\n"
                     "just unlinked 'in/A.PKT'\n"
                     "Scanning area #0:LOCAL.GENERAL\n"
                     "post 1 came from this node: not sent back\n"
                     "Scanning area #1:FIDO\n"
                     "Scanning area #0:LOCAL.GENERAL\n"
                     "Title    ='one'\n"
                     "From user='Sysop @104/9'\n"
                     "To   user='All @104/1'\n"
                     "Date     ='25 Dec 90  13:05:59'\n"
                     "Opening outbound file: out/0068000a.OUT\n"
                     "AREA:LOCAL.GENERAL"
                     "Hello one");
    // The configuration says "OUTPATH out", so the separator in this path was added by the
    // program.
    EXPECT_TRUE(exists(dir.file("out/0068000a.OUT")));
    EXPECT_FALSE(exists(dir.file("out0068000a.OUT"))); // not beside the directory
    // The trace run posted and packed for real, but kept the packet and the users' pointers.
    // (The bytes the trace shows as they are packed byte by byte go to standard error.)
    const std::string imported =
        "trace mode: 1 inbound packet(s) left in place, but their messages "
        "were posted: the next run imports them again and posts them twice\n";
    // 104/9 gets nothing back: the post came from it.
    const std::string exported = "trace mode: 1 node(s) got outbound packets, but USER.LST was not "
                                 "written: the next export sends the same posts again\n";
    // The line ends of the packed body (the empty line before it, the marker line, the two text
    // lines, the message's last one), its NUL and the end-of-packet word.
    const std::string packedBytes("\r\n\r\n\r\n\r\n\r\n\0\0\0", 13);
    // Order matters here: the import's notice, the bytes shown while packing, then the export's
    // notice. The 13 bytes are five CR LF pairs (10), one NUL and the two-byte end word (2), with
    // the length given because of the NULs. A trace run has no "quaymark:" closing line.
    EXPECT_EQ(r.err, imported + packedBytes + exported);
}

struct InboundCase {
    // Goes onto the INPATH line exactly as written here.
    const char* inPath;
    // The whole of standard error, with no closing line after it. The path is quoted as
    // configured, so "missing" gains no separator in the message.
    const char* err;
};

TEST_F(QuaymarkFirstDayE2e, AMissingInboundDirectoryIsReportedWithStatus6) {
    // An ordinary file used as INPATH exists but can't be read as a directory, which gives errno
    // 20 where an absent path gives errno 2. Both end with status 6.
    writeFile(dir.file("afile"), "x");
    const InboundCase cases[] = {
        {"missing", "error reading inbound directory: missing. errno=2 (No such file or "
                    "directory)\n"},
        {"missing/", "error reading inbound directory: missing/. errno=2 (No such file or "
                     "directory)\n"},
        {"afile", "error reading inbound directory: afile. errno=20 (Not a directory)\n"},
    };
    for (const InboundCase& c : cases) {
        SCOPED_TRACE(c.inPath);
        // config() always sets INPATH to "in", so the file is written out here.
        writeFile(dir.file("Q7CONFIG.DAT"), std::string("NODE 104/1\r\nUSER 2,104/9 .OUT\r\n"
                                                        "USER 3,104/10 .OUT\r\nAREA GENERAL\r\n"
                                                        "INPATH ") +
                                                c.inPath + "\r\nOUTPATH out\r\n");
        auto r = quaymark({"-U", "-P"});
        EXPECT_EQ(r.status, 6);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(listDir(dir.file("out")), Lines{}); // the export is skipped
    }
}

// A cut message costs only itself. It is counted among the 2 messages but not among the posted
// ones, and the whole packet is renamed to .BAD with status 7, although "one" from the same packet
// is already on the board.
TEST_F(QuaymarkFirstDayE2e, APacketCutInsideAMessageIsKeptAsBad) {
    config("104/1", "USER 2,104/9 .OUT\r\n");
    std::string whole = message("two");
    // Cut inside the header, inside a name, and inside the text (no NUL).
    for (std::size_t cut : {std::size_t{6}, std::size_t{40}, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        writeFile(dir.file("in/A.PKT"), header(104, 9) + message("one") + whole.substr(0, cut));
        auto r = quaymark({"-U"});
        EXPECT_EQ(r.status, 7);
        EXPECT_EQ(r.out, "------- Processing file 'in/A.PKT'--------\n");
        EXPECT_EQ(r.err,
                  "in/A.PKT ends inside a message: the messages before it were imported, "
                  "the cut message is not posted; the packet is kept as .BAD\n"
                  "quaymark: 1 packet, 2 messages, 1 posted, 0 exported, 1 .BAD, status 7\n");
        EXPECT_EQ(listDir(dir.file("in")), Lines{"A.BAD"});
        // The next pass expects A.BAD as the only file in "in" and must not be satisfied by the
        // one from this pass.
        std::remove(dir.file("in/A.BAD").c_str());
    }
    // "one" of each run, "two" never.
    EXPECT_EQ(posts(), "Sub 0 GENERAL \"General\", storage type 0, at most 50 posts\n"
                       "3 posts\n"
                       "Post 1 \"one\"\n"
                       "  status 0x00  anonymous 0  from user 2 on system 0  serial 1\n"
                       "  posted NOW\n"
                       "  text type 0, file ./MSGS\\0\n"
                       "  | Sysop @104/9\n"
                       "  | 25 Dec 90  13:05:59\n"
                       "  | To: All @104/1\n"
                       "  | \n"
                       "  | AREA:LOCAL.GENERAL\n"
                       "  | Hello one\n"
                       "Post 2 \"one\"\n"
                       "  status 0x00  anonymous 0  from user 2 on system 0  serial 3\n"
                       "  posted NOW\n"
                       "  text type 0, file ./MSGS\\2\n"
                       "  | Sysop @104/9\n"
                       "  | 25 Dec 90  13:05:59\n"
                       "  | To: All @104/1\n"
                       "  | \n"
                       "  | AREA:LOCAL.GENERAL\n"
                       "  | Hello one\n"
                       "Post 3 \"one\"\n"
                       "  status 0x00  anonymous 0  from user 2 on system 0  serial 5\n"
                       "  posted NOW\n"
                       "  text type 0, file ./MSGS\\4\n"
                       "  | Sysop @104/9\n"
                       "  | 25 Dec 90  13:05:59\n"
                       "  | To: All @104/1\n"
                       "  | \n"
                       "  | AREA:LOCAL.GENERAL\n"
                       "  | Hello one\n");
}

// Here the packet stops right after the NUL of a complete message, so nothing is lost: both
// messages are posted, the status is 0 and no warning precedes the closing line. Compare the test
// above, where the packet stops inside a message.
TEST_F(QuaymarkFirstDayE2e, APacketWithoutItsEndMarkerIsImportedAsToday) {
    config("104/1", "USER 2,104/9 .OUT\r\n");
    writeFile(dir.file("in/A.PKT"), header(104, 9) + message("one") + message("two"));
    auto r = quaymark({"-U"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, ""
                     "quaymark: 1 packet, 2 messages, 2 posted, 0 exported, 0 .BAD, status 0\n");
    EXPECT_EQ(listDir(dir.file("in")), Lines{});
    // Serial numbers and text files advance by two for each post: 1 and 3, with MSGS\0 and MSGS\2.
    // The three separate runs of the cut-packet test continue in the same steps, up to serial 5
    // and MSGS\4.
    EXPECT_EQ(posts(), "Sub 0 GENERAL \"General\", storage type 0, at most 50 posts\n"
                       "2 posts\n"
                       "Post 1 \"one\"\n"
                       "  status 0x00  anonymous 0  from user 2 on system 0  serial 1\n"
                       "  posted NOW\n"
                       "  text type 0, file ./MSGS\\0\n"
                       "  | Sysop @104/9\n"
                       "  | 25 Dec 90  13:05:59\n"
                       "  | To: All @104/1\n"
                       "  | \n"
                       "  | AREA:LOCAL.GENERAL\n"
                       "  | Hello one\n"
                       "Post 2 \"two\"\n"
                       "  status 0x00  anonymous 0  from user 2 on system 0  serial 3\n"
                       "  posted NOW\n"
                       "  text type 0, file ./MSGS\\2\n"
                       "  | Sysop @104/9\n"
                       "  | 25 Dec 90  13:05:59\n"
                       "  | To: All @104/1\n"
                       "  | \n"
                       "  | AREA:LOCAL.GENERAL\n"
                       "  | Hello two\n");
}

// Length decides the outcome. At 0 bytes the packet is treated as holding no mail and deleted with
// status 0; at 30 bytes, less than the 58 of a header, it is kept as .BAD with status 7. Neither
// run prints a closing line.
TEST_F(QuaymarkFirstDayE2e, EmptyAndShortPackets) {
    config("104/1", "USER 2,104/9 .OUT\r\n");
    writeFile(dir.file("in/A.PKT"), "");
    auto empty = quaymark({"-U"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "------- Processing file 'in/A.PKT'--------\n");
    EXPECT_EQ(empty.err, "in/A.PKT is empty (0 bytes): it holds no mail and is deleted\n");
    EXPECT_EQ(listDir(dir.file("in")), Lines{});

    // The run before deleted the file, so it is made again.
    writeFile(dir.file("in/A.PKT"), "");
    auto traced = quaymark({"-U", "-T"});
    EXPECT_EQ(traced.status, 0);
    // The message leaves out "and is deleted", because a trace run keeps the file.
    EXPECT_EQ(traced.err, "in/A.PKT is empty (0 bytes): it holds no mail\n");
    EXPECT_EQ(listDir(dir.file("in")), Lines{"A.PKT"});

    // Overwrites the empty packet the trace run left behind.
    writeFile(dir.file("in/A.PKT"), header(104, 9).substr(0, 30));
    auto shortOne = quaymark({"-U"});
    EXPECT_EQ(shortOne.status, 7);
    EXPECT_EQ(shortOne.err,
              "in/A.PKT is shorter than a packet header (30 bytes); the packet is kept as .BAD\n");
    EXPECT_EQ(listDir(dir.file("in")), Lines{"A.BAD"});
}

// Three runs use the same two packets, and their order matters: trace and no-post leave them in
// place, and the real run at the end consumes them. The notices count only packets that held
// messages, so they say 1, whereas the closing line counts B.PKT too and says 2.
TEST_F(QuaymarkFirstDayE2e, TraceAndNoPostRunsSayThePacketsStay) {
    config("104/1", "USER 2,104/9 .OUT\r\n");
    writeFile(dir.file("in/A.PKT"), header(104, 9) + message("one") + kEnd);
    writeFile(dir.file("in/B.PKT"), header(104, 9) + kEnd); // no messages: nothing to say
    auto traced = quaymark({"-U", "-T"});
    EXPECT_EQ(traced.status, 0);
    EXPECT_EQ(traced.err, "trace mode: 1 inbound packet(s) left in place, but their messages "
                          "were posted: the next run imports them again and posts them twice\n");
    // Unlike the trace run this one posts nothing, so its notice does not warn of double posts. It
    // does print the closing line.
    auto dry = quaymark({"-U", "-N"});
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.err, "no-post mode: 1 inbound packet(s) read, nothing was posted; the packets "
                       "stay in place for a real run\n"
                       "quaymark: 2 packets, 1 message, 0 posted, 0 exported, 0 .BAD, status 0\n");
    EXPECT_EQ(dry.out, "------- Processing file 'in/A.PKT'--------\n"
                       "------- Processing file 'in/B.PKT'--------\n");
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma between the names would split the macro's arguments.
    EXPECT_EQ(listDir(dir.file("in")), (Lines{"A.PKT", "B.PKT"}));
    auto real = quaymark({"-U"});
    EXPECT_EQ(real.err, ""
                        "quaymark: 2 packets, 1 message, 1 posted, 0 exported, 0 .BAD, status 0\n");
    EXPECT_EQ(listDir(dir.file("in")), Lines{});
}

} // namespace

namespace {

// Statuses a batch file can act on: a misspelt INPATH in tosser mode is said as such (status 6)
// before the tosser's lock is asked for; a USER line whose user is deleted has its node skipped,
// the other nodes are served, and the run ends with status 4.
TEST_F(QuaymarkFirstDayE2e, StatusesABatchFileCanActOn) {
    // The -M run reads this file, which differs from Q7CONFIG.DAT: the USER line here carries no
    // address. config() has not been called yet at this point.
    writeFile(dir.file("TWCONFIG.DAT"), "NODE 104/1\r\nUSER 2\r\nAREA GENERAL :LOCAL.GENERAL\r\n"
                                        "INPATH ../misspelt/\r\nOUTPATH out/\r\n");
    auto missing = quaymark({"-M", "-U"});
    EXPECT_EQ(missing.status, 6);
    EXPECT_EQ(missing.err, "error reading inbound directory: ../misspelt/. errno=2 (No such file "
                           "or directory)\n");

    // Makes the board again in the same directory with one more user, number 4, who is marked
    // deleted. kBbs is a plain pointer, so it is turned into a std::string before text can be
    // appended.
    ASSERT_EQ(testsupport::makeWwivBbs(kTidewwiv, dir.path(),
                                       std::string(kBbs) + "user 4 name=GONE sl=50 deleted\n")
                  .status,
              0);
    // The deleted user's line comes first, so the test shows that skipping it does not stop the
    // lines after it.
    config("104/1", "USER 4,104/8 .OUT\r\nUSER 2,104/9 .OUT\r\n");
    writeFile(dir.file("in/A.PKT"), header(104, 9) + message("one") + kEnd);
    auto skipped = quaymark({"-U", "-P"});
    EXPECT_EQ(skipped.status, 4);
    // 104/9's mail is posted all the same.
    EXPECT_EQ(posts(), "Sub 0 GENERAL \"General\", storage type 0, at most 50 posts\n"
                       "1 posts\n"
                       "Post 1 \"one\"\n"
                       "  status 0x00  anonymous 0  from user 2 on system 0  serial 1\n"
                       "  posted NOW\n"
                       "  text type 0, file ./MSGS\\0\n"
                       "  | Sysop @104/9\n"
                       "  | 25 Dec 90  13:05:59\n"
                       "  | To: All @104/1\n"
                       "  | \n"
                       "  | AREA:LOCAL.GENERAL\n"
                       "  | Hello one\n");
    // The packet is deleted as after any good import; status 4 speaks of the skipped node, not of
    // this mail.
    EXPECT_TRUE(listDir(dir.file("in")).empty());
}

} // namespace

namespace {

// Messages that name the file at fault: an empty CONFIG.DAT, an empty SUBS.DAT, and a full
// disk while a missing .SUB file is made, which is a failed write, not a read.
TEST_F(QuaymarkFirstDayE2e, MessagesNameTheFileAtFault) {
    config("104/1", "USER 2,104/9 .OUT\r\n");
    const std::string configDat = file("CONFIG.DAT");
    writeFile(dir.file("CONFIG.DAT"), "");
    auto emptyConfig = quaymark({"-U"});
    EXPECT_EQ(emptyConfig.status, 1);
    // Standard output names STATUS.DAT, which is only a consequence: the directories come from
    // CONFIG.DAT. Standard error names the actual cause.
    EXPECT_EQ(emptyConfig.out, "STATUS.DAT NOT FOUND.\n");
    EXPECT_EQ(emptyConfig.err, "CONFIG.DAT holds 0 bytes, less than the 5660 of its record: the "
                               "directories and settings it should give are missing\n");
    writeFile(dir.file("CONFIG.DAT"), configDat);

    const std::string subs = file("DATA/SUBS.DAT");
    writeFile(dir.file("DATA/SUBS.DAT"), "");
    auto emptySubs = quaymark({"-U"});
    EXPECT_EQ(emptySubs.status, 4);
    EXPECT_EQ(emptySubs.err, "DATA\\SUBS.DAT holds no sub at all: it is empty or too short\n");
    writeFile(dir.file("DATA/SUBS.DAT"), subs);

    // Without a message to post the run would have no reason to create the sub's file, and the
    // failing write would never happen.
    writeFile(dir.file("in/A.PKT"), header(104, 9) + message("one") + kEnd);
    ::unlink(dir.file("DATA/GENERAL.SUB").c_str());
    // The harness program runs quaymark with a fault set for GENERAL.SUB. Error 28 means no space
    // left on device on Linux, so the full disk is imitated and not really produced.
    auto full = testsupport::run(HARNESS_BIN, {"quaymark", "-U"}, dir.path(),
                                 {{"TIDEWELL_TEST_FAULTS", "write:1:28:GENERAL.SUB"}});
    EXPECT_EQ(full.status, 2);
    // The failed write means the message is counted but not posted, and its packet is kept as
    // .BAD, so the mail is not lost. The error text is taken from strerror, so it follows the C
    // library's wording.
    EXPECT_EQ(full.err,
              "error writing DATA\\GENERAL.SUB. errno=28 (" + std::string(std::strerror(28)) +
                  ")\n"
                  "quaymark: 1 packet, 1 message, 0 posted, 0 exported, 1 .BAD, status 2\n");
}

} // namespace
