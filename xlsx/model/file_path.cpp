#include "xlsx/model/file_path.h"

#include <system_error>

namespace rowlark {

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace rowlark
