// The import's duplicate check: the base opened before the first packet, a message's key taken
// from its raw text, looked up in the sub it goes to, and committed at the packet's barrier.
#include "gateway/importdupes.h"

#include "gateway/gateway.h"
#include "gateway/nodeposts.h"
#include "platform/format.h"

namespace gateway {

bool importDupesOn(const Gateway& g) {
    return g.importRun.dupes.isOpen();
}

void openImportDupes(Gateway& g) {
    const ftn::DupeSetting& setting = g.config.dupes;
    // An entry count of 0 turns the check off; a base already open is kept, so a repeated call
    // changes nothing.
    if (setting.entries == 0 || importDupesOn(g)) return;
    if (!ftn::openDupeBaseSaying(g.out, g.importRun.dupes, IMPORT_DUPE_BASE_NAME, setting.entries))
        g.fail(STATUS_SPACE);
}

void takeMessageKey(Gateway& g, std::string_view echoTag, std::string_view rawText) {
    // Cleared before the early return, so netmail cannot inherit the previous message's key.
    g.importRun.messageKey = 0;
    if (!importDupesOn(g) || echoTag.empty()) return;
    g.importRun.messageKey = ftn::messageKey(echoTag, g.importRun.message, rawText);
}

bool isDuplicatePost(Gateway& g, const std::string& subFileName) {
    ftn::DupeKey& key = g.importRun.messageKey;
    if (key == 0) return false;
    // `key` is a reference: the value tied to this sub replaces the one from takeMessageKey, and
    // postKey and notePosted then use it. A second call for the same message would start from the
    // changed key.
    key = ftn::keyInPlace(key, subFileName);
    // Either record is enough; the sub's posts are searched only when the base lacks the key.
    if (!g.importRun.dupes.contains(key) && !postedWithKey(g, subFileName, key)) return false;
    ++g.tally.duplicates;
    const ftn::PackedMessage& m = g.importRun.message;
    g.out.printErr("duplicate in %s from %d/%d: \"%s\" not posted (already in %s)\n",
                   g.currentAreaTag.c_str(), m.header.origNet, m.header.origNode, m.subject.c_str(),
                   subFileName.c_str());
    // With 0 here, notePosted would add nothing for this message.
    key = 0;
    return true;
}

void notePosted(Gateway& g) {
    if (g.importRun.messageKey != 0) g.importRun.dupes.add(g.importRun.messageKey);
    g.importRun.messageKey = 0;
}

unsigned long long postKey(const Gateway& g) {
    return g.importRun.messageKey;
}

bool commitImportDupes(Gateway& g) {
    if (!importDupesOn(g)) return true;
    if (int error = g.importRun.dupes.commit()) {
        g.out.printErr("error writing %s. errno=%d (%s)\n", IMPORT_DUPE_BASE_NAME, error,
                       platform::errorText(error).c_str());
        g.fail(STATUS_SPACE);
        return false;
    }
    return true;
}

bool packetStaysForRetry(const Gateway& g) {
    // These two statuses exclude a retry: a text beyond IMPORT_TEXT_LIMIT, for instance, would
    // fail again on every import.
    return importDupesOn(g) && g.runStatus != STATUS_BAD_TYPE && g.runStatus != STATUS_TEXT_SIZE;
}

} // namespace gateway
