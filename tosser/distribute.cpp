// Echomail distribution: the area's receivers join the SEEN-BY list, and every receiver that has
// not seen the message (and is not where it came from) gets a copy.
#include "tosser/distribute.h"

#include "tosser/tosser.h"

#include <algorithm>

namespace tosser {
namespace {

// Requires scan.currentArea to be a valid table index, since the subscript is not range-checked.
const EchoArea& currentArea(const Tosser& t) {
    return t.areas.echoAreaTable[static_cast<std::size_t>(t.scan.currentArea)];
}

void printList(Tosser& t, const std::vector<ftn::NodeAddress>& list) {
    for (const ftn::NodeAddress& a : list)
        t.out.print("%d/%d ", a.net, a.node);
}

} // namespace

void updateSeenBy(Tosser& t) {
    std::vector<ftn::NodeAddress>& seenBy = t.scan.seenByList;
    const auto& pool = t.areas.areaNodePool;
    // Receivers form a linked list of indices into the shared pool; an area with none starts at
    // NO_AREA_NODE and the loop body never runs.
    for (int i = currentArea(t).firstNode; i != NO_AREA_NODE;
         i = pool[static_cast<std::size_t>(i)].next) {
        const AreaNode& receiver = pool[static_cast<std::size_t>(i)];
        // distributeEchomail has no such test, so points can still get copies.
        if (receiver.net == t.config.pointNet) continue; // this system's points stay out of SEEN-BY
        if (seenBy.size() >= MAX_SEENBY) {
            t.out.print("Can't update SEEN-BY list - must recompile\n");
            seenBy.back() = {receiver.net, receiver.node};
        } else {
            seenBy.push_back({receiver.net, receiver.node});
        }
    }
    // unique drops only adjacent repeats, so equal addresses must be sorted together first: 10/2,
    // 10/1, 10/2 ends as 10/1, 10/2.
    std::sort(seenBy.begin(), seenBy.end(), ftn::addressLess);
    seenBy.erase(std::unique(seenBy.begin(), seenBy.end()), seenBy.end());
}

void distributeEchomail(Tosser& t, const std::string& text) {
    if (t.testMode) {
        t.out.print("Old SEEN-BY list:\n");
        printList(t, t.receivedSeenBy);
        t.out.print("\n\nNew SEEN-BY list:\n");
        printList(t, t.scan.seenByList);
        t.out.print("\n\n");
    }
    ftn::PackedMessageHeader& h = t.message.packed.header;
    // Changes the shared message in place, once for all copies. The origin test below therefore
    // needs receivedOrigin, as the header now names this system.
    h.origNet = t.config.myAddress.net;
    h.origNode = t.config.myAddress.node;

    const auto& pool = t.areas.areaNodePool;
    for (int i = currentArea(t).firstNode; i != NO_AREA_NODE;
         i = pool[static_cast<std::size_t>(i)].next) {
        const ftn::NodeAddress receiver{pool[static_cast<std::size_t>(i)].net,
                                        pool[static_cast<std::size_t>(i)].node};
        if (t.testMode)
            t.out.print("Examining %d/%d whether to send echomail\n", receiver.net, receiver.node);
        bool send = true;
        // Uses the list as received: updateSeenBy adds the area's receivers to scan.seenByList, so
        // testing that one would hold back nodes that never got the message.
        const auto& seen = t.receivedSeenBy;
        // This system's own address may be listed and still get a copy, unless the message came
        // from it.
        if (std::find(seen.begin(), seen.end(), receiver) != seen.end() &&
            !(receiver == t.config.myAddress)) {
            if (t.testMode) t.out.print("Not sent due to SEEN-BY already there\n");
            send = false;
        }
        if (receiver == t.message.receivedOrigin) {
            if (t.testMode) t.out.print("Not sent due to origin = dest\n");
            send = false;
        }
        if (!send) continue;
        if (t.testMode) t.out.print("Sending message\n");
        writePackedMessage(t, text, receiver.net, receiver.node, ' ');
        // Counts copies, not messages: three receivers with one already in SEEN-BY add 2.
        // takeBackFailedBatch resets this count to its value at the batch start.
        ++t.tally.echomail;
    }
}

} // namespace tosser
