// Outbound finishing: after the inbound loop, every ARCmail node that received mail in this run
// has its packets renamed to a temporary name, handed to its archiver (an ARCTEXT command) and
// the bundle announced, by a "^" line in its Binkley-style flow file or by a FrontDoor stored
// message. Paths handed to the archiver and the mailer are absolute host paths.
//
// The archiving journal (bundlejournal.h) records each packet before it is renamed and marks it
// done once its bundle is announced. A run that was killed on the way leaves pending lines; the
// next run first completes each of them (archives a temporary packet still there, announces the
// bundle), so the mail goes out once or more, never zero times.
#include "tosser/finish.h"

#include "ftn/naming.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tosser/bundlejournal.h"
#include "tosser/busy.h"
#include "tosser/external.h"
#include "tosser/frontdoor.h"
#include "tosser/tosser.h"

#include <cctype>

namespace tosser {
namespace {

// What the finishing loop carries from packet to packet.
struct FinishRun {
    std::string lastTempName; // the temporary name given last, never given twice
    BundleJournal journal;
};

// One packet on its way into its node's bundle.
struct PacketJob {
    std::int16_t net = 0;
    std::int16_t node = 0;
    int method = 0;
    std::string packet; // as found: OUTPATH + name
    platform::HostPath packetHost;
    std::string temp; // OUTPATH + temporary name
    platform::HostPath tempHost;
    std::string bundle;     // as built: ARCPATH + name
    std::string bundleHost; // absolute host path of the bundle
};

bool hasLimitEntry(const Tosser& t, std::int16_t net, std::int16_t node) {
    for (const LimitEntry& limit : t.config.limitTable) {
        if (limit.net == net && limit.node == node) return true;
    }
    return false;
}

// Writes the journal; a journal that cannot be written stops the archiving (exit status 3),
// since a later run could then not find what this one leaves half done.
bool saveJournalOrFail(Tosser& t, const FinishRun& run) {
    int error = saveJournal(run.journal);
    if (error == 0) return true;
    t.out.printErr("error writing %s. errno=%d (%s); packets not archived\n", JOURNAL_NAME, error,
                   platform::errorText(error).c_str());
    t.fail(EXIT_OUTPUT);
    return false;
}

// Marks the journal line of `temp` done (or drops it when `drop`) and writes the journal.
void settleJournal(Tosser& t, FinishRun& run, const std::string& temp, bool drop) {
    auto& entries = run.journal.entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->temp != temp || it->done) continue;
        if (drop)
            entries.erase(it);
        else
            it->done = true;
        break;
    }
    saveJournalOrFail(t, run);
}

bool isWordSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// True when a whitespace-separated word of the flow file equals `line`.
bool flowFileLists(Tosser& t, const std::string& content, const std::string& line) {
    std::size_t pos = 0;
    while (pos < content.size()) {
        while (pos < content.size() && isWordSpace(content[pos]))
            ++pos;
        std::size_t end = pos;
        while (end < content.size() && !isWordSpace(content[end]))
            ++end;
        if (end == pos) break;
        std::string word = content.substr(pos, end - pos);
        if (t.testMode) t.out.print("Comparing attach: '%s' :: '%s'\n", word.c_str(), line.c_str());
        if (word == line) return true;
        pos = end;
    }
    return false;
}

// Adds "^" + bundle to the node's flow file unless it is listed already. False when the flow
// file could not be written (exit status 3): finishing then ends at once.
bool announceBinkley(Tosser& t, const PacketJob& job, char letter) {
    if (t.testMode) t.out.print("-----------> Binkley-Compatible\n");
    std::string flow = ftn::flowFileName(t.config.outboundPath, job.net, job.node, letter);
    std::string line = "^" + job.bundleHost;
    std::string content;
    int error = 0;
    if (platform::readWholeFile(flow, content, error) && flowFileLists(t, content, line))
        return true;

    if (t.testMode) t.out.print("Opening file-attach file: %s\n", flow.c_str());
    platform::TextFile file = platform::TextFile::openAppend(flow, error);
    if (!file.isOpen()) {
        t.out.print("error opening attach file '%s'. errno=%d\n", flow.c_str(), error);
        t.fail(EXIT_OUTPUT);
        return false;
    }
    // A last line without its line end (an edited file) must not run into ours.
    bool written = true;
    if (!content.empty() && content.back() != '\n' && content.back() != '\r')
        written = file.write("\n");
    written = written && file.print("%s\n", line.c_str());
    error = file.error();
    if (!file.close() && written) {
        written = false;
        error = file.error();
    }
    if (!written) {
        t.out.print("error writing attach file '%s'. errno=%d (%s)\n", flow.c_str(), error,
                    platform::errorText(error).c_str());
        t.fail(EXIT_OUTPUT);
        return false;
    }
    return true;
}

