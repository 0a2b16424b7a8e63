// tidemesh --check and quaymark --check on the sample system and on a newcomer's mistakes: each
// says what is wrong, sums the configuration up, ends with the status the run would give, and
// leaves every file as it was.
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <map>

using namespace testsupport;

namespace {

const std::string kTidewwiv = TIDEWWIV_BIN;
// Held as std::string, not as a bare literal, so that kSource + "/examples/..." concatenates
// below.
const std::string kSource = SOURCE_DIR;

// Every file below `dir` with its bytes and modification time, to see that nothing changed.
void snapshot(const std::string& dir, const std::string& prefix,
              std::map<std::string, std::string>& files) {
    // A directory that cannot be opened adds no entries of its own; when reached by recursion, its
    // parent has already recorded its name.
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // A directory is recorded by presence alone, with a trailing slash to tell it from a
            // file; its time is left out, so only what it holds at the end counts.
            files[prefix + name + "/"] = "";
            snapshot(path, prefix + name + "/", files);
        } else {
            // Bytes and time are both kept: st_mtime counts whole seconds, so a rewrite within the
            // same second shows only through changed bytes.
            files[prefix + name] = readFile(path) + "@" + std::to_string(st.st_mtime);
        }
    }
    ::closedir(d);
}

// The map sorts by relative path, so two snapshots compare equal whatever order readdir returned
// the names in.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    snapshot(dir, "", files);
    return files;
}

// The sample node with its BBS one level below, as scripts/run-sample lays them out, and one
// packet waiting for the tosser.
class CheckE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* d : {"inbound", "outbound", "arcmail", "bbs"})
            makeDir(dir.file(d));
        for (const char* f : {"TIDEMESH.CFG", "AREAFIX.CFG"})
            writeFile(dir.file(f), readFile(kSource + "/examples/sample/" + f));
        // A failed ASSERT here ends SetUp, and gtest then skips the test body, so no check runs
        // against a half-built BBS.
        ASSERT_EQ(
            run(kTidewwiv, {"create", "bbs", kSource + "/examples/bbs/BBS.TXT"}, dir.path()).status,
            0);
        writeFile(dir.file("bbs/TWCONFIG.DAT"), readFile(kSource + "/examples/bbs/TWCONFIG.DAT"));
        // This packet is the "1 packets" that the tidemesh summary must count in inbound; since a
        // check must not toss it, it also has to be there in the later snapshot.
        writeFile(dir.file("inbound/00000001.PKT"),
                  buildPacket(header({104, 1}, {104, 100}),
                              {message({104, 1}, {104, 100}, "Waiting\r")}));
    }
    // What quaymark --check -M says of the sample BBS, with the node line and the closing line.
    std::string gatewaySummary(const std::string& node, const std::string& last) {
        // The expected paths are absolute, so they are built from this test's own temporary
        // directory.
        const std::string bbs = dir.path() + "/bbs/";
        // The gateway's INPATH is the outbound directory of tidemesh and its OUTPATH the inbound
        // one. The waiting pattern is the own address in hex: net 104 is 0068 and node 100 is
        // 0064, giving 00680064. `node` may hold several lines, each with its line end.
        return "quaymark check of TWCONFIG.DAT (tosser mode)\n"
               "  own address 104/100\n"
               "  messages  MSGS\\ -> " +
               bbs +
               "MSGS/\n"
               "  data      DATA\\ -> " +
               bbs +
               "DATA/\n"
               "  temp      TEMP\\ -> " +
               bbs +
               "TEMP/\n"
               "  INPATH    ..\\outbound\\ -> " +
               bbs +
               "../outbound/\n"
               "  OUTPATH   ..\\inbound\\ -> " +
               bbs +
               "../inbound/\n"
               "  subs      6 in SUBS.DAT\n"
               "  nodes     1\n" +
               node +
               "  areas     3\n"
               "            FIDONEWS -> sub 1 FIDONEWS\n"
               "            SAFETY -> sub 2 SAFETY\n"
               "            SYSOPS -> sub 3 SYSOPS\n"
               "  dupes     the last 100000 echomail messages posted, none posted twice\n"
               "  waiting   0 packets (00680064.?UT) in ..\\outbound\\\n" +
               last;
    }
    RunResult check(const std::string& program, const std::string& where,
                    std::vector<std::string> args = {}) {
        // `args` is a copy, so --check can be appended to it; it comes last, after options such as
        // -M.
        args.push_back("--check");
        // The program runs with `where` as its working directory, "." being the node and "bbs" the
        // gateway.
        return run(program, args, dir.file(where));
    }
    // gtest builds a new fixture for each test, so no test sees another's files.
    TempDir dir;
};

