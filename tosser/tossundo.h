// The undo record of a batch, "TIDEMESH.UND" beside TIDEMESH.CFG, kept while the duplicate base
// is on. Before a batch of inbound packets puts its first bytes into an outbound packet file, the
// record notes where the file's batch begins. A batch that ends without its commit (a kill, a
// full disk) is taken back: each file is cut back to where its batch began, so that tossing the
// batch's packets again sends every message exactly once, neither twice (the base does not yet
// hold them) nor never.
//
// The record's first line names the number of entries the duplicate base had committed when the
// batch began. A base that counts more has committed the batch: the record is then only removed.
#pragma once

#include "platform/files.h"
#include "platform/paths.h"

#include <cstdint>
#include <string>

namespace tosser {

constexpr const char* UNDO_NAME = "TIDEMESH.UND";

struct TossUndo {
    platform::File file; // open once the batch has noted a file
    int files = 0;       // files noted in this batch
};

// Notes that `host` receives bytes of this batch from offset `start` on (-1: the batch created
// it). `baseTotal` goes into the record's first line. Returns 0 or errno.
int noteBatchStart(TossUndo& undo, std::uint64_t baseTotal, const platform::HostPath& host,
                   long start);

// The batch is committed (or taken back): the record goes. Returns 0 or errno.
int endBatch(TossUndo& undo);

struct TakeBackResult {
    bool found = false;     // a record was there
    bool committed = false; // its batch was committed: nothing was cut
    int files = 0;          // files cut back or removed
    int error = 0;          // the first failure, with its path
    std::string failedPath;
};

// Reads the record left by a batch and, unless the base committed it (`baseTotal` is above the
// record's), puts every noted file back as it was when the batch began. The record is removed
// when that succeeded.
TakeBackResult takeBackBatch(TossUndo& undo, std::uint64_t baseTotal);

} // namespace tosser