// Puts the packet back under its own name. Returns where it is now: its own name, the
// temporary name (when even that rename failed), or empty when it is gone.
std::string restorePacket(const PacketJob& job) {
    if (platform::renameFile(job.tempHost, job.packetHost) == 0) return job.packet;
    return platform::fileExists(job.tempHost.path) ? job.temp : std::string{};
}

// The archiver ended with an error or could not be started: the packet goes back under its own
// name for the next run, a bundle that only this failed command made is removed (so that the
// next run makes and announces it afresh), and the status becomes 3. True when the packet is
// gone (the archiver took it), so its bundle must still be announced.
bool handleArchiverFailure(Tosser& t, const PacketJob& job, bool bundleExisted, int status,
                           int startError) {
    t.fail(EXIT_OUTPUT);
    std::string where = restorePacket(job);
    if (where == job.packet && !bundleExisted) platform::deleteFile(job.bundle);
    std::string kept = where.empty() ? "kept in " + job.bundle : "kept as " + where;
    if (status < 0)
        t.out.print("archiver could not be started (errno=%d: %s) for %s; packet %s\n", startError,
                    platform::errorText(startError).c_str(), job.packet.c_str(), kept.c_str());
    else
        t.out.print("archiver failed with status %d for %s; packet %s\n", status,
                    job.packet.c_str(), kept.c_str());
    return where.empty();
}

// Runs the archiver of the job's method on its temporary packet. True when the packet went
// into the bundle (or is gone, so that the bundle must be announced anyway); otherwise the
// packet is back under its own name or still under its temporary one, with its message.
bool runArchiver(Tosser& t, const PacketJob& job, bool bundleExisted) {
    const std::string& pattern = t.config.arcTextTable[job.method];
    if (t.testMode) t.out.print("\nARChiver pattern is:\n'%s'\n", pattern.c_str());
    if (t.testMode) t.out.print("-----------> ARC_find == %d\n", bundleExisted ? 0 : -1);
    int startError = 0;
    int status = -1;
    std::string tempHost = platform::absoluteHostPath(job.temp, startError);
    if (startError == 0) {
        std::string command = expandArchiverPattern(pattern, job.bundleHost, tempHost);
        if (t.testMode) t.out.print("\nrunning ARChiver with\n'%s'\n", command.c_str());
        t.out.flush();
        status = runExternal(command, true, &startError);
    }
    return status == 0 || handleArchiverFailure(t, job, bundleExisted, status, startError);
}

// Tells the mailer about the job's bundle: a flow-file line, or for FrontDoor the message
// stored for a new bundle (`message`, empty when the bundle was not new). False when finishing
// must end at once.
bool announceBundle(Tosser& t, const PacketJob& job, const std::string& message) {
    if (t.config.frontDoorPath.empty()) {
        char letter = ftn::flowLetter(lookupFlavour(t, job.net, job.node));
        return announceBinkley(t, job, letter);
    }
    if (t.testMode) {
        t.out.print("-----------> FrontDoor-Compatible\n");
        if (!message.empty()) {
            t.out.print("-----------> Making new MSG file\n");
            t.out.print("-----------> MSG file = %s\n", message.c_str());
        }
    }
    return true;
}

// Stores the FrontDoor message of a new bundle. False (with its message) when it cannot.
bool postMessageFor(Tosser& t, const PacketJob& job, std::string& message) {
    char letter = ftn::flowLetter(lookupFlavour(t, job.net, job.node));
    return postFrontDoorMessage(t, job.bundleHost, {job.net, job.node}, letter, message);
}

// The journal line of a job whose packet is about to get its temporary name. False (with its
// message, status 3) when its paths cannot be made absolute.
bool journalEntry(Tosser& t, const PacketJob& job, JournalEntry& e) {
    e.net = job.net;
    e.node = job.node;
    e.method = job.method;
    int error = 0;
    e.temp = platform::absoluteHostPath(job.tempHost.path, error);
    if (error == 0) e.packet = platform::absoluteHostPath(job.packetHost.path, error);
    e.bundle = job.bundleHost;
    if (error == 0) return true;
    t.out.printErr("cannot make %s an absolute path (errno=%d: %s); packets for %d/%d not "
                   "archived\n",
                   job.packet.c_str(), error, platform::errorText(error).c_str(), job.net,
                   job.node);
    t.fail(EXIT_OUTPUT);
    return false;
}