TEST_F(CheckE2e, TheSampleIsSoundAndNothingIsTouched) {
    const auto before = snapshot(dir.path());
    RunResult mesh = check(TIDEMESH_BIN, ".");
    EXPECT_EQ(mesh.status, 0) << mesh.out << mesh.err;
    EXPECT_EQ(mesh.err, "");
    // rfind with position 0 matches only at the very start, so the result 0 means that the output
    // begins with this text.
    EXPECT_EQ(mesh.out.rfind("tidemesh check of TIDEMESH.CFG and AREAFIX.CFG\n"
                             "  own address 104/100, point net 30100\n"
                             "  INPATH    inbound\\ -> " +
                                 dir.path() + "/inbound/\n",
                             0),
              0u)
        << mesh.out;
    EXPECT_NE(mesh.out.find("  dupes     the last 100000 echomail messages, duplicates kept in "
                            "DUPES.DUP\n"),
              std::string::npos)
        << mesh.out;
    EXPECT_NE(mesh.out.find("  waiting   1 packets, 0 bundles, 0 moved aside (.BAD, .SEC) in "
                            "inbound\\\n"),
              std::string::npos)
        << mesh.out;
    // 27 is the length of the closing line: 26 characters and the line end.
    EXPECT_EQ(mesh.out.substr(mesh.out.size() - 27), "the configuration is sound\n");

    RunResult quay = check(QUAYMARK_BIN, "bbs", {"-M"});
    EXPECT_EQ(quay.status, 0) << quay.out << quay.err;
    EXPECT_EQ(quay.err, "");
    EXPECT_EQ(quay.out, gatewaySummary("            104/100 as WWIV user 2 FIDONET\n",
                                       "the configuration is sound\n"));
    // `before` was taken ahead of both checks, so this one comparison covers tidemesh and
    // quaymark.
    EXPECT_EQ(snapshot(dir.path()), before);
}

// A newcomer's mistakes: each is said, and the check ends with the run's status.
TEST_F(CheckE2e, MistakesAreSaidWithTheRunsStatus) {
    struct Case {
        const char* name;
        // The 29 in the expected route message is the first line after the sample, so it holds
        // only while the sample has 28 lines.
        std::string tosserConfig; // appended to the sample's TIDEMESH.CFG
        int meshStatus;
        // The whole of stderr, compared exactly; the INPATH case expects none and is told by its
        // status 6.
        std::string meshErr;
    } cases[] = {
        {"a route over the own address", "ROUTE 104/1 104/ALL\r\n", 0,
         "TIDEMESH.CFG line 29: ROUTE 104/1 104/ALL covers this system's own address 104/100; "
         "mail for 104/100 and its points is never routed away\n"},
        {"a misspelt INPATH", "INPATH inbund\\\r\n", 6, ""},
        {"an unterminated last line", "ARCMAIL 104/9", 0,
         "TIDEMESH.CFG: the last line \"ARCMAIL 104/9\" has no line end and is ignored; end it "
         "with a line end\n"},
    };
    const std::string sample = readFile(kSource + "/examples/sample/TIDEMESH.CFG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the unchanged sample, so mistakes do not add up.
        writeFile(dir.file("TIDEMESH.CFG"), sample + c.tosserConfig);
        // Taken after the mistake is written, so that only changes made by the check itself would
        // show.
        const auto before = snapshot(dir.path());
        RunResult r = check(TIDEMESH_BIN, ".");
        EXPECT_EQ(r.status, c.meshStatus) << r.out;
        EXPECT_EQ(r.err, c.meshErr);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
    writeFile(dir.file("TIDEMESH.CFG"), sample);

    // The gateway: USER.LST without the node's user.
    const std::string users = readFile(dir.file("bbs/DATA/USER.LST"));
    // 1400 bytes leave two records of 700, numbered 0 and 1; user 2 would start at byte 1400.
    writeFile(dir.file("bbs/DATA/USER.LST"), users.substr(0, 1400));
    const auto before = snapshot(dir.path());
    RunResult r = check(QUAYMARK_BIN, "bbs", {"-M"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "DATA\\USER.LST holds 2 user records: it has none for WWIV user 2 of node "
                     "104/100\n");
    // The reason goes to stderr, while stdout still carries the full summary, with the failed
    // login ahead of the node's line and the status in the closing one.
    EXPECT_EQ(r.out, gatewaySummary("Logging in a deleted or invalid user number\n"
                                    "            104/100 as WWIV user 2 (cannot be logged in)\n",
                                    "the run would end with status 1\n"));
    EXPECT_EQ(snapshot(dir.path()), before);
}

} // namespace
