// The archiving journal, "TIDEMESH.JNL" beside TIDEMESH.CFG (not in the outbound, which the
// mailer reads). Every packet handed to the archiver gets a line before it is renamed to its
// temporary name, and the line is marked done once the bundle is announced. So the next run
// finds what a run killed while finishing left half done, and no temporary name is given twice
// for a bundle that may still hold an entry of that name (the archiver would replace it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tosser {

constexpr const char* JOURNAL_NAME = "TIDEMESH.JNL";
constexpr const char* JOURNAL_TEMP_NAME = "TIDEMESH.JN$";

// One packet on its way into a bundle. Paths are host paths, so a line means the same files
// whatever the current directory or the configuration of a later run.
struct JournalEntry {
    bool done = false;      // announced, or given back under its own name
    bool newBundle = false; // the bundle did not exist before this packet (while pending)
    std::int16_t net = 0;
    std::int16_t node = 0;
    int method = 0;
    std::string temp;   // the packet under its temporary name
    std::string packet; // the packet under its own name
    std::string bundle; // the bundle it goes into
};

struct BundleJournal {
    std::vector<JournalEntry> entries;
};

// Reads the journal; a missing file is an empty journal. False with `error` when it exists but
// cannot be read. Lines that do not parse are dropped.
bool loadJournal(BundleJournal& journal, int& error);
// Writes the journal whole: to JOURNAL_TEMP_NAME, synced, then renamed over JOURNAL_NAME and
// its directory synced, so that it is on the disk before the packet it names is renamed.
// Returns 0 or errno (the old journal then stays as it was).
int saveJournal(const BundleJournal& journal);
// Drops the done entries whose bundle is gone (the mailer sent it, and its names with it).
// True when something was dropped.
bool pruneJournal(BundleJournal& journal);

// The temporary packet name "%02d%02d%02d%02d.pkt" of the time `from`, or of the first later
// second whose name is neither `lastGiven`, nor used by the journal for `bundle`, nor taken by a
// file in `outboundPath`.
std::string freeTemporaryName(const BundleJournal& journal, const std::string& bundle,
                              const std::string& outboundPath, std::int64_t from,
                              const std::string& lastGiven);

} // namespace tosser
