// The fault walk over whole runs: a quaymark import, a quaymark export, a tidewwiv post and a
// tidemesh toss, each repeated with every platform call it makes failing in turn (once, and from
// then on). After every trial: each inbound packet is still there (as .PKT or moved aside) or all
// it held was delivered; every packet left reads cleanly; the WWIV base checks sound; and after
// a clean rerun no message is missing.
#include "tests/e2e/programs.h"
#include "tests/support/faultwalk.h"
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <set>

using namespace testsupport;
using namespace e2e;

namespace {

using Lines = std::vector<std::string>;

std::map<std::string, std::string> withClock(const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all = kClock;
    all.insert(env.begin(), env.end());
    return all;
}

// The archiver runs through /bin/sh, not a COMSPEC of the machine.
std::map<std::string, std::string> withEnv(std::map<std::string, std::string> env) {
    env["COMSPEC"] = "";
    return env;
}

RunResult harness(const std::string& program, const Lines& args, const std::string& where,
                  const std::map<std::string, std::string>& env = {}) {
    Lines all{program};
    all.insert(all.end(), args.begin(), args.end());
    return run(kHarness, all, where, withClock(env));
}

// Renames every file that a failed run moved aside (*.BAD, *.BA1 ...) back to .PKT, as the README
// tells the sysop to, so that the clean rerun takes it again.
void renameBadBack(const std::string& dir) {
    for (const std::string& name : listDir(dir)) {
        std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || name.compare(dot, 3, ".BA") != 0) continue;
        std::string back = name.substr(0, dot) + ".PKT";
        for (int n = 1; exists(dir + "/" + back); ++n)
            back = name.substr(0, dot) + std::to_string(n) + ".PKT";
        std::rename((dir + "/" + name).c_str(), (dir + "/" + back).c_str());
    }
}

void expectWholePackets(const std::string& dir, const std::string& suffix) {
    for (const std::string& name : listDir(dir)) {
        if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix)
            continue;
        std::string bytes = readFile(dir + "/" + name);
        if (bytes.empty()) continue; // an emptied or new packet holds no mail
        ParsedPacket p = parsePacket(bytes);
        EXPECT_TRUE(p.whole()) << name << ": " << p.problem;
    }
}

