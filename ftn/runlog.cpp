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

namespace {

// "1 packet", "2 packets".
std::string counted(int n, const char* one, const char* many) {
    // Only exactly 1 takes the singular, so zero reads "0 packets".
    return platform::formatText("%d %s", n, n == 1 ? one : many);
}

// Builds the counts shared by the summary and the end line, so both word them alike. It ends
// without a comma or newline because each caller appends ", status ..." itself.
std::string whatItDid(const RunTally& tally, bool gateway) {
    std::string did = counted(tally.packets, "packet", "packets") + ", " +
                      counted(tally.messages, "message", "messages") + ", ";
    // Only a run with a duplicate base finds duplicates; other runs keep their line as it was.
    if (tally.duplicates > 0) did += counted(tally.duplicates, "duplicate", "duplicates") + ", ";
    // The gateway line leaves out echomail, netmail and .SEC counts, and the tosser line below
    // leaves out posted and exported. Three packets, 40 messages and 5 posts give "3 packets, 40
    // messages, 5 posted, 0 exported, 0 .BAD".
    if (gateway)
        return did + platform::formatText("%d posted, %d exported, %d .BAD", tally.posted,
                                          tally.exported, tally.movedAside);
    return did + counted(tally.echomail, "echomail copy", "echomail copies") +
           platform::formatText(", %d netmail, %d .BAD, %d .SEC", tally.netmail, tally.movedAside,
                                tally.passwordless);
}

} // namespace

std::string runSummaryLine(const char* program, const RunTally& tally, bool gateway, int status) {
    // Exports are tested too, since a run can pack posts without having read an inbound packet.
    // The status plays no part in this test.
    if (tally.packets == 0 && tally.exported == 0) return {};
    return std::string(program) + ": " + whatItDid(tally, gateway) +
           platform::formatText(", status %d\n", status);
}

std::string runEndedLine(const char* program, const RunTally& tally, bool gateway, int status,
                         std::int64_t started, std::int64_t now) {
    // The same `now` gives the time stamp and the duration, so the two agree. The difference is
    // cast because %lld needs a long long, which std::int64_t is not on every platform.
    return stamp(now) + " " + program + " " + TIDEWELL_VERSION +
           " ended: " + whatItDid(tally, gateway) +
           platform::formatText(", status %d, %lld seconds\n", status,
                                static_cast<long long>(now - started));
}

} // namespace ftn
