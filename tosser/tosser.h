// The tosser's run state: switches, exit status, configuration tables, the current message and
// the outbound side. Every operation takes it by reference; there are no globals.
#pragma once

#include "ftn/dupes.h"
#include "ftn/runlog.h"
#include "platform/clock.h"

#include "ftn/address.h"
#include "ftn/packet.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tosser/areas.h"
#include "tosser/busy.h"
#include "tosser/config.h"
#include "tosser/outbound.h"
#include "tosser/scan.h"
#include "tosser/tossundo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tosser {

// Exit statuses.
constexpr std::uint16_t EXIT_OK = 0;
constexpr std::uint16_t EXIT_CONFIG = 1;
constexpr std::uint16_t EXIT_OUTPUT = 3;
constexpr std::uint16_t EXIT_LOCKED = 5; // another run held the outbound for the whole wait
constexpr std::uint16_t EXIT_TABLES = 4;
constexpr std::uint16_t EXIT_INBOUND_OPEN = 6;
constexpr std::uint16_t EXIT_BAD_TYPE = 7;
constexpr std::uint16_t EXIT_MEMORY = 8;

constexpr const char* PRODUCT_NAME = "Tidemesh v1.18";
constexpr const char* LOG_FILE_NAME = ftn::LOG_FILE_NAME;
constexpr const char* TOSSER_CONFIG_NAME = "TIDEMESH.CFG";
constexpr const char* AREAFIX_CONFIG_NAME = "AREAFIX.CFG";

// The message being handled.
struct CurrentMessage {
    ftn::PackedMessage packed;        // header and the four string fields
    long textLength = 0;              // characters kept plus 1
    ftn::NodeAddress receivedOrigin;  // origin as read, corrected by the point check
    bool packetFromElsewhere = false; // the inbound packet's origin is not myAddress
};

struct Tosser {
    explicit Tosser(platform::Console& console) : out(console) {}

    platform::Console& out;
    std::uint16_t exitStatus = EXIT_OK;
    bool echoToStderr = false;
    bool logEnabled = false;
    bool testMode = false;
    bool verbose = false;
    platform::TextFile log;

    TosserConfig config;
    AreaTable areas;

    ftn::PacketHeader inboundHeader; // header of the inbound packet being read
    long inboundLength = 0;          // its length in bytes
    CurrentMessage message;
    MessageScan scan;
    std::vector<ftn::NodeAddress> receivedSeenBy;

    OutboundPacketWriter outbound;
    BusyFlags busy; // the outbound nodes this run claimed

    // DUPEBASE: the echomail already tossed, the undo record of the batch, and the key of the
    // echomail being tossed.
    ftn::DupeBase dupes;
    TossUndo undo;
    ftn::DupeKey echoKey = 0;
    ftn::RunTally tallyAtBatchStart; // the counts a batch taken back returns to

    // What the run did, for the log's closing line (-L).
    ftn::RunTally tally;
    std::int64_t startedAt = platform::now();

    // The first error sets the status; later ones keep it.
    void fail(std::uint16_t code) {
        if (exitStatus == EXIT_OK) exitStatus = code;
    }
};

} // namespace tosser
