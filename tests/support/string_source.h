// A parser's source over a string the caller keeps, handing out at most what each read asks.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "xlsx/read/xml_pull.h"

namespace rowlark::testing {

inline xml_pull::source string_source(const std::string& xml) {
  auto at = std::make_shared<std::size_t>(0);
  return [&xml, at](char* buf, std::size_t cap) {
    std::size_t n = std::min(cap, xml.size() - *at);
    xml.copy(buf, n, *at);
    *at += n;
    return n;
  };
}

}  // namespace rowlark::testing
