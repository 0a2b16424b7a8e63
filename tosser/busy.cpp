// Busy flags and parked mail: claiming a node's ".bsy" flag before its outbound files change,
// parking the mail of a node the mailer is in session with, and moving parked mail into the
// node's own files in a later run.
#include "tosser/busy.h"

#include "ftn/naming.h"
#include "ftn/packet.h"
#include "platform/clock.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "tosser/tosser.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <vector>

namespace tosser {
namespace {

// What a flag of ours holds, so that a later run knows the flags a killed run left.
constexpr std::string_view FLAG_TEXT = "tidemesh\r\n";

std::uint32_t nodeKey(std::int16_t net, std::int16_t node) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(net)) << 16 |
           static_cast<std::uint16_t>(node);
}

bool exactNamesFor(const Tosser& t, std::int16_t net, std::int16_t node) {
    return t.busy.exactNames && !t.busy.otherCaseNodes.contains(nodeKey(net, node));
}

// The node's flag (extension bsy, its temporary bs$, the mailer's call flag csy): as a DOS path
// in OUTPATH, or its exact host name.
std::string flagName(const Tosser& t, std::int16_t net, std::int16_t node, const char* ext) {
    return ftn::nodeFileName(t.config.outboundPath, net, node, ext);
}
platform::HostPath exactFlag(const Tosser& t, std::int16_t net, std::int16_t node,
                             const char* ext) {
    return {ftn::nodeFileName(t.busy.outboundHost, net, node, ext)};
}

int deleteFlag(const Tosser& t, std::int16_t net, std::int16_t node, const char* ext) {
    if (exactNamesFor(t, net, node)) return platform::deleteFile(exactFlag(t, net, node, ext));
    return platform::deleteFile(flagName(t, net, node, ext));
}

// Writes our text into a new file (the flag's temporary name). Returns 0 or errno.
int writeFlagText(platform::File file, int error) {
    if (!file.isOpen()) return error;
    bool written = file.write(FLAG_TEXT);
    // A flag lost in a power cut costs nothing: it needs no sync before inbound packets go.
    platform::forgetWrittenFile(file);
    if (!file.close() || !written) return file.error() ? file.error() : EIO;
    return 0;
}

// Creates the node's flag with our text in it, in one step: the text goes into a file of our
// own, which is then renamed to the flag (a rename that never replaces, so it is as exclusive as
// creating the flag itself). A run killed at any moment leaves either no flag or one that says
// it is ours. Returns 0, EEXIST when the flag is there, or another errno.
int takeFlag(const Tosser& t, std::int16_t net, std::int16_t node) {
    const bool exact = exactNamesFor(t, net, node);
    int error = 0;
    if (exact) {
        platform::HostPath temp = exactFlag(t, net, node, "bs$");
        error = writeFlagText(platform::File::create(temp, error), error);
        if (error == 0) error = platform::renameFileExactName(temp, exactFlag(t, net, node, "bsy"));
    } else {
        std::string temp = flagName(t, net, node, "bs$");
        error = writeFlagText(platform::File::create(temp, error), error);
        if (error == 0) error = platform::renameFile(temp, flagName(t, net, node, "bsy"));
    }
    if (error != 0) {
        deleteFlag(t, net, node, "bs$");
        return error;
    }
    // A mailer that is calling the node holds its ".csy" flag until the session starts.
    bool calling = exact ? platform::hostEntryExists(exactFlag(t, net, node, "csy").path)
                         : platform::fileExists(flagName(t, net, node, "csy"));
    if (calling) {
        deleteFlag(t, net, node, "bsy");
        return EEXIST;
    }
    return 0;
}

char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The net and node of an outbound name "NNNNnnnn.EXT". False when it is not such a name.
bool nodeOfName(std::string_view name, std::int16_t& net, std::int16_t& node) {
    if (name.size() < 9 || name[8] != '.') return false;
    unsigned value = 0;
    auto result = std::from_chars(name.data(), name.data() + 8, value, 16);
    if (result.ptr != name.data() + 8) return false;
    net = static_cast<std::int16_t>(value >> 16);
    node = static_cast<std::int16_t>(value & 0xFFFF);
    return true;
}

