// The one exception the workbook layer raises: what failed, on which file and which part.
#pragma once

#include <stdexcept>
#include <string>

namespace rowlark {

class xlsx_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace rowlark
