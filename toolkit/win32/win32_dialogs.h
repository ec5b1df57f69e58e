// The common file dialogs and the message box, owned by `owner` (modal over it).
#pragma once

#include <string>
#include <vector>

#include "toolkit/toolkit.h"
#include "toolkit/win32/win32_api.h"

namespace rowlark::tk::win32 {

std::string open_file(HWND owner, const std::string& initial_dir);
std::string save_file(HWND owner, const std::string& default_extension,
                      const std::vector<file_type>& types, const std::string& initial_name,
                      const std::string& initial_dir);

}  // namespace rowlark::tk::win32
