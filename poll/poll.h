// beckon: creates empty flow files so that the mailer polls or holds nodes. Each address of the
// command line gets its flow file in the outbound directory; an existing one is left unchanged.
#pragma once

#include "ftn/address.h"
#include "platform/console.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace beckon {

// The address table holds as many entries as the usage text promises.
constexpr std::size_t MAX_POLL_ADDRESSES = 15;
// Where the flow files go without a -P argument (on the current drive).
constexpr const char* DEFAULT_OUTBOUND_DIR = "\\Binkley\\Outbound";

struct PollEntry {
    std::int16_t net = 0;
    std::int16_t node = 0;
    char flavour = 'H'; // flow-file letter: 'C', 'H' or 'F'
};

struct PollRequest {
    std::vector<PollEntry> entries;                 // in command-line order
    std::string outboundDir = DEFAULT_OUTBOUND_DIR; // without its trailing separator
};

// Reads "net/node" the way sscanf's "%d/%d" does: a number that is missing reads as 0. A
// leading "zone:" is passed over, so "2:250/1" is 250/1.
ftn::NodeAddress readPollAddress(std::string_view text);

// Reads the arguments, printing the messages for the ones that are skipped.
PollRequest parsePollArguments(const std::vector<std::string>& args, platform::Console& console);

// The flow file of an entry in `dir` (as parsePollArguments left it): "%s\\%04X%04X.%cLO",
// with '/' in place of the backslash when the directory is written with '/'.
std::string flowFileNameAsWritten(const std::string& dir, const PollEntry& entry);

// The usage text, all of it on standard output.
void printUsage(platform::Console& console);

// One run of the poll utility; returns the exit status.
int runBeckon(const std::vector<std::string>& args, platform::Console& console);

} // namespace beckon
