// The one inbound road both programs walk: list the inbound directory, open each file by the
// host name the directory search found (a name holding '\\' or beginning with "C:" is never
// parsed again as a DOS path), read the messages behind the header with the type-word and
// cut-message rules, and dispose of the packet: delete it once what it held is delivered, or
// move it aside under a free name. Each program hands in its per-message work and prints its
// own console lines from what these report.
#pragma once

#include "ftn/packet.h"
#include "platform/console.h"
#include "platform/files.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ftn {

// Lists the regular files of the inbound directory `dir` (a configured prefix) that match
// `pattern` (a name pattern behind it), in name order. Returns 0, or the errno that says why
// the directory cannot be searched: a missing or unreadable inbound never passes for an empty
// one, which would report success with the mail still away.
int listInbound(const std::string& dir, const std::string& pattern,
                std::vector<platform::FoundFile>& found);

// How the message loop of a packet ended.
enum class PacketEnd {
    END_MARKER,  // the type word 0, or the end of the file after a complete message
    READ_ERROR,  // the file could not be read (reader.error() says why): keep the packet
    BAD_TYPE,    // a type word other than 0 and 2 (badType)
    CUT_MESSAGE, // the packet ends inside a message: the messages before it are done
    STOPPED,     // the per-message work stopped the loop (the program's status says why)
};
// The statuses the ending of a packet sets, the same in both programs.
constexpr int INBOUND_READ_STATUS = 6;
constexpr int BAD_PACKET_STATUS = 7;

struct PacketLoop {
    PacketEnd end = PacketEnd::END_MARKER;
    std::uint16_t badType = 0;
    int messages = 0; // the messages handed to the per-message work
};

// Reads the messages of an open packet, behind its header. `readMessage` is called for each
// type word 2 with the reader just behind it; it reads the message and returns false when the
// loop must stop.
PacketLoop readPacketMessages(PacketReader& reader, const std::function<bool()>& readMessage);

// Says how a packet's message loop ended, in the lines both programs print: a read error
// ("error reading incoming file: ...", status 6), a cut message (on standard error; `done` and
// `onward` say what became of the messages: "tossed" and "sent on", "imported" and "posted"),
// the end marker (a trace line with `trace`), a bad type word ("invalid message header ID = %X",
// status 7). Returns the status the ending sets, 0 for none.
int reportPacketEnd(platform::Console& out, const PacketLoop& loop, const PacketReader& reader,
                    const std::string& name, bool trace, const char* done, const char* onward);

// Moves the inbound file `name` (at `file`) aside: the same name with everything after its last
// "." replaced by `extension` (three characters), in the same directory. When that name is
// taken, the extension's last character counts 1 to 9 and A to Z until a free one is found, so
// no file is ever replaced. Returns the new name, or empty with the errno in `error`.
std::string moveAside(const platform::HostPath& file, const std::string& name,
                      std::string_view extension, int& error);

// Deletes an inbound packet whose messages were all delivered. Returns 0, or the errno of the
// failed delete; the packet is then emptied (cut to 0 bytes and synced, `emptied` true) where
// it can be, so that no later run delivers its messages again: an empty packet holds no mail.
int deleteDelivered(const platform::HostPath& file, bool& emptied);

// Moves a packet that failed aside as .BAD (moveAside), so that it can be looked at and tossed
// again. When the plain .BAD name is taken the line "X.BAD is taken: the packet is kept as
// X.BA1" says where it went; when the rename fails, "Error renaming file to .BAD, errno=N" (on
// standard output, a line of its own) says it stays. `fullName` is the found file's name behind
// its directory prefix, as messages print it. Returns the new name, or empty.
std::string keepAsBad(platform::Console& out, const platform::FoundFile& found,
                      const std::string& fullName);

// Moves a packet that lacks its node's packet password aside as .SEC (moveAside), so that its
// messages are kept and the run goes on, and says where it went on standard error.
void setAsideForPassword(platform::Console& out, const platform::FoundFile& found,
                         const std::string& fullName);

// Says on standard error what a failed delete of a delivered packet leaves behind.
void reportUndeleted(platform::Console& out, const std::string& fullName, bool emptied);

} // namespace ftn
