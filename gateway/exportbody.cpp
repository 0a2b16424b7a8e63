// The export's packet files, byte writers, body copy and echomail trailer.
#include "gateway/exportbody.h"

#include "ftn/naming.h"
#include "ftn/packet.h"
#include "gateway/gateway.h"
#include "platform/clock.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/format.h"

#include <cerrno>

namespace gateway {
namespace {

constexpr std::string_view ORIGIN_LINE_START = " * Origin: ";
constexpr std::string_view ORIGIN_REPLACEMENT = "Origin:";
constexpr std::string_view SOFT_LINE_END = "\x8D\n";
// Bytes collected before they are written out between posts.
constexpr std::size_t COMMIT_SIZE = 128 * 1024;
// The disk is asked to start on what was written once this much has collected: each request
// walks every file written since the barrier, so one per commit would cost more than it saves.
constexpr std::size_t WRITEBACK_SIZE = 1024 * 1024;

// The body's line being built, with the part of a broken line that goes on to the next one.
class BodyLine {
  public:
    BodyLine(OutboundPacket& packet, std::string& currentOrigin)
        : packet_(packet), currentOrigin_(currentOrigin) {
        line_.reserve(LINE_BREAK_WIDTH + 4);
    }

    void copy(wwiv::PostTextReader& text) {
        const std::array<bool, 256>& special = wwiv::specialBytes(text);
        for (;;) {
            if (text.position >= text.chunkLength && (text.ended || !wwiv::refillPostText(text)))
                break;
            // Ordinary bytes go into the line in runs, as far as the line may grow unbroken. A
            // line carried over whole from a break (its only blank or comma leads it) already
            // holds 80 characters: it takes one byte at a time, each breaking it again.
            const std::uint8_t* at = text.chunk.data() + text.position;
            const std::uint8_t* end = text.chunk.data() + text.chunkLength;
            std::size_t room = noWrap_ ? static_cast<std::size_t>(end - at)
                               : line_.size() < LINE_BREAK_WIDTH ? LINE_BREAK_WIDTH - line_.size()
                                                                 : 1;
            const std::uint8_t* stop = at + std::min(room, static_cast<std::size_t>(end - at));
            const std::uint8_t* run = at;
            while (run < stop && !special[*run])
                ++run;
            line_.append(reinterpret_cast<const char*>(at), static_cast<std::size_t>(run - at));
            text.position += static_cast<std::size_t>(run - at);
            // The line is broken only when a byte has just come into it.
            if (run > at && line_.size() >= LINE_BREAK_WIDTH && !noWrap_) {
                breakLine();
                continue;
            }
            if (run == stop) continue;
            int c = wwiv::nextPostByte(text);
            if (c == wwiv::POST_TEXT_END) break;
            switch (c) {
            case '\n':
                continue;
            case '\r':
                complete(true);
                continue;
            case 0x01:
                softBreak_ = true;
                continue; // the line goes on in the next one
            case 0x02:
                noWrap_ = true;
                continue; // the line is never broken
            case 0x03:
                wwiv::nextPostByte(text);
                break; // a colour code and its digit
            }
            if (line_.size() >= LINE_BREAK_WIDTH && !noWrap_) breakLine();
        }
        // A last line without its CR: the origin checks, and the text without a line end.
        if (!line_.empty()) writeLine();
    }

    bool originSeen() const { return originSeen_; }

  private:
    // Breaks at the last blank or comma (which starts the next line), or after all 80
    // characters when there is none, and ends the line with a soft CR and LF.
    void breakLine() {
        std::size_t at = line_.size();
        while (at > 0 && line_[at - 1] != ' ' && line_[at - 1] != ',')
            --at;
        if (at > 0) {
            carry_.assign(line_, at - 1, std::string::npos);
            line_.resize(at - 1);
        }
        line_.append(SOFT_LINE_END);
        complete(false);
    }

