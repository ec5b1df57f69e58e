/*
 * Builds the list that tells a reader of the package what content type each part has. Two defaults
 * cover the extensions rels and xml, and override_type() names the parts with a more specific
 * type; sheets, tables and shared strings are listed as the plan has them.
 */
#include "xlsx/write/parts.h"
#include "xlsx/write/xml_emitter.h"

namespace rowlark::xlsx_write {

namespace {

constexpr const char* sml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

void override_type(xml_emitter& x, const std::string& part, const std::string& type) {
  x.open("Override").attr("PartName", part).attr("ContentType", type).close_empty();
}

}  // namespace

std::string content_types_xml(const write_plan& plan) {
  std::string out;
  xml_emitter x(out);
  x.declaration();
  x.raw(
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>");
  // A std::string, because two char pointers cannot be joined with +.
  std::string s = sml;
  override_type(x, "/xl/workbook.xml", s + "sheet.main+xml");
  // Part names come from the numbers the plan settled, so sheet number 2 is listed as
  // /xl/worksheets/sheet2.xml.
  for (const sheet_plan& sp : plan.sheets)
    override_type(x, "/xl/worksheets/sheet" + std::to_string(sp.number) + ".xml",
                  s + "worksheet+xml");
  for (const sheet_plan& sp : plan.sheets)
    for (const table_plan& t : sp.tables)
      override_type(x, "/xl/tables/table" + std::to_string(t.id) + ".xml", s + "table+xml");
  override_type(x, "/xl/theme/theme1.xml",
                "application/vnd.openxmlformats-officedocument.theme+xml");
  override_type(x, "/xl/styles.xml", s + "styles+xml");
  // plan.strings is null when texts go inline, and then no entry is listed.
  if (plan.strings) override_type(x, "/xl/sharedStrings.xml", s + "sharedStrings+xml");
  override_type(x, "/docProps/core.xml",
                "application/vnd.openxmlformats-package.core-properties+xml");
  override_type(x, "/docProps/app.xml",
                "application/vnd.openxmlformats-officedocument.extended-properties+xml");
  x.raw("</Types>");
  return out;
}

}  // namespace rowlark::xlsx_write
