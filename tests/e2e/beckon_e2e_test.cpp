// End-to-end tests of beckon: the built program runs in a temporary directory; the tests compare
// its standard output and standard error exactly, its exit status, and the flow files it leaves.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::listDir;
using testsupport::makeDir;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::writeFile;

// The usage text as the program shows it, all on standard output: its first line (the DOS
// print-string service stops before the '$'), then the switches beckon takes.
const std::string kUsageOut =
    "Put a file in queue for netmail transmission to a remote system. \r\n\n"
    "Beckon -[N,H,C]net/node -Ppath\n\n"
    "-Nnet/node ...... Mark this as a 'Normal' file for net/node\n"
    "-Hnet/node ...... Mark this as a 'Hold for pickup' file for net/node\n"
    "-Cnet/node ...... Mark this as a 'Continuous Send (Crash)' file for net/node\n"
    "-P ......... Path to your outbound holding area. If you don't \n"
    "             specify one, beckon will use \\BINKLEY\\OUTBOUND.\n\n"
    "  You can poll more than one address just by adding more -c/-h/-n\n"
    "  address to the command line (up to 15), mixing their tags.\n"
    "  An address may be written zone:net/node.point@domain; beckon uses net/node.\n\n"
    "--help, -h, -? ... this text      --version ... the version\n";
const std::string kNoAddress = "\n No address listed, skipping\n";

// The temporary directory is the working directory of the run, so a relative -P such as -Pout
// stays inside it.
RunResult beckon(const TempDir& dir, const std::vector<std::string>& args) {
    return testsupport::run(BECKON_BIN, args, dir.path());
}

// beckon through the test harness, with faults injected into its platform calls.
RunResult beckonWithFaults(const TempDir& dir, std::vector<std::string> args,
                           const std::string& faults) {
    // The harness expects the program name ahead of that program's own arguments. The vector is
    // passed by value, so the caller's list keeps its contents.
    args.insert(args.begin(), "beckon");
    return testsupport::run(HARNESS_BIN, args, dir.path(), {{"TIDEWELL_TEST_FAULTS", faults}});
}

using Names = std::vector<std::string>;

TEST(BeckonE2E, NoArgumentsShowsUsageAndEndsWithOne) {
    TempDir dir;
    RunResult r = beckon(dir, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kUsageOut);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(listDir(dir.path()).empty());
}

// The name is net and node as four hexadecimal digits each, so 104/9 gives 0068 and 0009. Both are
// 16-bit signed numbers: 43981 is ABCD in the file name but is reported as 43981 - 65536 = -21555,
// and -1/-2 becomes FFFF and FFFE. A missing number counts as 0, which makes "-N104" 104/0 and
// "-Cabc" 0/0. The switch letter may have either case, and N produces the letter F.
TEST(BeckonE2E, EachFlavourCreatesAnEmptyUpperCaseFlowFile) {
    struct Case {
        const char* arg;
        const char* file;
        const char* report;
    } cases[] = {
        {"-C104/9", "00680009.CLO", "104/9"},
        {"-c104/9", "00680009.CLO", "104/9"},
        {"-H104/9", "00680009.HLO", "104/9"},
        {"-h104/9", "00680009.HLO", "104/9"},
        {"-N104/9", "00680009.FLO", "104/9"},
        {"-n104/9", "00680009.FLO", "104/9"},
        {"-C4096/43981", "1000ABCD.CLO", "4096/-21555"},
        {"-H-1/-2", "FFFFFFFE.HLO", "-1/-2"},
        {"-N104", "00680000.FLO", "104/0"},
        {"-Cabc", "00000000.CLO", "0/0"},
    };
    for (const Case& c : cases) {
        // Several cases create the same file, so each needs an empty directory to prove that its
        // own run made it.
        TempDir dir;
        makeDir(dir.file("out"));
        RunResult r = beckon(dir, {c.arg, "-Pout\\"});
        EXPECT_EQ(r.status, 0) << c.arg;
        EXPECT_EQ(r.out, "") << c.arg;
        EXPECT_EQ(r.err, std::string("Poll generated for ") + c.report + "\n") << c.arg;
        EXPECT_EQ(listDir(dir.file("out")), Names{c.file}) << c.arg;
        EXPECT_EQ(readFile(dir.file("out/") + c.file), "") << c.arg;
    }
}

