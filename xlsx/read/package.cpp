/*
 * Finds the parts of an .xlsx package that hold its worksheets, styles and shared strings.
 * read_workbook_part() drives the work: the package's own relationships lead to the workbook part,
 * that part lists sheets by relationship id, and its relationships turn those ids into part names.
 * The XML on this path goes through read_part(), which bounds its size. Part names are resolved to
 * paths from the package root, without a leading slash.
 */
#include "xlsx/read/package.h"

#include <optional>

#include "xlsx/model/xlsx_error.h"

namespace rowlark {

// ---- small parts

void read_part(zip_input& zip, const std::string& part,
               const std::function<void(xml_pull&)>& at_root) {
  // The limit of a part read whole still bounds what a small part's reading may hold.
  const std::uint64_t max = zip.limits.whole_part_max;
  // Shared by the check before reading and the one during it. The shift turns bytes into MiB:
  // 67108864 is told as 64.
  auto too_large = [&] {
    zip.fail(part,
             "is larger than the " + std::to_string(max >> 20) + " MiB a part read whole may be");
  };
  zip_part_reader in = zip.open(part);
  if (in.declared_size() > max) too_large();
  std::uint64_t got = 0;
  xml_pull x(
      [&](char* buf, std::size_t cap) {
        std::size_t n = in.read(buf, cap);
        // The declared size is only the archive's claim, so the bytes that really come out are
        // counted too, before the parser gets them.
        if ((got += n) > max) too_large();
        return n;
      },
      zip.name() + ": " + part);
  try {
    // Goes on to the end after at_root returns, so whatever the callback left unread is still
    // parsed.
    for (xml_pull::event e; (e = x.next()) != xml_pull::event::done;)
      if (e == xml_pull::event::start && x.depth() == 1) at_root(x);
  } catch (const xml_doctype_error&) {
    zip.fail(part, "DOCTYPE declarations are not allowed");
  }
}

// ---- relationships

namespace {

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the empty name gives "_rels/.rels",
// the package's own relationships.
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

// Decodes in one pass: "a%20b" becomes "a b" and "%2520" becomes "%20". A percent sign without two
// hex digits after it stays as it is.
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
  // When neither spelling exists the name comes back undecoded, and the caller finds it missing.
  return zip.has(decoded) ? decoded : name;
}

}  // namespace

// From "xl/workbook.xml", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml" and
// "../docs/a.xml" gives "docs/a.xml". A leading slash starts from the package root instead of the
// source's folder.
std::string resolve_target(std::string_view source, std::string_view target) {
  std::string path;
  if (target.empty() || target[0] != '/') {
    std::size_t slash = source.rfind('/');
    if (slash != std::string_view::npos) path = std::string(source.substr(0, slash + 1));
  }
  path += target;
  for (char& ch : path)
    if (ch == '\\') ch = '/';
  // These are views into `path`, which must not change from here on.
  std::vector<std::string_view> parts;
  std::string_view rest(path);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // A ".." above the root is dropped, so the result never climbs out of the package.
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

// Compares the last segment of the type only, whatever comes before it. "a/styles" matches
// "styles", "a/tablestyles" does not. The strict size test guarantees a character before the match
// to look at.
bool type_is(std::string_view type, std::string_view last) {
  return type.size() > last.size() && type.substr(type.size() - last.size()) == last &&
         type[type.size() - last.size() - 1] == '/';
}

relationships read_rels(zip_input& zip, const std::string& part) {
  relationships out;
  std::string rels = rels_part_of(part);
  // A part without relationships is normal and gives an empty result, not an error.
  if (!zip.has(rels)) return out;
  read_part(zip, rels, [&](xml_pull& x) {
    each_child(x, [&] {
      if (x.name() != "Relationship") return;
      auto id = x.attr("Id"), type = x.attr("Type"), target = x.attr("Target");
      auto mode = x.attr("TargetMode");
      if (!id || !type || !target) return;
      // An external target names no part, so it is stored empty: main_part() passes over it, and a
      // worksheet that points to one is refused.
      bool external = mode && *mode == "External";
      out.emplace(std::string(*id),
                  relationship{std::string(*type),
                               external ? "" : locate(zip, resolve_target(part, *target))});
    });
  });
  return out;
}

// ---- the workbook part

namespace {

std::string main_part(zip_input& zip) {
  for (const auto& [id, rel] : read_rels(zip, "")) {
    if (!type_is(rel.type, "officeDocument") || rel.target.empty()) continue;
    // A workbook part that is named but absent is an error; the usual place is not tried then.
    if (!zip.has(rel.target)) zip.fail(rel.target, "the workbook part is missing");
    return rel.target;
  }
  // Without package relationships, the usual place is the only sensible guess.
  if (zip.has("xl/workbook.xml")) return "xl/workbook.xml";
  zip.fail("no workbook part (not an .xlsx workbook)");
}

bool truth(std::optional<std::string_view> v) {
  return v && (*v == "1" || *v == "true");
}

// A sheet as the workbook part lists it, before its relationship is looked up.
struct listed_sheet {
  std::string title;
  std::optional<std::string> id;
};

}  // namespace

workbook_part read_workbook_part(zip_input& zip) {
  workbook_part wp;
  wp.part = main_part(zip);
  std::string root;
  bool is_workbook = false;
  // Keeps the sheets in document order until the relationships, which sit in another part, have
  // been read.
  std::vector<listed_sheet> listed;
  read_part(zip, wp.part, [&](xml_pull& x) {
    root = x.open_elements().front();
    is_workbook = x.name() == "workbook";
    if (!is_workbook) return;  // refused once the whole part is known to be well-formed
    // `which` is the position in the list: 0 for workbookPr, 1 for sheets.
    each_first_child(x, {"workbookPr", "sheets"}, [&](std::size_t which) {
      if (which == 0) {
        wp.date1904 = truth(x.attr("date1904"));
        return;
      }
      each_child(x, [&] {
        if (x.name() != "sheet") return;
        auto name = x.attr("name");
        auto id = x.attr("id");
        listed.push_back({name ? std::string(*name) : std::string(),
                          id ? std::optional<std::string>(*id) : std::nullopt});
      });
    });
  });
  if (!is_workbook) zip.fail(wp.part, "not a workbook part (its root is <" + root + ">)");
  relationships rels = read_rels(zip, wp.part);
  for (const auto& [id, rel] : rels) {
    // The first non-empty target wins; an external entry leaves the field empty for a later one.
    if (type_is(rel.type, "styles") && wp.styles.empty()) wp.styles = rel.target;
    if (type_is(rel.type, "sharedStrings") && wp.shared_strings.empty())
      wp.shared_strings = rel.target;
  }
  for (const listed_sheet& s : listed) {
    // A sheet without an id is treated like one whose id is unknown, and both are refused,
    // whatever kind of sheet it is.
    auto it = s.id ? rels.find(*s.id) : rels.end();
    if (it == rels.end())
      zip.fail(wp.part, "sheet \"" + s.title + "\" has no relationship to its part");
    // Skipped before the check for a missing part, so an absent chartsheet part does not stop the
    // reading.
    if (!type_is(it->second.type, "worksheet")) continue;  // chartsheets, dialog and macro sheets
    if (it->second.target.empty() || !zip.has(it->second.target))
      zip.fail(it->second.target, "the part of sheet \"" + s.title + "\" is missing");
    wp.sheets.push_back({s.title, it->second.target});
  }
  // Chartsheets and macro sheets alone hold nothing to compare.
  if (wp.sheets.empty()) throw xlsx_error(zip.name() + " has no worksheets");
  return wp;
}

}  // namespace rowlark
