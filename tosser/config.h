// TIDEMESH.CFG: who this system is, its directories, routes, dispositions, ARCmail nodes and
// archivers, Areafix passwords, packet limits, the Via text and the bad-origin policy.
#pragma once

#include "ftn/dupes.h"
#include "ftn/packetpassword.h"

#include "ftn/address.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tosser {

struct Tosser;

struct RouteEntry {
    std::int16_t fromNet = 0;
    std::int16_t fromNode = 0; // NODE_ALL for every node of the net
    std::int16_t toNet = 0;
    std::int16_t toNode = 0;
    int line = 0; // the ROUTE line of TIDEMESH.CFG, for the warnings
};

// Whether a route pattern covers net/node.
inline bool routeCovers(const RouteEntry& route, std::int16_t net, std::int16_t node) {
    return route.fromNet == net && (route.fromNode == node || route.fromNode == -1);
}

struct DispositionEntry {
    std::int16_t net = 0;
    std::int16_t node = 0; // NODE_ALL for every node of the net
    char flavour = 'H';    // 'C', 'H' or 'O'
};

struct ArcmailEntry {
    std::int16_t net = 0;
    std::int16_t node = 0;
    std::uint8_t method = 0;  // index into arcTextTable
    std::uint8_t touched = 0; // set when a packet for exactly this node was opened in this run
};

struct PasswordEntry {
    std::int16_t net = 0;
    std::int16_t node = 0;
    std::uint8_t access = 0;
    std::string password; // at most 12 characters
};

// A packet password: written into the header of every packet made for the node, and required in
// every packet that comes from it.
using ftn::PacketPasswordEntry;

struct LimitEntry {
    std::int16_t net = 0;
    std::int16_t node = 0;
    std::int16_t written = 0; // messages in the node's current packet
    std::int16_t limit = 0;   // messages per packet
    char letter = '0';        // last character of the packet extension
};

enum BadOriginPolicy : std::uint8_t {
    BAD_ORIGIN_NO_ACTION = 0,
    BAD_ORIGIN_TRUNCATE_RIGHT = 1,
    BAD_ORIGIN_TRUNCATE_LEFT = 2,
    BAD_ORIGIN_NEW_LINE = 3,
};

constexpr std::size_t MAX_ROUTES = 50;
constexpr std::size_t MAX_DISPOSITIONS = 100;
constexpr std::size_t MAX_ARCTEXT = 5;
constexpr std::size_t MAX_ARCMAIL = 100;
constexpr std::size_t MAX_PASSWORDS = 100;
constexpr std::size_t MAX_LIMITS = 19;
constexpr std::size_t CONFIG_LINE_LIMIT = 255;
constexpr std::size_t VIA_TEXT_LIMIT = 80;
constexpr std::size_t PATH_LIMIT = 63;
constexpr std::size_t ARCTEXT_LIMIT = 79;
constexpr std::size_t PASSWORD_LIMIT = 12;
constexpr std::size_t ADDRESS_TOKEN_LIMIT = 19;
constexpr std::size_t MAX_PACKET_PASSWORDS = 100;
using ftn::PACKET_PASSWORD_LIMIT;
constexpr std::size_t UNPACK_LIMIT = 79;
constexpr int DEFAULT_LOCK_WAIT = 300; // seconds a second run waits for the first
constexpr int DEFAULT_BUSY_WAIT = 10;  // seconds the run waits for a mailer's busy flag

// An address in a configuration file that names a zone ("2:250/1"), remembered so that a zone
// other than this system's can be reported once both files are read.
struct ZoneMention {
    const char* file = ""; // TIDEMESH.CFG or AREAFIX.CFG
    int line = 0;
    std::int16_t zone = 0;
    std::string text; // the address as written
};

struct TosserConfig {
    ftn::NodeAddress myAddress{-1, -1};
    bool myAddressGiven = false; // a MYNODE line was read
    std::int16_t myZone = 0;     // the zone of MYNODE's "zone:net/node", 0 when it names none
    std::int16_t pointNet = -1;
    ftn::NodeAddress netmailAddress{0, 0};
    std::string viaText;
    std::string inboundPath;
    std::string outboundPath;
    std::string arcmailPath;
    std::string frontDoorPath;
    std::uint8_t badOriginPolicy = BAD_ORIGIN_NO_ACTION;
    std::vector<RouteEntry> routeTable;
    std::vector<DispositionEntry> dispositionTable;
    std::vector<std::string> arcTextTable;
    std::vector<ArcmailEntry> arcmailTable;
    std::vector<PasswordEntry> passwordTable;
    std::vector<LimitEntry> limitTable;
    std::vector<PacketPasswordEntry> packetPasswordTable;
    std::string unpackCommand; // UNPACK: %1 the bundle, %2 the directory to unpack into
    int lockWaitSeconds = DEFAULT_LOCK_WAIT;
    int busyWaitSeconds = DEFAULT_BUSY_WAIT;
    ftn::DupeSetting dupes; // DUPEBASE: the duplicate base's size; 0 entries: no base
    std::vector<ZoneMention> zoneMentions;
};

// The packet password configured for a node, or null.
const PacketPasswordEntry* findPacketPassword(const TosserConfig& config, std::int16_t net,
                                              std::int16_t node);
// True when net/node is an ARCmail node.
bool isArcmailNode(const TosserConfig& config, std::int16_t net, std::int16_t node);
// Sets the touched flag of the ARCmail entries of net/node: finishing archives that node's
// packets in this run.
void markArcmailTouched(TosserConfig& config, std::int16_t net, std::int16_t node);

// Reads "TIDEMESH.CFG" from the current directory into the run's TosserConfig. On error prints
// the message and sets the exit status to 1.
void loadTosserConfig(Tosser& tosser);

// The checks of both loaded files before anything is touched: without a MYNODE line the run
// stops (exit status 1); addresses in a zone other than MYNODE's are reported (the tables hold
// net/node only, so such mail would go to the same net/node of this zone). Messages go to
// standard error.
void checkLoadedConfig(Tosser& tosser);

// Remembers an address of `file` that named a zone (nothing when `zone` is 0).
void noteZone(TosserConfig& config, const char* file, int line, std::int16_t zone,
              std::string_view text);

// The keywords the configuration reader takes, in the order it tries them (for the test that
// keeps the README and the manual page in step with the reader).
std::vector<std::string_view> configKeywords();

} // namespace tosser
