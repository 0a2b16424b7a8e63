// tidepkt post: one netmail or echomail message into a new packet or appended to an existing one.
#pragma once

#include "ftn/address.h"
#include "platform/clock.h"
#include "platform/console.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidepkt {

// What "post" was asked to write.
struct PostRequest {
    std::string file;
    std::optional<ftn::NodeAddress> fromNode; // message addresses
    std::optional<ftn::NodeAddress> toNode;
    std::optional<ftn::NodeAddress> packetFrom; // header addresses of a new packet
    std::optional<ftn::NodeAddress> packetTo;
    std::int16_t fromZone = 0; // zones of the addresses above, 0 where none was written
    std::int16_t toZone = 0;
    std::int16_t packetFromZone = 0;
    std::int16_t packetToZone = 0;
    std::string fromName = "Sysop";
    std::string toName = "All";
    std::string subject;
    std::optional<std::string> date; // FTS-0001 form, checked when parsed
    std::uint16_t attribute = 0;
    std::uint16_t cost = 0;
    std::optional<std::string> area;
    std::vector<std::string> kludges;
    std::optional<std::string> origin;
    std::vector<std::string> seenBy;
    std::vector<std::string> paths;
    std::optional<std::string> textFile; // instead of standard input
};

// Reads FILE and the options that follow args[first] ("--name VALUE" or "--name=VALUE").
// False with `problem` set on a bad argument.
bool parsePostArgs(const std::vector<std::string>& args, std::size_t first, PostRequest& request,
                   std::string& problem);

// The message text: the AREA line, the kludges, the input text (a LF that does not follow a CR
// becomes CR), the origin, SEEN-BY and PATH lines; without the terminating NUL.
std::string buildMessageText(const PostRequest& request, std::string_view input);

// The whole packed message: the 14 header bytes, the four strings and the text, each with its
// NUL.
std::string buildPackedMessage(const PostRequest& request, ftn::NodeAddress orig,
                               ftn::NodeAddress dest, const std::string& dateTime,
                               const std::string& text);

// Writes the message; returns an exit status.
int postMessage(const PostRequest& request, platform::Console& console,
                std::string_view standardInput);

} // namespace tidepkt
