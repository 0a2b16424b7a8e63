// Selecting the new posts of a sub, handing each to the conversion, advancing the pointers.
#include "gateway/exportscan.h"

#include "gateway/exportbody.h"
#include "gateway/exportconv.h"
#include "gateway/gateway.h"

namespace gateway {
namespace {

// Loads the sub at currentSubSlot; false when it is not available.
bool loadCurrentSub(Gateway& g) {
    wwiv::MessageBase& base = g.exportBase;
    // The directories are filled in when both are still empty, so later calls keep them.
    if (base.messageDir.empty() && base.dataDir.empty()) {
        base.messageDir = g.wwiv.config.messageDir();
        base.dataDir = g.wwiv.config.dataDir();
    }
    const int slot = g.currentSubSlot;
    // A slot out of range becomes -1 and is rejected by the same test as a slot that holds no sub.
    int sub = slot >= 0 && slot < static_cast<int>(ACCESSIBLE_SLOTS)
                  ? g.accessibleSubs[static_cast<std::size_t>(slot)]
                  : -1;
    if (sub < 0 || sub >= g.wwiv.subCount()) return false;
    const std::string fileName = g.wwiv.subs[static_cast<std::size_t>(sub)].fileName();
    if (wwiv::loadSub(base, static_cast<std::int16_t>(sub), fileName) != wwiv::StorageResult::Ok)
        return false;
    return base.sub.loadedSub >= 0;
}

} // namespace

void exportSub(Gateway& g, int slot) {
    const int previous = g.currentSubSlot;
    g.currentSubSlot = slot;
    if (loadCurrentSub(g)) {
        const wwiv::SubIndex& sub = g.exportBase.sub;
        const std::uint32_t lastRead = g.currentUser.lastRead(sub.loadedSub);
        // Post numbers start at 1 and include postCount; entry 0 is not a post here.
        for (int n = 1; n <= sub.postCount; ++n) {
            // With lastRead 40 and serials 38, 41, 45 the export starts at post 2. exportFrom then
            // handles all the rest, hence the break.
            if (sub.posts[static_cast<std::size_t>(n)].serial() > lastRead) {
                exportFrom(g, n);
                break;
            }
        }
    }
    g.currentSubSlot = previous;
    g.exportBlockFile.close();
}

void exportFrom(Gateway& g, int first) {
    if (!loadCurrentSub(g)) return;
    for (int n = first; n <= g.exportBase.sub.postCount; ++n) {
        exportPost(g, n);
        // Stopping at the first failure keeps later posts from moving the pointers past the one
        // that failed.
        if (g.runStatus != STATUS_OK) break;
    }
}

void exportPost(Gateway& g, int number) {
    const wwiv::SubIndex& sub = g.exportBase.sub;
    g.currentPost = sub.posts[static_cast<std::size_t>(number)];
    g.currentPostNumber = number;
    const wwiv::WwivPostHeader& post = g.currentPost;
    // A held post leaves before the counters, so it does not move them itself.
    if (post.status() & wwiv::POST_HELD) return;
    g.currentTitle = post.title();
    if (g.wwivnetRegate) g.currentSenderSystem = post.senderSystem();
    const int subNumber = sub.loadedSub;
    convertPost(g, post.text(), sub.fileName);
    // On failure the post stays unread. Posts marked NOECHO or without a text leave the status
    // alone and are counted.
    if (g.runStatus != STATUS_OK) return;
    g.currentUser.setMessagesRead(g.currentUser.messagesRead() + 1);
    // The pointer only moves forward; a lower serial leaves it as it is.
    if (post.serial() > g.currentUser.lastRead(subNumber))
        g.currentUser.setLastRead(subNumber, post.serial());
    // This must follow the pointer updates, because a write error puts the pointers back to what
    // the disk holds. The result can be ignored, as exportFrom checks the run status.
    commitExportPacket(g);
}

} // namespace gateway
