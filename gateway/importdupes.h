// The import's duplicate check (DUPEBASE in the gateway configuration): an echomail message is
// not posted twice into one sub, as it would be when a packet is imported again after a failed
// delete or a kill, or a .BAD packet is renamed back. A message counts as posted once its post
// is in the sub and QUAYMARK.IMP records it with its key (gateway/nodeposts); the base, beside
// the configuration, remembers it after the post has left the sub, and takes the keys of a
// packet at its durability barrier.
#pragma once

#include <string>
#include <string_view>

namespace gateway {

struct Gateway;

constexpr const char* IMPORT_DUPE_BASE_NAME = "QUAYMARK.DPB";

// Before the first packet: opens the base. Without DUPEBASE nothing happens.
void openImportDupes(Gateway& g);
bool importDupesOn(const Gateway& g);

// The key of the message being imported: `echoTag` from its AREA line (empty for netmail, which
// is never a duplicate), `rawText` its text as the packet holds it.
void takeMessageKey(Gateway& g, std::string_view echoTag, std::string_view rawText);

// Once the message's sub is known and read: true when the message was posted to it before; the
// message is then said on standard error and counted, and not posted.
bool isDuplicatePost(Gateway& g, const std::string& subFileName);
// The message was posted: its key joins the base at the packet's barrier.
void notePosted(Gateway& g);
// The key QUAYMARK.IMP records with the post (0 without a base).
unsigned long long postKey(const Gateway& g);

// The packet's barrier, after its posts are on the disk: false (status 2, said) when the base
// could not be written; the packet then stays, and QUAYMARK.IMP still keeps its posts from
// being made twice.
bool commitImportDupes(Gateway& g);

// With a base, a packet whose import stopped for a cause outside it (a full disk, a missing
// directory, a sub that cannot be posted to) stays in place to be imported again.
bool packetStaysForRetry(const Gateway& g);

} // namespace gateway
