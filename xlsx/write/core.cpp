/*
 * Builds the core-properties part as one string: the workbook's creator, when there is one, and
 * the plan's time stamp.
 */
#include "xlsx/write/parts.h"
#include "xlsx/write/xml_emitter.h"

namespace rowlark::xlsx_write {

std::string core_xml(const write_plan& plan) {
  std::string out;
  xml_emitter x(out);
  x.declaration();
  x.raw(
      "<cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">");
  if (!plan.wb->creator.empty()) {
    x.element("dc:creator", plan.wb->creator);
    x.element("cp:lastModifiedBy", plan.wb->creator);
  }
  // The stamp goes in as raw text, which needs no escaping because utc_now() makes it of digits,
  // '-', ':', 'T' and 'Z'. It serves as both times.
  x.raw("<dcterms:created xsi:type=\"dcterms:W3CDTF\">").raw(plan.created);
  x.raw("</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">").raw(plan.created);
  x.raw("</dcterms:modified></cp:coreProperties>");
  return out;
}

}  // namespace rowlark::xlsx_write