// Finds the outbound directory once, and the flags among `names` (a listing of the outbound)
// that are there in a case other than ours.
void prepareFlags(Tosser& t, const std::vector<std::string>& names) {
    BusyFlags& busy = t.busy;
    busy.prepared = true;
    const std::string& dir = t.config.outboundPath;
    if (!dir.empty()) {
        auto found = platform::resolveExisting(dir);
        if (!found) return;
        busy.outboundHost = *found;
        if (busy.outboundHost.back() != '/') busy.outboundHost.push_back('/');
    }
    for (const std::string& name : names) {
        std::int16_t net = 0, node = 0;
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == name || !nodeOfName(name, net, node)) continue;
        std::string_view ext = std::string_view(lower).substr(9);
        if (ext == "bsy" || ext == "csy" || ext == "bs$")
            busy.otherCaseNodes.insert(nodeKey(net, node));
    }
    busy.exactNames = true;
}

// Appends the parked flow-file lines to the node's own flow file. True when they are there.
bool mergeFlowFile(Tosser& t, const std::string& parked, const std::string& own) {
    std::string lines, existing;
    int error = 0;
    if (!platform::readWholeFile(parked, lines, error)) return false;
    platform::readWholeFile(own, existing, error);
    platform::File file = platform::File::openAppend(own, error);
    if (!file.isOpen()) {
        t.out.printErr("cannot open %s (errno=%d: %s); parked lines stay in %s\n", own.c_str(),
                       error, platform::errorText(error).c_str(), parked.c_str());
        return false;
    }
    // A last line without its line end must not run into the parked ones.
    if (!existing.empty() && existing.back() != '\n' && existing.back() != '\r')
        lines.insert(0, "\r\n");
    bool written = file.write(lines);
    if (!file.close() || !written) {
        t.out.printErr("cannot write %s (errno=%d: %s); parked lines stay in %s\n", own.c_str(),
                       file.error(), platform::errorText(file.error()).c_str(), parked.c_str());
        return false;
    }
    return true;
}

// Appends the complete messages of a parked packet to the node's own packet. True when they
// are on disk there.
bool mergePacket(Tosser& t, const std::string& parked, const std::string& own, std::int16_t net,
                 std::int16_t node) {
    int error = 0;
    platform::File file = platform::File::openRead(parked, error);
    if (!file.isOpen()) return false;
    long end = ftn::locateAppendPoint(file);
    if (end == ftn::APPEND_POINT_READ_ERROR) return false;
    long start = static_cast<long>(ftn::PACKET_HEADER_SIZE);
    if (end <= start) return true; // no message in it
    std::string messages(static_cast<std::size_t>(end - start), '\0');
    if (file.readAt(start, messages.data(), messages.size()) != messages.size()) return false;
    file.close();

    PacketFileCache& files = t.outbound.files;
    error = files.open(own, newPacketHeader(t, net, node));
    if (error == 0) error = files.append(messages);
    files.closeCurrent();
    if (error == 0) error = files.flushAll();
    if (error != 0) {
        t.out.printErr("cannot write %s (errno=%d: %s); parked mail stays in %s\n", own.c_str(),
                       error, platform::errorText(error).c_str(), parked.c_str());
        return false;
    }
    return true;
}

} // namespace

bool claimNode(Tosser& t, std::int16_t net, std::int16_t node) {
    if (!t.busy.enabled) return true;
    const std::uint32_t key = nodeKey(net, node);
    auto known = t.busy.nodes.find(key);
    if (known != t.busy.nodes.end()) return known->second != BusyFlags::State::Parked;

    if (!t.busy.prepared) prepareFlags(t, platform::findFiles(t.config.outboundPath + "*.?s?"));
    const std::string flag = flagName(t, net, node, "bsy");
    BusyFlags::State state = BusyFlags::State::Unflagged;
    for (int waited = 0;; ++waited) {
        int error = takeFlag(t, net, node);
        if (error == 0) {
            state = BusyFlags::State::Held;
            break;
        }
        // Any other failure shows itself when the node's files are written.
        if (error != EEXIST) break;
        if (waited == 0)
            t.out.printErr("%d/%d is busy (the mailer holds its flag %s): waiting up to %d "
                           "second%s\n",
                           net, node, flag.c_str(), t.config.busyWaitSeconds,
                           t.config.busyWaitSeconds == 1 ? "" : "s");
        if (waited >= t.config.busyWaitSeconds) {
            t.out.printErr("%d/%d is still busy: its mail of this run waits in parked files "
                           "for a later run\n",
                           net, node);
            state = BusyFlags::State::Parked;
            break;
        }
        platform::sleepSeconds(1);
    }
    t.busy.nodes.emplace(key, state);
    return state != BusyFlags::State::Parked;
}

