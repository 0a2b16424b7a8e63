// Unit tests of the poll utility's argument reading: addresses as "%d/%d" reads them, the
// flavour switches, the outbound directory and the size of the address table.
#include "poll/poll.h"

#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct AddressCase {
    const char* text;
    int net;
    int node;
};

// Each number ends up as a signed 16-bit value: 65545 becomes 9 and 32768 becomes -32768. Numbers
// too large for 32 bits saturate first: 5000000000 becomes 2147483647, whose low 16 bits are all
// set, hence -1; its own low bits would give -3584. Blanks are skipped before a number but not
// before the '/', so "104 /9" loses its node. When the first number fails, as in "-/5", the second
// is not read.
TEST(ReadPollAddress, ReadsLikeScanfWithMissingNumbersAsZero) {
    const AddressCase cases[] = {
        {"104/9", 104, 9},
        {"104", 104, 0},
        {"104/", 104, 0},
        {"104/x", 104, 0},
        {"abc", 0, 0},
        {"/9", 0, 0},
        {"-1/-1", -1, -1},
        {"+5/+6", 5, 6},
        {" 104/ 9", 104, 9},
        {"104 /9", 104, 0},
        {"104/9junk", 104, 9},
        {"-/5", 0, 0},
        {"65536/65545", 0, 9},
        {"32768/1", -32768, 1},
        {"99999999999999/7", -1, 7},
        {"5000000000/1", -1, 1},
        {"", 0, 0},
    };
    for (const AddressCase& c : cases) {
        ftn::NodeAddress a = beckon::readPollAddress(c.text);
        EXPECT_EQ(a.net, c.net) << "'" << c.text << "'";
        EXPECT_EQ(a.node, c.node) << "'" << c.text << "'";
    }
}

// A switch -N is stored as flavour 'F'. The bare "13/14" and the empty argument give neither an
// entry nor a message, while a lone "-" is reported as unknown.
TEST(ParsePollArguments, FlavourSwitchesInEitherCaseAndOthersSkipped) {
    platform::CapturingConsole console;
    beckon::PollRequest r = beckon::parsePollArguments(
        {"-C1/2", "-h3/4", "-n5/6", "-c7/8", "-H9/10", "-N11/12", "-O13/14", "13/14", "-", ""},
        console);
    ASSERT_EQ(r.entries.size(), 6u);
    const char flavours[] = {'C', 'H', 'F', 'C', 'H', 'F'};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(r.entries[i].flavour, flavours[i]) << i;
        // The addresses count upwards in argument order, so i = 2 expects 5/6; this also shows
        // that entries keep the order given.
        EXPECT_EQ(r.entries[i].net, static_cast<int>(2 * i + 1));
        EXPECT_EQ(r.entries[i].node, static_cast<int>(2 * i + 2));
    }
    EXPECT_EQ(console.out, "I don't understand '-O13/14' skipping it.\r\n"
                           "I don't understand '-' skipping it.\r\n");
    EXPECT_EQ(console.err, "");
    EXPECT_EQ(r.outboundDir, "\\Binkley\\Outbound");
}

// The length counts the dash and the letter: "-H5" has three characters and is skipped although it
// holds a digit, "-N12" has four and gives 12/0.
TEST(ParsePollArguments, AddressSwitchNeedsMoreThanThreeCharacters) {
    platform::CapturingConsole console;
    beckon::PollRequest r =
        beckon::parsePollArguments({"-C", "-H5", "-na", "-N12", "-c1/"}, console);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].net, 12);
    EXPECT_EQ(r.entries[0].node, 0);
    EXPECT_EQ(r.entries[1].net, 1);
    EXPECT_EQ(r.entries[1].node, 0);
    // A missing address is reported on the error stream, an unknown switch on standard output.
    EXPECT_EQ(console.err, "\n No address listed, skipping\n"
                           "\n No address listed, skipping\n"
                           "\n No address listed, skipping\n");
    EXPECT_EQ(console.out, "");
}

// Just one separator is removed, so a doubled trailing backslash leaves one behind. An empty "-P"
// replaces the default with an empty directory rather than keeping it.
TEST(ParsePollArguments, LastDirectoryWinsAndLosesOneTrailingBackslash) {
    struct Case {
        std::vector<std::string> args;
        const char* dir;
    } cases[] = {
        {{"-C1/1"}, "\\Binkley\\Outbound"},
        {{"-PC:\\OUT\\"}, "C:\\OUT"},
        {{"-pC:\\OUT"}, "C:\\OUT"},
        {{"-PC:\\OUT\\\\"}, "C:\\OUT\\"},
        {{"-Pfirst\\", "-C1/1", "-Psecond\\"}, "second"},
        {{"-P"}, ""},
        {{"-P\\"}, ""},
        {{"-Pout/"}, "out"},    // written with '/': its trailing '/' goes the same way
        {{"-P/"}, "/"},         // the root stays the root
        {{"-Pa\\b/"}, "a\\b/"}, // mixed: only a backslash is taken off
    };
    for (const Case& c : cases) {
        platform::CapturingConsole console;
        // The last argument labels a failure, as it is the one that decides the directory in these
        // cases.
        EXPECT_EQ(beckon::parsePollArguments(c.args, console).outboundDir, c.dir) << c.args.back();
        EXPECT_EQ(console.out + console.err, "");
    }
}

TEST(ParsePollArguments, KeepsFifteenAddressesAndRefusesTheRest) {
    std::vector<std::string> args;
    for (int i = 1; i <= 17; ++i)
        args.push_back("-C104/" + std::to_string(i));
    // The table is already full here, so the check for a missing address must come before the
    // check for room, or this would be reported as one address too many.
    args.push_back("-N"); // still reported as having no address
    platform::CapturingConsole console;
    beckon::PollRequest r = beckon::parsePollArguments(args, console);
    ASSERT_EQ(r.entries.size(), beckon::MAX_POLL_ADDRESSES);
    // The first fifteen are kept and later ones dropped, so the last entry is 104/15.
    EXPECT_EQ(r.entries.back().node, 15);
    EXPECT_EQ(console.out, "Too many addresses (at most 15), skipping '-C104/16'\r\n"
                           "Too many addresses (at most 15), skipping '-C104/17'\r\n");
    EXPECT_EQ(console.err, "\n No address listed, skipping\n");
}

// The argument must be echoed as data. Used as a format, its "%s%n%d" would consume arguments that
// were not passed.
TEST(ParsePollArguments, OutsideTextIsNeverAFormat) {
    platform::CapturingConsole console;
    beckon::parsePollArguments({"-X%s%n%d"}, console);
    EXPECT_EQ(console.out, "I don't understand '-X%s%n%d' skipping it.\r\n");
}

} // namespace
