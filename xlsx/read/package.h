// The package around the sheets: small parts parsed as they stream, relationships between parts,
// and the workbook part with its list of sheets.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xlsx/read/xml_pull.h"
#include "xlsx/read/zip_input.h"

namespace rowlark {

// ---- small parts

// Parses a part that exists to its end, calling `at_root` at the start of its root element (names
// are local, whatever prefix or namespace version the file uses). Throws xlsx_error naming the
// part when it is not well-formed, carries a DOCTYPE, or is larger than a small part may be.
void read_part(zip_input& zip, const std::string& part,
               const std::function<void(xml_pull&)>& at_root);

// ---- relationships

struct relationship {
  std::string type;
  std::string target;  // the part it names; empty for an external target
};
using relationships = std::unordered_map<std::string, relationship>;  // by id

// The relationships of `part` ("" for the package itself); none when it has no relationship part.
relationships read_rels(zip_input& zip, const std::string& part);
// A target as a part name: relative to the folder of `source`, or absolute from the package root.
std::string resolve_target(std::string_view source, std::string_view target);
// Whether a relationship type is the one named by its last segment ("worksheet"), in either the
// transitional or the strict namespace.
bool type_is(std::string_view type, std::string_view last);

// ---- the workbook part

struct sheet_entry {
  std::string title;
  std::string part;
};

struct workbook_part {
  std::string part;
  std::vector<sheet_entry> sheets;  // worksheets only, in workbook order
  bool date1904 = false;
  std::string styles, shared_strings;  // part names, empty when the workbook has none
};

// Finds the workbook part through the package relationships and reads its sheet list.
workbook_part read_workbook_part(zip_input& zip);

}  // namespace rowlark