TEST(BeckonE2E, DriveLetterDirectoryWithTrailingBackslashIsNotDoubled) {
    // "C:\...\" names the root of the host; the temporary directory is reached that way.
    TempDir dir;
    makeDir(dir.file("OUT"));
    // The argument mixes the '/' of the host path with backslashes, and the run has to find OUT
    // all the same.
    std::string dosDir = "C:" + dir.path() + "\\OUT\\";
    RunResult r = beckon(dir, {"-h104/9", "-P" + dosDir});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Poll generated for 104/9\n");
    EXPECT_EQ(listDir(dir.file("OUT")), Names{"00680009.HLO"});
}

TEST(BeckonE2E, ExistingFlowFilesStayUnchangedWhateverTheCaseOfTheirNames) {
    // Flow files as the tosser writes them (lower-case hexadecimal), with lines in them, inside
    // an upper-case directory named in lower case on the command line.
    TempDir dir;
    makeDir(dir.file("OUT"));
    // Real content is needed here: with empty files, an open that truncates them would go
    // unnoticed.
    const std::string lines = "^/arc/0000fff8.MO0\r\n/in/NEWS.TXT\r\n";
    writeFile(dir.file("OUT/00680009.hlo"), lines);
    writeFile(dir.file("OUT/0068000a.HLO"), lines);
    writeFile(dir.file("OUT/00680001.CLO"), lines);
    RunResult r = beckon(dir, {"-H104/9", "-h104/10", "-C104/1", "-Pout\\"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Poll generated for 104/9\n"
                     "Poll generated for 104/10\n"
                     "Poll generated for 104/1\n");
    // Exactly three names may remain. On a case-sensitive file system, a plain create of
    // 00680009.HLO or 0068000A.HLO would add a second file next to the existing one.
    EXPECT_EQ(listDir(dir.file("OUT")), (Names{"00680001.CLO", "00680009.hlo", "0068000a.HLO"}));
    EXPECT_EQ(readFile(dir.file("OUT/00680009.hlo")), lines);
    EXPECT_EQ(readFile(dir.file("OUT/0068000a.HLO")), lines);
    EXPECT_EQ(readFile(dir.file("OUT/00680001.CLO")), lines);
}

TEST(BeckonE2E, AnotherFlavourOfAnExistingNodeIsItsOwnFile) {
    TempDir dir;
    makeDir(dir.file("out"));
    writeFile(dir.file("out/00680009.hlo"), "x\r\n");
    RunResult r = beckon(dir, {"-C104/9", "-Pout"});
    EXPECT_EQ(r.status, 0);
    // Only the case of a name is ignored, not its flavour letter: the hold file does not stand in
    // for the crash file. This run also gives -P without a trailing separator.
    EXPECT_EQ(listDir(dir.file("out")), (Names{"00680009.CLO", "00680009.hlo"}));
    EXPECT_EQ(readFile(dir.file("out/00680009.hlo")), "x\r\n");
}

TEST(BeckonE2E, SkippedArgumentsAreReportedAndTheRunGoesOn) {
    TempDir dir;
    makeDir(dir.file("out"));
    // Three kinds of skipping are mixed here. Unknown switches and a lone "-" are named on
    // standard output, "-N5" and "-C" each give the "No address" line on standard error, and
    // "104/9" without a switch is passed over silently. The valid -H104/3 comes after them all to
    // show that none ends the run.
    RunResult r = beckon(dir, {"-X1/1", "-N5", "104/9", "-O104/9", "-C", "-", "-H104/3", "-Pout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "I don't understand '-X1/1' skipping it.\r\n"
                     "I don't understand '-O104/9' skipping it.\r\n"
                     "I don't understand '-' skipping it.\r\n");
    EXPECT_EQ(r.err, kNoAddress + kNoAddress + "Poll generated for 104/3\n");
    EXPECT_EQ(listDir(dir.file("out")), Names{"00680003.HLO"});
}

// Having arguments but no usable address is not an error: the status is 0 and no usage text
// appears, unlike a run without any arguments.
TEST(BeckonE2E, OnlySkippedArgumentsCreateNothing) {
    TempDir dir;
    RunResult r = beckon(dir, {"104/9"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_TRUE(listDir(dir.path()).empty());
}

TEST(BeckonE2E, TheLastDirectoryCountsForEveryAddress) {
    TempDir dir;
    makeDir(dir.file("first"));
    makeDir(dir.file("second"));
    // Flow files are created only after the whole command line has been read. That is why 104/9,
    // given before either -P, still lands in the second directory and the first stays empty.
    RunResult r = beckon(dir, {"-C104/9", "-Pfirst\\", "-N104/10", "-Psecond\\", "-H1/1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Poll generated for 104/9\n"
                     "Poll generated for 104/10\n"
                     "Poll generated for 1/1\n");
    EXPECT_TRUE(listDir(dir.file("first")).empty());
    EXPECT_EQ(listDir(dir.file("second")), (Names{"00010001.HLO", "00680009.CLO", "0068000A.FLO"}));
}

TEST(BeckonE2E, MissingDirectoryStopsWithTheUsageText) {
    TempDir dir;
    RunResult r = beckon(dir, {"-C104/9", "-H104/10", "-Pmissing\\"});
    EXPECT_EQ(r.status, 1);
    // The first failure ends the run: 104/10 is not tried, so there is one message only. The name
    // is shown with the backslash of the argument, and errno 2 is "no such file or directory".
    EXPECT_EQ(r.out, "Can't open FLO file (missing\\00680009.CLO), errno=2\r\n" + kUsageOut);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(listDir(dir.path()).empty());
}

TEST(BeckonE2E, OpenFailureKeepsEarlierFlowFilesAndLeavesTheRestUndone) {
    TempDir dir;
    makeDir(dir.file("out"));
    // The fault lets the first flow file through and refuses the second with errno 13, permission
    // denied. The report for 104/1 and its file stay, while 104/3 gets neither.
    RunResult r =
        beckonWithFaults(dir, {"-C104/1", "-C104/2", "-C104/3", "-Pout\\"}, "open:2:13:LO");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't open FLO file (out\\00680002.CLO), errno=13\r\n" + kUsageOut);
    EXPECT_EQ(r.err, "Poll generated for 104/1\n");
    EXPECT_EQ(listDir(dir.file("out")), Names{"00680001.CLO"});
}

TEST(BeckonE2E, DefaultAndEmptyDirectoriesFormTheirNames) {
    // The open is refused, so nothing is created outside the temporary directory; the message
    // shows the name formed from the directory.
    struct Case {
        // An empty -P replaces the default directory instead of being ignored. "-P\" loses its
        // trailing separator and becomes empty too, so both end up as a name directly under the
        // root.
        std::vector<std::string> args;
        const char* name;
    } cases[] = {
        {{"-C104/9"}, "\\Binkley\\Outbound\\00680009.CLO"},
        {{"-C104/9", "-P"}, "\\00680009.CLO"},
        {{"-C104/9", "-P\\"}, "\\00680009.CLO"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        RunResult r = beckonWithFaults(dir, c.args, "open:0:13:LO");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out,
                  std::string("Can't open FLO file (") + c.name + "), errno=13\r\n" + kUsageOut);
        EXPECT_EQ(r.err, "");
    }
}

TEST(BeckonE2E, DefaultDirectoryIsTheRootBinkleyOutbound) {
    // With a real /Binkley on the host, the run could leave a flow file outside the temporary
    // directory, so the test is skipped there.
    if (testsupport::exists("/Binkley")) GTEST_SKIP() << "/Binkley exists on this host";
    TempDir dir;
    RunResult r = beckon(dir, {"-C104/9"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Can't open FLO file (\\Binkley\\Outbound\\00680009.CLO), errno=2\r\n" + kUsageOut);
    EXPECT_TRUE(listDir(dir.path()).empty());
}

TEST(BeckonE2E, SixteenthAddressIsRefused) {
    TempDir dir;
    makeDir(dir.file("out"));
    // Starting with -Pout shows that the directory switch does not use up one of the 15 places.
    std::vector<std::string> args{"-Pout"};
    std::string expectedErr;
    Names expectedFiles;
    for (int node = 1; node <= 16; ++node) {
        args.push_back("-n104/" + std::to_string(node));
        if (node <= 15) {
            expectedErr += "Poll generated for 104/" + std::to_string(node) + "\n";
            char name[16];
            // The node is written in hexadecimal, so 104/10 is expected as 0068000A.FLO. A name
            // takes 12 characters and its terminator, which fits the 16-byte buffer.
            std::snprintf(name, sizeof name, "0068%04X.FLO", node);
            expectedFiles.push_back(name);
        }
    }
    RunResult r = beckon(dir, args);
    EXPECT_EQ(r.status, 0);
    // The surplus address is only skipped: the status stays 0 and the first 15 still get their
    // files.
    EXPECT_EQ(r.out, "Too many addresses (at most 15), skipping '-n104/16'\r\n");
    EXPECT_EQ(r.err, expectedErr);
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(listDir(dir.file("out")), expectedFiles);
}

} // namespace
