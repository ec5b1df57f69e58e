// Helpers the writer tests share: reading one part of a written file, and a workbook built
// for writing.
#pragma once

#include <zip.h>

#include <filesystem>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "xlsx/model/workbook.h"

namespace rowlark::testing {

// The bytes of one entry of a zip file; empty when the entry is missing.
inline std::string read_part(const std::filesystem::path& file, const std::string& name) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!z) return {};
  std::string out;
  zip_stat_t st;
  if (zip_stat(z, name.c_str(), 0, &st) == 0) {
    if (zip_file_t* f = zip_fopen(z, name.c_str(), 0)) {
      out.resize(st.size);
      zip_int64_t got = zip_fread(f, out.data(), st.size);
      out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
      zip_fclose(f);
    }
  }
  zip_discard(z);
  return out;
}

inline bool has_part(const std::filesystem::path& file, const std::string& name) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!z) return false;
  bool found = zip_name_locate(z, name.c_str(), 0) >= 0;
  zip_discard(z);
  return found;
}

inline pugi::xml_document parse_part(const std::filesystem::path& file, const std::string& name) {
  pugi::xml_document doc;
  std::string bytes = read_part(file, name);
  doc.load_buffer(bytes.data(), bytes.size());
  return doc;
}

// A workbook as the program starts one: a first sheet, retitled.
inline std::unique_ptr<workbook> new_workbook(const std::string& first_title = "S") {
  auto wb = workbook::create();
  wb->sheet(0).set_title(first_title);
  return wb;
}

}  // namespace rowlark::testing
