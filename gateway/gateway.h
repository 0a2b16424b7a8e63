// The gateway's run state: switches, run status, the configuration tables, the WWIV system as
// loaded at start-up, the logged-in user and what import and export share; the state only the
// import uses is in ImportRun (importrun.h), the state only the export uses in ExportRun
// (exportrun.h). Every operation takes it by reference; there are no globals.
#pragma once

#include "ftn/packetpassword.h"
#include "ftn/runlog.h"
#include "gateway/exportrun.h"
#include "gateway/importrun.h"
#include "gateway/nodeposts.h"
#include "gateway/nodeuser.h"
#include "platform/console.h"
#include "platform/files.h"
#include "wwiv/msgbase.h"
#include "wwiv/records.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gateway {

// Run statuses (the process exit status).
constexpr std::int16_t STATUS_OK = 0;
constexpr std::int16_t STATUS_SETUP = 1; // clock, WWIV file or configuration file
constexpr std::int16_t STATUS_SPACE = 2; // disk space, or a WWIV file that cannot be written
constexpr std::int16_t STATUS_OUTBOUND_OPEN = 3;
constexpr std::int16_t STATUS_CONFIG = 4;
constexpr std::int16_t STATUS_SUB = 5; // sub not available or not open to posting
constexpr std::int16_t STATUS_INBOUND_OPEN = 6;
constexpr std::int16_t STATUS_BAD_TYPE = 7;
constexpr std::int16_t STATUS_TEXT_SIZE = 8;
constexpr std::int16_t STATUS_LOCKED = 9; // another run held the BBS or the tosser's outbound
// How long a tosser-mode run waits for the tosser to finish before it gives up.
constexpr int RUN_LOCK_WAIT_SECONDS = 300;

constexpr const char* DEFAULT_TEAR_TEXT = "Tidewell/Quaymark v1.17";
constexpr const char* TOSSER_MODE_CONFIG_NAME = "TWCONFIG.DAT";
constexpr const char* CONFIG_NAME = "Q7CONFIG.DAT";
constexpr const char* LOG_FILE_NAME = ftn::LOG_FILE_NAME; // -L, in the current directory

// Capacities of the configuration tables and the lengths of its texts.
constexpr std::size_t MAX_NODE_USERS = 16;
constexpr std::size_t MAX_GATE_AREAS = 32;
constexpr std::size_t CONFIG_LINE_LIMIT = 81;
constexpr std::size_t OWN_NODE_TEXT_LIMIT = 21;
constexpr std::size_t TEXT_LIMIT = 80; // tearText, origins, echo tags
constexpr std::size_t PATH_LIMIT = 63;
constexpr std::size_t PACKET_EXT_LIMIT = 4;
constexpr std::size_t NODE_TEXT_LIMIT = 19;
constexpr std::size_t ACCESSIBLE_SLOTS = 32;

// An echo area bound to a WWIV sub.
struct GateArea {
    std::int16_t subNumber = 0;
    std::int16_t areaFlags = 0; // 1: drop SEEN-BY, PATH and EID lines on import; 2: the origin
    std::string echoTag;
    std::string areaOrigin; // empty: the default origin
};

// TWCONFIG.DAT / Q7CONFIG.DAT.
// An address on a USER line that names a zone ("2:250/1"), kept so that a zone other than the
// NODE line's can be reported once the file is read.
struct ZoneMention {
    int line = 0;
    std::int16_t zone = 0;
    std::string text; // the address as written
};

struct GatewayConfig {
    std::int16_t ownNet = -1;
    std::int16_t ownNode = -1;
    bool ownNodeGiven = false; // a NODE line was read
    std::int16_t ownZone = 0;  // the zone of NODE's "zone:net/node", 0 when it names none
    std::vector<ZoneMention> zoneMentions;
    std::string ownNodeText;
    std::string tearText = DEFAULT_TEAR_TEXT;
    std::string defaultOrigin;
    std::int16_t deadSub = 0;
    std::string inPath;
    std::string outPath;
    std::vector<NodeUser> nodeUsers; // at most MAX_NODE_USERS, in file order
    std::vector<GateArea> gateAreas; // at most MAX_GATE_AREAS, in file order
    // PKTPASSWORD lines: written into the nodes' packets (normal mode), required in theirs.
    std::vector<ftn::PacketPasswordEntry> packetPasswords;
    bool writeMsgid = false; // MSGID: every exported message gets a ^AMSGID kludge
    ftn::DupeSetting dupes;  // DUPEBASE: the import's duplicate base; 0 entries: none
};

// The WWIV installation as loaded at start-up; only `status` is ever written back.
struct WwivSystem {
    std::string startLocation; // "C:\" and the current directory at start-up
    wwiv::WwivConfig config;
    wwiv::WwivStatus status;
    std::vector<wwiv::WwivSubboard> subs;        // at most wwiv::MAX_SUBS
    std::vector<wwiv::WwivNetSystem> netSystems; // empty without BBSDATA.NET
    std::string dirs;                            // DIRS.DAT as read (not used further)
    int subCount() const { return static_cast<int>(subs.size()); }
    int netSystemCount() const { return static_cast<int>(netSystems.size()); }
};

struct Gateway {
    explicit Gateway(platform::Console& console) : out(console) {}

    platform::Console& out;
    std::int16_t runStatus = STATUS_OK;
    bool checkMode = false;    // --check: load, say, sum up; touch nothing
    bool skippedNodes = false; // a USER line's user is deleted: the run ends with status 4

    // Switches.
    bool importMode = false;      // -U
    bool exportMode = false;      // -P
    bool tosserMode = false;      // -M
    bool traceMode = false;       // -T
    bool noPostMode = false;      // -N
    bool postLogToStdout = false; // -V
    bool postLogToStderr = false; // -E
    bool wwivnetRegate = false;   // -W
    bool logEnabled = false;      // -L: the dated record of the run in Tidewell.log
    platform::TextFile log;       // Tidewell.log with -L
    ftn::RunTally tally;          // what the run did, for the log's closing line

    GatewayConfig config;
    WwivSystem wwiv;

    // The logged-in WWIV user.
    platform::File userFile; // USER.LST, opened on first use
    wwiv::WwivUser currentUser;
    int currentUserNumber = 0;
    std::uint8_t currentSecurityLevel = 0;
    std::array<int, ACCESSIBLE_SLOTS> accessibleSubs{}; // sub numbers, then -1

    // The run.
    int currentNodeUser = 0;  // index into config.nodeUsers
    bool importPhase = false; // the login prints its lines only while importing

    // Area context shared by import and export.
    std::string currentAreaTag; // empty in the export: the sub has no AREA line
    int currentSubSlot = 0;     // slot of accessibleSubs being worked on

    platform::File statusFile; // STATUS.DAT, opened by the first save of the run
    // The posts imported from each node, never exported back to it.
    NodePosts nodePosts;

    ImportRun importRun;
    ExportRun exportRun;

    // The first error sets the status; later ones keep it.
    void fail(std::int16_t status) {
        if (runStatus == STATUS_OK) runStatus = status;
    }
};

} // namespace gateway
