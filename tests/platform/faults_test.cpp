// Fault injection itself: every platform call can be made to fail, a malformed fault text is
// refused as a whole, and the kill seam ends the process at the chosen write.
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace testsupport;
using platform::FaultOp;

namespace {

class InjectTest : public ::testing::Test {
  protected:
    void TearDown() override { platform::clearFaults(); }
    TempDir dir;
};

platform::Fault every(FaultOp op, int error, std::string pathPart = {}) {
    platform::Fault f;
    f.op = op;
    f.nth = 0;
    f.error = error;
    f.pathPart = std::move(pathPart);
    return f;
}

// Each operation of an open file fails with the injected errno; other files are not touched.
TEST_F(InjectTest, EveryFileOperationCanFail) {
    struct Case {
        const char* name;
        FaultOp op;
        std::function<bool(platform::File&)> call; // true when the call reports success
    };
    const Case cases[] = {
        {"seek", FaultOp::Seek, [](platform::File& f) { return f.seek(1); }},
        {"length", FaultOp::Length, [](platform::File& f) { return f.length() >= 0; }},
        {"set size", FaultOp::SetSize, [](platform::File& f) { return f.setSize(1); }},
        {"sync", FaultOp::Sync, [](platform::File& f) { return f.sync(); }},
        {"close", FaultOp::Close, [](platform::File& f) { return f.close(); }},
    };
    writeFile("a.hut", "abc");
    writeFile("b.txt", "abc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::injectFault(every(c.op, ENOSPC, ".HUT"));
        int error = 0;
        platform::File faulty = platform::File::openReadWrite("a.hut", error);
        platform::File other = platform::File::openReadWrite("b.txt", error);
        ASSERT_TRUE(faulty.isOpen() && other.isOpen());
        EXPECT_FALSE(c.call(faulty));
        EXPECT_EQ(faulty.error(), ENOSPC);
        EXPECT_TRUE(c.call(other));
        platform::clearFaults();
    }
    EXPECT_EQ(readFile("a.hut"), "abc");
}

// A failed close still gives the handle back: the file is closed, and closing again is a no-op.
TEST_F(InjectTest, FailedCloseReleasesTheHandle) {
    platform::injectFault(every(FaultOp::Close, EIO));
    int error = 0;
    platform::File f = platform::File::create("x.pkt", error);
    ASSERT_TRUE(f.write("data"));
    EXPECT_FALSE(f.close());
    EXPECT_EQ(f.error(), EIO);
    EXPECT_FALSE(f.isOpen());
    EXPECT_TRUE(f.close());
    EXPECT_EQ(readFile("x.pkt"), "data");
}

TEST_F(InjectTest, ListingStatAndChangeOfDirectoryCanFail) {
    makeDir("in");
    writeFile("in/a.pkt", "12345");
    int error = 0;
    std::vector<std::string> names;

    platform::injectFault(every(FaultOp::List, EIO, "in/"));
    EXPECT_FALSE(platform::listFiles("in\\*.PKT", names, error));
    EXPECT_EQ(error, EIO);
    EXPECT_TRUE(platform::findFiles("in/*.pkt").empty());
    EXPECT_TRUE(platform::listFiles("*.PKT", names, error)); // another pattern
    platform::clearFaults();

    platform::injectFault(every(FaultOp::Stat, EACCES));
    EXPECT_EQ(platform::fileLength("in/a.pkt", error), -1);
    EXPECT_EQ(error, EACCES);
    std::uint64_t bytes = 0;
    EXPECT_FALSE(platform::freeSpace("in", bytes, error));
    EXPECT_EQ(error, EACCES);
    platform::clearFaults();
    EXPECT_EQ(platform::fileLength("in/a.pkt", error), 5);

    platform::injectFault(every(FaultOp::ChangeDir, ENOENT));
    std::string start = platform::currentDirectory();
    EXPECT_EQ(platform::changeDirectory("in"), ENOENT);
    EXPECT_EQ(platform::currentDirectory(), start);
}

// A file system without a rename that refuses to replace: the file is linked under its new name
// and unlinked under the old one; when the unlink fails the new name goes again, so the file is
// never left under both names.
TEST_F(InjectTest, RenameFallbackNeverLeavesTwoNames) {
    writeFile("a.pkt", "A");
    writeFile("b.pkt", "B");
    platform::injectFault(every(FaultOp::NoReplaceRename, EINVAL));
    EXPECT_EQ(platform::renameFile("a.pkt", "a.bad"), 0);
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"a.bad", "b.pkt"}));
    EXPECT_EQ(platform::renameFile("b.pkt", "A.BAD"), EEXIST);

    platform::injectFault(every(FaultOp::UnlinkAfterLink, EACCES));
    EXPECT_EQ(platform::renameFile("b.pkt", "b.bad"), EACCES);
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"a.bad", "b.pkt"}));
    EXPECT_EQ(readFile("b.pkt"), "B");
}

