#include "xlsx/model/file_path.h"

#include "os/files.h"

namespace rowlark {

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  return os::same_file(a, b);
}

}  // namespace rowlark