std::string parkedName(std::string_view name) {
    std::string parked(name);
    std::size_t dot = parked.rfind('.');
    if (dot != std::string::npos && dot + 2 < parked.size()) parked[dot + 2] = '$';
    return parked;
}

std::string unparkedName(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() != dot + 4 || name[dot + 2] != '$') return {};
    std::string own(name);
    char first = upper(own[dot + 1]);
    char last = upper(own[dot + 3]);
    if (first == 'L')
        own[dot + 2] = 'M'; // LIMIT slice: L$0 -> LM0
    else if (last == 'T')
        own[dot + 2] = 'U'; // packet: H$T -> HUT
    else if (last == 'O')
        own[dot + 2] = 'L'; // flow file: H$O -> HLO
    else
        return {};
    return own;
}

void recoverOutbound(Tosser& t) {
    const std::string& dir = t.config.outboundPath;
    // One listing of the outbound for the flags, their temporary files and the parked files.
    const std::vector<std::string> names = platform::findFiles(dir + "*");
    if (!t.busy.prepared) prepareFlags(t, names);
    auto matching = [&](std::string_view pattern) {
        std::vector<std::string> found;
        for (const std::string& name : names)
            if (platform::wildcardMatch(pattern, name)) found.push_back(name);
        return found;
    };
    for (const std::string& name : matching("*.bs$"))
        platform::deleteFile(dir + name);
    for (const std::string& name : matching("*.bsy")) {
        std::string content;
        int error = 0;
        if (!platform::readWholeFile(dir + name, content, error) ||
            content.compare(0, FLAG_TEXT.size(), FLAG_TEXT) != 0)
            continue;
        // Only one tidemesh runs at a time (the run lock): this flag is a killed run's.
        if (platform::deleteFile(dir + name) == 0)
            t.out.printErr("removed busy flag %s%s left by an earlier run\n", dir.c_str(),
                           name.c_str());
    }
    for (const std::string& name : matching("*.?$?")) {
        std::string own = unparkedName(name);
        std::int16_t net = 0, node = 0;
        if (own.empty() || !nodeOfName(name, net, node)) continue;
        if (!claimNode(t, net, node)) continue; // still busy: it stays parked
        std::string parked = dir + name;
        std::string target = dir + own;
        char last = upper(own.back());
        bool flow = own.size() > 3 && upper(own[own.size() - 2]) == 'L' && last == 'O';
        bool merged =
            flow ? mergeFlowFile(t, parked, target) : mergePacket(t, parked, target, net, node);
        if (!merged) continue;
        // The mail is on the disk in the node's own file before its parked copy goes.
        std::string failed;
        if (int e = platform::syncWrittenFiles(failed)) {
            t.out.printErr("cannot sync %s (errno=%d: %s); parked mail stays in %s\n",
                           failed.c_str(), e, platform::errorText(e).c_str(), parked.c_str());
            t.fail(EXIT_OUTPUT);
            continue;
        }
        platform::deleteFile(parked);
        markArcmailTouched(t.config, net, node);
        t.out.printErr("parked mail %s moved into %s\n", parked.c_str(), target.c_str());
    }
}

void releaseNodes(Tosser& t) {
    for (const auto& [key, state] : t.busy.nodes) {
        if (state == BusyFlags::State::Held)
            deleteFlag(t, static_cast<std::int16_t>(key >> 16),
                       static_cast<std::int16_t>(key & 0xFFFF), "bsy");
    }
    t.busy.nodes.clear();
}

} // namespace tosser
