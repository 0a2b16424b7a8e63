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
#include <utility>
#include <vector>

namespace tosser {

constexpr const char* UNDO_NAME = "TIDEMESH.UND";

struct TossUndo {
    platform::File file; // open once the batch has noted a file
    // What this batch noted, as the record holds it: a run takes its own batch back from here.
    std::vector<std::pair<platform::HostPath, long>> noted;
    bool broken = false; // a note could not be written: the batch notes (and so writes) no more
};

// Notes that `host` receives bytes of this batch from offset `start` on (-1: the batch creates
// it). `baseTotal` goes into the record's first line. Returns 0 or errno; after a failure every
// later note of the batch fails too, since a record missing a line would not put that file
// back.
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

// At the start of a run: reads the record a stopped run left and, unless the base committed its
// batch (`baseTotal` is above the record's), puts every noted file back as it was when the batch
// began. The record is removed when that succeeded.
TakeBackResult takeBackLeftBatch(TossUndo& undo, std::uint64_t baseTotal);
// Puts back every file this run's batch noted, and removes the record.
TakeBackResult takeBackThisBatch(TossUndo& undo);

} // namespace tosser
