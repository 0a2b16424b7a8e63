// Outbound finishing: after the inbound loop, every ARCmail node that received mail in this run
// has its packets renamed to a temporary name, handed to its archiver (an ARCTEXT command) and
// the bundle announced, by a "^" line in its Binkley-style flow file or by a FrontDoor stored
// message. Paths handed to the archiver and the mailer are absolute host paths.
#include "tosser/finish.h"

#include "ftn/naming.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tosser/external.h"
#include "tosser/frontdoor.h"
#include "tosser/tosser.h"

#include <cctype>

namespace tosser {
namespace {

// What the finishing loop carries from packet to packet.
struct FinishRun {
    std::string lastTempName; // the temporary name given last, never given twice
};

// One packet on its way into its node's bundle.
struct PacketJob {
    const ArcmailEntry& entry;
    std::string packet;     // as found: OUTPATH + name
    std::string temp;       // OUTPATH + temporary name
    std::string bundle;     // as built: ARCPATH + name
    std::string bundleHost; // absolute host path of the bundle
};

bool hasLimitEntry(const Tosser& t, std::int16_t net, std::int16_t node) {
    for (const LimitEntry& limit : t.config.limitTable) {
        if (limit.net == net && limit.node == node) return true;
    }
    return false;
}

// A fresh temporary name from the clock; when the clock still shows the second of the last
// one, wait for the next second, so that no two packets of a run meet under one name.
std::string temporaryName(FinishRun& run) {
    std::string name = ftn::makePacketTimeName(platform::localTime(platform::now()));
    if (name == run.lastTempName) {
        platform::sleepSeconds(1);
        name = ftn::makePacketTimeName(platform::localTime(platform::now()));
    }
    run.lastTempName = name;
    return name;
}

bool isWordSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// True when a whitespace-separated word of the flow file equals `line`.
bool flowFileLists(Tosser& t, const std::string& content, const std::string& line) {
    std::size_t pos = 0;
    while (pos < content.size()) {
        while (pos < content.size() && isWordSpace(content[pos])) ++pos;
        std::size_t end = pos;
        while (end < content.size() && !isWordSpace(content[end])) ++end;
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
    std::string flow = ftn::flowFileName(t.config.outboundPath, job.entry.net, job.entry.node,
                                         letter);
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
        t.out.print("error writing attach file '%s'. errno=%d\n", flow.c_str(), error);
        t.fail(EXIT_OUTPUT);
        return false;
    }
    return true;
}

// Puts the packet back under its own name. Returns where it is now: its own name, the
// temporary name (when even that rename failed), or empty when it is gone.
std::string restorePacket(const PacketJob& job) {
    if (platform::renameFile(job.temp, job.packet) == 0) return job.packet;
    return platform::fileExists(job.temp) ? job.temp : std::string{};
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
        t.out.print("archiver could not be started (errno=%d) for %s; packet %s\n", startError,
                    job.packet.c_str(), kept.c_str());
    else
        t.out.print("archiver failed with status %d for %s; packet %s\n", status,
                    job.packet.c_str(), kept.c_str());
    return where.empty();
}

// Archives one packet and announces its bundle. False when finishing must end at once.
bool archivePacket(Tosser& t, FinishRun& run, PacketJob& job) {
    const std::string& pattern = t.config.arcTextTable[job.entry.method];
    bool frontDoor = !t.config.frontDoorPath.empty();
    if (frontDoor && job.bundleHost.size() > FRONTDOOR_SUBJECT_FIT) {
        t.out.print("bundle path %s is longer than %d characters for the FrontDoor message; "
                    "packets for %d/%d not archived\n",
                    job.bundleHost.c_str(), static_cast<int>(FRONTDOOR_SUBJECT_FIT),
                    job.entry.net, job.entry.node);
        t.fail(EXIT_CONFIG);
        return true;
    }

    job.temp = t.config.outboundPath + temporaryName(run);
    if (t.testMode)
        t.out.print("-------Renaming %s to %s--------\n", job.packet.c_str(), job.temp.c_str());
    if (int error = platform::renameFile(job.packet, job.temp)) {
        t.out.print("error renaming %s to %s. errno=%d; packet left for the next run\n",
                    job.packet.c_str(), job.temp.c_str(), error);
        return true;
    }
    if (t.testMode) t.out.print("\nARChiver pattern is:\n'%s'\n", pattern.c_str());
    bool bundleExisted = !platform::findFiles(job.bundle).empty();
    if (t.testMode) t.out.print("-----------> ARC_find == %d\n", bundleExisted ? 0 : -1);

    FrontDoorReservation reservation;
    if (frontDoor && !bundleExisted && !reserveFrontDoorMessage(t, reservation)) {
        std::string where = restorePacket(job);
        if (where != job.packet)
            t.out.print("packet %s kept as %s\n", job.packet.c_str(), where.c_str());
        return true;
    }

    int startError = 0;
    int status = -1;
    std::string tempHost = platform::absoluteHostPath(job.temp, startError);
    if (startError == 0) {
        std::string command = expandArchiverPattern(pattern, job.bundleHost, tempHost);
        if (t.testMode) t.out.print("\nrunning ARChiver with\n'%s'\n", command.c_str());
        t.out.flush();
        status = runExternal(command, true, &startError);
    }
    if (status != 0 && !handleArchiverFailure(t, job, bundleExisted, status, startError)) {
        dropFrontDoorMessage(reservation);
        return true;
    }

    char letter = ftn::flowLetter(lookupFlavour(t, job.entry.net, job.entry.node));
    if (!frontDoor) return announceBinkley(t, job, letter);
    if (t.testMode) t.out.print("-----------> FrontDoor-Compatible\n");
    if (!bundleExisted)
        writeFrontDoorMessage(t, reservation, job.bundleHost, {job.entry.net, job.entry.node},
                              letter);
    return true;
}

// Archives the packets of one touched ARCmail node. False when finishing must end at once.
bool archiveNode(Tosser& t, FinishRun& run, const ArcmailEntry& entry) {
    const char* extension = hasLimitEntry(t, entry.net, entry.node) ? "LM?" : "?UT";
    std::string pattern =
        ftn::nodeFileName(t.config.outboundPath, entry.net, entry.node, extension);
    if (t.testMode)
        t.out.print("ready to search for *.?UT files with pattern:%s\n", pattern.c_str());
    std::vector<std::string> packets = platform::findFiles(pattern);
    std::string bundle = ftn::bundleName(t.config.arcmailPath, t.config.myAddress,
                                         {entry.net, entry.node}, entry.method);
    int error = 0;
    std::string bundleHost = platform::absoluteHostPath(bundle, error);
    if (error != 0 && !packets.empty()) {
        t.out.printErr("cannot make %s an absolute path (errno=%d); packets for %d/%d not "
                       "archived\n", bundle.c_str(), error, entry.net, entry.node);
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
        PacketJob job{entry, t.config.outboundPath + packets[i], {}, bundle, bundleHost};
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
            if (next == '1') command += bundle;
            else if (next == '2') command += packet;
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
    for (const ArcmailEntry& entry : t.config.arcmailTable) {
        if (!entry.touched) continue;
        if (!archiveNode(t, run, entry)) return;
    }
}

} // namespace tosser
