// The tosser's duplicate check (DUPEBASE in TIDEMESH.CFG): echomail already tossed is neither
// distributed nor written for the BBS again. The base commits a batch of inbound packets at the
// durability barrier, after the mail they produced is on the disk and before the packets are
// deleted; a batch that ends without its commit is taken back (tosser/tossundo), so a rerun
// sends each of its messages exactly once.
#pragma once

#include <string_view>

namespace tosser {

struct Tosser;

// The base's file beside TIDEMESH.CFG, and the packet in INPATH that keeps duplicates for the
// sysop (unless DUPEBASE says DROP).
constexpr const char* DUPE_BASE_NAME = "TIDEMESH.DPB";
constexpr const char* DUPE_PACKET_NAME = "DUPES.DUP";

// At the start of a run, once the outbound is locked: opens the base, and takes back the batch a
// run stopped before its commit left. Without DUPEBASE it does nothing.
void startDupeCheck(Tosser& tosser);
bool dupeCheckOn(const Tosser& tosser);

// For echomail of a known echo, before it is distributed: true when it is a duplicate, which is
// then counted, said on standard error, logged with -L and kept (or dropped). `rawText` is the
// text as read from the packet. Otherwise its key waits for noteTossed.
bool isDuplicateEcho(Tosser& tosser, std::string_view rawText);
// The message whose key isDuplicateEcho took was distributed: the key joins the batch.
void noteTossed(Tosser& tosser);

// Whether the batch wrote anything or holds keys, so that it has something to commit.
bool batchWritten(const Tosser& tosser);
// The barrier's commit, after the output is on the disk and before the batch's inbound packets
// are deleted. False (status 3, with a message) when the base could not be written: the packets
// then stay and the batch is taken back by the next run.
bool commitBatch(Tosser& tosser);
// After the batch's packets were deleted: the next batch begins.
void endCommittedBatch(Tosser& tosser);
// The run stopped for a cause outside its packets (a full disk, a write error): everything the
// batch wrote is taken back, so the packets, which stay as .PKT, are tossed whole by the next
// run.
void takeBackFailedBatch(Tosser& tosser);

} // namespace tosser
