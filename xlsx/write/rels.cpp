/*
 * Builds the relationship parts of an xlsx package as whole strings, for the package, the workbook
 * and a single sheet. Each builder starts the root element through begin(), adds its entries
 * through rel() and closes the root by hand, since it was opened as raw text. An id must be unique
 * within its part and equal to the one the owning part cites.
 */
#include "xlsx/write/parts.h"
#include "xlsx/write/xml_emitter.h"

namespace rowlark::xlsx_write {

namespace {

constexpr const char* rel_base =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

void begin(xml_emitter& x) {
  x.declaration();
  x.raw("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
}

void rel(xml_emitter& x, const std::string& id, const std::string& type, const std::string& target,
         bool external = false) {
  x.open("Relationship").attr("Id", id).attr("Type", type).attr("Target", target);
  if (external) x.attr("TargetMode", "External");
  x.close_empty();
}

}  // namespace

std::string package_rels_xml() {
  std::string out;
  xml_emitter x(out);
  begin(x);
  std::string base = rel_base;
  rel(x, "rId1", base + "officeDocument", "xl/workbook.xml");
  rel(x, "rId2",
      "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
      "docProps/core.xml");
  rel(x, "rId3", base + "extended-properties", "docProps/app.xml");
  x.raw("</Relationships>");
  return out;
}

// Sheets take rId1 ... rIdN, so workbook.xml can name them by position.
std::string workbook_rels_xml(const write_plan& plan) {
  std::string out;
  xml_emitter x(out);
  begin(x);
  std::string base = rel_base;
  std::size_t n = 0;
  // The ids run on through the list: with three sheets the theme is rId4, the styles rId5 and the
  // shared strings, when there are some, rId6.
  for (const sheet_plan& sp : plan.sheets)
    rel(x, "rId" + std::to_string(++n), base + "worksheet",
        "worksheets/sheet" + std::to_string(sp.number) + ".xml");
  rel(x, "rId" + std::to_string(++n), base + "theme", "theme/theme1.xml");
  rel(x, "rId" + std::to_string(++n), base + "styles", "styles.xml");
  if (plan.strings)
    rel(x, "rId" + std::to_string(++n), base + "sharedStrings", "sharedStrings.xml");
  x.raw("</Relationships>");
  return out;
}

std::string sheet_rels_xml(const sheet_plan& sp) {
  std::string out;
  xml_emitter x(out);
  begin(x);
  std::string base = rel_base;
  std::size_t n = 0;
  // Links are numbered by position here, while a table brings its own rel_id, which must not
  // repeat one of these.
  for (const std::string& target : sp.link_targets)
    rel(x, "rId" + std::to_string(++n), base + "hyperlink", target, true);
  // The target is relative to xl/worksheets, so the step up leads to xl/tables.
  for (const table_plan& t : sp.tables)
    rel(x, t.rel_id, base + "table", "../tables/table" + std::to_string(t.id) + ".xml");
  x.raw("</Relationships>");
  return out;
}

}  // namespace rowlark::xlsx_write
