// The gateway run: start-up against WWIV, the switches, the configuration, then the import loop
// over the inbound packets (each read as the WWIV user of its origin node, then deleted or moved
// aside as .BAD) and the export loop over the served nodes and the subs their users scan.
#include "gateway/run.h"

#include "ftn/cmdline.h"
#include "ftn/inbound.h"
#include "ftn/naming.h"
#include "ftn/packet.h"
#include "gateway/check.h"
#include "gateway/config.h"
#include "gateway/exportscan.h"
#include "gateway/gateway.h"
#include "gateway/import.h"
#include "gateway/importdupes.h"
#include "gateway/importtext.h"
#include "gateway/nodeposts.h"
#include "gateway/users.h"
#include "gateway/wwivsys.h"
#include "platform/clock.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/runlock.h"

namespace gateway {
namespace {

static_assert(ftn::INBOUND_READ_STATUS == STATUS_INBOUND_OPEN &&
              ftn::BAD_PACKET_STATUS == STATUS_BAD_TYPE);

void listSubs(Gateway& g) {
    for (int i = 0; i < g.wwiv.subCount(); ++i)
        g.out.print("subboard number %d, filename %s\n", i,
                    g.wwiv.subs[static_cast<std::size_t>(i)].fileName().c_str());
}

// The served node whose address the packet comes from; the last one when none matches.
int findPacketNode(Gateway& g) {
    const auto& users = g.config.nodeUsers;
    const int count = static_cast<int>(users.size());
    for (int i = 0; i < count; ++i) {
        if (g.traceMode) g.out.print("checking user # %d of %d\n", i, count);
        if (users[static_cast<std::size_t>(i)].net == g.importRun.inboundHeader.origNet &&
            users[static_cast<std::size_t>(i)].node == g.importRun.inboundHeader.origNode)
            return i;
    }
    return count - 1;
}

// A read error on the inbound packet: status 6, so the packet is kept (as .BAD).
void printReadError(Gateway& g, const ftn::PacketReader& reader, const std::string& name) {
    g.out.print("error reading incoming file: %s. errno=%d (%s)\n", name.c_str(), reader.error(),
                platform::errorText(reader.error()).c_str());
    g.fail(STATUS_INBOUND_OPEN);
}

// Reads the messages of the open packet until its end marker, a bad type word or a failure. A
// read error is not the end of the packet: it stops with status 6 so the packet is kept.
// Returns the number of messages read.
int importMessages(Gateway& g, ftn::PacketReader& reader, const std::string& name) {
    ++g.tally.packets;
    ftn::PacketLoop loop = ftn::readPacketMessages(reader, [&] {
        ++g.tally.messages;
        g.importRun.messageType = ftn::MESSAGE_TYPE;
        if (g.traceMode) g.out.print("got valid message header\n");
        importMessage(g, reader);
        return g.runStatus == STATUS_OK;
    });
    if (int status =
            ftn::reportPacketEnd(g.out, loop, reader, name, g.traceMode, "imported", "posted"))
        g.fail(static_cast<std::int16_t>(status));
    return loop.messages;
}

// How a packet's start went: its messages are to be imported; it is empty (a mailer's leftover
// of a failed session, deleted like a packet imported whole); or nothing may be imported from
// it: a read error or a cut header (runStatus says so), or a node whose user is refused
// (runStatus stays 0 and the packet stays in place); or the node's user cannot be logged in
// because USER.LST lacks the record (runStatus 1, the packet stays in place: it is sound).
enum class PacketStart { IMPORT, EMPTY, STOP, REFUSED, PASSWORD };

// Reads the packet header and logs in the user of the node it comes from.
PacketStart startPacket(Gateway& g, ftn::PacketReader& reader, const std::string& name) {
    std::uint8_t header[ftn::PACKET_HEADER_SIZE];
    std::size_t got = reader.read(header, sizeof header);
    g.importRun.inboundHeader = ftn::decodePacketHeader(header, got);
    if (g.traceMode) ftn::printPacketHeader(g.out, g.importRun.inboundHeader);
    if (reader.failed()) {
        printReadError(g, reader, name);
        return PacketStart::STOP;
    }
    if (got == 0) {
        bool kept = g.traceMode || g.noPostMode;
        g.out.printErr("%s is empty (0 bytes): it holds no mail%s\n", name.c_str(),
                       kept ? "" : " and is deleted");
        return PacketStart::EMPTY;
    }
    if (got < ftn::PACKET_HEADER_SIZE) {
        // Too short for a header: what its fields would say is not this packet's.
        g.out.printErr("%s is shorter than a packet header (%d bytes); the packet is kept as "
                       ".BAD\n",
                       name.c_str(), static_cast<int>(got));
        g.fail(STATUS_BAD_TYPE);
        return PacketStart::STOP;
    }
    // A node with a packet password must give it: a packet without it is set aside as .SEC.
    if (!ftn::packetPasswordMatches(g.out, g.config.packetPasswords, g.importRun.inboundHeader,
                                    name, "not imported"))
        return PacketStart::PASSWORD;
    g.currentNodeUser = findPacketNode(g);
    if (logInNodeUser(g)) return PacketStart::IMPORT;
    return g.runStatus == STATUS_OK ? PacketStart::STOP : PacketStart::REFUSED;
}

// The durability barrier before an inbound packet is deleted: every file the import wrote
// (posts, USER.LST, STATUS.DAT) is forced to the disk. When that fails the packet is kept.
void syncImport(Gateway& g) {
    std::string failedPath;
    if (int e = platform::syncWrittenFiles(failedPath)) {
        g.out.printErr("error writing WWIV file '%s'. errno=%d (%s)\n", failedPath.c_str(), e,
                       platform::errorText(e).c_str());
        g.fail(STATUS_SPACE);
    }
}

// Imports one packet, then deletes it, or renames it to .BAD after a failure. True when its
// messages were read whole and it stays in place because of -T or -N.
bool importPacket(Gateway& g, const platform::FoundFile& found, const std::string& name) {
    g.out.print("------- Processing file '%s'--------\n", name.c_str());
    int error = 0;
    // Opened, moved aside and deleted by the host name the directory search found.
    platform::File packet = platform::File::openReadWrite(found.host, error);
    if (!packet.isOpen()) {
        g.out.print("error opening incoming file: %s. errno=%d\n", name.c_str(), error);
        g.fail(STATUS_INBOUND_OPEN);
        return false;
    }
    PacketStart start = PacketStart::STOP;
    int messages = 0;
    {
        ftn::PacketReader reader(packet);
        start = startPacket(g, reader, name);
        if (start == PacketStart::IMPORT) messages = importMessages(g, reader, name);
    }
    packet.close();
    if (start == PacketStart::PASSWORD) {
        ftn::setAsideForPassword(g.out, found, name);
        return false;
    }
    bool loggedIn = start == PacketStart::IMPORT;
    if (start == PacketStart::REFUSED || (start == PacketStart::STOP && g.runStatus == STATUS_OK))
        return false;
    finishImportedText(g);
    closeImportFiles(g);

    // The user record (its counters and last-read pointers) is written before the packet goes,
    // and with the posts it is on the disk before the packet is deleted.
    if (!g.traceMode && loggedIn) writeUser(g, g.currentUserNumber, g.currentUser);
    if (g.runStatus == STATUS_OK && !g.traceMode && !g.noPostMode) syncImport(g);
    // The duplicate base takes the packet's posts once they are on the disk; even when it cannot,
    // QUAYMARK.IMP keeps them from being posted twice.
    if (g.runStatus == STATUS_OK && !g.traceMode && !g.noPostMode) commitImportDupes(g);
    if (g.runStatus != STATUS_OK) {
        // With a duplicate base only a packet whose own bytes are wrong goes aside: one that
        // stopped for a cause outside it is imported again, and what it posted is not posted
        // twice.
        if (packetStaysForRetry(g))
            g.out.printErr("%s stays for the next run\n", name.c_str());
        else if (!ftn::keepAsBad(g.out, found, name).empty())
            ++g.tally.movedAside;
    } else if (!g.traceMode && !g.noPostMode) {
        // With -N nothing was posted, so the packet must stay for a real run. A packet that
        // stays after its posts were made would post them again: it is emptied instead.
        bool emptied = false;
        if (int e = ftn::deleteDelivered(found.host, emptied)) {
            g.out.printErr("error deleting %s. errno=%d (%s)\n", name.c_str(), e,
                           platform::errorText(e).c_str());
            ftn::reportUndeleted(g.out, name, emptied);
            g.fail(STATUS_INBOUND_OPEN);
        }
    }
    if (g.traceMode) g.out.print("just unlinked '%s'\n", name.c_str());
    return g.runStatus == STATUS_OK && (g.traceMode || g.noPostMode) && messages > 0;
}

// Sets the area context for sub `subNumber`: the first AREA line bound to it.
void enterArea(Gateway& g, int subNumber) {
    g.currentAreaTag.clear();
    for (const GateArea& area : g.config.gateAreas) {
        if (area.subNumber != subNumber) continue;
        g.currentAreaTag = area.echoTag;
        g.exportRun.currentOrigin = area.areaOrigin;
        break;
    }
    if (g.exportRun.currentOrigin.empty()) g.exportRun.currentOrigin = g.config.defaultOrigin;
}

// Exports to the node at currentNodeUser. True when a packet was written in trace mode, where
// the user's pointers are not saved.
bool exportNode(Gateway& g) {
    resetOutboundPacket(g.exportRun.outboundPacket);
    if (!logInNodeUser(g)) return false;
    for (std::size_t i = 0; i < ACCESSIBLE_SLOTS && g.runStatus == STATUS_OK; ++i) {
        int subNumber = g.accessibleSubs[i];
        if (subNumber == -1) break;
        if (!g.currentUser.scans(subNumber)) continue;
        enterArea(g, subNumber);
        if (g.traceMode)
            g.out.print("Scanning area #%d:%s\n", static_cast<int>(i), g.currentAreaTag.c_str());
        exportSub(g, static_cast<int>(i));
    }
    if (!g.exportRun.outboundPacket.isOpen()) return false;
    // After a write error the user's pointers are back where the packet on disk ends, so the
    // record is written back either way, once the packets are on the disk: posts that reached
    // it are not sent twice, and none is counted that a power cut could still lose.
    closeExportPacket(g);
    if (!g.traceMode && syncExportedPackets(g)) writeUser(g, g.currentUserNumber, g.currentUser);
    return g.traceMode;
}

} // namespace

std::string inboundPattern(const Gateway& g) {
    // In tosser mode: the packets the tosser wrote for the own address, whatever their flavour.
    return g.tosserMode ? ftn::nodeFileName("", g.config.ownNet, g.config.ownNode, "?UT")
                        : std::string("*.PKT");
}

// A missing or unreadable INPATH stops the import with status 6 instead of a silent empty run.
void reportInboundDirectory(Gateway& g, int error) {
    const std::string& shown = g.config.inPath.empty() ? "." : g.config.inPath;
    g.out.printErr("error reading inbound directory: %s. errno=%d (%s)\n", shown.c_str(), error,
                   platform::errorText(error).c_str());
    g.fail(STATUS_INBOUND_OPEN);
}

void parseSwitches(Gateway& g, const std::vector<std::string>& args) {
    static const struct {
        char letter;
        bool Gateway::*flag;
    } SWITCHES[] = {
        {'U', &Gateway::importMode},      {'P', &Gateway::exportMode},
        {'M', &Gateway::tosserMode},      {'T', &Gateway::traceMode},
        {'N', &Gateway::noPostMode},      {'V', &Gateway::postLogToStdout},
        {'E', &Gateway::postLogToStderr}, {'W', &Gateway::wwivnetRegate},
        {'L', &Gateway::logEnabled},
    };
    for (const auto& s : SWITCHES)
        g.*s.flag = false;
    for (const std::string& arg : args) {
        if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
        char letter = arg[1];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        for (const auto& s : SWITCHES)
            if (s.letter == letter) g.*s.flag = true;
        // -T also lists the subs as loaded, each time it is given.
        if (letter == 'T') listSubs(g);
    }
}

bool logInNodeUser(Gateway& g) {
    const NodeUser& entry = g.config.nodeUsers[static_cast<std::size_t>(g.currentNodeUser)];
    g.currentUserNumber = entry.userNumber;
    if (g.importPhase) {
        if (g.traceMode)
            g.out.print("----Logging in WWIV user %d (internal # %d) (1:%d/%d)--------\n",
                        g.currentUserNumber, g.currentNodeUser, entry.net, entry.node);
        if (entry.net != g.importRun.inboundHeader.origNet ||
            entry.node != g.importRun.inboundHeader.origNode)
            g.out.print("*-*- incoming node unknown %d/%d  -*-*\n",
                        g.importRun.inboundHeader.origNet, g.importRun.inboundHeader.origNode);
    }
    UserReadResult read = readUser(g, g.currentUserNumber, g.currentUser);
    if (read.result == UserRead::NO_FILE || read.result == UserRead::NO_RECORD) {
        // Without the record nothing can be imported or exported for the node: the run stops.
        if (read.result == UserRead::NO_FILE)
            g.out.printErr("cannot open %s. errno=%d (%s): WWIV user %d of node %d/%d cannot be "
                           "logged in\n",
                           userFilePath(g).c_str(), read.error,
                           platform::errorText(read.error).c_str(), g.currentUserNumber, entry.net,
                           entry.node);
        else
            g.out.printErr("%s holds %ld user records: it has none for WWIV user %d of node "
                           "%d/%d\n",
                           userFilePath(g).c_str(), read.records, g.currentUserNumber, entry.net,
                           entry.node);
        g.fail(STATUS_SETUP);
        g.accessibleSubs.fill(-1);
        return false;
    }
    if (g.currentUser.isDeleted()) {
        // Not read, or a deleted account: posting or writing back would use a record that is
        // not this user's.
        g.out.printErr("WWIV user %d of node %d/%d is deleted or could not be read: node skipped\n",
                       g.currentUserNumber, entry.net, entry.node);
        g.accessibleSubs.fill(-1);
        // The other nodes are served, but the run must not end as if all was well.
        g.skippedNodes = true;
        return false;
    }
    buildAccessibleSubs(g);
    return true;
}

void importInbound(Gateway& g) {
    if (g.config.nodeUsers.empty()) {
        g.out.printErr("no USER line: packets cannot be imported without a WWIV user\n");
        g.fail(STATUS_CONFIG);
        return;
    }
    g.importPhase = true;
    openImportDupes(g);
    if (g.runStatus != STATUS_OK) return;
    std::string pattern = inboundPattern(g);
    if (g.traceMode)
        g.out.print("-------Searching for incoming file '%s%s'--------\n", g.config.inPath.c_str(),
                    pattern.c_str());
    std::vector<platform::FoundFile> found;
    if (int error = ftn::listInbound(g.config.inPath, pattern, found)) {
        reportInboundDirectory(g, error);
        found.clear();
    }
    int leftInPlace = 0;
    for (const platform::FoundFile& file : found) {
        if (g.runStatus != STATUS_OK) break;
        if (importPacket(g, file, g.config.inPath + file.name)) ++leftInPlace;
    }
    g.importPhase = false;
    // Posts imported from a packet that stays are posted again by the next run; with -N
    // nothing was posted and the packets wait for a real run. Either way the sysop must know.
    if (leftInPlace > 0 && g.noPostMode)
        g.out.printErr("no-post mode: %d inbound packet(s) read, nothing was posted; the packets "
                       "stay in place for a real run\n",
                       leftInPlace);
    else if (leftInPlace > 0)
        g.out.printErr("trace mode: %d inbound packet(s) left in place, but their messages were "
                       "posted: the next run imports them again and posts them twice\n",
                       leftInPlace);
}

void exportNodes(Gateway& g) {
    const int count = static_cast<int>(g.config.nodeUsers.size());
    int unsaved = 0;
    for (g.currentNodeUser = 0; g.currentNodeUser < count && g.runStatus == STATUS_OK;
         ++g.currentNodeUser)
        if (exportNode(g)) ++unsaved;
    // The packets are real, but the users' pointers stayed where they were.
    if (unsaved > 0)
        g.out.printErr("trace mode: %d node(s) got outbound packets, but USER.LST was not "
                       "written: the next export sends the same posts again\n",
                       unsaved);
}

void printUsage(platform::Console& out) {
    out.print("usage: quaymark [-U] [-P] [-M] [-T] [-N] [-V] [-E] [-W] [-L]\n"
              "The FidoNet <-> WWIV gateway: imports packets into WWIV subs and exports new posts\n"
              "into packets, as TWCONFIG.DAT or Q7CONFIG.DAT and WWIV's files say.\n"
              "\n"
              "  -U  import the inbound packets into the subs\n"
              "  -P  export new posts of the scanned subs into packets\n"
              "  -M  work with the tosser (TWCONFIG.DAT; one hand-over packet)\n"
              "  -T  trace on standard output; inbound packets and USER.LST stay untouched\n"
              "  -N  go through every step of an import but do not save the posts\n"
              "  -V  print each post's log line on standard output\n"
              "  -E  write each imported post's log line to standard error\n"
              "  -W  queue imported posts of WWIVnet subs for WWIVnet as well\n"
              "  -L  log the run, dated, with each imported post's line, to Tidewell.log\n"
              "  --check  load the WWIV system and the configuration (as -M says), say what is\n"
              "           wrong and sum it up; touch nothing\n"
              "  --help, -h, -?  this text      --version  the version\n"
              "\n"
              "exit status: 0 done, 1 system or configuration file (or USER.LST without a\n"
              "node's user), 2 disk space or a WWIV file, 3 outbound packet or standard output,\n"
              "4 configuration error (or a deleted node user), 5 sub not available, 6 inbound\n"
              "packet or directory, 7 damaged packet, 8 message text too big, 9 another run held\n"
              "the BBS directory or (-M) the tosser's outbound. See quaymark(1).\n");
}

int runGateway(const std::vector<std::string>& args, platform::Console& console) {
    if (ftn::answerStandardRequest(ftn::findStandardRequest(args), console, "quaymark",
                                   [&] { printUsage(console); }))
        return ftn::finishRun(console, STATUS_OK, STATUS_OUTBOUND_OPEN);
    // One gateway run at a time on a BBS: the run lock of its main directory (the current
    // directory, where CONFIG.DAT is), taken before any file is read or deleted and held for the
    // whole run. Two runs at once would post every inbound message twice and give the same free
    // blocks of a sub's .DAT file to two texts. tidewwiv's post takes the same lock.
    // The check reads what a run reads and touches nothing, so it takes no lock.
    const bool check = ftn::wantsCheck(args);
    platform::RunLock bbsLock;
    if (!check) {
        bbsLock = platform::acquireRunLockReporting(console, "", RUN_LOCK_WAIT_SECONDS);
        if (!bbsLock.held()) return STATUS_LOCKED;
    }

    Gateway g(console);
    g.checkMode = check;
    loadWwivSystem(g);
    if (g.runStatus != STATUS_OK) return ftn::finishRun(g.out, g.runStatus, STATUS_OUTBOUND_OPEN);
    parseSwitches(g, args);
    loadGatewayConfig(g);
    if (g.runStatus != STATUS_OK) return ftn::finishRun(g.out, g.runStatus, STATUS_OUTBOUND_OPEN);
    if (check) {
        int status = checkConfiguration(g);
        closeUserFile(g);
        return ftn::finishRun(g.out, status, STATUS_OUTBOUND_OPEN);
    }

    // Tosser mode: the tosser's run lock as well, held for the whole run, so the two programs
    // never work on the same packets at once. It is the lock of the tosser's outbound directory,
    // which is this run's INPATH in tosser mode (unless that is the BBS directory, held already).
    // A missing or unreadable INPATH is said as such (status 6) before its lock is asked for,
    // which would fail and read as "another run holds it".
    if (g.tosserMode && g.importMode) {
        std::vector<platform::FoundFile> none;
        if (int error = ftn::listInbound(g.config.inPath, "*", none)) {
            reportInboundDirectory(g, error);
            return ftn::finishRun(g.out, g.runStatus, STATUS_OUTBOUND_OPEN);
        }
    }
    platform::RunLock lock;
    if (g.tosserMode && !bbsLock.holds(g.config.inPath)) {
        lock = platform::acquireRunLockReporting(g.out, g.config.inPath, RUN_LOCK_WAIT_SECONDS);
        if (!lock.held()) return STATUS_LOCKED;
    }

    const std::int64_t started = platform::now();
    if (g.logEnabled) {
        int error = 0;
        g.log = platform::TextFile::openAppend(LOG_FILE_NAME, error);
        if (!g.log.isOpen() || !g.log.write(ftn::runStartedLine("quaymark", started))) {
            g.out.printErr("error writing %s. errno=%d (%s)\n", LOG_FILE_NAME,
                           error ? error : g.log.error(),
                           platform::errorText(error ? error : g.log.error()).c_str());
            g.fail(STATUS_SPACE);
        }
    }
    if (g.importMode && g.runStatus == STATUS_OK) importInbound(g);
    if (g.exportMode && g.runStatus == STATUS_OK) exportNodes(g);
    closeUserFile(g);
    saveNodePosts(g);
    if (g.skippedNodes) g.fail(STATUS_CONFIG);
    if (g.log.isOpen()) {
        const int status = g.runStatus;
        if (!g.log.write(
                ftn::runEndedLine("quaymark", g.tally, true, status, started, platform::now())) ||
            !g.log.close()) {
            g.out.printErr("error writing %s. errno=%d (%s)\n", LOG_FILE_NAME, g.log.error(),
                           platform::errorText(g.log.error()).c_str());
            g.fail(STATUS_SPACE);
        }
    } else if (!g.traceMode) {
        std::string summary = ftn::runSummaryLine("quaymark", g.tally, true, g.runStatus);
        if (!summary.empty()) g.out.printErr("%s", summary.c_str());
    }
    return ftn::finishRun(g.out, g.runStatus, STATUS_OUTBOUND_OPEN);
}

} // namespace gateway
