#include "xlsx/read/package.h"

#include <cstring>

#include "xlsx/model/xlsx_error.h"

namespace rowlark {

// ---- small parts

std::string_view local_name(const char* qname) {
  std::string_view q(qname);
  std::size_t colon = q.find(':');
  return colon == std::string_view::npos ? q : q.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node n, std::string_view local) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c.name()) == local) return c;
  return {};
}

const char* attr(pugi::xml_node n, std::string_view local) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (local_name(a.name()) == local) return a.value();
  return nullptr;
}

void parse_part(zip_input& zip, const std::string& part, pugi::xml_document& doc) {
  std::string bytes = zip.read_all(part);
  pugi::xml_parse_result r =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_doctype);
  if (!r)
    zip.fail(part,
             "malformed XML at offset " + std::to_string(r.offset) + " (" + r.description() + ")");
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_doctype) zip.fail(part, "DOCTYPE declarations are not allowed");
  if (!doc.document_element()) zip.fail(part, "malformed XML (no root element)");
}

// ---- relationships

namespace {

std::string rels_part_of(std::string_view part) {
  std::size_t slash = part.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? "" : part.substr(0, slash + 1);
  std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return std::string(dir) + "_rels/" + std::string(file) + ".rels";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Part names in relationships may be percent-encoded while the zip entry is not.
std::string locate(const zip_input& zip, std::string name) {
  if (zip.has(name) || name.find('%') == std::string::npos) return name;
  std::string decoded = percent_decoded(name);
  return zip.has(decoded) ? decoded : name;
}

}  // namespace

std::string resolve_target(std::string_view source, std::string_view target) {
  std::string path;
  if (target.empty() || target[0] != '/') {
    std::size_t slash = source.rfind('/');
    if (slash != std::string_view::npos) path = std::string(source.substr(0, slash + 1));
  }
  path += target;
  for (char& ch : path)
    if (ch == '\\') ch = '/';
  std::vector<std::string_view> parts;
  std::string_view rest(path);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(seg);
  }
  std::string out;
  for (std::string_view seg : parts) {
    if (!out.empty()) out += '/';
    out += seg;
  }
  return out;
}

bool type_is(std::string_view type, std::string_view last) {
  return type.size() > last.size() && type.substr(type.size() - last.size()) == last &&
         type[type.size() - last.size() - 1] == '/';
}

relationships read_rels(zip_input& zip, const std::string& part) {
  relationships out;
  std::string rels = rels_part_of(part);
  if (!zip.has(rels)) return out;
  pugi::xml_document doc;
  parse_part(zip, rels, doc);
  for (pugi::xml_node r = doc.document_element().first_child(); r; r = r.next_sibling()) {
    if (local_name(r.name()) != "Relationship") continue;
    const char* id = attr(r, "Id");
    const char* type = attr(r, "Type");
    const char* target = attr(r, "Target");
    const char* mode = attr(r, "TargetMode");
    if (!id || !type || !target) continue;
    bool external = mode && std::strcmp(mode, "External") == 0;
    out.emplace(id, relationship{type, external ? "" : locate(zip, resolve_target(part, target))});
  }
  return out;
}

// ---- the workbook part

namespace {

std::string main_part(zip_input& zip) {
  for (const auto& [id, rel] : read_rels(zip, "")) {
    if (!type_is(rel.type, "officeDocument") || rel.target.empty()) continue;
    if (!zip.has(rel.target)) zip.fail(rel.target, "the workbook part is missing");
    return rel.target;
  }
  // Without package relationships, the usual place is the only sensible guess.
  if (zip.has("xl/workbook.xml")) return "xl/workbook.xml";
  zip.fail("no workbook part (not an .xlsx workbook)");
}

bool truth(const char* v) {
  return v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0);
}

}  // namespace

workbook_part read_workbook_part(zip_input& zip) {
  workbook_part wp;
  wp.part = main_part(zip);
  pugi::xml_document doc;
  parse_part(zip, wp.part, doc);
  pugi::xml_node root = doc.document_element();
  if (local_name(root.name()) != "workbook")
    zip.fail(wp.part, "not a workbook part (its root is <" + std::string(root.name()) + ">)");
  wp.date1904 = truth(attr(child(root, "workbookPr"), "date1904"));
  relationships rels = read_rels(zip, wp.part);
  for (const auto& [id, rel] : rels) {
    if (type_is(rel.type, "styles") && wp.styles.empty()) wp.styles = rel.target;
    if (type_is(rel.type, "sharedStrings") && wp.shared_strings.empty())
      wp.shared_strings = rel.target;
  }
  for (pugi::xml_node s = child(root, "sheets").first_child(); s; s = s.next_sibling()) {
    if (local_name(s.name()) != "sheet") continue;
    const char* name = attr(s, "name");
    const char* id = attr(s, "id");
    std::string title = name ? name : "";
    auto it = id ? rels.find(id) : rels.end();
    if (it == rels.end())
      zip.fail(wp.part, "sheet \"" + title + "\" has no relationship to its part");
    if (!type_is(it->second.type, "worksheet")) continue;  // chartsheets, dialog and macro sheets
    if (it->second.target.empty() || !zip.has(it->second.target))
      zip.fail(it->second.target, "the part of sheet \"" + title + "\" is missing");
    wp.sheets.push_back({title, it->second.target});
  }
  // Chartsheets and macro sheets alone hold nothing to compare.
  if (wp.sheets.empty()) throw xlsx_error(zip.name() + " has no worksheets");
  return wp;
}

}  // namespace rowlark
