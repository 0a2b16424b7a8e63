// The inbound road: listing, the message loop of a packet and the packet's disposal.
#include "ftn/inbound.h"
#include "platform/directories.h"

#include "ftn/naming.h"

#include <cerrno>

namespace ftn {
namespace {

// Walks the messages of one packet, turns the way the walk ended into console lines and a status,
// and renames, deletes or empties the packet's file. PacketLoop carries the result from
// readPacketMessages to reportPacketEnd, which only prints: disposing of the file stays with the
// caller. keepAsBad and setAsideForPassword both go through moveAside, with different extensions.
// After a failed deleteDelivered, its emptied flag tells reportUndeleted which line to print.
constexpr const char* EXTENSION_COUNTER = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

} // namespace

int listInbound(const std::string& dir, const std::string& pattern,
                std::vector<platform::FoundFile>& found) {
    int error = 0;
    if (!platform::listFoundFiles(dir + pattern, found, error)) return error;
    // A listing that succeeds does not settle the matter: the prefix is checked too, so a
    // directory that cannot be searched gives its errno and not an empty list with status 0.
    return platform::unsearchablePrefixError(dir);
}

PacketLoop readPacketMessages(PacketReader& reader, const std::function<bool()>& readMessage) {
    PacketLoop loop;
    for (;;) {
        std::uint16_t type = readMessageType(reader);
        // readMessageType gives 0 for a read error as well, so failed() must be asked before a 0
        // is taken as the end of the packet.
        if (reader.failed()) {
            loop.end = PacketEnd::READ_ERROR;
            return loop;
        }
        if (type == 0) return loop;
        if (type != MESSAGE_TYPE) {
            loop.end = PacketEnd::BAD_TYPE;
            loop.badType = type;
            return loop;
        }
        ++loop.messages;
        bool goOn = readMessage();
        // Asked before goOn, so a cut message ends as CUT_MESSAGE even when readMessage returned
        // false. A read error inside a message is left to the failed() check of the next round, or
        // ends as STOPPED when readMessage returned false.
        if (reader.endedEarly() && !reader.failed()) {
            loop.end = PacketEnd::CUT_MESSAGE;
            return loop;
        }
        if (!goOn) {
            loop.end = PacketEnd::STOPPED;
            return loop;
        }
    }
}

int reportPacketEnd(platform::Console& out, const PacketLoop& loop, const PacketReader& reader,
                    const std::string& name, bool trace, const char* done, const char* onward) {
    switch (loop.end) {
    case PacketEnd::READ_ERROR:
        out.print("error reading incoming file: %s. errno=%d (%s)\n", name.c_str(), reader.error(),
                  platform::errorText(reader.error()).c_str());
        return INBOUND_READ_STATUS;
    case PacketEnd::CUT_MESSAGE:
        out.printErr("%s ends inside a message: the messages before it were %s, the cut message "
                     "is not %s; the packet is kept as .BAD\n",
                     name.c_str(), done, onward);
        // Nothing is renamed here, and the 0 does not tell this ending from a normal one: the
        // caller must look at loop.end to keep the packet.
        return 0;
    case PacketEnd::END_MARKER:
        if (trace) out.print("<<<end of message packet>>>\n");
        return 0;
    case PacketEnd::BAD_TYPE:
        out.print("invalid message header ID = %X\n", loop.badType);
        return BAD_PACKET_STATUS;
    case PacketEnd::STOPPED:
        return 0;
    }
    return 0;
}

std::string moveAside(const platform::HostPath& file, const std::string& name,
                      std::string_view extension, int& error) {
    std::size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name + "." : name.substr(0, dot + 1);
    std::string ext(extension);
    // For "BAD" the names tried are BAD, BA1 to BA9, then BAA to BAZ. After BAZ the counter stands
    // on its closing NUL and the search gives up with EEXIST; an error other than EEXIST ends it
    // at once.
    for (const char* counter = EXTENSION_COUNTER;; ++counter) {
        std::string target = base + ext;
        error = platform::renameFile(file, platform::siblingPath(file, target));
        if (error == 0) return target;
        if (error != EEXIST || *counter == '\0' || ext.empty()) return {};
        ext.back() = *counter;
    }
}

int deleteDelivered(const platform::HostPath& file, bool& emptied) {
    emptied = false;
    int error = platform::deleteFile(file);
    if (error == 0) return 0;
    int openError = 0;
    platform::File packet = platform::File::openReadWrite(file, openError);
    // The packet counts as emptied only when the cut, the sync and the close all succeed. The
    // errno of the delete is returned either way.
    emptied = packet.isOpen() && packet.setSize(0) && packet.sync();
    if (!packet.close()) emptied = false;
    return error;
}

std::string keepAsBad(platform::Console& out, const platform::FoundFile& found,
                      const std::string& fullName) {
    int error = 0;
    std::string bad = moveAside(found.host, found.name, "BAD", error);
    if (bad.empty()) {
        out.print("Error renaming file to .BAD, errno=%d\n", error);
        return bad;
    }
    // fullName must end in found.name: "IN\A.PKT" with the name "A.PKT" leaves the prefix "IN\".
    const std::string dir = fullName.substr(0, fullName.size() - found.name.size());
    const std::string plain = badPacketName(found.name);
    if (bad != plain)
        out.printErr("%s%s is taken: the packet is kept as %s%s\n", dir.c_str(), plain.c_str(),
                     dir.c_str(), bad.c_str());
    return bad;
}

void setAsideForPassword(platform::Console& out, const platform::FoundFile& found,
                         const std::string& fullName) {
    int error = 0;
    std::string aside = moveAside(found.host, found.name, "SEC", error);
    const std::string dir = fullName.substr(0, fullName.size() - found.name.size());
    if (aside.empty())
        out.printErr("cannot move %s aside (errno=%d: %s); it stays in place\n", fullName.c_str(),
                     error, platform::errorText(error).c_str());
    else
        out.printErr("packet %s moved aside as %s%s\n", fullName.c_str(), dir.c_str(),
                     aside.c_str());
}

void reportUndeleted(platform::Console& out, const std::string& fullName, bool emptied) {
    if (emptied)
        out.printErr("%s is emptied instead: its mail was delivered, and no run delivers it "
                     "again\n",
                     fullName.c_str());
    else
        out.printErr("%s could not be emptied either: the next run delivers its mail again\n",
                     fullName.c_str());
}

} // namespace ftn
