/*
 * Fills a zeroed std::tm through the Windows runtime's localtime_s and gmtime_s.
 */
#include "os/clock.h"

namespace rowlark::os {

std::tm local_time(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

std::tm utc_time(std::time_t t) {
  std::tm tm{};
  gmtime_s(&tm, &t);
  return tm;
}

}  // namespace rowlark::os
