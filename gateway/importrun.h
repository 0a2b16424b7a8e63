// The import's part of the gateway's run state: the inbound packet being read, the message
// being imported and where it goes (set afresh per message), INPUT.MSG, and the message base as
// the import writes it. Nothing of it is read by the export.
#pragma once

#include "ftn/dupes.h"
#include "ftn/packet.h"
#include "platform/files.h"
#include "wwiv/msgbase.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace gateway {

struct ImportRun {
    ftn::PacketHeader inboundHeader; // the header of the packet being read
    std::uint16_t messageType = 0;

    ftn::PackedMessage message;         // names with the dead-letter suffix once it is added
    int deadSubSlot = -1;               // slot of accessibleSubs holding deadSub; -1: none
    int area = -1;                      // index into config.gateAreas of the claiming area
    std::string text;                   // the bytes last written to INPUT.MSG
    platform::File inputMessage;        // INPUT.MSG, open while a packet is imported
    std::size_t inputMessageLength = 0; // its length
    bool textSaved = false;             // INPUT.MSG's text is posted: the file is to go

    // The message base as the import uses it: one storage state per sub, so that messages
    // alternating between subs read neither a .SUB file nor a block table again (nothing else
    // writes the message base while the gateway runs). Subs that share a file name share one.
    // Their .SUB and .DAT files stay open while a packet is imported (closeImportFiles).
    // sub: the message's sub; baseIndex: its storage state.
    std::array<wwiv::MessageBase, wwiv::MAX_SUBS> bases;
    int sub = 0;
    int baseIndex = 0;
    // The storage state of each sub, found the first time the sub takes a message; -1: not yet.
    std::array<int, wwiv::MAX_SUBS> baseOfSub = [] {
        std::array<int, wwiv::MAX_SUBS> none;
        none.fill(-1);
        return none;
    }();
    wwiv::MessageBase& base() { return bases[static_cast<std::size_t>(baseIndex)]; }
    // Bit n set: the blocks no post reaches were freed in this run in storage state n's files.
    std::uint32_t blocksReclaimed = 0;

    // The message drive's free space as last asked, and how many more messages may go on that
    // answer (see freeKilobytesForMessage).
    float freeKilobytes = 0;
    int freeSpaceChecks = 0;

    // DUPEBASE: the echomail posted before, and the key of the message being imported (0 for
    // netmail, or without a base).
    ftn::DupeBase dupes;
    ftn::DupeKey messageKey = 0;
};

} // namespace gateway
