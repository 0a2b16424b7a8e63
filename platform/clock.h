// The clock: seconds since 1970, broken down as local time or UTC. Tests replace the source.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

struct TimeParts {
    int year = 1970; // full year
    int month = 1;   // 1 to 12
    int day = 1;     // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

std::int64_t now();
// The breakdowns; a time whose year the host cannot represent gives the default TimeParts
// (1970-01-01 00:00:00) rather than a half-filled date.
TimeParts localTime(std::int64_t seconds);
TimeParts utcTime(std::int64_t seconds);

// Replaces the clock (an empty function restores the system clock).
void setClock(std::function<std::int64_t()> source);

// Waits the given number of seconds. With a replaced clock it only advances that clock.
void sleepSeconds(int seconds);
void setSleeper(std::function<void(int)> sleeper);

} // namespace platform
