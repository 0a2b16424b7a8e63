// The tosser run: switches, loading AREAFIX.CFG and then TIDEMESH.CFG, the run lock on the
// outbound (one run at a time), the log, the outbound's busy flags and parked mail, the inbound
// bundles, the loop over "*.PKT" files (each tossed, then deleted, moved aside as .BAD, or as
// .SEC without its packet password), and finishing.
#include "tosser/run.h"

#include "ftn/cmdline.h"
#include "ftn/inbound.h"
#include "ftn/naming.h"
#include "ftn/packet.h"
#include "ftn/runlog.h"
#include "platform/clock.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/runlock.h"
#include "tosser/busy.h"
#include "tosser/check.h"
#include "tosser/dupecheck.h"
#include "tosser/finish.h"
#include "tosser/inbound.h"
#include "tosser/process.h"
#include "tosser/tosser.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace tosser {
namespace {

static_assert(ftn::INBOUND_READ_STATUS == EXIT_INBOUND_OPEN &&
              ftn::BAD_PACKET_STATUS == EXIT_BAD_TYPE);

// Reads the messages of one open packet until its end, a bad type word or an error. A read
// error is not the end of the packet: it stops with status 6, so the packet is kept (as .BAD)
// instead of being deleted as if it had been tossed whole.
void tossMessages(Tosser& t, ftn::PacketReader& reader, const std::string& fullName) {
    ++t.tally.packets;
    ftn::PacketLoop loop = ftn::readPacketMessages(reader, [&] {
        ++t.tally.messages;
        processMessage(t, reader);
        return t.exitStatus == EXIT_OK;
    });
    if (int status =
            ftn::reportPacketEnd(t.out, loop, reader, fullName, t.testMode, "tossed", "sent on"))
        t.fail(static_cast<std::int16_t>(status));
}

// Inbound packets tossed whole wait here for the durability barrier that lets them go: every
// file written since the last barrier (outbound packets, flow files, AREAFIX.CFG, the log) is
// forced to the disk first, so a power cut after a delete loses nothing. The barrier is shared
// by a batch of packets, bounded so that a killed run tosses at most a batch again.
constexpr std::size_t BARRIER_PACKETS = 16;
constexpr std::uint64_t BARRIER_BYTES = 256u << 20;

// A packet tossed whole: where the directory search found it, and its name as printed.
struct TossedPacket {
    platform::HostPath host;
    std::string name;
};

// The barrier; false (status 3) when a file or directory could not be synced.
bool syncOutput(Tosser& t) {
    std::string failedPath;
    int e = platform::syncWrittenFiles(failedPath);
    if (e == 0) return true;
    t.out.print("error writing outbound file '%s'. errno=%d (%s)\n", failedPath.c_str(), e,
                platform::errorText(e).c_str());
    t.fail(EXIT_OUTPUT);
    return false;
}

// The barrier for the packets tossed since the last one: the output is synced, the duplicate
// base commits the batch, and the packets go.
void deleteTossed(Tosser& t, std::vector<TossedPacket>& tossed) {
    if (tossed.empty() && !batchWritten(t)) return;
    // When the output may not be on the disk the packets stay for the next run, and with a
    // duplicate base what the batch wrote is taken back, so that the next run sends it once.
    if (!syncOutput(t) || !commitBatch(t)) {
        takeBackFailedBatch(t);
    } else {
        for (const TossedPacket& p : tossed) {
            // A packet that stays would be tossed again by the next run: it is emptied, and the
            // sysop must know.
            bool emptied = false;
            if (int e = ftn::deleteDelivered(p.host, emptied)) {
                t.out.print("error deleting %s. errno=%d\n", p.name.c_str(), e);
                ftn::reportUndeleted(t.out, p.name, emptied);
                t.fail(EXIT_OUTPUT);
            }
        }
        endCommittedBatch(t);
    }
    tossed.clear();
}

// Tosses one packet found by the directory search; a packet read without error is added to
// `tossed` for deletion. It is opened, moved aside and deleted by the host path the search
// found, so any name the directory holds (one with a '\\' in it, or one beginning with "C:")
// is handled; `fullName` is the name as messages print it. True when it was read and left in
// place because of test mode.
bool tossPacket(Tosser& t, const platform::FoundFile& found, const std::string& fullName,
                std::vector<TossedPacket>& tossed) {
    t.out.print("-------Processing File '%s'--------\n", fullName.c_str());
    int error = 0;
    platform::File packet = platform::File::openReadWrite(found.host, error);
    if (!packet.isOpen()) {
        t.out.print("error opening incoming file: %s. errno=%d\n", fullName.c_str(), error);
        t.fail(EXIT_INBOUND_OPEN);
        return false;
    }
    t.inboundLength = packet.length();
    {
        ftn::PacketReader reader(packet);
        std::uint8_t header[ftn::PACKET_HEADER_SIZE];
        std::size_t got = reader.read(header, sizeof header);
        t.inboundHeader = ftn::decodePacketHeader(header, got);
        if (t.testMode) ftn::printPacketHeader(t.out, t.inboundHeader);
        if (!packetPasswordMatches(t, t.inboundHeader, fullName)) {
            packet.close();
            ftn::setAsideForPassword(t.out, found, fullName);
            ++t.tally.passwordless;
            return false;
        }
        if (got == 0 && !reader.failed()) {
            // A mailer's leftover of a failed session: nothing to toss, nothing to keep.
            t.out.printErr("%s is empty (0 bytes): it holds no mail%s\n", fullName.c_str(),
                           t.testMode ? "" : " and is deleted");
            tossMessages(t, reader, fullName);
        } else if (got < sizeof header && !reader.failed()) {
            t.out.printErr("%s is shorter than a packet header (%d bytes); the packet is kept "
                           "as .BAD\n",
                           fullName.c_str(), static_cast<int>(got));
            t.fail(EXIT_BAD_TYPE);
        } else {
            tossMessages(t, reader, fullName);
        }
    }
    packet.close();
    // Everything this packet produced is written out before the packet may go.
    flushOutbound(t);

    if (t.exitStatus != EXIT_OK) {
        // With a duplicate base only a packet whose own bytes are wrong goes aside: one that
        // stopped for a cause outside it (a full disk, a write error) is tossed again by the
        // next run, which sends on only what this run's batch did not deliver.
        if (dupeCheckOn(t) && t.exitStatus != EXIT_BAD_TYPE)
            t.out.print("%s stays for the next run\n", fullName.c_str());
        else if (!ftn::keepAsBad(t.out, found, fullName).empty())
            ++t.tally.movedAside;
    } else if (!t.testMode) {
        tossed.push_back({found.host, fullName});
    }
    if (t.testMode) t.out.print("just unlinked '%s'\n", fullName.c_str());
    return t.testMode && t.exitStatus == EXIT_OK;
}

// Why INPATH cannot be searched (0 when it can): a missing or unreadable directory would
// otherwise look like an empty one, and the run would report success with the mail still away.
int inboundDirectoryError(const std::string& inboundPath,
                          std::vector<platform::FoundFile>& packets) {
    return ftn::listInbound(inboundPath, "*.PKT", packets);
}

std::string areaFileBytes() {
    std::string bytes;
    int error = 0;
    platform::readWholeFile(AREAFIX_CONFIG_NAME, bytes, error);
    return bytes;
}

// Loads AREAFIX.CFG again, quietly, keeping what TIDEMESH.CFG set.
void reloadAreaTable(Tosser& t) {
    ftn::NodeAddress me = t.config.myAddress;
    bool testMode = t.testMode;
    t.testMode = false;
    t.areas.quietReload = true; // what it says was said when the run started
    loadAreaTable(t);
    t.areas.quietReload = false;
    t.testMode = testMode;
    t.config.myAddress = me;
}

// LIMIT slices of a node that is not an ARCmail node are sent by no mailer.
void warnWaitingLimitSlices(Tosser& t) {
    for (const LimitEntry& limit : t.config.limitTable) {
        if (isArcmailNode(t.config, limit.net, limit.node)) continue;
        std::size_t count = platform::findFiles(ftn::nodeFileName(t.config.outboundPath, limit.net,
                                                                  limit.node, "LM?"))
                                .size();
        if (count == 0) continue;
        t.out.printErr("LIMIT %d/%d: %d .LM packet%s wait in %s; no mailer sends them - make "
                       "%d/%d an ARCmail node\n",
                       limit.net, limit.node, static_cast<int>(count), count == 1 ? "" : "s",
                       t.config.outboundPath.empty() ? "the outbound"
                                                     : t.config.outboundPath.c_str(),
                       limit.net, limit.node);
    }
}

} // namespace

