// USER.LST records and posting rights: user n at n x 700, the length test, the retry paths with
// injected faults, writes that extend or create the file, and the accessible-sub list with its
// three tests, trace lines and order.
#include "gateway/users.h"
#include "gateway/wwivsys.h"
#include "tests/gateway/gatewayfixture.h"

using gatewayfixture::GatewayTest;

namespace {

class UsersTest : public GatewayTest {
  protected:
    // Builds a BBS from the description and loads it. Output from loading is discarded afterwards,
    // so a test sees only what its own calls print; the status is checked first, while that output
    // can still explain a failure.
    void start(const std::string& description = gatewayfixture::BBS) {
        makeBbs(description);
        gateway::loadWwivSystem(g);
        ASSERT_EQ(g.runStatus, 0) << console.out;
        console.out.clear();
    }
};

TEST_F(UsersTest, ReadsUserNAtNTimes700) {
    start();
    wwiv::WwivUser u;
    gateway::readUser(g, 0, u);
    EXPECT_EQ(testsupport::toHex(std::string(u.view())),
              testsupport::toHex(file("DATA/USER.LST").substr(0, 700)));
    gateway::readUser(g, 3, u);
    EXPECT_EQ(u.name(), "NODE10");
    // Besides filling the record, a read leaves the user's security level in the gateway.
    EXPECT_EQ(g.currentSecurityLevel, 50);
    EXPECT_EQ(console.out, "");
    EXPECT_TRUE(g.userFile.isOpen()); // left open after a good read
}

TEST_F(UsersTest, UserBeyondTheEndIsInvalid) {
    // User 1 would start at byte 700, which is exactly the end of this file, so this is the
    // smallest number that is out of range.
    start("user 0 name=ZERO\n"); // USER.LST of exactly 700 bytes
    wwiv::WwivUser u;
    u.setName("KEPT");
    gateway::readUser(g, 1, u);
    EXPECT_EQ(u.inactiveFlags(), 1);
    EXPECT_EQ(u.name(), "KEPT"); // the rest of the record is left as it was
    EXPECT_EQ(console.out, "Logging in a deleted or invalid user number\n");
    // A negative number is treated like one beyond the end instead of being turned into a file
    // offset.
    gateway::readUser(g, -1, u);
    EXPECT_EQ(u.inactiveFlags(), 1);
}

TEST_F(UsersTest, MissingUserFileMarksTheRecordSilently) {
    start();
    // Closed before the removal, since loading may have left the file open and an open handle
    // could still reach the old data.
    gateway::closeUserFile(g);
    std::remove("DATA/USER.LST");
    wwiv::WwivUser u;
    gateway::readUser(g, 1, u);
    EXPECT_EQ(u.inactiveFlags(), 1);
    // Unlike a number beyond the end, a missing file prints no message; the caller learns of it
    // only through the inactive flag.
    EXPECT_EQ(console.out, "");
}

TEST_F(UsersTest, ReadErrorIsRetriedOnceThenTheFileIsClosed) {
    start();
    gateway::closeUserFile(g);
    // With a 1 in second place the fault hits one read and the retry succeeds. The 0 used further
    // down makes it last, so the retry fails too.
    platform::injectFault({platform::FaultOp::Read, 1, 5, "USER.LST"});
    wwiv::WwivUser u;
    gateway::readUser(g, 2, u);
    EXPECT_EQ(u.name(), "NODE9");
    EXPECT_EQ(u.inactiveFlags(), 0);
    EXPECT_EQ(console.out, "");
    // The file is closed after a retry even when that retry worked, whereas a read that succeeds
    // at once leaves it open.
    EXPECT_FALSE(g.userFile.isOpen());

    platform::clearFaults();
    platform::injectFault({platform::FaultOp::Read, 0, 5, "USER.LST"});
    // `u` still holds the valid NODE9 from the read before, so the flag checked below must come
    // from this failed call.
    gateway::readUser(g, 2, u);
    EXPECT_EQ(console.out, "COULDN'T READ USER.\n");
    EXPECT_EQ(u.inactiveFlags(), 1); // a failed read never passes for the user
    EXPECT_FALSE(g.userFile.isOpen());
}

TEST_F(UsersTest, WriteStoresOnlyThatRecordAndExtendsTheFile) {
    start();
    const std::string before = file("DATA/USER.LST");
    wwiv::WwivUser u;
    gateway::readUser(g, 2, u);
    u.setTotalPosts(7);
    gateway::writeUser(g, 2, u);
    std::string expected = before;
    // User 2 starts at 2 x 700 = 1400. Everything outside these 700 bytes must be unchanged.
    expected.replace(1400, 700, std::string(u.view()));
    EXPECT_EQ(file("DATA/USER.LST"), expected);

    gateway::writeUser(g, 6, u); // beyond the end: the file grows
    // User 6 fills bytes 4200 to 4899, so the file ends at 4900.
    EXPECT_EQ(file("DATA/USER.LST").size(), 7 * 700u);
}

TEST_F(UsersTest, WriteCreatesAMissingFileAndRetriesOnce) {
    start();
    gateway::closeUserFile(g);
    std::remove("DATA/USER.LST");
    wwiv::WwivUser u;
    u.setName("NEW");
    gateway::writeUser(g, 1, u);
    // The record goes to its own place, 700 to 1399, although nothing was written for user 0
    // before it.
    EXPECT_EQ(file("DATA/USER.LST").size(), 1400u);

    platform::injectFault({platform::FaultOp::Write, 1, 28, "USER.LST"});
    // The first write fails and the retry succeeds, so nothing is printed. Only the lasting fault
    // below leads to the message.
    gateway::writeUser(g, 1, u);
    EXPECT_EQ(console.out, "");
    platform::clearFaults();
    platform::injectFault({platform::FaultOp::Write, 0, 28, "USER.LST"});
    gateway::writeUser(g, 1, u);
    EXPECT_EQ(console.out, "COULDN'T WRITE USER.\n");
    EXPECT_FALSE(g.userFile.isOpen());
}

TEST_F(UsersTest, ResetReadsUserOne) {
    start();
    // No user is read in this test itself: loading the system already leaves user 1 as the current
    // user.
    EXPECT_EQ(g.currentUserNumber, 1);
    EXPECT_EQ(g.currentUser.name(), "SYSOP");
}

// Copies the first `count` entries of the list for comparison; `count` must not exceed its size.
std::vector<int> slots(const gateway::Gateway& g, std::size_t count) {
    return std::vector<int>(g.accessibleSubs.begin(), g.accessibleSubs.begin() + count);
}

TEST_F(UsersTest, AccessibleSubsNumberedFirstThenHotKeys) {
    start("sub A\nsub B key=A\nsub C\nsub D key=B\nsub E\nuser 1\n");
    gateway::buildAccessibleSubs(g);
    // Subs are numbered from 0 in order of description. Those without a key come first (0, 2, 4),
    // then those with one (1, 3), and -1 ends the list.
    EXPECT_EQ(slots(g, 6), (std::vector<int>{0, 2, 4, 1, 3, -1}));
    EXPECT_EQ(g.accessibleSubs[31], -1);
}

struct AccessCase {
    const char* sub;
    const char* user;
    bool accessible;
    const char* trace;
};

// Equal values pass for security level and age. For AR one shared bit is enough: 0x3 against 0x2
// passes, 0x3 against 0x4 does not, and a sub that asks for 0 admits everyone. A failed test does
// not stop the others, so the last case gives three lines. The AR value is printed in hex, 0x10 as
// "10".
TEST_F(UsersTest, TheThreeAccessTests) {
    const AccessCase cases[] = {
        {"readsl=10", "sl=10", true, ""},
        {"readsl=10", "sl=9", false, "Access to 0 denied because of read-SL.  Needed 10, had 9\n"},
        {"age=18", "age=18", true, ""},
        {"age=18", "age=17", false, "Access to 0 denied because of age.  Needed 18, had 17\n"},
        {"access=0x3", "access=0x2", true, ""},
        {"access=0x3", "access=0x4", false,
         "Access to 0 denied because of AR.  Needed 3(mapped)\n"},
        {"access=0", "access=0", true, ""},
        {"readsl=200 age=99 access=0x10", "sl=1 age=1 access=1", false,
         "Access to 0 denied because of read-SL.  Needed 200, had 1\n"
         "Access to 0 denied because of age.  Needed 99, had 1\n"
         "Access to 0 denied because of AR.  Needed 10(mapped)\n"},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(std::string(c.sub) + " / " + c.user);
        start(std::string("sub S ") + c.sub + "\nuser 1 " + c.user + "\n");
        // Switched on only after loading and off again below, so the next round loads without
        // tracing.
        g.traceMode = true;
        gateway::buildAccessibleSubs(g);
        EXPECT_EQ(g.accessibleSubs[0], c.accessible ? 0 : -1);
        EXPECT_EQ(console.out, c.trace);
        g.traceMode = false;
        // The next round writes a new USER.LST, so the old one must not stay open.
        gateway::closeUserFile(g);
    }
}

TEST_F(UsersTest, NoTraceLinesOutsideTraceMode) {
    // The same kind of denial as in the table above: the sub is still refused, only the
    // explanation is missing.
    start("sub S readsl=200\nuser 1 sl=1\n");
    gateway::buildAccessibleSubs(g);
    EXPECT_EQ(g.accessibleSubs[0], -1);
    EXPECT_EQ(console.out, "");
}

} // namespace
