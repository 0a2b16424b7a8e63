// The tosser's duplicate check: the base opened at the start, a message's key looked up before
// it is distributed, the batch committed at the barrier or taken back after a failure.
#include "tosser/dupecheck.h"

#include "ftn/packet.h"
#include "platform/files.h"
#include "platform/format.h"
#include "tosser/outbound.h"
#include "tosser/tosser.h"

namespace tosser {
namespace {

// `whose` names the batch: "an interrupted run's" or "this run's".
void reportTakeBack(Tosser& t, const TakeBackResult& r, const char* whose, const char* after) {
    if (r.error != 0) {
        t.out.printErr("error taking back %s last batch: %s. errno=%d (%s)\n", whose,
                       r.failedPath.c_str(), r.error, platform::errorText(r.error).c_str());
        t.fail(EXIT_OUTPUT);
        return;
    }
    if (r.found && !r.committed && r.files > 0)
        t.out.printErr("%s last batch taken back: %d outbound packet file%s put back as they "
                       "were; its inbound packets %s\n",
                       whose, r.files, r.files == 1 ? "" : "s", after);
}

// The packed message as it arrived, for the sysop's packet of duplicates.
std::string arrivedBytes(const Tosser& t, std::string_view rawText) {
    std::string bytes;
    ftn::appendPackedHead(bytes, t.message.packed);
    bytes.append(rawText.substr(0, std::min(rawText.size(), rawText.find('\0'))));
    bytes.push_back('\0');
    return bytes;
}

void keepDuplicate(Tosser& t, std::string_view rawText) {
    PacketFileCache& files = t.outbound.files;
    // The writer's open packet is no longer the cache's current one.
    files.closeCurrent();
    t.outbound.isOpen = false;
    const std::string name = t.config.inboundPath + DUPE_PACKET_NAME;
    int error =
        files.open(name, newPacketHeader(t, t.config.myAddress.net, t.config.myAddress.node));
    if (error == 0) error = files.append(arrivedBytes(t, rawText));
    files.closeCurrent();
    if (error == 0) return;
    t.out.print("error writing outbound file '%s'. errno=%d (%s)\n", name.c_str(), error,
                platform::errorText(error).c_str());
    t.fail(EXIT_OUTPUT);
}

} // namespace

bool dupeCheckOn(const Tosser& t) {
    return t.dupes.isOpen();
}

void startDupeCheck(Tosser& t) {
    const ftn::DupeSetting& setting = t.config.dupes;
    if (setting.entries == 0) {
        // A record left while the base was on can only be judged by the base; kept, it could
        // cut packets back long after this run has written to them.
        if (platform::fileExists(UNDO_NAME) && endBatch(t.undo) == 0)
            t.out.printErr("%s is removed: without DUPEBASE an interrupted batch is not taken "
                           "back, and the mail it sent may go twice\n",
                           UNDO_NAME);
        return;
    }
    if (!ftn::openDupeBaseSaying(t.out, t.dupes, DUPE_BASE_NAME, setting.entries)) {
        t.fail(EXIT_OUTPUT);
        return;
    }
    reportTakeBack(t, takeBackLeftBatch(t.undo, t.dupes.committedTotal()), "an interrupted run's",
                   "are tossed again");
    t.tallyAtBatchStart = t.tally;
    t.outbound.files.setBatchHook([&t](const platform::HostPath& host, long start) {
        int error = noteBatchStart(t.undo, t.dupes.committedTotal(), host, start);
        if (error != 0)
            t.out.print("error writing %s. errno=%d (%s)\n", UNDO_NAME, error,
                        platform::errorText(error).c_str());
        return error;
    });
}

bool isDuplicateEcho(Tosser& t, std::string_view rawText) {
    t.echoKey = 0;
    if (!dupeCheckOn(t)) return false;
    ftn::DupeKey key = ftn::messageKey(t.scan.areaTag, t.message.packed, rawText);
    if (!t.dupes.contains(key)) {
        t.echoKey = key;
        return false;
    }
    ++t.tally.duplicates;
    const ftn::PackedMessage& m = t.message.packed;
    const bool drop = t.config.dupes.drop;
    t.out.printErr("duplicate in %s from %d/%d: \"%s\" not sent on (%s)\n", t.scan.areaTag.c_str(),
                   t.inboundHeader.origNet, t.inboundHeader.origNode, m.subject.c_str(),
                   drop ? "dropped" : DUPE_PACKET_NAME);
    if (t.logEnabled &&
        !t.log.print("DUPE: %-20s %12ld\n", t.scan.areaTag.c_str(), t.message.textLength))
        t.fail(EXIT_OUTPUT);
    if (!drop) keepDuplicate(t, rawText);
    return true;
}

void noteTossed(Tosser& t) {
    if (t.echoKey != 0) t.dupes.add(t.echoKey);
    t.echoKey = 0;
}

bool batchWritten(const Tosser& t) {
    return dupeCheckOn(t) && (t.dupes.pendingCount() > 0 || !t.undo.noted.empty());
}

bool commitBatch(Tosser& t) {
    if (!dupeCheckOn(t)) return true;
    if (int error = t.dupes.commit()) {
        t.out.print("error writing %s. errno=%d (%s)\n", DUPE_BASE_NAME, error,
                    platform::errorText(error).c_str());
        t.fail(EXIT_OUTPUT);
        // The header may have reached the file all the same: whether the batch counts is then
        // known only from the file. The record stays for the next run, which takes the batch
        // back unless the base counts it; this run neither takes it back nor deletes its
        // packets, and checks no more duplicates.
        t.dupes.close();
        return false;
    }
    return true;
}

void endCommittedBatch(Tosser& t) {
    if (!dupeCheckOn(t)) return;
    if (int error = endBatch(t.undo)) {
        t.out.print("error deleting %s. errno=%d (%s)\n", UNDO_NAME, error,
                    platform::errorText(error).c_str());
        t.fail(EXIT_OUTPUT);
    }
    t.outbound.files.startBatch();
    t.tallyAtBatchStart = t.tally;
}

void takeBackFailedBatch(Tosser& t) {
    if (!dupeCheckOn(t)) return;
    t.outbound.files.abandonAll();
    t.outbound.isOpen = false;
    t.dupes.discardPending();
    reportTakeBack(t, takeBackThisBatch(t.undo), "this run's", "stay for the next run");
    // What the batch sent on is no longer sent.
    t.tally.echomail = t.tallyAtBatchStart.echomail;
    t.tally.netmail = t.tallyAtBatchStart.netmail;
    t.tally.duplicates = t.tallyAtBatchStart.duplicates;
    t.outbound.files.startBatch();
}

} // namespace tosser