void parseSwitches(Tosser& t, const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
        char letter = arg[1];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        switch (letter) {
        case 'E':
            t.echoToStderr = true;
            break;
        case 'L':
            t.logEnabled = true;
            break;
        case 'T':
            t.testMode = true;
            t.out.print("test mode enabled\n");
            break;
        case 'V':
            t.verbose = true;
            break;
        default:
            break;
        }
    }
}

int tossInbound(Tosser& t) {
    // The bundles of INPATH become packets before the packets are listed.
    unpackInboundBundles(t, platform::findFiles(t.config.inboundPath + "*"));
    std::string pattern = t.config.inboundPath + "*.PKT";
    if (t.testMode) t.out.print("ready to search for PKT files with pattern:%s\n", pattern.c_str());
    std::vector<platform::FoundFile> packets;
    if (int error = inboundDirectoryError(t.config.inboundPath, packets)) {
        const std::string& shown = t.config.inboundPath.empty() ? "." : t.config.inboundPath;
        t.out.print("error reading inbound directory: %s. errno=%d (%s)\n", shown.c_str(), error,
                    platform::errorText(error).c_str());
        t.fail(EXIT_INBOUND_OPEN);
        return 0;
    }
    int leftInPlace = 0;
    std::vector<TossedPacket> tossed;
    for (const platform::FoundFile& found : packets) {
        if (t.exitStatus != EXIT_OK) break;
        if (tossPacket(t, found, t.config.inboundPath + found.name, tossed)) ++leftInPlace;
        if (tossed.size() >= BARRIER_PACKETS ||
            platform::bytesWrittenSinceBarrier() >= BARRIER_BYTES)
            deleteTossed(t, tossed);
        else
            platform::startWriteback(); // the disk works while the next packet is tossed
    }
    // A run stopped for a cause outside its packets takes its batch back; one stopped by a
    // damaged packet keeps what the packets before it delivered.
    if (dupeCheckOn(t) && t.exitStatus != EXIT_OK && t.exitStatus != EXIT_BAD_TYPE) {
        takeBackFailedBatch(t);
        tossed.clear();
    }
    deleteTossed(t, tossed);
    return leftInPlace;
}

