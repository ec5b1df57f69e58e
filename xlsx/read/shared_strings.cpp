#include "xlsx/read/shared_strings.h"

#include <algorithm>
#include <charconv>

#include "xlsx/read/string_item.h"
#include "xlsx/read/xml_pull.h"

namespace rowlark {

std::vector<std::string> read_shared_strings(zip_input& zip, const std::string& part) {
  zip_part_reader in = zip.open(part);
  xml_pull x([&](char* buf, std::size_t cap) { return in.read(buf, cap); },
             zip.name() + ": " + part);
  return read_shared_strings_xml(x, in.declared_size());
}

std::vector<std::string> read_shared_strings_xml(xml_pull& x, std::uint64_t part_size) {
  std::vector<std::string> out;
  std::string item;
  for (xml_pull::event e; (e = x.next()) != xml_pull::event::done;) {
    if (e != xml_pull::event::start) continue;
    if (x.depth() == 1) {
      // The stated count is a hint at most; an item takes at least five bytes ("<si/>").
      std::size_t count = 0;
      if (auto v = x.attr("uniqueCount")) std::from_chars(v->data(), v->data() + v->size(), count);
      out.reserve(std::min<std::uint64_t>(count, part_size / 5 + 1));
    } else if (x.depth() == 2 && x.name() == "si") {
      read_string_item(x, item);
      out.push_back(item);
    } else {
      x.skip();
    }
  }
  return out;
}

}  // namespace rowlark
