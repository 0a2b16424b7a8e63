// The gateway run's own decisions: the switch table, the node login and its lines, and the
// refusal of a node whose user is deleted or cannot be read.
#include "gateway/run.h"
#include "gateway/users.h"
#include "gateway/wwivsys.h"
#include "tests/gateway/gatewayfixture.h"

using gatewayfixture::GatewayTest;

namespace {

// Checks parseSwitches with a table of arguments, and logInNodeUser against a WWIV installation
// built on disk. The login tests choose a node through currentNodeUser, an index into
// config.nodeUsers, then look at what the login leaves in the Gateway: current user, accessible
// subs, run status and console text.
struct SwitchCase {
    std::vector<std::string> args;
    bool gateway::Gateway::*flag;
};

TEST(GatewaySwitchesTest, EachSwitchSetsItsFlag) {
    using G = gateway::Gateway;
    const SwitchCase cases[] = {
        {{"-U"}, &G::importMode},      {{"/u"}, &G::importMode},      {{"-Pack"}, &G::exportMode},
        {{"-m"}, &G::tosserMode},      {{"-T"}, &G::traceMode},       {{"-n"}, &G::noPostMode},
        {{"-V"}, &G::postLogToStdout}, {{"-e"}, &G::postLogToStderr}, {{"/W"}, &G::wwivnetRegate},
    };
    // The table has nine rows for these eight flags, because importMode is reached by both "-U"
    // and "/u".
    bool G::*all[] = {&G::importMode, &G::exportMode,      &G::tosserMode,      &G::traceMode,
                      &G::noPostMode, &G::postLogToStdout, &G::postLogToStderr, &G::wwivnetRegate};
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        platform::CapturingConsole console;
        G g(console);
        gateway::parseSwitches(g, c.args);
        // Comparing every flag, not just the expected one, makes a switch that also sets a second
        // flag fail.
        for (bool G::*flag : all)
            EXPECT_EQ(g.*flag, flag == c.flag);
    }
    platform::CapturingConsole console;
    G g(console);
    // None of these is a switch: unknown letter, no prefix, prefix alone, empty string, doubled
    // prefix, prefix not in front.
    gateway::parseSwitches(g, {"-X", "U", "-", "", "--", "x-U"});
    for (bool G::*flag : all)
        EXPECT_FALSE(g.*flag);
}

class LoginTest : public GatewayTest {
  protected:
    void SetUp() override {
        makeBbs(std::string(gatewayfixture::BBS) + "user 4 name=GONE sl=50 deleted\n");
        gateway::loadWwivSystem(g);
        ASSERT_EQ(g.runStatus, 0);
        // Index 0 is the usable user 2, index 1 the deleted user 4, index 2 user 9, which lies
        // past the five records (0 to 4) of USER.LST.
        g.config.nodeUsers = {{2, 104, 9, ".OUT", "104/9"},
                              {4, 104, 4, ".OUT", "104/4"},
                              {9, 104, 5, ".OUT", "104/5"}};
        // 104/77 matches no entry above, so the packet's sender counts as unknown.
        g.importRun.inboundHeader.origNet = 104;
        g.importRun.inboundHeader.origNode = 77;
    }
};

TEST_F(LoginTest, ImportPhasePrintsTheUnknownNodeEvenWithoutTrace) {
    g.importPhase = true;
    g.currentNodeUser = 0;
    EXPECT_TRUE(gateway::logInNodeUser(g));
    EXPECT_EQ(console.out, "*-*- incoming node unknown 104/77  -*-*\n");
    EXPECT_EQ(g.currentUserNumber, 2);
    EXPECT_EQ(g.currentUser.name(), "NODE9");
    EXPECT_EQ(g.accessibleSubs[0], 0);
    EXPECT_EQ(g.accessibleSubs[1], 1);
}

TEST_F(LoginTest, ExportPhasePrintsNothing) {
    // With trace on, the silence comes from the phase and not from a quiet console.
    g.traceMode = true;
    g.currentNodeUser = 0;
    EXPECT_TRUE(gateway::logInNodeUser(g));
    EXPECT_EQ(console.out, "");
}

TEST_F(LoginTest, DeletedOrUnreadUserIsRefused) {
    g.currentNodeUser = 1;
    EXPECT_FALSE(gateway::logInNodeUser(g));
    // -1 in the first slot means the refused node has no sub at all.
    EXPECT_EQ(g.accessibleSubs[0], -1);
    EXPECT_EQ(console.err,
              "WWIV user 4 of node 104/4 is deleted or could not be read: node skipped\n");

    EXPECT_EQ(g.runStatus, 0);

    // Beyond the end of USER.LST: nothing can be done for the node, and the run must say so
    // with a status a batch file sees.
    console.err.clear();
    g.currentNodeUser = 2;
    EXPECT_FALSE(gateway::logInNodeUser(g));
    // Output was not cleared after the first refusal, so this exact match also shows that the
    // deleted user printed nothing here.
    EXPECT_EQ(console.out, "Logging in a deleted or invalid user number\n");
    EXPECT_EQ(console.err,
              "DATA\\USER.LST holds 5 user records: it has none for WWIV user 9 of node 104/5\n");
    EXPECT_EQ(g.runStatus, gateway::STATUS_SETUP);
}

} // namespace
