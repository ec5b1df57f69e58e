/*
 * Gives tests the parts of a written report as name and content pairs, and text with its running
 * times masked, so that reports made at different moments can be compared.
 */
#include "tests/support/report_parts.h"

#include <zip.h>

#include <cctype>

namespace rowlark::testing {

namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>> report_parts(const fs::path& report) {
  std::vector<std::pair<std::string, std::string>> parts;
  int err = 0;
  // The consistency check makes a damaged archive fail to open, which gives an empty list.
  zip_t* z = zip_open(report.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) return parts;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    zip_int64_t got = f ? zip_fread(f, bytes.data(), st.size) : -1;
    if (f) zip_fclose(f);
    // A failed read leaves the part empty, and a short one cuts it to what was read.
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    parts.emplace_back(st.name, std::move(bytes));
  }
  zip_discard(z);
  return parts;
}

namespace {

// Whether `text` at `at` has the shape of `pattern`, where '9' stands for any digit.
bool shaped(std::string_view text, std::size_t at, std::string_view pattern) {
  // at must not exceed text.size(), or the unsigned subtraction wraps.
  if (text.size() - at < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = text[at + i];
    if (pattern[i] == '9' ? c < '0' || c > '9' : c != pattern[i]) return false;
  }
  return true;
}

}  // namespace

std::string without_times(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t skip = 0;
    // The patterns exclude one another, so at most one sets skip.
    if (shaped(text, i, "9999/99/99 99:99:99")) skip = 19;
    if (shaped(text, i, "9999-99-99T99:99:99Z")) skip = 20;
    if (shaped(text, i, "It took ")) {
      skip = 8;
      // The duration is swallowed with its lead-in: "It took 1:02.5 s" becomes "<time> s".
      while (i + skip < text.size() && (std::isdigit(static_cast<unsigned char>(text[i + skip])) ||
                                        text[i + skip] == ':' || text[i + skip] == '.'))
        ++skip;
    }
    if (skip == 0) {
      out += text[i++];
      continue;
    }
    out += "<time>";
    i += skip;
  }
  return out;
}

}  // namespace rowlark::testing
