// Selecting the new posts of a sub, handing each to the conversion, advancing the pointers.
#include "gateway/exportscan.h"

#include "gateway/exportbody.h"
#include "gateway/exportconv.h"
#include "gateway/gateway.h"
#include "gateway/nodeposts.h"
#include "gateway/wwivsys.h"

namespace gateway {
namespace {

// Loads the sub at currentSubSlot; false when it is not available.
bool loadCurrentSub(Gateway& g) {
    wwiv::MessageBase& base = g.exportRun.base;
    if (base.messageDir.empty() && base.dataDir.empty()) {
        base.messageDir = g.wwiv.config.messageDir();
        base.dataDir = g.wwiv.config.dataDir();
        base.keepFilesOpen =
            true; // the .DAT file of a sub, for all its posts (closed by exportSub)
    }
    const int slot = g.currentSubSlot;
    int sub = slot >= 0 && slot < static_cast<int>(ACCESSIBLE_SLOTS)
                  ? g.accessibleSubs[static_cast<std::size_t>(slot)]
                  : -1;
    if (sub < 0 || sub >= g.wwiv.subCount()) return false;
    const std::string fileName = g.wwiv.subs[static_cast<std::size_t>(sub)].fileName();
    // A sub already loaded (the same sub for the next node, or exportFrom after exportSub) was
    // checked when it was read.
    const bool readNow = base.sub.loadedSub != sub;
    if (wwiv::loadSub(base, static_cast<std::int16_t>(sub), fileName) != wwiv::StorageResult::Ok)
        return false;
    if (base.sub.loadedSub < 0) return false;
    if (readNow) {
        keepSerialAbove(g, base.sub);
        forgetGonePosts(g, base.sub);
    }
    return true;
}

} // namespace

int firstNewPost(const wwiv::SubIndex& sub, std::uint32_t lastRead) {
    for (int n = 1; n <= sub.postCount; ++n)
        if (sub.posts[static_cast<std::size_t>(n)].serial() > lastRead) return n;
    return 0;
}

bool postsWaitForNode(Gateway& g, const wwiv::SubIndex& sub, std::uint32_t lastRead, int upTo) {
    const int first = firstNewPost(sub, lastRead);
    if (first == 0) return false;
    for (int n = first; n <= upTo; ++n)
        if (!isNodePost(g, g.currentUserNumber, sub.fileName,
                        sub.posts[static_cast<std::size_t>(n)]))
            return true;
    return false;
}

void exportSub(Gateway& g, int slot) {
    const int previous = g.currentSubSlot;
    g.currentSubSlot = slot;
    if (loadCurrentSub(g)) {
        const wwiv::SubIndex& sub = g.exportRun.base.sub;
        if (int first = firstNewPost(sub, g.currentUser.lastRead(sub.loadedSub)))
            exportFrom(g, first);
    }
    g.currentSubSlot = previous;
    // Only read: a failed close loses nothing.
    wwiv::closeStorageFiles(g.exportRun.base);
}

void exportFrom(Gateway& g, int first) {
    if (!loadCurrentSub(g)) return;
    for (int n = first; n <= g.exportRun.base.sub.postCount; ++n) {
        exportPost(g, n);
        if (g.runStatus != STATUS_OK) break;
    }
}

void exportPost(Gateway& g, int number) {
    const wwiv::SubIndex& sub = g.exportRun.base.sub;
    g.exportRun.currentPost = sub.posts[static_cast<std::size_t>(number)];
    g.exportRun.currentPostNumber = number;
    const wwiv::WwivPostHeader& post = g.exportRun.currentPost;
    if (post.status() & wwiv::POST_HELD) return;
    const int subNumber = sub.loadedSub;
    if (isNodePost(g, g.currentUserNumber, sub.fileName, post)) {
        // The node's own message, imported from it: never sent back, and passed like one sent.
        if (g.traceMode) g.out.print("post %d came from this node: not sent back\n", number);
        if (post.serial() > g.currentUser.lastRead(subNumber))
            g.currentUser.setLastRead(subNumber, post.serial());
        return;
    }
    g.exportRun.currentTitle = post.title();
    if (g.wwivnetRegate) g.exportRun.currentSenderSystem = post.senderSystem();
    convertPost(g, post.text(), sub.fileName);
    if (g.runStatus != STATUS_OK) return;
    g.currentUser.setMessagesRead(g.currentUser.messagesRead() + 1);
    ++g.tally.exported;
    if (post.serial() > g.currentUser.lastRead(subNumber))
        g.currentUser.setLastRead(subNumber, post.serial());
    commitExportPacket(g);
}

} // namespace gateway