void expectBaseSound(const std::string& dir) {
    RunResult check = run(kTidewwiv, {"check", dir}, dir);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// The subjects of every post of the named subs.
std::multiset<std::string> postTitles(const std::string& dir, const Lines& subs) {
    std::multiset<std::string> titles;
    for (const std::string& sub : subs) {
        std::string listed = run(kTidewwiv, {"posts", dir, sub}, dir).out;
        for (std::size_t at = listed.find("\nPost "); at != std::string::npos;
             at = listed.find("\nPost ", at + 1)) {
            std::size_t open = listed.find('"', at), close = listed.find('"', open + 1);
            titles.insert(listed.substr(open + 1, close - open - 1));
        }
    }
    return titles;
}

void report(const char* walk, const WalkFigures& f) {
    std::cout << "[ fault walk ] " << walk << ": " << f.oneShotTrials << " one-shot trials, "
              << f.persistentTrials << " persistent trials\n";
}

// ---- quaymark: an import of two packets into two subs and the dead-letter sub ----

const char* const kBbs = "status serial=1\n"
                         "sub DEADLTR readsl=10 storage=2 maxmsgs=50\n"
                         "sub GENERAL readsl=10 storage=2 maxmsgs=50\n"
                         "sub FIDO readsl=10 storage=2 maxmsgs=50\n"
                         "user 1 name=SYSOP sl=255 scan=0x7\n"
                         "user 2 name=NODE9 sl=50 scan=0x6\n"
                         "user 3 name=NODE10 sl=50 scan=0x6\n";
const char* const kConfig = "NODE 104/1\r\nUSER 2,104/9 .OUT\r\nUSER 3,104/10 .OUT\r\n"
                            "AREA GENERAL\r\nAREA FIDO\r\nDEAD 0\r\nORIGIN: Walk (104/1)\r\n"
                            "INPATH IN\\\r\nOUTPATH OUT\\\r\n";

std::string importPacket(int number) {
    std::vector<MessageFields> messages;
    for (int i = 0; i < 3; ++i) {
        const char* area = i == 2 ? nullptr : (i == 0 ? "GENERAL" : "FIDO");
        std::string text = area ? std::string("AREA:") + area + "\r" : std::string();
        text += "Body of message " + std::to_string(number) + "." + std::to_string(i) + "\r";
        MessageFields m = message({104, 9}, {104, 1}, text);
        m.subject = "In " + std::to_string(number) + "." + std::to_string(i);
        messages.push_back(m);
    }
    return buildPacket(header({104, 9}, {104, 1}), messages);
}

class FaultWalk : public ::testing::Test {
  protected:
    // A fresh system in a directory of its own below the walk's directory.
    std::string fresh() {
        system = std::make_unique<TempDir>();
        return system->path();
    }
    // A fresh BBS with the gateway's configuration and its IN and OUT directories.
    std::string freshGateway() {
        const std::string dir = fresh();
        EXPECT_EQ(makeWwivBbs(kTidewwiv, dir, kBbs).status, 0);
        writeFile(dir + "/Q7CONFIG.DAT", kConfig);
        makeDir(dir + "/IN");
        makeDir(dir + "/OUT");
        return dir;
    }
    void importWalk(bool dupeBase, const char* name);
    TempDir walkDir; // holds the fired-fault marker
    std::unique_ptr<TempDir> system;
};

// With a duplicate base the rerun must also have posted each echomail message exactly once.
void FaultWalk::importWalk(bool dupeBase, const char* name) {
    const Lines subs{"DEADLTR", "GENERAL", "FIDO"};
    WalkFigures figures = faultWalk(walkDir.path(), [&](const FaultTrial& t) {
        const std::string dir = freshGateway();
        if (dupeBase) writeFile(dir + "/Q7CONFIG.DAT", std::string(kConfig) + "DUPEBASE 1000\r\n");
        for (int p = 1; p <= 2; ++p)
            writeFile(dir + "/IN/0000000" + std::to_string(p) + ".PKT", importPacket(p));

        RunResult faulted = harness("quaymark", {"-U"}, dir, t.env);
        EXPECT_LT(faulted.status, 128) << "killed: " << faulted.err;
        // Each packet is still there, or moved aside, or all it held was posted.
        std::multiset<std::string> posted = postTitles(dir, subs);
        for (int p = 1; p <= 2; ++p) {
            bool kept = false;
            for (const std::string& name : listDir(dir + "/IN"))
                kept = kept || name.rfind("0000000" + std::to_string(p) + ".", 0) == 0;
            for (int i = 0; i < 3 && !kept; ++i)
                EXPECT_GE(posted.count("In " + std::to_string(p) + "." + std::to_string(i)), 1u)
                    << "packet " << p << " gone with message " << i << " not posted";
        }
        expectWholePackets(dir + "/IN", ".PKT");
        expectBaseSound(dir);

        renameBadBack(dir + "/IN");
        RunResult rerun = harness("quaymark", {"-U"}, dir);
        EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
        posted = postTitles(dir, subs);
        for (int p = 1; p <= 2; ++p)
            for (int i = 0; i < 3; ++i)
                EXPECT_GE(posted.count("In " + std::to_string(p) + "." + std::to_string(i)), 1u)
                    << p << "." << i;
        for (int p = 1; p <= 2 && dupeBase; ++p) {
            for (int i = 0; i < 2; ++i) { // the echomail; the third is netmail
                EXPECT_EQ(posted.count("In " + std::to_string(p) + "." + std::to_string(i)), 1u)
                    << p << "." << i;
            }
        }
        EXPECT_TRUE(listDir(dir + "/IN").empty());
        expectBaseSound(dir);
        // Every post holds its whole text, none a text cut short by a failed read.
        for (const std::string& sub : subs) {
            std::string listed = run(kTidewwiv, {"posts", dir, sub}, dir).out;
            for (std::size_t at = listed.find("\nPost "); at != std::string::npos;) {
                std::size_t next = listed.find("\nPost ", at + 1);
                std::string post = listed.substr(at, next == std::string::npos ? next : next - at);
                std::size_t open = post.find('"'), close = post.find('"', open + 1);
                std::string number = post.substr(open + 4, close - open - 4); // "In p.i"
                // The stored text, as the listing shows it after the post's header fields: the
                // third message of a packet has no AREA line and is a dead letter.
                const bool dead = number.back() == '2';
                const std::string text =
                    dead ? "  | Sysop @104/9\n  | 25 Dec 90  13:05:59\n  | To: All @104/1\n  | \n"
                         : "  | Sysop\n  | 25 Dec 90  13:05:59\n  | To: All\n";
                const std::size_t lines = post.find("\n  | ");
                ASSERT_NE(lines, std::string::npos) << post;
                std::string shown = post.substr(lines + 1); // the last post's keeps its line end
                if (shown.back() == '\n') shown.pop_back();
                EXPECT_EQ(shown, text + "  | Body of message " + number) << post;
                at = next;
            }
        }
    });
    report(name, figures);
    EXPECT_GT(figures.oneShotTrials, 10);
}

TEST_F(FaultWalk, QuaymarkImport) {
    importWalk(false, "quaymark import");
}

TEST_F(FaultWalk, QuaymarkImportWithADuplicateBase) {
    importWalk(true, "quaymark import, duplicate base");
}

// ---- quaymark: an export of local posts to two nodes ----

void postLocal(const std::string& dir, const std::string& sub, const std::string& title) {
    writeFile(dir + "/body.txt", "The text of " + title + ".\n");
    RunResult r = run(kTidewwiv, {"post", dir, sub, "1", title, dir + "/body.txt"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
}

std::multiset<std::string> packetSubjects(const std::string& path) {
    std::multiset<std::string> subjects;
    if (!exists(path)) return subjects;
    for (const MessageFields& m : parsePacket(readFile(path)).messages)
        subjects.insert(m.subject);
    return subjects;
}

TEST_F(FaultWalk, QuaymarkExport) {
    const Lines titles{"Local 1", "Local 2", "Local 3", "Local 4"};
    WalkFigures figures = faultWalk(walkDir.path(), [&](const FaultTrial& t) {
        const std::string dir = freshGateway();
        for (std::size_t i = 0; i < titles.size(); ++i)
            postLocal(dir, i % 2 ? "FIDO" : "GENERAL", titles[i]);
        if (::testing::Test::HasFatalFailure()) return;

        RunResult faulted = harness("quaymark", {"-P"}, dir, t.env);
        EXPECT_LT(faulted.status, 128) << "killed: " << faulted.err;
        expectWholePackets(dir + "/OUT", ".OUT");
        expectBaseSound(dir);

        RunResult rerun = harness("quaymark", {"-P"}, dir);
        EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
        expectWholePackets(dir + "/OUT", ".OUT");
        for (const char* packet : {"/OUT/00680009.OUT", "/OUT/0068000a.OUT"}) {
            std::multiset<std::string> got = packetSubjects(dir + packet);
            for (const std::string& title : titles)
                EXPECT_GE(got.count(title), 1u) << packet << " " << title;
            // Every copy sent carries its whole text, none a text cut short by a failed read.
            if (!exists(dir + packet)) continue;
            for (const MessageFields& m : parsePacket(readFile(dir + packet)).messages)
                EXPECT_NE(m.text.find("The text of " + m.subject + ".\r"), std::string::npos)
                    << packet << ": " << m.subject << " sent as " << m.text;
        }
    });
    report("quaymark export", figures);
    EXPECT_GT(figures.oneShotTrials, 10);
}

// ---- tidewwiv post into a sub that holds posts ----

TEST_F(FaultWalk, TidewwivPost) {
    WalkFigures figures = faultWalk(walkDir.path(), [&](const FaultTrial& t) {
        const std::string dir = fresh();
        ASSERT_EQ(makeWwivBbs(kTidewwiv, dir, kBbs).status, 0);
        postLocal(dir, "FIDO", "Before");
        if (::testing::Test::HasFatalFailure()) return;
        writeFile(dir + "/body.txt", "The walked post.\n");
        RunResult faulted = harness(
            "tidewwiv", {"post", dir, "FIDO", "1", "Walked", dir + "/body.txt"}, dir, t.env);
        EXPECT_LT(faulted.status, 128) << "killed: " << faulted.err;
        expectBaseSound(dir);
        std::multiset<std::string> posted = postTitles(dir, {"FIDO"});
        EXPECT_EQ(posted.count("Before"), 1u);
        // A post that failed is posted again by hand, unless tidewwiv said it is there all the
        // same; one that succeeded is there once.
        const bool look = faulted.err.find("look with tidewwiv posts") != std::string::npos;
        if (faulted.status == 0 || faulted.err.find("do not post it again") != std::string::npos) {
            EXPECT_EQ(posted.count("Walked"), 1u) << faulted.out << faulted.err;
        } else if (look && posted.count("Walked") == 1) {
            // The sysop looks, as told, and finds the post there.
        } else {
            EXPECT_EQ(posted.count("Walked"), 0u) << faulted.out << faulted.err;
            RunResult again =
                run(kTidewwiv, {"post", dir, "FIDO", "1", "Walked", dir + "/body.txt"}, dir);
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_EQ(postTitles(dir, {"FIDO"}).count("Walked"), 1u);
            expectBaseSound(dir);
        }
    });
    report("tidewwiv post", figures);
    EXPECT_GT(figures.oneShotTrials, 5);
}

// ---- tidemesh: echomail, netmail, a file attach, an Areafix request and ARCmail ----

void tidepktPost(const std::string& dir, const std::string& packet, const std::string& text,
                 Lines options) {
    writeFile(dir + "/text.txt", text);
    Lines args{"post", packet, "--text-file", "text.txt"};
    args.insert(args.end(), options.begin(), options.end());
    RunResult r = run(kTidepkt, args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
}

// Every byte the toss left for the mailer: packets, bundles, FrontDoor messages.
std::string outboundBytes(const std::string& dir) {
    std::string all;
    for (const char* sub : {"/out/", "/arc/", "/fd/"})
        for (const std::string& name : listDir(dir + sub))
            all += readFile(dir + sub + name);
    return all;
}

// With a duplicate base the walk also checks that the echo reached each downlink's packet
// exactly once after the rerun.
void tossWalk(bool frontDoor, bool dupeBase, const char* name) {
    TempDir walkDir;
    std::unique_ptr<TempDir> system;
    WalkFigures figures = faultWalk(walkDir.path(), [&](const FaultTrial& t) {
        system = std::make_unique<TempDir>();
        const std::string dir = system->path();
        for (const char* d : {"in", "out", "arc", "fd"})
            makeDir(dir + "/" + d);
        writeFile(dir + "/arc.sh", "#!/bin/sh\ncat \"$2\" >> \"$1\" && rm \"$2\"\n");
        writeFile(
            dir + "/TIDEMESH.CFG",
            std::string("MYNODE 104/1\r\nINPATH in\\\r\nOUTPATH out\\\r\nARCPATH arc\\\r\n"
                        "CRASH 104/2\r\nNORM 104/3\r\nHOLD 104/4\r\nPASSWORD 104/4 ^01 SECRET\r\n"
                        "ARCTEXT sh ./arc.sh %1 %2\r\nARCMAIL 104/5\r\n") +
                (frontDoor ? "FRONTDOOR fd\\\r\n" : "") + (dupeBase ? "DUPEBASE 1000\r\n" : ""));
        writeFile(dir + "/AREAFIX.CFG", "ECHO E 104/2 3 5 10\r\nOTHER E ^0001 104/10\r\n");
        tidepktPost(dir, "in/00000001.PKT", "Hello all\n",
                    {"--packet-from", "104/10",    "--packet-to",     "104/1",      "--from-node",
                     "104/10",        "--to-node", "104/1",           "--from",     "Ann",
                     "--to",          "All",       "--subject",       "Echo hello", "--area",
                     "ECHO",          "--origin",  "Uplink (104/10)", "--seen-by",  "104/10",
                     "--path",        "104/10"});
        tidepktPost(dir, "in/00000002.PKT", "For the normal downlink\n",
                    {"--packet-from", "104/10", "--packet-to", "104/1", "--from-node", "104/10",
                     "--to-node", "104/3", "--from", "Ann", "--to", "Sysop", "--subject",
                     "Normal"});
        tidepktPost(dir, "in/00000002.PKT", "The report\n",
                    {"--from-node", "104/10", "--to-node", "104/2", "--from", "Ann", "--to",
                     "Sysop", "--subject", "report.txt", "--attr", "0x0010"});
        writeFile(dir + "/in/report.txt", "an attached file\r\n");
        tidepktPost(dir, "in/00000003.PKT", "OTHER\n",
                    {"--packet-from", "104/4", "--packet-to", "104/1", "--from-node", "104/4",
                     "--to-node", "104/1", "--from", "Sysop Four", "--to", "AreaFix", "--subject",
                     "SECRET"});
        if (::testing::Test::HasFatalFailure()) return;

        RunResult faulted = harness("tidemesh", {}, dir, withEnv(t.env));
        EXPECT_LT(faulted.status, 128) << "killed: " << faulted.err;
        for (const char* suffix : {"UT", ".PKT"})
            expectWholePackets(dir + "/out", suffix);
        expectWholePackets(dir + "/in", ".PKT");
        // The attached file is never lost.
        EXPECT_TRUE(exists(dir + "/in/report.txt"));

        renameBadBack(dir + "/in");
        for (const std::string& file : listDir(dir + "/in")) // set aside for a password: none
            EXPECT_EQ(file.find(".SE"), std::string::npos) << file;
        RunResult rerun = harness("tidemesh", {}, dir, withEnv({}));
        EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
        // A duplicate base may keep a copy it dropped: a batch whose commit reached the base though
        // the run reported it failed is the base's, and its messages come again as duplicates.
        Lines left = listDir(dir + "/in");
        if (dupeBase) left.erase(std::remove(left.begin(), left.end(), "DUPES.DUP"), left.end());
        EXPECT_EQ(left, Lines{"report.txt"});
        for (const char* suffix : {"UT", ".PKT"})
            expectWholePackets(dir + "/out", suffix);
        const std::string sent = outboundBytes(dir);
        for (const char* text : {"Hello all\r", "For the normal downlink\r", "The report\r",
                                 "AreaFix Report for 104/4"})
            EXPECT_NE(sent.find(text), std::string::npos) << text;
        // The echo reached each of its three downlinks (104/5 inside its bundle).
        std::size_t copies = 0;
        for (std::size_t at = sent.find("Hello all\r"); at != std::string::npos;
             at = sent.find("Hello all\r", at + 1))
            ++copies;
        EXPECT_GE(copies, 3u);
        if (dupeBase) {
            for (const char* file : {"/out/00680002.CUT", "/out/00680003.OUT"}) {
                std::size_t echoes = 0;
                for (const MessageFields& m : parsePacket(readFile(dir + file)).messages)
                    echoes += m.subject == "Echo hello";
                EXPECT_EQ(echoes, 1u) << file;
            }
        }
        // Every copy in a packet carries its whole text.
        const std::map<std::string, std::string> bodies{{"Echo hello", "Hello all\r"},
                                                        {"Normal", "For the normal downlink\r"},
                                                        {"report.txt", "The report\r"}};
        for (const std::string& file : listDir(dir + "/out")) {
            if (file.size() < 2 || file.substr(file.size() - 2) != "UT") continue;
            for (const MessageFields& m : parsePacket(readFile(dir + "/out/" + file)).messages) {
                auto body = bodies.find(m.subject);
                if (body != bodies.end()) {
                    EXPECT_NE(m.text.find(body->second), std::string::npos) << file << m.text;
                }
            }
        }
        // The ARCmail node's mail is in a bundle announced the mode's way, or still waits in its
        // packet for the next run that archives for that node.
        bool waiting = exists(dir + "/out/00680005.HUT");
        bool announced = frontDoor
                             ? !listDir(dir + "/fd").empty()
                             : readFile(dir + "/out/00680005.HLO").find('^') != std::string::npos;
        EXPECT_TRUE(waiting || announced);
        EXPECT_NE(readFile(dir + "/AREAFIX.CFG").find("OTHER        E ^0001  104/4 10"),
                  std::string::npos)
            << readFile(dir + "/AREAFIX.CFG");
    });
    report(name, figures);
    EXPECT_GT(figures.oneShotTrials, 20);
}

TEST(FaultWalkToss, BinkleyStyle) {
    tossWalk(false, false, "tidemesh toss, Binkley-style");
}

TEST(FaultWalkToss, FrontDoorStyle) {
    tossWalk(true, false, "tidemesh toss, FrontDoor-style");
}

TEST(FaultWalkToss, BinkleyStyleWithADuplicateBase) {
    tossWalk(false, true, "tidemesh toss, Binkley-style, duplicate base");
}

TEST(FaultWalkToss, FrontDoorStyleWithADuplicateBase) {
    tossWalk(true, true, "tidemesh toss, FrontDoor-style, duplicate base");
}

} // namespace
