/*
 * Renders one table plan as the XML of a table part: its range, a filter over that same range, the
 * columns in order and the style options.
 */
#include "xlsx/write/parts.h"
#include "xlsx/write/xml_emitter.h"

namespace rowlark::xlsx_write {

std::string table_xml(const table_plan& t) {
  // The plan must point to a definition, as it is dereferenced unchecked.
  const table_def& def = *t.def;
  std::string ref = range_name(t.range);
  std::string out;
  xml_emitter x(out);
  x.declaration();
  // The start tag is left open here so that the attr calls can add to it; close_start ends it.
  x.raw("<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"");
  x.attr("id", t.id).attr("name", def.display_name).attr("displayName", def.display_name);
  x.attr("ref", ref).attr("totalsRowShown", "0").close_start();
  x.open("autoFilter").attr("ref", ref).close_empty();
  x.open("tableColumns").attr("count", t.columns.size()).close_start();
  // Column ids count from 1, so the first column, i = 0, gets id 1.
  for (std::size_t i = 0; i < t.columns.size(); ++i)
    x.open("tableColumn").attr("id", i + 1).attr("name", t.columns[i]).close_empty();
  x.end("tableColumns");
  // The style name goes out exactly as given, whether or not it names a built-in style.
  x.open("tableStyleInfo");
  if (!def.style_name.empty()) x.attr("name", def.style_name);
  x.attr("showFirstColumn", def.show_first_column ? "1" : "0");
  x.attr("showLastColumn", def.show_last_column ? "1" : "0");
  x.attr("showRowStripes", def.show_row_stripes ? "1" : "0");
  x.attr("showColumnStripes", def.show_column_stripes ? "1" : "0");
  x.close_empty().raw("</table>");
  return out;
}

}  // namespace rowlark::xlsx_write
