// The parts of a report, inflated by libzip (an independent reading), for comparing two reports
// part for part: runs of the same comparison differ only in when they ran.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rowlark::testing {

// Every part in the order of its archive: (name, inflated bytes). Empty when it cannot be opened.
std::vector<std::pair<std::string, std::string>> report_parts(const std::filesystem::path& report);

// `text` with what two runs write differently blanked as "<time>": the time of the run and how
// long it took (the summary's closing line, "2024/05/01 12:34:56 ... It took 0:00:01.23"), and the
// times of docProps/core.xml. One pass, for parts of tens of megabytes.
std::string without_times(std::string_view text);

}  // namespace rowlark::testing
