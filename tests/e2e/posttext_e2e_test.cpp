// tidewwiv shows a post's text as the export sends it: for texts in blocks and in files of their
// own, with bytes stored behind the end of the text, `tidewwiv posts` lists exactly the text
// that quaymark packs, and `tidewwiv check` reads every text to that end.
#include "tests/e2e/programs.h"
#include "tests/support/packets.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace e2e;

namespace {

const char* const kBbs = "status serial=1\n"
                         "sub DEADLTR readsl=100 postsl=100 storage=2\n"
                         "sub BLOCKS readsl=10 postsl=20 storage=2\n"
                         "sub OWNFILES readsl=10 postsl=20 storage=0\n"
                         "sub SUBDIR readsl=10 postsl=20 storage=1\n"
                         "user 1 name=SYSOP sl=255 age=40 scan=0xf\n"
                         "user 2 name=FIDONET sl=100 age=30 scan=0xf\n";

std::string line(int n) {
    return "Line " + std::to_string(n) + " of a text that fills three blocks of the sub.";
}

// What the listing shows of a post of SYSOP's whose text ends after `lines` lines.
std::string listing(int sub, const std::string& name, const std::string& stored, int lines) {
    std::string out =
        "Sub " + std::to_string(sub) + " " + name + " \"" + name + "\", storage type " +
        (sub == 1   ? "2"
         : sub == 2 ? "0"
                    : "1") +
        ", at most 0 posts\n1 posts\nPost 1 \"" + name + "\"\n" +
        "  status 0x00  anonymous 0  from user 1 on system 0  serial " +
        std::to_string(2 * sub - 1) + "\n" + "  posted 1796126400 (2026-12-01 12:00:00 UTC)\n" +
        "  text type " + stored + "\n  | SYSOP #1\n  | Tue Dec 01 12:00:00 2026\n";
    for (int n = 1; n <= lines; ++n)
        out += "  | " + line(n) + "\n";
    return out;
}

// The packed text of the post's message: its lines, then the trailer.
std::string packed(const std::string& tag, int lines) {
    std::string text = "AREA:" + tag + "\r\n";
    for (int n = 1; n <= lines; ++n)
        text += line(n) + "\r\n";
    return text + "\r\n--- Tidewell/Quaymark v1.17\r\n * Origin: Local BBS (104/100)\r\n"
                  "SEEN-BY: 104/100\r\n\r\n";
}

TEST(PostTextE2e, TheListingShowsTheTextTheExportSends) {
    TempDir dir;
    for (const char* d : {"out", "in", "bbs"})
        makeDir(dir.file(d));
    auto made = makeWwivBbs(kTidewwiv, dir.file("bbs"), kBbs);
    ASSERT_EQ(made.status, 0) << made.err;
    writeFile(dir.file("bbs/TWCONFIG.DAT"),
              "NODE 104/100\r\nUSER 2\r\nAREA BLOCKS\r\nAREA OWNFILES\r\nAREA SUBDIR\r\nDEAD 0\r\n"
              "ORIGIN: Local BBS (104/100)\r\nINPATH ..\\out\\\r\nOUTPATH ..\\in\\\r\n");
    std::string body;
    for (int n = 1; n <= 20; ++n)
        body += line(n) + "\n";
    writeFile(dir.file("body.txt"), body);
    for (const char* sub : {"BLOCKS", "OWNFILES", "SUBDIR"}) {
        // Through the harness, which gives the tool the tests' clock.
        auto r = run(kHarness,
                     {"tidewwiv", "post", dir.file("bbs"), sub, "1", sub, dir.file("body.txt")},
                     dir.path(), kClock);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // A Ctrl-Z stored after line 12, in the middle block of the three: the text ends there,
    // although the last block has one of its own.
    std::string dat = readFile(dir.file("bbs/MSGS/BLOCKS.DAT"));
    std::size_t cut = dat.find(line(13));
    ASSERT_GT(cut, 4096u + 512u * 2);
    ASSERT_LT(cut, 4096u + 512u * 3);
    dat[cut] = '\x1A';
    writeFile(dir.file("bbs/MSGS/BLOCKS.DAT"), dat);
    // Bytes behind the Ctrl-Z that ends a text of a file of its own.
    for (const char* file : {"bbs/MSGS/2", "bbs/MSGS/SUBDIR/4"}) {
        std::string text = readFile(dir.file(file));
        ASSERT_FALSE(text.empty()) << file;
        ASSERT_EQ(text.back(), '\x1A') << file;
        writeFile(dir.file(file), text + "Behind the end.\r\n");
    }

    const struct {
        int sub;
        const char* name;
        std::string stored;
        int lines;
    } cases[] = {
        {1, "BLOCKS", "2, blocks 1 2 3", 12},
        {2, "OWNFILES", "0, file " + dir.file("bbs/MSGS") + "\\2", 20},
        {3, "SUBDIR", "1, file " + dir.file("bbs/MSGS") + "\\SUBDIR\\4", 20},
    };
    for (const auto& c : cases) {
        auto r = run(kTidewwiv, {"posts", dir.file("bbs"), c.name}, dir.path(), {{"TZ", "UTC"}});
        EXPECT_EQ(r.out, listing(c.sub, c.name, c.stored, c.lines));
    }
    auto check = run(kTidewwiv, {"check", dir.file("bbs")}, dir.path());
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    auto exported = run(kHarness, {"quaymark", "-M", "-P"}, dir.file("bbs"), kClock);
    ASSERT_EQ(exported.status, 0) << exported.out << exported.err;
    ParsedPacket p = parsePacket(readFile(dir.file("in/00000000.PKT")));
    ASSERT_TRUE(p.whole()) << p.problem;
    ASSERT_EQ(p.messages.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(p.messages[i].text, packed(cases[i].name, cases[i].lines)) << cases[i].name;
}

} // namespace
