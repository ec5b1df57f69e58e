/*
 * Builds the extended-properties part as one string: fixed markup, with the creator, the number of
 * sheets and their titles filled in from the plan.
 */
#include "xlsx/write/parts.h"
#include "xlsx/write/xml_emitter.h"

namespace rowlark::xlsx_write {

std::string app_xml(const write_plan& plan) {
  std::string out;
  xml_emitter x(out);
  x.declaration();
  x.raw(
      "<Properties "
      "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">");
  if (!plan.wb->creator.empty()) x.element("Application", plan.wb->creator);
  x.raw("<DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>");
  x.raw("<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant>");
  x.raw("<vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>");
  // This count, the size of the titles vector below and the titles themselves all come from
  // plan.sheets, so they agree: two sheets give a count of 2, a size of 2 and two lpstr elements.
  x.number(static_cast<std::int64_t>(plan.sheets.size()));
  x.raw("</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts>");
  x.open("vt:vector").attr("size", plan.sheets.size()).attr("baseType", "lpstr").close_start();
  for (const sheet_plan& sp : plan.sheets) x.element("vt:lpstr", sp.ws->title());
  x.raw("</vt:vector></TitlesOfParts><LinksUpToDate>false</LinksUpToDate>");
  x.raw("<SharedDoc>false</SharedDoc><HyperlinksChanged>false</HyperlinksChanged>");
  x.raw("</Properties>");
  return out;
}

}  // namespace rowlark::xlsx_write
