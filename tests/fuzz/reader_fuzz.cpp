// libFuzzer target: any bytes given to the reader either load or raise xlsx_error. Anything else
// (a crash, a sanitizer report, another exception, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    auto wb = rowlark::read_xlsx_bytes(bytes, "fuzz.xlsx");
    // Touch what the engine touches: every stored cell's value.
    for (std::size_t s = 0; s < wb->sheet_count(); ++s) {
      const auto& ws = wb->sheet(s);
      for (int r = 1; r <= ws.max_row() && r <= 64; ++r)
        for (int c = 1; c <= ws.max_col() && c <= 64; ++c) {
          (void)ws.value(r, c);
          (void)ws.style(r, c);
        }
    }
  } catch (const rowlark::xlsx_error&) {
  }
  return 0;
}