    // Writes the line, unless it is an "Origin:" line: that one replaces the origin.
    void writeLine() {
        if (line_.starts_with(ORIGIN_LINE_START)) originSeen_ = true;
        if (!line_.starts_with(ORIGIN_REPLACEMENT)) {
            packetPutString(packet_, line_);
            return;
        }
        std::string_view rest = std::string_view(line_).substr(ORIGIN_REPLACEMENT.size());
        // A replacement broken at 80 characters keeps its text, not the soft line end.
        if (rest.ends_with(SOFT_LINE_END)) rest.remove_suffix(SOFT_LINE_END.size());
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        currentOrigin_.assign(rest);
    }

    void complete(bool byCarriageReturn) {
        if (!line_.empty()) {
            writeLine();
            if (softBreak_ && line_.back() != ' ') packetPutChar(packet_, ' ');
            line_.swap(carry_);
            carry_.clear();
        }
        noWrap_ = false;
        if (byCarriageReturn) {
            packetPutChar(packet_, softBreak_ ? 0x8D : '\r');
            packetPutChar(packet_, '\n');
            softBreak_ = false;
        }
    }

    OutboundPacket& packet_;
    std::string& currentOrigin_;
    std::string line_;
    std::string carry_;
    bool softBreak_ = false;
    bool noWrap_ = false;
    bool originSeen_ = false;
};

} // namespace

bool copyPostBody(wwiv::PostTextReader& text, OutboundPacket& packet, std::string& currentOrigin) {
    BodyLine line(packet, currentOrigin);
    line.copy(text);
    return line.originSeen();
}

std::string wwivnetOriginLine(std::uint16_t system, const char* name, const char* phone) {
    std::string line = " # Origin: WWIVnet Node " + platform::formatText("%04u  ", system);
    if (name && phone) {
        line += name;
        line += "  ";
        line += phone;
    }
    line += "\r\n";
    return line;
}

void appendExportTrailer(std::string& out, const TrailerParts& p) {
    if (!p.originSeen) {
        out += "\r\n--- ";
        out += p.tearText;
        out += "\r\n";
        out += p.wwivnetOrigin;
        out += ORIGIN_LINE_START;
        out += p.origin;
        out += "\r\n";
    }
    out += "SEEN-BY: ";
    if (p.tosserMode) {
        out += p.ownNodeText;
    } else {
        // Byte order; on equal texts the destination's comes first.
        bool ownFirst = p.ownNodeText.compare(p.destNodeText) < 0;
        out += ownFirst ? p.ownNodeText : p.destNodeText;
        out += ' ';
        out += ownFirst ? p.destNodeText : p.ownNodeText;
    }
    out += "\r\n";
    if (!p.tosserMode) {
        out += "\x01PATH: ";
        out += p.ownNodeText;
        out += "\r\n";
    }
}

void endExportedMessage(OutboundPacket& packet) {
    packetPutChar(packet, '\r');
    packetPutChar(packet, '\n');
    packetPutChar(packet, 0);
}

void resetOutboundPacket(OutboundPacket& p) {
    p.file = ftn::PacketAppender();
    p.name.clear();
    p.net = p.node = 0;
    p.pending.clear();
    p.unhinted = 0;
    p.error = 0;
    p.echo = nullptr;
}

int openOutboundPacket(OutboundPacket& p, const std::string& name, std::string_view header) {
    p.pending.clear();
    p.pending.reserve(COMMIT_SIZE + COMMIT_SIZE / 2);
    p.error = 0;
    p.name = name;
    return p.file.open(name, header);
}

bool flushOutboundPacket(OutboundPacket& p, bool withMarker) {
    if (p.error != 0) {
        p.pending.clear();
        return false;
    }
    int error = p.file.write(p.pending, withMarker);
    p.pending.clear();
    if (error != 0) p.error = error;
    return error == 0;
}

bool closeOutboundPacket(OutboundPacket& p) {
    // The end-of-packet word goes with the last bytes; the screen shows it as the DOS program's
    // two packetPutChar calls did.
    if (p.echo) p.echo->writeErr(ftn::END_MARKER);
    bool ok = flushOutboundPacket(p, true);
    // After a failed write whatever part of the bytes reached the disk is cut away again, and
    // the packet ends with its end marker behind its last complete message.
    if (!ok) p.file.cutBack();
    int error = p.file.close();
    if (error != 0 && ok) {
        ok = false;
        p.error = error;
    }
    return ok;
}

namespace {

// A post whose text file is not there is skipped and counts as sent. Any other failure to open
// it (a read error of the disk) is no reason to drop the post: the export stops with status 2
// and the post is sent by the next run.
bool postTextMissing(Gateway& g, const std::string& path, int error) {
    if (error == ENOENT) {
        g.out.print("File %s Not Found.\n", path.c_str());
    } else {
        g.out.printErr("error reading %s. errno=%d (%s)\n", path.c_str(), error,
                       platform::errorText(error).c_str());
        g.fail(STATUS_SPACE);
    }
    return false;
}

} // namespace

bool openPostText(Gateway& g, wwiv::PostTextReader& text, const wwiv::MessagePointer& pointer,
                  const std::string& subFileName) {
    wwiv::MessageBase& base = g.exportRun.base;
    switch (wwiv::openPostText(base, text, pointer, subFileName)) {
    case wwiv::PostTextOpen::Opened:
        return true;
    case wwiv::PostTextOpen::NoText:
        g.out.printErr("post text of storage type %u cannot be read: post skipped\n",
                       static_cast<unsigned>(text.storageType));
        return false;
    case wwiv::PostTextOpen::NotFound:
    case wwiv::PostTextOpen::Failed:
        break;
    }
    return postTextMissing(g, base.lastFailure.path, base.lastFailure.error);
}

namespace {

void reportWriteError(Gateway& g) {
    OutboundPacket& p = g.exportRun.outboundPacket;
    g.out.printErr("error writing outbound file '%s'. errno=%d (%s)\n", p.name.c_str(), p.error,
                   platform::errorText(p.error).c_str());
    // The posts whose bytes did not reach the disk are sent again by the next run.
    g.currentUser = g.exportRun.durableUser;
    g.fail(STATUS_OUTBOUND_OPEN);
}

} // namespace

bool commitExportPacket(Gateway& g) {
    OutboundPacket& p = g.exportRun.outboundPacket;
    if (!p.isOpen() || p.pending.size() < COMMIT_SIZE) return p.error == 0;
    const std::size_t written = p.pending.size();
    if (!flushOutboundPacket(p, false)) {
        reportWriteError(g);
        return false;
    }
    g.exportRun.durableUser = g.currentUser;
    // The disk starts on these bytes now, so the barrier at the node's end has little to do.
    p.unhinted += written;
    if (p.unhinted >= WRITEBACK_SIZE) {
        platform::startWriteback();
        p.unhinted = 0;
    }
    return true;
}

bool syncExportedPackets(Gateway& g) {
    std::string failedPath;
    if (int e = platform::syncWrittenFiles(failedPath)) {
        g.out.printErr("error writing outbound file '%s'. errno=%d (%s)\n", failedPath.c_str(), e,
                       platform::errorText(e).c_str());
        g.fail(STATUS_OUTBOUND_OPEN);
        return false;
    }
    return true;
}

namespace {

// Tosser mode: the hand-over packet is written under its work name. An earlier packet the tosser
// has not taken yet is continued there; a work file a stopped run left is continued as it is
// (the appender cuts it back to its last complete message). False, reported, when the earlier
// packet cannot be moved.
bool takeUpHandOverPacket(Gateway& g) {
    const std::string packet = ftn::handOverPacketName(g.config.outPath);
    const std::string work = ftn::handOverWorkName(g.config.outPath);
    if (platform::fileExists(work) || !platform::fileExists(packet)) return true;
    if (int e = platform::renameFile(packet, work)) {
        g.out.print("error opening outbound file '%s'. errno=%d\n", packet.c_str(), e);
        g.fail(STATUS_OUTBOUND_OPEN);
        return false;
    }
    return true;
}

// Tosser mode: the closed hand-over packet takes its name, and the tosser sees it whole.
bool handOverPacket(Gateway& g) {
    const std::string packet = ftn::handOverPacketName(g.config.outPath);
    const std::string work = ftn::handOverWorkName(g.config.outPath);
    if (int e = platform::renameFile(work, packet)) {
        g.out.printErr("error renaming %s to %s. errno=%d (%s): the next export hands it over\n",
                       work.c_str(), packet.c_str(), e, platform::errorText(e).c_str());
        g.fail(STATUS_OUTBOUND_OPEN);
        return false;
    }
    return true;
}

} // namespace

bool closeExportPacket(Gateway& g) {
    OutboundPacket& p = g.exportRun.outboundPacket;
    if (!p.isOpen()) return true;
    bool reported = p.error != 0;
    if (!closeOutboundPacket(p)) {
        if (!reported) reportWriteError(g);
        resetOutboundPacket(p);
        return false;
    }
    g.exportRun.durableUser = g.currentUser;
    resetOutboundPacket(p);
    return !g.tosserMode || handOverPacket(g);
}

void openExportPacket(Gateway& g, const NodeUser& route) {
    OutboundPacket& p = g.exportRun.outboundPacket;
    if (p.isOpen()) {
        if ((p.net == route.net && p.node == route.node) || g.tosserMode) return;
        if (!closeExportPacket(g)) return;
    }
    std::string name = g.tosserMode ? ftn::handOverPacketName(g.config.outPath)
                                    : platform::formatText("%s%04x%04x%s", g.config.outPath.c_str(),
                                                           static_cast<std::uint16_t>(route.net),
                                                           static_cast<std::uint16_t>(route.node),
                                                           route.packetExt.c_str());
    if (g.traceMode) g.out.print("Opening outbound file: %s\n", name.c_str());
    if (g.tosserMode) {
        if (!takeUpHandOverPacket(g)) return;
        name = ftn::handOverWorkName(g.config.outPath);
    }
    ftn::PacketHeader header =
        ftn::makePacketHeader({g.config.ownNet, g.config.ownNode}, {route.net, route.node},
                              platform::localTime(platform::now()));
    // Peers read the zone from the header instead of guessing it (0 when NODE names none).
    ftn::setPacketZones(header, g.config.ownZone, g.config.ownZone);
    if (!g.tosserMode)
        if (const ftn::PacketPasswordEntry* entry =
                ftn::findPacketPassword(g.config.packetPasswords, route.net, route.node))
            ftn::setPacketPassword(header, entry->password);
    auto headerBytes = ftn::encodePacketHeader(header);
    int error = openOutboundPacket(
        p, name,
        std::string_view(reinterpret_cast<const char*>(headerBytes.data()), headerBytes.size()));
    if (error != 0) {
        g.out.print("error opening outbound file '%s'. errno=%d\n", name.c_str(), error);
        resetOutboundPacket(p);
        g.fail(STATUS_OUTBOUND_OPEN);
        return;
    }
    p.net = route.net;
    p.node = route.node;
    p.echo = g.traceMode ? &g.out : nullptr;
    g.exportRun.durableUser = g.currentUser;
}

std::string wwivnetOrigin(const Gateway& g) {
    if (!g.wwivnetRegate || g.exportRun.currentSenderSystem == 0) return std::string();
    const wwiv::WwivNetSystem* known = nullptr;
    for (const wwiv::WwivNetSystem& s : g.wwiv.netSystems)
        if (s.systemNumber() == g.exportRun.currentSenderSystem) known = &s; // the last one counts
    if (!known) return wwivnetOriginLine(g.exportRun.currentSenderSystem, nullptr, nullptr);
    return wwivnetOriginLine(g.exportRun.currentSenderSystem, known->name().c_str(),
                             known->phone().c_str());
}

void writeTrailerAndEnd(Gateway& g, bool originSeen, std::string_view wwivnetOrigin) {
    OutboundPacket& p = g.exportRun.outboundPacket;
    if (!g.currentAreaTag.empty()) {
        TrailerParts parts;
        parts.originSeen = originSeen;
        parts.tearText = g.config.tearText;
        parts.wwivnetOrigin = wwivnetOrigin;
        parts.origin = g.exportRun.currentOrigin;
        parts.ownNodeText = g.config.ownNodeText;
        parts.destNodeText = g.exportRun.destinationEntry.nodeText;
        parts.tosserMode = g.tosserMode;
        appendExportTrailer(p.pending, parts);
    }
    endExportedMessage(p);
}

} // namespace gateway
