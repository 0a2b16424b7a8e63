// The export's part of the gateway's run state: the storage state it reads the subs through
// (the loaded sub, the block table of one .DAT file), the post being converted and where its
// message goes, the texts converted so far, and the node's open outbound packet. Nothing of it
// is read by the import.
#pragma once

#include "gateway/exportbody.h"
#include "gateway/exportconv.h"
#include "gateway/nodeuser.h"
#include "wwiv/msgbase.h"
#include "wwiv/records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gateway {

struct ExportRun {
    wwiv::MessageBase base;
    std::string currentOrigin;             // the origin line's text for the sub being exported
    wwiv::WwivPostHeader currentPost;      // copy of the post's record
    std::string currentTitle;              // becomes the message's subject
    std::uint16_t currentSenderSystem = 0; // WWIVnet system of the post (with -W), for its origin
    NodeUser destinationEntry;             // the final destination: header address, SEEN-BY text
    NodeUser routeEntry;                   // the node whose packet receives the message
    // Post texts already converted in this run, by sub number and post number.
    std::vector<std::vector<ConvertedText>> convertedTexts;
    std::size_t convertedBytes = 0;
    ConvertedText scratchText; // a text converted when the store is full
    int currentPostNumber = 0; // the post's number in the loaded sub
    // The user record as far as the outbound packet on disk holds the posts it counts: taken
    // whenever the packet's bytes were written, put back when a write fails, so the last-read
    // pointers never pass a post that did not reach the disk.
    wwiv::WwivUser durableUser;
    OutboundPacket outboundPacket; // the node's open outbound packet, if any
};

} // namespace gateway
