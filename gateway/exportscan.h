// The export scan: the posts of a sub that the logged-in node's user has not read yet are
// converted one by one into the node's outbound packet, and the user's pointers follow.
#pragma once

#include "wwiv/msgbase.h"

#include <cstdint>

namespace gateway {

struct Gateway;

// The post the export of `sub` starts at for a last-read serial: the first whose serial is
// greater (unsigned); 0 when there is none. Every post from there to the end is looked at.
int firstNewPost(const wwiv::SubIndex& sub, std::uint32_t lastRead);
// Whether an export for the logged-in node's user, whose pointer is at `lastRead`, would look at
// a post among posts 1 to `upTo` of `sub` that did not come from that node: a local post (held
// back by WWIV or not) that raising the pointer past it would keep from the node for good.
bool postsWaitForNode(Gateway& g, const wwiv::SubIndex& sub, std::uint32_t lastRead, int upTo);

// Exports what currentUser has not read yet in the sub at `slot` of accessibleSubs.
void exportSub(Gateway& g, int slot);
// Exports the loaded sub's posts from number `first` to its last.
void exportFrom(Gateway& g, int first);
// Converts post `number` of the loaded sub and advances the user's pointers past it.
void exportPost(Gateway& g, int number);

} // namespace gateway
