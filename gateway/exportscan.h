// The export scan: the posts of a sub that the logged-in node's user has not read yet are
// converted one by one into the node's outbound packet, and the user's pointers follow.
#pragma once

namespace gateway {

struct Gateway;

// Exports what currentUser has not read yet in the sub at `slot` of accessibleSubs.
void exportSub(Gateway& g, int slot);
// Exports the loaded sub's posts from number `first` to its last.
void exportFrom(Gateway& g, int first);
// Converts post `number` of the loaded sub and advances the user's pointers past it.
void exportPost(Gateway& g, int number);

} // namespace gateway
