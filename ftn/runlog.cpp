// The start and end lines of a run's dated log record.
#include "ftn/runlog.h"

#include "ftn/cmdline.h"
#include "platform/clock.h"
#include "platform/format.h"

namespace ftn {
namespace {

std::string stamp(std::int64_t now) {
    platform::TimeParts t = platform::localTime(now);
    return platform::formatText("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                                t.minute, t.second);
}

} // namespace

std::string runStartedLine(const char* program, std::int64_t now) {
    return stamp(now) + " " + program + " " + TIDEWELL_VERSION + " started\n";
}

std::string runEndedLine(const char* program, const RunTally& tally, bool gateway, int status,
                         std::int64_t started, std::int64_t now) {
    std::string did =
        gateway ? platform::formatText("%d packets, %d messages, %d posted, %d exported, %d .BAD",
                                       tally.packets, tally.messages, tally.posted, tally.exported,
                                       tally.movedAside)
                : platform::formatText(
                      "%d packets, %d messages, %d echomail copies, %d netmail, %d .BAD, %d .SEC",
                      tally.packets, tally.messages, tally.echomail, tally.netmail,
                      tally.movedAside, tally.passwordless);
    return stamp(now) + " " + program + " " + TIDEWELL_VERSION + " ended: " + did +
           platform::formatText(", status %d, %lld seconds\n", status,
                                static_cast<long long>(now - started));
}

} // namespace ftn
