// The export of a sub's new posts to the logged-in node.
#pragma once

namespace gateway {

struct Gateway;

// Exports what currentUser has not read yet in the sub at `slot` of accessibleSubs.
void exportSub(Gateway& g, int slot);

} // namespace gateway
