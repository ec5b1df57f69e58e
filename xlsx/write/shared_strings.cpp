/*
 * Collects the distinct texts of cells and writes them as the shared strings part. add() gives a
 * new text the next index and counts every use; part() makes a source whose next() hands the list
 * out in pieces. That source refers to the table's own list, so the table must outlive it.
 */
#include "xlsx/write/parts.h"
#include "xlsx/write/xml_emitter.h"

namespace rowlark::xlsx_write {

namespace {

class shared_strings_source : public part_source {
 public:
  explicit shared_strings_source(const std::vector<std::string_view>& texts, std::uint64_t refs)
      : texts_(texts), refs_(refs) {}

  void restart() override {
    next_ = 0;
    started_ = false;
  }

  bool next(std::string& out) override {
    xml_emitter x(out);
    if (!started_) {
      started_ = true;
      x.declaration();
      x.raw("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"");
      x.attr("count", static_cast<std::int64_t>(refs_)).attr("uniqueCount", texts_.size());
      x.close_start();
    }
    constexpr std::size_t piece = 1 << 16;
    // The size is tested before each text, so a piece can pass 64 KiB by one text.
    while (next_ < texts_.size() && out.size() < piece) {
      std::string_view s = texts_[next_++];
      x.raw(needs_space_preserve(s) ? "<si><t xml:space=\"preserve\">" : "<si><t>");
      x.text(s, max_cell_text_units).raw("</t></si>");
    }
    if (next_ < texts_.size()) return true;
    x.raw("</sst>");
    return false;
  }

 private:
  const std::vector<std::string_view>& texts_;
  std::uint64_t refs_;
  std::size_t next_ = 0;
  bool started_ = false;
};

}  // namespace

std::uint32_t string_table::add(std::string_view s) {
  ++refs_;
  // Adding "a", "b", "a" returns 0, 1, 0 and leaves three refs but two texts.
  auto [it, fresh] = index_.emplace(s, static_cast<std::uint32_t>(texts_.size()));
  if (fresh) texts_.push_back(s);
  return it->second;
}

std::unique_ptr<part_source> string_table::part() const {
  return std::make_unique<shared_strings_source>(texts_, refs_);
}

}  // namespace rowlark::xlsx_write
