// The dated record of a run in the log file (Tidewell.log, with -L): one line when a run starts
// and one when it ends, with what it did, around the programs' own log lines.
#pragma once

#include <cstdint>
#include <string>

namespace ftn {

// The log both programs append to with -L, in the current directory.
constexpr const char* LOG_FILE_NAME = "Tidewell.log";

// What a run did, counted as it goes.
struct RunTally {
    int packets = 0;      // inbound packets read
    int messages = 0;     // messages read from them
    int echomail = 0;     // echomail copies written (tidemesh)
    int netmail = 0;      // netmails forwarded (tidemesh)
    int posted = 0;       // posts made (quaymark)
    int exported = 0;     // posts packed for the nodes (quaymark)
    int movedAside = 0;   // packets kept as .BAD
    int passwordless = 0; // packets set aside as .SEC (tidemesh)
    int duplicates = 0;   // echomail taken for a duplicate (with a duplicate base)
};

// "2027-01-02 07:50:00 tidemesh 1.18 started\n", in local time.
std::string runStartedLine(const char* program, std::int64_t now);
// "2027-01-02 07:50:03 tidemesh 1.18 ended: 3 packets, 40 messages, ... status 0, 3 seconds\n";
// `gateway` chooses the gateway's counts (posts made and exported) over the tosser's.
std::string runEndedLine(const char* program, const RunTally& tally, bool gateway, int status,
                         std::int64_t started, std::int64_t now);

// What a run did, for standard error when it logs nothing (-L not given): "tidemesh: 3 packets,
// 40 messages, ... status 0"; empty when the run read no packet and exported nothing, so an idle
// run stays quiet.
std::string runSummaryLine(const char* program, const RunTally& tally, bool gateway, int status);

} // namespace ftn