// Archives one packet and announces its bundle. False when finishing must end at once.
bool archivePacket(Tosser& t, FinishRun& run, PacketJob& job) {
    bool frontDoor = !t.config.frontDoorPath.empty();
    if (frontDoor && job.bundleHost.size() > FRONTDOOR_SUBJECT_FIT) {
        t.out.print("bundle path %s is longer than %d characters for the FrontDoor message; "
                    "packets for %d/%d not archived\n",
                    job.bundleHost.c_str(), static_cast<int>(FRONTDOOR_SUBJECT_FIT), job.net,
                    job.node);
        t.fail(EXIT_CONFIG);
        return true;
    }

    // The archiver would block on a FIFO or fail on a directory under the bundle's name: the
    // packet stays a packet, which the mailer sends as it is.
    if (platform::isSpecialFile(job.bundleHost)) {
        t.out.print("bundle %s is not a regular file; packets for %d/%d not archived\n",
                    job.bundle.c_str(), job.net, job.node);
        t.fail(EXIT_OUTPUT);
        return true;
    }

    std::string tempName = freeTemporaryName(run.journal, job.bundleHost, t.config.outboundPath,
                                             platform::now(), run.lastTempName);
    run.lastTempName = tempName;
    job.temp = t.config.outboundPath + tempName;
    job.tempHost = platform::siblingPath(job.packetHost, tempName);
    // The journal knows the packet before it leaves its own name.
    bool bundleExisted = platform::fileExists(job.bundleHost);
    JournalEntry entry;
    if (!journalEntry(t, job, entry)) return false;
    entry.newBundle = !bundleExisted;
    run.journal.entries.push_back(entry);
    if (!saveJournalOrFail(t, run)) {
        run.journal.entries.pop_back();
        return false;
    }
    if (t.testMode)
        t.out.print("-------Renaming %s to %s--------\n", job.packet.c_str(), job.temp.c_str());
    if (int error = platform::renameFile(job.packetHost, job.tempHost)) {
        t.out.print("error renaming %s to %s. errno=%d (%s); packet left for the next run\n",
                    job.packet.c_str(), job.temp.c_str(), error,
                    platform::errorText(error).c_str());
        settleJournal(t, run, entry.temp, true);
        return true;
    }

    // A new bundle's FrontDoor message is stored before the archiver runs, so that a message
    // that cannot be stored leaves the packet unarchived instead of a bundle nobody announces.
    std::string message;
    if (frontDoor && !bundleExisted && !postMessageFor(t, job, message)) {
        std::string where = restorePacket(job);
        if (where != job.packet)
            t.out.print("packet %s kept as %s\n", job.packet.c_str(), where.c_str());
        settleJournal(t, run, entry.temp, where == job.packet);
        return true;
    }
    if (!runArchiver(t, job, bundleExisted)) {
        if (!message.empty()) platform::deleteFile(message);
        // Back under its own name: the line goes; still under the temporary one: it stays
        // pending, for the next run to complete.
        if (!platform::fileExists(job.tempHost.path)) settleJournal(t, run, entry.temp, true);
        return true;
    }
    // An announcement that fails leaves the line pending: the next run announces the bundle.
    if (!announceBundle(t, job, message)) return false;
    settleJournal(t, run, entry.temp, false);
    return true;
}

// Completes what a killed run left pending in the journal: a temporary packet still there goes
// into its bundle, and the bundle is announced unless the mailer already knows it.
void recoverJournal(Tosser& t, FinishRun& run) {
    bool pending = false;
    for (const JournalEntry& e : run.journal.entries)
        pending = pending || !e.done;
    if (!pending) return;
    if (!t.config.frontDoorPath.empty()) removeCutFrontDoorMessages(t);
    for (std::size_t i = 0; i < run.journal.entries.size() && t.exitStatus == EXIT_OK; ++i) {
        JournalEntry e = run.journal.entries[i];
        if (e.done) continue;
        PacketJob job{e.net,  e.node,   e.method, e.packet, {e.packet},
                      e.temp, {e.temp}, e.bundle, e.bundle};
        // The bundle and the flow file belong to the node: a later run finishes it.
        if (!claimNode(t, e.net, e.node)) continue;
        t.out.printErr("finishing %s for %d/%d, left by an interrupted run\n", e.temp.c_str(),
                       e.net, e.node);
        if (platform::fileExists(e.temp)) {
            if (e.method < 0 ||
                static_cast<std::size_t>(e.method) >= t.config.arcTextTable.size()) {
                std::string where = restorePacket(job);
                t.out.printErr("no ARCTEXT line for method %d; packet kept as %s\n", e.method,
                               where.c_str());
                if (where == e.packet) settleJournal(t, run, e.temp, true);
                continue;
            }
            bool existed = platform::fileExists(e.bundle);
            // A bundle that only the interrupted archiver made may be cut off: it goes, and
            // the archiver makes it afresh.
            if (existed && e.newBundle && platform::deleteFile(e.bundle) == 0) {
                t.out.printErr("removed %s, made by an interrupted archiver\n", e.bundle.c_str());
                existed = false;
            }
            if (!runArchiver(t, job, existed)) {
                if (!platform::fileExists(e.temp)) settleJournal(t, run, e.temp, true);
                continue;
            }
        }
        bool announced = true;
        if (platform::fileExists(e.bundle)) {
            std::string message;
            if (!t.config.frontDoorPath.empty() && !frontDoorAttaches(t, e.bundle))
                announced = postMessageFor(t, job, message);
            announced = announced && announceBundle(t, job, message);
        }
        if (!announced || t.exitStatus != EXIT_OK) return;
        settleJournal(t, run, e.temp, false);
    }
}

