// Time texts of the platform log, always in UTC at microsecond precision, and
// the clock the log reads them from (replaceable so that tests can fix it).
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace qv {

using log_clock = std::function<std::chrono::system_clock::time_point()>;

// The system clock; what the program's own log uses.
log_clock system_log_clock();

// "HH:MM:SS.uuuuuu", 24-hour clock.
std::string utc_time_of_day(std::chrono::system_clock::time_point when);

// "YYYY-MM-DD HH:MM:SS.uuuuuu UTC".
std::string utc_timestamp(std::chrono::system_clock::time_point when);

}  // namespace qv