TEST_F(InjectTest, WellFormedTextsAreInstalled) {
    ASSERT_TRUE(platform::installFaultsFromText(
        "seek:1:5;length:0:5:.hut;setsize:2:28;sync:1:5;close:1:5:;list:1:2:in/;stat:1:13;"
        "changedir:1:2;cwd:1:2;kill:3;kill:0:0:.HUT:100;noreplacerename:1:22;unlinkafterlink:1:13;"
        ";"));
    EXPECT_EQ(platform::changeDirectory("."), 2);
    EXPECT_EQ(platform::changeDirectory("."), 0);
}

// A malformed entry refuses the whole text, so a typing error never turns into "every call
// fails" or into a fault the test did not ask for.
TEST_F(InjectTest, MalformedTextsAreRefusedWhole) {
    const char* texts[] = {
        "open",
        "open:1",
        "open:x:5",
        "open::5",
        "open:1:",
        "open:1:0",
        "open:-1:5",
        "open:+1:5",
        "open: 1:5",
        "open:1:5x",
        "open:1:5:p:",
        "open:1:5:p:ten",
        "open:1:5:p:-1",
        "open:1:5:p:1:x",
        "Open:1:5",
        "bogus:1:5",
        "kill",
        "kill:x",
        "kill:1:y",
        "open:1:13;open:x:13",
        "open:99999999999:5",
    };
    writeFile("a.pkt", "");
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(platform::installFaultsFromText(text));
        int error = 0;
        EXPECT_TRUE(platform::File::openRead("a.pkt", error).isOpen()) << "a fault was installed";
        platform::clearFaults();
    }
}

// Runs `body` in a child process and returns how it ended (the signal, or 0 on a normal exit).
int signalOfChild(const std::function<void()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST_F(InjectTest, KillEndsTheProcessAtTheNthWrite) {
    int sig = signalOfChild([] {
        platform::installFaultsFromText("kill:3:0:.hut");
        int error = 0;
        platform::File other = platform::File::create("other.txt", error);
        platform::File f = platform::File::create("x.HUT", error);
        for (const char* part : {"one ", "two ", "three ", "four "}) {
            other.write(part); // another path does not count
            f.write(part);
        }
    });
    EXPECT_EQ(sig, SIGKILL);
    EXPECT_EQ(readFile("x.HUT"), "one two ");
    EXPECT_EQ(readFile("other.txt"), "one two three ");
}

// With a byte limit the write that crosses it is cut there, as a power cut mid-write leaves it.
TEST_F(InjectTest, KillAfterBytesCutsTheWriteThatCrossesTheLimit) {
    int sig = signalOfChild([] {
        platform::installFaultsFromText("kill:0:0:.hut:6");
        int error = 0;
        platform::File f = platform::File::create("x.HUT", error);
        f.write("1234");
        f.write("5678");
        f.write("9");
    });
    EXPECT_EQ(sig, SIGKILL);
    EXPECT_EQ(readFile("x.HUT"), "123456");
}

} // namespace