void printUsage(platform::Console& out) {
    out.print("usage: tidemesh [-E] [-L] [-T] [-V]\n"
              "Tosses the FidoNet packets (*.PKT) of the inbound directory, as TIDEMESH.CFG and\n"
              "AREAFIX.CFG in the current directory say, and leaves the outbound for the mailer.\n"
              "\n"
              "  -E  also write each echomail summary line to standard error\n"
              "  -L  log the run, dated, with echomail and forwarded files, to Tidewell.log\n"
              "  -T  test mode: trace on standard output; inbound packets are left in place\n"
              "      (their mail is still written to the outbound)\n"
              "  -V  write each echomail summary line to standard output\n"
              "  --check  load the configuration, say what is wrong and sum it up; touch nothing\n"
              "  --help, -h, -?  this text      --version  the version\n"
              "\n"
              "exit status: 0 done, 1 configuration, 3 output file, 4 tables full, 5 another\n"
              "run held the lock, 6 inbound packet or directory, 7 damaged packet, 8 memory.\n"
              "See tidemesh(1).\n");
}

int runTosser(const std::vector<std::string>& args, platform::Console& console) {
    if (ftn::answerStandardRequest(ftn::findStandardRequest(args), console, "tidemesh",
                                   [&] { printUsage(console); }))
        return ftn::finishRun(console, EXIT_OK, EXIT_OUTPUT);
    Tosser t(console);
    parseSwitches(t, args);
    t.config.frontDoorPath.clear();

    loadAreaTable(t);
    loadTosserConfig(t);
    if (t.exitStatus == EXIT_OK) checkLoadedConfig(t);
    if (t.exitStatus != EXIT_OK) return ftn::finishRun(t.out, t.exitStatus, EXIT_OUTPUT);
    // The check loads what a run loads and touches nothing: no lock, no file written.
    if (ftn::wantsCheck(args)) return ftn::finishRun(t.out, checkConfiguration(t), EXIT_OUTPUT);

    // One run at a time: the lock of the outbound directory, which the gateway takes as well.
    platform::RunLock lock =
        platform::acquireRunLockReporting(t.out, t.config.outboundPath, t.config.lockWaitSeconds);
    if (!lock.held()) return EXIT_LOCKED;
    // A run that ended while this one loaded may have rewritten AREAFIX.CFG.
    if (areaFileBytes() != t.areas.loadedBytes) {
        reloadAreaTable(t);
        if (t.exitStatus != EXIT_OK) return t.exitStatus;
    }

    if (t.logEnabled) {
        int error = 0;
        t.log = platform::TextFile::openAppend(LOG_FILE_NAME, error);
        if (!t.log.isOpen()) {
            t.out.print("Error opening log file\n");
            return EXIT_CONFIG;
        }
        if (!t.log.write(ftn::runStartedLine("tidemesh", t.startedAt))) t.fail(EXIT_OUTPUT);
    }

    t.busy.enabled = true;
    // Before anything is written: a batch an interrupted run left uncommitted is taken back.
    startDupeCheck(t);
    recoverOutbound(t);
    int leftInPlace = tossInbound(t);

    if (t.outbound.isOpen) closeOutboundPacket(t);
    closeOutboundFiles(t);
    finishOutbound(t);
    // What finishing wrote (flow-file lines, stored messages) is on the disk when the run ends.
    syncOutput(t);
    // The flags go once everything of their nodes is on the disk.
    releaseNodes(t);
    warnWaitingLimitSlices(t);
    if (t.testMode) t.out.print("exit_status=%d\n", t.exitStatus);
    // With a duplicate base the test run's echomail is in the base: the next run drops it.
    if (leftInPlace > 0)
        t.out.printErr("test mode: %d inbound packet(s) left in place, but their mail was written "
                       "to the outbound: the next run tosses them again and sends %s\n",
                       leftInPlace,
                       dupeCheckOn(t) ? "their netmail twice (their echomail is in the duplicate "
                                        "base)"
                                      : "it twice");
    if (t.logEnabled) {
        // The status as the run ends it (a failed write of this line cannot be in it).
        int status = t.exitStatus;
        if (!t.log.write(ftn::runEndedLine("tidemesh", t.tally, false, status, t.startedAt,
                                           platform::now())) ||
            !t.log.close())
            t.fail(EXIT_OUTPUT);
    } else if (!t.testMode) {
        std::string summary = ftn::runSummaryLine("tidemesh", t.tally, false, t.exitStatus);
        if (!summary.empty()) t.out.printErr("%s", summary.c_str());
    }
    // The mail itself went out, so a lost standard output only sets the exit status.
    return ftn::finishRun(t.out, t.exitStatus, EXIT_OUTPUT);
}

} // namespace tosser
