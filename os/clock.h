// The calendar time of a moment, as the platform's thread-safe conversions give it.
#pragma once

#include <ctime>

namespace rowlark::os {

// `t` in the local time zone, and in UTC.
std::tm local_time(std::time_t t);
std::tm utc_time(std::time_t t);

}  // namespace rowlark::os
