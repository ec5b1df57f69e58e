/*
 * Streams the shared-string part from the zip through the XML parser into a list of texts. The XML
 * bytes are charged to the budget as the parser pulls them, and the items as they are read, so a
 * table over the limits stops the loop partway. Without a budget nothing is charged.
 */
#include "xlsx/read/shared_strings.h"

#include <algorithm>
#include <charconv>

#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/string_item.h"
#include "xlsx/read/xml_pull.h"

namespace rowlark {

namespace {

void charge_item(const xml_pull& x, cell_budget& budget, std::uint64_t bytes) {
  budget.used += 1;
  budget.text_used += bytes;
  // Reaching the limit already fails, since a sheet needs room for one cell: with a limit of 10,
  // nine texts pass and the tenth throws.
  if (budget.used >= budget.limit)
    throw xlsx_error(x.where() + ": holds " + std::to_string(budget.used) +
                     " shared texts or more, the limit of " + std::to_string(budget.limit) +
                     " cells for one workbook, which leaves no room for its cells");
  if (budget.text_used > budget.text_limit)
    throw xlsx_error(x.where() + ": its shared texts hold more than " +
                     std::to_string(budget.text_limit) +
                     " bytes, the limit of text for one workbook");
}

}  // namespace

shared_texts read_shared_strings(zip_input& zip, const std::string& part, cell_budget* budget) {
  zip_part_reader in = zip.open(part);
  const std::string where = zip.name() + ": " + part;
  xml_pull x(
      [&](char* buf, std::size_t cap) {
        std::size_t n = in.read(buf, cap);
        if (budget) budget->charge_xml(n, where);
        return n;
      },
      where);
  return read_shared_strings_xml(x, in.declared_size(), budget);
}

shared_texts read_shared_strings_xml(xml_pull& x, std::uint64_t part_size, cell_budget* budget) {
  shared_texts out;
  std::string item;
  for (xml_pull::event e; (e = x.next()) != xml_pull::event::done;) {
    if (e != xml_pull::event::start) continue;
    if (x.depth() == 1) {
      // The stated count is a hint at most; an item takes at least five bytes ("<si/>").
      std::size_t count = 0;
      if (auto v = x.attr("uniqueCount")) std::from_chars(v->data(), v->data() + v->size(), count);
      // A missing or unreadable count stays 0 and reserves nothing; a count of 1000000 in a
      // 1000-byte part reserves 201.
      out.reserve(std::min<std::uint64_t>(count, part_size / 5 + 1));
    } else if (x.depth() == 2 && (x.name() == "si" || x.name() == "sstItem")) {
      // sstItem: the item of Excel 2007's beta format, whose sheets refer to them alike.
      read_string_item(x, item);
      if (budget) charge_item(x, *budget, item.size());
      // Empty and repeated texts are kept too, because cells refer to a text by its position.
      out.push_back(cell_text::shared(item));
    } else {
      x.skip();
    }
  }
  return out;
}

}  // namespace rowlark