// Archives the packets of one touched ARCmail node. False when finishing must end at once.
bool archiveNode(Tosser& t, FinishRun& run, const ArcmailEntry& entry) {
    const char* extension = hasLimitEntry(t, entry.net, entry.node) ? "LM?" : "?UT";
    std::string pattern =
        ftn::nodeFileName(t.config.outboundPath, entry.net, entry.node, extension);
    if (t.testMode)
        t.out.print("ready to search for *.?UT files with pattern:%s\n", pattern.c_str());
    // The bundle and the flow file belong to the node: not while the mailer is in session.
    if (!claimNode(t, entry.net, entry.node)) {
        t.out.printErr("packets for %d/%d not archived: the mailer is in session with it\n",
                       entry.net, entry.node);
        return true;
    }
    std::vector<platform::FoundFile> packets;
    int error = 0;
    platform::listFoundFiles(pattern, packets, error);
    std::string bundle = ftn::bundleName(t.config.arcmailPath, t.config.myAddress,
                                         {entry.net, entry.node}, entry.method);
    std::string bundleHost = platform::absoluteHostPath(bundle, error);
    if (error != 0 && !packets.empty()) {
        t.out.printErr("cannot make %s an absolute path (errno=%d: %s); packets for %d/%d not "
                       "archived\n",
                       bundle.c_str(), error, platform::errorText(error).c_str(), entry.net,
                       entry.node);
        t.fail(EXIT_OUTPUT);
        return false;
    }
    for (std::size_t i = 0; i < packets.size(); ++i) {
        // After any error of the run nothing more is archived.
        if (t.exitStatus != EXIT_OK) break;
        if (entry.method >= t.config.arcTextTable.size()) {
            t.out.print("no ARCTEXT line for method %d of %d/%d; packets not archived\n",
                        entry.method, entry.net, entry.node);
            t.fail(EXIT_CONFIG);
            break;
        }
        // Temporary names have a resolution of one second.
        if (i > 0) platform::sleepSeconds(1);
        PacketJob job{entry.net,
                      entry.node,
                      static_cast<int>(entry.method),
                      t.config.outboundPath + packets[i].name,
                      packets[i].host,
                      {},
                      {},
                      bundle,
                      bundleHost};
        if (!archivePacket(t, run, job)) return false;
    }
    return true;
}

} // namespace

std::string expandArchiverPattern(const std::string& pattern, const std::string& bundle,
                                  const std::string& packet) {
    std::string command;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size()) {
            char next = pattern[++i];
            if (next == '1')
                command += bundle;
            else if (next == '2')
                command += packet;
            else {
                command += c;
                command += next;
            }
            continue;
        }
        command += c;
    }
    return command;
}

void finishOutbound(Tosser& t) {
    FinishRun run;
    int error = 0;
    if (!loadJournal(run.journal, error)) {
        // Without it no temporary name can be known to be free.
        t.out.printErr("error reading %s. errno=%d (%s); packets not archived\n", JOURNAL_NAME,
                       error, platform::errorText(error).c_str());
        t.fail(EXIT_OUTPUT);
        return;
    }
    if (pruneJournal(run.journal) && !saveJournalOrFail(t, run)) return;
    if (t.exitStatus == EXIT_OK) recoverJournal(t, run);
    for (const ArcmailEntry& entry : t.config.arcmailTable) {
        if (!entry.touched) continue;
        if (!archiveNode(t, run, entry)) return;
    }
}

} // namespace tosser
