// File attaches: appends one line per attached file to the next hop's flow file, logs each file
// with its size and reports it. A netmail that came from another system names files on this
// machine only by a bare name in the inbound directory; otherwise its subject could make the
// mailer send any file here (/etc/passwd, the sysop's configuration).
#include "tosser/attach.h"

#include "ftn/naming.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tosser/busy.h"
#include "tosser/tosser.h"

#include <string_view>

namespace tosser {
namespace {

// The subject as the fixed work buffer holds it: at most 63 characters, up to a NUL.
constexpr std::size_t SUBJECT_WORK_LIMIT = 63;

// True when the message was written on this system: both its origin and the packet it came in
// name the own address.
bool writtenHere(const Tosser& t) {
    const ftn::NodeAddress me = t.config.myAddress;
    return !t.message.packetFromElsewhere && t.message.receivedOrigin == me &&
           t.inboundHeader.origNet == me.net && t.inboundHeader.origNode == me.node;
}

// Who sent the message, for the refusal messages: its origin, or the packet's origin when the
// message claims to come from here.
ftn::NodeAddress senderOf(const Tosser& t) {
    if (!(t.message.receivedOrigin == t.config.myAddress)) return t.message.receivedOrigin;
    return {t.inboundHeader.origNet, t.inboundHeader.origNode};
}

bool holdsControlCharacter(std::string_view word) {
    for (char c : word) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

// The word with its control characters shown as '?', for the console.
std::string printable(std::string_view word) {
    std::string shown(word);
    for (char& c : shown) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    return shown;
}

struct AttachedFile {
    std::string name; // as reported and logged
    std::string path; // the file on this system (DOS form, as built)
};

// Works out which file one word of the subject names. False (with the reason printed) when the
// word is refused.
bool resolveAttachedFile(Tosser& t, std::string_view word, const std::string& inboundDir,
                         bool local, AttachedFile& file) {
    const ftn::NodeAddress from = senderOf(t);
    // A line end inside a name would add lines of its own to the mailer's flow file.
    if (holdsControlCharacter(word)) {
        std::string shown = printable(word);
        t.out.print("Refused attached file '%s' from %d/%d: the name holds control characters\n",
                    shown.c_str(), from.net, from.node);
        return false;
    }
    if (local) {
        // A complete path is used as it stands; a bare name is in the inbound directory.
        file.name = word;
        file.path = word.find_first_of("\\/") != std::string_view::npos
                        ? std::string(word)
                        : inboundDir + std::string(word);
        return true;
    }
    // Only the last component counts ("C:" is a directory prefix on DOS too).
    std::size_t cut = word.find_last_of("\\/:");
    std::string_view name = cut == std::string_view::npos ? word : word.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") {
        std::string shown(word);
        t.out.print("Refused attached file '%s' from %d/%d: only files in the inbound directory "
                    "are sent\n",
                    shown.c_str(), from.net, from.node);
        return false;
    }
    file.name = name;
    file.path = inboundDir + file.name;
    return true;
}

// The size of an attached file for the log; 0 (with a message) when it cannot be opened.
long attachedFileSize(Tosser& t, const std::string& path) {
    int error = 0;
    platform::File attached = platform::File::openRead(path, error);
    if (!attached.isOpen()) {
        t.out.print("Error opening attached file:'%s', errno = %d\n", path.c_str(), error);
        return 0;
    }
    long size = attached.length();
    return size < 0 ? 0 : size;
}

void reportForwarded(Tosser& t, const std::string& name, std::int16_t destNet,
                     std::int16_t destNode) {
    t.out.print("\n");
    t.out.print("~~~~~~~~~~~~~\n");
    t.out.print("Forwarded file '%s' to %d/%d\n", name.c_str(), destNet, destNode);
    t.out.print("~~~~~~~~~~~~~\n");
    t.out.print("\n");
}

} // namespace

void forwardFileAttach(Tosser& t, std::int16_t destNet, std::int16_t destNode,
                       const std::string& inboundDir, const std::string& subject) {
    // The files travel with the message to its next hop, in the destination's flavour.
    const ftn::NodeAddress hop = rerouteAddress(t, destNet, destNode);
    const char letter = ftn::flowLetter(lookupFlavour(t, destNet, destNode));
    std::string flowName = ftn::flowFileName(t.config.outboundPath, hop.net, hop.node, letter);
    // While the mailer is in session with the hop its flow file stays untouched.
    if (!claimNode(t, hop.net, hop.node)) flowName = parkedName(flowName);

    // Appending creates a missing flow file and keeps the lines already there.
    int error = 0;
    platform::File flow = platform::File::openAppend(flowName, error);
    if (!flow.isOpen()) {
        t.out.print("error opening outbound file '%s'. errno=%d\n", flowName.c_str(), error);
        t.fail(EXIT_OUTPUT);
        return;
    }

    std::string work = subject.substr(0, subject.find('\0'));
    if (work.size() > SUBJECT_WORK_LIMIT) work.resize(SUBJECT_WORK_LIMIT);
    const std::string_view text = work;
    const bool local = writtenHere(t);

    std::size_t pos = text.find_first_not_of(' ');
    while (pos != std::string_view::npos) {
        if (t.testMode) {
            std::string rest(text.substr(pos));
            t.out.print("Forwarding title: '%s'\n", rest.c_str());
        }
        std::size_t end = text.find(' ', pos);
        std::string_view word = text.substr(pos, end == std::string_view::npos ? end : end - pos);
        pos = end == std::string_view::npos ? end : text.find_first_not_of(' ', end);

        AttachedFile file;
        if (!resolveAttachedFile(t, word, inboundDir, local, file)) continue;

        // The mailer runs elsewhere and opens exactly what the line says: a host path.
        int pathError = 0;
        std::string line = platform::absoluteHostPath(file.path, pathError);
        if (pathError != 0 || !flow.write(line + "\r\n")) {
            t.out.print("error writing outbound file '%s'. errno=%d\n", flowName.c_str(),
                        pathError != 0 ? pathError : flow.error());
            t.fail(EXIT_OUTPUT);
            break;
        }
        if (t.logEnabled) {
            long size = attachedFileSize(t, file.path);
            if (!t.log.print("FILE: %-20s %12ld %d/%d\n", file.name.c_str(), size, destNet,
                             destNode))
                t.fail(EXIT_OUTPUT);
        }
        reportForwarded(t, file.name, destNet, destNode);
    }

    if (!flow.close()) {
        t.out.print("error writing outbound file '%s'. errno=%d\n", flowName.c_str(), flow.error());
        t.fail(EXIT_OUTPUT);
    }
}

} // namespace tosser
