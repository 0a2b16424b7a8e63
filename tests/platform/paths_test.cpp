// DOS-style path handling: separators, drive letters, names looked up without regard to case and
// new files created under the name exactly as formatted.
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace testsupport;

namespace {

TEST(HostForm, SeparatorsAndDriveLetters) {
    const struct {
        const char* dos;
        const char* host;
    } cases[] = {
        {"C:\\x", "/x"},
        {"c:\\TIDE\\OUT\\", "/TIDE/OUT/"},
        {"D:/mixed\\seps/", "/mixed/seps/"},
        {"C:x", "/x"},
        {"C:", "/"},
        {"in\\00680009.HUT", "in/00680009.HUT"},
        {"plain.pkt", "plain.pkt"},
        {"", ""},
        {"1:\\x", "1:/x"}, // not a drive letter
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::hostForm(c.dos), c.host) << c.dos;
}

TEST(BaseName, AfterEitherSeparator) {
    EXPECT_EQ(platform::baseName("C:\\OUT\\00680009.HUT"), "00680009.HUT");
    EXPECT_EQ(platform::baseName("out/x.pkt"), "x.pkt");
    EXPECT_EQ(platform::baseName("x.pkt"), "x.pkt");
    EXPECT_EQ(platform::baseName("dir\\"), "");
}

TEST(CaseInsensitive, OpensAFileWrittenInAnotherCase) {
    TempDir dir;
    writeFile("00fa000c.HLO", "abc");
    int error = -1;
    platform::File f = platform::File::openReadWrite("00FA000C.HLO", error);
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(error, 0);
    EXPECT_EQ(f.path(), "00fa000c.HLO");
    char buffer[8] = {};
    EXPECT_EQ(f.read(buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST(CaseInsensitive, AppendAndCreateReachTheExistingFile) {
    TempDir dir;
    writeFile("00fa000c.HLO", "first\r\n");
    int error = -1;
    {
        platform::File f = platform::File::openAppend("00FA000C.hlo", error);
        ASSERT_TRUE(f.isOpen());
        ASSERT_TRUE(f.write("second\r\n"));
    }
    EXPECT_EQ(listDir("."), std::vector<std::string>{"00fa000c.HLO"});
    EXPECT_EQ(readFile("00fa000c.HLO"), "first\r\nsecond\r\n");

    // Creating under another case truncates the same file, as on DOS; no second file appears.
    {
        platform::File f = platform::File::create("00FA000C.HLO", error);
        ASSERT_TRUE(f.isOpen());
    }
    EXPECT_EQ(listDir("."), std::vector<std::string>{"00fa000c.HLO"});
    EXPECT_EQ(readFile("00fa000c.HLO"), "");
}

TEST(CaseInsensitive, NewFileGetsTheExactFormattedName) {
    TempDir dir;
    int error = -1;
    {
        platform::File f = platform::File::create("00680009.HuT", error);
        ASSERT_TRUE(f.isOpen());
    }
    {
        platform::File f = platform::File::openAppend("Tidewell.log", error);
        ASSERT_TRUE(f.isOpen());
    }
    EXPECT_EQ(listDir("."), (std::vector<std::string>{"00680009.HuT", "Tidewell.log"}));
}

TEST(CaseInsensitive, DirectoryComponentsAreMatched) {
    TempDir dir;
    makeDir("Out");
    makeDir("Out/Sub");
    writeFile("Out/Sub/file.txt", "x");

    EXPECT_EQ(platform::resolveExisting("OUT\\SUB\\FILE.TXT"),
              std::optional<std::string>("Out/Sub/file.txt"));
    EXPECT_EQ(platform::resolveExisting("out/sub/"), std::optional<std::string>("Out/Sub/"));
    EXPECT_FALSE(platform::resolveExisting("OUT\\SUB\\missing.txt"));
    EXPECT_FALSE(platform::resolveExisting("NOWHERE\\file.txt"));

    // A new file goes into the existing directory, under its own name as given.
    int error = -1;
    {
        platform::File f = platform::File::create("OUT\\SUB\\00680009.HUT", error);
        ASSERT_TRUE(f.isOpen()) << error;
        EXPECT_EQ(f.path(), "Out/Sub/00680009.HUT");
    }
    EXPECT_EQ(listDir("Out/Sub"), (std::vector<std::string>{"00680009.HUT", "file.txt"}));

    // Creating in a directory that does not exist fails with the host errno.
    platform::File missing = platform::File::create("NOWHERE\\x.pkt", error);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(error, ENOENT);
}

TEST(CaseInsensitive, DriveLetterPathReachesTheRoot) {
    TempDir dir;
    writeFile("Packet.Pkt", "p");
    // The temporary directory as a DOS path: drive letter, backslashes, upper case.
    std::string dos = "C:" + dir.path();
    for (char& c : dos) {
        if (c == '/')
            c = '\\';
        else
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    auto found = platform::resolveExisting(dos + "\\PACKET.PKT");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, dir.path() + "/Packet.Pkt");
}

TEST(CaseInsensitive, FirstMatchInNameOrderWins) {
    TempDir dir;
    writeFile("ab.txt", "lower");
    writeFile("AB.TXT", "upper");
    writeFile("Ab.Txt", "mixed");
    // Not an exact match: the first of the case variants in name order is the one.
    EXPECT_EQ(platform::resolveExisting("aB.tXt"), std::optional<std::string>("AB.TXT"));
    // An exact match is always taken as it is.
    EXPECT_EQ(platform::resolveExisting("ab.txt"), std::optional<std::string>("ab.txt"));
}

TEST(AbsoluteHostPath, RelativeAndDrivePaths) {
    TempDir dir;
    makeDir("Arc");
    writeFile("Arc/0000FFF8.MO0", "");
    int error = -1;
    EXPECT_EQ(platform::absoluteHostPath("ARC\\0000fff8.MO0", error),
              dir.path() + "/Arc/0000FFF8.MO0");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(platform::absoluteHostPath("arc\\new.pkt", error), dir.path() + "/Arc/new.pkt");
    EXPECT_EQ(platform::absoluteHostPath("C:\\nowhere\\x", error), "/nowhere/x");
}

// With the current directory removed a relative path cannot be made absolute: that is an
// error, not a path relative to "." that the other program would look for elsewhere.
TEST(AbsoluteHostPath, RemovedCurrentDirectoryIsAnError) {
    TempDir dir;
    makeDir("gone");
    ASSERT_EQ(::chdir("gone"), 0);
    ASSERT_EQ(::rmdir((dir.path() + "/gone").c_str()), 0);
    int error = 0;
    EXPECT_EQ(platform::absoluteHostPath("x.pkt", error), "");
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(platform::absoluteHostPath("/abs/x.pkt", error), "/abs/x.pkt");
    EXPECT_EQ(error, 0);
}

} // namespace
