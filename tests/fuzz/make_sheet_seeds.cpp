// Writes the seeds of sheet_xml_fuzz into a folder: small generated worksheet and shared-string
// parts, each behind the byte that chooses the mode and the read size.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/sheet_generator.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sheet_seeds FOLDER\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  auto save = [&](const std::string& name, char mode, const std::string& xml) {
    std::ofstream(dir / name, std::ios::binary) << mode << xml;
  };
  for (unsigned seed = 1; seed <= 24; ++seed) {
    rowlark::testing::generated_sheet g =
        rowlark::testing::generate_sheet({.cells = 4 + seed * 3, .seed = seed, .columns = 5});
    char chunk = static_cast<char>(seed % 64);
    save("sheet" + std::to_string(seed), chunk, g.sheet_xml);
    save("sst" + std::to_string(seed), static_cast<char>(0x80 | chunk), g.sst_xml);
  }
  return 0;
}
