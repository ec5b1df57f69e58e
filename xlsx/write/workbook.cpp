/*
 * Builds the workbook part as one string: properties, view, sheet list and calculation settings,
 * in the order the schema demands.
 */
#include "xlsx/write/parts.h"
#include "xlsx/write/xml_emitter.h"

namespace rowlark::xlsx_write {

std::string workbook_xml(const write_plan& plan) {
  std::string out;
  xml_emitter x(out);
  x.declaration();
  x.raw(
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">");
  x.open("workbookPr");
  if (plan.wb->date1904) x.attr("date1904", "1");
  x.attr("defaultThemeVersion", "164011").close_empty();
  // The last sheet marked active wins. With none marked, or the first, activeTab is left out,
  // which readers take as 0.
  std::size_t active = 0;
  for (std::size_t i = 0; i < plan.sheets.size(); ++i)
    if (plan.sheets[i].active) active = i;
  // The workbookView tag stays open so that attr() can still add to it; the next raw() closes it.
  x.raw(
      "<bookViews><workbookView xWindow=\"0\" yWindow=\"0\" windowWidth=\"28800\" "
      "windowHeight=\"12300\"");
  if (active) x.attr("activeTab", active);
  x.raw("/></bookViews><sheets>");
  for (const sheet_plan& sp : plan.sheets) {
    x.open("sheet").attr("name", sp.ws->title()).attr("sheetId", sp.number);
    // This id must match the sheet's entry in the workbook's relationships.
    x.attr("r:id", "rId" + std::to_string(sp.number)).close_empty();
  }
  // Cached results are only what the writer was told; have every program compute afresh.
  x.raw("</sheets><calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/></workbook>");
  return out;
}

}  // namespace rowlark::xlsx_write
