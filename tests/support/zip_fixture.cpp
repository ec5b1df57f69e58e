#include "tests/support/zip_fixture.h"

// libzip writes the fixtures where the build has it, as another writer than ours; elsewhere
// (Windows) they are written byte by byte with zlib's deflate.
#if ROWLARK_HAVE_LIBZIP
#include <zip.h>
#else
#include "tests/support/raw_zip.h"
#endif

#include <fstream>
#include <stdexcept>

namespace rowlark::testing {

namespace {

int count_of(const std::string& list, const char* item) {
  int n = 0;
  std::string open = std::string("<") + item;
  for (std::size_t at = list.find(open); at != std::string::npos; at = list.find(open, at + 1)) {
    char next = at + open.size() < list.size() ? list[at + open.size()] : ' ';
    if (next == ' ' || next == '>' || next == '/') ++n;
  }
  return n;
}

std::string list(const char* name, const char* item, const std::string& body) {
  if (body.empty()) return "";
  return std::string("<") + name + " count=\"" + std::to_string(count_of(body, item)) + "\">" +
         body + "</" + name + ">";
}

}  // namespace

zip_fixture& zip_fixture::add(const std::string& name, std::string content, bool stored) {
  remove(name);
  entries_.push_back({name, std::move(content), stored});
  return *this;
}

zip_fixture& zip_fixture::remove(const std::string& name) {
  std::erase_if(entries_, [&](const entry& e) { return e.name == name; });
  return *this;
}

#if ROWLARK_HAVE_LIBZIP
std::string zip_fixture::bytes() const {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* z = src ? zip_open_from_source(src, ZIP_TRUNCATE, &err) : nullptr;
  if (!z) throw std::runtime_error("zip_fixture: cannot start an archive");
  zip_source_keep(src);
  for (const entry& e : entries_) {
    zip_source_t* data = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
    zip_int64_t i = zip_file_add(z, e.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (i < 0) throw std::runtime_error("zip_fixture: cannot add " + e.name);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i),
                             e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             static_cast<zip_uint32_t>(level_));
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_fixture: cannot finish the archive");
  std::string out;
  zip_stat_t st;
  if (zip_source_stat(src, &st) == 0 && zip_source_open(src) == 0) {
    out.resize(st.size);
    zip_int64_t got = zip_source_read(src, out.data(), out.size());
    out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    zip_source_close(src);
  }
  zip_source_free(src);
  zip_error_fini(&err);
  return out;
}
#else
std::string zip_fixture::bytes() const {
  std::vector<raw_entry> raw;
  for (const entry& e : entries_) {
    raw.emplace_back(e.name, e.content, e.stored);
    raw.back().level = level_ == 0 ? 6 : level_;  // libzip's default is zlib's
  }
  return build_raw_zip(raw).bytes;
}
#endif

void zip_fixture::save(const std::filesystem::path& path) const {
  std::string data = bytes();
  std::ofstream out(path, std::ios::binary);
  if (!out.write(data.data(), static_cast<std::streamsize>(data.size())) || !(out.close(), out))
    throw std::runtime_error("zip_fixture: cannot write " + path.string());
}

zip_fixture workbook_fixture(const book_parts& parts) {
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/"
      ">";
  std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::string sheets;
  std::string prefix = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  zip_fixture z;
  for (std::size_t i = 0; i < parts.sheets.size(); ++i) {
    std::string n = std::to_string(i + 1);
    std::string part = "xl/worksheets/sheet" + n + ".xml";
    types += "<Override PartName=\"/" + part +
             "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml."
             "worksheet+xml\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + prefix +
            "worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    sheets += "<sheet name=\"" + parts.sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n +
              "\"/>";
    z.add(part, parts.sheets[i].second);
  }
  if (!parts.styles.empty()) {
    types +=
        "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    rels += "<Relationship Id=\"rIdS\" Type=\"" + prefix + "styles\" Target=\"styles.xml\"/>";
    z.add("xl/styles.xml", parts.styles);
  }
  if (!parts.shared_strings.empty()) {
    types +=
        "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
    rels += "<Relationship Id=\"rIdT\" Type=\"" + prefix +
            "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    z.add("xl/sharedStrings.xml", parts.shared_strings);
  }
  z.add("[Content_Types].xml", types + "</Types>");
  z.add("_rels/.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
            prefix + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  z.add("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  z.add("xl/workbook.xml",
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook "
                    "xmlns=\"") +
            main_ns + "\" xmlns:r=\"" + rel_ns + "\">" +
            (parts.workbook_pr.empty() ? "" : "<workbookPr " + parts.workbook_pr + "/>") +
            "<sheets>" + sheets + "</sheets></workbook>");
  return z;
}

std::string sheet_xml(const std::string& body) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
             "xmlns=\"") +
         main_ns + "\" xmlns:r=\"" + rel_ns + "\">" + body + "</worksheet>";
}

std::string rows_xml(const std::string& rows) {
  return sheet_xml("<sheetData>" + rows + "</sheetData>");
}

std::string styles_xml(const std::string& num_fmts, const std::string& fonts,
                       const std::string& fills, const std::string& borders,
                       const std::string& cell_xfs, const std::string& extra) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
             "<styleSheet xmlns=\"") +
         main_ns + "\">" + list("numFmts", "numFmt", num_fmts) + list("fonts", "font", fonts) +
         list("fills", "fill", fills) + list("borders", "border", borders) +
         "<cellStyleXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\"/><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\"/></cellStyleXfs>" +
         list("cellXfs", "xf", cell_xfs) + extra + "</styleSheet>";
}

std::string sst_xml(const std::vector<std::string>& items) {
  std::string body;
  for (const std::string& item : items) body += "<si>" + item + "</si>";
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"") +
         main_ns + "\" count=\"" + std::to_string(items.size()) + "\" uniqueCount=\"" +
         std::to_string(items.size()) + "\">" + body + "</sst>";
}

zip_fixture price_list_fixture(int rows, const std::string& title) {
  std::string data;
  std::vector<std::string> items;
  for (int r = 1; r <= rows; ++r) {
    std::string n = std::to_string(r);
    items.push_back("<t>item " + std::to_string(r * 7 % 1000) + "</t>");
    data += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r - 1) +
            "</v></c><c r=\"B" + n + "\" t=\"n\"><v>" + std::to_string(6000 + r % 97) +
            "</v></c><c r=\"C" + n + "\" s=\"1\" t=\"n\"><v>" + std::to_string(44716 + r % 30) +
            "</v></c></row>";
  }
  book_parts parts;
  parts.sheets = {{title, rows_xml(data)}};
  parts.shared_strings = sst_xml(items);
  parts.styles = styles_xml("", "<font/>", "<fill/><fill/>", "<border/>",
                            "<xf/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>");
  return workbook_fixture(parts);
}

}  // namespace rowlark::testing
