/*
 * Formats a system-clock instant as UTC text, cut to microseconds first because %T prints as many
 * decimals as the time's unit has.
 */
#include "platform/log_time.h"

#include <date/date.h>

namespace qv {

namespace {

date::sys_time<std::chrono::microseconds> to_micros(std::chrono::system_clock::time_point when) {
    // Rounds down: 1.9999999 s gives 1.999999, not 2.000000.
    return date::floor<std::chrono::microseconds>(when);
}

}  // namespace

log_clock system_log_clock() {
    return [] { return std::chrono::system_clock::now(); };
}

std::string utc_time_of_day(std::chrono::system_clock::time_point when) {
    return date::format("%T", to_micros(when));
}

std::string utc_timestamp(std::chrono::system_clock::time_point when) {
    return date::format("%F %T UTC", to_micros(when));
}

}  // namespace qv
