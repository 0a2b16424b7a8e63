// The clock: seconds since 1970 and their local and UTC breakdowns; tests can replace it.
#include "platform/clock.h"

#include <ctime>
#include <unistd.h>

namespace platform {
namespace {

std::function<std::int64_t()>& clockSource() {
    static std::function<std::int64_t()> source;
    return source;
}

std::function<void(int)>& sleeper() {
    static std::function<void(int)> fn;
    return fn;
}

TimeParts fromTm(const std::tm& tm) {
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

} // namespace

std::int64_t now() {
    if (clockSource()) return clockSource()();
    return static_cast<std::int64_t>(std::time(nullptr));
}

// A time the host cannot break down (its year does not fit) reads as the start of 1970, so
// every name and date built from it is still well formed.
TimeParts localTime(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (t != seconds || !localtime_r(&t, &tm)) return TimeParts{};
    return fromTm(tm);
}

TimeParts utcTime(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (t != seconds || !gmtime_r(&t, &tm)) return TimeParts{};
    return fromTm(tm);
}

void setClock(std::function<std::int64_t()> source) {
    clockSource() = std::move(source);
}

void setSleeper(std::function<void(int)> fn) {
    sleeper() = std::move(fn);
}

void sleepSeconds(int seconds) {
    if (sleeper()) {
        sleeper()(seconds);
        return;
    }
    ::sleep(static_cast<unsigned>(seconds));
}

} // namespace platform
