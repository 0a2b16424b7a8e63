// Only regular files are opened, without blocking; files found by the directory search are
// reached by their host path whatever their names hold; standard input may be a pipe.
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Five ways of opening go through the same four paths, so the refusal cannot depend on the access
// mode. "FIFO" is found as "fifo" by the caseless lookup and is refused with the same code. A
// directory is told apart by EISDIR.
TEST(RegularFiles, FifosDevicesAndDirectoriesAreRefusedAtOnce) {
    testsupport::TempDir dir;
    ASSERT_EQ(::mkfifo("fifo", 0666), 0);
    testsupport::makeDir(dir.file("sub"));
    const struct {
        const char* path;
        int error;
    } cases[] = {{"fifo", platform::NOT_REGULAR_FILE_ERROR},
                 {"FIFO", platform::NOT_REGULAR_FILE_ERROR},
                 {"/dev/null", platform::NOT_REGULAR_FILE_ERROR},
                 {"sub", EISDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int error = 0;
        // Each of these would wait for a writer or a reader if the FIFO were opened plainly.
        EXPECT_FALSE(platform::File::openRead(c.path, error).isOpen());
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(platform::File::openReadWrite(c.path, error).isOpen());
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(platform::File::openAppend(c.path, error).isOpen());
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(platform::File::create(c.path, error).isOpen());
        EXPECT_EQ(error, c.error);
        std::string content;
        EXPECT_FALSE(platform::readWholeFile(c.path, content, error));
        EXPECT_EQ(error, c.error);
    }
    struct stat st;
    ASSERT_EQ(::stat("fifo", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)); // create did not replace it
}

// A pipe is no regular file, yet readWholeStream takes it, where readWholeFile above refuses a
// FIFO.
TEST(RegularFiles, StandardInputMayBeAPipe) {
    testsupport::TempDir dir;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Four bytes fit in the pipe's buffer, so this write returns with nobody reading yet. The
    // write end must then be closed, or the read to end of file below would wait forever.
    ASSERT_EQ(::write(fds[1], "text", 4), 4);
    ::close(fds[1]);
    std::string content;
    int error = 0;
    EXPECT_TRUE(platform::readWholeStream("/dev/fd/" + std::to_string(fds[0]), content, error));
    EXPECT_EQ(content, "text");
    ::close(fds[0]);
}

// A backslash or a "C:" is an ordinary part of a host file name. Passing such a name through the
// DOS conversion again would turn "a\b.PKT" into a file b.PKT in a directory a.
TEST(HostPaths, FoundNamesAreOpenedRenamedAndDeletedAsTheyStand) {
    testsupport::TempDir dir;
    testsupport::makeDir(dir.file("in"));
    writeFile(dir.file("in/a\\b.PKT"), "ab");
    writeFile(dir.file("in/C:x.PKT"), "cx");
    std::vector<platform::FoundFile> found;
    int error = 0;
    ASSERT_TRUE(platform::listFoundFiles("IN\\*.pkt", found, error));
    ASSERT_EQ(found.size(), 2u);
    // Name order goes by byte value: 'C' (0x43) sorts before 'a' (0x61).
    EXPECT_EQ(found[0].name, "C:x.PKT");
    EXPECT_EQ(found[0].host.path, "in/C:x.PKT");
    EXPECT_EQ(found[1].name, "a\\b.PKT");
    EXPECT_EQ(found[1].host.path, "in/a\\b.PKT");

    platform::File file = platform::File::openReadWrite(found[1].host, error);
    ASSERT_TRUE(file.isOpen()) << error;
    char bytes[2];
    EXPECT_EQ(file.read(bytes, 2), 2);
    file.close();

    // Only '/' ends the directory part here. Cutting at the backslash as well would give
    // "in/a\a\b.BAD".
    platform::HostPath bad = platform::siblingPath(found[1].host, "a\\b.BAD");
    EXPECT_EQ(bad.path, "in/a\\b.BAD");
    EXPECT_EQ(platform::renameFile(found[1].host, bad), 0);
    EXPECT_EQ(readFile(dir.file("in/a\\b.BAD")), "ab");
    // Never over an existing file, in any case.
    writeFile(dir.file("in/C:X.bad"), "other");
    EXPECT_EQ(platform::renameFile(found[0].host, platform::siblingPath(found[0].host, "C:x.BAD")),
              EEXIST);
    // The refused rename left its source in place, so this first delete succeeds and the second
    // one finds nothing.
    EXPECT_EQ(platform::deleteFile(found[0].host), 0);
    EXPECT_FALSE(testsupport::exists(dir.file("in/C:x.PKT")));
    EXPECT_EQ(platform::deleteFile(found[0].host), ENOENT);
}

// An existing file yields its name on disk. For a missing one the directory still takes its case
// on disk, while the last part stays as formatted.
TEST(HostPaths, ResolvedOnceForTheNameAsFoundOrAsFormatted) {
    testsupport::TempDir dir;
    testsupport::makeDir(dir.file("Out"));
    writeFile(dir.file("Out/00680009.hut"), "old");
    EXPECT_EQ(platform::hostPathFor("OUT\\00680009.HUT").path, "Out/00680009.hut");
    EXPECT_EQ(platform::hostPathFor("OUT\\00680009.CUT").path, "Out/00680009.CUT");
    int error = 0;
    platform::File created = platform::File::create(platform::hostPathFor("out/new.pkt"), error);
    EXPECT_TRUE(created.isOpen());
    EXPECT_TRUE(testsupport::exists(dir.file("Out/new.pkt")));
}

TEST(HostPaths, OneResolverListsADirectoryOnceAndLearnsWhatIsCreated) {
    testsupport::TempDir dir;
    testsupport::makeDir(dir.file("Out"));
    writeFile(dir.file("Out/00680009.hut"), "old");
    writeFile(dir.file("Out/00680009.HUt"), "later in name order");
    platform::NameResolver resolver;
    // No exact match exists, so the first variant in name order wins: "HUt" precedes "hut" because
    // 'H' sorts before 'h'. This call also comes before 0068000A.HUT exists, so a listing kept
    // from it lacks that name.
    EXPECT_EQ(resolver.resolveForCreate("OUT\\00680009.HUT"), "Out/00680009.HUt");
    EXPECT_EQ(resolver.resolveForCreate("out/00680009.hut"), "Out/00680009.hut"); // exact
    EXPECT_EQ(resolver.resolveForCreate("OUT\\0068000A.HUT"), "Out/0068000A.HUT");
    writeFile(dir.file("Out/0068000A.HUT"), "made by us");
    // The file was written without the resolver's knowledge. Reporting it lets the next lookup, in
    // another case, reach this file instead of returning "0068000a.hut" as a new name.
    resolver.created("Out/0068000A.HUT");
    EXPECT_EQ(resolver.resolveForCreate("OUT\\0068000a.hut"), "Out/0068000A.HUT");
}

// A soft limit below the hard one is raised to it, and what is returned is the limit now in
// force (capped at 2^20 for an unlimited one).
TEST(OpenFileLimit, RaisedToWhatTheProcessMayHold) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // With a hard limit of 64 or less, a soft limit of 64 would leave nothing to raise or would be
    // rejected by setrlimit.
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max <= 64) GTEST_SKIP();
    // The copy keeps the hard limit, since an unprivileged process that lowers it cannot raise it
    // again.
    rlimit lowered = before;
    lowered.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    std::size_t limit = platform::raiseOpenFileLimit();
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    // The cap applies to the returned number, not to the soft limit checked above: a hard limit of
    // 4096 returns 4096, one of 2097152 returns 1048576.
    const std::size_t expected = before.rlim_max == RLIM_INFINITY || before.rlim_max > (1u << 20)
                                     ? std::size_t{1} << 20
                                     : static_cast<std::size_t>(before.rlim_max);
    EXPECT_EQ(limit, expected);
    ::setrlimit(RLIMIT_NOFILE, &before);
}

} // namespace
