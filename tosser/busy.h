// Busy flags of the Binkley-style outbound: before the run changes any file of a node in the
// outbound (its packet, LIMIT slice or flow file) it creates the node's ".bsy" flag exclusively,
// as the mailer does while it is in session with the node, and removes it at the end of the
// run. While the mailer holds a node's flag (or its ".csy" flag, calling the node) the run waits
// for it a bounded time; if the flag stays, the node's mail of this run is "parked": written to
// files of the node whose names no mailer sends (the extension's middle letter is '$': 00680009.H$T
// for 00680009.HUT, 00680009.L$0 for 00680009.LM0, 00680009.H$O for 00680009.HLO). A later run that
// gets the flag appends the parked mail to the node's own files and deletes the parked ones, so
// nothing is lost or sent twice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tosser {

struct Tosser;

struct BusyFlags {
    enum class State {
        Held,     // this run created the node's flag
        Parked,   // the mailer holds it: the node's files are not touched in this run
        Unflagged // the flag could not be created for another reason; the files are written
    };
    // By node: net in the high 16 bits, node in the low (asked once per packet opened).
    std::unordered_map<std::uint32_t, State> nodes;
    // A run turns the flags on (runTosser); a run state built for one operation has none.
    bool enabled = false;
    // Flags are made and looked for under their exact (lower-case) host names, as binkd writes
    // them, so that thousands of nodes cost no directory search each; only a node whose flag was
    // found at the start of the run in another case (a DOS-style mailer's) is looked up without
    // regard to case.
    bool prepared = false;
    bool exactNames = false;  // the outbound directory was found: outboundHost holds it
    std::string outboundHost; // as the host names it, with a '/' at its end (empty: here)
    std::unordered_set<std::uint32_t> otherCaseNodes;
};

// Makes sure the run may change the outbound files of net/node: takes its busy flag, waiting up
// to BUSYWAIT seconds when the mailer holds it. False when the node's mail must be parked. The
// answer for a node stays the same for the whole run.
bool claimNode(Tosser& tosser, std::int16_t net, std::int16_t node);
// The name under which a file of a busy node waits: the extension's second character is '$'.
std::string parkedName(std::string_view name);
// The node's own file name for a parked name (the inverse of parkedName); empty when `name`
// is not a parked name.
std::string unparkedName(std::string_view name);
// At the start of a run (with the run lock held): removes the flags a killed run of tidemesh
// left, and moves the parked mail of every node that is free now into its own files.
void recoverOutbound(Tosser& tosser);
// Removes every flag this run holds.
void releaseNodes(Tosser& tosser);

} // namespace tosser
