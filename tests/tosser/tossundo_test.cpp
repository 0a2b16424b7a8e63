// The undo record of a batch: what a stopped run left is put back unless the base committed it,
// a torn last line is no file, and a failed note stops the batch from noting (and so writing)
// more.
#include "tosser/tossundo.h"

#include "platform/faults.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

const std::string kHeader(58, 'h');
const std::string kMessage = "message";
const std::string kMarker("\0\0", 2);

TEST(TossUndo, ALeftRecordPutsTheFilesBackUnlessTheBaseCommittedIt) {
    TempDir dir; // the record lives in the current directory
    for (std::uint64_t baseTotal : {5u, 6u}) {
        SCOPED_TRACE(baseTotal);
        writeFile("OLD.PKT", kHeader + kMessage + "batch message" + kMarker);
        writeFile("NEW.PKT", kHeader + "batch message" + kMarker);
        writeFile("SHORT.PKT", "x"); // shorter than its start: someone else's now
        writeFile(tosser::UNDO_NAME, "TIDEMESH UNDO 1 5\n65 " + dir.file("OLD.PKT") + "\n-1 " +
                                         dir.file("NEW.PKT") + "\n65 " + dir.file("SHORT.PKT") +
                                         "\n-1 " + dir.file("TORN.PKT"));
        writeFile("TORN.PKT", kHeader + kMarker); // its line has no end: it was not written
        tosser::TossUndo undo;
        tosser::TakeBackResult r = tosser::takeBackLeftBatch(undo, baseTotal);
        EXPECT_EQ(r.error, 0) << r.failedPath;
        EXPECT_TRUE(r.found);
        EXPECT_FALSE(exists(tosser::UNDO_NAME));
        EXPECT_EQ(readFile("SHORT.PKT"), "x");
        EXPECT_EQ(readFile("TORN.PKT"), kHeader + kMarker);
        if (baseTotal == 5) { // not committed: as before the batch
            EXPECT_FALSE(r.committed);
            EXPECT_EQ(r.files, 3);
            EXPECT_EQ(readFile("OLD.PKT"), kHeader + kMessage + kMarker);
            EXPECT_FALSE(exists("NEW.PKT"));
        } else {
            EXPECT_TRUE(r.committed);
            EXPECT_EQ(r.files, 0);
            EXPECT_EQ(readFile("OLD.PKT"), kHeader + kMessage + "batch message" + kMarker);
            EXPECT_TRUE(exists("NEW.PKT"));
        }
    }
}

TEST(TossUndo, AFailedNoteStopsTheBatchAndItsOwnTakeBackUsesWhatItNoted) {
    TempDir dir;
    tosser::TossUndo undo;
    writeFile("A.PKT", kHeader + kMessage + kMarker);
    ASSERT_EQ(tosser::noteBatchStart(undo, 3, {dir.file("A.PKT")}, 65), 0);
    platform::injectFault({platform::FaultOp::Write, 1, EIO, tosser::UNDO_NAME, -1});
    EXPECT_EQ(tosser::noteBatchStart(undo, 3, {dir.file("B.PKT")}, -1), EIO);
    platform::clearFaults();
    // Once broken, no more notes: a record missing a line would leave that file as it is.
    EXPECT_EQ(tosser::noteBatchStart(undo, 3, {dir.file("C.PKT")}, -1), EIO);
    writeFile("A.PKT", kHeader + kMessage + "more" + kMarker);
    tosser::TakeBackResult r = tosser::takeBackThisBatch(undo);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.files, 1);
    EXPECT_EQ(readFile("A.PKT"), kHeader + kMessage + kMarker);
    EXPECT_FALSE(exists(tosser::UNDO_NAME));
    // The next batch notes again.
    EXPECT_EQ(tosser::noteBatchStart(undo, 3, {dir.file("C.PKT")}, -1), 0);
    EXPECT_EQ(readFile(tosser::UNDO_NAME), "TIDEMESH UNDO 1 3\n-1 " + dir.file("C.PKT") + "\n");
    EXPECT_EQ(tosser::endBatch(undo), 0);
}

} // namespace
